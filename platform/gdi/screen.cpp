// The screen that GetDeviceCaps describes: the window manager's desktop when
// the program has one. The reference is weak so that GDI alone (its tests,
// tools that only paint bitmaps) does not pull in the window manager.
#include "gdi/objects.h"
#include "win32/present.h"

namespace velpin::win32 {
DesktopMode GetDesktopMode() __attribute__((weak));
}

BOOL WINAPI IsWindow(HWND hWnd) __attribute__((weak));

namespace velpin::gdi {

ScreenInfo Screen() {
  if (&win32::GetDesktopMode != nullptr) {
    const win32::DesktopMode mode = win32::GetDesktopMode();
    if (mode.width > 0 && mode.height > 0)
      return {static_cast<int>(mode.width), static_cast<int>(mode.height)};
  }
  return {1920, 1080};
}

bool IsLiveWindow(HWND hwnd) {
  // Without a window manager there are no windows to check against.
  return &::IsWindow == nullptr || ::IsWindow(hwnd) != FALSE;
}

}  // namespace velpin::gdi
