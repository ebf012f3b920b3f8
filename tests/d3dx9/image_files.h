// Builders of small image files with known pixels, for the loader tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace testimg {

using Bytes = std::vector<uint8_t>;

// A 4 x 2 picture, top row first, as 0xAARRGGBB.
inline const uint32_t kPicture[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                                     0xFF000000, 0xFF804020, 0x40102030, 0x80FFFF00};

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline uint8_t ch(uint32_t argb, int shift) { return static_cast<uint8_t>(argb >> shift); }

// An uncompressed or run-length TGA of argb pixels (top row first) at 24 or
// 32 bits, stored bottom-up unless top_down.
inline Bytes tga(const uint32_t* argb, int w, int h, int bits, bool top_down, bool rle) {
  Bytes b = {0, 0, static_cast<uint8_t>(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(b, static_cast<uint32_t>(w));
  put16(b, static_cast<uint32_t>(h));
  b.push_back(static_cast<uint8_t>(bits));
  b.push_back(static_cast<uint8_t>((bits == 32 ? 8 : 0) | (top_down ? 0x20 : 0)));
  std::vector<uint32_t> order;
  for (int r = 0; r < h; ++r) {
    const int y = top_down ? r : h - 1 - r;
    for (int x = 0; x < w; ++x) order.push_back(argb[y * w + x]);
  }
  auto pixel = [&](uint32_t p) {
    b.push_back(ch(p, 0));
    b.push_back(ch(p, 8));
    b.push_back(ch(p, 16));
    if (bits == 32) b.push_back(ch(p, 24));
  };
  if (!rle) {
    for (uint32_t p : order) pixel(p);
    return b;
  }
  // Runs of equal pixels as run packets, the rest as raw packets of one.
  for (size_t k = 0; k < order.size();) {
    size_t n = 1;
    while (k + n < order.size() && order[k + n] == order[k] && n < 128) ++n;
    b.push_back(static_cast<uint8_t>(n > 1 ? 0x80 | (n - 1) : 0));
    pixel(order[k]);
    k += n;
  }
  return b;
}

// An 8-bit grey or colour-mapped TGA (palette of 24-bit entries), bottom-up.
inline Bytes tga8(const uint8_t* values, int w, int h, bool mapped, const uint32_t* palette, int entries) {
  Bytes b = {0, static_cast<uint8_t>(mapped ? 1 : 0), static_cast<uint8_t>(mapped ? 1 : 3), 0, 0};
  put16(b, mapped ? static_cast<uint32_t>(entries) : 0);
  b.push_back(mapped ? 24 : 0);
  put16(b, 0);
  put16(b, 0);
  put16(b, static_cast<uint32_t>(w));
  put16(b, static_cast<uint32_t>(h));
  b.push_back(8);
  b.push_back(0);
  for (int k = 0; mapped && k < entries; ++k) {
    b.push_back(ch(palette[k], 0));
    b.push_back(ch(palette[k], 8));
    b.push_back(ch(palette[k], 16));
  }
  for (int r = h - 1; r >= 0; --r)
    for (int x = 0; x < w; ++x) b.push_back(values[r * w + x]);
  return b;
}

// A 16-bit TGA (A1R5G5B5 with one alpha bit), top-down.
inline Bytes tga16(const uint16_t* texels, int w, int h) {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(b, static_cast<uint32_t>(w));
  put16(b, static_cast<uint32_t>(h));
  b.push_back(16);
  b.push_back(0x21);
  for (int k = 0; k < w * h; ++k) put16(b, texels[k]);
  return b;
}

// A BMP at 24 or 32 bits, bottom-up rows padded to 4 bytes.
inline Bytes bmp(const uint32_t* argb, int w, int h, int bits) {
  const int row = (w * bits / 8 + 3) / 4 * 4;
  Bytes b = {'B', 'M'};
  put32(b, static_cast<uint32_t>(54 + row * h));
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h));
  put16(b, 1);
  put16(b, static_cast<uint32_t>(bits));
  for (int k = 0; k < 6; ++k) put32(b, 0);
  for (int y = h - 1; y >= 0; --y) {
    const size_t start = b.size();
    for (int x = 0; x < w; ++x) {
      const uint32_t p = argb[y * w + x];
      b.push_back(ch(p, 0));
      b.push_back(ch(p, 8));
      b.push_back(ch(p, 16));
      if (bits == 32) b.push_back(ch(p, 24));
    }
    while (b.size() - start < static_cast<size_t>(row)) b.push_back(0);
  }
  return b;
}

// A PNG with 3 or 4 channels.
inline Bytes png(const uint32_t* argb, int w, int h, int channels) {
  std::vector<uint8_t> raw;
  for (int k = 0; k < w * h; ++k) {
    raw.push_back(ch(argb[k], 16));
    raw.push_back(ch(argb[k], 8));
    raw.push_back(ch(argb[k], 0));
    if (channels == 4) raw.push_back(ch(argb[k], 24));
  }
  int len = 0;
  unsigned char* data = stbi_write_png_to_mem(raw.data(), w * channels, w, h, channels, &len);
  Bytes b(data, data + len);
  STBIW_FREE(data);
  return b;
}

}  // namespace testimg
