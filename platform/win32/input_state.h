// Keyboard and pointer state shared by the message queue (which turns host
// events into messages) and the cursor and capture functions.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velpin::win32 {

struct InputState {
  BYTE keys[256] = {};     // bit 7: down, bit 0: toggled
  POINT cursor{0, 0};      // screen coordinates
  HWND capture = nullptr;
  HCURSOR currentCursor = nullptr;
  bool cursorSet = false;  // SetCursor was called at least once
  int showCount = 0;       // ShowCursor's display counter
  HWND pointerWindow = nullptr;  // the window the pointer is over
};

InputState& Input();

// The MK_ flags of the buttons and modifier keys held now.
WPARAM MouseKeyFlags();
// Pushes the visible cursor to the backend.
void UpdateHostCursor();
// Delivers a WM_MOUSEMOVE for the pointer now at screen (after SetCursorPos).
void PostPointerMoveAt(POINT screen);

}  // namespace velpin::win32
