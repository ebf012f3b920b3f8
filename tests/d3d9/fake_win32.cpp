// Stand-ins for the window system while the win32 module is not built: no
// window is alive, presentation goes nowhere, the desktop is 1280 x 1024.
#include <windows.h>

#include "win32/present.h"

namespace velpin::win32 {

DesktopMode GetDesktopMode() { return {1280, 1024, 60, 32}; }
bool PresentToWindow(HWND, const std::uint32_t*, std::uint32_t, std::uint32_t, std::size_t, bool) { return false; }
std::uint64_t PresentedFrameCount() { return 0; }
bool SetWindowFullscreen(HWND, bool, std::uint32_t, std::uint32_t) { return false; }
bool IsWindowInactive(HWND) { return false; }

}  // namespace velpin::win32

BOOL WINAPI IsWindow(HWND) { return FALSE; }
BOOL WINAPI GetClientRect(HWND, LPRECT) { return FALSE; }
void WINAPI OutputDebugStringA(LPCSTR) {}
