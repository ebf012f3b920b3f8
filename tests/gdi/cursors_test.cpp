// Standard cursors and icons, GetIconInfo's bitmaps, cursors made from
// bitmaps, and the ARGB picture the window system shows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "gdi/cursors.h"
#include "gdi_fixture.h"

namespace {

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

// The bitmap read back as 32-bit pixels, bottom row first.
std::vector<std::uint32_t> ReadBottomUp(HBITMAP bm, int w, int h) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, bm);  // read while selected, as the device cursor code does
  BITMAPINFO bmi = Info32(w, h);
  EXPECT_EQ(GetDIBits(screen, bm, 0, h, out.data(), &bmi, DIB_RGB_COLORS), h);
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return out;
}

char ArtAt(int x, int y) {
  if (y >= velpin::gdi::kArrowArtRows) return '.';
  const char* row = velpin::gdi::kArrowArt[y];
  return x < static_cast<int>(std::strlen(row)) ? row[x] : '.';
}

TEST(Cursors, ArrowIsAMonochrome32x32CursorWithItsMasks) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);  // shared

  ICONINFO ii{};
  ASSERT_TRUE(GetIconInfo(arrow, &ii));
  EXPECT_FALSE(ii.fIcon);
  EXPECT_EQ(ii.xHotspot, 0u);
  EXPECT_EQ(ii.yHotspot, 0u);
  EXPECT_EQ(ii.hbmColor, nullptr);
  ASSERT_NE(ii.hbmMask, nullptr);
  BITMAP bm{};
  ASSERT_EQ(GetObjectA(ii.hbmMask, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, 64);
  EXPECT_EQ(bm.bmBitsPixel, 1);

  // Bottom-up rows: array row 63 - y is AND row y, array row 31 - y is XOR row y.
  const std::vector<std::uint32_t> px = ReadBottomUp(ii.hbmMask, 32, 64);
  int black = 0, white = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const char c = ArtAt(x, y);
      const std::uint32_t andPixel = px[(63 - y) * 32 + x], xorPixel = px[(31 - y) * 32 + x];
      EXPECT_EQ(andPixel, (c == '.' || c == '~') ? 0x00FFFFFFu : 0u) << x << "," << y;
      EXPECT_EQ(xorPixel, (c == 'o' || c == '~') ? 0x00FFFFFFu : 0u) << x << "," << y;
      black += c == 'X';
      white += c == 'o';
    }
  }
  // The arrow itself: black tip at the hot spot, white inside, transparent far corner.
  EXPECT_EQ(ArtAt(0, 0), 'X');
  EXPECT_EQ(ArtAt(1, 3), 'o');
  EXPECT_EQ(ArtAt(31, 31), '.');
  EXPECT_GT(black, 20);
  EXPECT_GT(white, 40);

  // Each call hands out new copies, owned by the caller.
  ICONINFO again{};
  ASSERT_TRUE(GetIconInfo(arrow, &again));
  EXPECT_NE(again.hbmMask, ii.hbmMask);
  EXPECT_TRUE(DeleteObject(ii.hbmMask));
  EXPECT_TRUE(DeleteObject(again.hbmMask));

  // The standard cursor is not destroyed.
  EXPECT_TRUE(DestroyCursor(arrow));
  ASSERT_TRUE(GetIconInfo(arrow, &ii));
  DeleteObject(ii.hbmMask);

  velpin::gdi::ArgbImage image;
  ASSERT_TRUE(velpin::gdi::CursorToArgb(arrow, image));
  EXPECT_EQ(image.width, 32);
  EXPECT_EQ(image.height, 32);
  EXPECT_EQ(image.pixels[0], 0xFF000000u);
  EXPECT_EQ(image.pixels[3 * 32 + 1], 0xFFFFFFFFu);
  EXPECT_EQ(image.pixels[31 * 32 + 31], 0u);
}

TEST(Cursors, EveryStandardCursorAndIconLoads) {
  const LPCSTR cursors[] = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,   IDC_CROSS,  IDC_UPARROW, IDC_SIZENWSE,
                            IDC_SIZENESW, IDC_SIZEWE,   IDC_SIZENS, IDC_SIZEALL, IDC_NO,     IDC_HAND,
                            IDC_APPSTARTING, IDC_HELP};
  for (LPCSTR id : cursors) {
    const auto n = reinterpret_cast<std::uintptr_t>(id);
    HCURSOR c = LoadCursorA(nullptr, id);
    ASSERT_NE(c, nullptr) << n;
    velpin::gdi::ArgbImage image;
    ASSERT_TRUE(velpin::gdi::CursorToArgb(c, image));
    ASSERT_EQ(image.width, 32);
    ASSERT_EQ(image.height, 32);
    ASSERT_LT(image.hotX, 32);
    ASSERT_LT(image.hotY, 32);
    int opaque = 0;
    for (std::uint32_t p : image.pixels) opaque += (p >> 24) != 0;
    EXPECT_GT(opaque, 30) << n;
    EXPECT_LT(opaque, 32 * 32 / 2) << n;
  }
  const LPCSTR icons[] = {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION, IDI_WINLOGO};
  for (LPCSTR id : icons) {
    HICON icon = LoadIconA(nullptr, id);
    ASSERT_NE(icon, nullptr) << reinterpret_cast<std::uintptr_t>(id);
    ICONINFO ii{};
    ASSERT_TRUE(GetIconInfo(icon, &ii));
    EXPECT_TRUE(ii.fIcon);
    EXPECT_EQ(ii.xHotspot, 16u);
    ASSERT_NE(ii.hbmColor, nullptr);
    BITMAP bm{};
    GetObjectA(ii.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmHeight, 32);  // a colour icon's mask is as high as the image
    DeleteObject(ii.hbmMask);
    DeleteObject(ii.hbmColor);
  }

  // No resources: an instance, a name, or an unknown number give null.
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(0x400000), IDC_ARROW), nullptr);
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(0x400000), reinterpret_cast<LPCSTR>(101)), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, "arrow"), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(1)), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, nullptr), nullptr);
  EXPECT_EQ(LoadIconA(reinterpret_cast<HINSTANCE>(0x400000), reinterpret_cast<LPCSTR>(113)), nullptr);
}

TEST(Cursors, ColourCursorFromBitmapsKeepsItsOwnCopies) {
  gdi_test::Dib colour(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) colour.At(x, y) = 0x80000000u | (x << 16) | (y << 8) | 0x11;
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);  // all zero: opaque everywhere
  ICONINFO in{FALSE, 3, 4, mask, colour.bitmap};
  HCURSOR cursor = CreateIconIndirect(&in);
  ASSERT_NE(cursor, nullptr);
  DeleteObject(mask);  // the cursor does not depend on the caller's bitmaps
  colour.At(0, 0) = 0;

  ICONINFO out{};
  ASSERT_TRUE(GetIconInfo(cursor, &out));
  EXPECT_FALSE(out.fIcon);
  EXPECT_EQ(out.xHotspot, 3u);
  EXPECT_EQ(out.yHotspot, 4u);
  ASSERT_NE(out.hbmColor, nullptr);
  ASSERT_NE(out.hbmMask, nullptr);
  BITMAP bm{};
  GetObjectA(out.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 16);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  GetObjectA(out.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmHeight, 16);

  // The colour bitmap reads back with its own alpha values.
  const std::vector<std::uint32_t> px = ReadBottomUp(out.hbmColor, 16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(px[(15 - y) * 16 + x], 0x80000000u | (x << 16) | (y << 8) | 0x11) << x << "," << y;
  DeleteObject(out.hbmColor);
  DeleteObject(out.hbmMask);

  EXPECT_TRUE(DestroyCursor(cursor));
  EXPECT_FALSE(GetIconInfo(cursor, &out));
  EXPECT_FALSE(DestroyCursor(cursor));

  // Monochrome cursors need a mask of both halves; sizes must agree.
  HBITMAP odd = CreateBitmap(16, 15, 1, 1, nullptr);
  ICONINFO bad{FALSE, 0, 0, odd, nullptr};
  EXPECT_EQ(CreateIconIndirect(&bad), nullptr);
  gdi_test::Dib small(8, 8);
  HBITMAP mask16 = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO mismatch{FALSE, 0, 0, mask16, small.bitmap};
  EXPECT_EQ(CreateIconIndirect(&mismatch), nullptr);
  DeleteObject(odd);
  DeleteObject(mask16);
}

TEST(Cursors, MonochromeCursorFromAMaskPairConvertsToArgb) {
  // 8 x 2 image: one pixel of each kind in the first four columns of row 0.
  const std::uint8_t rows[4][2] = {
      {0x30, 0x00}, {0xFF, 0x00},  // AND: columns 2 and 3 transparent / inverted
      {0x50, 0x00}, {0x00, 0x00},  // XOR: column 1 white, column 3 inverted
  };
  HBITMAP mask = CreateBitmap(8, 4, 1, 1, rows);
  ICONINFO in{FALSE, 1, 1, mask, nullptr};
  HCURSOR cursor = CreateIconIndirect(&in);
  ASSERT_NE(cursor, nullptr);
  velpin::gdi::ArgbImage image;
  ASSERT_TRUE(velpin::gdi::CursorToArgb(cursor, image));
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.pixels[0], 0xFF000000u);  // black
  EXPECT_EQ(image.pixels[1], 0xFFFFFFFFu);  // white
  EXPECT_EQ(image.pixels[2], 0u);           // transparent
  EXPECT_EQ(image.pixels[3], 0xFF000000u);  // inverting shows as black
  EXPECT_EQ(image.pixels[8], 0u);           // row 1 is all transparent
  DestroyCursor(cursor);
  DeleteObject(mask);
}

}  // namespace
