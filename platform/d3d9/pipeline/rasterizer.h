// Primitive assembly, clipping, viewport, culling, triangle/line/point setup,
// binning into tiles and the per-pixel stages. HAL works the tiles on the
// thread pool, REF one after the other on the calling thread; every pixel is
// computed from absolute coordinates only, so both give the same bits.
#pragma once

#include "d3d9/pipeline/raster_types.h"

#include <span>

namespace velpin::d3d9::pipeline {

constexpr int kTileSize = 64;

struct PrimitiveInput {
  DWORD type = kPtTriangleList;
  std::uint32_t count = 0;                    // primitives
  std::span<const ClipVertex> vertices;       // processed vertices
  std::span<const std::uint32_t> indices;     // into vertices; empty: 0, 1, 2, ...
  bool pretransformed = false;                // pos = screen x, y, z, rhw
};

void RasterizePrimitives(const PixelState& state, const PrimitiveInput& input, bool multithreaded);

// Clears a rectangle (clipped to the surface) of a colour target to an
// A8R8G8B8 colour or of a depth buffer to z; multithreaded by rows when asked.
void FillColor(const Surface& target, const std::int32_t rect[4], DWORD color, bool multithreaded);
void FillDepth(const Surface& depth, const std::int32_t rect[4], float z, bool multithreaded);

// Writes the tiles of a pending fill that are still pending and ends it.
void ResolveFill(const Surface& s, PendingFill& fill);
// Writes one tile (tx, ty) of a pending fill unless it is written already;
// several threads may ask for the same tile, one writes it and the others
// wait for it.
void FillTile(const Surface& s, PendingFill& fill, int tx, int ty);

// Depth as stored in a depth buffer of `format`, for tests and Clear.
std::uint32_t QuantizeDepth(DWORD format, float z);

}  // namespace velpin::d3d9::pipeline
