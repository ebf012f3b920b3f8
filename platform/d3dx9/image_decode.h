// Decoding of image files (TGA, BMP, PNG) into straight RGBA floats.
#pragma once

#include <d3dx9tex.h>

#include <cstdint>
#include <span>
#include <vector>

namespace velpin::d3dx9 {

// Bounds on what a file may ask for: 8192 texels a side, 16 Mi texels.
inline constexpr uint32_t kMaxImageSide = 8192;
inline constexpr uint64_t kMaxImagePixels = 16u << 20;

struct Pixel {
  float r, g, b, a;
};

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;  // the file's own pixel format
  D3DXIMAGE_FILEFORMAT kind = D3DXIFF_TGA;
  std::vector<Pixel> pixels;          // row 0 is the image's top row
};

// Reads the header only (info_only) or the whole image. Malformed or
// truncated data: D3DXERR_INVALIDDATA; too large: D3DXERR_INVALIDDATA too.
HRESULT decode_image(std::span<const uint8_t> bytes, bool info_only, Image& out);

}  // namespace velpin::d3dx9
