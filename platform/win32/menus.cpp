// Menus, accelerators and rectangle helpers. The programs carry no resources,
// so every menu or accelerator table they load is absent: loading gives null
// and the calls that need one fail harmlessly.
#include <windows.h>

#include <algorithm>

#include "win32/window_manager.h"

using namespace velpin::win32;

namespace {
// Answers the menu and accelerator calls without creating a menu, and does the integer arithmetic
// on rectangles. No handle passes for a menu here: IsMenu refuses each one, and SetMenu accepts
// just null, so it can only clear the menu field that GetMenu reads back. Rectangles are
// half-open, with the right and bottom edges outside, and the emptiness, hit, intersection and
// union tests all rest on that. The rectangle functions keep no state and leave the last error
// alone when given null.
constexpr DWORD kNoResourceSection = 1812;  // ERROR_RESOURCE_DATA_NOT_FOUND
constexpr DWORD kInvalidMenuHandle = 1401;  // ERROR_INVALID_MENU_HANDLE
constexpr DWORD kInvalidAccelHandle = 1403; // ERROR_INVALID_ACCEL_HANDLE
}  // namespace

HMENU WINAPI LoadMenuA(HINSTANCE, LPCSTR) {
  SetLastError(kNoResourceSection);
  return nullptr;
}

HMENU WINAPI GetMenu(HWND hwnd) {
  Window* w = FindWindowRecord(hwnd);
  // On the platform a child window's menu argument is its control identifier, so the field is read
  // as a menu for top-level windows only.
  if (w == nullptr || !IsTopLevel(*w)) return nullptr;
  return w->menu;
}

BOOL WINAPI IsMenu(HMENU) { return FALSE; }

BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
  Window* w = FindWindowRecord(hwnd);
  if (w == nullptr || !IsTopLevel(*w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only removal can succeed, and it returns TRUE even when the window had no menu.
  if (menu != nullptr) {
    SetLastError(kInvalidMenuHandle);
    return FALSE;
  }
  w->menu = nullptr;
  return TRUE;
}

BOOL WINAPI DestroyMenu(HMENU) {
  SetLastError(kInvalidMenuHandle);
  return FALSE;
}

HMENU WINAPI GetSubMenu(HMENU, int) { return nullptr; }
HMENU WINAPI GetSystemMenu(HWND, BOOL) { return nullptr; }

BOOL WINAPI TrackPopupMenuEx(HMENU, UINT, int, int, HWND, LPTPMPARAMS) {
  SetLastError(kInvalidMenuHandle);
  return FALSE;
}

BOOL WINAPI TrackPopupMenu(HMENU, UINT, int, int, int, HWND, const RECT*) {
  SetLastError(kInvalidMenuHandle);
  return FALSE;
}

DWORD WINAPI CheckMenuItem(HMENU, UINT, UINT) { return static_cast<DWORD>(-1); }
// As a BOOL, -1 is non-zero, so a caller has to compare with -1 rather than test for truth.
BOOL WINAPI EnableMenuItem(HMENU, UINT, UINT) { return -1; }
BOOL WINAPI DrawMenuBar(HWND hwnd) { return FindWindowRecord(hwnd) != nullptr ? TRUE : FALSE; }

HACCEL WINAPI LoadAcceleratorsA(HINSTANCE, LPCSTR) {
  SetLastError(kNoResourceSection);
  return nullptr;
}

// Zero means the message was not consumed, so a message loop goes on to translate and dispatch it.
int WINAPI TranslateAcceleratorA(HWND, HACCEL table, LPMSG) {
  if (table == nullptr) SetLastError(kInvalidAccelHandle);
  return 0;
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL) { return FALSE; }

// ---------------------------------------------------------------------------
// Rectangles

BOOL WINAPI SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (r == nullptr) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL WINAPI CopyRect(LPRECT dst, const RECT* src) {
  if (dst == nullptr || src == nullptr) return FALSE;
  *dst = *src;
  return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT* r) {
  // Null counts as empty, and so does an inverted rectangle.
  return r == nullptr || r->right <= r->left || r->bottom <= r->top ? TRUE : FALSE;
}

BOOL WINAPI PtInRect(const RECT* r, POINT p) {
  // In {0, 0, 10, 10} the point (9, 9) is inside and (10, 9) is not.
  return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}

BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  // Negative amounts shrink and may invert: {0, 0, 10, 10} by -6 gets left 6 and right 4, which
  // IsRectEmpty then reports as empty.
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (dst == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Worked out in a local, so dst may be the same rectangle as a or b. {0, 0, 10, 10} and {5, 5,
  // 20, 20} give {5, 5, 10, 10}; rectangles that merely share an edge give an empty one.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL WINAPI UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (dst == nullptr || a == nullptr || b == nullptr) return FALSE;
  const bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *dst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  // An empty operand is left out so that its coordinates do not stretch the result: {0, 0, 0, 0}
  // with {5, 5, 10, 10} gives the second, not {0, 0, 10, 10}.
  if (ea) *dst = *b;
  else if (eb) *dst = *a;
  else *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
  return TRUE;
}

BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                 a->bottom == b->bottom
             ? TRUE
             : FALSE;
}
