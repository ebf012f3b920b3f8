// Pixel storage of bitmaps and of the caller's DIB buffers: one layout
// description (size, depth, row order and pitch, palette or channel masks)
// reads and writes any supported format as 0x00RRGGBB.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velpin::gdi {

// Largest pixel buffer the module allocates for one bitmap.
inline constexpr std::uint64_t kMaxBitmapBytes = 1ull << 30;

struct PixelLayout {
  int width = 0;
  int height = 0;        // always positive; row order is topDown
  int bpp = 0;           // 1, 4, 8, 16, 24 or 32
  bool topDown = true;
  std::size_t stride = 0;
  std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue channels of 16- and 32-bit pixels
  std::vector<RGBQUAD> palette;        // 1-, 4- and 8-bit pixels

  std::size_t Bytes() const { return stride * static_cast<std::size_t>(height); }
  bool DefaultMasks() const;  // 16-bit 5-5-5 or 32-bit 8-8-8

  // y counts from the top of the image, whatever the row order in memory.
  std::uint8_t* Row(std::uint8_t* base, int y) const {
    return base + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
  }
  const std::uint8_t* Row(const std::uint8_t* base, int y) const {
    return base + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
  }

  // Raw pixel value: the palette index, or the packed 16/24/32-bit value.
  std::uint32_t ReadRaw(const std::uint8_t* base, int x, int y) const;
  void WriteRaw(std::uint8_t* base, int x, int y, std::uint32_t raw) const;

  std::uint32_t ToRgb(std::uint32_t raw) const;    // -> 0x00RRGGBB
  std::uint32_t FromRgb(std::uint32_t rgb) const;  // nearest raw value

  std::uint32_t Read(const std::uint8_t* base, int x, int y) const { return ToRgb(ReadRaw(base, x, y)); }
  void Write(std::uint8_t* base, int x, int y, std::uint32_t rgb) const { WriteRaw(base, x, y, FromRgb(rgb)); }
};

// Row pitches of the platform: DIB rows are padded to 4 bytes, device-dependent
// bitmap rows (CreateBitmap, GetBitmapBits) to 2 bytes.
std::size_t DibStride(int width, int bpp);
std::size_t DdbStride(int width, int bpp);

// A layout for a bitmap of this size and depth with the platform's default
// palette (1 bit: black, white) and masks, or nullopt for an unsupported depth
// or a size beyond kMaxBitmapBytes.
std::optional<PixelLayout> MakeLayout(int width, int height, int bpp, bool topDown, bool dibRows);

// The layout a BITMAPINFO describes (BI_RGB at any depth, BI_BITFIELDS at 16
// and 32 bits, DIB_RGB_COLORS colour tables), or nullopt when it is invalid or
// unsupported. forRead: the colour table is the caller's (SetDIBits,
// CreateDIBSection); otherwise the table is left for the caller to fill.
std::optional<PixelLayout> LayoutFromInfo(const BITMAPINFO* info, bool withColourTable);

// Packs 0x00BBGGRR (COLORREF) as 0x00RRGGBB and back.
constexpr std::uint32_t ColorRefToRgb(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF RgbToColorRef(std::uint32_t rgb) {
  return ((rgb & 0xFFu) << 16) | (rgb & 0xFF00u) | ((rgb >> 16) & 0xFFu);
}

class Pixels {
 public:
  Pixels() = default;
  // Zero-filled storage for the layout, or nullopt when out of memory.
  static std::optional<Pixels> Make(PixelLayout layout);

  const PixelLayout& Layout() const { return layout_; }
  int Width() const { return layout_.width; }
  int Height() const { return layout_.height; }
  std::uint8_t* Data() { return data_.data(); }
  const std::uint8_t* Data() const { return data_.data(); }

  std::uint32_t Get(int x, int y) const { return layout_.Read(data_.data(), x, y); }
  void Set(int x, int y, std::uint32_t rgb) { layout_.Write(data_.data(), x, y, rgb); }
  std::uint32_t GetRaw(int x, int y) const { return layout_.ReadRaw(data_.data(), x, y); }
  void SetRaw(int x, int y, std::uint32_t raw) { layout_.WriteRaw(data_.data(), x, y, raw); }

  // The same image in a new layout of the same size: raw values are kept when
  // both have the same depth and channels, otherwise colours are converted.
  std::optional<Pixels> CopyTo(PixelLayout target) const;

 private:
  PixelLayout layout_;
  std::vector<std::uint8_t> data_;
};

}  // namespace velpin::gdi
