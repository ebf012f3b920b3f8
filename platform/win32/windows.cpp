// Window classes and windows: creation and destruction with the platform's
// message order, geometry, styles, activation, DefWindowProcA.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/backend.h"
#include "win32/handles.h"
#include "win32/immortal.h"
#include "win32/window_manager.h"

namespace velpin::win32 {
namespace {

// Windows hold their own shared_ptr to their class. Atoms count up from 0xC000 and are not handed
// out again when a class is unregistered.
struct ClassTable {
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
};

ClassTable& Classes() {
  static Immortal<ClassTable> table;
  return *table;
}

// Folds ASCII a to z by hand, so the result does not depend on the locale: 'b' is 98, less 32 is
// 66, 'B'. Other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y)) return false;
  }
  return true;
}

// The name may be a string or an atom carried in the pointer's low 16 bits. IS_INTRESOURCE is
// tested first because an atom must not be dereferenced as text.
std::shared_ptr<WindowClass> FindClass(LPCSTR name) {
  if (name == nullptr) return nullptr;
  for (const auto& c : Classes().classes) {
    if (IS_INTRESOURCE(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                             : EqualNoCase(c->name, name))
      return c;
  }
  return nullptr;
}

// These are plain handles that can outlive their windows, so readers pass them through
// FindWindowRecord. The desktop handle has no Window record and is compared by value wherever it
// is accepted. A new top-level window is also appended to zOrder when it is created, before any
// activation.
struct ManagerState {
  HWND active = nullptr;
  HWND focus = nullptr;
  HWND desktop = nullptr;
  bool appActive = false;
  int cascade = 0;
  std::vector<HWND> zOrder;  // top-level windows, most recently activated last
};

ManagerState& Manager() {
  static Immortal<ManagerState> state;
  return *state;
}

RECT DesktopRect() {
  const host::Desktop d = host::GetBackend().DesktopMode();
  return RECT{0, 0, static_cast<LONG>(d.width), static_cast<LONG>(d.height)};
}

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Places and sizes a program asks for are held to a range in which every sum
// of them stays a valid int.
constexpr int kCoordinateLimit = 1 << 24;
// The limit is 16,777,216, so left plus width is at most 33,554,432, far inside an int.
int ClampPosition(int v) { return std::clamp(v, -kCoordinateLimit, kCoordinateLimit); }
// A negative size becomes 0, which keeps right >= left and bottom >= top.
int ClampSize(int v) { return std::clamp(v, 0, kCoordinateLimit); }
// Used where the input rectangle comes unclamped from the program: widening a right edge of
// INT32_MAX by 4 stays at INT32_MAX instead of overflowing.
LONG Saturate(long long v) {
  return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void DestroyRecursive(HWND hwnd);

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

std::map<std::uintptr_t, std::unique_ptr<Window>>& AllWindows() {
  // Keyed by handle value, so loops over the map run in ascending handle order; painting, sibling
  // and child lookups inherit that order. The map owns the records, and inserting or erasing one
  // window leaves pointers to the others valid.
  static Immortal<std::map<std::uintptr_t, std::unique_ptr<Window>>> windows;
  return *windows;
}

// The pointer lasts until the window is erased from the map. A window procedure can destroy any
// window, so code here looks the record up again after sending a message, before it uses the
// pointer. A window that is being destroyed is still found until its last step.
Window* FindWindowRecord(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto& all = AllWindows();
  auto it = all.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == all.end() ? nullptr : it->second.get();
}

// Each side gets the frame thickness, and the top also gets the caption and menu bar. A
// WS_THICKFRAME window with caption and menu has left, right and bottom 4 and top 4 + 19 + 19 =
// 42. Client size, client origin, hit tests and AdjustWindowRectEx rest on this one calculation,
// so they agree with each other.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
  int frame = 0;
  // The first match wins. WS_CAPTION contains the WS_DLGFRAME bit, so a captioned window without a
  // sizing frame gets the fixed frame of 3, not the border of 1.
  if (style & WS_THICKFRAME) frame = kSizingFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) frame = kFixedFrame;
  else if (style & WS_BORDER) frame = kBorder;
  if (exStyle & WS_EX_CLIENTEDGE) frame += kClientEdge;
  RECT r{frame, frame, frame, frame};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Testing for either one would give a caption
  // to a window with a plain border.
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += kCaptionHeight;
  // A child's menu value is its id, so it must not add a menu bar.
  if (menu && !(style & WS_CHILD)) r.top += kMenuBarHeight;
  return r;
}

// WS_CHILD alone decides the kind of a window, and SetWindowLongPtrA preserves that bit, so the
// kind is fixed at creation.
bool IsTopLevel(const Window& w) { return (w.style & WS_CHILD) == 0; }
bool IsMinimised(const Window& w) { return (w.style & WS_MINIMIZE) != 0; }
bool IsMaximised(const Window& w) { return (w.style & WS_MAXIMIZE) != 0; }

// Outer size less the frame, moved to (0, 0). An 800 by 600 window with sizing frame and caption
// has a client area of 800 - 8 = 792 by 600 - 23 - 4 = 573. A window smaller than its frame gets
// 0, not a negative size.
RECT ClientRectOf(const Window& w) {
  if (IsMinimised(w) && IsTopLevel(w)) return RECT{0, 0, 0, 0};
  const RECT in = FrameInsets(w.style, w.exStyle, w.menu != nullptr && IsTopLevel(w));
  const int cw = std::max(0, Width(w.rect) - in.left - in.right);
  const int ch = std::max(0, Height(w.rect) - in.top - in.bottom);
  return RECT{0, 0, cw, ch};
}

// A child's rectangle is relative to its parent's client area, so the parent's own client origin
// is added, up to the top-level window. With a sizing frame and caption, a parent at (100, 100)
// has its client origin at (104, 123); a frameless child at (10, 10) in it starts at (114, 133).
POINT ClientOriginOnScreen(const Window& w) {
  const RECT in = FrameInsets(w.style, w.exStyle, w.menu != nullptr && IsTopLevel(w));
  POINT p{w.rect.left + in.left, w.rect.top + in.top};
  if (!IsTopLevel(w)) {
    if (const Window* parent = FindWindowRecord(w.parent)) {
      const POINT o = ClientOriginOnScreen(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// Climbs the parent chain. A child whose parent record is gone is returned itself; an unknown
// handle gives null.
HWND TopLevelOf(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  while (w != nullptr && !IsTopLevel(*w)) {
    Window* parent = FindWindowRecord(w->parent);
    if (parent == nullptr) break;
    w = parent;
  }
  return w != nullptr ? w->handle : nullptr;
}

// Delivers a message directly, without the queue. The procedure may destroy this window or others,
// so a Window pointer taken before the call must not be used after it without a new lookup. An
// unknown window yields 0, which a caller cannot tell from a procedure that returned 0.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || w->procedure == nullptr) return 0;
  return w->procedure(hwnd, message, wParam, lParam);
}

// Sends the complete look each time, not a difference, so it can be called after any change.
// Children are skipped, and nothing happens until the backend has started.
void SyncToBackend(const Window& w) {
  if (!IsTopLevel(w) || !host::BackendStarted()) return;
  host::WindowLook look;
  const POINT origin = ClientOriginOnScreen(w);
  const RECT client = ClientRectOf(w);
  look.clientX = origin.x;
  look.clientY = origin.y;
  look.clientWidth = client.right;
  look.clientHeight = client.bottom;
  // A minimised window's rect is its parked place at -32000, so the backend is given the client
  // area it will be restored to, together with the minimised flag.
  if (IsMinimised(w)) {
    const RECT in = FrameInsets(w.style, w.exStyle, w.menu != nullptr);
    look.clientX = w.restoredRect.left + in.left;
    look.clientY = w.restoredRect.top + in.top;
    look.clientWidth = std::max(0, Width(w.restoredRect) - in.left - in.right);
    look.clientHeight = std::max(0, Height(w.restoredRect) - in.top - in.bottom);
  }
  const RECT in = FrameInsets(w.style, w.exStyle, w.menu != nullptr);
  // minTrack is an outer size and the backend wants a client size: 112 less two frames of 4 gives
  // 104. Before the first MinMaxInfo call minTrack is 0, and the max keeps the result from going
  // negative.
  look.minClientWidth = std::max(0, static_cast<int>(w.minTrack.x) - in.left - in.right);
  look.minClientHeight = std::max(0, static_cast<int>(w.minTrack.y) - in.top - in.bottom);
  look.bordered = (w.style & (WS_CAPTION | WS_THICKFRAME)) != 0;
  look.resizable = (w.style & WS_THICKFRAME) != 0;
  look.visible = (w.style & WS_VISIBLE) != 0;
  look.minimised = IsMinimised(w);
  look.maximised = IsMaximised(w);
  look.title = w.title;
  host::GetBackend().UpdateWindow(static_cast<host::WindowId>(reinterpret_cast<std::uintptr_t>(w.handle)), look);
}

// Fills in the defaults, lets the window change them through WM_GETMINMAXINFO, and remembers the
// resulting minimum for SyncToBackend. On a 1920 by 1080 desktop a window with a frame of 4 gets a
// maximised size of 1928 by 1088 at (-4, -4), so that its frame lies just outside the screen.
void MinMaxInfo(HWND hwnd, MINMAXINFO* info) {
  Window* w = FindWindowRecord(hwnd);
  const RECT desk = DesktopRect();
  const RECT in = w != nullptr ? FrameInsets(w->style, w->exStyle, false) : RECT{0, 0, 0, 0};
  const int frame = in.left;
  *info = MINMAXINFO{};
  info->ptMaxSize = POINT{Width(desk) + 2 * frame, Height(desk) + 2 * frame};
  info->ptMaxPosition = POINT{-frame, -frame};
  info->ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
  info->ptMaxTrackSize = POINT{Width(desk) + 2 * frame + 12, Height(desk) + 2 * frame + 12};
  if (w == nullptr) return;
  CallWindowProcedure(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(info));
  // The handler may have destroyed the window. The caller's info is still filled in that case, so
  // callers must check the window themselves.
  if ((w = FindWindowRecord(hwnd)) != nullptr) w->minTrack = info->ptMinTrackSize;
}

// The common path for moving, sizing, showing and hiding. The order is WM_WINDOWPOSCHANGING, then
// the new rect and visibility, the backend, activation, and last WM_WINDOWPOSCHANGED, from which
// DefWindowProcA makes WM_SIZE and WM_MOVE. False means that the window was missing or died before
// that last message. True does not promise that it survived the message, so callers look it up
// again.
bool MoveWindowRecord(HWND hwnd, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return false;
  WINDOWPOS pos{hwnd, nullptr, x, y, cx, cy, flags};
  // The fields that the flags say to ignore are filled with the current values, so the
  // WM_WINDOWPOSCHANGING handler sees a complete rectangle.
  if (flags & SWP_NOMOVE) {
    pos.x = w->rect.left;
    pos.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = Width(w->rect);
    pos.cy = Height(w->rect);
  }
  pos.x = ClampPosition(pos.x);
  pos.y = ClampPosition(pos.y);
  pos.cx = ClampSize(pos.cx);
  pos.cy = ClampSize(pos.cy);
  if (!(flags & SWP_NOSENDCHANGING)) {
    // The handler may edit pos, and its edited place and size are what the window takes.
    CallWindowProcedure(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    w = FindWindowRecord(hwnd);
    if (w == nullptr) return false;
  }
  const RECT old = w->rect;
  const DWORD oldStyle = w->style;
  w->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  UINT changed = pos.flags;
  // A request that changes nothing is marked as no move or no size, so that no needless WM_MOVE or
  // WM_SIZE follows. SWP_FRAMECHANGED blocks this, because the client area can change while the
  // outer rectangle stays the same.
  if (old.left == w->rect.left && old.top == w->rect.top && !(flags & SWP_FRAMECHANGED)) changed |= SWP_NOMOVE;
  if (Width(old) == pos.cx && Height(old) == pos.cy && !(flags & SWP_FRAMECHANGED)) changed |= SWP_NOSIZE;
  // A new size or a hidden window becoming visible needs a full repaint; a plain move does not.
  if (!(changed & SWP_NOSIZE) || ((w->style & WS_VISIBLE) && !(oldStyle & WS_VISIBLE))) {
    w->needsPaint = true;
    w->eraseBackground = true;
  }
  SyncToBackend(*w);
  // A top-level window shown or moved with activation becomes active before
  // it hears that its position changed, as on the platform.
  if (IsTopLevel(*w) && !(flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) && !IsMinimised(*w)) {
    ActivateWindow(hwnd);
    // Activation runs window procedures. If the record still exists, w is still the same object,
    // so it needs no new lookup below.
    if (FindWindowRecord(hwnd) == nullptr) return false;
  }
  WINDOWPOS done = pos;
  done.flags = changed;
  // The flag is cleared before the message goes out, so a nested move from the handler does not
  // force the first WM_SIZE and WM_MOVE a second time.
  if (w->sizeMovePending && (w->style & WS_VISIBLE)) {
    // The first time it is shown a window hears its size and place.
    w->sizeMovePending = false;
    done.flags &= ~(SWP_NOSIZE | SWP_NOMOVE);
  }
  CallWindowProcedure(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  return true;
}

// Searches zOrder from the back, where the most recently activated windows are. Handles without a
// record are passed over.
HWND MainWindow() {
  ManagerState& m = Manager();
  if (Window* w = FindWindowRecord(m.active); w != nullptr && IsTopLevel(*w)) return w->handle;
  for (auto it = m.zOrder.rbegin(); it != m.zOrder.rend(); ++it) {
    Window* w = FindWindowRecord(*it);
    if (w != nullptr && (w->style & WS_VISIBLE)) return w->handle;
  }
  return nullptr;
}

// Both getters turn a handle whose window is gone into null, so callers do not see a stale one.
HWND FocusWindow() { return FindWindowRecord(Manager().focus) ? Manager().focus : nullptr; }
HWND ActiveWindow() { return FindWindowRecord(Manager().active) ? Manager().active : nullptr; }

// A child stands for its top-level window. The previous window hears that it loses activation,
// then the new one hears WM_ACTIVATEAPP if the program was inactive, WM_NCACTIVATE and
// WM_ACTIVATE, and then gets the focus. Each message can destroy the target, hence the repeated
// lookups.
void ActivateWindow(HWND hwnd) {
  ManagerState& m = Manager();
  hwnd = TopLevelOf(hwnd);
  // Returning early for the active window also ends the mutual calls between this function and
  // SetFocus.
  if (hwnd == nullptr || hwnd == m.active) return;
  const HWND previous = ActiveWindow();
  // Removing before appending moves the window to the top without leaving it in the list twice.
  m.zOrder.erase(std::remove(m.zOrder.begin(), m.zOrder.end(), hwnd), m.zOrder.end());
  m.zOrder.push_back(hwnd);
  if (previous != nullptr) {
    CallWindowProcedure(previous, WM_NCACTIVATE, FALSE, 0);
    CallWindowProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  }
  // Set after the old window was told and before the new one is: a SetFocus call from the new
  // window's WM_ACTIVATE handler then finds its top-level window already active and does not
  // activate it again.
  m.active = hwnd;
  // Moving between two windows of the program leaves appActive true, so WM_ACTIVATEAPP marks just
  // the change for the whole program.
  if (!m.appActive) {
    m.appActive = true;
    CallWindowProcedure(hwnd, WM_ACTIVATEAPP, TRUE, 0);
  }
  if (FindWindowRecord(hwnd) == nullptr) return;
  CallWindowProcedure(hwnd, WM_NCACTIVATE, TRUE, 0);
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return;
  // The high word of wParam tells the window whether it is minimised, and lParam names the window
  // that lost activation.
  CallWindowProcedure(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsMinimised(*w) ? 1 : 0),
                      reinterpret_cast<LPARAM>(previous));
  // If a WM_ACTIVATE handler has already put the focus on this window or one of its children, that
  // choice is kept.
  if (FindWindowRecord(hwnd) != nullptr && m.focus != hwnd && TopLevelOf(m.focus) != hwnd) SetFocus(hwnd);
}

// Leaves the program without an active window; SW_HIDE and minimising use it. The focus goes
// first, while the window still counts as active, and m.active is cleared before WM_ACTIVATEAPP is
// sent.
void DeactivateApp() {
  ManagerState& m = Manager();
  const HWND previous = ActiveWindow();
  // With no live active window there is nobody to tell, so just the stored handle is cleared.
  if (previous == nullptr) {
    m.active = nullptr;
    return;
  }
  if (m.focus != nullptr) SetFocus(nullptr);
  CallWindowProcedure(previous, WM_NCACTIVATE, FALSE, 0);
  CallWindowProcedure(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  m.active = nullptr;
  if (m.appActive) {
    m.appActive = false;
    CallWindowProcedure(previous, WM_ACTIVATEAPP, FALSE, 0);
  }
}

// Returns the first match in handle order without clearing needsPaint, so the same window comes
// back until WM_PAINT handling or ValidateRect validates it. A filter window lets through itself
// and its children at any depth.
HWND NextWindowToPaint(HWND filter) {
  for (auto& [value, w] : AllWindows()) {
    if (!w->needsPaint || !w->created || w->destroying || !(w->style & WS_VISIBLE) || IsMinimised(*w)) continue;
    if (filter != nullptr && w->handle != filter && !IsChild(filter, w->handle)) continue;
    return w->handle;
  }
  return nullptr;
}

// Turns the host's client size into an outer size, holds it to the window's track limits and moves
// the record. With sizing frame and caption, 640 by 480 becomes 648 by 507. The three lookups
// follow the two points where the window's own code runs.
void ResizeFromHost(HWND hwnd, int clientWidth, int clientHeight) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || IsMinimised(*w)) return;
  CallWindowProcedure(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  w = FindWindowRecord(hwnd);
  if (w == nullptr) return;
  MINMAXINFO mmi{};
  MinMaxInfo(hwnd, &mmi);
  w = FindWindowRecord(hwnd);
  if (w == nullptr) return;
  const RECT in = FrameInsets(w->style, w->exStyle, w->menu != nullptr);
  int cx = clientWidth + in.left + in.right;
  int cy = clientHeight + in.top + in.bottom;
  // The upper bound is raised to at least the lower one, since a window may answer with a maximum
  // below its minimum and std::clamp is undefined for such a range.
  cx = std::clamp<int>(cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
  cy = std::clamp<int>(cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
  // A drag of a maximised window's frame restores it first.
  w->style &= ~WS_MAXIMIZE;
  // SWP_NOMOVE makes the zero position ignored, and SWP_NOACTIVATE keeps a resize from changing
  // the active window.
  MoveWindowRecord(hwnd, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CallWindowProcedure(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

void MoveFromHost(HWND hwnd, int clientX, int clientY) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || IsMinimised(*w)) return;
  const RECT in = FrameInsets(w->style, w->exStyle, w->menu != nullptr);
  // A report of the place the window already has sends nothing, so WM_ENTERSIZEMOVE and
  // WM_EXITSIZEMOVE bracket real moves.
  if (w->rect.left + in.left == clientX && w->rect.top + in.top == clientY) return;
  CallWindowProcedure(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  w = FindWindowRecord(hwnd);
  if (w == nullptr) return;
  MoveWindowRecord(hwnd, clientX - in.left, clientY - in.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  CallWindowProcedure(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

namespace {

// Tears a window down in this order: owned windows, activation, focus, WM_DESTROY, children,
// WM_NCDESTROY, record. The destroying flag makes a second call for the same window, for example
// from its own WM_DESTROY handler, return at once.
void DestroyRecursive(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || w->destroying) return;
  w->destroying = true;
  ManagerState& m = Manager();
  // Owned top-level windows go first, as on the platform.
  std::vector<HWND> owned, children;
  // Handles are collected first because the recursion erases from this map, which would break a
  // running loop. A collected window that dies in the meantime is ignored by the recursion's first
  // check.
  for (auto& [value, other] : AllWindows()) {
    if (other->owner == hwnd && IsTopLevel(*other)) owned.push_back(other->handle);
    if (other->parent == hwnd && !IsTopLevel(*other)) children.push_back(other->handle);
  }
  for (HWND o : owned) DestroyRecursive(o);
  w = FindWindowRecord(hwnd);
  if (w == nullptr) return;
  // Read after the owned windows are gone, because closing an active owned window can make this
  // one active. Kept in a variable because m.active is cleared long before the last step needs the
  // answer.
  const bool wasActive = m.active == hwnd;
  if (w->style & WS_VISIBLE) {
    // Cleared before the messages below, so that a search for the next window to show, paint or
    // activate passes this one over.
    w->style &= ~WS_VISIBLE;
    if (IsTopLevel(*w) && host::BackendStarted())
      host::GetBackend().DestroyWindow(static_cast<host::WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)));
  }
  if (wasActive) {
    CallWindowProcedure(hwnd, WM_NCACTIVATE, FALSE, 0);
    CallWindowProcedure(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    m.active = nullptr;
  }
  // Covers the focus on this window or on any child at any depth. The children still exist here,
  // so IsChild can follow the parent links. m.focus is cleared first, so a WM_KILLFOCUS handler
  // that asks for the focus gets null.
  if (m.focus == hwnd || (m.focus != nullptr && IsChild(hwnd, m.focus))) {
    const HWND lost = m.focus;
    m.focus = nullptr;
    CallWindowProcedure(lost, WM_KILLFOCUS, 0, 0);
  }
  ForgetWindowInput(hwnd);
  // The window hears WM_DESTROY while the children it knows still exist, and WM_NCDESTROY after
  // they have been destroyed.
  CallWindowProcedure(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : children) DestroyRecursive(c);
  CallWindowProcedure(hwnd, WM_NCDESTROY, 0, 0);
  ForgetWindowMessages(hwnd);
  m.zOrder.erase(std::remove(m.zOrder.begin(), m.zOrder.end(), hwnd), m.zOrder.end());
  if (host::BackendStarted())
    host::GetBackend().DestroyWindow(static_cast<host::WindowId>(reinterpret_cast<std::uintptr_t>(hwnd)));
  // Frees the record. From here on w is dangling and hwnd is just a number.
  AllWindows().erase(reinterpret_cast<std::uintptr_t>(hwnd));
  if (wasActive) {
    // The platform activates the next top-level window (the owner of a closed dialog).
    for (auto it = m.zOrder.rbegin(); it != m.zOrder.rend(); ++it) {
      Window* next = FindWindowRecord(*it);
      if (next != nullptr && (next->style & WS_VISIBLE) && !(next->style & WS_DISABLED) && !IsMinimised(*next)) {
        // ActivateWindow reorders zOrder, which invalidates the loop's iterator, so the loop must
        // end right after the call.
        ActivateWindow(next->handle);
        break;
      }
    }
  }
}

}  // namespace
}  // namespace velpin::win32

using namespace velpin::win32;
namespace host = velpin::host;

// ---------------------------------------------------------------------------
// Classes

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  // cbSize may be 0 or the exact structure size. The limits of 0 to 40000 on the extra bytes keep
  // the later conversions to size_t valid and the allocations small.
  if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr ||
      (wc->cbSize != 0 && wc->cbSize != sizeof(WNDCLASSEXA)) || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 ||
      wc->cbClsExtra > 40000 || wc->cbWndExtra > 40000) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A new class needs a name in text, not an atom. Names are compared without case and without
  // regard to the instance, so "Main" and "MAIN" collide.
  if (IS_INTRESOURCE(wc->lpszClassName) || FindClass(wc->lpszClassName) != nullptr) {
    SetLastError(IS_INTRESOURCE(wc->lpszClassName) ? ERROR_INVALID_PARAMETER : ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  // A menu given by resource number is not kept, because copying it as a string would read from an
  // invalid address.
  if (wc->lpszMenuName != nullptr && !IS_INTRESOURCE(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
  c->style = wc->style;
  c->procedure = wc->lpfnWndProc;
  c->classExtraBytes = wc->cbClsExtra;
  c->windowExtraBytes = wc->cbWndExtra;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->smallIcon = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  c->atom = Classes().nextAtom++;
  Classes().classes.push_back(c);
  return c->atom;
}

// Copies the fields into a zeroed WNDCLASSEXA, which leaves the small icon null, and lets
// RegisterClassExA make the checks.
ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  if (wc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXA ex{};
  ex.cbSize = sizeof ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return RegisterClassExA(&ex);
}

// Fails while any window still uses the class, comparing the class object itself and not its name.
// The instance is ignored.
BOOL WINAPI UnregisterClassA(LPCSTR name, HINSTANCE) {
  auto c = FindClass(name);
  if (c == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  for (auto& [value, w] : AllWindows())
    if (w->windowClass == c) {
      SetLastError(1412);  // ERROR_CLASS_HAS_WINDOWS
      return FALSE;
    }
  auto& v = Classes().classes;
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
  return TRUE;
}

// The returned class name points into the stored class, so it is valid until the class is
// unregistered. The menu name is reported as null.
BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR name, LPWNDCLASSA out) {
  auto c = FindClass(name);
  if (c == nullptr || out == nullptr) {
    SetLastError(c == nullptr ? ERROR_CANNOT_FIND_WND_CLASS : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = WNDCLASSA{c->style, c->procedure, c->classExtraBytes, c->windowExtraBytes, c->instance, c->icon,
                   c->cursor, c->background, nullptr, c->name.c_str()};
  return TRUE;
}

// ---------------------------------------------------------------------------
// Creation and destruction

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // The class, parent and menu are checked before a record exists, so these failures need no
  // clean-up.
  auto c = FindClass(className);
  if (c == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const bool child = (style & WS_CHILD) != 0;
  // HWND_MESSAGE and the desktop handle are valid parents without a Window record, so they are let
  // through by value.
  if (parent != nullptr && parent != HWND_MESSAGE && FindWindowRecord(parent) == nullptr &&
      parent != GetDesktopWindow()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Stricter for children: their coordinates hang on the parent's record, so neither the desktop
  // nor HWND_MESSAGE will do.
  if (child && (parent == nullptr || FindWindowRecord(parent) == nullptr)) {
    SetLastError(1406);  // ERROR_TLW_WITH_WSCHILD
    return nullptr;
  }
  // For a child the menu argument is its id, which need not be a menu handle.
  if (!child && menu != nullptr && !IsMenu(menu)) {
    SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
    return nullptr;
  }

  auto record = std::make_unique<Window>();
  Window& w = *record;
  w.handle = NewHandle<HWND>();
  w.windowClass = c;
  w.procedure = c->procedure;
  w.exStyle = exStyle;
  // Overlapped windows always have a caption and clip their siblings.
  w.style = style;
  if (!child && !(style & WS_POPUP)) w.style |= WS_CAPTION | WS_CLIPSIBLINGS;
  // The window starts hidden whatever the caller asked. ShowWindow at the end sets the bit, so
  // that WM_SHOWWINDOW and the first WM_SIZE and WM_MOVE are sent.
  w.style &= ~WS_VISIBLE;
  w.title = windowName != nullptr && !IS_INTRESOURCE(windowName) ? windowName : "";
  if (child) w.parent = parent;
  else if (parent != nullptr && parent != GetDesktopWindow() && parent != HWND_MESSAGE) w.owner = TopLevelOf(parent);
  w.menu = menu;  // a child's id, or a top-level window's menu (always null here)
  w.instance = instance;
  w.extra.assign(static_cast<size_t>(c->windowExtraBytes), 0);

  // CW_USEDEFAULT: cascaded places and a size of three quarters of the desktop.
  if (!child) {
    const RECT desk = DesktopRect();
    ManagerState& m = Manager();
    // A default x sets y as well. Places cascade in steps of 26: the first window goes to (26,
    // 26), the second to (52, 52), the eighth to (208, 208), and the ninth starts again at (26,
    // 26).
    if (x == CW_USEDEFAULT) {
      const int step = 26 * (m.cascade++ % 8);
      x = 26 + step;
      y = 26 + step;
    }
    // A default width sets the height too: 1920 by 1080 gives 1440 by 810.
    if (width == CW_USEDEFAULT) {
      width = Width(desk) * 3 / 4;
      height = Height(desk) * 3 / 4;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  // The marker given for y or height alone means 0. This must come before clamping, because
  // CW_USEDEFAULT is the lowest int and would otherwise become a position of -16,777,216.
  if (y == CW_USEDEFAULT) y = 0;
  if (height == CW_USEDEFAULT) height = 0;
  x = ClampPosition(x);
  y = ClampPosition(y);
  width = ClampSize(width);
  height = ClampSize(height);
  w.rect = RECT{x, y, x + width, y + height};
  const HWND hwnd = w.handle;
  // The record must be in the map before the first message, since CallWindowProcedure finds the
  // procedure there.
  AllWindows().emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(record));

  // Carries the caller's arguments with the defaults resolved. The style is the one passed in, so
  // the window can see WS_VISIBLE here although it is still hidden. WM_NCCREATE and WM_CREATE
  // receive the same structure.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;

  // For a window that refused WM_NCCREATE: it hears WM_NCDESTROY but not WM_DESTROY. Flagging it
  // as destroying first makes a DestroyWindow call from that handler fail instead of tearing it
  // down twice.
  auto fail = [&]() -> HWND {
    if (Window* dead = FindWindowRecord(hwnd)) {
      dead->destroying = true;
      CallWindowProcedure(hwnd, WM_NCDESTROY, 0, 0);
      ForgetWindowMessages(hwnd);
      AllWindows().erase(reinterpret_cast<std::uintptr_t>(hwnd));
    }
    return nullptr;
  };

  // WM_GETMINMAXINFO arrives before WM_NCCREATE, so a window procedure must cope with it before it
  // has set up any data of its own. A child with a sizing frame gets the message too, but its size
  // is not clamped.
  if (!child || (style & WS_THICKFRAME)) {
    MINMAXINFO mmi{};
    MinMaxInfo(hwnd, &mmi);
    Window* wr = FindWindowRecord(hwnd);
    if (wr == nullptr) return nullptr;
    if (!child) {
      // A top-level window asked to be 50 wide becomes 112 wide under the default minimum. Raising
      // the upper bound keeps the std::clamp range valid.
      const int cx = std::clamp<int>(Width(wr->rect), mmi.ptMinTrackSize.x,
                                     std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      const int cy = std::clamp<int>(Height(wr->rect), mmi.ptMinTrackSize.y,
                                     std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      wr->rect.right = wr->rect.left + cx;
      wr->rect.bottom = wr->rect.top + cy;
    }
  }
  // A procedure that returns 0 refuses the window; DefWindowProcA returns TRUE.
  if (CallWindowProcedure(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == FALSE) return fail();
  // From now on NextWindowToPaint may choose the window.
  if (Window* wr = FindWindowRecord(hwnd)) wr->created = true;
  else return nullptr;
  {
    Window* wr = FindWindowRecord(hwnd);
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = wr->rect;
    // The window may inspect the rectangle, but its answer is dropped: the client area comes from
    // FrameInsets.
    CallWindowProcedure(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
  }
  if (FindWindowRecord(hwnd) == nullptr) return nullptr;
  // By now the window was accepted, so a refusal goes through the full DestroyWindow sequence,
  // WM_DESTROY included.
  if (CallWindowProcedure(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // WM_SIZE and WM_MOVE come when the window is first shown.
  Window* wr = FindWindowRecord(hwnd);
  if (wr == nullptr) return nullptr;
  if (!child) Manager().zOrder.push_back(hwnd);
  if (style & WS_VISIBLE) {
    if (style & WS_MINIMIZE) ShowWindow(hwnd, SW_SHOWMINIMIZED);
    else if (style & WS_MAXIMIZE) ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    else ShowWindow(hwnd, SW_SHOW);
  } else {
    SyncToBackend(*wr);
  }
  // Showing the window runs its procedure, which may have destroyed it, so the handle is returned
  // just if the record is still there.
  return FindWindowRecord(hwnd) != nullptr ? hwnd : nullptr;
}

// A call for a window that is already being destroyed fails, so a handler cannot restart the
// teardown.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  DestroyRecursive(hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) {
  if (hwnd != nullptr && hwnd == Manager().desktop) return TRUE;
  Window* w = FindWindowRecord(hwnd);
  return w != nullptr ? TRUE : FALSE;
}

// Every window from this one up to its top-level window must have WS_VISIBLE, so a visible child
// in a hidden window counts as hidden.
BOOL WINAPI IsWindowVisible(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  while (w != nullptr) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (IsTopLevel(*w)) return TRUE;
    w = FindWindowRecord(w->parent);
  }
  // Reached when a lookup failed: for the desktop handle, which has no record, for an unknown
  // handle, or for a child whose parent is gone.
  return hwnd != nullptr && hwnd == Manager().desktop ? TRUE : FALSE;
}

BOOL WINAPI IsIconic(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  return w != nullptr && IsMinimised(*w) ? TRUE : FALSE;
}

BOOL WINAPI IsZoomed(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  return w != nullptr && IsMaximised(*w) ? TRUE : FALSE;
}

// True at any depth. The climb stops at the first top-level window, so an owned dialog is not a
// child of its owner, and a window is not its own child.
BOOL WINAPI IsChild(HWND parentHandle, HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  while (w != nullptr && !IsTopLevel(*w)) {
    if (w->parent == parentHandle) return TRUE;
    w = FindWindowRecord(w->parent);
  }
  return FALSE;
}

// The result says whether the window was visible before, not whether the call worked. Each branch
// sends WM_SHOWWINDOW if visibility changes, then sets the state bits, then lets MoveWindowRecord
// do the rest, because the style must be right when the window hears its new size.
BOOL WINAPI ShowWindow(HWND hwnd, int command) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const BOOL wasVisible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  if (command == SW_SHOWDEFAULT) command = SW_SHOWNORMAL;
  const bool top = IsTopLevel(*w);
  switch (command) {
    case SW_HIDE: {
      if (!wasVisible) return FALSE;
      CallWindowProcedure(hwnd, WM_SHOWWINDOW, FALSE, 0);
      if (!MoveWindowRecord(hwnd, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return TRUE;
      // Hiding the active window first takes the program out of activation and then activates the
      // topmost visible window that is not minimised. If there is none, the program stays
      // inactive.
      if (ActiveWindow() == hwnd) {
        DeactivateApp();
        for (auto it = Manager().zOrder.rbegin(); it != Manager().zOrder.rend(); ++it) {
          Window* next = FindWindowRecord(*it);
          if (next != nullptr && next->handle != hwnd && (next->style & WS_VISIBLE) && !IsMinimised(*next)) {
            // The call reorders zOrder under the iterator, so the loop must be left at once.
            ActivateWindow(next->handle);
            break;
          }
        }
      }
      return TRUE;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: {
      if (!top) return wasVisible;
      if (!wasVisible) CallWindowProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
      w = FindWindowRecord(hwnd);
      if (w == nullptr) return wasVisible;
      if (IsMinimised(*w)) {
        if (!wasVisible) MoveWindowRecord(hwnd, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return wasVisible;
      }
      // A maximised window keeps the rectangle saved when it was maximised. Saving its present one
      // would make a later restore bring back the full-screen size.
      if (!IsMaximised(*w)) w->restoredRect = w->rect;
      w->style |= WS_MINIMIZE;
      // Parks the window far off the desktop at a small fixed size. The minimised bit is already
      // set, so the client area is empty and WM_SIZE reports SIZE_MINIMIZED.
      MoveWindowRecord(hwnd, kMinimisedPosition, kMinimisedPosition, kMinimisedWidth, kMinimisedHeight,
                       SWP_SHOWWINDOW | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
      // Unlike hiding, minimising does not activate another window.
      if (ActiveWindow() == hwnd) DeactivateApp();
      return wasVisible;
    }
    case SW_MAXIMIZE: {
      if (!top) return wasVisible;
      if (!wasVisible) CallWindowProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
      w = FindWindowRecord(hwnd);
      if (w == nullptr) return wasVisible;
      MINMAXINFO mmi{};
      MinMaxInfo(hwnd, &mmi);
      w = FindWindowRecord(hwnd);
      if (w == nullptr) return wasVisible;
      // A window that is already minimised or maximised has its normal place in restoredRect, and
      // its current rect must not overwrite it.
      if (!IsMinimised(*w) && !IsMaximised(*w)) w->restoredRect = w->rect;
      w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
      // The place and size come from MinMaxInfo, so a window can limit its maximised size. The
      // missing SWP_NOACTIVATE makes it active as well.
      MoveWindowRecord(hwnd, mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxSize.x, mmi.ptMaxSize.y,
                       SWP_SHOWWINDOW | SWP_FRAMECHANGED);
      return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL: {
      if (!wasVisible) CallWindowProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
      w = FindWindowRecord(hwnd);
      if (w == nullptr) return wasVisible;
      if (top && (IsMinimised(*w) || IsMaximised(*w))) {
        // Both bits go together, so a window minimised from the maximised state returns straight
        // to its normal rectangle.
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        const RECT r = w->restoredRect;
        MoveWindowRecord(hwnd, r.left, r.top, Width(r), Height(r), SWP_SHOWWINDOW | SWP_FRAMECHANGED);
      } else {
        MoveWindowRecord(hwnd, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
      }
      return wasVisible;
    }
    default: {  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
      if (command < 0 || command > SW_MAX) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      // Of the commands that reach this branch, SW_SHOW activates the window and the others leave
      // activation alone.
      const UINT activation = command == SW_SHOW ? 0 : SWP_NOACTIVATE;
      if (!wasVisible) {
        CallWindowProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!MoveWindowRecord(hwnd, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | activation)) return FALSE;
      } else if (top && activation == 0) {
        Window* wr = FindWindowRecord(hwnd);
        // The window is already visible, so SW_SHOW just brings it to the front by activating it.
        if (wr != nullptr && !IsMinimised(*wr)) ActivateWindow(hwnd);
      }
      return wasVisible;
    }
  }
}

// Calls the procedure with WM_PAINT at once instead of waiting for the message loop. Nothing is
// sent if the window is hidden or already valid.
BOOL WINAPI UpdateWindow(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return FALSE;
  if (w->needsPaint && (w->style & WS_VISIBLE)) CallWindowProcedure(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// For a top-level window this is the owner, which is null if it has none.
HWND WINAPI GetParent(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return nullptr;
  return IsTopLevel(*w) ? w->owner : w->parent;
}

// Children and siblings come in handle order, not in the order of activation. Siblings are windows
// of the same kind with the same parent, so top-level windows form one list together.
HWND WINAPI GetWindow(HWND hwnd, UINT command) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return nullptr;
  if (command == GW_OWNER) return w->owner;
  if (command == GW_CHILD) {
    for (auto& [value, other] : AllWindows())
      if (other->parent == hwnd && !IsTopLevel(*other)) return other->handle;
    return nullptr;
  }
  std::vector<HWND> siblings;
  for (auto& [value, other] : AllWindows())
    if (IsTopLevel(*other) == IsTopLevel(*w) && other->parent == w->parent) siblings.push_back(other->handle);
  auto it = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (command) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    // The bounds are checked before stepping, so the last window has no next one and the first has
    // no previous one.
    case GW_HWNDNEXT: return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != siblings.begin() && it != siblings.end() ? *(it - 1) : nullptr;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HWND WINAPI GetDesktopWindow(void) {
  ManagerState& m = Manager();
  // The handle is made on first request. Until then Manager().desktop is null, which is why other
  // functions test hwnd for null before comparing.
  if (m.desktop == nullptr) m.desktop = NewHandle<HWND>();
  return m.desktop;
}

HWND WINAPI GetForegroundWindow(void) { return ActiveWindow(); }
HWND WINAPI GetActiveWindow(void) { return ActiveWindow(); }

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return FALSE;
  ActivateWindow(hwnd);
  return TRUE;
}

// Returns the window that was active before the call, and null if there was none or the handle is
// unknown.
HWND WINAPI SetActiveWindow(HWND hwnd) {
  const HWND previous = ActiveWindow();
  if (FindWindowRecord(hwnd) == nullptr) return nullptr;
  ActivateWindow(hwnd);
  return previous;
}

HWND WINAPI GetFocus(void) { return FocusWindow(); }

// Returns the earlier focus window. Focus needs an active top-level window, so that window is
// activated first. m.focus is set before any message, so GetFocus gives the new window inside
// WM_KILLFOCUS.
HWND WINAPI SetFocus(HWND hwnd) {
  ManagerState& m = Manager();
  const HWND previous = FocusWindow();
  if (hwnd != nullptr && FindWindowRecord(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (hwnd == previous) return previous;
  if (hwnd != nullptr && TopLevelOf(hwnd) != ActiveWindow()) ActivateWindow(hwnd);
  // Activation may already have given this window the focus through a nested call, which then sent
  // the messages itself.
  if (m.focus == hwnd) return previous;
  m.focus = hwnd;
  if (previous != nullptr) CallWindowProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may destroy the new window or move the focus on. WM_SETFOCUS then
  // must not go to a window that no longer has the focus.
  if (hwnd != nullptr && FindWindowRecord(hwnd) != nullptr && m.focus == hwnd)
    CallWindowProcedure(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

// A null argument matches everything. The title is compared with case against the stored one,
// without asking the window. An unregistered class matches nothing, since FindClass gives null and
// no window has a null class.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  for (auto& [value, w] : AllWindows()) {
    if (!IsTopLevel(*w) || w->destroying) continue;
    if (className != nullptr && FindClass(className) != w->windowClass) continue;
    if (windowName != nullptr && w->title != windowName) continue;
    return w->handle;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Window and class longs

namespace velpin::win32 {
namespace {

// Procedure pointers do not fit in the 32-bit calls: those hand out ids,
// which SetWindowLongA, SetWindowLongPtrA and CallWindowProcA take back.
constexpr LONG_PTR kProcedureIdBase = 0x7FFF0000;

// The position in this list is the id, so entries must not be removed or reordered.
std::vector<WNDPROC>& ProcedureIds() {
  static Immortal<std::vector<WNDPROC>> ids;
  return *ids;
}

// The first procedure gets 0x7FFF0000, the next 0x7FFF0001, and asking again for the same one
// returns the same id. The cap of 0xFFFF entries keeps the highest id at 0x7FFFFFFE, still a
// positive LONG. A full list gives 0.
LONG ProcedureId(WNDPROC procedure) {
  auto& ids = ProcedureIds();
  auto it = std::find(ids.begin(), ids.end(), procedure);
  if (it == ids.end()) {
    if (ids.size() >= 0xFFFF) return 0;
    ids.push_back(procedure);
    it = ids.end() - 1;
  }
  return static_cast<LONG>(kProcedureIdBase + (it - ids.begin()));
}

}  // namespace

// Translates just the ids handed out so far; any other value is taken as a real pointer and
// returned unchanged.
WNDPROC ResolveProcedure(WNDPROC procedure) {
  const auto value = reinterpret_cast<LONG_PTR>(procedure);
  const auto& ids = ProcedureIds();
  if (value >= kProcedureIdBase && value < kProcedureIdBase + static_cast<LONG_PTR>(ids.size()))
    return ids[static_cast<size_t>(value - kProcedureIdBase)];
  return procedure;
}

}  // namespace velpin::win32

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->procedure);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(IsTopLevel(*w) ? w->owner : w->parent);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return reinterpret_cast<LONG_PTR>(w->menu);
    default:
      // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, index 8 works and 9
      // does not. The sign is tested first because a negative index would turn into a huge size_t.
      // memcpy is used because the offset need not be aligned.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v = 0;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(1413);  // ERROR_INVALID_INDEX
      return 0;
  }
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      // Visibility, minimised and maximised states change only through
      // ShowWindow; the frame changes at once (the next SetWindowPos with
      // SWP_FRAMECHANGED tells the window).
      const DWORD keep = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_CHILD;
      // The kept bits come from the old style whatever the caller passes. Changing WS_CHILD here
      // would also change what the parent, owner and menu fields mean.
      w->style = (static_cast<DWORD>(value) & ~keep) | (w->style & keep);
      SyncToBackend(*w);
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      SyncToBackend(*w);
      return old;
    case GWLP_WNDPROC:
      if (value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->procedure);
      // Takes either a real pointer or an id from GetWindowLongA, so the window stores a callable
      // procedure in both cases.
      w->procedure = ResolveProcedure(reinterpret_cast<WNDPROC>(value));
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWLP_ID:
      // A top-level window has a menu in this field, not an id, so the request ends as an invalid
      // index.
      if (IsTopLevel(*w)) break;
      old = reinterpret_cast<LONG_PTR>(w->menu);
      w->menu = reinterpret_cast<HMENU>(value);
      return old;
    case GWLP_HWNDPARENT:
      // Changes the owner of a top-level window; a child's parent cannot be changed this way.
      if (!IsTopLevel(*w)) break;
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
      }
      break;
  }
  SetLastError(1413);  // ERROR_INVALID_INDEX
  return 0;
}

LONG WINAPI GetWindowLongA(HWND hwnd, int index) {
  Window* w = FindWindowRecord(hwnd);
  if (w != nullptr && index >= 0) {
    // The 32-bit call needs just 4 bytes, so it can read the last 4 extra bytes, where the
    // pointer-sized call would not fit.
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(1413);
      return 0;
    }
    LONG v = 0;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  // A procedure pointer cut to 32 bits could not be called, so an id is handed out instead.
  if (index == GWLP_WNDPROC && w != nullptr) return ProcedureId(w->procedure);
  return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value) {
  Window* w = FindWindowRecord(hwnd);
  if (w != nullptr && index >= 0) {
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) {
      SetLastError(1413);
      return 0;
    }
    LONG old = 0;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
  }
  if (index == GWLP_WNDPROC) {
    if (w == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // An id such as 0x7FFF0001 becomes the second registered procedure. A value that comes back
    // unchanged was not an id and is refused below.
    const WNDPROC procedure = ResolveProcedure(reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(value)));
    if (reinterpret_cast<LONG_PTR>(procedure) == value) {
      // Only an id from GetWindowLongA names a procedure in 32 bits.
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The old procedure is returned as an id too, so a program that subclasses a window can pass
    // it to CallWindowProcA or set it again later.
    const LONG old = ProcedureId(w->procedure);
    w->procedure = procedure;
    return old;
  }
  // Instance and owner handles are handle values and fit in 32 bits.
  return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

// The window just leads to its class: the values are shared by all windows of that class.
ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const WindowClass& c = *w->windowClass;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.procedure);
    case GCL_STYLE: return c.style;
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.windowExtraBytes);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.classExtraBytes);
    case GCW_ATOM: return c.atom;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(ULONG_PTR) <= c.extra.size()) {
        ULONG_PTR v = 0;
        std::memcpy(&v, c.extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(1413);
      return 0;
  }
}

ULONG_PTR WINAPI SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WindowClass& c = *w->windowClass;
  // Read before the switch overwrites the field.
  ULONG_PTR old = GetClassLongPtrA(hwnd, index);
  switch (index) {
    case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: c.icon = reinterpret_cast<HICON>(value); break;
    case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(value); break;
    // Affects windows created later, since each window copies the procedure at creation. A new
    // class cursor, in contrast, shows on existing windows too, because WM_SETCURSOR reads it from
    // the class.
    case GCLP_WNDPROC: c.procedure = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= c.extra.size()) {
        std::memcpy(c.extra.data() + index, &value, sizeof value);
        break;
      }
      SetLastError(1413);
      return 0;
  }
  return old;
}

// Handle values fit in 32 bits, so the class cursor, icon and brush read
// back whole through the 32-bit call.
DWORD WINAPI GetClassLongA(HWND hwnd, int index) { return static_cast<DWORD>(GetClassLongPtrA(hwnd, index)); }
DWORD WINAPI SetClassLongA(HWND hwnd, int index, LONG value) {
  return static_cast<DWORD>(SetClassLongPtrA(hwnd, index, value));
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || buffer == nullptr || size <= 0) {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::string& name = w->windowClass->name;
  // One byte is kept for the terminator: "Button" in a buffer of 4 gives "But" and returns 3.
  const int n = std::min<int>(static_cast<int>(name.size()), size - 1);
  std::memcpy(buffer, name.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

// ---------------------------------------------------------------------------
// Text

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Goes through the window procedure, so a window can handle its text itself. The stored title
  // changes when WM_SETTEXT reaches DefWindowProcA.
  return static_cast<BOOL>(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Terminated first, so the buffer holds an empty string if the window is unknown or its
  // procedure writes nothing.
  buffer[0] = '\0';
  if (FindWindowRecord(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  if (FindWindowRecord(hwnd) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------
// Geometry

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd != nullptr && hwnd == Manager().desktop) {
    *rect = DesktopRect();
    return TRUE;
  }
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT r = w->rect;
  // A child's rectangle is stored relative to the parent's client area and is shifted to the
  // screen here.
  if (!IsTopLevel(*w)) {
    if (Window* parent = FindWindowRecord(w->parent)) {
      const POINT o = ClientOriginOnScreen(*parent);
      r.left += o.x;
      r.right += o.x;
      r.top += o.y;
      r.bottom += o.y;
    }
  }
  *rect = r;
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd != nullptr && hwnd == Manager().desktop) {
    *rect = DesktopRect();
    return TRUE;
  }
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = ClientRectOf(*w);
  return TRUE;
}

// The insert-after window is ignored, so this call does not reorder windows except through
// activation. WM_SHOWWINDOW is sent just when visibility really changes, and before the change.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool show = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
  const bool hide = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  if (show) CallWindowProcedure(hwnd, WM_SHOWWINDOW, TRUE, 0);
  if (hide) CallWindowProcedure(hwnd, WM_SHOWWINDOW, FALSE, 0);
  w = FindWindowRecord(hwnd);
  if (w == nullptr) return FALSE;
  // Moving a minimised or maximised window changes the place it is restored to.
  if ((IsMinimised(*w) || IsMaximised(*w)) && !(flags & (SWP_NOMOVE | SWP_NOSIZE))) {
    // Applies when the call sets both place and size: the window leaves the minimised or maximised
    // state and takes the given rectangle as a normal window.
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  }
  return MoveWindowRecord(hwnd, x, y, cx, cy, flags) ? TRUE : FALSE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The reverse of ClientRectOf: grows a client rectangle to the outer one. For 640 by 480 at (0, 0)
// with sizing frame, caption and no menu it gives (-4, -23) to (644, 484), which is 648 by 507.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT in = FrameInsets(style, exStyle, menu != FALSE);
  rect->left = Saturate(static_cast<long long>(rect->left) - in.left);
  rect->top = Saturate(static_cast<long long>(rect->top) - in.top);
  rect->right = Saturate(static_cast<long long>(rect->right) + in.right);
  rect->bottom = Saturate(static_cast<long long>(rect->bottom) + in.bottom);
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point) {
  Window* w = FindWindowRecord(hwnd);
  // The desktop handle has no record but is valid, and its client origin is the screen origin, so
  // its points need no change. A null window fails.
  if (point == nullptr || (w == nullptr && !(hwnd != nullptr && hwnd == Manager().desktop))) return FALSE;
  if (w == nullptr) return TRUE;
  const POINT o = ClientOriginOnScreen(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point) {
  Window* w = FindWindowRecord(hwnd);
  if (point == nullptr || (w == nullptr && !(hwnd != nullptr && hwnd == Manager().desktop))) return FALSE;
  if (w == nullptr) return TRUE;
  const POINT o = ClientOriginOnScreen(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

// Tries top-level windows from the most recent down and then descends into children. Right and
// bottom edges are exclusive, so adjoining windows do not both claim a point. With no hit the
// desktop is returned.
HWND WINAPI WindowFromPoint(POINT p) {
  const ManagerState& m = Manager();
  for (auto it = m.zOrder.rbegin(); it != m.zOrder.rend(); ++it) {
    Window* w = FindWindowRecord(*it);
    if (w == nullptr || !(w->style & WS_VISIBLE) || IsMinimised(*w)) continue;
    if (p.x >= w->rect.left && p.x < w->rect.right && p.y >= w->rect.top && p.y < w->rect.bottom) {
      // The deepest visible child under the point.
      HWND found = w->handle;
      bool descended = true;
      // Each round looks for a visible child of the window found so far and goes one level down.
      // It ends when no child contains the point. Among overlapping siblings the one with the
      // lowest handle wins.
      while (descended) {
        descended = false;
        for (auto& [value, c] : AllWindows()) {
          if (c->parent != found || IsTopLevel(*c) || !(c->style & WS_VISIBLE)) continue;
          RECT r;
          GetWindowRect(c->handle, &r);
          if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
            found = c->handle;
            descended = true;
            break;
          }
        }
      }
      return found;
    }
  }
  return GetDesktopWindow();
}

// The frame sizes come from the same constants as FrameInsets, so a program that computes its
// layout from these numbers agrees with the real client area. Unknown indexes give 0.
int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CXFULLSCREEN:
      return static_cast<int>(host::GetBackend().DesktopMode().width);
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
      return static_cast<int>(host::GetBackend().DesktopMode().height);
    // A full-screen client area still leaves room for a caption: 1080 - 19 = 1061.
    case SM_CYFULLSCREEN: return static_cast<int>(host::GetBackend().DesktopMode().height) - kCaptionHeight;
    case SM_CXMAXIMIZED: return static_cast<int>(host::GetBackend().DesktopMode().width) + 2 * kSizingFrame;
    case SM_CYMAXIMIZED: return static_cast<int>(host::GetBackend().DesktopMode().height) + 2 * kSizingFrame;
    // Matches the default maximum in MinMaxInfo for a window with a sizing frame: 1920 + 8 + 12 =
    // 1940.
    case SM_CXMAXTRACK: return static_cast<int>(host::GetBackend().DesktopMode().width) + 2 * kSizingFrame + 12;
    case SM_CYMAXTRACK: return static_cast<int>(host::GetBackend().DesktopMode().height) + 2 * kSizingFrame + 12;
    case SM_CYCAPTION: return kCaptionHeight;
    case SM_CYMENU: return kMenuBarHeight;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return kSizingFrame;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME: return kFixedFrame;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXEDGE:
    case SM_CYEDGE: return kClientEdge;
    case SM_CXMINTRACK: return kMinTrackWidth;
    case SM_CYMINTRACK: return kMinTrackHeight;
    case SM_CXMIN: return kMinTrackWidth;
    case SM_CYMIN: return kMinTrackHeight;
    case SM_CXSIZE:
    case SM_CYSIZE: return kCaptionHeight - 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS: return 1;
    case SM_SWAPBUTTON: return 0;
    default: return 0;
  }
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT, PVOID param, UINT) {
  switch (action) {
    case SPI_GETWORKAREA:
      // No part of the desktop is reserved, so the work area is the whole desktop. A null pointer
      // falls through to the invalid-parameter error.
      if (param == nullptr) break;
      *static_cast<RECT*>(param) = DesktopRect();
      return TRUE;
    case SPI_GETSCREENSAVERRUNNING:
    case SPI_GETSCREENSAVEACTIVE:
      if (param == nullptr) break;
      *static_cast<BOOL*>(param) = FALSE;
      return TRUE;
    // Accepted without any effect, so a program that turns the screen saver off and on sees
    // success.
    case SPI_SETSCREENSAVEACTIVE: return TRUE;
    case SPI_GETWHEELSCROLLLINES:
      if (param == nullptr) break;
      *static_cast<UINT*>(param) = 3;
      return TRUE;
    default: break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// ---------------------------------------------------------------------------
// Painting state

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  if (hwnd == nullptr) {
    // A null handle marks every window. The erase flag adds up: once set it stays until the window
    // is validated, even if later calls pass FALSE.
    for (auto& [value, w] : AllWindows()) {
      w->needsPaint = true;
      w->eraseBackground = w->eraseBackground || erase;
    }
    return TRUE;
  }
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The rectangle is ignored: a window is either wholly valid or wholly in need of painting.
  w->needsPaint = true;
  w->eraseBackground = w->eraseBackground || erase;
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) {
    if (hwnd == nullptr) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->needsPaint = false;
  w->eraseBackground = false;
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr) return FALSE;
  // Since no region is kept, the update area is the whole client area or empty.
  if (rect != nullptr) *rect = w->needsPaint ? ClientRectOf(*w) : RECT{0, 0, 0, 0};
  return w->needsPaint ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Default window procedure

LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindowRecord(hwnd);
  // Messages for a window that no longer exists are answered with 0, so the cases below can use w
  // until they send a message themselves.
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName)) w->title = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      // For either value of wParam lParam points at a RECT first, since NCCALCSIZE_PARAMS begins
      // with rgrc[0]. The outer rectangle is shrunk in place to the client area.
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r != nullptr) {
        const RECT in = FrameInsets(w->style, w->exStyle, w->menu != nullptr && IsTopLevel(*w));
        r->left += in.left;
        r->top += in.top;
        r->right -= in.right;
        r->bottom -= in.bottom;
      }
      return 0;
    }
    case WM_CLOSE:
      // Destroys the window, so w must not be touched afterwards.
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      w->title = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
      SyncToBackend(*w);
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPSTR>(lParam);
      const int size = static_cast<int>(wParam);
      if (buffer == nullptr || size <= 0) return 0;
      // Leaves room for the terminator and returns the length without it.
      const int n = std::min<int>(static_cast<int>(w->title.size()), size - 1);
      std::memcpy(buffer, w->title.data(), static_cast<size_t>(n));
      buffer[n] = '\0';
      return n;
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->title.size());
    case WM_PAINT:
      // Validates, as BeginPaint and EndPaint would, without needing a DC.
      w->needsPaint = false;
      w->eraseBackground = false;
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_NCPAINT: return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_NCHITTEST: {
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT outer;
      GetWindowRect(hwnd, &outer);
      if (p.x < outer.left || p.x >= outer.right || p.y < outer.top || p.y >= outer.bottom) return HTNOWHERE;
      const POINT o = ClientOriginOnScreen(*w);
      const RECT c = ClientRectOf(*w);
      if (p.x >= o.x && p.x < o.x + c.right && p.y >= o.y && p.y < o.y + c.bottom) return HTCLIENT;
      const RECT in = FrameInsets(w->style, w->exStyle, false);
      // The caption is the strip between the top frame and the client area: with a sizing frame,
      // rows 4 to 22 of the window. The insets are taken without the menu, so a point on the menu
      // bar counts as border.
      if ((w->style & WS_CAPTION) == WS_CAPTION && p.y < outer.top + in.top && p.y >= outer.top + in.left)
        return HTCAPTION;
      return HTBORDER;
    }
    case WM_SETCURSOR: {
      // The parent decides first; in the client area the class cursor is set.
      if (!IsTopLevel(*w) && w->parent != nullptr) {
        // Each level asks its own parent first, so the outermost window decides before the inner
        // ones. TRUE ends the search.
        if (CallWindowProcedure(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
        w = FindWindowRecord(hwnd);
        if (w == nullptr) return FALSE;
      }
      if (LOWORD(lParam) == HTCLIENT && w->windowClass->cursor != nullptr) {
        SetCursor(w->windowClass->cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off: 0xF012 becomes
      // 0xF010, SC_MOVE.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: return SendMessageA(hwnd, WM_CLOSE, 0, 0);
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_SIZE:
        case SC_MOVE: {
          // The move/size loop: nothing is dragged without a pointer, but the
          // protocol brackets it as on the platform.
          CallWindowProcedure(hwnd, WM_ENTERSIZEMOVE, 0, 0);
          CallWindowProcedure(hwnd, WM_EXITSIZEMOVE, 0, 0);
          return 0;
        }
        default: return 0;
      }
    case WM_SYSKEYDOWN:
      // 0x2000 in the high word is bit 29 of lParam, set while ALT is down. ALT+F4 thus runs
      // through SC_CLOSE and WM_CLOSE, and the window can stop it at either step.
      if (wParam == VK_F4 && (HIWORD(lParam) & 0x2000)) SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSKEYUP:
      // The default handling of SC_KEYMENU does nothing here, but the window's own procedure gets
      // to see the command.
      if (wParam == VK_MENU || wParam == VK_F10) SendMessageA(hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos == nullptr) return 0;
      // WM_SIZE and WM_MOVE start here. A procedure that handles WM_WINDOWPOSCHANGED without
      // passing it on does not get them for that change.
      if (!(pos->flags & SWP_NOSIZE) || !(pos->flags & SWP_NOMOVE)) {
        const RECT client = ClientRectOf(*w);
        const bool sized = !(pos->flags & SWP_NOSIZE);
        const bool moved = !(pos->flags & SWP_NOMOVE);
        if (sized) {
          const WPARAM kind = IsMinimised(*w) ? SIZE_MINIMIZED : IsMaximised(*w) ? SIZE_MAXIMIZED : SIZE_RESTORED;
          CallWindowProcedure(hwnd, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
          // The WM_SIZE handler may destroy the window, and the move part below needs the record.
          w = FindWindowRecord(hwnd);
          if (w == nullptr) return 0;
        }
        if (moved) {
          POINT origin = ClientOriginOnScreen(*w);
          // WM_MOVE carries the client origin: in screen coordinates for a top-level window, in
          // the parent's client coordinates for a child.
          if (!IsTopLevel(*w)) {
            const RECT in = FrameInsets(w->style, w->exStyle, false);
            origin = POINT{w->rect.left + in.left, w->rect.top + in.top};
          }
          CallWindowProcedure(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        }
      }
      return 0;
    }
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_SHOWWINDOW:
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SIZE:
    case WM_MOVE:
    case WM_CREATE:
    case WM_DESTROY:
    case WM_NCDESTROY:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_CONTEXTMENU:
      // Passed up from child to parent until a window handles it or the top-level window is
      // reached.
      if (!IsTopLevel(*w) && w->parent != nullptr) return SendMessageA(w->parent, message, wParam, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      if (!IsTopLevel(*w) && w->parent != nullptr) return SendMessageA(w->parent, message, wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      // The platform asks for a context menu when the right button comes up.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_RBUTTONUP carries client coordinates but WM_CONTEXTMENU needs screen coordinates.
      ClientToScreen(hwnd, &p);
      return SendMessageA(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(p.x, p.y));
    }
    case WM_POWERBROADCAST: return TRUE;
    default: return 0;
  }
}
