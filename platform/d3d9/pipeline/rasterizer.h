// Primitive assembly, clipping, viewport, culling, triangle/line/point setup,
// binning into tiles and the per-pixel stages. HAL works the tiles on the
// thread pool, REF one after the other on the calling thread; every pixel is
// computed from absolute coordinates only, so both give the same bits.
#pragma once

#include "d3d9/pipeline/raster_types.h"

#include <cstdint>
#include <memory>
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

// The draws of a frame, recorded instead of drawn: each keeps a copy of its
// pixel state and its set-up, binned primitives (the vertices are not needed
// any more), and Flush draws them all in one pass over the tiles, every tile
// taking the draws in submission order. The owner flushes before anything
// reads or changes pixels that a recorded draw writes or reads, and before
// a texture or surface a recorded draw refers to goes away.
class DrawQueue {
 public:
  DrawQueue();
  ~DrawQueue();
  DrawQueue(const DrawQueue&) = delete;
  DrawQueue& operator=(const DrawQueue&) = delete;

  bool Empty() const;
  // Whether a recorded draw writes (draws into, or tests depth against) the
  // pixels starting at `bits`, or also reads them as a texture.
  bool Writes(const std::uint8_t* bits) const;
  bool Uses(const std::uint8_t* bits) const;
  // Whether a recorded draw samples the pixels starting at `bits`.
  bool Reads(const std::uint8_t* bits) const;
  void Flush();

 private:
  friend void RasterizePrimitives(const PixelState&, const PrimitiveInput&, bool, DrawQueue*);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Draws the primitives now, or records them in `queue` when one is given.
void RasterizePrimitives(const PixelState& state, const PrimitiveInput& input, bool multithreaded,
                         DrawQueue* queue = nullptr);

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
