// Icons and cursors: the standard set, creation from bitmaps, the mask and
// colour bitmaps that GetIconInfo hands out.
#include "gdi/cursors.h"

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <optional>

#include "gdi/objects.h"

// The window manager shows cursors through a provider that GDI registers.
#include "win32/cursor_hook.h"

namespace velpin::gdi {

// X is black, o is white and a dot is transparent. Rows may stop early, because FromArt leaves the
// cells after the terminator transparent.
const char* const kArrowArt[] = {
    "X",
    "XX",
    "XoX",
    "XooX",
    "XoooX",
    "XooooX",
    "XoooooX",
    "XooooooX",
    "XoooooooX",
    "XooooooooX",
    "XoooooooooX",
    "XooooooXXXXX",
    "XoooXooX",
    "XooXXooX",
    "XoX.XooX",
    "XX...XooX",
    "X....XooX",
    "......XooX",
    "......XooX",
    ".......XX",
};
const int kArrowArtRows = static_cast<int>(std::size(kArrowArt));

namespace {

// Uses the same characters as the arrow. The fingertip starts at column 5 of row 0, which is the
// hot spot StandardCursor gives it, so shifting the art means changing that too.
const char* const kHandArt[] = {
    ".....XX",
    "....XooX",
    "....XooX",
    "....XooX",
    "....XooX",
    "....XooXXX",
    "....XooXooXXX",
    "....XooXooXooXX",
    "....XooXooXooXoX",
    "XXX.XooooooooXoX",
    "XooXXoooooooooooX",
    "XoooXoooooooooooX",
    ".XooXoooooooooooX",
    "..XoXoooooooooooX",
    "..XoooooooooooooX",
    "...XooooooooooooX",
    "...XoooooooooooX",
    "....XooooooooooX",
    "....XoooooooooX",
    ".....XooooooooX",
    ".....XooooooooX",
    ".....XXXXXXXXXX",
};

// Side of the canvas and of each standard image. The shapes below are written in coordinates from
// 0 to 32 with 16 as the centre, so they do not scale with this value.
constexpr int kSize = 32;

// A 32 x 32 picture in the art characters.
struct Canvas {
  // Indexed as [y][x], row first.
  std::array<std::array<char, kSize>, kSize> cells;
  Canvas() {
    for (auto& row : cells) row.fill('.');
  }
  // Copies the art to the top left corner. Rows past 32 and characters past column 32 are dropped,
  // and cells the art does not reach stay transparent.
  static Canvas FromArt(const char* const* rows, int count) {
    Canvas c;
    for (int y = 0; y < count && y < kSize; ++y)
      for (int x = 0; x < kSize && rows[y][x] != '\0'; ++x) c.cells[y][x] = rows[y][x];
    return c;
  }
  // Paints the shape white, then outlines it in black so that it shows on
  // any background.
  static Canvas FromShape(const std::function<bool(double, double)>& inside) {
    Canvas c;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (inside(x + 0.5, y + 0.5)) c.cells[y][x] = 'o';
    Canvas outlined = c;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Only transparent cells can turn black, so the outline grows outwards and the white shape
        // keeps its full width.
        if (c.cells[y][x] != '.') continue;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            // Diagonal neighbours count too, which closes the outline at corners. A shape touching
            // the canvas edge has no outline on that side.
            if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && c.cells[ny][nx] == 'o')
              outlined.cells[y][x] = 'X';
          }
      }
    return outlined;
  }
};

struct Point {
  double x, y;
};

// Even-odd test: counts the edges crossed by a ray going right from the point, and an odd count
// means inside. The j index trails i and starts at the last vertex, which closes the outline. An
// empty polygon never enters the loop and gives false.
bool InPolygon(const std::vector<Point>& poly, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point& a = poly[i];
    const Point& b = poly[j];
    // One end counts as above only when strictly greater than y, so a vertex shared by two edges
    // is not counted twice. Horizontal edges fail the first test, which also keeps the division
    // from having a zero divisor.
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The right and bottom edges are excluded, so rectangles that share an edge do not overlap.
bool InRect(double x, double y, double l, double t, double r, double b) { return x >= l && x < r && y >= t && y < b; }

// A double-headed arrow along y through the centre, turned by `degrees`.
std::vector<Point> TwoWayArrow(double degrees) {
  const std::vector<Point> base = {{16, 3},  {22, 9},  {18, 9},  {18, 23}, {22, 23},
                                   {16, 29}, {10, 23}, {14, 23}, {14, 9},  {10, 9}};
  const double a = degrees * 3.14159265358979323846 / 180.0;
  std::vector<Point> out;
  for (const Point& p : base) {
    const double dx = p.x - 16, dy = p.y - 16;
    // Since y grows downwards, a positive angle turns clockwise on screen. The tip at (16, 3) has
    // dy = -13, and 90 degrees takes it to (29, 16), the right-hand side.
    out.push_back({16 + dx * std::cos(a) - dy * std::sin(a), 16 + dx * std::sin(a) + dy * std::cos(a)});
  }
  return out;
}

// The hot spot is in canvas pixels, counted from the top left.
struct CursorPicture {
  Canvas canvas;
  int hotX, hotY;
};

// Maps a system cursor number to a picture and its hot spot; an unknown number gives nullopt,
// which makes LoadStandard return null. The two marked arrows share the plain arrow's picture,
// without their markers.
std::optional<CursorPicture> StandardCursor(WORD id) {
  switch (id) {
    case 32512:  // arrow
    case 32650:  // arrow with working marker
    case 32651:  // arrow with question mark
      return CursorPicture{Canvas::FromArt(kArrowArt, kArrowArtRows), 0, 0};
    case 32649:  // hand
      return CursorPicture{Canvas::FromArt(kHandArt, static_cast<int>(std::size(kHandArt))), 5, 0};
    case 32513:  // I-beam
      return CursorPicture{Canvas::FromShape([](double x, double y) {
                             return InRect(x, y, 12, 4, 20, 6) || InRect(x, y, 15, 4, 17, 28) ||
                                    InRect(x, y, 12, 26, 20, 28);
                           }),
                           16, 16};
    case 32514:  // hourglass
      return CursorPicture{Canvas::FromShape([](double x, double y) {
                             return InRect(x, y, 8, 2, 24, 5) || InRect(x, y, 8, 27, 24, 30) ||
                                    InPolygon({{10, 5}, {22, 5}, {17, 16}, {22, 27}, {10, 27}, {15, 16}}, x, y);
                           }),
                           16, 16};
    case 32515:  // cross
      return CursorPicture{Canvas::FromShape([](double x, double y) {
                             return InRect(x, y, 15, 4, 17, 28) || InRect(x, y, 4, 15, 28, 17);
                           }),
                           16, 16};
    case 32516:  // up arrow
      return CursorPicture{Canvas::FromShape([](double x, double y) {
                             return InPolygon({{16, 2}, {23, 10}, {18, 10}, {18, 29}, {14, 29}, {14, 10}, {9, 10}},
                                              x, y);
                           }),
                           16, 2};
    case 32642:  // north-west to south-east
      // The arrow's points are computed again for each of the 1024 samples. LoadStandard keeps the
      // finished cursor, so this work is not repeated on later loads.
      return CursorPicture{Canvas::FromShape([](double x, double y) { return InPolygon(TwoWayArrow(-45), x, y); }), 16, 16};
    case 32643:  // north-east to south-west
      return CursorPicture{Canvas::FromShape([](double x, double y) { return InPolygon(TwoWayArrow(45), x, y); }), 16, 16};
    case 32644:  // west to east
      return CursorPicture{Canvas::FromShape([](double x, double y) { return InPolygon(TwoWayArrow(90), x, y); }), 16, 16};
    case 32645:  // north to south
      return CursorPicture{Canvas::FromShape([](double x, double y) { return InPolygon(TwoWayArrow(0), x, y); }), 16, 16};
    case 32640:  // obsolete size cursor
    case 32646:  // four-way arrow
      return CursorPicture{Canvas::FromShape([](double x, double y) {
                             return InPolygon(TwoWayArrow(0), x, y) || InPolygon(TwoWayArrow(90), x, y);
                           }),
                           16, 16};
    case 32648:  // slashed circle
      return CursorPicture{Canvas::FromShape([](double x, double y) {
                             const double dx = x - 16, dy = y - 16, r = std::sqrt(dx * dx + dy * dy);
                             // A ring from radius 8 to 11 joined by a band around dx = dy, which
                             // runs from top left to bottom right. Limiting the band to r < 9
                             // makes it overlap the ring without sticking out of it.
                             return (r >= 8 && r < 11) || (r < 9 && std::abs(dx - dy) < 2.2);
                           }),
                           16, 16};
    default:
      return std::nullopt;
  }
}

// Colour icons: a shape in colours, transparent outside.
using IconPainter = std::function<std::optional<std::uint32_t>(double, double)>;

// Colours are ARGB with full alpha. Painters must keep alpha non-zero, because CursorToArgb takes
// transparency from the colour image once it finds any alpha.
constexpr std::uint32_t kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// Returns a function that gives the colour at a point, or nullopt where the icon is transparent.
// Tests inside each painter run from the outside in, so their order decides which colour wins.
std::optional<IconPainter> StandardIcon(WORD id) {
  auto circle = [](double x, double y, double r) { return (x - 16) * (x - 16) + (y - 16) * (y - 16) < r * r; };
  switch (id) {
    case 32512:  // application: a window
    case 32517:
      return IconPainter([](double x, double y) -> std::optional<std::uint32_t> {
        if (!InRect(x, y, 2, 4, 30, 28)) return std::nullopt;
        // The second rectangle is one unit smaller on each side, which leaves a one pixel black
        // frame. Rows 5 to 8 inside it become the blue title bar.
        if (!InRect(x, y, 3, 5, 29, 27)) return kBlack;
        return y < 9 ? 0xFF2050C0u : kWhite;
      });
    case 32513:  // error: red disc with a white cross
      // The circle helper is captured by value because the painter is called after StandardIcon
      // has returned.
      return IconPainter([circle](double x, double y) -> std::optional<std::uint32_t> {
        if (!circle(x, y, 14)) return std::nullopt;
        const double dx = x - 16, dy = y - 16;
        // The cross is two diagonal bands, one around dx = dy and one around dx = -dy, cut off by
        // a box of 8 units around the centre.
        if (std::abs(dx) < 8 && std::abs(dy) < 8 && (std::abs(dx - dy) < 2.5 || std::abs(dx + dy) < 2.5)) return kWhite;
        return 0xFFD02020u;
      });
    case 32514:  // question: blue disc with a white mark
    case 32516:  // information
      return IconPainter([circle](double x, double y) -> std::optional<std::uint32_t> {
        if (!circle(x, y, 14)) return std::nullopt;
        if (InRect(x, y, 14, 7, 18, 11) || InRect(x, y, 14, 13, 18, 25)) return kWhite;
        return 0xFF2060D0u;
      });
    case 32515:  // warning: yellow triangle with a black bar
      return IconPainter([](double x, double y) -> std::optional<std::uint32_t> {
        if (!InPolygon({{16, 2}, {30, 29}, {2, 29}}, x, y)) return std::nullopt;
        if (InRect(x, y, 15, 10, 17, 21) || InRect(x, y, 15, 23, 17, 26)) return kBlack;
        return 0xFFF0C020u;
      });
    case 32518:  // shield
      return IconPainter([](double x, double y) -> std::optional<std::uint32_t> {
        if (!InPolygon({{16, 2}, {28, 6}, {26, 20}, {16, 30}, {6, 20}, {4, 6}}, x, y)) return std::nullopt;
        return x < 16 ? 0xFF2050C0u : 0xFFF0C020u;
      });
    default:
      return std::nullopt;
  }
}

// Gives nullopt both for a refused layout and for a failed allocation, so callers test one result.
std::optional<Pixels> MonoBitmap(int width, int height) {
  auto layout = MakeLayout(width, height, 1, true, false);
  return layout ? Pixels::Make(*layout) : std::nullopt;
}

// Turns a canvas into a monochrome cursor with no colour bitmap. The mask is twice the image
// height: rows 0 to 31 hold the AND bits and rows 32 to 63 the XOR bits, the layout that
// CursorToArgb and CreateIconIndirect also expect.
std::unique_ptr<Icon> IconFromCanvas(const CursorPicture& p) {
  std::optional<Pixels> mask = MonoBitmap(kSize, 2 * kSize);
  if (!mask) return nullptr;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const char c = p.canvas.cells[y][x];
      // The pairs of AND and XOR bits are: X gives 0 and 0 for black, o gives 0 and 1 for white, a
      // dot gives 1 and 0 for transparent, and ~ gives 1 and 1 for inverting the screen.
      const bool andBit = c == '.' || c == '~';
      const bool xorBit = c == 'o' || c == '~';
      mask->SetRaw(x, y, andBit);
      mask->SetRaw(x, y + kSize, xorBit);
    }
  auto icon = std::make_unique<Icon>();
  icon->isIcon = false;
  icon->hotX = static_cast<DWORD>(p.hotX);
  icon->hotY = static_cast<DWORD>(p.hotY);
  icon->mask = std::move(*mask);
  return icon;
}

// Samples the painter at pixel centres into a 32-bit colour image and a mask of the same height.
// There is no XOR half, because the colour bitmap takes its place.
std::unique_ptr<Icon> IconFromPainter(const IconPainter& paint) {
  std::optional<Pixels> mask = MonoBitmap(kSize, kSize);
  auto layout = MakeLayout(kSize, kSize, 32, true, false);
  std::optional<Pixels> color = layout ? Pixels::Make(*layout) : std::nullopt;
  if (!mask || !color) return nullptr;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const std::optional<std::uint32_t> c = paint(x + 0.5, y + 0.5);
      mask->SetRaw(x, y, c ? 0 : 1);
      // Transparent pixels are stored as 0, so alpha in the colour image and the mask bit above
      // agree.
      color->SetRaw(x, y, c.value_or(0));
    }
  auto icon = std::make_unique<Icon>();
  icon->isIcon = true;
  icon->hotX = kSize / 2;
  icon->hotY = kSize / 2;
  icon->mask = std::move(*mask);
  icon->color = std::make_unique<Pixels>(std::move(*color));
  return icon;
}

// Adapter that the window manager calls to get a cursor's pixels. It fills out only on success, so
// a false return leaves the caller's structure as it was.
bool ProvideCursor(HCURSOR cursor, win32::CursorPixels* out) {
  ArgbImage image;
  if (out == nullptr || !CursorToArgb(cursor, image)) return false;
  out->width = image.width;
  out->height = image.height;
  out->hotX = image.hotX;
  out->hotY = image.hotY;
  out->argb = std::move(image.pixels);
  return true;
}

// Called whenever a cursor comes into being, so that the window manager can
// show it from then on.
void RegisterCursorProvider() {
  // The initialiser of a local static runs once, on the first call, so later calls cost almost
  // nothing and do not register again.
  static const bool registered = [] {
    win32::SetCursorImageProvider(&ProvideCursor);
    return true;
  }();
  (void)registered;
}

// A resource number travels in the low 16 bits of the pointer with all higher bits zero. The
// arrow's 32512 is 0x7F00, which passes, and it must not be read as a string.
bool IsIntResource(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

HICON LoadStandard(HINSTANCE instance, LPCSTR name, bool cursor) {
  // The programs carry no resources: only the system's numbered images exist.
  if (instance != nullptr || name == nullptr || !IsIntResource(name)) return nullptr;
  // The check above has shown that the higher bits are zero, so the narrowing loses nothing.
  const WORD id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  std::lock_guard lock(Objects().mutex);
  RegisterCursorProvider();
  auto* loaded = &Immortal<std::map<std::pair<bool, WORD>, HICON>>();
  // The kind is part of the key because cursors and icons share numbers: 32512 is the arrow as a
  // cursor and the application window as an icon.
  const auto key = std::make_pair(cursor, id);
  if (auto it = loaded->find(key); it != loaded->end()) return it->second;
  std::unique_ptr<Icon> icon;
  try {
    if (cursor) {
      if (auto picture = StandardCursor(id)) icon = IconFromCanvas(*picture);
    } else if (auto painter = StandardIcon(id)) {
      icon = IconFromPainter(*painter);
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!icon) return nullptr;
  // Must be set, because the handle stays in the map. DestroyIcon leaves stock images alone, so
  // the handle returned by later loads remains valid.
  icon->stock = true;
  const HICON h = Objects().Add<HICON>(std::move(icon));
  // Failures are not remembered, so a later call tries again.
  if (h != nullptr) (*loaded)[key] = h;
  return h;
}

// Makes an independent bitmap object with the same layout and returns its handle, or null when any
// step fails. It takes no lock, so callers hold the one in Objects().
HBITMAP AddBitmapCopy(const Pixels& pixels) {
  std::optional<Pixels> copy = pixels.CopyTo(pixels.Layout());
  if (!copy) return nullptr;
  try {
    auto b = std::make_unique<Bitmap>();
    b->pixels = std::move(*copy);
    return Objects().Add<HBITMAP>(std::move(b));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Flattens an icon or cursor into one ARGB value per pixel, row by row from the top. Transparency
// comes from the colour image's alpha if it has any, and otherwise from the AND mask.
bool CursorToArgb(HCURSOR cursor, ArgbImage& out) {
  std::lock_guard lock(Objects().mutex);
  const Icon* icon = Objects().Find<Icon>(cursor);
  if (icon == nullptr) return false;
  const int width = icon->mask.Width();
  // Without a colour bitmap the mask holds two halves, so a mask 64 rows high describes an image
  // of 32 rows.
  const int height = icon->color ? icon->mask.Height() : icon->mask.Height() / 2;
  try {
    out.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.width = width;
  out.height = height;
  out.hotX = static_cast<int>(icon->hotX);
  out.hotY = static_cast<int>(icon->hotY);
  // A 32-bit colour image with any alpha at all carries its own transparency;
  // otherwise the AND mask decides.
  bool ownAlpha = false;
  if (icon->color && icon->color->Layout().bpp == 32)
    for (int y = 0; y < height && !ownAlpha; ++y)
      for (int x = 0; x < width && !ownAlpha; ++x) ownAlpha = (icon->color->GetRaw(x, y) >> 24) != 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool andBit = icon->mask.GetRaw(x, y) != 0;
      std::uint32_t argb;
      if (icon->color) {
        // With its own alpha the stored value is used as it is and the mask is ignored. Otherwise
        // a set mask bit gives 0, and a clear one gives the colour with alpha forced to 0xFF.
        argb = ownAlpha ? icon->color->GetRaw(x, y) : andBit ? 0u : 0xFF000000u | icon->color->Get(x, y);
      } else {
        const bool xorBit = icon->mask.GetRaw(x, y + height) != 0;
        // ARGB cannot express inverting the screen, so the pair AND 1, XOR 1 becomes opaque black,
        // which keeps such pixels visible.
        argb = andBit ? (xorBit ? 0xFF000000u : 0u) : (xorBit ? 0xFFFFFFFFu : 0xFF000000u);
      }
      out.pixels[static_cast<std::size_t>(y) * width + x] = argb;
    }
  return true;
}

}  // namespace velpin::gdi

using velpin::gdi::Bitmap;
using velpin::gdi::Icon;
using velpin::gdi::Objects;
using velpin::gdi::Pixels;

// Icons and cursors share one loader; the flag picks the set of pictures and the cache entry.
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  return velpin::gdi::LoadStandard(hInstance, lpCursorName, true);
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  return velpin::gdi::LoadStandard(hInstance, lpIconName, false);
}

BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  std::lock_guard lock(Objects().mutex);
  const Icon* icon = Objects().Find<Icon>(hIcon);
  if (icon == nullptr || piconinfo == nullptr) return FALSE;
  // The caller owns new copies of both bitmaps.
  const HBITMAP mask = velpin::gdi::AddBitmapCopy(icon->mask);
  const HBITMAP color = icon->color ? velpin::gdi::AddBitmapCopy(*icon->color) : nullptr;
  // If just one copy succeeded it must be deleted here, since the caller gets no handle to it. The
  // structure is filled in only after this point, so failure leaves it untouched.
  if (mask == nullptr || (icon->color && color == nullptr)) {
    DeleteObject(mask);
    DeleteObject(color);
    return FALSE;
  }
  piconinfo->fIcon = icon->isIcon ? TRUE : FALSE;
  piconinfo->xHotspot = icon->hotX;
  piconinfo->yHotspot = icon->hotY;
  piconinfo->hbmMask = mask;
  // Null for a monochrome cursor, in which case hbmMask is twice the image height.
  piconinfo->hbmColor = color;
  return TRUE;
}

// Validates the caller's bitmaps, copies them to fixed formats and registers the result as a new
// icon. The mask always becomes 1 bit deep and the colour image 32 bits, whatever depth was passed
// in.
HICON WINAPI CreateIconIndirect(PICONINFO piconinfo) {
  std::lock_guard lock(Objects().mutex);
  if (piconinfo == nullptr) return nullptr;
  const Bitmap* mask = Objects().Find<Bitmap>(piconinfo->hbmMask);
  const Bitmap* color = piconinfo->hbmColor ? Objects().Find<Bitmap>(piconinfo->hbmColor) : nullptr;
  // A null colour handle means a monochrome image, but a non-null handle that finds no bitmap is
  // an error and must not be treated as monochrome.
  if (mask == nullptr || (piconinfo->hbmColor != nullptr && color == nullptr)) return nullptr;
  const int width = mask->pixels.Width();
  const int maskHeight = mask->pixels.Height();
  if (color != nullptr) {
    if (color->pixels.Width() != width || color->pixels.Height() != maskHeight) return nullptr;
  } else if (maskHeight < 2 || maskHeight % 2 != 0) {
    return nullptr;  // a monochrome mask holds the AND and the XOR halves
  }
  // The icon keeps its own copies: the caller still owns and deletes its bitmaps.
  auto maskLayout = velpin::gdi::MakeLayout(width, maskHeight, 1, true, false);
  std::optional<Pixels> maskCopy = maskLayout ? mask->pixels.CopyTo(*maskLayout) : std::nullopt;
  std::optional<Pixels> colorCopy;
  if (color != nullptr) {
    auto colorLayout = velpin::gdi::MakeLayout(width, maskHeight, 32, true, false);
    colorCopy = colorLayout ? color->pixels.CopyTo(*colorLayout) : std::nullopt;
    if (!colorCopy) return nullptr;
  }
  if (!maskCopy) return nullptr;
  try {
    auto icon = std::make_unique<Icon>();
    icon->isIcon = piconinfo->fIcon != FALSE;
    const int imageHeight = color ? maskHeight : maskHeight / 2;
    // Icons ignore the caller's hot spot and use the centre, while cursors keep it. For a
    // monochrome icon with a 32 x 64 mask the image height is 32, so the centre is (16, 16).
    icon->hotX = icon->isIcon ? static_cast<DWORD>(width / 2) : piconinfo->xHotspot;
    icon->hotY = icon->isIcon ? static_cast<DWORD>(imageHeight / 2) : piconinfo->yHotspot;
    icon->mask = std::move(*maskCopy);
    if (colorCopy) icon->color = std::make_unique<Pixels>(std::move(*colorCopy));
    // Registered before the handle exists, so the window manager can already ask for the pixels
    // when the caller first uses it.
    velpin::gdi::RegisterCursorProvider();
    return Objects().Add<HICON>(std::move(icon));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Copies both bitmaps into a new object, so the copy outlives the original. The stock flag is not
// carried over, which lets the copy of a standard image be destroyed.
HICON WINAPI CopyIcon(HICON hIcon) {
  std::lock_guard lock(Objects().mutex);
  const Icon* icon = Objects().Find<Icon>(hIcon);
  if (icon == nullptr) return nullptr;
  std::optional<Pixels> mask = icon->mask.CopyTo(icon->mask.Layout());
  std::optional<Pixels> color = icon->color ? icon->color->CopyTo(icon->color->Layout()) : std::nullopt;
  if (!mask || (icon->color && !color)) return nullptr;
  try {
    auto copy = std::make_unique<Icon>();
    copy->isIcon = icon->isIcon;
    copy->hotX = icon->hotX;
    copy->hotY = icon->hotY;
    copy->mask = std::move(*mask);
    if (color) copy->color = std::make_unique<Pixels>(std::move(*color));
    return Objects().Add<HICON>(std::move(copy));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Destroying a stock image reports success but removes nothing; only an unknown handle gives
// FALSE.
BOOL WINAPI DestroyIcon(HICON hIcon) {
  std::lock_guard lock(Objects().mutex);
  const Icon* icon = Objects().Find<Icon>(hIcon);
  if (icon == nullptr) return FALSE;
  // The shared standard images stay for the whole process.
  if (!icon->stock) Objects().Remove(hIcon);
  return TRUE;
}

// Cursors are stored as Icon objects in the same table, so one removal path serves both, and
// isIcon is not checked.
BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return DestroyIcon(hCursor); }
