// The bridge to the real OS. Two backends behind one interface: SDL2 (real
// windows, input, vsync, message boxes) and headless (no OS window at all;
// input comes only from the harness's script). The window manager of
// platform/win32 is the only caller; windows are named by their handle value.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velpin::host {

using WindowId = std::uint32_t;

enum class EventType {
  KeyDown,     // value = virtual-key code, count = number of key-downs (repeats after the first)
  KeyUp,       // value = virtual-key code
  Char,        // value = character code in the ANSI code page
  MouseMove,   // x, y = client position
  ButtonDown,  // value = MouseButton, x, y = client position
  ButtonUp,
  Wheel,       // value = delta (WHEEL_DELTA per notch, positive away from the user), x, y = client position
  Resize,      // x, y = new client width and height (one completed resize)
  Move,        // x, y = new screen position of the client area's top left
  Minimise,
  Maximise,
  Restore,
  Close,       // the close button
  Expose,      // the client area must be repainted
  FocusGained,
  FocusLost,
};

enum MouseButton : int { kLeftButton = 0, kRightButton = 1, kMiddleButton = 2, kX1Button = 3, kX2Button = 4 };

struct Event {
  EventType type = EventType::Expose;
  WindowId window = 0;  // 0: the main window (scripted events)
  int x = 0;
  int y = 0;
  int value = 0;
  int count = 1;
  bool hasPosition = true;  // false: a wheel event that keeps the last pointer position
};

struct Desktop {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
  std::uint32_t refreshHz = 60;
  std::uint32_t bitsPerPixel = 32;
};

// A window as the backend shows it: the client area's place on the screen and
// the frame's look. Only top-level windows reach the backend.
struct WindowLook {
  int clientX = 0;
  int clientY = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  int minClientWidth = 0;
  int minClientHeight = 0;
  bool bordered = true;
  bool resizable = true;
  bool visible = false;
  bool minimised = false;
  bool maximised = false;
  std::string title;
};

struct CursorImage {
  int width = 0;
  int height = 0;
  int hotX = 0;
  int hotY = 0;
  std::vector<std::uint32_t> argb;  // rows top-down, 0xAARRGGBB
};

enum class BoxIcon { None, Error, Warning, Information, Question };

struct BoxButton {
  int id;
  const char* label;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual const char* Name() const = 0;
  // False for headless: nothing can arrive unless the script brings it.
  virtual bool DeliversEvents() const = 0;
  virtual Desktop DesktopMode() = 0;

  virtual void UpdateWindow(WindowId id, const WindowLook& look) = 0;
  virtual void DestroyWindow(WindowId id) = 0;
  virtual bool Present(WindowId id, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
                       std::size_t pitchBytes, bool waitForVsync) = 0;
  virtual bool SetFullscreen(WindowId id, bool fullscreen, std::uint32_t width, std::uint32_t height) = 0;

  // Appends what happened since the last call.
  virtual void PollEvents(std::vector<Event>& out) = 0;
  // Blocks without using the processor until an event may be there or
  // timeoutMs passed (-1: no limit).
  virtual void WaitForEvents(int timeoutMs) = 0;

  // Blocks until the person answers; returns the chosen button's id.
  virtual int ShowMessageBox(std::string_view caption, std::string_view text, BoxIcon icon,
                             const std::vector<BoxButton>& buttons, int defaultIndex) = 0;

  virtual void SetCursorPosition(WindowId id, int clientX, int clientY) = 0;
  // nullptr or an empty image: the system arrow; visible false hides it.
  virtual void SetCursor(const CursorImage* image, std::uintptr_t key, bool visible) = 0;
  virtual void CaptureMouse(bool capture) = 0;
};

// The backend chosen by VELPIN_BACKEND (default: SDL when a display is
// reachable, else headless), made on first use.
Backend& GetBackend();
// True once GetBackend has made it (functions reachable from static
// constructors must not open anything).
bool BackendStarted();

std::unique_ptr<Backend> MakeHeadlessBackend();
// Null when SDL cannot open a display; error then tells why.
std::unique_ptr<Backend> MakeSdlBackend(std::string* error);

}  // namespace velpin::host
