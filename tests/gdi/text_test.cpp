// Text output into DIB sections: where the glyph lands, how it is blended,
// what the background fill covers, alignment and clipping.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "gdi_fixture.h"

namespace {

using gdi_test::Dib;
using gdi_test::MakeFont;
using gdi_test::MemoryDc;

// A context with a fresh DIB and Arial bold -16 selected, white on black.
struct TextTarget {
  MemoryDc dc;
  Dib dib;
  HFONT font = MakeFont(-16, FW_BOLD, "Arial");
  HGDIOBJ oldBitmap, oldFont;
  TextTarget(int w, int h, bool bottomUp = false) : dib(w, h, bottomUp) {
    oldBitmap = SelectObject(dc.dc, dib.bitmap);
    oldFont = SelectObject(dc.dc, font);
    SetTextColor(dc.dc, 0x00FFFFFF);
    SetBkColor(dc.dc, 0);
    SetTextAlign(dc.dc, TA_LEFT | TA_TOP);
  }
  ~TextTarget() {
    SelectObject(dc.dc, oldFont);
    SelectObject(dc.dc, oldBitmap);
    DeleteObject(font);
  }
  TEXTMETRICA Metrics() {
    TEXTMETRICA tm{};
    GetTextMetricsA(dc.dc, &tm);
    return tm;
  }
  void FillAll(std::uint32_t v) {
    for (int i = 0; i < dib.width * dib.height; ++i) dib.bits[i] = v;
  }
  // Bounding box of pixels that differ from `background`: left, top, right, bottom.
  RECT Ink(std::uint32_t background = 0) {
    RECT r{dib.width, dib.height, -1, -1};
    for (int y = 0; y < dib.height; ++y)
      for (int x = 0; x < dib.width; ++x)
        if (dib.At(x, y) != background) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x);
          r.bottom = std::max<LONG>(r.bottom, y);
        }
    return r;
  }
};

// FreeType's own greyscale rendering of one character of Liberation Sans Bold
// at an em of 16 pixels.
struct ExpectedGlyph {
  int left = 0, top = 0, width = 0, rows = 0, ascent = 0;
  std::vector<unsigned char> coverage;
};

ExpectedGlyph RenderWithFreeType(char32_t ch) {
  ExpectedGlyph g;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0) return g;
  if (FT_New_Face(lib, gdi_test::kLiberationSansBold, 0, &face) == 0) {
    FT_Set_Char_Size(face, 0, 16 * 64, 72, 72);
    FT_Load_Glyph(face, FT_Get_Char_Index(face, ch), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL);
    FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.width; ++x) g.coverage.push_back(bm.buffer[y * bm.pitch + x]);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    g.ascent = (os2->usWinAscent * 16 + face->units_per_EM - 1) / face->units_per_EM;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return g;
}

TEST(Text, LetterAIsWhiteCoverageOnBlackAtItsCell) {
  for (bool bottomUp : {false, true}) {
    TextTarget t(40, 30, bottomUp);
    t.FillAll(0x00123456);  // ETO_OPAQUE must overwrite the cell
    const int x0 = 7, y0 = 4;
    ASSERT_TRUE(ExtTextOutA(t.dc.dc, x0, y0, ETO_OPAQUE, nullptr, "A", 1, nullptr));

    const ExpectedGlyph g = RenderWithFreeType(U'A');
    ASSERT_GT(g.width, 0) << "fonts-liberation is not installed";
    SIZE cell{};
    ASSERT_TRUE(GetTextExtentPoint32A(t.dc.dc, "A", 1, &cell));
    int partial = 0, full = 0;
    for (int y = 0; y < t.dib.height; ++y) {
      for (int x = 0; x < t.dib.width; ++x) {
        const std::uint32_t p = t.dib.At(x, y, bottomUp);
        const int gx = x - (x0 + g.left), gy = y - (y0 + g.ascent - g.top);
        const bool inGlyph = gx >= 0 && gy >= 0 && gx < g.width && gy < g.rows;
        const bool inCell = x >= x0 && x < x0 + cell.cx && y >= y0 && y < y0 + cell.cy;
        const std::uint32_t c = inGlyph ? g.coverage[gy * g.width + gx] : 0;
        // Inside the cell white over black; ink overhanging the cell over the old pixels.
        const std::uint32_t under = inCell ? 0 : 0x00123456u;
        std::uint32_t expected = 0;
        for (int shift : {0, 8, 16}) {
          const std::uint32_t d = (under >> shift) & 0xFF;
          expected |= ((d * (255 - c) + 255 * c + 127) / 255) << shift;
        }
        EXPECT_EQ(p, expected) << "at " << x << "," << y << (bottomUp ? " bottom-up" : "");
        partial += c > 0 && c < 255;
        full += c == 255;
      }
    }
    EXPECT_GT(partial, 0);
    EXPECT_GT(full, 0);
  }
}

TEST(Text, BackgroundFillFollowsModeAndOptions) {
  struct Case {
    int bkMode;
    UINT options;
    bool withRect;
    bool cellFilled;
    bool rectFilled;
  };
  const Case cases[] = {
      {OPAQUE, 0, false, true, false},
      {TRANSPARENT, 0, false, false, false},
      {TRANSPARENT, ETO_OPAQUE, false, true, false},  // no rectangle: the cell is the rectangle
      {TRANSPARENT, ETO_OPAQUE, true, false, true},
      {OPAQUE, ETO_OPAQUE, true, true, true},
  };
  const RECT rect{30, 2, 38, 6};
  for (const Case& c : cases) {
    TextTarget t(40, 30);
    t.FillAll(0x00ABCDEF);
    SetBkColor(t.dc.dc, 0x000000FF);  // red as a COLORREF
    SetBkMode(t.dc.dc, c.bkMode);
    ASSERT_TRUE(ExtTextOutA(t.dc.dc, 2, 3, c.options, c.withRect ? &rect : nullptr, " ", 1, nullptr));
    SIZE cell{};
    GetTextExtentPoint32A(t.dc.dc, " ", 1, &cell);
    const std::uint32_t red = 0x00FF0000, old = 0x00ABCDEF;
    EXPECT_EQ(t.dib.At(2, 3), c.cellFilled ? red : old) << c.bkMode << " " << c.options;
    EXPECT_EQ(t.dib.At(2 + cell.cx - 1, 3 + cell.cy - 1), c.cellFilled ? red : old);
    EXPECT_EQ(t.dib.At(2 + cell.cx, 3), old);  // just right of the cell
    EXPECT_EQ(t.dib.At(2, 3 + cell.cy), old);  // just below it
    EXPECT_EQ(t.dib.At(30, 2), c.rectFilled ? red : old);
    EXPECT_EQ(t.dib.At(37, 5), c.rectFilled ? red : old);
    EXPECT_EQ(t.dib.At(38, 5), old);
  }
}

TEST(Text, ColouredTextBlendsOverTheBackground) {
  TextTarget t(40, 30);
  SetTextColor(t.dc.dc, RGB(200, 100, 0));
  SetBkColor(t.dc.dc, RGB(0, 0, 50));
  ASSERT_TRUE(ExtTextOutA(t.dc.dc, 2, 2, ETO_OPAQUE, nullptr, "O", 1, nullptr));
  bool sawPartial = false;
  for (int i = 0; i < 40 * 30; ++i) {
    const std::uint32_t p = t.dib.bits[i];
    if (p == 0) continue;  // outside the cell
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // r = 200a, g = 100a, b = 50(1 - a) for one coverage a.
    const double a = r / 200.0;
    EXPECT_NEAR(g, 100 * a, 1.0);
    EXPECT_NEAR(b, 50 * (1 - a), 1.0);
    sawPartial |= r > 0 && r < 200;
  }
  EXPECT_TRUE(sawPartial);
}

TEST(Text, AlignmentMovesTheReferencePoint) {
  TextTarget probe(80, 60);
  const TEXTMETRICA tm = probe.Metrics();
  SIZE size{};
  GetTextExtentPoint32A(probe.dc.dc, "Hi", 2, &size);

  auto inkOf = [&](UINT align, int x, int y) {
    TextTarget t(80, 60);
    SetBkMode(t.dc.dc, TRANSPARENT);
    SetTextAlign(t.dc.dc, align);
    EXPECT_TRUE(ExtTextOutA(t.dc.dc, x, y, 0, nullptr, "Hi", 2, nullptr));
    return t.Ink();
  };
  const RECT reference = inkOf(TA_LEFT | TA_TOP, 10, 10);
  ASSERT_GE(reference.right, reference.left);
  struct Case {
    UINT align;
    int x, y;
  };
  // Each case puts the reference point where TA_LEFT | TA_TOP at (10, 10) would be.
  const Case cases[] = {
      {TA_LEFT | TA_BASELINE, 10, 10 + tm.tmAscent},
      {TA_LEFT | TA_BOTTOM, 10, 10 + tm.tmHeight},
      {TA_RIGHT | TA_TOP, 10 + size.cx, 10},
      {TA_CENTER | TA_TOP, 10 + size.cx / 2, 10},
  };
  for (const Case& c : cases) {
    const RECT ink = inkOf(c.align, c.x, c.y);
    EXPECT_EQ(ink.left, reference.left) << c.align;
    EXPECT_EQ(ink.top, reference.top) << c.align;
    EXPECT_EQ(ink.right, reference.right) << c.align;
    EXPECT_EQ(ink.bottom, reference.bottom) << c.align;
  }
}

TEST(Text, UpdateCurrentPositionAdvancesByTheWidth) {
  TextTarget t(80, 30);
  SetTextAlign(t.dc.dc, TA_UPDATECP);
  MoveToEx(t.dc.dc, 3, 2, nullptr);
  SIZE size{};
  GetTextExtentPoint32A(t.dc.dc, "ab", 2, &size);
  ASSERT_TRUE(TextOutA(t.dc.dc, 50, 50, "ab", 2));  // x and y are ignored
  POINT p{};
  GetCurrentPositionEx(t.dc.dc, &p);
  EXPECT_EQ(p.x, 3 + size.cx);
  EXPECT_EQ(p.y, 2);
  EXPECT_NE(t.Ink().left, t.dib.width);  // drawn at (3, 2), inside the bitmap
}

TEST(Text, InkOutsideTheCellIsClippedOnlyByTheBitmap) {
  // Positions partly or wholly outside the bitmap draw what falls inside.
  const POINT places[] = {{-5, -8}, {35, 20}, {-1000, 5}, {5, 1000}, {INT32_MAX, INT32_MIN}};
  for (POINT p : places) {
    TextTarget t(40, 30);
    EXPECT_TRUE(ExtTextOutA(t.dc.dc, p.x, p.y, ETO_OPAQUE, nullptr, "Wj", 2, nullptr));
  }
  // An italic 'f' hangs out of its cell on the right; that ink is kept.
  TextTarget t(60, 30);
  HFONT italic = MakeFont(-24, FW_NORMAL, "Liberation Serif", ANTIALIASED_QUALITY, TRUE);
  SelectObject(t.dc.dc, italic);
  SIZE cell{};
  GetTextExtentPoint32A(t.dc.dc, "f", 1, &cell);
  SetBkMode(t.dc.dc, TRANSPARENT);
  ASSERT_TRUE(ExtTextOutA(t.dc.dc, 10, 2, 0, nullptr, "f", 1, nullptr));
  EXPECT_GE(t.Ink().right, 10 + cell.cx);
  SelectObject(t.dc.dc, t.font);
  DeleteObject(italic);

  // ETO_CLIPPED keeps everything inside its rectangle.
  TextTarget c(60, 30);
  const RECT clip{10, 0, 14, 30};
  ASSERT_TRUE(ExtTextOutA(c.dc.dc, 5, 2, ETO_OPAQUE | ETO_CLIPPED, &clip, "MM", 2, nullptr));
  const RECT ink = c.Ink();
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 13);
}

TEST(Text, SpacingArrayPlacesEachCharacter) {
  TextTarget a(80, 30), b(80, 30);
  SetBkMode(a.dc.dc, TRANSPARENT);
  SetBkMode(b.dc.dc, TRANSPARENT);
  const INT dx[2] = {30, 5};
  ASSERT_TRUE(ExtTextOutA(a.dc.dc, 0, 0, 0, nullptr, "II", 2, dx));
  ASSERT_TRUE(ExtTextOutA(b.dc.dc, 30, 0, 0, nullptr, "I", 1, nullptr));
  // The second I of a, drawn 30 pixels on, matches b's single I.
  for (int y = 0; y < 30; ++y)
    for (int x = 25; x < 80; ++x) EXPECT_EQ(a.dib.At(x, y), b.dib.At(x, y)) << x << "," << y;
}

TEST(Text, DrawingIntoAScreenContextOrTheDefaultBitmapSucceedsWithoutPixels) {
  HDC screen = GetDC(nullptr);
  EXPECT_TRUE(ExtTextOutA(screen, 0, 0, ETO_OPAQUE, nullptr, "x", 1, nullptr));
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  MemoryDc dc;  // still holds its 1 x 1 monochrome bitmap
  EXPECT_TRUE(TextOutA(dc.dc, 0, 0, "x", 1));
  EXPECT_FALSE(TextOutA(dc.dc, 0, 0, nullptr, 1));
  EXPECT_FALSE(TextOutA(dc.dc, 0, 0, "x", -1));
}

}  // namespace
