/*
 * Wraps two Windows calls for the device: reading a window's client size, with outputs written
 * just on success, and sending text to the debugger.
 */
#include "d3d9/window_link.h"

#include <windows.h>

namespace velpin::d3d9 {

bool WindowClientSize(HWND hwnd, UINT* width, UINT* height) {
  if (!hwnd || !IsWindow(hwnd)) return false;
  RECT r{};
  if (!GetClientRect(hwnd, &r)) return false;
  *width = static_cast<UINT>(r.right > r.left ? r.right - r.left : 0);
  *height = static_cast<UINT>(r.bottom > r.top ? r.bottom - r.top : 0);
  return true;
}

void DebugLine(const char* text) { OutputDebugStringA(text); }

}  // namespace velpin::d3d9
