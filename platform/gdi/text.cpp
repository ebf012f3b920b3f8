// GDI fonts and text output into the bitmap of a memory context.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gdi/font.h"
#include "gdi/objects.h"

using velpin::gdi::Bitmap;
using velpin::gdi::Dc;
using velpin::gdi::Font;
using velpin::gdi::Glyph;
using velpin::gdi::Objects;
using velpin::gdi::RealFont;

namespace {

// The caller holds the table mutex. Returns null when either the object or its table entry cannot
// be allocated.
HFONT AddFont(const LOGFONTA& lf) {
  std::unique_ptr<Font> f;
  try {
    f = std::make_unique<Font>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  f->logfont = lf;
  // The caller's face name may fill the whole array without a terminator, so the last byte is
  // forced to zero.
  f->logfont.lfFaceName[LF_FACESIZE - 1] = '\0';
  return Objects().Add<HFONT>(std::move(f));
}

// The realised font selected into a context, realised on first use.
RealFont* FontOf(const Dc& dc) {
  Font* f = Objects().Find<Font>(dc.font);
  if (f == nullptr) return nullptr;
  if (!f->real && !f->realisationFailed) {
    f->real = velpin::gdi::Realise(f->logfont);
    // Remembering the failure keeps later calls from trying to realise the same font again; they
    // get null at once.
    f->realisationFailed = !f->real;
  }
  return f->real.get();
}

// Reads the requested LOGFONTA, not the realised font; a font handle that is not found counts as
// not underlined.
bool Underlined(const Dc& dc) {
  const Font* f = Objects().Find<Font>(dc.font);
  return f != nullptr && f->logfont.lfUnderline != 0;
}

bool StruckOut(const Dc& dc) {
  const Font* f = Objects().Find<Font>(dc.font);
  return f != nullptr && f->logfont.lfStrikeOut != 0;
}

// Pixel rectangle whose right and bottom edges are excluded.
struct Clip {
  int left, top, right, bottom;
  bool Empty() const { return left >= right || top >= bottom; }
};

// Areas that do not overlap give an inverted result, such as left 20 and right 10, which Empty
// reports and Fill skips.
Clip Intersect(Clip a, const Clip& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// Set does not check coordinates, so the area must already be clipped to the bitmap. An empty or
// inverted area draws nothing.
void Fill(velpin::gdi::Pixels& px, Clip area, std::uint32_t rgb) {
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) px.Set(x, y, rgb);
}

// Blends the text colour over the destination by the glyph's coverage.
void DrawGlyph(velpin::gdi::Pixels& px, const Glyph& g, int penX, int baseline, const Clip& clip,
               std::uint32_t rgb) {
  // The glyph's left offset counts rightwards from the pen and its top offset upwards from the
  // baseline, hence the subtraction.
  const int x0 = penX + g.left;
  const int y0 = baseline - g.top;
  const Clip box = Intersect({x0, y0, x0 + g.width, y0 + g.rows}, clip);
  if (box.Empty()) return;
  const std::uint32_t fr = (rgb >> 16) & 0xFF, fg = (rgb >> 8) & 0xFF, fb = rgb & 0xFF;
  // Default 32-bit pixels already have the 0x00RRGGBB form, so they are accessed directly; other
  // formats go through Get and Set. The row pointer is dereferenced only in the fast case.
  const bool fast = px.Layout().bpp == 32 && px.Layout().DefaultMasks();
  for (int y = box.top; y < box.bottom; ++y) {
    // Coverage is indexed from the unclipped origin x0, y0, so a glyph cut off at the left or top
    // still shows the right part.
    const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(y - y0) * g.width;
    auto* row = reinterpret_cast<std::uint32_t*>(px.Layout().Row(px.Data(), y));
    for (int x = box.left; x < box.right; ++x) {
      const std::uint32_t a = cov[x - x0];
      if (a == 0) continue;
      const std::uint32_t d = fast ? row[x] : px.Get(x, y);
      const std::uint32_t ia = 255 - a;
      // Rounded blend: coverage 255 gives exactly the text colour, and white over black at
      // coverage 128 gives (255 * 128 + 127) / 255 = 128.
      const std::uint32_t r = (((d >> 16) & 0xFF) * ia + fr * a + 127) / 255;
      const std::uint32_t gg = (((d >> 8) & 0xFF) * ia + fg * a + 127) / 255;
      const std::uint32_t b = ((d & 0xFF) * ia + fb * a + 127) / 255;
      const std::uint32_t out = (r << 16) | (gg << 8) | b;
      if (fast)
        row[x] = out;
      else
        px.Set(x, y, out);
    }
  }
}

// Common body of ExtTextOutA and TextOutA, run with the table mutex held. It measures the string,
// aligns it, updates the current position, paints backgrounds, then glyphs, then underline and
// strikeout. Later steps paint over earlier ones, so their order matters.
BOOL TextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
  Dc* dc = Objects().Find<Dc>(hdc);
  // A null string is accepted when the count is zero, so that a call can fill just a rectangle.
  if (dc == nullptr || (text == nullptr && count != 0)) return FALSE;
  // Stops huge counts, such as a negative int passed as UINT, before advances is sized from them.
  if (count > 0x7FFFFFFFu) return FALSE;
  RealFont* font = count != 0 || (options & ETO_OPAQUE) ? FontOf(*dc) : nullptr;
  if (count != 0 && font == nullptr) return FALSE;
  const bool pdy = (options & ETO_PDY) != 0;

  // Advances and the string's width in whole pixels.
  std::vector<int> advances;
  try {
    advances.resize(count);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  std::int64_t sum = 0;
  for (UINT i = 0; i < count; ++i) {
    const auto code = static_cast<std::uint8_t>(text[i]);
    // With ETO_PDY the array holds x, y pairs, so character 3 uses dx[6] and dx[7]; otherwise it
    // has one advance per character. Without an array the font's own advances are used.
    advances[i] = dx ? dx[pdy ? 2 * i : i] : velpin::gdi::GlyphOf(*font, code).advance;
    sum += advances[i];
  }
  // The sum is kept in 64 bits and pinned before narrowing, so extreme caller-supplied advances
  // cannot overflow an int.
  const int width = static_cast<int>(std::clamp<std::int64_t>(sum, -(1 << 27), 1 << 27));

  // In this mode the stored position replaces the x and y arguments.
  if (dc->textAlign & TA_UPDATECP) {
    x = dc->position.x;
    y = dc->position.y;
  }
  // Coordinates beyond the platform's 27-bit range are pinned to it, which
  // keeps every sum below in range.
  constexpr int kLimit = 1 << 27;
  x = std::clamp(x, -kLimit, kLimit);
  y = std::clamp(y, -kLimit, kLimit);
  // TA_CENTER contains both bits of the horizontal field, so it serves as the mask too. For x =
  // 100 and width 41, text starts at 80 when centred and at 59 when right-aligned.
  const UINT horizontal = dc->textAlign & TA_CENTER;
  const int left = horizontal == TA_CENTER ? x - width / 2 : horizontal == TA_RIGHT ? x - width : x;
  // This comes before the target check, so the position advances even for a screen context.
  // Centred text leaves it unchanged.
  if (dc->textAlign & TA_UPDATECP) {
    if (horizontal == TA_LEFT) dc->position.x = x + width;
    if (horizontal == TA_RIGHT) dc->position.x = x - width;
  }

  Bitmap* target = velpin::gdi::Target(*dc);
  // A stock bitmap may be selected into any number of contexts, so it is not drawn on either.
  if (target == nullptr || target->stock) return TRUE;  // nothing is drawn on the screen
  velpin::gdi::Pixels& px = target->pixels;
  const Clip bitmap{0, 0, px.Width(), px.Height()};
  const std::uint32_t back = velpin::gdi::ColorRefToRgb(dc->bkColor);
  Clip clip = bitmap;
  if (rect != nullptr) {
    const Clip r{rect->left, rect->top, rect->right, rect->bottom};
    // This precedes the test for an empty string, so ETO_OPAQUE with a count of zero still fills
    // the rectangle. It does not depend on bkMode.
    if (options & ETO_OPAQUE) Fill(px, Intersect(r, bitmap), back);
    if (options & ETO_CLIPPED) clip = Intersect(r, bitmap);
  }
  if (count == 0 || font == nullptr) return TRUE;

  const TEXTMETRICA& tm = velpin::gdi::MetricsOf(*font);
  // TA_BASELINE likewise covers both vertical bits. With ascent 12, descent 4 and y = 50, the
  // baseline is 62 for top alignment, 46 for bottom and 50 for baseline.
  const UINT vertical = dc->textAlign & TA_BASELINE;
  const int baseline = vertical == TA_BASELINE ? y : vertical == TA_BOTTOM ? y - tm.tmDescent : y + tm.tmAscent;
  const int top = baseline - tm.tmAscent;
  // The text cells take the background colour in opaque mode, and also when
  // ETO_OPAQUE comes without a rectangle of its own.
  if (dc->bkMode == OPAQUE || ((options & ETO_OPAQUE) && rect == nullptr))
    Fill(px, Intersect({left, top, left + width, top + tm.tmHeight}, clip), back);

  const std::uint32_t color = velpin::gdi::ColorRefToRgb(dc->textColor);
  // The pen runs in 64 bits and is pinned only when passed to DrawGlyph, so long strings or large
  // advances do not overflow it.
  std::int64_t pen = left;
  std::int64_t penY = baseline;
  for (UINT i = 0; i < count; ++i) {
    const Glyph& g = velpin::gdi::GlyphOf(*font, static_cast<std::uint8_t>(text[i]));
    DrawGlyph(px, g, static_cast<int>(std::clamp<std::int64_t>(pen, -kLimit, kLimit)),
              static_cast<int>(std::clamp<std::int64_t>(penY, -kLimit, kLimit)), clip, color);
    pen += advances[i];
    // A positive y displacement moves the following characters up, while bitmap rows count
    // downwards.
    if (pdy) penY -= dx[2 * i + 1];
  }
  const velpin::gdi::Decorations d = velpin::gdi::DecorationsOf(*font);
  if (Underlined(*dc))
    Fill(px, Intersect({left, baseline + d.underlineTop, left + width, baseline + d.underlineTop + d.underlineHeight}, clip),
         color);
  if (StruckOut(*dc))
    Fill(px, Intersect({left, baseline + d.strikeoutTop, left + width, baseline + d.strikeoutTop + d.strikeoutHeight}, clip),
         color);
  return TRUE;
}

}  // namespace

HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                         DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                         DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName) {
  LOGFONTA lf{};
  lf.lfHeight = cHeight;
  lf.lfWidth = cWidth;
  lf.lfEscapement = cEscapement;
  lf.lfOrientation = cOrientation;
  lf.lfWeight = cWeight;
  lf.lfItalic = static_cast<BYTE>(bItalic != 0);
  lf.lfUnderline = static_cast<BYTE>(bUnderline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(iCharSet);
  lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
  lf.lfQuality = static_cast<BYTE>(iQuality);
  lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
  // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
  // stays terminated. A null name leaves it empty.
  if (pszFaceName != nullptr) std::strncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf) {
  if (lplf == nullptr) return nullptr;
  // Held across AddFont, which changes the shared table and does no locking itself.
  std::lock_guard lock(Objects().mutex);
  return AddFont(*lplf);
}

// Adds up the same advances that TextOut uses without a dx array, so measured and drawn widths
// agree. An empty string has width 0 but the full font height; on failure the output is left
// untouched.
BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr || psizl == nullptr || c < 0 || (lpString == nullptr && c != 0)) return FALSE;
  RealFont* font = FontOf(*dc);
  if (font == nullptr) return FALSE;
  LONG width = 0;
  for (int i = 0; i < c; ++i) width += velpin::gdi::GlyphOf(*font, static_cast<std::uint8_t>(lpString[i])).advance;
  psizl->cx = width;
  psizl->cy = velpin::gdi::MetricsOf(*font).tmHeight;
  return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr || lptm == nullptr) return FALSE;
  // Asking for metrics realises the font if no earlier call has, so this fails when realisation
  // does.
  RealFont* font = FontOf(*dc);
  if (font == nullptr) return FALSE;
  *lptm = velpin::gdi::MetricsOf(*font);
  return TRUE;
}

int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr || (lpName != nullptr && c <= 0)) return 0;
  RealFont* font = FontOf(*dc);
  if (font == nullptr) return 0;
  const std::string& name = velpin::gdi::FamilyOf(*font);
  // Without a buffer the result is the size needed, including the terminator.
  if (lpName == nullptr) return static_cast<int>(name.size() + 1);
  // Keeps one byte for the terminator: with c = 4, a longer name is cut to 3 characters and the
  // result is 4.
  const std::size_t n = std::min(name.size(), static_cast<std::size_t>(c - 1));
  std::memcpy(lpName, name.data(), n);
  lpName[n] = '\0';
  return static_cast<int>(n + 1);
}

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                        const INT* lpDx) {
  std::lock_guard lock(Objects().mutex);
  return TextOut(hdc, x, y, options, lprect, lpString, c, lpDx);
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  std::lock_guard lock(Objects().mutex);
  // Checked before the cast, which would turn a negative count into a huge one.
  if (c < 0) return FALSE;
  return TextOut(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}
