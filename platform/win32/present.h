// What the Direct3D device needs from the window system: the desktop, the
// presentation of a finished frame into a window's client area, fullscreen
// switching. Presentation is also where the test harness counts and captures
// frames (VELPIN_FRAMES, VELPIN_CAPTURE), so a device calls only this.
#pragma once

#include <windef.h>

#include <cstddef>
#include <cstdint>

namespace velpin::win32 {

struct DesktopMode {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t refreshHz;
  std::uint32_t bitsPerPixel;  // 32 or 16
};

// The desktop of the host display (SDL backend) or of the headless screen.
DesktopMode GetDesktopMode();

// Shows an image of 32-bit pixels 0xXXRRGGBB (rows top-down, pitchBytes
// apart; the top byte is ignored, so an X8R8G8B8 or A8R8G8B8 surface is handed
// over as it is) in the client area of hwnd, scaled to the client size. With
// waitForVsync the SDL backend waits for the vertical retrace; headless never
// waits. Counts the frame for the harness, writes it when VELPIN_CAPTURE asks
// for it, and posts WM_CLOSE to the main window after VELPIN_FRAMES frames.
// pixels may be null when PresentWantsPixels(hwnd) said nobody looks at this
// frame: it is then counted (and may close the window) but shown nowhere.
// Returns false when hwnd is not a live window (nothing is counted then).
bool PresentToWindow(HWND hwnd, const std::uint32_t* pixels, std::uint32_t width,
                     std::uint32_t height, std::size_t pitchBytes, bool waitForVsync);

// Whether anybody reads the pixels of the next frame presented into hwnd: a
// capture that wants that frame, or a backend that shows windows. False for a
// headless run that captures nothing then, so that a device need not touch
// a single pixel to present.
bool PresentWantsPixels(HWND hwnd);

// Number of frames presented so far in this process (starts at 0).
std::uint64_t PresentedFrameCount();

// Puts the window into exclusive fullscreen at width x height (SDL backend),
// or back into its windowed state. Headless only records the state.
bool SetWindowFullscreen(HWND hwnd, bool fullscreen, std::uint32_t width, std::uint32_t height);

// True while hwnd is minimised or is not the foreground window: a fullscreen
// device is lost then.
bool IsWindowInactive(HWND hwnd);

}  // namespace velpin::win32
