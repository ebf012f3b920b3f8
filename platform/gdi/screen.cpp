// The screen that GetDeviceCaps describes: the window manager's desktop.
#include "gdi/objects.h"
#include "win32/present.h"

#include <windows.h>

namespace velpin::gdi {

ScreenInfo Screen() {
  const win32::DesktopMode mode = win32::GetDesktopMode();
  if (mode.width > 0 && mode.height > 0)
    return {static_cast<int>(mode.width), static_cast<int>(mode.height)};
  return {1920, 1080};
}

bool IsLiveWindow(HWND hwnd) {
  return ::IsWindow(hwnd) != FALSE;
}

}  // namespace velpin::gdi
