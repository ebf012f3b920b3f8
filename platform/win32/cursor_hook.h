// The hook through which the GDI module lets the SDL backend show a cursor's
// real image: the window manager knows cursors only as handle values.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace velpin::win32 {

struct CursorPixels {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> argb;  // rows top-down, 0xAARRGGBB, premultiplied no
};

// Fills *out with the image of cursor; false when the handle is not a cursor.
using CursorImageProvider = bool (*)(HCURSOR cursor, CursorPixels* out);

// Registers the provider (GDI calls this once, e.g. from its first
// LoadCursorA). Without one the backend shows the system arrow for every
// non-null cursor.
void SetCursorImageProvider(CursorImageProvider provider);

}  // namespace velpin::win32
