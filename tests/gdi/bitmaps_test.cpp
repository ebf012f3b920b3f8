// DIB sections, device-dependent bitmaps, GetDIBits/SetDIBits and block
// transfers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "gdi_fixture.h"

namespace {

using gdi_test::Dib;
using gdi_test::MemoryDc;

// Builds a header for uncompressed 32-bit pixels, a depth that needs no colour table. The sign of
// h carries the row order: positive puts the bottom row first in memory, negative the top row.
// biSizeImage stays 0, which BI_RGB permits.
BITMAPINFO Info32(int w, int h) {
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = h;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  return bmi;
}

TEST(Bitmaps, DibSectionIsZeroFilledUnpaddedAndDescribedByGetObject) {
  for (int height : {-5, 5}) {
    BITMAPINFO bmi = Info32(7, height);
    void* bits = reinterpret_cast<void*>(1);
    HBITMAP bm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bm, nullptr);
    ASSERT_NE(bits, nullptr);
    const auto* p = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < 7 * 5; ++i) EXPECT_EQ(p[i], 0u);

    BITMAP info{};
    ASSERT_EQ(GetObjectA(bm, sizeof info, &info), static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, 7);
    EXPECT_EQ(info.bmHeight, 5);
    EXPECT_EQ(info.bmWidthBytes, 28);  // 32-bit rows have no padding
    EXPECT_EQ(info.bmBitsPixel, 32);
    EXPECT_EQ(info.bmPlanes, 1);
    EXPECT_EQ(info.bmBits, bits);
    // The size passed to GetObjectA selects the structure it fills. BITMAP reports the height as 5
    // for both signs, while DIBSECTION keeps the sign given at creation and has biSizeImage worked
    // out, here 7 * 5 * 4 = 140.
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(bm, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biHeight, height);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 7u * 5u * 4u);
    EXPECT_TRUE(DeleteObject(bm));
  }
}

TEST(Bitmaps, InvalidDibDescriptionsAreRefused) {
  // Starts from a valid 4 x 4 top-down header and applies one change, so a refusal can be put down
  // to that change alone.
  auto withHeader = [](auto change) {
    BITMAPINFO bmi = Info32(4, -4);
    change(bmi.bmiHeader);
    return bmi;
  };
  // The last case asks for 2^20 * 2^20 * 4 = 2^42 bytes. In 32-bit arithmetic that product wraps
  // to 0, so the size check has to be done in a wider type.
  const BITMAPINFO cases[] = {
      withHeader([](BITMAPINFOHEADER& h) { h.biSize = 12; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biWidth = 0; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biWidth = -4; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biHeight = 0; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biPlanes = 2; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biBitCount = 7; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biCompression = BI_JPEG; }),
      withHeader([](BITMAPINFOHEADER& h) { h.biWidth = 1 << 20, h.biHeight = 1 << 20; }),  // 4 TiB
  };
  for (const BITMAPINFO& bmi : cases) {
    // Starts non-null so that the check below proves a failed call clears the caller's pointer.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  // A valid header, so the refusals below come from the other arguments: no description, an
  // unknown colour usage and a bogus section handle.
  BITMAPINFO good = Info32(4, 4);
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, &good, 7, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, &good, DIB_RGB_COLORS, &bits, reinterpret_cast<HANDLE>(8), 0), nullptr);
}

TEST(Bitmaps, GetDibitsReadsBottomUpForPositiveHeightsWhileSelected) {
  Dib dib(3, 4);  // top-down
  // Each pixel encodes its own position, with y in the high half and x in the low: (2, 3) holds
  // 0x00030002.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 3; ++x) dib.At(x, y) = 0x00010000u * y + x;
  MemoryDc dc;
  SelectObject(dc.dc, dib.bitmap);  // reading works while it is selected

  BITMAPINFO bmi = Info32(3, 4);
  // The filler has a non-zero top byte, which no expected pixel has, so a pixel left unwritten
  // fails the comparison.
  std::vector<std::uint32_t> out(12, 0xDEADBEEF);
  ASSERT_EQ(GetDIBits(dc.dc, dib.bitmap, 0, 4, out.data(), &bmi, DIB_RGB_COLORS), 4);
  // Buffer row 0 is the bottom row, y = 3, so out[0] must be 0x00030000.
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(out[row * 3 + x], 0x00010000u * (3 - row) + x);

  // Negative height: top-down; a band of scan lines from `start`.
  bmi.bmiHeader.biHeight = -4;
  std::vector<std::uint32_t> band(6, 0);
  ASSERT_EQ(GetDIBits(dc.dc, dib.bitmap, 1, 2, band.data(), &bmi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(band[0], 0x00010000u);
  EXPECT_EQ(band[3], 0x00020000u);
  // Lines past the end are not read.
  EXPECT_EQ(GetDIBits(dc.dc, dib.bitmap, 3, 10, band.data(), &bmi, DIB_RGB_COLORS), 1);
  // A start equal to the height leaves 4 - 4 = 0 rows, and the call returns 0; the start of 3
  // above left one.
  EXPECT_EQ(GetDIBits(dc.dc, dib.bitmap, 4, 1, band.data(), &bmi, DIB_RGB_COLORS), 0);

  // Without a buffer and with no depth, GetDIBits describes the bitmap.
  BITMAPINFO query{};
  // biSize must be set even for a query, as it tells GetDIBits which header layout it may fill.
  query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  EXPECT_NE(GetDIBits(dc.dc, dib.bitmap, 0, 0, nullptr, &query, DIB_RGB_COLORS), 0);
  EXPECT_EQ(query.bmiHeader.biWidth, 3);
  EXPECT_EQ(query.bmiHeader.biBitCount, 32);
  SelectObject(dc.dc, GetStockObject(SYSTEM_FONT));  // leaves the bitmap selected
  DeleteDC(dc.dc);
  dc.dc = nullptr;
}

TEST(Bitmaps, MonochromeBitmapsReadAsBlackAndWhite) {
  // 20 pixels wide: rows of device-dependent bitmaps are padded to 2 bytes (4 here).
  const std::uint8_t rows[2][4] = {{0xA0, 0x00, 0xF0, 0x00}, {0x01, 0x80, 0x00, 0x00}};
  HBITMAP mono = CreateBitmap(20, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  BITMAP info{};
  GetObjectA(mono, sizeof info, &info);
  EXPECT_EQ(info.bmWidthBytes, 4);
  EXPECT_EQ(info.bmBitsPixel, 1);
  EXPECT_EQ(info.bmBits, nullptr);

  HDC screen = GetDC(nullptr);
  BITMAPINFO bmi = Info32(20, -2);
  std::uint32_t out[40];
  ASSERT_EQ(GetDIBits(screen, mono, 0, 2, out, &bmi, DIB_RGB_COLORS), 2);
  // The leftmost pixel is the highest bit of its byte. In row 1, 0x01 then 0x80 set pixels 7 and
  // 8, which tests the step from one byte to the next.
  auto bit = [&](int x, int y) { return (rows[y][x / 8] >> (7 - x % 8)) & 1; };
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_EQ(out[y * 20 + x], bit(x, y) ? 0x00FFFFFFu : 0u) << x << "," << y;

  // And back to 1 bit per pixel, with the colour table GetDIBits writes.
  struct {
    // BITMAPINFO declares a single colour entry, but a 1-bit transfer writes two, so the header is
    // followed by room for both.
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } mbi{};
  mbi.header = Info32(20, -2).bmiHeader;
  mbi.header.biBitCount = 1;
  std::uint8_t packed[2][4] = {};
  ASSERT_EQ(GetDIBits(screen, mono, 0, 2, packed, reinterpret_cast<BITMAPINFO*>(&mbi), DIB_RGB_COLORS), 2);
  // Twenty pixels fill two and a half bytes, so three are compared; the fourth is only row
  // padding.
  EXPECT_EQ(std::memcmp(packed[0], rows[0], 3), 0);
  EXPECT_EQ(mbi.colours[1].rgbRed, 0xFF);
  ReleaseDC(nullptr, screen);
  DeleteObject(mono);
}

TEST(Bitmaps, SelectionRules) {
  MemoryDc a, b;
  Dib dib(2, 2);
  const HGDIOBJ initial = SelectObject(a.dc, dib.bitmap);
  ASSERT_NE(initial, nullptr);                    // the default 1 x 1 bitmap
  EXPECT_EQ(SelectObject(b.dc, dib.bitmap), nullptr);  // one context at a time
  EXPECT_FALSE(DeleteObject(dib.bitmap));          // refused while selected
  EXPECT_EQ(SelectObject(a.dc, initial), dib.bitmap);
  EXPECT_NE(SelectObject(b.dc, dib.bitmap), nullptr);
  // a already holds this handle again, so placing it in b as well relies on the default bitmap
  // being exempt from the one-context rule.
  SelectObject(b.dc, initial);

  // A screen context takes no bitmap.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectObject(screen, dib.bitmap), nullptr);
  ReleaseDC(nullptr, screen);

  // A new memory context's bitmap is monochrome, so is a bitmap compatible with it.
  HBITMAP compatible = CreateCompatibleBitmap(a.dc, 8, 8);
  BITMAP info{};
  GetObjectA(compatible, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  DeleteObject(compatible);
  HDC screen2 = GetDC(nullptr);
  // The depth follows the context passed in: the memory context gave 1 bit because of the bitmap
  // selected in it, the screen gives 32.
  compatible = CreateCompatibleBitmap(screen2, 8, 8);
  GetObjectA(compatible, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DeleteObject(compatible);
  ReleaseDC(nullptr, screen2);
}

TEST(Bitmaps, SetDibitsWritesAndBitBltConvertsAndCombines) {
  Dib target(4, 1), source(4, 1);
  BITMAPINFO bmi = Info32(4, 1);
  const std::uint32_t in[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080};
  HDC screen = GetDC(nullptr);
  ASSERT_EQ(SetDIBits(screen, source.bitmap, 0, 1, in, &bmi, DIB_RGB_COLORS), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(source.At(x, 0), in[x]);

  MemoryDc src, dst;
  SelectObject(src.dc, source.bitmap);
  SelectObject(dst.dc, target.bitmap);
  target.At(0, 0) = 0x00FFFFFF;
  // SRCINVERT is an exclusive or: 0xFFFFFF with 0xFF0000 leaves 0x00FFFF, and a zero target pixel
  // simply takes the source value.
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, SRCINVERT));
  EXPECT_EQ(target.At(0, 0), 0x0000FFFFu);
  EXPECT_EQ(target.At(1, 0), 0x0000FF00u);
  // Shifted by one: source pixels 0 to 2 land on target pixels 1 to 3, so target 3 receives source
  // 2, blue.
  ASSERT_TRUE(BitBlt(dst.dc, 1, 0, 3, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(target.At(1, 0), 0x00FF0000u);
  EXPECT_EQ(target.At(3, 0), 0x000000FFu);
  ASSERT_TRUE(PatBlt(dst.dc, 0, 0, 2, 1, WHITENESS));
  EXPECT_EQ(target.At(1, 0), 0x00FFFFFFu);
  EXPECT_EQ(target.At(2, 0), 0x0000FF00u);
  EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 1, 1, SRCCOPY));  // needs a source

  // Monochrome to colour: 0 takes the text colour, 1 the background colour.
  const std::uint8_t bits[2] = {0x40, 0};
  // 0x40 is binary 01000000, so pixel 0 is 0 and pixel 1 is 1.
  HBITMAP mono = CreateBitmap(2, 1, 1, 1, bits);
  MemoryDc monoDc;
  SelectObject(monoDc.dc, mono);
  // RGB() keeps red in the low byte, whereas a 32-bit DIB pixel keeps blue there, so RGB(0, 0,
  // 255) is stored as 0x000000FF.
  SetTextColor(dst.dc, RGB(0, 0, 255));
  SetBkColor(dst.dc, RGB(0, 255, 0));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, monoDc.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(target.At(0, 0), 0x000000FFu);
  EXPECT_EQ(target.At(1, 0), 0x0000FF00u);
  // CreateBitmap with a zero size returns the stock 1 x 1 bitmap. Selecting it releases mono,
  // which could not be deleted while still selected.
  SelectObject(monoDc.dc, CreateBitmap(0, 0, 1, 1, nullptr));  // the default bitmap
  DeleteObject(mono);
  SelectObject(src.dc, CreateBitmap(0, 0, 1, 1, nullptr));
  SelectObject(dst.dc, CreateBitmap(0, 0, 1, 1, nullptr));
  ReleaseDC(nullptr, screen);
}

}  // namespace

namespace {

// Every depth, both row orders and partial bands, with buffers exactly as
// large as the platform says: a sanitised run catches any write past them.
TEST(Bitmaps, TransfersAtEveryDepthStayInsideExactlySizedBuffers) {
  HDC screen = GetDC(nullptr);
  gdi_test::Dib colour(13, 7);
  // The mask keeps the top byte zero, because a 24-bit copy has nowhere to carry it and the final
  // comparison covers all 32 bits.
  for (int i = 0; i < 13 * 7; ++i) colour.bits[i] = (0x00123456u * (i + 1)) & 0x00FFFFFFu;
  HBITMAP mono = CreateBitmap(13, 7, 1, 1, nullptr);
  for (HBITMAP source : {colour.bitmap, mono}) {
    for (WORD bpp : {1, 4, 8, 16, 24, 32}) {
      // Besides the true height in both row orders, the header claims fewer rows than the bitmap
      // has (3) and more (12).
      for (int height : {7, -7, 3, -12}) {
        // The bands are the whole bitmap, a middle part, one that starts on the last row and runs
        // past it, and one far longer than the bitmap.
        for (auto [start, lines] : {std::pair<UINT, UINT>{0, 7}, {2, 3}, {6, 5}, {0, 100}}) {
          struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[256];
          } info{};
          info.header = Info32(13, height).bmiHeader;
          info.header.biBitCount = bpp;
          // Rows are rounded up to whole 32-bit units: at 24 bits, (312 + 31) / 32 = 10 units, or
          // 40 bytes for 39 bytes of pixels.
          const std::size_t stride = ((13u * bpp + 31) / 32) * 4;
          std::vector<std::uint8_t> buffer(stride * lines);
          auto* bmi = reinterpret_cast<BITMAPINFO*>(&info);
          const int got = GetDIBits(screen, source, start, lines, buffer.data(), bmi, DIB_RGB_COLORS);
          EXPECT_LE(got, static_cast<int>(lines));
          // Writes the same band back using the colour table GetDIBits has just filled in. Low
          // depths can lose colour, so the source may change as the loop runs.
          SetDIBits(screen, source, start, lines, buffer.data(), bmi, DIB_RGB_COLORS);
        }
      }
    }
  }
  DeleteObject(mono);

  // 24 and 32 bits are lossless both ways.
  for (WORD bpp : {24, 32}) {
    BITMAPINFO bmi = Info32(13, 7);
    bmi.bmiHeader.biBitCount = bpp;
    const std::size_t stride = ((13u * bpp + 31) / 32) * 4;
    std::vector<std::uint8_t> out(stride * 7), back(stride * 7);
    ASSERT_EQ(GetDIBits(screen, colour.bitmap, 0, 7, out.data(), &bmi, DIB_RGB_COLORS), 7);
    gdi_test::Dib copy(13, 7);
    // The same header serves both directions, so its bottom-up order cancels out and pixels can be
    // compared index by index.
    ASSERT_EQ(SetDIBits(screen, copy.bitmap, 0, 7, out.data(), &bmi, DIB_RGB_COLORS), 7);
    for (int i = 0; i < 13 * 7; ++i) EXPECT_EQ(copy.bits[i], colour.bits[i]) << bpp << " " << i;
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace
