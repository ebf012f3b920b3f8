// Resampling of decoded images and writing texels in device formats.
#pragma once

#include <d3d9.h>

#include "d3dx9/image_decode.h"

#include <cstdint>
#include <vector>

namespace velpin::d3dx9 {

// Scales src (sw x sh) to dw x dh with a D3DX_FILTER_* kind in the low byte
// and the MIRROR_U/V flags; without a mirror flag the edges wrap. NONE copies
// the overlapping corner and leaves the rest transparent black.
std::vector<Pixel> resample(const std::vector<Pixel>& src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh,
                            DWORD filter);

// Bytes per texel of the formats the loader can write, 0 for the others.
uint32_t format_bytes(D3DFORMAT format);
bool format_has_alpha(D3DFORMAT format);

// Writes w x h texels, rows pitch bytes apart.
void write_pixels(const std::vector<Pixel>& pixels, uint32_t w, uint32_t h, D3DFORMAT format, uint8_t* bits,
                  int32_t pitch);

}  // namespace velpin::d3dx9
