// Font matching and metrics, checked against FreeType's own numbers for the
// face that the match must find.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "gdi_fixture.h"

namespace {

using gdi_test::MakeFont;
using gdi_test::MemoryDc;

// The face file opened directly, sized to an em of `em` pixels.
class FreeTypeFace {
 public:
  // On failure face_ stays null and ok() returns false; a library that did open is still released
  // by the destructor. The other methods dereference face_, so check ok() before calling them.
  FreeTypeFace(const char* path, int em) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, path, 0, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    // The size is in 1/64 points, and at 72 dpi one point is one pixel: an em of 16 is passed as
    // 1024 and gives 16 pixels. A width of 0 means the same as the height.
    FT_Set_Char_Size(face_, 0, em * 64, 72, 72);
    em_ = em;
  }
  ~FreeTypeFace() {
    // The face goes first, because closing the library also frees the faces that belong to it.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  bool ok() const { return face_ != nullptr; }
  int Advance(char32_t ch) {
    FT_Load_Glyph(face_, FT_Get_Char_Index(face_, ch), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL);
    // The advance is in 1/64 pixel; adding 32 before the shift rounds to nearest. 543 (just under
    // 8.5 pixels) gives 575 >> 6 = 8, and 544 gives 576 >> 6 = 9.
    return static_cast<int>((face_->glyph->advance.x + 32) >> 6);
  }
  // The cell: the Windows ascent and descent in whole pixels, rounded up.
  int Ascent() const { return CeilScaled(Os2()->usWinAscent); }
  int Descent() const { return CeilScaled(Os2()->usWinDescent); }

 private:
  // The table belongs to the face and must not be freed or used after it.
  const TT_OS2* Os2() const { return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); }
  // Integer division that rounds up for non-negative units. With 2048 units per em and an em of
  // 16, 1854 units are 14.48 pixels: (29664 + 2047) / 2048 = 15.
  int CeilScaled(int units) const { return (units * em_ + face_->units_per_EM - 1) / face_->units_per_EM; }
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  int em_ = 0;
};

TEST(Fonts, ArialBoldResolvesToLiberationSansBoldWithItsMetrics) {
  MemoryDc dc;
  HFONT font = MakeFont(-16, FW_BOLD, "Arial");
  ASSERT_NE(font, nullptr);
  ASSERT_NE(SelectObject(dc.dc, font), nullptr);

  char face[LF_FACESIZE] = {};
  ASSERT_GT(GetTextFaceA(dc.dc, sizeof face, face), 0);
  // GetTextFaceA names the face actually realised, not the one requested, so this is where the
  // substitution shows.
  EXPECT_STREQ(face, "Liberation Sans");

  FreeTypeFace bold(gdi_test::kLiberationSansBold, 16);
  // The regular face is loaded only as a contrast, to prove that the measured widths are not its
  // widths.
  FreeTypeFace regular(gdi_test::kLiberationSansRegular, 16);
  ASSERT_TRUE(bold.ok() && regular.ok()) << "fonts-liberation is not installed";

  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetricsA(dc.dc, &tm));
  EXPECT_EQ(tm.tmAscent, bold.Ascent());
  EXPECT_EQ(tm.tmDescent, bold.Descent());
  EXPECT_EQ(tm.tmHeight, bold.Ascent() + bold.Descent());
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 16);  // -16 asks for the em height
  EXPECT_EQ(tm.tmWeight, FW_BOLD);

  bool differsFromRegular = false;
  for (int c = 32; c < 127; ++c) {
    const char s[1] = {static_cast<char>(c)};
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, s, 1, &size));
    EXPECT_EQ(size.cx, bold.Advance(static_cast<char32_t>(c))) << "character " << c;
    EXPECT_EQ(size.cy, tm.tmHeight);
    // Some characters may be equally wide in both faces, so a single difference over the whole
    // range is enough.
    differsFromRegular |= size.cx != regular.Advance(static_cast<char32_t>(c));
  }
  EXPECT_TRUE(differsFromRegular) << "the widths are the regular face's: the bold face was not used";

  // ANSI bytes above 127 are looked up as their Windows-1252 characters.
  const std::pair<char, char32_t> ansi[] = {{'\x80', 0x20AC}, {'\x99', 0x2122}, {'\x8C', 0x0152}, {'\xE9', 0x00E9}};
  for (auto [byte, unicode] : ansi) {
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, &byte, 1, &size));
    // char may be signed, making '\x80' -128; the mask prints it as 128.
    EXPECT_EQ(size.cx, bold.Advance(unicode)) << "byte " << (static_cast<int>(byte) & 0xFF);
  }

  // The font must leave the context before DeleteObject will accept it.
  SelectObject(dc.dc, GetStockObject(SYSTEM_FONT));
  EXPECT_TRUE(DeleteObject(font));
}

// The second pass measures every character again after all the others have been measured, so a
// width that changes once glyphs are cached would be caught. The paired first and again calls
// check an immediate repeat.
TEST(Fonts, EveryPrintableCharacterHasAStablePositiveExtent) {
  MemoryDc dc;
  HFONT font = MakeFont(-16, FW_BOLD, "Arial");
  HGDIOBJ previous = SelectObject(dc.dc, font);
  std::string all;
  LONG sum = 0;
  LONG cellHeight = -1;
  for (int pass = 0; pass < 2; ++pass) {
    for (int c = 32; c < 127; ++c) {
      const char s[1] = {static_cast<char>(c)};
      SIZE first{}, again{};
      ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, s, 1, &first));
      ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, s, 1, &again));
      EXPECT_GT(first.cx, 0) << "character " << c;
      EXPECT_EQ(first.cx, again.cx);
      // The first character measured sets the cell height; all later ones, in both passes, must
      // match it.
      if (cellHeight < 0) cellHeight = first.cy;
      EXPECT_EQ(first.cy, cellHeight);
      // Collected in the first pass only, so `all` and `sum` cover each of the 95 characters once.
      if (pass == 0) {
        all.push_back(static_cast<char>(c));
        sum += first.cx;
      }
    }
  }
  // A string measures as the sum of its characters; an empty one as 0 wide.
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, all.data(), static_cast<int>(all.size()), &whole));
  // Exact equality means no kerning between pairs and no rounding that differs between a string
  // and its single characters.
  EXPECT_EQ(whole.cx, sum);
  SIZE empty{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, "", 0, &empty));
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, cellHeight);

  // Another font with the same request measures the same (the realised face is shared).
  HFONT twin = MakeFont(-16, FW_BOLD, "Arial");
  // Selecting the twin displaces `font`, and restoring `previous` below displaces the twin, so
  // both can then be deleted.
  SelectObject(dc.dc, twin);
  SIZE twinSize{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, all.data(), static_cast<int>(all.size()), &twinSize));
  EXPECT_EQ(twinSize.cx, sum);
  SelectObject(dc.dc, previous);
  DeleteObject(font);
  DeleteObject(twin);
}

// A negative height asks for an em size and a positive one for a whole cell. So -16 must give
// tmHeight - tmInternalLeading = 16, whereas 20 must give tmHeight = 20. A -1 in the table skips
// that check.
TEST(Fonts, HeightFollowsTheLogfontRules) {
  struct Case {
    int height;
    int expectedCell;  // -1: only em height is known
    int expectedEm;
  };
  const Case cases[] = {
      {-16, -1, 16},  // em height
      {-9, -1, 9},
      {20, 20, -1},  // cell height
      {33, 33, -1},
  };
  MemoryDc dc;
  for (const Case& c : cases) {
    HFONT font = MakeFont(c.height, FW_NORMAL, "Arial");
    HGDIOBJ previous = SelectObject(dc.dc, font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc.dc, &tm));
    if (c.expectedCell >= 0) {
      EXPECT_EQ(tm.tmHeight, c.expectedCell) << c.height;
    }
    if (c.expectedEm >= 0) {
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.expectedEm) << c.height;
    }
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    SelectObject(dc.dc, previous);
    DeleteObject(font);
  }

  // 0 is a default size, and absurd sizes still give a usable font.
  for (int height : {0, -100000, 100000, static_cast<int>(INT32_MIN)}) {
    HFONT font = MakeFont(height, FW_NORMAL, "Arial");
    HGDIOBJ previous = SelectObject(dc.dc, font);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc.dc, "W", 1, &size)) << height;
    EXPECT_GT(size.cy, 0) << height;
    SelectObject(dc.dc, previous);
    DeleteObject(font);
  }
}

TEST(Fonts, UnknownAndEmptyFaceNamesFallBackToAnAvailableFace) {
  MemoryDc dc;
  // The null entry needs its cast, since a bare nullptr has another type and the list could not be
  // deduced as const char*.
  for (const char* name : {static_cast<const char*>("No Such Face 1234"), "", static_cast<const char*>(nullptr)}) {
    HFONT font = MakeFont(-12, FW_NORMAL, name);
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(dc.dc, font);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc.dc, "Ab", 2, &size));
    EXPECT_GT(size.cx, 0);
    SelectObject(dc.dc, previous);
    DeleteObject(font);
  }
}

TEST(Fonts, BoldAndItalicAreSynthesisedForAFaceWithoutThem) {
  MemoryDc dc;
  // A family with only a regular style (skipped where it is not installed).
  const char* family = "DejaVu Math TeX Gyre";
  HFONT regular = MakeFont(-20, FW_NORMAL, family);
  HGDIOBJ previous = SelectObject(dc.dc, regular);
  char face[LF_FACESIZE] = {};
  GetTextFaceA(dc.dc, sizeof face, face);
  // A missing family falls back to another face instead of failing, so the realised name is the
  // only sign of it. GTEST_SKIP returns from the test, hence the cleanup before it.
  if (std::string(face) != family) {
    SelectObject(dc.dc, previous);
    DeleteObject(regular);
    GTEST_SKIP() << family << " is not installed";
  }
  SIZE regularSize{};
  GetTextExtentPoint32A(dc.dc, "HHHH", 4, &regularSize);

  HFONT bold = MakeFont(-20, FW_BOLD, family);
  SelectObject(dc.dc, bold);
  SIZE boldSize{};
  GetTextExtentPoint32A(dc.dc, "HHHH", 4, &boldSize);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc.dc, &tm);
  EXPECT_GT(boldSize.cx, regularSize.cx);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);

  // The synthesised slant moves the top of an upright stroke to the right.
  TEXTMETRICA rtm{};
  SelectObject(dc.dc, regular);
  GetTextMetricsA(dc.dc, &rtm);
  // Draws an "l" with the given font into a fresh bitmap and returns the first column in `row`
  // that is more than half lit, or -1 if there is none. It restores the bitmap but leaves the font
  // selected, so `previous` must be selected again before the fonts are deleted.
  auto inkColumns = [&](HFONT font, int row) {
    gdi_test::Dib dib(64, rtm.tmHeight + 10);
    HGDIOBJ old = SelectObject(dc.dc, dib.bitmap);
    SelectObject(dc.dc, font);
    SetTextColor(dc.dc, 0xFFFFFF);
    SetBkColor(dc.dc, 0);
    ExtTextOutA(dc.dc, 10, 5, ETO_OPAQUE, nullptr, "l", 1, nullptr);
    int first = -1;
    for (int x = 0; x < 64 && first < 0; ++x)
      if ((dib.At(x, row) & 0xFF) > 128) first = x;
    SelectObject(dc.dc, old);
    return first;
  };
  HFONT italic = MakeFont(-20, FW_NORMAL, family, ANTIALIASED_QUALITY, TRUE);
  // Text starts at y = 5, which puts the baseline at 5 + tmAscent; this row is 12 above it, high
  // enough on the stem for a slant to show. With an ascent of 20 it is row 13.
  const int topRow = 5 + rtm.tmAscent - 12;
  EXPECT_GT(inkColumns(italic, topRow), inkColumns(regular, topRow));

  SelectObject(dc.dc, previous);
  DeleteObject(regular);
  DeleteObject(bold);
  DeleteObject(italic);
}

TEST(Fonts, QualityChoosesGreyscaleOrMonochromeCoverage) {
  MemoryDc dc;
  for (DWORD quality : {DWORD{ANTIALIASED_QUALITY}, DWORD{NONANTIALIASED_QUALITY}}) {
    gdi_test::Dib dib(64, 32);
    HFONT font = MakeFont(-20, FW_NORMAL, "Arial", quality);
    HGDIOBJ oldBitmap = SelectObject(dc.dc, dib.bitmap);
    HGDIOBJ oldFont = SelectObject(dc.dc, font);
    SetTextColor(dc.dc, 0xFFFFFF);
    SetBkColor(dc.dc, 0);
    ASSERT_TRUE(ExtTextOutA(dc.dc, 2, 2, ETO_OPAQUE, nullptr, "sow", 3, nullptr));
    std::set<std::uint32_t> levels;
    // White text on black makes the low byte of a pixel its coverage, so the set holds the
    // distinct coverage levels over the whole bitmap.
    for (int i = 0; i < 64 * 32; ++i) levels.insert(dib.bits[i] & 0xFF);
    if (quality == NONANTIALIASED_QUALITY) {
      // Monochrome output must contain both extremes and nothing between them; an empty drawing
      // would yield only 0 and fail as well.
      EXPECT_EQ(levels, (std::set<std::uint32_t>{0, 255}));
    } else {
      EXPECT_GT(levels.size(), 8u);
    }
    SelectObject(dc.dc, oldFont);
    // The bitmap has to be out of the context before `dib` is destroyed at the end of the
    // iteration.
    SelectObject(dc.dc, oldBitmap);
    DeleteObject(font);
  }
}

}  // namespace
