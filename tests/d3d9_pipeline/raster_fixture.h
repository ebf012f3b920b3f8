// A small render target, depth buffer and textures for rasteriser tests, and
// a Render helper that draws each scene twice - HAL's tiles on four threads
// and REF's single pass - and insists on identical pixels.
#pragma once

#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/pipeline/thread_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace rt {

using namespace velpin::d3d9::pipeline;

struct Image {
  std::uint32_t width = 0, height = 0;
  DWORD format = fmt::A8R8G8B8;
  int bpp = 4;
  std::vector<std::uint8_t> bytes;
  Image() = default;
  Image(std::uint32_t w, std::uint32_t h, DWORD f = fmt::A8R8G8B8, int bytesPerPixel = 4)
      : width(w), height(h), format(f), bpp(bytesPerPixel), bytes(static_cast<std::size_t>(w) * h * bytesPerPixel) {}
  Surface View() {
    return Surface{bytes.data(), static_cast<std::ptrdiff_t>(width) * bpp, width, height, format};
  }
  std::uint32_t At(int x, int y) const {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + (static_cast<std::size_t>(y) * width + x) * bpp, bpp);
    return v;
  }
  void Set(int x, int y, std::uint32_t v) { std::memcpy(bytes.data() + (static_cast<std::size_t>(y) * width + x) * bpp, &v, bpp); }
  void Fill(std::uint32_t v) {
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) Set(x, y, v);
  }
};

// The device's defaults as far as the pixel side goes, on a target of w x h.
inline PixelState DefaultState(Image& target) {
  PixelState ps;
  ps.target = target.View();
  ps.viewport = {0, 0, target.width, target.height, 0.0f, 1.0f};
  ps.cullMode = kCullNone;
  ps.stages[0].colorOp = kTopModulate;
  ps.stages[0].alphaOp = kTopSelectArg1;
  for (int s = 0; s < kMaxStages; ++s) ps.stages[s].texCoordIndex = s;
  return ps;
}

inline ClipVertex V(float x, float y, float z, float w, DWORD argb = 0xFFFFFFFF, float u = 0, float v = 0) {
  ClipVertex cv{};
  cv.pos[0] = x;
  cv.pos[1] = y;
  cv.pos[2] = z;
  cv.pos[3] = w;
  cv.attr[kAttrDiffuse + 0] = ((argb >> 16) & 0xFF) / 255.0f;
  cv.attr[kAttrDiffuse + 1] = ((argb >> 8) & 0xFF) / 255.0f;
  cv.attr[kAttrDiffuse + 2] = (argb & 0xFF) / 255.0f;
  cv.attr[kAttrDiffuse + 3] = (argb >> 24) / 255.0f;
  cv.attr[kAttrTex0] = u;
  cv.attr[kAttrTex0 + 1] = v;
  cv.attr[kAttrTex0 + 3] = 1;
  return cv;
}

struct Scene {
  DWORD type = kPtTriangleList;
  std::uint32_t count = 0;
  std::vector<ClipVertex> vertices;
  std::vector<std::uint32_t> indices;
  bool pretransformed = true;
};

// Draws the scenes in order into `target` (and `depth` when the state has
// one), on HAL and REF paths from the same starting images.
inline void Render(PixelState ps, Image& target, const std::vector<Scene>& scenes, Image* depth = nullptr) {
  Image refTarget = target;
  Image refDepth = depth ? *depth : Image();
  SetThreadCount(4);
  const std::uint64_t threshold = ParallelPixelThreshold();
  SetParallelPixelThreshold(0);  // even these small scenes go through the tiles on threads
  for (int pass = 0; pass < 2; ++pass) {
    const bool hal = pass == 0;
    ps.target = hal ? target.View() : refTarget.View();
    if (depth) ps.depth = hal ? depth->View() : refDepth.View();
    for (const Scene& s : scenes) {
      PrimitiveInput in;
      in.type = s.type;
      in.count = s.count;
      in.vertices = s.vertices;
      in.indices = s.indices;
      in.pretransformed = s.pretransformed;
      RasterizePrimitives(ps, in, hal);
    }
  }
  SetThreadCount(0);
  SetParallelPixelThreshold(threshold);
  ASSERT_EQ(target.bytes, refTarget.bytes) << "HAL and REF colour differ";
  if (depth) {
    ASSERT_EQ(depth->bytes, refDepth.bytes) << "HAL and REF depth differ";
  }
}

inline Scene Quad(float x0, float y0, float x1, float y1, DWORD argb = 0xFFFFFFFF, float z = 0.5f) {
  Scene s;
  s.type = kPtTriangleStrip;
  s.count = 2;
  s.vertices = {V(x0, y0, z, 1, argb, 0, 0), V(x1, y0, z, 1, argb, 1, 0), V(x0, y1, z, 1, argb, 0, 1),
                V(x1, y1, z, 1, argb, 1, 1)};
  return s;
}

}  // namespace rt
