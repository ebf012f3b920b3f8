/*
 * Converts between packed bitmap memory and 0x00RRGGBB colours for pixels of 1 to 32 bits.
 * MakeLayout and LayoutFromInfo check size, depth and masks and return a layout; Pixels::Make then
 * allocates zeroed storage for it. A read goes through ReadRaw and ToRgb, a write through FromRgb
 * and WriteRaw, with Expand and Pack scaling the channels of masked formats. The accessors do not
 * check coordinates, so callers must stay inside the width and height of the layout.
 */
#include "gdi/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace velpin::gdi {
namespace {

// Position and width of one colour channel in a pixel; bits is 0 when the format has no such
// channel.
struct Channel {
  int shift;
  int bits;
};

// The mask 0x03E0 gives shift 5 and 5 bits. Counting the set bits yields the width only for a
// contiguous mask, which LayoutFromInfo enforces. A zero mask returns early because it would
// otherwise be shifted by 32, which is undefined.
Channel ChannelOf(std::uint32_t mask) {
  if (mask == 0) return {0, 0};
  const int shift = std::countr_zero(mask);
  return {shift, std::popcount(mask >> shift)};
}

// Scales a channel to 8 bits with rounding, so that a full channel becomes 255. With mask 0x7C00,
// the 5-bit value 16 gives (16 * 255 + 15) / 31 = 132. Channels wider than 8 bits lose their low
// bits instead.
std::uint32_t Expand(std::uint32_t raw, std::uint32_t mask) {
  const Channel c = ChannelOf(mask);
  if (c.bits == 0) return 0;
  const std::uint32_t v = (raw & mask) >> c.shift;
  if (c.bits >= 8) return v >> (c.bits - 8);
  const std::uint32_t max = (1u << c.bits) - 1;
  return (v * 255u + max / 2) / max;
}

// Inverse of Expand: 132 in a 5-bit channel gives (132 * 31 + 127) / 255 = 16, the value that
// Expand started from. Wider channels get zeros in the low bits, which Expand shifts out again.
std::uint32_t Pack(std::uint32_t value8, std::uint32_t mask) {
  const Channel c = ChannelOf(mask);
  if (c.bits == 0) return 0;
  std::uint32_t v;
  if (c.bits >= 8) {
    v = value8 << (c.bits - 8);
  } else {
    const std::uint32_t max = (1u << c.bits) - 1;
    v = (value8 * max + 127u) / 255u;
  }
  return (v << c.shift) & mask;
}

// Depths other than 16 and 32 keep zero masks, so the mask comparison in CopyTo finds two default
// 24-bit layouts equal.
void SetDefaultMasks(PixelLayout& l) {
  if (l.bpp == 16) {
    l.masks[0] = 0x7C00;
    l.masks[1] = 0x03E0;
    l.masks[2] = 0x001F;
  } else if (l.bpp == 32) {
    l.masks[0] = 0xFF0000;
    l.masks[1] = 0x00FF00;
    l.masks[2] = 0x0000FF;
  }
}

bool ValidDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

}  // namespace

// Other depths do not use masks and count as default.
bool PixelLayout::DefaultMasks() const {
  if (bpp == 16) return masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
  if (bpp == 32) return masks[0] == 0xFF0000 && masks[1] == 0x00FF00 && masks[2] == 0x0000FF;
  return true;
}

std::uint32_t PixelLayout::ReadRaw(const std::uint8_t* base, int x, int y) const {
  const std::uint8_t* row = Row(base, y);
  switch (bpp) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4:
      // Even x is in the high half of the byte, odd x in the low half.
      return (x & 1) ? row[x >> 1] & 0x0Fu : row[x >> 1] >> 4;
    case 8:
      return row[x];
    case 16: {
      std::uint16_t v;
      // Copying the bytes avoids relying on the alignment of the buffer, which may belong to the
      // caller.
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    case 24: {
      const std::uint8_t* p = row + 3 * x;
      // The bytes in memory are blue, green, red, so the assembled value is already 0x00RRGGBB.
      return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

// Mirrors ReadRaw. At 1 and 4 bits the neighbouring pixels share the byte, so it is read and
// merged; bits of raw beyond the depth are dropped.
void PixelLayout::WriteRaw(std::uint8_t* base, int x, int y, std::uint32_t raw) const {
  std::uint8_t* row = Row(base, y);
  switch (bpp) {
    case 1: {
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = (raw & 1u) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4: {
      std::uint8_t& b = row[x >> 1];
      b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (raw & 0x0F))
                  : static_cast<std::uint8_t>((b & 0x0F) | ((raw & 0x0F) << 4));
      break;
    }
    case 8:
      row[x] = static_cast<std::uint8_t>(raw);
      break;
    case 16: {
      const std::uint16_t v = static_cast<std::uint16_t>(raw);
      std::memcpy(row + 2 * x, &v, 2);
      break;
    }
    case 24: {
      std::uint8_t* p = row + 3 * x;
      p[0] = static_cast<std::uint8_t>(raw);
      p[1] = static_cast<std::uint8_t>(raw >> 8);
      p[2] = static_cast<std::uint8_t>(raw >> 16);
      break;
    }
    default:
      std::memcpy(row + 4 * x, &raw, 4);
      break;
  }
}

std::uint32_t PixelLayout::ToRgb(std::uint32_t raw) const {
  if (bpp <= 8) {
    // A palette may be shorter than the depth allows, so an index past its end reads as black.
    if (raw >= palette.size()) return 0;
    const RGBQUAD& q = palette[raw];
    return (std::uint32_t{q.rgbRed} << 16) | (std::uint32_t{q.rgbGreen} << 8) | q.rgbBlue;
  }
  if (bpp == 24) return raw & 0xFFFFFFu;
  if (bpp == 32 && DefaultMasks()) return raw & 0xFFFFFFu;
  return (Expand(raw, masks[0]) << 16) | (Expand(raw, masks[1]) << 8) | Expand(raw, masks[2]);
}

// For palettes this is a linear search by squared RGB distance. With black and white, 0x808080 is
// 49152 from black and 48387 from white, so it becomes white. An empty palette yields index 0.
std::uint32_t PixelLayout::FromRgb(std::uint32_t rgb) const {
  rgb &= 0xFFFFFFu;
  if (bpp <= 8) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    std::uint32_t best = 0;
    int bestDistance = 1 << 30;
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const int dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
      const int d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the lowest index among equally near or duplicate entries.
      if (d < bestDistance) {
        bestDistance = d;
        best = static_cast<std::uint32_t>(i);
      }
    }
    return best;
  }
  if (bpp == 24 || (bpp == 32 && DefaultMasks())) return rgb;
  return Pack((rgb >> 16) & 0xFF, masks[0]) | Pack((rgb >> 8) & 0xFF, masks[1]) | Pack(rgb & 0xFF, masks[2]);
}

// Rounds the bits of a row up to whole 32-bit units: 10 pixels at 1 bit take 4 bytes here and 2
// bytes in DdbStride.
std::size_t DibStride(int width, int bpp) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
}

std::size_t DdbStride(int width, int bpp) {
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 15) / 16) * 2;
}

std::optional<PixelLayout> MakeLayout(int width, int height, int bpp, bool topDown, bool dibRows) {
  if (width <= 0 || height <= 0) return std::nullopt;
  // Depths 4 and 8 are refused here, since a default palette is set up only for 1 bit.
  if (bpp != 1 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
  PixelLayout l;
  l.width = width;
  l.height = height;
  l.bpp = bpp;
  l.topDown = topDown;
  l.stride = dibRows ? DibStride(width, bpp) : DdbStride(width, bpp);
  if (static_cast<std::uint64_t>(l.stride) * static_cast<std::uint64_t>(height) > kMaxBitmapBytes)
    return std::nullopt;
  SetDefaultMasks(l);
  if (bpp == 1) l.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0xFF, 0xFF, 0xFF, 0}};
  return l;
}

std::optional<PixelLayout> LayoutFromInfo(const BITMAPINFO* info, bool withColourTable) {
  if (info == nullptr) return std::nullopt;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Header versions 1 to 5 are 40 to 124 bytes; the colour table follows.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 124) return std::nullopt;
  // INT32_MIN is excluded because the height is negated below and that value has no positive
  // counterpart in 32 bits.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1)
    return std::nullopt;
  if (!ValidDepth(h.biBitCount)) return std::nullopt;
  const bool bitfields = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(bitfields && (h.biBitCount == 16 || h.biBitCount == 32)))
    return std::nullopt;

  PixelLayout l;
  l.width = h.biWidth;
  // The sign of biHeight carries the row order: -480 means 480 rows stored from the top, 480 means
  // rows stored from the bottom.
  l.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  l.bpp = h.biBitCount;
  l.topDown = h.biHeight < 0;
  l.stride = DibStride(l.width, l.bpp);
  if (static_cast<std::uint64_t>(l.stride) * static_cast<std::uint64_t>(l.height) > kMaxBitmapBytes)
    return std::nullopt;

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(info);
  if (bitfields) {
    // The three masks follow a 40-byte header and are part of longer ones.
    std::memcpy(l.masks, bytes + sizeof(BITMAPINFOHEADER), sizeof(l.masks));
    for (std::uint32_t m : l.masks) {
      if (m == 0) return std::nullopt;
      const int shift = std::countr_zero(m);
      // Shifted down, a contiguous mask is all ones, so adding 1 shares no bit with it: 0x1F &
      // 0x20 is 0, while a gap as in 0x5 & 0x6 leaves 4.
      if (((m >> shift) & ((m >> shift) + 1)) != 0) return std::nullopt;  // not contiguous
      if (l.bpp == 16 && (m >> 16) != 0) return std::nullopt;
    }
  } else {
    SetDefaultMasks(l);
  }

  if (l.bpp <= 8) {
    const std::uint32_t full = 1u << l.bpp;
    // Zero or an oversized biClrUsed means a full table. An 8-bit image with biClrUsed 16 gets 16
    // entries, and ToRgb returns black for higher indices.
    const std::uint32_t count = h.biClrUsed != 0 && h.biClrUsed < full ? h.biClrUsed : full;
    l.palette.resize(count);
    if (withColourTable) {
      // The table starts at biSize, not at a fixed offset, so longer headers are skipped
      // correctly. The caller must provide count readable entries there.
      std::memcpy(l.palette.data(), bytes + h.biSize, count * sizeof(RGBQUAD));
    } else if (l.bpp == 1) {
      l.palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{0xFF, 0xFF, 0xFF, 0}};
    }
  }
  return l;
}

std::optional<Pixels> Pixels::Make(PixelLayout layout) {
  Pixels p;
  try {
    // The size must be taken before the layout is moved into the result below.
    p.data_.assign(layout.Bytes(), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  p.layout_ = std::move(layout);
  return p;
}

std::optional<Pixels> Pixels::CopyTo(PixelLayout target) const {
  if (target.width != layout_.width || target.height != layout_.height) return std::nullopt;
  std::optional<Pixels> out = Make(std::move(target));
  if (!out) return std::nullopt;
  const PixelLayout& t = out->layout_;
  // The reserved palette byte is ignored. Raw copying matters beyond speed: it keeps the top byte
  // of 32-bit pixels and the exact index among duplicate colours, which a trip through RGB would
  // lose.
  const bool sameFormat =
      t.bpp == layout_.bpp &&
      (t.bpp <= 8 ? t.palette.size() == layout_.palette.size() &&
                        std::equal(t.palette.begin(), t.palette.end(), layout_.palette.begin(),
                                   [](const RGBQUAD& a, const RGBQUAD& b) {
                                     return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen &&
                                            a.rgbBlue == b.rgbBlue;
                                   })
                  : std::equal(std::begin(t.masks), std::end(t.masks), std::begin(layout_.masks)));
  // Only the bytes that hold pixels are copied, and each row is located through its own layout, so
  // pitch and row order may differ between the two images.
  const std::size_t rowBytes = (static_cast<std::size_t>(t.width) * t.bpp + 7) / 8;
  for (int y = 0; y < t.height; ++y) {
    if (sameFormat) {
      std::memcpy(t.Row(out->data_.data(), y), layout_.Row(data_.data(), y), rowBytes);
    } else {
      for (int x = 0; x < t.width; ++x) out->Set(x, y, Get(x, y));
    }
  }
  return out;
}

}  // namespace velpin::gdi
