// Texel decoding and texture sampling with the platform's rules: texel
// centres at (i + 0.5) / size, POINT/LINEAR filters, NONE/POINT/LINEAR mip
// selection, WRAP/MIRROR/CLAMP/BORDER/MIRRORONCE addressing.
#pragma once

#include "d3d9/pipeline/raster_types.h"

namespace velpin::d3d9::pipeline {

struct Rgba {
  float r, g, b, a;
};

// True for every format ReadTexel and the render-target writers understand.
bool IsSampleableFormat(DWORD format);
bool IsRenderTargetFormat(DWORD format);
bool IsDepthFormat(DWORD format);

Rgba ReadTexel(const Surface& s, std::uint32_t x, std::uint32_t y);

inline Rgba UnpackColor(DWORD c) {
  constexpr float k = 1.0f / 255.0f;
  return {static_cast<float>((c >> 16) & 0xFF) * k, static_cast<float>((c >> 8) & 0xFF) * k,
          static_cast<float>(c & 0xFF) * k, static_cast<float>(c >> 24) * k};
}

// Samples with the border colour already unpacked (the pixel loop hoists it).
Rgba Sample(const TextureView& tex, const SamplerSettings& s, const Rgba& border, float u, float v, float lod);

// Samples at (u, v) with the level-of-detail lod (log2 of texels per pixel,
// bias not yet added). `lod` is ignored when the sampler needs none.
Rgba Sample(const TextureView& tex, const SamplerSettings& s, float u, float v, float lod);

// Samples n pixels into the channel arrays out[0..3]; `lod` may be null when
// NeedsLod is false. Same results as Sample, pixel for pixel.
void SampleSpan(const TextureView& tex, const SamplerSettings& s, const Rgba& border, const float* u, const float* v,
                const float* lod, int n, float* const out[4]);

// Whether Sample needs a level of detail for this sampler and texture.
bool NeedsLod(const TextureView& tex, const SamplerSettings& s);

}  // namespace velpin::d3d9::pipeline
