// Presentation of finished frames into windows, with the harness's frame
// counter, capture and VELPIN_FRAMES close.
#include "win32/present.h"

#include <windows.h>

#include <algorithm>
#include <string_view>

#include "host/backend.h"
#include "host/capture.h"
#include "host/settings.h"
#include "win32/window_manager.h"

namespace velpin::win32 {
namespace {

std::uint64_t presentedFrames = 0;
bool closePosted = false;

host::WindowId IdOf(HWND hwnd) { return static_cast<host::WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)); }

}  // namespace

DesktopMode GetDesktopMode() {
  const host::Desktop d = host::GetBackend().DesktopMode();
  return DesktopMode{d.width, d.height, d.refreshHz, d.bitsPerPixel};
}

bool PresentToWindow(HWND hwnd, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                     std::size_t pitchBytes, bool waitForVsync) {
  Window* w = FindWindowRecord(hwnd);
  // All refusals come before the count moves. A row must hold its 4-byte pixels, so a width of 640
  // needs a pitch of at least 2560 bytes; with null pixels the pitch is not looked at.
  if (w == nullptr || w->destroying || width == 0 || height == 0 ||
      (pixels != nullptr && pitchBytes < static_cast<std::size_t>(width) * 4u))
    return false;
  // Must stay ahead of the increment: PresentWantsPixels asks about presentedFrames + 1, which is
  // this frame only while it is still uncounted.
  if (pixels == nullptr && PresentWantsPixels(hwnd)) return false;
  ++presentedFrames;
  const HWND top = TopLevelOf(hwnd);
  if (pixels != nullptr) {
    host::CaptureFrameIfWanted(presentedFrames, pixels, width, height, pitchBytes);
    host::GetBackend().Present(IdOf(top), pixels, width, height, pitchBytes, waitForVsync);
  }
  const host::Settings& s = host::GetSettings();
  // With closeAfterFrames at 3 the third frame posts the close, and 0 turns this off. Later frames
  // pass the >= test too, and closePosted keeps them from posting again.
  if (s.closeAfterFrames != 0 && presentedFrames >= s.closeAfterFrames && !closePosted) {
    closePosted = true;
    PostMessageA(top, WM_CLOSE, 0, 0);
  }
  return true;
}

bool PresentWantsPixels(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || w->destroying) return false;
  if (std::string_view(host::GetBackend().Name()) != "headless") return true;
  const host::Settings& s = host::GetSettings();
  if (s.captureDir.empty()) return false;
  // The binary search needs captureFrames in ascending order. Frames are numbered from 1: after 4
  // presented frames this looks for 5.
  return s.captureAll || std::binary_search(s.captureFrames.begin(), s.captureFrames.end(), presentedFrames + 1);
}

std::uint64_t PresentedFrameCount() { return presentedFrames; }

bool SetWindowFullscreen(HWND hwnd, bool fullscreen, std::uint32_t width, std::uint32_t height) {
  const HWND top = TopLevelOf(hwnd);
  Window* w = FindWindowRecord(top);
  if (w == nullptr) return false;
  if (fullscreen && (width == 0 || height == 0)) return false;
  // The backend is asked first, so that a refusal leaves the record's flag and rectangle as they
  // were.
  if (!host::GetBackend().SetFullscreen(IdOf(top), fullscreen, width, height)) return false;
  w->fullscreen = fullscreen;
  // The device covers the screen with its window, as the platform does; going
  // back, the program places the window itself.
  if (fullscreen)
    MoveWindowRecord(top, 0, 0, static_cast<int>(width), static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

bool IsWindowInactive(HWND hwnd) {
  const HWND top = TopLevelOf(hwnd);
  Window* w = FindWindowRecord(top);
  // A handle without a live top-level record counts as inactive.
  if (w == nullptr) return true;
  return IsMinimised(*w) || ActiveWindow() != top;
}

}  // namespace velpin::win32
