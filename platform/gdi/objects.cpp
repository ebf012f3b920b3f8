// The object table, stock objects, device contexts and selection.
#include "gdi/objects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

namespace velpin::gdi {
namespace {

// Handles of the shared objects, made on first request. Null means not made yet, or that making it
// failed.
struct Stock {
  std::array<HGDIOBJ, DC_PEN + 1> objects{};
  HBITMAP defaultBitmap = nullptr;
};

struct State {
  ObjectTable table;
  Stock stock;
};

State& TheState() { return Immortal<State>(); }

// Turns an allocation failure into null, so the API functions can report it by return value
// instead of letting bad_alloc out to their callers.
template <typename T>
std::unique_ptr<T> MakeObject() {
  try {
    return std::make_unique<T>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HGDIOBJ MakeStockBrush(UINT style, COLORREF color) {
  auto b = MakeObject<Brush>();
  if (!b) return nullptr;
  // The flag makes DeleteObject report success without removing the object, so a program that
  // deletes a stock handle does not take it away from the others.
  b->stock = true;
  b->logbrush = {style, color, 0};
  return Objects().Add<HGDIOBJ>(std::move(b));
}

HGDIOBJ MakeStockPen(UINT style, COLORREF color) {
  auto p = MakeObject<Pen>();
  if (!p) return nullptr;
  p->stock = true;
  p->logpen = {style, {1, 0}, color};
  return Objects().Add<HGDIOBJ>(std::move(p));
}

// Stock fonts name fontconfig's generic families, which always resolve.
HGDIOBJ MakeStockFont(LONG height, LONG weight, BYTE pitchAndFamily, const char* face) {
  auto f = MakeObject<Font>();
  if (!f) return nullptr;
  f->stock = true;
  f->logfont.lfHeight = height;
  f->logfont.lfWeight = weight;
  f->logfont.lfCharSet = ANSI_CHARSET;
  f->logfont.lfQuality = DEFAULT_QUALITY;
  f->logfont.lfPitchAndFamily = pitchAndFamily;
  std::strncpy(f->logfont.lfFaceName, face, LF_FACESIZE - 1);
  return Objects().Add<HGDIOBJ>(std::move(f));
}

// Makes a new object on each call; StockObject keeps the result so that an index has one handle.
// Indexes without an object give null.
HGDIOBJ MakeStock(int index) {
  switch (index) {
    case WHITE_BRUSH: return MakeStockBrush(BS_SOLID, 0xFFFFFF);
    case LTGRAY_BRUSH: return MakeStockBrush(BS_SOLID, 0xC0C0C0);
    case GRAY_BRUSH: return MakeStockBrush(BS_SOLID, 0x808080);
    case DKGRAY_BRUSH: return MakeStockBrush(BS_SOLID, 0x404040);
    case BLACK_BRUSH: return MakeStockBrush(BS_SOLID, 0x000000);
    case NULL_BRUSH: return MakeStockBrush(BS_NULL, 0);
    case DC_BRUSH: return MakeStockBrush(BS_SOLID, 0xFFFFFF);
    case WHITE_PEN: return MakeStockPen(PS_SOLID, 0xFFFFFF);
    case BLACK_PEN: return MakeStockPen(PS_SOLID, 0x000000);
    case NULL_PEN: return MakeStockPen(PS_NULL, 0);
    case DC_PEN: return MakeStockPen(PS_SOLID, 0x000000);
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: return MakeStockFont(-13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "monospace");
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT: return MakeStockFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "sans-serif");
    case SYSTEM_FONT:
    // A positive height is the whole cell, 16 rows here; the negative heights above are em sizes.
    case DEVICE_DEFAULT_FONT: return MakeStockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "sans-serif");
    default: return nullptr;  // DEFAULT_PALETTE: no palettes here
  }
}

// Gives back the context's selections. It must run before the context is removed, or the objects
// would keep their counts and DeleteObject would refuse them for good.
void Unselect(Dc& dc) {
  for (HGDIOBJ h : {dc.font, dc.bitmap, dc.brush, dc.pen}) {
    if (Object* o = Objects().Find(h)) {
      if (o->selections > 0) --o->selections;
      // Frees the bitmap for selection into another context.
      if (o->kind == Kind::Bitmap) static_cast<Bitmap*>(o)->selectedInto = nullptr;
    }
  }
  dc.font = dc.bitmap = dc.brush = dc.pen = nullptr;
}

// Puts h into a slot and moves the selection count from the old object to the new one; o must be
// the object behind h. Selecting the same handle again changes nothing, so the count stays at one
// for each slot. For a bitmap the caller records selectedInto itself.
void Select(HGDIOBJ& slot, HGDIOBJ h, Object& o) {
  if (slot == h) return;
  if (Object* old = Objects().Find(slot)) {
    if (old->selections > 0) --old->selections;
    if (old->kind == Kind::Bitmap) static_cast<Bitmap*>(old)->selectedInto = nullptr;
  }
  slot = h;
  ++o.selections;
}

// Creates a context with the default font, brush and pen, and for memory contexts the default
// bitmap. Callers hold the table mutex, and StockObject and DefaultBitmap lock it again, so it has
// to be recursive.
HDC NewDc(bool memory, HWND window) {
  auto dc = MakeObject<Dc>();
  if (!dc) return nullptr;
  dc->memory = memory;
  dc->window = window;
  const HGDIOBJ font = StockObject(SYSTEM_FONT);
  const HGDIOBJ brush = StockObject(WHITE_BRUSH);
  const HGDIOBJ pen = StockObject(BLACK_PEN);
  const HGDIOBJ bitmap = memory ? DefaultBitmap() : nullptr;
  // Checked before the context enters the table, so a failure here leaves nothing behind to
  // remove.
  if (!font || !brush || !pen || (memory && !bitmap)) return nullptr;
  // The move below hands over the pointer, not the Dc itself, so this reference is still good
  // afterwards.
  Dc& d = *dc;
  const HDC h = Objects().Add<HDC>(std::move(dc));
  if (!h) return nullptr;
  Select(d.font, font, *Objects().Find(font));
  Select(d.brush, brush, *Objects().Find(brush));
  Select(d.pen, pen, *Objects().Find(pen));
  if (bitmap) Select(d.bitmap, bitmap, *Objects().Find(bitmap));
  return h;
}

}  // namespace

ObjectTable& Objects() { return TheState().table; }

// Returns the one shared handle for an index. A null result is not remembered as final: the next
// call tries to make the object again.
HGDIOBJ StockObject(int index) {
  std::lock_guard lock(Objects().mutex);
  Stock& stock = TheState().stock;
  if (index < 0 || index >= static_cast<int>(stock.objects.size())) return nullptr;
  if (!stock.objects[index]) stock.objects[index] = MakeStock(index);
  return stock.objects[index];
}

// The 1 x 1 monochrome bitmap that a new memory context starts with. Layout, pixels and object
// must all succeed before anything is stored.
HBITMAP DefaultBitmap() {
  std::lock_guard lock(Objects().mutex);
  Stock& stock = TheState().stock;
  if (!stock.defaultBitmap) {
    auto layout = MakeLayout(1, 1, 1, true, false);
    auto pixels = layout ? Pixels::Make(*layout) : std::nullopt;
    auto b = MakeObject<Bitmap>();
    if (!pixels || !b) return nullptr;
    // As a stock bitmap it is exempt from the rule of one context at a time, so all memory
    // contexts can hold it together.
    b->stock = true;
    b->pixels = std::move(*pixels);
    stock.defaultBitmap = Objects().Add<HBITMAP>(std::move(b));
  }
  return stock.defaultBitmap;
}

}  // namespace velpin::gdi

using velpin::gdi::Bitmap;
using velpin::gdi::Brush;
using velpin::gdi::Dc;
using velpin::gdi::Font;
using velpin::gdi::Kind;
using velpin::gdi::Object;
using velpin::gdi::Objects;
using velpin::gdi::Pen;

// The given context is only checked for being live; none of its settings are copied. Null is
// accepted.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  if (hdc != nullptr && Objects().Find<Dc>(hdc) == nullptr) return nullptr;
  return velpin::gdi::NewDc(true, nullptr);
}

// Each call makes a new context with default settings, so each needs its own ReleaseDC. A null
// window is accepted and stored as such.
HDC WINAPI GetDC(HWND hWnd) {
  if (hWnd != nullptr && !velpin::gdi::IsLiveWindow(hWnd)) return nullptr;
  std::lock_guard lock(Objects().mutex);
  return velpin::gdi::NewDc(false, hWnd);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hDC);
  // The window must be the one passed to GetDC, null included. Memory contexts are refused here
  // and go through DeleteDC.
  if (dc == nullptr || dc->memory || dc->window != hWnd) return 0;
  velpin::gdi::Unselect(*dc);
  Objects().Remove(hDC);
  return 1;
}

BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  // A context from GetDC goes back through ReleaseDC.
  if (dc == nullptr || !dc->memory) return FALSE;
  velpin::gdi::Unselect(*dc);
  Objects().Remove(hdc);
  return TRUE;
}

// Selects an object into the slot for its kind and returns the handle it replaced, which the
// caller needs to restore the context later. Null means that nothing was changed.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  Object* o = Objects().Find(h);
  if (dc == nullptr || o == nullptr) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::Font: slot = &dc->font; break;
    case Kind::Brush: slot = &dc->brush; break;
    case Kind::Pen: slot = &dc->pen; break;
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      if (!dc->memory) return nullptr;
      // A bitmap can be in one context at a time, but selecting it again into the context that
      // already holds it is allowed and returns the same handle.
      if (!b->stock && b->selectedInto != nullptr && b->selectedInto != hdc) return nullptr;
      slot = &dc->bitmap;
      // Has to be read before Select overwrites the slot.
      const HGDIOBJ previous = *slot;
      velpin::gdi::Select(*slot, h, *o);
      // Select clears the mark on the bitmap that leaves but sets none on the one that enters.
      // Stock bitmaps stay unmarked because several contexts may hold them.
      if (!b->stock) b->selectedInto = hdc;
      return previous;
    }
    default: return nullptr;
  }
  const HGDIOBJ previous = *slot;
  velpin::gdi::Select(*slot, h, *o);
  return previous;
}

// Removes fonts, bitmaps, brushes and pens; contexts and icons are refused.
BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  std::lock_guard lock(Objects().mutex);
  Object* o = Objects().Find(ho);
  if (o == nullptr || o->kind == Kind::Dc || o->kind == Kind::Icon) return FALSE;
  // Tested before the selection count, so deleting a stock object succeeds even while it is
  // selected, and it stays in the table.
  if (o->stock) return TRUE;
  // A selected object is kept and its handle stays valid; the caller must select something else
  // first.
  if (o->selections > 0) return FALSE;
  Objects().Remove(ho);
  return TRUE;
}

HGDIOBJ WINAPI GetStockObject(int i) { return velpin::gdi::StockObject(i); }

// Returns the handle without changing any selection. A window context has no bitmap, so OBJ_BITMAP
// gives null for it.
HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr) return nullptr;
  switch (type) {
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_PEN: return dc->pen;
    default: return nullptr;
  }
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
  std::lock_guard lock(Objects().mutex);
  Object* o = Objects().Find(h);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case Kind::Dc: return static_cast<Dc*>(o)->memory ? OBJ_MEMDC : OBJ_DC;
    case Kind::Font: return OBJ_FONT;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    default: return 0;
  }
}

namespace {

// Copies what fits of a structure; the result is the number of bytes written
// (or the full size when the caller only asks for it).
template <typename T>
int CopyOut(const T& value, int c, LPVOID pv) {
  if (pv == nullptr) return static_cast<int>(sizeof(T));
  if (c <= 0) return 0;
  // The test above keeps a negative c from turning into a huge size here. With c = 4 and a 16-byte
  // structure, 4 bytes are copied.
  const std::size_t n = std::min(static_cast<std::size_t>(c), sizeof(T));
  std::memcpy(pv, &value, n);
  return static_cast<int>(n);
}

}  // namespace

// Bitmaps have their own size rules; fonts, brushes and pens go through CopyOut, which also
// accepts a short buffer.
int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv) {
  std::lock_guard lock(Objects().mutex);
  Object* o = Objects().Find(h);
  if (o == nullptr) return 0;
  switch (o->kind) {
    case Kind::Bitmap: {
      auto* b = static_cast<Bitmap*>(o);
      const velpin::gdi::PixelLayout& l = b->pixels.Layout();
      BITMAP bm{};
      bm.bmType = 0;
      bm.bmWidth = l.width;
      bm.bmHeight = l.height;
      bm.bmWidthBytes = static_cast<LONG>(b->dibSection ? l.stride : velpin::gdi::DdbStride(l.width, l.bpp));
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(l.bpp);
      // Only a DIB section gives out the address of its pixels; for other bitmaps the field is
      // null.
      bm.bmBits = b->dibSection ? b->pixels.Data() : nullptr;
      // The size query answers with BITMAP even for a DIB section, so a caller who wants the
      // DIBSECTION must pass its size unasked.
      if (pv == nullptr) return sizeof(BITMAP);
      // Unlike CopyOut, a buffer too small for the whole BITMAP gets nothing.
      if (c < static_cast<int>(sizeof(BITMAP))) return 0;
      // A DIB section with room for only a BITMAP falls through to the plain copy below.
      if (b->dibSection && c >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b->dibHeader;
        // At other depths the mask fields stay zero.
        if (l.bpp == 16 || l.bpp == 32) std::copy(std::begin(l.masks), std::end(l.masks), ds.dsBitfields);
        std::memcpy(pv, &ds, sizeof ds);
        return sizeof(DIBSECTION);
      }
      std::memcpy(pv, &bm, sizeof bm);
      return sizeof(BITMAP);
    }
    case Kind::Font: return CopyOut(static_cast<Font*>(o)->logfont, c, pv);
    case Kind::Brush: return CopyOut(static_cast<Brush*>(o)->logbrush, c, pv);
    case Kind::Pen: return CopyOut(static_cast<Pen*>(o)->logpen, c, pv);
    default: return 0;
  }
}

// The context only has to be live; window and memory contexts get the same answers, and an unknown
// index gives 0.
int WINAPI GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard lock(Objects().mutex);
  if (Objects().Find<Dc>(hdc) == nullptr) return 0;
  const velpin::gdi::ScreenInfo screen = velpin::gdi::Screen();
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    // 254 / 960 is 25.4 mm per 96 pixels, and adding 480, half the divisor, rounds to nearest: a
    // width of 1920 gives 488160 / 960 = 508.
    case HORZSIZE: return (screen.width * 254 + 480) / 960;  // millimetres at 96 dpi
    case VERTSIZE: return (screen.height * 254 + 480) / 960;
    case HORZRES:
    case DESKTOPHORZRES: return screen.width;
    case VERTRES:
    case DESKTOPVERTRES: return screen.height;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the two aspects: the square root of 36 * 36 + 36 * 36 is about 50.9.
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    default: return 0;
  }
}

int WINAPI SetMapMode(HDC hdc, int iMode) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  // Only pixel units are implemented; other modes are refused rather than
  // silently drawn in pixels.
  if (dc == nullptr || iMode != MM_TEXT) return 0;
  const int previous = dc->mapMode;
  dc->mapMode = iMode;
  return previous;
}

int WINAPI GetMapMode(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  return dc == nullptr ? 0 : dc->mapMode;
}

// Returns the previous colour. Clearing the top byte means that a colour stored here cannot equal
// CLR_INVALID, which is left to mean failure: 0x010000FF is stored as 0x000000FF.
COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr) return CLR_INVALID;
  return std::exchange(dc->textColor, color & 0x00FFFFFFu);
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  return dc == nullptr ? CLR_INVALID : dc->textColor;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr) return CLR_INVALID;
  return std::exchange(dc->bkColor, color & 0x00FFFFFFu);
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  return dc == nullptr ? CLR_INVALID : dc->bkColor;
}

int WINAPI SetBkMode(HDC hdc, int mode) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  // An unknown mode leaves the old one in place. Neither valid mode is 0, so 0 can stand for
  // failure.
  if (dc == nullptr || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  return std::exchange(dc->bkMode, mode);
}

int WINAPI GetBkMode(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  return dc == nullptr ? 0 : dc->bkMode;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr) return GDI_ERROR;
  // Bits outside TA_MASK are dropped silently rather than refused.
  return std::exchange(dc->textAlign, align & TA_MASK);
}

UINT WINAPI GetTextAlign(HDC hdc) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  return dc == nullptr ? GDI_ERROR : dc->textAlign;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr) return FALSE;
  // The old position has to be written out before the next line replaces it. A null pointer just
  // means that the caller does not want it.
  if (lppt != nullptr) *lppt = dc->position;
  dc->position = {x, y};
  return TRUE;
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  // Here a null pointer is a failure, since returning the position is the whole purpose of the
  // call.
  if (dc == nullptr || lppt == nullptr) return FALSE;
  *lppt = dc->position;
  return TRUE;
}

BOOL WINAPI GdiFlush(void) { return TRUE; }

// Makes a new brush on each call, even for a colour already in use. It is not marked as stock, so
// it stays in the table until DeleteObject removes it.
HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(Objects().mutex);
  auto b = velpin::gdi::MakeObject<Brush>();
  if (!b) return nullptr;
  b->logbrush = {BS_SOLID, color & 0x00FFFFFFu, 0};
  return Objects().Add<HBRUSH>(std::move(b));
}
