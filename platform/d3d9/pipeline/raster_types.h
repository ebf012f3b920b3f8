// What the rasteriser and the pixel stages work on: plain views of surfaces
// and textures, the pixel-side state distilled from the device's render,
// texture-stage and sampler states, and the vertices that leave vertex
// processing. Nothing here knows about COM objects.
#pragma once

#include <windef.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The hot loops of the pixel path and the shader executor are built twice,
// for AVX2 (without FMA, so that every product and sum rounds as in the
// plain build) and for the x86-64 baseline; the loader picks the one this
// processor runs at start-up.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VELPIN_NO_CLONES) && \
    !defined(__SANITIZE_ADDRESS__)
#define VELPIN_SIMD_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VELPIN_SIMD_CLONES
#endif

namespace velpin::d3d9::pipeline {

// Platform enumeration values the pipeline interprets (same numbers as the
// device's interface header).
namespace fmt {
constexpr DWORD R8G8B8 = 20, A8R8G8B8 = 21, X8R8G8B8 = 22, R5G6B5 = 23, X1R5G5B5 = 24, A1R5G5B5 = 25,
                A4R4G4B4 = 26, A8 = 28, X4R4G4B4 = 30, A8B8G8R8 = 32, X8B8G8R8 = 33, L8 = 50, A8L8 = 51;
constexpr DWORD D16_LOCKABLE = 70, D32 = 71, D15S1 = 73, D24S8 = 75, D24X8 = 77, D24X4S4 = 79, D16 = 80,
                D32F_LOCKABLE = 82, D24FS8 = 83, D32_LOCKABLE = 84;
}  // namespace fmt

enum : DWORD { kCmpNever = 1, kCmpLess, kCmpEqual, kCmpLessEqual, kCmpGreater, kCmpNotEqual, kCmpGreaterEqual, kCmpAlways };
enum : DWORD { kCullNone = 1, kCullCW = 2, kCullCCW = 3 };
enum : DWORD { kShadeFlat = 1, kShadeGouraud = 2 };
enum : DWORD { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2 };
enum : DWORD { kAddrWrap = 1, kAddrMirror, kAddrClamp, kAddrBorder, kAddrMirrorOnce };
enum : DWORD {
  kTopDisable = 1, kTopSelectArg1, kTopSelectArg2, kTopModulate, kTopModulate2x, kTopModulate4x, kTopAdd,
  kTopAddSigned, kTopAddSigned2x, kTopSubtract, kTopAddSmooth, kTopBlendDiffuseAlpha, kTopBlendTextureAlpha,
  kTopBlendFactorAlpha, kTopBlendTextureAlphaPm, kTopBlendCurrentAlpha, kTopMultiplyAdd = 25, kTopLerp = 26
};
enum : DWORD { kTaDiffuse = 0, kTaCurrent, kTaTexture, kTaTFactor, kTaSpecular, kTaTemp, kTaConstant };
constexpr DWORD kTaSelectMask = 0xF, kTaComplement = 0x10, kTaAlphaReplicate = 0x20;
enum : DWORD {
  kBlendZero = 1, kBlendOne, kBlendSrcColor, kBlendInvSrcColor, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendDestAlpha,
  kBlendInvDestAlpha, kBlendDestColor, kBlendInvDestColor, kBlendSrcAlphaSat, kBlendBothSrcAlpha,
  kBlendBothInvSrcAlpha, kBlendBlendFactor, kBlendInvBlendFactor
};
enum : DWORD { kBlendOpAdd = 1, kBlendOpSubtract, kBlendOpRevSubtract, kBlendOpMin, kBlendOpMax };
enum : DWORD { kPtPointList = 1, kPtLineList, kPtLineStrip, kPtTriangleList, kPtTriangleStrip, kPtTriangleFan };

// A 2D array of pixels in some format; rows `pitch` bytes apart.
struct Surface {
  std::uint8_t* bits = nullptr;
  std::ptrdiff_t pitch = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  DWORD format = 0;
};

// A Clear of a whole surface that is not written yet: each 64 x 16 piece of
// the surface (counted from its top-left corner; a quarter of a drawing tile,
// the band one thread draws) is filled when a draw first reaches it, or when
// something else needs the pixels (Resolve). Pieces that nothing reaches
// before the next whole Clear are never written at all.
struct PendingFill {
  static constexpr int kWidth = 64, kHeight = 16;
  enum : std::uint8_t { kPending = 0, kFilling = 1, kDone = 2 };
  bool active = false;
  bool depth = false;          // a depth clear: z; else a colour clear: color
  bool multithreaded = false;  // Resolve may use the workers
  DWORD color = 0;
  float z = 1.0f;
  // A 24-bit depth format's low (stencil) byte, when the whole surface holds
  // this one value: the fill then writes without reading. -1: read and keep.
  int lowByte = -1;
  int tilesX = 0, tilesY = 0;
  std::atomic<std::uint8_t>* tiles = nullptr;  // tilesX * tilesY states, owned by the surface
};

constexpr int kMaxMipLevels = 16;

struct TextureView {
  int levels = 0;
  std::array<Surface, kMaxMipLevels> level{};
};

struct SamplerSettings {
  DWORD addressU = kAddrWrap, addressV = kAddrWrap;
  DWORD borderColor = 0;
  DWORD magFilter = kFilterPoint, minFilter = kFilterPoint, mipFilter = kFilterNone;
  float lodBias = 0.0f;
  DWORD maxMipLevel = 0;
};

struct StageSettings {
  DWORD colorOp = kTopDisable, colorArg0 = kTaCurrent, colorArg1 = kTaTexture, colorArg2 = kTaCurrent;
  DWORD alphaOp = kTopDisable, alphaArg0 = kTaCurrent, alphaArg1 = kTaTexture, alphaArg2 = kTaCurrent;
  DWORD resultArg = kTaCurrent;
  DWORD texCoordIndex = 0;
  DWORD constant = 0xFFFFFFFFu;
};

constexpr int kMaxStages = 8;
constexpr int kMaxTexCoords = 8;

struct Viewport {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.0f, maxZ = 1.0f;
};

struct PixelState {
  Surface target;
  Surface depth;  // bits null: no depth buffer
  PendingFill* targetFill = nullptr;  // a Clear of the target still to be written, or null
  PendingFill* depthFill = nullptr;
  Viewport viewport;
  bool scissorEnable = false;
  std::int32_t scissor[4] = {0, 0, 0, 0};  // left, top, right, bottom

  DWORD cullMode = kCullCCW;
  DWORD shadeMode = kShadeGouraud;
  bool lastPixel = true;
  float pointSize = 1.0f;

  bool zEnable = false;
  bool zWrite = true;
  DWORD zFunc = kCmpLessEqual;
  bool alphaTest = false;
  DWORD alphaRef = 0;
  DWORD alphaFunc = kCmpAlways;
  bool blendEnable = false;
  DWORD srcBlend = kBlendOne, destBlend = kBlendZero, blendOp = kBlendOpAdd;
  DWORD blendFactor = 0xFFFFFFFFu;
  DWORD colorWriteMask = 0xF;
  bool specularEnable = false;
  DWORD textureFactor = 0xFFFFFFFFu;

  std::array<StageSettings, kMaxStages> stages{};
  std::array<SamplerSettings, kMaxStages> samplers{};
  std::array<const TextureView*, kMaxStages> textures{};  // null: nothing bound
};

// Attribute layout of a processed vertex.
enum : int { kAttrDiffuse = 0, kAttrSpecular = 4, kAttrTex0 = 8, kAttrCount = 8 + 4 * kMaxTexCoords };

// A vertex out of vertex processing: clip-space position (or, pretransformed,
// screen x, y, z and rhw) and its attributes.
struct ClipVertex {
  float pos[4];
  float attr[kAttrCount];
};

}  // namespace velpin::d3d9::pipeline
