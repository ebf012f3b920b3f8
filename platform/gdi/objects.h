// The GDI object table: every handle this module hands out (device contexts,
// fonts, bitmaps, brushes, pens, icons and cursors) maps to one object here.
// A handle is looked up with its expected kind, so a foreign or stale handle,
// or one of another kind, is simply not found.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include "gdi/pixels.h"
#include "win32/handles.h"

namespace velpin::gdi {

enum class Kind { Dc, Font, Bitmap, Brush, Pen, Icon };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  bool stock = false;   // never deleted; may be selected into any number of contexts
  int selections = 0;   // number of contexts that have it selected
};

struct RealFont;

struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTA logfont{};
  std::shared_ptr<RealFont> real;  // realised on first use
  bool realisationFailed = false;
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  Pixels pixels;
  bool dibSection = false;
  BITMAPINFOHEADER dibHeader{};  // as GetObjectA reports it for a DIB section
  HDC selectedInto = nullptr;    // a bitmap lives in at most one memory context
};

struct Brush : Object {
  Brush() : Object(Kind::Brush) {}
  LOGBRUSH logbrush{};
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  LOGPEN logpen{};
};

struct Dc : Object {
  Dc() : Object(Kind::Dc) {}
  bool memory = false;     // CreateCompatibleDC; otherwise a screen context from GetDC
  HWND window = nullptr;   // the window GetDC was called for (null: the screen)
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP | TA_NOUPDATECP;
  int mapMode = MM_TEXT;
  POINT position{0, 0};
};

struct Icon : Object {
  Icon() : Object(Kind::Icon) {}
  bool isIcon = false;
  DWORD hotX = 0;
  DWORD hotY = 0;
  Pixels mask;                    // monochrome: twice the image's height without a colour image
  std::unique_ptr<Pixels> color;  // null for a monochrome cursor or icon
};

template <typename T>
constexpr Kind KindOf();
template <> constexpr Kind KindOf<Dc>() { return Kind::Dc; }
template <> constexpr Kind KindOf<Font>() { return Kind::Font; }
template <> constexpr Kind KindOf<Bitmap>() { return Kind::Bitmap; }
template <> constexpr Kind KindOf<Brush>() { return Kind::Brush; }
template <> constexpr Kind KindOf<Pen>() { return Kind::Pen; }
template <> constexpr Kind KindOf<Icon>() { return Kind::Icon; }

class ObjectTable {
 public:
  // Every public function holds this for its whole call; GDI calls made from
  // inside the module (TextOutA -> ExtTextOutA) take it again.
  std::recursive_mutex mutex;

  // Takes ownership and returns the new handle, or null when out of memory.
  template <typename H>
  H Add(std::unique_ptr<Object> object) {
    const std::uintptr_t value = win32::NewHandleValue();
    try {
      objects_.emplace(value, std::move(object));
    } catch (...) {
      return nullptr;
    }
    return reinterpret_cast<H>(value);
  }

  Object* Find(const void* handle) const {
    const auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second.get();
  }

  template <typename T>
  T* Find(const void* handle) const {
    Object* o = Find(handle);
    return o != nullptr && o->kind == KindOf<T>() ? static_cast<T*>(o) : nullptr;
  }

  void Remove(const void* handle) { objects_.erase(reinterpret_cast<std::uintptr_t>(handle)); }

 private:
  std::unordered_map<std::uintptr_t, std::unique_ptr<Object>> objects_;
};

// A T constructed on first use and never destroyed: GDI may be called from
// static constructors and destructors of other modules in any order.
template <typename T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T();
  return *object;
}

// The one table of the process. It is never destroyed, so that GDI calls made
// by other static destructors at exit still find a valid (if empty) table.
ObjectTable& Objects();

// The stock object of GetStockObject's index (created on first use), or null.
HGDIOBJ StockObject(int index);

// The 1 x 1 monochrome bitmap that a new memory context starts with.
HBITMAP DefaultBitmap();

// The bitmap a context draws into: the one selected into a memory context,
// or null for a screen context (nothing here draws on the screen).
inline Bitmap* Target(const Dc& dc) { return dc.memory ? Objects().Find<Bitmap>(dc.bitmap) : nullptr; }

// Screen size that GetDeviceCaps and screen-compatible bitmaps use.
struct ScreenInfo {
  int width;
  int height;
};
ScreenInfo Screen();

// False for a handle that the window manager does not know as a window.
bool IsLiveWindow(HWND hwnd);

}  // namespace velpin::gdi
