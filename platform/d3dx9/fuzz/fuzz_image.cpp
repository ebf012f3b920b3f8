// libFuzzer target: any bytes as an image file must decode or be refused;
// a decoded image is resampled through every filter and written in a few
// formats, as the texture loader does.
#include <d3dx9tex.h>

#include "d3dx9/image_decode.h"
#include "d3dx9/texture_fill.h"

#include <vector>

using namespace velpin::d3dx9;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image info;
  const HRESULT info_hr = decode_image(std::span<const uint8_t>(data, size), true, info);
  Image image;
  const HRESULT hr = decode_image(std::span<const uint8_t>(data, size), false, image);
  if (FAILED(hr)) {
    if (!image.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (FAILED(info_hr) || info.width != image.width || info.height != image.height ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    __builtin_trap();
  // Keep each run short: resample small images only.
  if (image.pixels.size() > 4096) return 0;
  const uint32_t w = 1 + (size % 7), h = 1 + (size % 5);
  const DWORD filters[] = {D3DX_FILTER_NONE, D3DX_FILTER_POINT, D3DX_FILTER_LINEAR,
                           D3DX_FILTER_TRIANGLE | D3DX_FILTER_MIRROR, D3DX_FILTER_BOX | D3DX_FILTER_MIRROR_U};
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 16);
  for (DWORD f : filters) {
    const std::vector<Pixel> scaled = resample(image.pixels, image.width, image.height, w, h, f);
    for (D3DFORMAT fmt : {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A16B16G16R16F})
      write_pixels(scaled, w, h, fmt, out.data(), static_cast<int32_t>(w * format_bytes(fmt)));
  }
  return 0;
}
