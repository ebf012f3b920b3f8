// Icons and cursors: the standard images (drawn here, since the programs
// carry no resources) and their conversion to an ARGB picture for the window
// system.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace velpin::gdi {

// The standard arrow cursor, 32 x 32 with its hot spot at (0, 0), one text row
// per image row from the top. Rows are shorter than 32 and there are fewer
// than 32 of them: what is missing is transparent.
//   '.' transparent (AND 1, XOR 0)   'X' black (AND 0, XOR 0)
//   'o' white (AND 0, XOR 1)         '~' inverts the screen (AND 1, XOR 1)
extern const char* const kArrowArt[];
extern const int kArrowArtRows;

// A cursor or icon as 32-bit 0xAARRGGBB pixels, rows top-down, with its hot
// spot. Pixels that invert the screen come out as opaque black; transparent
// ones as 0.
struct ArgbImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> pixels;
};

// False when the handle is not a live cursor or icon.
bool CursorToArgb(HCURSOR cursor, ArgbImage& out);

}  // namespace velpin::gdi
