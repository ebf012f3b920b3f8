// BeginPaint and EndPaint. Kept apart because they take a device context
// from the GDI module: programs and tests that never paint need no GDI.
#include <windows.h>

#include "win32/window_manager.h"

using namespace velpin::win32;

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || ps == nullptr) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  const bool erase = w->eraseBackground;
  ps->rcPaint = ClientRectOf(*w);
  w->needsPaint = false;
  w->eraseBackground = false;
  ps->hdc = GetDC(hwnd);
  if (erase) ps->fErase = CallWindowProcedure(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  return ps->hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (ps == nullptr) return FALSE;
  if (ps->hdc != nullptr) ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}
