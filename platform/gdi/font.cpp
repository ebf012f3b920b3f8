/*
 * Turns a LOGFONTA into an opened FreeType face with the platform's metrics, then renders its
 * glyphs one code at a time. Realise sends the request through the fontconfig lookup and reuses a
 * face already opened for the same file, size and synthesis flags; otherwise it opens one and
 * sizes it. GlyphOf fills that font's glyph slots on demand. Both hold the mutex in System() while
 * they work, because the FreeType library, the two caches and the glyph slots are shared. The
 * helpers that touch this state do not lock, so they rely on their caller.
 */
#include "gdi/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <tuple>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELPIN_GDI_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELPIN_GDI_ASAN 1
#endif

#ifdef VELPIN_GDI_ASAN
// Fontconfig leaks a few bytes while it parses its configuration files. Every
// sanitised program that draws text would report them, so the module that
// calls fontconfig says so here (this file is linked whenever fonts are used).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace velpin::gdi {

// One open face at one size. The size is set inside the FreeType face itself, so requests of
// different height or width cannot share a RealFont.
struct RealFont {
  // Runs when the last shared_ptr goes, which may be long after the cache dropped its own. The
  // face is null if opening it failed.
  ~RealFont() {
    if (face != nullptr) FT_Done_Face(face);
  }
  FT_Face face = nullptr;
  std::string family;
  TEXTMETRICA metrics{};
  Decorations decorations{};
  double scaleX = 0;  // pixels per font unit
  double scaleY = 0;
  bool mono = false;
  bool embolden = false;
  bool oblique = false;
  bool symbolMap = false;
  // A null slot has not been rendered yet. A filled slot is not replaced, so references handed out
  // by GlyphOf last as long as the font.
  std::array<std::unique_ptr<Glyph>, 256> glyphs;
};

namespace {

// Size of a height of 0 ("a default size"): 12 points at 96 dpi.
constexpr int kDefaultEmPixels = 16;
// Largest em size rendered; a larger request is drawn at this size.
constexpr int kMaxEmPixels = 2048;

// What fontconfig chose for a request. Weight and slant are on fontconfig's scales, not those of
// LOGFONT.
struct Match {
  std::string file;
  int index = 0;
  std::string family;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  bool emboldenHint = false;  // the configuration's own synthesis rules fired
  bool obliqueHint = false;
};

using MatchKey = std::tuple<std::string, int, bool, int>;
using FontKey = std::tuple<std::string, int, LONG, LONG, bool, bool, bool>;

struct FontSystem {
  std::recursive_mutex mutex;
  FT_Library library = nullptr;
  // Once set, Realise returns null from then on without trying FreeType again.
  bool libraryFailed = false;
  bool fontconfigReady = false;
  // An empty optional records a search that found nothing, so it is not repeated.
  std::map<MatchKey, std::optional<Match>> matches;
  // The cache holds one share of each font; clearing it leaves fonts that others still hold
  // intact.
  std::map<FontKey, std::shared_ptr<RealFont>> fonts;
};

FontSystem& System() {
  // Never destroyed: fonts may still be in use by static destructors at exit.
  alignas(FontSystem) static unsigned char storage[sizeof(FontSystem)];
  static FontSystem* system = new (storage) FontSystem();
  return *system;
}

// Stops at the terminator or after max characters, so a face name that fills its whole array is
// read without running past it. The cast matters: tolower is undefined for negative char values.
std::string Lower(const char* s, std::size_t max) {
  std::string out;
  for (std::size_t i = 0; i < max && s[i] != '\0'; ++i)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
  return out;
}

// The generic family for an empty face name, from the pitch and family bits.
const char* GenericFamily(BYTE pitchAndFamily) {
  const int family = pitchAndFamily & 0xF0;
  // Fixed pitch wins over the family bits: FIXED_PITCH | FF_ROMAN gives monospace, not serif.
  if ((pitchAndFamily & 0x3) == FIXED_PITCH || family == FF_MODERN) return "monospace";
  if (family == FF_ROMAN) return "serif";
  if (family == FF_SCRIPT) return "cursive";
  if (family == FF_DECORATIVE) return "fantasy";
  return "sans-serif";
}

// Looks up or computes the match for one request; the caller must hold the mutex. The name is part
// of the key as it stands, so Realise lowers it first to let "Arial" and "arial" share an entry.
std::optional<Match> MatchFace(const std::string& name, int weight, bool italic, BYTE pitchAndFamily) {
  FontSystem& sys = System();
  const MatchKey key{name, weight, italic, pitchAndFamily};
  if (auto it = sys.matches.find(key); it != sys.matches.end()) return it->second;

  if (!sys.fontconfigReady) {
    // This return skips the cache, so a later call tries to initialise again.
    if (!FcInit()) return std::nullopt;
    sys.fontconfigReady = true;
  }
  std::optional<Match> result;
  if (FcPattern* pattern = FcPatternCreate()) {
    const std::string family = name.empty() ? GenericFamily(pitchAndFamily) : name;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if ((pitchAndFamily & 0x3) == FIXED_PITCH) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    // LOGFONT weights follow the OpenType scale, where 400 is regular and 700 bold; fontconfig's
    // own values for these are 80 and 200.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch: they apply the configured aliases and fill
    // in the properties the request left open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(nullptr, pattern, &res)) {
      FcChar8* file = nullptr;
      FcChar8* foundFamily = nullptr;
      // The strings returned here belong to the found pattern, so they are copied into the Match
      // before it is destroyed.
      if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch) {
        Match m;
        m.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(found, FC_INDEX, 0, &m.index);
        if (FcPatternGetString(found, FC_FAMILY, 0, &foundFamily) == FcResultMatch)
          m.family = reinterpret_cast<const char*>(foundFamily);
        FcPatternGetInteger(found, FC_WEIGHT, 0, &m.weight);
        FcPatternGetInteger(found, FC_SLANT, 0, &m.slant);
        // The usual configuration rewrites weight and slant of a face it
        // synthesises for; its flags say what the face itself lacks.
        FcBool embolden = FcFalse;
        if (FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) m.emboldenHint = embolden;
        FcMatrix* matrix = nullptr;
        if (FcPatternGetMatrix(found, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix != nullptr)
          m.obliqueHint = matrix->xy != 0;
        result = std::move(m);
      }
      FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
  }
  sys.matches.emplace(key, result);
  return result;
}

// Rounds up for a >= 0 and b > 0: CeilDiv(9, 4) is 12 / 4 = 3.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return ((a + b - 1) / b); }

// Sizes the face and derives the text metrics and decorations from it. It reads embolden and
// symbolMap, so these must be set first. False means that FreeType refused the size.
bool SetUpMetrics(RealFont& f, const LOGFONTA& lf) {
  FT_Face face = f.face;
  const std::int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  // FreeType marks an absent OS/2 table with version 0xFFFF.
  const bool haveOs2 = os2 != nullptr && os2->version != 0xFFFF;
  // The cell is the face's Windows ascent and descent, which is what the
  // platform measures; faces without them use the horizontal header.
  std::int64_t winAscent = haveOs2 ? os2->usWinAscent : face->ascender;
  // FreeType's descender is negative below the baseline, while the Windows descent is positive,
  // hence the sign change.
  std::int64_t winDescent = haveOs2 ? os2->usWinDescent : -face->descender;
  if (winAscent + winDescent <= 0) {
    winAscent = upem * 4 / 5;
    winDescent = upem - winAscent;
  }

  // Negative heights ask for the em height, positive ones for the cell height.
  const std::int64_t requested = lf.lfHeight;
  double em;
  std::int64_t ascent, descent;
  // With ascent 1900, descent 500 and 2000 units per em, height 24 gives an em of 24 * 2000 / 2400
  // = 20, ascent 19 and descent 5. Descent takes the remainder, so the two add up to exactly the
  // requested cell.
  if (requested > 0) {
    const std::int64_t cell = static_cast<std::int64_t>(std::min<std::int64_t>(requested, kMaxEmPixels));
    em = static_cast<double>(cell) * upem / static_cast<double>(winAscent + winDescent);
    ascent = std::lround(static_cast<double>(winAscent) * cell / static_cast<double>(winAscent + winDescent));
    descent = cell - ascent;
  } else {
    const std::int64_t emPixels = requested == 0 ? kDefaultEmPixels
                                         : static_cast<std::int64_t>(std::min<std::int64_t>(-requested, kMaxEmPixels));
    em = static_cast<double>(emPixels);
    // Rounding up keeps the scaled extents inside the cell. For the same face, height -16 gives
    // ascent 15.2, raised to 16, and descent 4, so the cell is 20 rows.
    ascent = CeilDiv(static_cast<std::int64_t>(winAscent) * emPixels, upem);
    descent = CeilDiv(static_cast<std::int64_t>(winDescent) * emPixels, upem);
  }
  if (em < 1.0) em = 1.0;

  // A width asks for that average character width.
  double emX = em;
  const std::int64_t width = lf.lfWidth < 0 ? -static_cast<std::int64_t>(lf.lfWidth) : lf.lfWidth;
  // Width 8 with an average of 1000 units and 2000 per em stretches the horizontal em to 16. Width
  // 0, or a face without an average, keeps the natural proportions.
  if (width > 0 && haveOs2 && os2->xAvgCharWidth > 0)
    emX = std::clamp(static_cast<double>(width) * upem / os2->xAvgCharWidth, 1.0, double{kMaxEmPixels});

  // The sizes are in 1/64 point, and at 72 dpi one point is one pixel, so em * 64 asks for em
  // pixels.
  if (FT_Set_Char_Size(face, std::lround(emX * 64), std::lround(em * 64), 72, 72) != 0) return false;
  f.scaleX = emX / upem;
  f.scaleY = em / upem;

  TEXTMETRICA& tm = f.metrics;
  tm.tmAscent = ascent;
  tm.tmDescent = descent;
  tm.tmHeight = ascent + descent;
  tm.tmInternalLeading = std::max<std::int64_t>(0, tm.tmHeight - std::lround(em));
  if (hhea != nullptr) {
    // The line gap counts only as far as the Windows cell has not already used it up. With gap
    // 200, Windows cell 2400 and header cell 2300, 100 units remain.
    const std::int64_t gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
    tm.tmExternalLeading = std::max<std::int64_t>(0, std::lround(gap * f.scaleY));
  }
  tm.tmAveCharWidth = haveOs2 && os2->xAvgCharWidth > 0 ? std::lround(os2->xAvgCharWidth * f.scaleX)
                                                        : std::lround(emX / 2);
  tm.tmMaxCharWidth = std::lround(face->max_advance_width * f.scaleX);
  const LONG faceWeight = haveOs2 && os2->usWeightClass > 0 ? os2->usWeightClass : FW_NORMAL;
  // Synthesised bold reports FW_BOLD whatever heavy weight was asked for.
  tm.tmWeight = f.embolden ? FW_BOLD : faceWeight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 32;
  tm.tmLastChar = 255;
  tm.tmDefaultChar = 31;
  tm.tmBreakChar = 32;
  tm.tmItalic = lf.lfItalic ? 255 : 0;
  tm.tmUnderlined = lf.lfUnderline ? 255 : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 255 : 0;
  const bool fixed = FT_IS_FIXED_WIDTH(face);
  const BYTE family = (lf.lfPitchAndFamily & 0xF0) != 0 ? (lf.lfPitchAndFamily & 0xF0) : (fixed ? FF_MODERN : FF_SWISS);
  // TMPF_FIXED_PITCH set means a variable-pitch font.
  tm.tmPitchAndFamily = static_cast<BYTE>(family | TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = f.symbolMap ? SYMBOL_CHARSET : ANSI_CHARSET;

  Decorations& d = f.decorations;
  d.underlineHeight = std::max(1, static_cast<int>(std::lround(face->underline_thickness * f.scaleY)));
  d.underlineTop = std::max(1, static_cast<int>(std::lround(-face->underline_position * f.scaleY)));
  // Pulls the underline up into the descent, so it stays within the cell: descent 5 and height 1
  // allow row 4 at the lowest.
  d.underlineTop = std::min(d.underlineTop, std::max(0, static_cast<int>(descent) - d.underlineHeight));
  d.strikeoutHeight = haveOs2 && os2->yStrikeoutSize > 0
                          ? std::max(1, static_cast<int>(std::lround(os2->yStrikeoutSize * f.scaleY)))
                          : d.underlineHeight;
  // Decorations count rows downwards, so a position above the baseline is negated. The fallback
  // for ascent 19 is row -6.
  d.strikeoutTop = -(haveOs2 && os2->yStrikeoutPosition > 0
                         ? static_cast<int>(std::lround(os2->yStrikeoutPosition * f.scaleY))
                         : static_cast<int>(ascent / 3));
  return true;
}

}  // namespace

// Finds or opens the font for a request. The cache key holds the matched file rather than the
// requested name, so different names that resolve to one file can share a font.
std::shared_ptr<RealFont> Realise(const LOGFONTA& lf) {
  FontSystem& sys = System();
  std::lock_guard lock(sys.mutex);
  if (sys.libraryFailed) return nullptr;
  if (sys.library == nullptr && FT_Init_FreeType(&sys.library) != 0) {
    sys.libraryFailed = true;
    return nullptr;
  }

  const int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
  const bool italic = lf.lfItalic != 0;
  const std::optional<Match> match =
      MatchFace(Lower(lf.lfFaceName, LF_FACESIZE), weight, italic, lf.lfPitchAndFamily);
  if (!match) return nullptr;

  const bool mono = lf.lfQuality == NONANTIALIASED_QUALITY;
  // Faces that lack the asked weight or slant get them synthesised.
  const bool embolden = weight >= FW_SEMIBOLD && (match->emboldenHint || match->weight < FC_WEIGHT_DEMIBOLD);
  const bool oblique = italic && (match->obliqueHint || match->slant == FC_SLANT_ROMAN);
  const FontKey key{match->file, match->index, lf.lfHeight, lf.lfWidth, mono, embolden, oblique};
  if (auto it = sys.fonts.find(key); it != sys.fonts.end()) return it->second;

  std::shared_ptr<RealFont> font;
  try {
    font = std::make_shared<RealFont>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (FT_New_Face(sys.library, match->file.c_str(), match->index, &font->face) != 0) {
    // Keeps the destructor from closing a face that was never opened. The later failure returns
    // leave the face set, and the destructor closes it.
    font->face = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(font->face)) return nullptr;
  if (FT_Select_Charmap(font->face, FT_ENCODING_UNICODE) != 0) {
    if (FT_Select_Charmap(font->face, FT_ENCODING_MS_SYMBOL) != 0) return nullptr;
    font->symbolMap = true;
  }
  font->family = match->family;
  font->mono = mono;
  font->embolden = embolden;
  font->oblique = oblique;
  if (!SetUpMetrics(*font, lf)) return nullptr;

  // Fonts are made rarely, but a program that keeps making new sizes must
  // not grow the cache without bound.
  if (sys.fonts.size() >= 64) sys.fonts.clear();
  // Failing to cache is not a failure of the request; the caller still gets the font, and the next
  // call opens it again.
  try {
    sys.fonts.emplace(key, font);
  } catch (const std::bad_alloc&) {
  }
  return font;
}

const TEXTMETRICA& MetricsOf(const RealFont& font) { return font.metrics; }
const std::string& FamilyOf(const RealFont& font) { return font.family; }
Decorations DecorationsOf(const RealFont& font) { return font.decorations; }

// Renders a code on first use and returns the stored glyph after that. If the Glyph itself cannot
// be allocated, the shared empty one is returned and the slot stays null, so a later call tries
// again.
const Glyph& GlyphOf(RealFont& font, std::uint8_t code) {
  static const Glyph empty;
  std::lock_guard lock(System().mutex);
  if (font.glyphs[code]) return *font.glyphs[code];
  std::unique_ptr<Glyph> g;
  try {
    g = std::make_unique<Glyph>();
  } catch (const std::bad_alloc&) {
    return empty;
  }

  FT_Face face = font.face;
  // Symbol fonts keep their characters at 0xF000 plus the byte: code 0x41 is looked up as 0xF041.
  const FT_ULong charCode = font.symbolMap ? 0xF000u + code : static_cast<FT_ULong>(Cp1252ToUnicode(code));
  const FT_UInt index = FT_Get_Char_Index(face, charCode);
  // Embedded bitmaps are skipped so that there is an outline to embolden, slant and render.
  const FT_Int32 loadFlags = FT_LOAD_NO_BITMAP | (font.mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(face, index, loadFlags) == 0) {
    FT_GlyphSlot slot = face->glyph;
    if (font.embolden) FT_GlyphSlot_Embolden(slot);
    if (font.oblique) FT_GlyphSlot_Oblique(slot);
    // Read after emboldening, which widens the advance. It is in 1/64 pixel and is rounded to
    // nearest: 419 becomes 451 >> 6 = 7. A failed render still keeps it.
    g->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, font.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = slot->bitmap;
      g->left = slot->bitmap_left;
      g->top = slot->bitmap_top;
      g->width = static_cast<int>(bm.width);
      g->rows = static_cast<int>(bm.rows);
      try {
        g->coverage.assign(static_cast<std::size_t>(g->width) * g->rows, 0);
      } catch (const std::bad_alloc&) {
        // Zero size matches the empty coverage and makes the copy loop below do nothing.
        g->width = g->rows = 0;
      }
      for (int y = 0; y < g->rows; ++y) {
        // Pitch is the byte step between rows, not the width, and it may be negative, so the
        // offset is signed.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::uint8_t* out = g->coverage.data() + static_cast<std::size_t>(y) * g->width;
        for (int x = 0; x < g->width; ++x) {
          if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // The leftmost pixel is the highest bit: x = 10 tests bit 0x20 of byte 1.
            out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
          } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
            const int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
            out[x] = static_cast<std::uint8_t>(row[x] * 255 / levels);
          }
        }
      }
    }
  }
  // Stored even when loading or rendering failed, so the failure is not repeated for each
  // character drawn.
  font.glyphs[code] = std::move(g);
  return *font.glyphs[code];
}

char32_t Cp1252ToUnicode(std::uint8_t c) {
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // Only 0x80 to 0x9F need the table: 0x80 gives 0x20AC, while 0xE9 stays 0xE9.
  return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char32_t{c};
}

}  // namespace velpin::gdi
