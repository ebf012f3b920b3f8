// Bitmaps: DIB sections, device-dependent bitmaps, DIB transfers, block
// transfers with raster operations, single pixels.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gdi/objects.h"

using velpin::gdi::Bitmap;
using velpin::gdi::Dc;
using velpin::gdi::Objects;
using velpin::gdi::PixelLayout;
using velpin::gdi::Pixels;

namespace {

// An absent layout, a failed pixel allocation and a failed Bitmap allocation all come back as
// null, so callers can pass the result of a layout function straight in and need a single check.
std::unique_ptr<Bitmap> NewBitmap(std::optional<PixelLayout> layout) {
  if (!layout) return nullptr;
  std::optional<Pixels> pixels = Pixels::Make(std::move(*layout));
  if (!pixels) return nullptr;
  // A failed allocation becomes a null return here, which keeps this exception from crossing the
  // WINAPI functions that call this helper.
  try {
    auto b = std::make_unique<Bitmap>();
    b->pixels = std::move(*pixels);
    return b;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The format of a bitmap "compatible" with a context: the screen's 32 bits,
// or for a memory context the depth of the bitmap selected into it (the
// default 1 x 1 bitmap of a new memory context is monochrome).
int CompatibleDepth(const Dc& dc) {
  // Only depths 1, 16 and 24 are carried over from the selected bitmap. A 4 or 8 bit bitmap gives
  // 32, so a compatible bitmap does not need a colour table with more than two entries.
  if (!dc.memory) return 32;
  const Bitmap* b = velpin::gdi::Target(dc);
  const int bpp = b ? b->pixels.Layout().bpp : 32;
  return bpp == 1 || bpp == 16 || bpp == 24 ? bpp : 32;
}

// The table starts biSize bytes into the structure, not at a fixed offset, because the caller may
// pass a longer header. The caller's memory must have room for every palette entry after that
// header.
void WriteColourTable(BITMAPINFO* info, const PixelLayout& l) {
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<std::uint8_t*>(info) + info->bmiHeader.biSize);
  std::copy(l.palette.begin(), l.palette.end(), table);
}

// True only when both sides are 32 bits deep with default masks. GetDIBits and SetDIBits then move
// the stored values whole, including the top byte, instead of converting through a colour.
bool SameChannels(const PixelLayout& a, const PixelLayout& b) {
  return a.bpp == b.bpp && a.bpp == 32 && a.DefaultMasks() && b.DefaultMasks();
}

}  // namespace

// Builds the pixels from the caller's header, records a normalised copy of that header, then hands
// out both a handle and a direct pointer to the pixel memory. The object table owns the bitmap, so
// the pointer is only good while the bitmap keeps that storage.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD offset) {
  (void)hdc;  // only a DIB_PAL_COLORS table would be read through the context
  (void)offset;
  std::lock_guard lock(Objects().mutex);
  // Cleared before the first check, so each failing return below leaves the caller with a null
  // pointer and not a stale one.
  if (ppvBits != nullptr) *ppvBits = nullptr;
  // No palettes and no file mappings exist in this layer.
  if (usage != DIB_RGB_COLORS || hSection != nullptr) return nullptr;
  auto b = NewBitmap(velpin::gdi::LayoutFromInfo(pbmi, true));
  if (!b) return nullptr;
  b->dibSection = true;
  b->dibHeader = pbmi->bmiHeader;
  // Only the BITMAPINFOHEADER part was copied, so the recorded size must say so even when the
  // caller's header was a longer variant.
  b->dibHeader.biSize = sizeof(BITMAPINFOHEADER);
  b->dibHeader.biSizeImage = static_cast<DWORD>(b->pixels.Layout().Bytes());
  // Taken before the move on the next line empties b. Moving the unique_ptr does not move the
  // Bitmap itself, so the address still holds afterwards.
  void* bits = b->pixels.Data();
  const HBITMAP h = Objects().Add<HBITMAP>(std::move(b));
  if (h != nullptr && ppvBits != nullptr) *ppvBits = bits;
  return h;
}

// A zero width or height yields the shared default bitmap, while negative sizes, more than one
// plane or more than 32 bits fail. Other depths are left for MakeLayout to accept or refuse.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  std::lock_guard lock(Objects().mutex);
  if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || nBitCount > 32) return nullptr;
  if (nWidth == 0 || nHeight == 0) return velpin::gdi::DefaultBitmap();
  auto b = NewBitmap(velpin::gdi::MakeLayout(nWidth, nHeight, static_cast<int>(nBitCount), true, false));
  if (!b) return nullptr;
  // Copies the full size of the new layout, so lpBits must hold at least Bytes() bytes with rows
  // spaced as that layout spaces them. Without lpBits the pixels stay as Pixels::Make left them.
  if (lpBits != nullptr) std::memcpy(b->pixels.Data(), lpBits, b->pixels.Layout().Bytes());
  return Objects().Add<HBITMAP>(std::move(b));
}

// The context only supplies the depth, through CompatibleDepth; it must be a live handle even when
// a zero size leads to the default bitmap.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  std::lock_guard lock(Objects().mutex);
  const Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr || cx < 0 || cy < 0) return nullptr;
  if (cx == 0 || cy == 0) return velpin::gdi::DefaultBitmap();
  auto b = NewBitmap(velpin::gdi::MakeLayout(cx, cy, CompatibleDepth(*dc), true, false));
  return b ? Objects().Add<HBITMAP>(std::move(b)) : nullptr;
}

// Works in three modes: no buffer and a zero bit count describes the bitmap, no buffer with a bit
// count completes the header for that format, and a buffer receives converted rows. The result is
// 1 for the two queries and the number of rows copied otherwise.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                     UINT usage) {
  std::lock_guard lock(Objects().mutex);
  const Bitmap* b = Objects().Find<Bitmap>(hbm);
  if (Objects().Find<Dc>(hdc) == nullptr || b == nullptr || lpbmi == nullptr || usage != DIB_RGB_COLORS)
    return 0;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  // The lower bound guarantees that the header fields written below lie inside the caller's
  // structure.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124) return 0;
  const PixelLayout& src = b->pixels.Layout();

  if (lpvBits == nullptr && h.biBitCount == 0) {
    // Describe the bitmap.
    h.biWidth = src.width;
    // A negative height marks top-down rows, and it is reported only for DIB sections; other
    // bitmaps give a positive height whatever their storage order.
    h.biHeight = src.topDown && b->dibSection ? -src.height : src.height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(src.bpp);
    h.biCompression = src.DefaultMasks() ? BI_RGB : BI_BITFIELDS;
    h.biSizeImage = static_cast<DWORD>(velpin::gdi::DibStride(src.width, src.bpp) * src.height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return 1;
  }

  std::optional<PixelLayout> dst = velpin::gdi::LayoutFromInfo(lpbmi, false);
  // Indexed output needs a palette to pick from: only monochrome is offered.
  if (!dst || dst->bpp == 4 || dst->bpp == 8) return 0;
  // A monochrome source lends its own two colours to the output, so its bits keep their meaning;
  // other sources use the palette already in the layout.
  if (dst->bpp == 1 && src.bpp == 1) dst->palette = src.palette;
  if (dst->bpp <= 8) WriteColourTable(lpbmi, *dst);
  // Set before the null buffer return so that a caller can ask for the size first. It covers the
  // whole requested image, not just the rows this call will copy.
  h.biSizeImage = static_cast<DWORD>(dst->Bytes());
  if (lpvBits == nullptr) return 1;

  const int scans = std::min(dst->height, src.height);
  if (start >= static_cast<UINT>(scans)) return 0;
  const int first = static_cast<int>(start);
  // Clamps the request to the rows that remain. With 10 scan lines, start 8 and cLines 5, count is
  // min(5, 2) = 2.
  const int count = static_cast<int>(std::min<UINT>(cLines, static_cast<UINT>(scans - first)));
  const int width = std::min(dst->width, src.width);
  const bool raw = SameChannels(src, *dst);
  auto* out = static_cast<std::uint8_t*>(lpvBits);
  // The caller's buffer holds `count` rows, scan line `start` first; a
  // bottom-up scan line counts from the bitmap's bottom row.
  PixelLayout band = *dst;
  band.height = count;
  band.topDown = true;
  for (int i = 0; i < count; ++i) {
    const int scan = first + i;
    const int srcRow = dst->topDown ? scan : src.height - 1 - scan;
    // Clears the whole stride first, so padding bytes and columns beyond the source's width come
    // out as zero.
    std::memset(band.Row(out, i), 0, band.stride);
    for (int x = 0; x < width; ++x) {
      if (raw)
        band.WriteRaw(out, x, i, src.ReadRaw(b->pixels.Data(), x, srcRow));
      else
        band.Write(out, x, i, b->pixels.Get(x, srcRow));
    }
  }
  return count;
}

// The reverse of GetDIBits, with the same clamping and scan order. A null hdc is accepted but a
// stale one is not, and stock bitmaps are refused because they are shared.
int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                     UINT ColorUse) {
  std::lock_guard lock(Objects().mutex);
  Bitmap* b = Objects().Find<Bitmap>(hbm);
  if ((hdc != nullptr && Objects().Find<Dc>(hdc) == nullptr) || b == nullptr || b->stock || lpBits == nullptr ||
      ColorUse != DIB_RGB_COLORS)
    return 0;
  std::optional<PixelLayout> in = velpin::gdi::LayoutFromInfo(lpbmi, true);
  if (!in) return 0;
  const PixelLayout& dst = b->pixels.Layout();
  const int scans = std::min(in->height, dst.height);
  if (start >= static_cast<UINT>(scans)) return 0;
  const int first = static_cast<int>(start);
  const int count = static_cast<int>(std::min<UINT>(cLines, static_cast<UINT>(scans - first)));
  const int width = std::min(in->width, dst.width);
  const bool raw = SameChannels(*in, dst);
  const auto* data = static_cast<const std::uint8_t*>(lpBits);
  PixelLayout band = *in;
  band.height = count;
  // The buffer begins with scan line start, so the band is read by i from its first row. The
  // direction of the image is applied only when choosing dstRow.
  band.topDown = true;
  for (int i = 0; i < count; ++i) {
    const int scan = first + i;
    const int dstRow = in->topDown ? scan : dst.height - 1 - scan;
    for (int x = 0; x < width; ++x) {
      if (raw)
        b->pixels.SetRaw(x, dstRow, band.ReadRaw(data, x, i));
      else
        b->pixels.Set(x, dstRow, band.Read(data, x, i));
    }
  }
  return count;
}

// Copies rows packed at the DdbStride spacing, which may differ from the spacing in memory. A null
// buffer returns the total size needed and ignores cb.
LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits) {
  std::lock_guard lock(Objects().mutex);
  const Bitmap* b = Objects().Find<Bitmap>(hbit);
  if (b == nullptr) return 0;
  const PixelLayout& l = b->pixels.Layout();
  const std::size_t stride = velpin::gdi::DdbStride(l.width, l.bpp);
  const std::size_t total = stride * static_cast<std::size_t>(l.height);
  if (lpvBits == nullptr) return static_cast<LONG>(total);
  // Must come before the cast to size_t below, where a negative count would turn into a huge
  // limit.
  if (cb <= 0) return 0;
  const std::size_t limit = std::min(total, static_cast<std::size_t>(cb));
  auto* out = static_cast<std::uint8_t*>(lpvBits);
  const std::size_t rowBytes = std::min(stride, l.stride);
  std::size_t written = 0;
  for (int y = 0; y < l.height && written < limit; ++y) {
    // The last row may be cut short: with a stride of 6 and a limit of 8, the first pass writes 6
    // bytes and the second writes 2.
    const std::size_t n = std::min(stride, limit - written);
    std::memset(out + written, 0, n);
    std::memcpy(out + written, l.Row(b->pixels.Data(), y), std::min(n, rowBytes));
    written += n;
  }
  return static_cast<LONG>(written);
}

namespace {

constexpr DWORD kRopUsesSource = 1;

// A ternary raster operation's code is bits 16 to 23 of the rop: bit
// (P << 2 | S << 1 | D) of it is the result for those operand bits.
std::uint32_t ApplyRop(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // Builds the result as an OR of the operand combinations whose code bit is set, working on all
  // 24 colour bits at once. For SRCCOPY the code is 0xCC, bits 2, 3, 6 and 7; those are the
  // entries with S = 1, so the result is s.
  std::uint32_t result = 0;
  for (int i = 0; i < 8; ++i) {
    if (code & (1u << i)) {
      const std::uint32_t pm = (i & 4) ? p : ~p;
      const std::uint32_t sm = (i & 2) ? s : ~s;
      const std::uint32_t dm = (i & 1) ? d : ~d;
      result |= pm & sm & dm;
    }
  }
  return result & 0xFFFFFFu;
}

// Shifting by 2 lines up each S = 1 entry with its S = 0 partner, and 0x33 keeps the four S = 0
// positions. 0xCC gives 0x33, so the source matters; PATCOPY's 0xF0 gives 0, so it does not.
DWORD RopFlags(std::uint8_t code) {
  // The result depends on S when swapping S's bit changes some entry.
  return ((code >> 2) ^ code) & 0x33 ? kRopUsesSource : 0;
}

// Pattern colour of the context's brush (solid brushes only; a null brush
// paints black, as an empty pattern would).
std::uint32_t PatternRgb(const Dc& dc) {
  const auto* brush = Objects().Find<velpin::gdi::Brush>(dc.brush);
  if (brush == nullptr || brush->logbrush.lbStyle != BS_SOLID) return 0;
  return velpin::gdi::ColorRefToRgb(brush->logbrush.lbColor);
}

BOOL Blit(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  Dc* dc = Objects().Find<Dc>(hdc);
  if (dc == nullptr) return FALSE;
  const auto code = static_cast<std::uint8_t>(rop >> 16);
  const bool usesSource = (RopFlags(code) & kRopUsesSource) != 0;
  // The source handle is looked up only if the operation needs it, so a null or stale hdcSrc does
  // not matter for pattern and destination-only operations.
  Dc* src = usesSource ? Objects().Find<Dc>(hdcSrc) : nullptr;
  if (usesSource && src == nullptr) return FALSE;
  // A negative extent runs to the left of x: x = 10 with cx = -4 becomes x = 6 with cx = 4,
  // covering columns 6 to 9.
  if (cx < 0) { x += cx; cx = -cx; }
  if (cy < 0) { y += cy; cy = -cy; }
  Bitmap* target = velpin::gdi::Target(*dc);
  if (target == nullptr || target->stock) return TRUE;  // the screen is not drawn on
  const Bitmap* source = src ? velpin::gdi::Target(*src) : nullptr;
  if (usesSource && source == nullptr) return TRUE;

  const std::uint32_t pattern = PatternRgb(*dc);
  const bool srcMono = source && source->pixels.Layout().bpp == 1;
  const bool dstMono = target->pixels.Layout().bpp == 1;
  // Colour conversions between monochrome and colour bitmaps: 0 is the
  // destination's text colour and 1 its background colour; a colour source
  // pixel equal to the source's background colour becomes 1.
  const std::uint32_t text = velpin::gdi::ColorRefToRgb(dc->textColor);
  const std::uint32_t back = velpin::gdi::ColorRefToRgb(dc->bkColor);
  const std::uint32_t srcBack = src ? velpin::gdi::ColorRefToRgb(src->bkColor) : 0;

  // Read the whole source block first, so that overlapping blocks of one
  // bitmap copy as if through a temporary.
  std::vector<std::uint32_t> block;
  try {
    block.assign(static_cast<std::size_t>(cx) * static_cast<std::size_t>(cy), 0);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  // Marks which cells may be written. Without a source every cell counts; with one, a cell counts
  // only after its source pixel is found inside the bitmap, so the others leave the destination
  // unchanged.
  std::vector<bool> inside(block.size(), !usesSource);
  if (usesSource) {
    for (int j = 0; j < cy; ++j) {
      for (int i = 0; i < cx; ++i) {
        const int sx = x1 + i, sy = y1 + j;
        if (sx < 0 || sy < 0 || sx >= source->pixels.Width() || sy >= source->pixels.Height()) continue;
        std::uint32_t s = source->pixels.Get(sx, sy);
        if (srcMono && !dstMono) s = s ? back : text;
        if (!srcMono && dstMono) s = s == srcBack ? 0xFFFFFF : 0;
        block[static_cast<std::size_t>(j) * cx + i] = s;
        inside[static_cast<std::size_t>(j) * cx + i] = true;
      }
    }
  }
  for (int j = 0; j < cy; ++j) {
    const int ty = y + j;
    if (ty < 0 || ty >= target->pixels.Height()) continue;
    for (int i = 0; i < cx; ++i) {
      const int tx = x + i;
      const std::size_t k = static_cast<std::size_t>(j) * cx + i;
      if (tx < 0 || tx >= target->pixels.Width() || !inside[k]) continue;
      const std::uint32_t d = target->pixels.Get(tx, ty);
      target->pixels.Set(tx, ty, ApplyRop(code, pattern, block[k], d));
    }
  }
  return TRUE;
}

}  // namespace

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  std::lock_guard lock(Objects().mutex);
  return Blit(hdc, x, y, cx, cy, hdcSrc, x1, y1, rop);
}

// Operations that need a source are refused here, as there is no source context to pass on.
BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  std::lock_guard lock(Objects().mutex);
  if (RopFlags(static_cast<std::uint8_t>(rop >> 16)) & kRopUsesSource) return FALSE;
  return Blit(hdc, x, y, w, h, nullptr, 0, 0, rop);
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  Bitmap* b = dc ? velpin::gdi::Target(*dc) : nullptr;
  if (b == nullptr || b->stock || x < 0 || y < 0 || x >= b->pixels.Width() || y >= b->pixels.Height())
    return CLR_INVALID;
  // The colour is converted to the bitmap's format when stored, so the return value is read back
  // and may differ from the one asked for.
  b->pixels.Set(x, y, velpin::gdi::ColorRefToRgb(color));
  return velpin::gdi::RgbToColorRef(b->pixels.Get(x, y));
}

// Unlike SetPixel, this accepts stock bitmaps, since reading does not change them. A point outside
// the bitmap gives CLR_INVALID.
COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  std::lock_guard lock(Objects().mutex);
  Dc* dc = Objects().Find<Dc>(hdc);
  const Bitmap* b = dc ? velpin::gdi::Target(*dc) : nullptr;
  if (b == nullptr || x < 0 || y < 0 || x >= b->pixels.Width() || y >= b->pixels.Height()) return CLR_INVALID;
  return velpin::gdi::RgbToColorRef(b->pixels.Get(x, y));
}
