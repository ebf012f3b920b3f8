// Key state, the cursor and mouse capture.
#include <windows.h>

#include <map>

#include "host/backend.h"
#include "win32/cursor_hook.h"
#include "win32/immortal.h"
#include "win32/input_state.h"
#include "win32/window_manager.h"

namespace velpin::win32 {
namespace {

// Answers the Win32 calls for keys, cursor and capture from the single InputState that Input
// returns. Cursor changes pass through UpdateHostCursor, which compares the wanted state with the
// last one pushed and calls the backend when they differ. Capture is stored as a plain HWND that
// can outlive its window, so it is looked up with FindWindowRecord before it is returned or sent a
// message. Until the backend has started, changes are recorded and the host calls are skipped.
CursorImageProvider& Provider() {
  static CursorImageProvider provider = nullptr;
  return provider;
}

// What the backend was last given. While pushed is false the next UpdateHostCursor sends its state
// without comparing.
struct HostCursorState {
  bool pushed = false;
  HCURSOR cursor = nullptr;
  bool visible = true;
};

HostCursorState& Pushed() {
  static HostCursorState state;
  return state;
}

}  // namespace

InputState& Input() {
  static Immortal<InputState> state;
  return *state;
}

WPARAM MouseKeyFlags() {
  const BYTE* k = Input().keys;
  WPARAM flags = 0;
  if (k[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
  if (k[VK_XBUTTON1] & 0x80) flags |= MK_XBUTTON1;
  if (k[VK_XBUTTON2] & 0x80) flags |= MK_XBUTTON2;
  if (k[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
  return flags;
}

void SetCursorImageProvider(CursorImageProvider provider) {
  Provider() = provider;
  // The same handle may yield another image from the new provider, so the comparison in
  // UpdateHostCursor must not skip the push.
  Pushed().pushed = false;
  UpdateHostCursor();
}

void UpdateHostCursor() {
  if (!host::BackendStarted()) return;
  const InputState& in = Input();
  // Before any SetCursor the pointer shows the system arrow.
  const bool visible = in.showCount >= 0 && (!in.cursorSet || in.currentCursor != nullptr);
  HostCursorState& p = Pushed();
  // Compares the handle, not the pixels: a new image behind an unchanged handle is not sent.
  if (p.pushed && p.cursor == in.currentCursor && p.visible == visible) return;
  p.pushed = true;
  p.cursor = in.currentCursor;
  p.visible = visible;
  host::CursorImage image;
  bool haveImage = false;
  if (in.currentCursor != nullptr && Provider() != nullptr) {
    CursorPixels pixels;
    // The image counts only if its pixel array matches its size, so 32 by 32 needs 1024 entries.
    // Otherwise the backend gets a null image along with the handle value.
    if (Provider()(in.currentCursor, &pixels) && pixels.width > 0 && pixels.height > 0 &&
        pixels.argb.size() == static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height)) {
      image.width = pixels.width;
      image.height = pixels.height;
      image.hotX = pixels.hotX;
      image.hotY = pixels.hotY;
      image.argb = std::move(pixels.argb);
      haveImage = true;
    }
  }
  host::GetBackend().SetCursor(haveImage ? &image : nullptr, reinterpret_cast<std::uintptr_t>(in.currentCursor),
                               visible);
}

void ForgetWindowInput(HWND hwnd) {
  InputState& in = Input();
  // IsChild covers a capture held by a descendant of hwnd. No WM_CAPTURECHANGED is sent here.
  if (in.capture == hwnd || IsChild(hwnd, in.capture)) {
    in.capture = nullptr;
    if (host::BackendStarted()) host::GetBackend().CaptureMouse(false);
  }
  if (in.pointerWindow == hwnd) in.pointerWindow = nullptr;
}

}  // namespace velpin::win32

using namespace velpin::win32;
namespace host = velpin::host;

SHORT WINAPI GetKeyState(int vk) {
  const BYTE k = Input().keys[vk & 0xFF];
  // A key that is down and toggled (0x81) gives 0x8001, which is negative as a SHORT, so callers
  // can test for < 0.
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int vk) {
  // Reads the same table as GetKeyState but leaves the low bit at 0.
  return static_cast<SHORT>((Input().keys[vk & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE state) {
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < 256; ++i) state[i] = Input().keys[i];
  return TRUE;
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  InputState& in = Input();
  const HCURSOR previous = in.currentCursor;
  in.currentCursor = cursor;
  // Must be set before the update: a null cursor then hides the pointer, whereas before the first
  // call null stands for the arrow.
  in.cursorSet = true;
  UpdateHostCursor();
  return previous;
}

HCURSOR WINAPI GetCursor(void) { return Input().currentCursor; }

int WINAPI ShowCursor(BOOL show) {
  InputState& in = Input();
  // Calls nest. From 0, two hides give -2, and it takes two shows to reach 0, where the pointer is
  // visible again.
  in.showCount += show ? 1 : -1;
  UpdateHostCursor();
  return in.showCount;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (point == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = Input().cursor;
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  InputState& in = Input();
  in.cursor = POINT{x, y};
  if (!host::BackendStarted()) return TRUE;
  host::Backend& backend = host::GetBackend();
  // The backend takes a position relative to a window's client area, so the point is converted
  // with the origin of the top-level window under it: x 300 with an origin at 100 is sent as 200.
  // With no window there, the backend is not told.
  const HWND over = WindowFromPoint(in.cursor);
  const HWND top = TopLevelOf(over);
  if (Window* w = FindWindowRecord(top)) {
    const POINT o = ClientOriginOnScreen(*w);
    backend.SetCursorPosition(static_cast<host::WindowId>(reinterpret_cast<std::uintptr_t>(top)), x - o.x, y - o.y);
  }
  // The host reports the warp as a motion of its own; headless has no host.
  if (!backend.DeliversEvents()) PostPointerMoveAt(in.cursor);
  return TRUE;
}

BOOL WINAPI ClipCursor(const RECT*) { return TRUE; }

HWND WINAPI SetCapture(HWND hwnd) {
  InputState& in = Input();
  const HWND previous = FindWindowRecord(in.capture) != nullptr ? in.capture : nullptr;
  if (FindWindowRecord(hwnd) == nullptr) return previous;
  // Stored before WM_CAPTURECHANGED, so the old window's handler already finds the new owner
  // through GetCapture.
  in.capture = hwnd;
  if (previous != nullptr && previous != hwnd)
    CallWindowProcedure(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  if (host::BackendStarted()) host::GetBackend().CaptureMouse(true);
  return previous;
}

BOOL WINAPI ReleaseCapture(void) {
  InputState& in = Input();
  const HWND previous = in.capture;
  // Cleared before the message goes out, so the handler sees no capture, and one that it takes
  // itself is not overwritten afterwards.
  in.capture = nullptr;
  if (host::BackendStarted()) host::GetBackend().CaptureMouse(false);
  if (FindWindowRecord(previous) != nullptr) CallWindowProcedure(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  const HWND c = Input().capture;
  return FindWindowRecord(c) != nullptr ? c : nullptr;
}
