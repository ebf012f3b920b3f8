// The message queue of the window thread: posted messages, input turned
// from host and scripted events into messages, WM_QUIT, WM_PAINT; sent
// messages are direct calls of the window procedure. The harness's tick is
// one pass of the loop that finds the queue empty.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "host/backend.h"
#include "host/clock.h"
#include "host/settings.h"
#include "win32/immortal.h"
#include "win32/inject.h"
#include "win32/input_state.h"
#include "win32/window_manager.h"

namespace velpin::win32 {
namespace {

// Supplies the window thread's messages in a fixed order: posted, input, quit, paint. PeekInternal
// first runs Pump, which passes backend events and due script events through HandleHostEvent into
// the input deque; GetMessageA repeats that, with WaitForSomething in between, until a message
// matches. Posted and input messages are stored in one static QueueState, while quit and paint
// messages are made on demand. Key state changes when an event is handled, not when its message is
// taken, so TranslateMessage sees the keys as they are by then.
struct QueueState {
  std::deque<MSG> posted;
  std::deque<MSG> input;
  // Kept as a flag and not as a queued message, so that quit is reported only after both deques
  // have nothing that matches.
  bool quitPending = false;
  int quitCode = 0;
  // Index of the next script event. Events are taken strictly in list order, so one with a late
  // tick holds back those behind it.
  std::size_t scriptNext = 0;
  // Time and position of the last message removed, for GetMessageTime and GetMessagePos; peeking
  // without removal leaves them alone.
  DWORD lastTime = 0;
  POINT lastPos{0, 0};
  // Double-click detection for classes with CS_DBLCLKS.
  UINT lastDownMessage = 0;
  DWORD lastDownTime = 0;
  POINT lastDownPos{0, 0};
  // Cleared when the window goes, so a new window that gets the same handle cannot complete its
  // double-click.
  HWND lastDownWindow = nullptr;
};

QueueState& Queue() {
  static Immortal<QueueState> state;
  return *state;
}

constexpr DWORD kDoubleClickMs = 500;

HWND TargetOf(const host::Event& e) {
  // Zero stands for the main window. A non-zero handle whose window is gone gives null rather than
  // falling back to the main window.
  if (e.window != 0) {
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(e.window));
    return FindWindowRecord(hwnd) != nullptr ? hwnd : nullptr;
  }
  return MainWindow();
}

void PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  // HandleHostEvent moves the cursor before it delivers a mouse event, so the message carries the
  // new position.
  m.pt = Input().cursor;
  Queue().input.push_back(m);
}

HWND KeyboardTarget(HWND fallback) {
  // Focus comes first, then the active window, then the event's own window. The result is null
  // when the top-level window is disabled, and callers then queue nothing.
  HWND target = FocusWindow();
  if (target == nullptr) target = ActiveWindow();
  if (target == nullptr) target = fallback;
  Window* top = FindWindowRecord(TopLevelOf(target));
  return top != nullptr && (top->style & WS_DISABLED) ? nullptr : target;
}

LPARAM KeyLParam(int vk, bool up, bool repeat) {
  // Scan codes of the usual PC keyboard for the keys that have one; the
  // programs read only the virtual-key code.
  DWORD scan = 0;
  if (vk >= 'A' && vk <= 'Z') {
    static constexpr BYTE kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                          0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    scan = kLetters[vk - 'A'];
  } else if (vk == VK_ESCAPE) scan = 0x01;
  else if (vk >= '1' && vk <= '9') scan = static_cast<DWORD>(0x02 + vk - '1');
  else if (vk == '0') scan = 0x0B;
  else if (vk == VK_RETURN) scan = 0x1C;
  else if (vk == VK_SPACE) scan = 0x39;
  else if (vk >= VK_F1 && vk <= VK_F10) scan = static_cast<DWORD>(0x3B + vk - VK_F1);
  // VK_PRIOR to VK_DOWN covers Page Up, Page Down, End, Home and the arrows.
  const bool extended = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
                        vk == VK_DIVIDE || vk == VK_NUMLOCK || vk == VK_RCONTROL || vk == VK_RMENU;
  const bool alt = (Input().keys[VK_MENU] & 0x80) != 0;
  // The low word is a repeat count of 1 and the scan code starts at bit 16. Without Alt, a first
  // press of Escape gives 0x00010001 and its release 0xC0010001.
  DWORD l = 1u | (scan << 16);
  if (extended) l |= 1u << 24;
  if (alt) l |= 1u << 29;
  // Bit 30 says the key was down before this message, which a release implies.
  if (repeat || up) l |= 1u << 30;
  if (up) l |= 1u << 31;
  return static_cast<LPARAM>(l);
}

void SetKey(int vk, bool down) {
  BYTE& k = Input().keys[vk & 0xFF];
  if (down) {
    // Bit 7 is "down" and bit 0 the toggle, which flips only when the key goes from up to down;
    // otherwise auto-repeat would keep switching Caps Lock. From 0x00 a press gives 0x81, a repeat
    // 0x81, the release 0x01 and the next press 0x80.
    if (!(k & 0x80)) k ^= 0x01;
    k |= 0x80;
  } else {
    k &= static_cast<BYTE>(~0x80);
  }
  // The side-neutral codes follow their left and right keys and back.
  auto mirror = [](int generic, int left, int right) {
    BYTE* keys = Input().keys;
    // The neutral key keeps its own toggle bit and stays down until both sides are up: with both
    // Shift keys held, releasing the left one leaves VK_SHIFT down.
    keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) |
                                      ((keys[left] | keys[right]) & 0x80));
  };
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) mirror(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) mirror(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) mirror(VK_MENU, VK_LMENU, VK_RMENU);
}

void DeliverMouse(UINT message, POINT screen) {
  InputState& in = Input();
  // A live capture window takes the event wherever the pointer is and skips the hit test and
  // WM_SETCURSOR below.
  HWND target = in.capture;
  const bool captured = target != nullptr && FindWindowRecord(target) != nullptr;
  if (!captured) {
    target = WindowFromPoint(screen);
    if (FindWindowRecord(target) == nullptr) {
      in.pointerWindow = nullptr;
      return;
    }
  }
  // Recorded before the disabled check, so the pointer's window is known even when it gets no
  // input.
  in.pointerWindow = target;
  // A disabled window (the owner of an open modal dialog) gets no input.
  if (Window* top = FindWindowRecord(TopLevelOf(target)); top != nullptr && (top->style & WS_DISABLED)) return;
  if (!captured) {
    const LRESULT hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    // The send runs the program's window procedure, which may destroy the window; hence a new
    // lookup after each send.
    if (FindWindowRecord(target) == nullptr) return;
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
        message == WM_MBUTTONDOWN || message == WM_XBUTTONDOWN) {
      // The low word of lParam is the hit code and the high word the mouse message.
      SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                   MAKELPARAM(static_cast<WORD>(static_cast<short>(hit)), message));
      if (FindWindowRecord(target) == nullptr) return;
    }
    // Only the client area yields queued mouse messages; hits on the frame or caption end here.
    if (hit != HTCLIENT) return;
  }
  // Fetched after the last send, since a pointer taken earlier could belong to a window destroyed
  // meanwhile.
  Window* w = FindWindowRecord(target);
  const POINT origin = ClientOriginOnScreen(*w);
  const int cx = screen.x - origin.x, cy = screen.y - origin.y;
  QueueState& q = Queue();
  UINT posted = message;
  const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN ||
                    message == WM_XBUTTONDOWN;
  if (down) {
    // A double-click needs the same button and window, at most 500 ms and at most 2 pixels on each
    // axis. The unsigned subtraction survives a wrap of the tick count: 5 minus 0xFFFFFFFB is 10.
    const DWORD now = GetTickCount();
    if ((w->windowClass->style & CS_DBLCLKS) && q.lastDownMessage == message && q.lastDownWindow == target &&
        now - q.lastDownTime <= kDoubleClickMs && std::abs(screen.x - q.lastDownPos.x) <= 2 &&
        std::abs(screen.y - q.lastDownPos.y) <= 2) {
      posted = message + 2;  // the matching WM_xBUTTONDBLCLK
      // Forgetting the first press makes a third quick click an ordinary one instead of a second
      // double-click.
      q.lastDownMessage = 0;
    } else {
      q.lastDownMessage = message;
      q.lastDownTime = now;
      q.lastDownPos = screen;
      q.lastDownWindow = target;
    }
  }
  const WPARAM wParam = MouseKeyFlags();
  // Under capture the client coordinates can be negative; the casts keep the low 16 bits, so -5
  // becomes 0xFFFB and reads back as -5 through a short.
  const LPARAM lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(cx)), static_cast<WORD>(static_cast<short>(cy)));
  // As on the platform, a move still waiting in the queue is only updated:
  // the program sees where the pointer is, not every step it took.
  if (posted == WM_MOUSEMOVE && !q.input.empty()) {
    MSG& last = q.input.back();
    // Only the newest entry is merged, and only with equal key flags, so a move never jumps over a
    // click or hides a change of button state.
    if (last.message == WM_MOUSEMOVE && last.hwnd == target && last.wParam == wParam) {
      last.lParam = lParam;
      last.time = GetTickCount();
      last.pt = in.cursor;
      return;
    }
  }
  PostInput(target, posted, wParam, lParam);
}

POINT ScreenPointOf(HWND hwnd, int x, int y) {
  Window* w = FindWindowRecord(hwnd);
  // Without a window the coordinates are returned unchanged.
  if (w == nullptr) return POINT{x, y};
  const POINT o = ClientOriginOnScreen(*w);
  return POINT{o.x + x, o.y + y};
}

void HandleHostEvent(const host::Event& e) {
  const HWND hwnd = TargetOf(e);
  InputState& in = Input();
  switch (e.type) {
    case host::EventType::KeyDown: {
      if (e.value <= 0 || e.value > 255) return;  // the programs index 256-entry tables by it
      const HWND target = KeyboardTarget(hwnd);
      // Leaves before SetKey, so a press aimed at a disabled window is not recorded as held.
      if (target == nullptr) return;
      // A count below 1 still gives one press. With a count of 3 on a released key, the second and
      // third messages are marked as repeats because the first pass set the key down.
      for (int i = 0; i < std::max(1, e.count); ++i) {
        const bool repeat = (in.keys[e.value] & 0x80) != 0;
        SetKey(e.value, true);
        const bool alt = (in.keys[VK_MENU] & 0x80) != 0;
        const bool sys = alt || e.value == VK_F10 || e.value == VK_MENU;
        // With Ctrl held the message stays an ordinary one, even when Alt is down too.
        PostInput(target, sys && !(in.keys[VK_CONTROL] & 0x80) ? WM_SYSKEYDOWN : WM_KEYDOWN,
                  static_cast<WPARAM>(e.value), KeyLParam(e.value, false, repeat));
      }
      return;
    }
    case host::EventType::KeyUp: {
      if (e.value <= 0 || e.value > 255) return;
      const HWND target = KeyboardTarget(hwnd);
      // Alt is sampled, and lParam built, before SetKey clears the key; otherwise releasing Alt
      // itself would no longer count as a system key.
      const bool wasAlt = (in.keys[VK_MENU] & 0x80) != 0;
      const LPARAM l = KeyLParam(e.value, true, true);
      // Recorded even without a target, so a key released while the window is disabled does not
      // stay held.
      SetKey(e.value, false);
      if (target == nullptr) return;
      const bool sys = (wasAlt && !(in.keys[VK_CONTROL] & 0x80)) || e.value == VK_F10;
      PostInput(target, sys ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(e.value), l);
      return;
    }
    case host::EventType::Char: {
      const HWND target = KeyboardTarget(hwnd);
      // Goes in as a finished character, bypassing TranslateMessage; only the low byte is kept.
      if (target != nullptr) PostInput(target, WM_CHAR, static_cast<WPARAM>(e.value & 0xFF), 1);
      return;
    }
    case host::EventType::MouseMove:
      if (hwnd == nullptr) return;
      in.cursor = ScreenPointOf(hwnd, e.x, e.y);
      DeliverMouse(WM_MOUSEMOVE, in.cursor);
      return;
    case host::EventType::ButtonDown:
    case host::EventType::ButtonUp: {
      if (hwnd == nullptr) return;
      const bool down = e.type == host::EventType::ButtonDown;
      // The event's button number indexes both tables, so their entries must stay in the same
      // order.
      static constexpr int kVk[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
      static constexpr UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
      if (e.value < 0 || e.value > 4) return;
      in.cursor = ScreenPointOf(hwnd, e.x, e.y);
      // Updated before delivery, because DeliverMouse calls into the program, which may read the
      // key state there.
      SetKey(kVk[e.value], down);
      // The platform numbers each button-up message one above its button-down: 0x201 and 0x202 for
      // the left button.
      DeliverMouse(down ? kDown[e.value] : kDown[e.value] + 1, in.cursor);
      return;
    }
    case host::EventType::Wheel: {
      if (hwnd == nullptr) return;
      // Without a position the cursor stays where the last event put it.
      if (e.hasPosition) in.cursor = ScreenPointOf(hwnd, e.x, e.y);
      // The wheel follows the capture or the keyboard target, not the window under the pointer.
      HWND target = in.capture != nullptr ? in.capture : KeyboardTarget(hwnd);
      if (target == nullptr) return;
      // The signed delta goes into the high word: -120 is stored as 0xFF88. Unlike the other mouse
      // messages, the lParam below holds screen coordinates.
      const WPARAM w = MAKEWPARAM(static_cast<WORD>(MouseKeyFlags()), static_cast<WORD>(static_cast<short>(e.value)));
      PostInput(target, WM_MOUSEWHEEL, w,
                MAKELPARAM(static_cast<WORD>(static_cast<short>(in.cursor.x)),
                           static_cast<WORD>(static_cast<short>(in.cursor.y))));
      return;
    }
    case host::EventType::Resize:
      if (hwnd != nullptr) ResizeFromHost(hwnd, e.x, e.y);
      return;
    case host::EventType::Move:
      if (hwnd != nullptr) MoveFromHost(hwnd, e.x, e.y);
      return;
    case host::EventType::Minimise:
      // A window that is already minimised is left alone, so a repeated event does not call
      // ShowWindow again.
      if (hwnd != nullptr && !IsIconic(hwnd)) ShowWindow(hwnd, SW_MINIMIZE);
      return;
    case host::EventType::Maximise:
      if (hwnd != nullptr && !IsZoomed(hwnd)) ShowWindow(hwnd, SW_MAXIMIZE);
      return;
    case host::EventType::Restore:
      if (hwnd != nullptr && (IsIconic(hwnd) || IsZoomed(hwnd))) ShowWindow(hwnd, SW_RESTORE);
      return;
    case host::EventType::Close:
      // Sent as a system command, so the window procedure decides what closing means. It runs
      // inside the pump, and so inside the program's own peek.
      if (hwnd != nullptr) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    case host::EventType::Expose:
      if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, TRUE);
      return;
    case host::EventType::FocusGained:
      if (hwnd != nullptr && ActiveWindow() != TopLevelOf(hwnd)) ActivateWindow(hwnd);
      return;
    case host::EventType::FocusLost:
      if (hwnd != nullptr && ActiveWindow() == TopLevelOf(hwnd)) DeactivateApp();
      return;
  }
}

// Moves what the host and the script have for now into the queue.
void Pump() {
  // Collected into a local first: handling an event can run program code that peeks for messages
  // and enters Pump again.
  std::vector<host::Event> events;
  host::GetBackend().PollEvents(events);
  for (const host::Event& e : events) HandleHostEvent(e);
  const auto& script = host::GetSettings().input;
  QueueState& q = Queue();
  // An event is due one tick early: at tick 4 those of tick 5 are released. The index moves on
  // before the handler runs, so a nested Pump does not repeat the event.
  while (q.scriptNext < script.size() && script[q.scriptNext].tick <= host::CurrentTick() + 1)
    HandleHostEvent(script[q.scriptNext++].event);
}

bool Matches(const MSG& m, HWND filter, UINT low, UINT high) {
  // The handle -1 selects only messages without a window. Another non-null filter takes that
  // window and its descendants, and null takes everything.
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd != nullptr) return false;
  } else if (filter != nullptr && m.hwnd != filter && !IsChild(filter, m.hwnd)) {
    return false;
  }
  // Two zeros mean no range at all, not message 0 alone.
  if (low == 0 && high == 0) return true;
  return m.message >= low && m.message <= high;
}

bool InRange(UINT message, UINT low, UINT high) {
  return (low == 0 && high == 0) || (message >= low && message <= high);
}

bool TakeFrom(std::deque<MSG>& queue, MSG* out, HWND filter, UINT low, UINT high, bool remove) {
  // Takes the oldest match and leaves the messages it skips in place and in order.
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (!Matches(*it, filter, low, high)) continue;
    *out = *it;
    if (remove) queue.erase(it);
    return true;
  }
  return false;
}

bool PeekInternal(MSG* msg, HWND filter, UINT low, UINT high, UINT flags, bool idlePass) {
  Pump();
  QueueState& q = Queue();
  const bool remove = (flags & PM_REMOVE) != 0;
  // Input is searched only when no posted message matches, so posted messages overtake earlier
  // input.
  bool found = TakeFrom(q.posted, msg, filter, low, high, remove) || TakeFrom(q.input, msg, filter, low, high, remove);
  if (!found && q.quitPending && (filter == nullptr || filter == reinterpret_cast<HWND>(-1)) &&
      InRange(WM_QUIT, low, high)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(q.quitCode);
    msg->time = GetTickCount();
    msg->pt = Input().cursor;
    // With PM_NOREMOVE the quit stays pending and is reported again.
    if (remove) q.quitPending = false;
    found = true;
  }
  if (!found && filter != reinterpret_cast<HWND>(-1) && InRange(WM_PAINT, low, high)) {
    // Nothing in this function clears the paint request, even under PM_REMOVE.
    if (const HWND paint = NextWindowToPaint(filter)) {
      *msg = MSG{};
      msg->hwnd = paint;
      msg->message = WM_PAINT;
      msg->time = GetTickCount();
      msg->pt = Input().cursor;
      found = true;
    }
  }
  if (found) {
    if (remove) {
      q.lastTime = msg->time;
      q.lastPos = msg->pt;
    }
    return true;
  }
  *msg = MSG{};
  // Only PeekMessageA asks for this; blocking calls pass false so that waiting does not count as a
  // pass of the program's loop.
  if (idlePass) host::AdvanceTick();
  return false;
}

// Called when a GetMessageA or WaitMessage would block.
void WaitForSomething() {
  const auto& script = host::GetSettings().input;
  QueueState& q = Queue();
  if (q.scriptNext < script.size()) {
    const std::uint64_t tick = script[q.scriptNext].tick;
    // One tick before the event is enough, as Pump looks one ahead: for tick 10 the clock goes to
    // 9. Tick 0 is handled apart because the unsigned subtraction would wrap.
    host::JumpToTick(tick > 0 ? tick - 1 : 0);
    return;
  }
  host::Backend& backend = host::GetBackend();
  if (backend.DeliversEvents()) {
    // A wake-up need not bring a matching message; the callers peek again and come back here if
    // there is none.
    backend.WaitForEvents(-1);
    return;
  }
  // _Exit does not flush the standard streams, so pending output is written out first.
  std::fflush(stdout);
  std::fprintf(stderr,
               "velpin: GetMessageA would wait forever: the headless backend delivers no events and the input "
               "script (VELPIN_INPUT) has none left; ending the program\n");
  std::fflush(stderr);
  std::_Exit(3);
}

}  // namespace

void ForgetWindowMessages(HWND hwnd) {
  // Messages for other windows keep their order, and a pending quit is untouched.
  QueueState& q = Queue();
  auto drop = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), drop), q.posted.end());
  q.input.erase(std::remove_if(q.input.begin(), q.input.end(), drop), q.input.end());
  if (q.lastDownWindow == hwnd) q.lastDownWindow = nullptr;
}

// Takes the usual route of capture, hit test and merging, but leaves the stored cursor as it is.
void PostPointerMoveAt(POINT screen) { DeliverMouse(WM_MOUSEMOVE, screen); }

void InjectHostEvent(const host::Event& event) { HandleHostEvent(event); }

}  // namespace velpin::win32

using namespace velpin::win32;
namespace host = velpin::host;

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // Handles are gathered before any call, because a window procedure may create or destroy
    // windows and upset the iteration.
    std::vector<HWND> targets;
    for (auto& [value, w] : AllWindows())
      if (IsTopLevel(*w)) targets.push_back(w->handle);
    for (HWND t : targets) CallWindowProcedure(t, message, wParam, lParam);
    return 0;
  }
  if (FindWindowRecord(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CallWindowProcedure(hwnd, message, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    for (auto& [value, w] : AllWindows())
      if (IsTopLevel(*w)) PostMessageA(w->handle, message, wParam, lParam);
    return TRUE;
  }
  // A null window is allowed and queues a thread message; DispatchMessageA drops it unless it is a
  // timer with a callback.
  if (hwnd != nullptr && FindWindowRecord(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  m.pt = Input().cursor;
  Queue().posted.push_back(m);
  return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
  // A second call before the quit is taken replaces the exit code.
  Queue().quitPending = true;
  Queue().quitCode = exitCode;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT low, UINT high, UINT flags) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PeekInternal(msg, hwnd, low, high, flags, true) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT low, UINT high) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // Non-zero as a BOOL, so a loop that only tests for truth carries on after this error.
    return -1;
  }
  if (hwnd != nullptr && hwnd != reinterpret_cast<HWND>(-1) && FindWindowRecord(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  while (true) {
    // A quit is taken like other messages, but FALSE ends the usual loop; the exit code is in
    // wParam.
    if (PeekInternal(msg, hwnd, low, high, PM_REMOVE, false)) return msg->message == WM_QUIT ? FALSE : TRUE;
    WaitForSomething();
  }
}

BOOL WINAPI WaitMessage(void) {
  // Peeked without removal, so the message is still there for the program's next call.
  MSG m;
  while (!PeekInternal(&m, nullptr, 0, 0, PM_NOREMOVE, false)) WaitForSomething();
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  const int vk = static_cast<int>(msg->wParam);
  const BYTE* keys = Input().keys;
  const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  const bool control = (keys[VK_CONTROL] & 0x80) != 0;
  // Caps Lock counts by its toggle bit, while Shift and Control count only as long as they are
  // held.
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  int c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Control turns letters into control codes: C gives 67 - 65 + 1 = 3. Otherwise Shift and Caps
    // Lock cancel each other out, and A with both gives 'a'.
    if (control) c = vk - 'A' + 1;
    else c = (shift != caps) ? vk : vk + 32;
  } else if (vk >= '0' && vk <= '9') {
    // Indexed by the digit, so the string starts with the character above 0; Shift+2 gives '@'.
    static constexpr char kShifted[] = ")!@#$%^&*(";
    c = shift ? kShifted[vk - '0'] : vk;
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    c = '0' + vk - VK_NUMPAD0;
  } else {
    switch (vk) {
      case VK_SPACE: c = ' '; break;
      case VK_RETURN: c = control ? 10 : 13; break;
      case VK_BACK: c = 8; break;
      case VK_TAB: c = 9; break;
      case VK_ESCAPE: c = 27; break;
      case VK_MULTIPLY: c = '*'; break;
      case VK_ADD: c = '+'; break;
      case VK_SUBTRACT: c = '-'; break;
      case VK_DECIMAL: c = '.'; break;
      case VK_DIVIDE: c = '/'; break;
      case VK_OEM_1: c = shift ? ':' : ';'; break;
      case VK_OEM_PLUS: c = shift ? '+' : '='; break;
      case VK_OEM_COMMA: c = shift ? '<' : ','; break;
      case VK_OEM_MINUS: c = shift ? '_' : '-'; break;
      case VK_OEM_PERIOD: c = shift ? '>' : '.'; break;
      case VK_OEM_2: c = shift ? '?' : '/'; break;
      case VK_OEM_3: c = shift ? '~' : '`'; break;
      case VK_OEM_4: c = shift ? '{' : '['; break;
      case VK_OEM_5: c = shift ? '|' : '\\'; break;
      case VK_OEM_6: c = shift ? '}' : ']'; break;
      case VK_OEM_7: c = shift ? '"' : '\''; break;
      default: break;
    }
  }
  if (c != 0) {
    // The copy keeps the window, lParam, time and position of the key-down.
    MSG m = *msg;
    m.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    m.wParam = static_cast<WPARAM>(c);
    // Right after its key-down, ahead of anything posted meanwhile.
    Queue().posted.push_front(m);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Handled before the window check because a timer with a callback may have no window.
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  // The window may have been destroyed since the message was taken; the message is then dropped.
  if (msg->hwnd == nullptr || FindWindowRecord(msg->hwnd) == nullptr) return 0;
  return CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  procedure = ResolveProcedure(procedure);
  if (procedure == nullptr) return 0;
  return procedure(hwnd, message, wParam, lParam);
}

LONG WINAPI GetMessageTime(void) { return static_cast<LONG>(Queue().lastTime); }

DWORD WINAPI GetMessagePos(void) {
  const POINT p = Queue().lastPos;
  // The casts keep negative coordinates as 16-bit values: (-1, 20) gives 0x0014FFFF.
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(static_cast<short>(p.x)), static_cast<WORD>(static_cast<short>(p.y))));
}

// Sends are direct calls on the same thread, so no message arrives here from another one.
BOOL WINAPI InSendMessage(void) { return FALSE; }
