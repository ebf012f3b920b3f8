// Realised fonts: a LOGFONT matched to a font file through fontconfig, opened
// with FreeType at its pixel size, with the platform's text metrics and a
// cache of rendered glyphs for the 256 ANSI codes.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velpin::gdi {

struct Glyph {
  int advance = 0;  // whole pixels
  int left = 0;     // ink origin relative to the pen position, y up from the baseline
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;  // width x rows, 0 to 255
};

struct RealFont;

// The realised font for a LOGFONT, shared by every font of the same request;
// null when no face at all can be found or opened.
std::shared_ptr<RealFont> Realise(const LOGFONTA& logfont);

const TEXTMETRICA& MetricsOf(const RealFont& font);
const std::string& FamilyOf(const RealFont& font);
// Rendered on first use; never null (a failed render is an empty glyph).
const Glyph& GlyphOf(RealFont& font, std::uint8_t ansiCode);

struct Decorations {
  int underlineTop;       // rows below the baseline
  int underlineHeight;
  int strikeoutTop;       // negative: above the baseline
  int strikeoutHeight;
};
Decorations DecorationsOf(const RealFont& font);

// The Unicode character of a Windows-1252 byte (undefined bytes map to the
// C1 control of the same value, as the platform's conversion does).
char32_t Cp1252ToUnicode(std::uint8_t c);

}  // namespace velpin::gdi
