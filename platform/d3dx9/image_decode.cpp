/*
 * Decodes image bytes into rows of float RGBA, top row first. The leading bytes choose the path:
 * PNG and BMP go through stb_image after checks and repairs made here, and everything else is
 * tried as TGA by a reader of its own. Both paths test the stated size before allocating pixels,
 * and both can stop after the header, in which case only size, format and kind are filled in.
 */
#include "d3dx9/image_decode.h"

#include "d3dx9/codes.h"

#include <algorithm>
#include <cstring>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_NO_FAILURE_STRINGS
// Equal to kMaxImageSide, so stb and size_ok refuse the same side lengths; change the two
// together.
#define STBI_MAX_DIMENSIONS 8192
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velpin::d3dx9 {
namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened first, since shifting a value of 128 or more left by 24 does not fit an
// int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The 64-bit parameters keep w * h from wrapping. 8192 x 2048 is exactly the 16,777,216 texels
// allowed, while 8192 x 8192 passes the side tests and fails on the product.
bool size_ok(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

constexpr float kByte = 1.0f / 255.0f;

Pixel from_bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return {r * kByte, g * kByte, b * kByte, a * kByte}; }

// 15- and 16-bit TGA texels: ARRRRRGG GGGBBBBB.
Pixel from_5551(uint16_t v, bool alpha) {
  // Copies the top bits into the low ones so that the range ends stay exact: 31 becomes 248 | 7 =
  // 255 and gives 1.0, and 16 becomes 132.
  auto five = [](uint32_t x) { return static_cast<float>((x << 3) | (x >> 2)) * kByte; };
  return {five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), alpha ? ((v & 0x8000) ? 1.0f : 0.0f) : 1.0f};
}

// Parses one TGA held in memory that the caller keeps alive. read sets alpha_bits_ from the header
// before any texel is converted, because texel depends on it.
class TgaReader {
 public:
  explicit TgaReader(std::span<const uint8_t> b) : b_(b) {}

  HRESULT read(bool info_only, Image& out) {
    if (b_.size() < 18) return kInvalidData;
    const uint8_t* h = b_.data();
    const uint32_t id_length = h[0], map_type = h[1], type = h[2];
    const uint32_t map_first = le16(h + 3), map_length = le16(h + 5), map_bits = h[7];
    const uint32_t width = le16(h + 12), height = le16(h + 14), bits = h[16], desc = h[17];
    // Types 9 to 11 are the run-length forms of 1 to 3 (palette, colour, grey). Type 10 gives base
    // 2; type 8 stays 8 and type 12 gives 4, so both are refused.
    const bool rle = type >= 9;
    const uint32_t base = rle ? type - 8 : type;
    if (map_type > 1 || (base != 1 && base != 2 && base != 3) || (type != base && type != base + 8)) return kInvalidData;
    if (!size_ok(width, height) || (desc & 0xC0) != 0) return kInvalidData;
    alpha_bits_ = desc & 0x0F;
    if (base == 1) {
      // The bound of 256 keeps every palette write below inside the 256 entries.
      if (map_type != 1 || bits != 8 || map_length == 0 || map_first + map_length > 256) return kInvalidData;
      if (map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32) return kInvalidData;
      out.format = D3DFMT_P8;
    } else if (base == 2) {
      if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return kInvalidData;
      out.format = bits == 32   ? D3DFMT_A8R8G8B8
                   : bits == 24 ? D3DFMT_R8G8B8
                   : (bits == 16 && alpha_bits_) ? D3DFMT_A1R5G5B5
                                                 : D3DFMT_X1R5G5B5;
    } else {
      if (bits != 8 && bits != 16) return kInvalidData;
      out.format = bits == 8 ? D3DFMT_L8 : D3DFMT_A8L8;
    }
    // A colour or grey file may still carry a palette. It is not used, but its entry size must be
    // known to skip over it.
    if (map_type == 1 && map_bits != 15 && map_bits != 16 && map_bits != 24 && map_bits != 32 && map_length != 0)
      return kInvalidData;
    size_t pos = 18 + id_length;
    // Entry sizes round up to whole bytes, so 15 bits take (15 + 7) / 8 = 2.
    const size_t map_bytes = map_type == 1 ? static_cast<size_t>(map_length) * ((map_bits + 7) / 8) : 0;
    if (pos + map_bytes > b_.size()) return kInvalidData;
    out.width = width;
    out.height = height;
    out.kind = D3DXIFF_TGA;
    if (info_only) return S_OK;

    std::vector<Pixel> palette;
    if (base == 1) {
      // Pixel indices are 8 bits wide, so 256 entries cover them all; the ones the file does not
      // define read as opaque black.
      palette.assign(256, Pixel{0, 0, 0, 1});
      for (uint32_t k = 0; k < map_length; ++k) palette[map_first + k] = texel(b_.data() + pos + k * ((map_bits + 7) / 8), map_bits, true);
    }
    pos += map_bytes;
    const uint32_t bytes_per = (bits + 7) / 8;
    const size_t count = static_cast<size_t>(width) * height;
    // Refuse short data before allocating for the whole image: a packet
    // covers at most 128 texels.
    const size_t left = b_.size() - pos;
    // The smallest packet is one count byte and one texel. A 256 x 256 run-length image at 24 bits
    // needs at least 512 packets of 4 bytes, so fewer than 2048 bytes are refused.
    if (rle ? left / (1 + bytes_per) < (count + 127) / 128 : left / bytes_per < count) return kInvalidData;
    // Holds texels in file order; the orientation is applied at the end, since packets may run
    // across row ends.
    std::vector<Pixel> linear(count);
    auto decode_one = [&](const uint8_t* p) -> Pixel {
      if (base == 1) return palette[p[0]];
      if (base == 3) {
        const float l = p[0] * kByte;
        return {l, l, l, bits == 16 ? p[1] * kByte : 1.0f};
      }
      return texel(p, bits, false);
    };
    if (!rle) {
      if (pos + count * bytes_per > b_.size()) return kInvalidData;
      for (size_t k = 0; k < count; ++k) linear[k] = decode_one(b_.data() + pos + k * bytes_per);
    } else {
      size_t k = 0;
      while (k < count) {
        if (pos >= b_.size()) return kInvalidData;
        const uint8_t packet = b_[pos++];
        // The low seven bits hold the count less one, the top bit the packet kind: 0x82 repeats
        // one texel three times, 0x02 is followed by three separate texels.
        const size_t n = (packet & 0x7F) + 1u;
        // Refuses a packet that would write past the end of linear.
        if (k + n > count) return kInvalidData;
        if (packet & 0x80) {
          if (pos + bytes_per > b_.size()) return kInvalidData;
          const Pixel p = decode_one(b_.data() + pos);
          pos += bytes_per;
          for (size_t r = 0; r < n; ++r) linear[k++] = p;
        } else {
          if (pos + n * bytes_per > b_.size()) return kInvalidData;
          for (size_t r = 0; r < n; ++r, pos += bytes_per) linear[k++] = decode_one(b_.data() + pos);
        }
      }
    }
    // Bit 5: rows start at the top; bit 4: columns start at the right.
    const bool top = desc & 0x20, right = desc & 0x10;
    out.pixels.resize(count);
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // With bit 5 clear the file starts at the bottom row, so in an image 4 rows high output
        // row 0 comes from file row 3.
        const uint32_t sy = top ? y : height - 1 - y;
        const uint32_t sx = right ? width - 1 - x : x;
        out.pixels[static_cast<size_t>(y) * width + x] = linear[static_cast<size_t>(sy) * width + sx];
      }
    return S_OK;
  }

 private:
  // read admits only 15, 16, 24 and 32 bits, so default means 32. With map set, bit 15 of a 16-bit
  // palette entry counts as alpha whatever the descriptor says.
  Pixel texel(const uint8_t* p, uint32_t bits, bool map) const {
    switch (bits) {
      case 15: return from_5551(le16(p), false);
      case 16: return from_5551(le16(p), map || alpha_bits_ > 0);
      case 24: return from_bgra(p[0], p[1], p[2], 255);
      default: return from_bgra(p[0], p[1], p[2], p[3]);
    }
  }

  std::span<const uint8_t> b_;
  uint32_t alpha_bits_ = 0;
};

// stb reads past a short BMP as zeros; refuse one whose pixel rows are cut.
bool bmp_complete(std::span<const uint8_t> b) {
  // 26 bytes reach the end of the bit depth in the 12-byte header form, the shortest one accepted.
  if (b.size() < 26) return false;
  const uint32_t offset = le32(b.data() + 10), header = le32(b.data() + 14);
  int64_t w = 0, h = 0;
  uint32_t bpp = 0, compression = 0;
  if (header == 12) {
    w = le16(b.data() + 18);
    h = le16(b.data() + 20);
    bpp = le16(b.data() + 24);
  } else {
    if (b.size() < 34 || header < 40) return false;
    w = static_cast<int32_t>(le32(b.data() + 18));
    // A negative height marks rows stored from the top; 64 bits let it be negated without
    // overflow.
    h = static_cast<int32_t>(le32(b.data() + 22));
    bpp = le16(b.data() + 28);
    compression = le32(b.data() + 30);
  }
  if (w <= 0 || h == 0 || bpp == 0 || bpp > 32) return false;
  // Run-length BMPs are not read; bit fields are.
  if (compression != 0 && compression != 3 && compression != 6) return false;
  // Rows are padded to 4 bytes: 3 texels at 24 bits take 9 bytes, and (72 + 31) / 32 * 4 = 12.
  const uint64_t row = (static_cast<uint64_t>(w) * bpp + 31) / 32 * 4;
  const uint64_t rows = static_cast<uint64_t>(h < 0 ? -h : h);
  // The offset is tested first so that the subtraction cannot wrap.
  return offset <= b.size() && row * rows <= b.size() - offset;
}

uint32_t be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Empty IDAT chunks are legal but make stb copy from a null pointer; the
// copy without them decodes the same.
bool drop_empty_idat(std::span<const uint8_t> b, std::vector<uint8_t>& copy) {
  bool found = false;
  // Needs at least 8 bytes, which the signature test in decode_image has established.
  copy.assign(b.begin(), b.begin() + 8);
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const uint32_t len = be32(b.data() + pos);
    if (len > b.size() - pos - 8) break;
    // A chunk is length, type, data and checksum, hence 12 bytes more than its data; the minimum
    // covers a checksum cut off by the end of the file.
    const size_t end = std::min(b.size(), pos + 12 + static_cast<size_t>(len));
    if (len == 0 && std::memcmp(b.data() + pos + 4, "IDAT", 4) == 0)
      found = true;
    else
      copy.insert(copy.end(), b.begin() + static_cast<ptrdiff_t>(pos), b.begin() + static_cast<ptrdiff_t>(end));
    pos = end;
  }
  // Carries over whatever the loop stopped at, such as a chunk longer than the file, so that stb
  // judges it.
  copy.insert(copy.end(), b.begin() + static_cast<ptrdiff_t>(pos), b.end());
  return found;
}

HRESULT decode_stb(std::span<const uint8_t> b, bool info_only, D3DXIMAGE_FILEFORMAT kind, Image& out) {
  if (b.size() > INT32_MAX) return kInvalidData;
  std::vector<uint8_t> cleaned;
  // cleaned is declared outside this statement because b points into it from here on.
  if (kind == D3DXIFF_PNG && drop_empty_idat(b, cleaned)) b = cleaned;
  if (kind == D3DXIFF_BMP && !bmp_complete(b)) return kInvalidData;
  int w = 0, h = 0, comp = 0;
  const auto* data = reinterpret_cast<const stbi_uc*>(b.data());
  const int len = static_cast<int>(b.size());
  // Only the header is read here, so an oversized image is refused before stb allocates its
  // pixels. A negative size would turn into a huge unsigned one and fail too.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp) || !size_ok(static_cast<uint32_t>(w), static_cast<uint32_t>(h)))
    return kInvalidData;
  out.width = static_cast<uint32_t>(w);
  out.height = static_cast<uint32_t>(h);
  out.kind = kind;
  out.format = comp == 1 ? D3DFMT_L8 : comp == 2 ? D3DFMT_A8L8 : comp == 3 ? D3DFMT_R8G8B8 : D3DFMT_A8R8G8B8;
  if (kind == D3DXIFF_BMP && comp == 4) {
    // A 32-bit BMP carries no alpha unless its header says so.
    const uint32_t header = le32(b.data() + 14);
    const uint32_t compression = header >= 40 ? le32(b.data() + 30) : 0;
    // The alpha mask lies at byte 66 (14 + 52), inside the header only when that has 56 bytes or
    // more.
    const bool has_alpha_mask = compression == 3 && header >= 56 && b.size() >= 70 && le32(b.data() + 66) != 0;
    if (!has_alpha_mask) out.format = D3DFMT_X8R8G8B8;
  }
  if (info_only) return S_OK;
  // Asks for four channels whatever the file has, so the loop below can step by 4.
  std::unique_ptr<stbi_uc, void (*)(void*)> rgba(stbi_load_from_memory(data, len, &w, &h, &comp, 4), &stbi_image_free);
  if (!rgba || static_cast<uint32_t>(w) != out.width || static_cast<uint32_t>(h) != out.height) return kInvalidData;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  out.pixels.resize(count);
  const bool opaque = out.format == D3DFMT_X8R8G8B8;
  for (size_t k = 0; k < count; ++k) {
    const stbi_uc* p = rgba.get() + 4 * k;
    out.pixels[k] = {p[0] * kByte, p[1] * kByte, p[2] * kByte, opaque ? 1.0f : p[3] * kByte};
  }
  return S_OK;
}

}  // namespace

HRESULT decode_image(std::span<const uint8_t> bytes, bool info_only, Image& out) {
  out = Image{};
  // No TGA is lost to the two signature tests: its second byte must be 0 or 1, and here it would
  // be 'P' or 'M'.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
    return decode_stb(bytes, info_only, D3DXIFF_PNG, out);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decode_stb(bytes, info_only, D3DXIFF_BMP, out);
  // TGA has no signature: it is whatever parses as one, completely.
  HRESULT hr = TgaReader(bytes).read(info_only, out);
  // The reader may have set the format or size before it failed.
  if (FAILED(hr)) out = Image{};
  return hr;
}

}  // namespace velpin::d3dx9
