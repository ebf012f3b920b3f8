// Image decoding, resampling and texel writing of the texture loader.
#include <d3dx9.h>
#include <gtest/gtest.h>

#include "d3dx9/image_decode.h"
#include "d3dx9/texture_fill.h"
#include "image_files.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using velpin::d3dx9::decode_image;
using velpin::d3dx9::Image;
using velpin::d3dx9::Pixel;
using testimg::Bytes;
using testimg::kPicture;

// Packs float channels into 0xAARRGGBB, rounding to nearest so that a byte decoded as k/255 comes
// back as k. Channels must lie within 0 to 1, because a larger value would spill into the bits of
// its neighbour.
uint32_t argb(const Pixel& p) {
  auto b = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
  return b(p.a) << 24 | b(p.r) << 16 | b(p.g) << 8 | b(p.b);
}

// A failed decode returns an empty vector, which then mismatches the non-empty expected pixels.
// The image stays with the caller, who can check its size, format and kind afterwards.
std::vector<uint32_t> decoded(const Bytes& file, Image& image) {
  std::vector<uint32_t> out;
  if (FAILED(decode_image(file, false, image))) return out;
  for (const Pixel& p : image.pixels) out.push_back(argb(p));
  return out;
}

// Gives the expected result for files that carry no usable alpha: 0x40102030 becomes 0xFF102030.
// The vector is taken by value, so the caller's picture keeps its own alpha.
std::vector<uint32_t> opaque(std::vector<uint32_t> v) {
  for (uint32_t& p : v) p |= 0xFF000000u;
  return v;
}

TEST(ImageDecode, EveryKindGivesTheKnownPixels) {
  const std::vector<uint32_t> picture(kPicture, kPicture + 8);
  // The format is that of the stored file, not of the decoded pixels, which are compared as 8-bit
  // ARGB for every kind.
  struct Case {
    const char* name;
    Bytes file;
    std::vector<uint32_t> pixels;
    D3DFORMAT format;
    D3DXIMAGE_FILEFORMAT kind;
  } cases[] = {
      {"tga 32 bottom-up", testimg::tga(kPicture, 4, 2, 32, false, false), picture, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
      {"tga 32 top-down", testimg::tga(kPicture, 4, 2, 32, true, false), picture, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
      {"tga 24 bottom-up", testimg::tga(kPicture, 4, 2, 24, false, false), opaque(picture), D3DFMT_R8G8B8, D3DXIFF_TGA},
      {"tga 24 rle", testimg::tga(kPicture, 4, 2, 24, false, true), opaque(picture), D3DFMT_R8G8B8, D3DXIFF_TGA},
      {"tga 32 rle top-down", testimg::tga(kPicture, 4, 2, 32, true, true), picture, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
      {"bmp 24", testimg::bmp(kPicture, 4, 2, 24), opaque(picture), D3DFMT_R8G8B8, D3DXIFF_BMP},
      {"bmp 32 without alpha mask", testimg::bmp(kPicture, 4, 2, 32), opaque(picture), D3DFMT_X8R8G8B8, D3DXIFF_BMP},
      {"png rgb", testimg::png(kPicture, 4, 2, 3), opaque(picture), D3DFMT_R8G8B8, D3DXIFF_PNG},
      {"png rgba", testimg::png(kPicture, 4, 2, 4), picture, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
  };
  for (const Case& c : cases) {
    Image image;
    EXPECT_EQ(decoded(c.file, image), c.pixels) << c.name;
    EXPECT_EQ(image.width, 4u) << c.name;
    EXPECT_EQ(image.height, 2u) << c.name;
    EXPECT_EQ(image.format, c.format) << c.name;
    EXPECT_EQ(image.kind, c.kind) << c.name;
  }

  // A long run crossing rows, in a 130 x 1 RLE file.
  std::vector<uint32_t> wide(130, 0xFF123456);
  // The writer caps a run at 128, so 129 equal pixels and this odd one become a run packet of 128
  // followed by two raw packets of one.
  wide[129] = 0xFF654321;
  Image image;
  EXPECT_EQ(decoded(testimg::tga(wide.data(), 130, 1, 24, true, true), image), wide);

  // 8-bit grey, 8-bit colour-mapped, 16-bit with its alpha bit.
  const uint8_t grey[4] = {0, 0x40, 0x80, 0xFF};
  EXPECT_EQ(decoded(testimg::tga8(grey, 2, 2, false, nullptr, 0), image),
            (std::vector<uint32_t>{0xFF000000, 0xFF404040, 0xFF808080, 0xFFFFFFFF}));
  EXPECT_EQ(image.format, D3DFMT_L8);
  const uint32_t palette[3] = {0x102030, 0xA0B0C0, 0xFFFFFF};
  // Indices are given top row first but stored bottom-up, so the file holds 0, 1, 2, 1 and the
  // decoder has to flip the rows before the palette colours line up.
  const uint8_t index[4] = {2, 1, 0, 1};
  EXPECT_EQ(decoded(testimg::tga8(index, 2, 2, true, palette, 3), image),
            (std::vector<uint32_t>{0xFFFFFFFF, 0xFFA0B0C0, 0xFF102030, 0xFFA0B0C0}));
  EXPECT_EQ(image.format, D3DFMT_P8);
  const uint16_t texels[2] = {0xFC00, 0x03E0};  // opaque red, transparent green
  EXPECT_EQ(decoded(testimg::tga16(texels, 2, 1), image), (std::vector<uint32_t>{0xFFFF0000, 0x0000FF00}));
  EXPECT_EQ(image.format, D3DFMT_A1R5G5B5);

  // The header alone for the info query.
  EXPECT_EQ(decode_image(testimg::png(kPicture, 4, 2, 4), true, image), S_OK);
  EXPECT_EQ(image.width, 4u);
  // The same image still held two pixels from the 16-bit case, so this also shows that a
  // header-only call drops old pixels.
  EXPECT_TRUE(image.pixels.empty());
}

TEST(ImageDecode, MalformedAndTruncatedFilesAreRefused) {
  // Drops bytes from the end of a copy; the min keeps the erase inside the vector when asked for
  // more than it holds.
  auto cut = [](Bytes b, size_t drop) {
    b.erase(b.end() - static_cast<ptrdiff_t>(std::min(drop, b.size())), b.end());
    return b;
  };
  Bytes huge = testimg::tga(kPicture, 4, 2, 32, false, false);
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;  // 65535 x 65535
  Bytes bad_type = testimg::tga(kPicture, 4, 2, 32, false, false);
  bad_type[2] = 7;
  Bytes zero_width = testimg::tga(kPicture, 4, 2, 32, false, false);
  zero_width[12] = zero_width[13] = 0;
  Bytes bad_depth = testimg::tga(kPicture, 4, 2, 32, false, false);
  bad_depth[16] = 31;
  Bytes long_run = testimg::tga(kPicture, 4, 2, 24, false, true);
  // Byte 18 is the first packet header, straight after the 18-byte file header. The high bit marks
  // a run and the low seven bits hold its length minus one, so 0xFF means 128.
  long_run[18] = 0xFF;  // a run of 128 in an image of 8
  Bytes bad_png = testimg::png(kPicture, 4, 2, 4);
  // After the 8-byte signature and the 25-byte IHDR chunk, bytes 37 to 40 spell IDAT. This flips
  // the last letter, so the pixel data chunk is no longer recognised.
  bad_png[40] ^= 0xFF;
  Bytes bad_bmp = testimg::bmp(kPicture, 4, 2, 24);
  bad_bmp[28] = 7;  // 7 bits per pixel
  // The cut of 24 bytes below is the whole pixel area of the 24-bit BMP, two rows of 12, which
  // leaves exactly its 54-byte header.
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"short header", Bytes(10, 0)},
      {"truncated tga", cut(testimg::tga(kPicture, 4, 2, 32, false, false), 1)},
      {"truncated rle tga", cut(testimg::tga(kPicture, 4, 2, 24, false, true), 2)},
      {"huge tga", huge},
      {"unknown tga type", bad_type},
      {"zero width", zero_width},
      {"bad depth", bad_depth},
      {"run past the end", long_run},
      {"truncated bmp", cut(testimg::bmp(kPicture, 4, 2, 24), 3)},
      {"bmp header only", cut(testimg::bmp(kPicture, 4, 2, 24), 24)},
      {"odd bmp depth", bad_bmp},
      {"truncated png", cut(testimg::png(kPicture, 4, 2, 4), 20)},
      {"corrupt png", bad_png},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!', '!'}},
  };
  for (const Case& c : cases) {
    Image image;
    EXPECT_EQ(decode_image(c.file, false, image), D3DXERR_INVALIDDATA) << c.name;
    EXPECT_TRUE(image.pixels.empty()) << c.name;
  }
}

std::vector<float> reds(const std::vector<Pixel>& p) {
  std::vector<float> r;
  for (const Pixel& x : p) r.push_back(x.r);
  return r;
}

// The size check must come first and be fatal, or the loop could index past the end of the
// expected values. It ends only this helper; the calling test carries on.
void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << "at " << k;
}

TEST(Resample, FiltersAndEdges) {
  using velpin::d3dx9::resample;
  auto row = [](std::initializer_list<float> v) {
    std::vector<Pixel> p;
    for (float r : v) p.push_back({r, 0, 0, 1});
    return p;
  };
  // Linear upscale 2 -> 4: the edges wrap unless mirrored.
  expect_near(reds(resample(row({0, 1}), 2, 1, 4, 1, D3DX_FILTER_LINEAR)), {0.25f, 0.25f, 0.75f, 0.75f});
  // The first target centre maps to source position -0.25, so a quarter of the weight falls on the
  // texel left of the edge. Wrapping reads the 1 from the far end and gives 0.25; mirroring reads
  // the 0 again and gives 0.
  expect_near(reds(resample(row({0, 1}), 2, 1, 4, 1, D3DX_FILTER_LINEAR | D3DX_FILTER_MIRROR)), {0, 0.25f, 0.75f, 1});
  // Box 4 -> 2 averages pairs; point picks the texel under the centre.
  expect_near(reds(resample(row({0, 1, 2, 4}), 4, 1, 2, 1, D3DX_FILTER_BOX)), {0.5f, 3});
  // Target centres 0.5 and 1.5 scale by two to 1.0 and 3.0, which select texels 1 and 3, holding 1
  // and 4.
  expect_near(reds(resample(row({0, 1, 2, 4}), 4, 1, 2, 1, D3DX_FILTER_POINT)), {1, 4});
  // Triangle 4 -> 2: weights 1/8, 3/8, 3/8, 1/8 around each pair.
  expect_near(reds(resample(row({0, 1, 2, 4}), 4, 1, 2, 1, D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR)),
              {0.0f / 8 + 0 * 3.0f / 8 + 1 * 3.0f / 8 + 2.0f / 8, 1.0f / 8 + 2 * 3.0f / 8 + 4 * 3.0f / 8 + 4.0f / 8});
  // None copies the corner that fits and leaves the rest transparent black.
  auto none = resample(row({0.5f, 0.25f}), 2, 1, 4, 2, D3DX_FILTER_NONE);
  expect_near(reds(none), {0.5f, 0.25f, 0, 0, 0, 0, 0, 0});
  // The source row has alpha 1, so a zero here shows the texel was left unfilled and not copied
  // from an edge.
  EXPECT_EQ(none[2].a, 0.0f);
  // Two dimensions: a 2 x 2 box average of a 4 x 4 image, and a flat image stays flat.
  std::vector<Pixel> square;
  for (int k = 0; k < 16; ++k) square.push_back({static_cast<float>(k), 0, 0, 1});
  // The first result averages texels 0, 1, 4 and 5 to 2.5, the last 10, 11, 14 and 15 to 12.5. A
  // mix-up of rows and columns would swap the middle two.
  expect_near(reds(resample(square, 4, 4, 2, 2, D3DX_FILTER_BOX)), {2.5f, 4.5f, 10.5f, 12.5f});
  // Neither 12 to 16 nor 5 to 8 is a whole ratio, so the weights differ from texel to texel; the
  // colour survives only if each set sums to one.
  std::vector<Pixel> flat(12 * 5, Pixel{0.3f, 0.6f, 0.9f, 1.0f});
  for (const Pixel& p : resample(flat, 12, 5, 16, 8, D3DX_FILTER_TRIANGLE))
    EXPECT_NEAR(p.g, 0.6f, 1e-5f);
}

TEST(TexelWrite, Formats) {
  // Halves round up at each depth: 0.5 becomes 128 of 255, 32 of 63, 16 of 31 and 8 of 15. Alpha
  // 0.25 becomes 0x40 in eight bits, 4 in four and 0 in one.
  const std::vector<Pixel> one = {{1.0f, 0.5f, 0.0f, 0.25f}};
  struct Case {
    D3DFORMAT format;
    // Bytes are in memory order, lowest first, so blue leads in A8R8G8B8. The half floats 0x3C00,
    // 0x3800 and 0x3400 are 1, 0.5 and 0.25.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {D3DFMT_A8R8G8B8, {0x00, 0x80, 0xFF, 0x40}},
      {D3DFMT_X8R8G8B8, {0x00, 0x80, 0xFF, 0xFF}},
      {D3DFMT_A8B8G8R8, {0xFF, 0x80, 0x00, 0x40}},
      {D3DFMT_R8G8B8, {0x00, 0x80, 0xFF}},
      {D3DFMT_R5G6B5, {0x00, 0xFC}},     // 11111 100000 00000
      {D3DFMT_A1R5G5B5, {0x00, 0x7E}},   // 0 11111 10000 00000
      {D3DFMT_A4R4G4B4, {0x80, 0x4F}},   // 0100 1111 1000 0000
      {D3DFMT_L8, {0x91}},               // 0.2125 + 0.7154 / 2 = 0.5702
      {D3DFMT_A8L8, {0x91, 0x40}},
      {D3DFMT_R32F, {0x00, 0x00, 0x80, 0x3F}},
      {D3DFMT_A16B16G16R16F, {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x34}},
  };
  for (const Case& c : cases) {
    // Four extra bytes of 0xEE follow the texel, so a write that is too wide changes a known value
    // inside the buffer.
    std::vector<uint8_t> out(c.bytes.size() + 4, 0xEE);
    velpin::d3dx9::write_pixels(one, 1, 1, c.format, out.data(), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.bytes.size())), c.bytes)
        << "format " << c.format;
    EXPECT_EQ(out[c.bytes.size()], 0xEE) << "format " << c.format;  // nothing past the texel
  }
}

}  // namespace
