// The window manager's state, shared by the files of platform/win32: window
// classes, windows with their geometry, activation, focus and capture. One
// window thread per process (the platform's rule for these programs), so
// nothing here is locked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velpin::win32 {

struct WindowClass {
  std::string name;
  std::string menuName;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  int classExtraBytes = 0;
  int windowExtraBytes = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
  std::vector<std::uint8_t> extra;
};

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC procedure = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;
  HWND parent = nullptr;  // WS_CHILD windows only
  HWND owner = nullptr;
  HMENU menu = nullptr;  // a child's id when WS_CHILD
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  std::vector<std::uint8_t> extra;
  // Outer rectangle: screen coordinates for top-level windows, the parent's
  // client coordinates for children.
  RECT rect{};
  RECT restoredRect{};  // while minimised or maximised
  bool needsPaint = false;
  bool eraseBackground = false;
  bool created = false;     // WM_NCCREATE accepted
  bool destroying = false;  // WM_DESTROY sent
  bool fullscreen = false;
  POINT minTrack{0, 0};  // from the last WM_GETMINMAXINFO
  bool sizeMovePending = true;  // WM_SIZE and WM_MOVE not sent yet
};

// Fixed system metrics: the frame and caption sizes of every window.
constexpr int kCaptionHeight = 19;   // SM_CYCAPTION
constexpr int kMenuBarHeight = 19;   // SM_CYMENU
constexpr int kSizingFrame = 4;      // SM_CXSIZEFRAME, SM_CYSIZEFRAME
constexpr int kFixedFrame = 3;       // SM_CXFIXEDFRAME, SM_CYFIXEDFRAME
constexpr int kBorder = 1;           // SM_CXBORDER, SM_CYBORDER
constexpr int kClientEdge = 2;       // SM_CXEDGE, SM_CYEDGE
constexpr int kMinTrackWidth = 112;  // SM_CXMINTRACK
constexpr int kMinTrackHeight = 27;  // SM_CYMINTRACK
constexpr int kMinimisedWidth = 160;
constexpr int kMinimisedHeight = 28;
constexpr int kMinimisedPosition = -32000;

// Live windows only (not destroyed, WM_NCCREATE accepted or under way).
Window* FindWindowRecord(HWND hwnd);
std::map<std::uintptr_t, std::unique_ptr<Window>>& AllWindows();

// The frame added around a client area of this style: left, top, right, bottom.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu);
RECT ClientRectOf(const Window& w);          // in the window's own client coordinates
POINT ClientOriginOnScreen(const Window& w);  // screen position of client (0, 0)
bool IsTopLevel(const Window& w);
bool IsMinimised(const Window& w);
bool IsMaximised(const Window& w);
HWND TopLevelOf(HWND hwnd);

LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A procedure, or the one a 32-bit procedure id from GetWindowLongA names.
WNDPROC ResolveProcedure(WNDPROC procedure);

// Moves and sizes with WM_WINDOWPOSCHANGING / WM_WINDOWPOSCHANGED, as
// SetWindowPos does; cx, cy are the outer size.
bool MoveWindowRecord(HWND hwnd, int x, int y, int cx, int cy, UINT flags);
// Applies a window-manager resize of the client area (min/max track sizes
// enforced), bracketed by WM_ENTERSIZEMOVE / WM_EXITSIZEMOVE.
void ResizeFromHost(HWND hwnd, int clientWidth, int clientHeight);
void MoveFromHost(HWND hwnd, int clientX, int clientY);
void ActivateWindow(HWND hwnd);
void DeactivateApp();
// The window that scripted events go to: the active top-level window, else
// the most recent visible top-level window.
HWND MainWindow();
// Tells the backend how a top-level window now looks.
void SyncToBackend(const Window& w);
// Windows needing WM_PAINT, in creation order.
HWND NextWindowToPaint(HWND filter);
void MinMaxInfo(HWND hwnd, MINMAXINFO* info);

// Queue state dropped for a destroyed window.
void ForgetWindowMessages(HWND hwnd);
// Input state (capture, focus) dropped for a destroyed window.
void ForgetWindowInput(HWND hwnd);

HWND FocusWindow();
HWND ActiveWindow();

}  // namespace velpin::win32
