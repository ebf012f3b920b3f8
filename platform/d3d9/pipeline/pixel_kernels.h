// Fused pixel kernels: for the common state combinations (one texture stage
// of MODULATE / SELECTARG of the texture and the diffuse colour, or the
// diffuse colour alone; optional alpha test; opaque or SRCALPHA/INVSRCALPHA
// blending into a 32-bit target; a 16- or 24-bit depth buffer) a triangle's
// rows go through depth, interpolation, sampling, the stage, the tests, the
// blend and the pack 8 (AVX2) or 4 (SSE2) pixels at a time in registers.
// They perform the same single-precision operations in the same order as the
// generic stages of the rasteriser, so every pixel and depth value is the
// same bits; every other state takes the generic stages.
//
// This header is also compiled into the AVX2 translation unit: it holds
// plain data and functions of internal linkage only, so nothing built for
// AVX2 can stand in for baseline code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velpin::d3d9::pipeline {

struct PixelState;

struct FusedPlane {
  float c, dx, dy;
};

// A triangle as the kernels read it: the edge functions of its set-up and the
// planes of z, q and the attributes the state uses.
struct FusedTriangle {
  std::int64_t A[3], B[3], C[3];
  float x0, y0;
  FusedPlane z, q;
  FusedPlane colour[4];  // diffuse r, g, b, a (times q, or flat values)
  FusedPlane u, v;       // the stage's texture coordinates (times q)
  bool flatColour;       // the colour planes hold the provoking vertex's values
};

// Where a colour or alpha value comes from: one operand or the product of two.
enum FusedSource : std::uint8_t {
  kSrcOne,  // the white of a stage without a texture
  kSrcDiffuse,
  kSrcTexture,
  kSrcDiffuseTexture,
  kSrcDiffuseDiffuse,
  kSrcTextureTexture
};

enum FusedTexture : std::uint8_t { kTexNone, kTexPoint8888, kTexPoint4444, kTexLinear8888, kTexLinear4444 };

enum FusedDepth : std::uint8_t { kDepthNone, kDepth24, kDepth16 };

// A draw's state as the kernels read it, made once per draw.
struct FusedDraw {
  std::uint8_t* target = nullptr;
  std::ptrdiff_t targetPitch = 0;
  bool opaqueTarget = false;  // X8R8G8B8: alpha reads as 1 and is written 0xFF
  std::uint8_t* depth = nullptr;
  std::ptrdiff_t depthPitch = 0;
  FusedDepth depthKind = kDepthNone;
  std::uint32_t zFunc = 0;
  bool zWrite = false;
  bool alphaTest = false;
  std::uint32_t alphaFunc = 0;
  std::int32_t alphaRef = 0;
  FusedSource colour = kSrcDiffuse, alpha = kSrcDiffuse;
  FusedTexture texture = kTexNone;
  const std::uint8_t* texBits = nullptr;
  std::int32_t texPitch = 0;
  std::int32_t texWidth = 0, texHeight = 0;
  bool texOpaque = false;             // X8R8G8B8: alpha reads as 1
  bool wrapU = false, wrapV = false;  // else clamp
  int diffuseSlot = 0, coordSlot = -1;  // compact attribute indices
};

// Draws the covered pixels of rows ya..yb, columns xa..xb, of a triangle.
using FusedKernel = void (*)(const FusedDraw& draw, const FusedTriangle& tri, int xa, int xb, int ya, int yb);

// The kernel for a draw's state, with `draw` filled in, or null when the
// state needs the generic stages. `stageCount`, `stageSamples`, `depthOn` and
// the slots are what the rasteriser's Prepare worked out.
FusedKernel ChooseFusedKernel(const PixelState& ps, int stageCount, bool stageSamples, bool depthOn, int diffuseSlot,
                              int coordSlot, FusedDraw& draw);

// For tests: off draws everything through the generic stages; baseline
// takes the SSE2 kernels even where AVX2 runs; best (the default) the widest
// this processor runs. Read when a draw is prepared.
enum class FusedPaths { kOff, kBaseline, kBest };
void SetFusedPixelPaths(FusedPaths paths);

// The covered run [lo, hi] of row py within [xa, xb], from the edge
// functions, exactly in integers. False when no pixel is covered.
// Narrows [lo, hi] to where one edge function, v at x = xa and a along x, is
// not negative (lo > hi: nothing). The bounds of several edges meet in the
// same run whatever their order.
static inline void ClipRun(std::int64_t v, std::int64_t a, int xa, std::int64_t& lo, std::int64_t& hi) {
  if (a == 0) {
    if (v < 0) hi = lo - 1;
  } else if (a > 0) {
    if (v < 0) {
      const std::int64_t first = xa + (-v + a - 1) / a;
      lo = lo > first ? lo : first;
    }
  } else {
    if (v < 0) {
      hi = lo - 1;
    } else {
      const std::int64_t last = xa + v / -a;
      hi = hi < last ? hi : last;
    }
  }
}

static inline bool CoveredRun(const std::int64_t A[3], const std::int64_t B[3], const std::int64_t C[3], int xa,
                              int xb, int py, std::int64_t& lo, std::int64_t& hi) {
  lo = xa;
  hi = xb;
  for (int e = 0; e < 3 && lo <= hi; ++e) ClipRun(C[e] + A[e] * xa + B[e] * py, A[e], xa, lo, hi);
  return lo <= hi;
}

}  // namespace velpin::d3d9::pipeline
