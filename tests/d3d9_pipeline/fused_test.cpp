// The fused pixel kernels against the generic stages: random triangles over
// random states, drawn with the kernels off, with the baseline (SSE2) kernels
// and with the widest this processor runs, into the same random colour and
// depth contents; every colour and depth word must be the same.
#include "d3d9/pipeline/pixel_kernels.h"
#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/pipeline/texture_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace velpin::d3d9::pipeline;

namespace {

// Owns the bytes of one image, rows packed with no padding, so the pitch is width times bpp. View
// hands out a raw pointer into the vector, so take it after the bytes are sized, and take a new
// one for a copy: the view of the original still points at the original's bytes.
struct Buffer {
  std::uint32_t width = 0, height = 0;
  int bpp = 4;
  DWORD format = 0;
  std::vector<std::uint8_t> bytes;
  Surface View() { return {bytes.data(), static_cast<std::ptrdiff_t>(width) * bpp, width, height, format}; }
};

// Build must run before the other public methods. Every random choice is drawn from the seeded
// generator during Build, and Draw takes none, so repeated draws of one case see the same scene.
// After Build, ps_ points at view_ and view_ at the bytes of texel_, so the object must stay in
// place and keep those bytes.
class Case {
 public:
  explicit Case(std::uint32_t seed) : rng_(seed) {}

  // Builds a random state and scene; `covered` says whether the state is one
  // the kernels take.
  void Build() {
    // All three flags start true, and a choice outside the kernels' set clears one. They are kept
    // apart because a stage or texture setting counts only when the stage is on or the texture is
    // read, while covered_ counts regardless; Covered puts them together.
    covered_ = stageCovered_ = textureCovered_ = true;
    ps_ = PixelState{};
    target_.width = Range(1, 150);
    target_.height = Range(1, 110);
    // Repeating an entry raises its weight: each 32-bit format comes up two times in five and
    // R5G6B5 once in five.
    target_.format = Pick({fmt::A8R8G8B8, fmt::A8R8G8B8, fmt::X8R8G8B8, fmt::X8R8G8B8, fmt::R5G6B5});
    target_.bpp = target_.format == fmt::R5G6B5 ? 2 : 4;
    if (target_.format == fmt::R5G6B5) covered_ = false;
    // Comes after width, height and bpp are set, since Randomise sizes the byte vector from them.
    Randomise(target_);
    ps_.viewport = {0, 0, target_.width, target_.height, 0.0f, 1.0f};
    // The viewport may run past the target: at a width of 100, x can be 50 and the width 100,
    // ending at 150. The two depth ranges meet at 0.5, so minZ never exceeds maxZ.
    if (Chance(0.2)) {
      ps_.viewport.x = Range(0, target_.width / 2);
      ps_.viewport.y = Range(0, target_.height / 2);
      ps_.viewport.width = Range(1, target_.width);
      ps_.viewport.height = Range(1, target_.height);
      ps_.viewport.minZ = Uniform(0.0f, 0.5f);
      ps_.viewport.maxZ = Uniform(0.5f, 1.0f);
    }
    // Entries 0 and 2 overlap between 20 and 40, as do entries 1 and 3, so the earlier one may be
    // the larger, for example 35 and 25. The later ones may also lie beyond the target.
    if (Chance(0.15)) {
      ps_.scissorEnable = true;
      ps_.scissor[0] = Range(0, 40);
      ps_.scissor[1] = Range(0, 40);
      ps_.scissor[2] = Range(20, 160);
      ps_.scissor[3] = Range(20, 120);
    }
    ps_.cullMode = Pick({kCullNone, kCullNone, kCullCW, kCullCCW});
    ps_.shadeMode = Chance(0.2) ? kShadeFlat : kShadeGouraud;

    hasDepth_ = Chance(0.8);
    if (hasDepth_) {
      depth_.format = Pick({fmt::D24S8, fmt::D24S8, fmt::D24X8, fmt::D16, fmt::D16, fmt::D32});
      depth_.bpp = depth_.format == fmt::D16 ? 2 : 4;
      // One time in five the depth buffer may be narrower than the target, by up to half. The
      // negative int wraps when added to the unsigned width and still gives the right result: 100
      // with -40 gives 60. A target one pixel wide subtracts 0, so the width never reaches zero.
      depth_.width = target_.width + (Chance(0.2) ? -static_cast<int>(Range(0, target_.width / 2)) : 0);
      depth_.height = target_.height;
      Randomise(depth_);
      ps_.zEnable = Chance(0.8);
      // D32 matters only while the depth test is on, matching the depthOn value that Chosen
      // passes.
      if (ps_.zEnable && depth_.format == fmt::D32) covered_ = false;
      ps_.zWrite = Chance(0.7);
      // Mostly real comparisons; now and then a value outside the enumeration.
      ps_.zFunc = Chance(0.05) ? Pick({0u, 9u, 1000u}) : Range(kCmpNever, kCmpAlways);
    }

    // Stage 0 and what it reads; only the arguments an operation reads can
    // keep it from the kernels.
    StageSettings& st = ps_.stages[0];
    const DWORD coveredArgs[] = {kTaDiffuse, kTaCurrent, kTaTexture};
    // An argument the operation ignores is always drawn from the three covered ones. With
    // SELECTARG2, for instance, the first argument is passed as not read and can't clear
    // stageCovered_.
    auto arg = [&](bool read) -> DWORD {
      if (read && Chance(0.08)) {
        stageCovered_ = false;
        return Pick<DWORD>({kTaTFactor, kTaDiffuse | kTaComplement, kTaTexture | kTaAlphaReplicate, kTaSpecular});
      }
      return coveredArgs[Range(0, 2)];
    };
    // DISABLE is offered for alpha only, where it stays covered. A disabled colour operation
    // switches the whole stage off, which the stageOn_ branch below handles instead.
    auto op = [&](bool alpha) -> DWORD {
      if (Chance(0.06)) {
        stageCovered_ = false;
        return Pick({kTopAdd, kTopModulate2x, kTopBlendDiffuseAlpha, kTopSubtract});
      }
      if (alpha && Chance(0.15)) return kTopDisable;
      return Pick({kTopSelectArg1, kTopSelectArg2, kTopModulate});
    };
    stageOn_ = Chance(0.9);
    if (stageOn_) {
      // Each operation is picked before its arguments, because it decides which of them are read.
      st.colorOp = op(false);
      st.colorArg1 = arg(st.colorOp != kTopSelectArg2);
      st.colorArg2 = arg(st.colorOp != kTopSelectArg1);
      st.alphaOp = op(true);
      st.alphaArg1 = arg(st.alphaOp != kTopSelectArg2 && st.alphaOp != kTopDisable);
      st.alphaArg2 = arg(st.alphaOp != kTopSelectArg1 && st.alphaOp != kTopDisable);
      if (Chance(0.04)) {
        st.resultArg = kTaTemp;
        stageCovered_ = false;
      }
      // Turning on stage 1 makes Chosen count two stages, and a state with a second stage is
      // expected to get no kernel.
      if (Chance(0.06)) {
        ps_.stages[1].colorOp = kTopModulate;
        ps_.stages[1].alphaOp = kTopSelectArg1;
        ps_.stages[1].colorArg2 = kTaCurrent;
        ps_.stages[1].alphaArg1 = kTaCurrent;
        stageCovered_ = false;
      }
    } else {
      st.colorOp = kTopDisable;
    }
    // Either coordinate set may be chosen, so Attributes fills both on every vertex.
    st.texCoordIndex = Range(0, 1);
    ps_.textureFactor = Bits();
    if (Chance(0.05)) {
      ps_.specularEnable = true;
      covered_ = false;
    }

    hasTexture_ = Chance(0.8);
    if (hasTexture_) {
      // Each side is a power of two from 1 to 64, chosen separately.
      const int lw = Range(0, 6), lh = Range(0, 6);
      texel_.width = 1u << lw;
      texel_.height = 1u << lh;
      SamplerSettings& smp = ps_.samplers[0];
      smp.addressU = Chance(0.5) ? kAddrWrap : kAddrClamp;
      smp.addressV = Chance(0.5) ? kAddrWrap : kAddrClamp;
      if (Chance(0.08)) {
        texel_.width = Range(3, 40);  // wrap on a size that is not a power of two
        // The new width can still be a power of two: 32 & 31 is 0 and stays covered, while 5 & 4
        // is 4 and under wrap does not. With clamp, any width stays covered.
        if (smp.addressU == kAddrWrap && (texel_.width & (texel_.width - 1)) != 0) textureCovered_ = false;
      }
      if (Chance(0.06)) {
        smp.addressV = Pick({kAddrMirror, kAddrBorder, kAddrMirrorOnce});
        textureCovered_ = false;
      }
      texel_.format = Pick({fmt::A8R8G8B8, fmt::X8R8G8B8, fmt::A4R4G4B4, fmt::A4R4G4B4, fmt::R5G6B5});
      texel_.bpp = texel_.format == fmt::A8R8G8B8 || texel_.format == fmt::X8R8G8B8 ? 4 : 2;
      if (texel_.format == fmt::R5G6B5) textureCovered_ = false;
      Randomise(texel_);
      smp.magFilter = smp.minFilter = Chance(0.5) ? kFilterLinear : kFilterPoint;
      if (Chance(0.05)) {
        smp.minFilter = smp.magFilter == kFilterLinear ? kFilterPoint : kFilterLinear;  // needs a level of detail
        textureCovered_ = false;
      }
      view_ = TextureView{};
      view_.levels = 1;
      // The view keeps a pointer into the bytes of texel_, so it is taken only after Randomise has
      // resized them.
      view_.level[0] = texel_.View();
      ps_.textures[0] = &view_;
    }

    ps_.alphaTest = Chance(0.4);
    ps_.alphaFunc = Chance(0.05) ? 0u : Range(kCmpNever, kCmpAlways);
    ps_.alphaRef = Bits();  // the test uses the low byte
    // Values 0 to 3 leave blending off, 4 to 7 blend by source alpha, 8 uses BOTHSRCALPHA, which
    // stays covered, and 9 adds source and target, which does not.
    const int blend = Range(0, 9);
    if (blend >= 4) {
      ps_.blendEnable = true;
      ps_.srcBlend = kBlendSrcAlpha;
      ps_.destBlend = kBlendInvSrcAlpha;
      if (blend == 8) ps_.srcBlend = kBlendBothSrcAlpha;
      if (blend == 9) {
        ps_.srcBlend = kBlendOne;
        ps_.destBlend = kBlendOne;
        covered_ = false;
      }
    }
    if (Chance(0.05)) {
      // The range stops at 14, so the full mask of 15 is left out and at least one channel is not
      // written; 0 writes none.
      ps_.colorWriteMask = Range(0, 14);
      covered_ = false;
    }

    // Runs last because it places vertices by the target's size and may set the point size in ps_.
    BuildScene();
  }

  // Draws the scene with the given kernels into copies of the starting
  // contents; returns the colour and depth bytes.
  void Draw(FusedPaths paths, std::vector<std::uint8_t>& colour, std::vector<std::uint8_t>& depth) {
    // Working on copies keeps target_ and depth_ as Build left them, so each call starts from the
    // same contents. The views are then taken from the copies, not the members. Without a depth
    // buffer the depth bytes stay empty and compare equal.
    Buffer target = target_, z = depth_;
    PixelState ps = ps_;
    ps.target = target.View();
    if (hasDepth_) ps.depth = z.View();
    SetFusedPixelPaths(paths);
    for (const Draw_& d : draws_) {
      PrimitiveInput in;
      in.type = d.type;
      in.count = d.count;
      in.vertices = d.vertices;
      in.pretransformed = d.pretransformed;
      // The last argument picks the single pass rather than the tiles on threads, so the calls for
      // one case differ only in the kernels allowed.
      RasterizePrimitives(ps, in, false);
    }
    // The kernel choice is set outside the state and the input, so it outlives this call and is
    // put back to kBest for whatever draws next.
    SetFusedPixelPaths(FusedPaths::kBest);
    colour = target.bytes;
    depth = z.bytes;
  }

  // A texture setting outside the kernels' set counts only if stage 0 samples. For example, a
  // mirrored address with a stage that selects diffuse leaves the case covered.
  bool Covered() const {
    if (!covered_) return false;
    if (!stageOn_) return true;  // the diffuse colour alone
    return stageCovered_ && (!Samples() || textureCovered_);
  }

  std::uint32_t Width() const { return target_.width; }
  int Bpp() const { return target_.bpp; }

  // Whether ChooseFusedKernel takes this state (with what the rasteriser's
  // set-up would pass it).
  bool Chosen() {
    // Uses a copy so that the surface views needed for the choice do not end up in ps_.
    PixelState ps = ps_;
    ps.target = target_.View();
    if (hasDepth_) ps.depth = depth_.View();
    const StageSettings& st = ps.stages[0];
    // Build never turns on a stage above 1, so 2 is the highest count. A disabled stage 0 gives 0
    // whatever stage 1 holds.
    const int stageCount = st.colorOp == kTopDisable ? 0 : (ps.stages[1].colorOp == kTopDisable ? 1 : 2);
    const bool samples = stageCount > 0 && Samples();
    const bool depthOn = ps.zEnable && hasDepth_;
    FusedDraw draw;
    const int coordSlot = samples ? 4 : -1;
    return ChooseFusedKernel(ps, stageCount, samples, depthOn, 0, coordSlot, draw) != nullptr;
  }

  // Printed with a failing case. Formats and texture settings appear even when depth or texture is
  // off, so read them together with the depth and tex flags.
  std::string Describe() const {
    char text[512];
    std::snprintf(text, sizeof text,
                  "target %ux%u fmt %u, depth %d fmt %u z %d/%d func %u, stage %u(%u,%u)/%u(%u,%u) tex %d %ux%u fmt %u "
                  "filter %u addr %u/%u, atest %d func %u ref %u, blend %d %u/%u, mask %u, flat %d",
                  target_.width, target_.height, target_.format, hasDepth_, depth_.format, ps_.zEnable, ps_.zWrite,
                  ps_.zFunc, ps_.stages[0].colorOp, ps_.stages[0].colorArg1, ps_.stages[0].colorArg2,
                  ps_.stages[0].alphaOp, ps_.stages[0].alphaArg1, ps_.stages[0].alphaArg2, hasTexture_, texel_.width,
                  texel_.height, texel_.format, ps_.samplers[0].magFilter, ps_.samplers[0].addressU,
                  ps_.samplers[0].addressV, ps_.alphaTest, ps_.alphaFunc, ps_.alphaRef & 0xFF, ps_.blendEnable,
                  ps_.srcBlend, ps_.destBlend, ps_.colorWriteMask, ps_.shadeMode == kShadeFlat);
    return text;
  }

 private:
  struct Draw_ {
    // `count` is in primitives, not vertices: a triangle list holds 3 * count vertices, a strip
    // count + 2, a line list 2 * count and a point list count.
    DWORD type = kPtTriangleList;
    std::uint32_t count = 0;
    std::vector<ClipVertex> vertices;
    bool pretransformed = true;
  };

  bool Samples() const { return stageOn_ && hasTexture_ && StageReadsTexture(ps_.stages[0]); }

  // Looks only at arguments the operation reads. The select mask drops the modifier bits, so a
  // texture argument with alpha replicate still counts as a texture read.
  static bool StageReadsTexture(const StageSettings& st) {
    auto reads = [](DWORD op, DWORD a1, DWORD a2) {
      if (op == kTopDisable) return false;
      bool u = false;
      if (op != kTopSelectArg2) u |= (a1 & kTaSelectMask) == kTaTexture;
      if (op != kTopSelectArg1) u |= (a2 & kTaSelectMask) == kTaTexture;
      return u;
    };
    return reads(st.colorOp, st.colorArg1, st.colorArg2) || reads(st.alphaOp, st.alphaArg1, st.alphaArg2);
  }

  // Each call advances the shared generator, so adding, removing or reordering a call changes
  // everything drawn after it, for every seed.
  bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
  // Both ends are included, and lo must not exceed hi.
  std::uint32_t Range(std::uint32_t lo, std::uint32_t hi) {
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng_);
  }
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  std::uint32_t Bits() { return static_cast<std::uint32_t>(rng_()); }
  // The list must not be empty, as its size less one is the top index.
  template <typename T>
  T Pick(std::initializer_list<T> list) {
    return *(list.begin() + Range(0, static_cast<std::uint32_t>(list.size() - 1)));
  }

  void Randomise(Buffer& b) {
    b.bytes.resize(static_cast<std::size_t>(b.width) * b.height * b.bpp);
    for (auto& byte : b.bytes) byte = static_cast<std::uint8_t>(rng_());
  }

  // A colour channel: mostly in [0, 1], sometimes outside, now and then not
  // a number or infinite.
  float Channel() {
    // The limits are cumulative: 2% not a number, 1% infinite, 17% from -1 to 2 and the other 80%
    // from 0 to 1. A draw of 0.025 gives an infinity.
    const double r = Uniform(0.0f, 1.0f);
    if (r < 0.02) return std::numeric_limits<float>::quiet_NaN();
    if (r < 0.03) return Chance(0.5) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (r < 0.2) return Uniform(-1.0f, 2.0f);
    return Uniform(0.0f, 1.0f);
  }

  // About 1% are not a number, 1% infinite, 4% huge, 24% within 20 of zero and 70% near the unit
  // square. Near 3e7 a float has no fractional bits left, so the position inside a texel is lost.
  float Coordinate() {
    const double r = Uniform(0.0f, 1.0f);
    if (r < 0.01) return std::numeric_limits<float>::quiet_NaN();
    if (r < 0.02) return Chance(0.5) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    if (r < 0.06) return Uniform(-3e7f, 3e7f);
    if (r < 0.3) return Uniform(-20.0f, 20.0f);
    return Uniform(-1.5f, 2.5f);
  }

  // `colour` is read only when constantColour is set; it then gives every vertex of the draw the
  // same diffuse. Specular and coordinates stay random. The third component of each coordinate set
  // keeps the zero the caller initialised.
  void Attributes(ClipVertex& v, bool constantColour, const float* colour) {
    for (int k = 0; k < 4; ++k) v.attr[kAttrDiffuse + k] = constantColour ? colour[k] : Channel();
    for (int k = 0; k < 4; ++k) v.attr[kAttrSpecular + k] = Channel();
    for (int s = 0; s < 2; ++s) {
      v.attr[kAttrTex0 + 4 * s] = Coordinate();
      v.attr[kAttrTex0 + 4 * s + 1] = Coordinate();
      v.attr[kAttrTex0 + 4 * s + 3] = 1.0f;
    }
  }

  void BuildScene() {
    draws_.clear();
    const float w = static_cast<float>(target_.width), h = static_cast<float>(target_.height);
    // The draws of a case share one target and depth buffer, so later ones test and blend against
    // what earlier ones wrote.
    const int count = static_cast<int>(Range(1, 4));
    for (int i = 0; i < count; ++i) {
      Draw_ d;
      // Out of ten values, six give pretransformed lists, two clip-space strips, one a quad and
      // one lines or points.
      const int kind = static_cast<int>(Range(0, 9));
      float colour[4];
      // Half the channels are 1, a tenth 0 (0.5 * 0.2) and the rest come from Channel, so exact
      // ones and zeros are common.
      for (float& c : colour) c = Chance(0.5) ? 1.0f : Chance(0.2) ? 0.0f : Channel();  // zeros: yellow text
      const bool constantColour = Chance(0.3);
      if (kind <= 5) {
        // Pretransformed triangles: screen positions in and around the
        // target, one rhw per vertex (or one for all, the flat-w case).
        d.pretransformed = true;
        d.type = kPtTriangleList;
        d.count = Range(1, 6);
        const bool oneRhw = Chance(0.4);
        const float rhw = Uniform(0.05f, 4.0f);
        for (std::uint32_t k = 0; k < 3 * d.count; ++k) {
          ClipVertex v{};
          const bool far = Chance(0.05);
          v.pos[0] = far ? Uniform(-5000.0f, 5000.0f) : Uniform(-0.3f * w, 1.3f * w);
          v.pos[1] = far ? Uniform(-5000.0f, 5000.0f) : Uniform(-0.3f * h, 1.3f * h);
          v.pos[2] = Chance(0.1) ? Uniform(-0.5f, 1.5f) : Uniform(0.0f, 1.0f);
          v.pos[3] = oneRhw ? rhw : (Chance(0.03) ? -1.0f : Uniform(0.05f, 4.0f));
          Attributes(v, constantColour, colour);
          d.vertices.push_back(v);
        }
      } else if (kind <= 7) {
        // Clip-space triangles: clipped against the near and far planes and
        // the guard band, perspective divided.
        d.pretransformed = false;
        d.type = kPtTriangleStrip;
        d.count = Range(1, 5);
        for (std::uint32_t k = 0; k < d.count + 2; ++k) {
          ClipVertex v{};
          // Positions are scaled by w, so x and y divide back to between -1.5 and 1.5 and z to
          // between -0.3 and 1.3, crossing the clip limits. One vertex in ten has a w near zero or
          // negative.
          const float cw = Chance(0.1) ? Uniform(-0.5f, 0.2f) : Uniform(0.2f, 5.0f);
          v.pos[0] = Uniform(-1.5f, 1.5f) * cw;
          v.pos[1] = Uniform(-1.5f, 1.5f) * cw;
          v.pos[2] = Uniform(-0.3f, 1.3f) * cw;
          v.pos[3] = cw;
          Attributes(v, constantColour, colour);
          d.vertices.push_back(v);
        }
      } else if (kind == 8) {
        // A screen-aligned quad of one rhw with constant colour: the
        // constant planes and the flat w; z constant or changing down the
        // quad only (the same depth along each row).
        d.pretransformed = true;
        d.type = kPtTriangleStrip;
        d.count = 2;
        float x0 = Uniform(-10.0f, w), y0 = Uniform(-10.0f, h);
        float x1 = x0 + Uniform(1.0f, w), y1 = y0 + Uniform(1.0f, h);
        if (Chance(0.4)) {
          // Sides through pixel centres or corners, as a glyph's quad: the
          // fill rule decides the pixels on them.
          const float snap = Chance(0.5) ? 0.5f : 0.0f;
          // x1 starts at least 1 past x0, so the quad keeps a width of at least one pixel after
          // flooring: 3.7 and 5.2 become 3.5 and 5.5 with a snap of 0.5.
          x0 = std::floor(x0) + snap;
          y0 = std::floor(y0) + snap;
          x1 = std::floor(x1) + snap;
          y1 = std::floor(y1) + snap;
        }
        const float rhw = Chance(0.5) ? 1.0f : Uniform(0.1f, 3.0f), z = Uniform(0.0f, 1.0f);
        const float zb = Chance(0.5) ? z : Uniform(-0.2f, 1.2f);
        const float u0 = Coordinate(), v0 = Coordinate(), u1 = u0 + Uniform(-3.0f, 3.0f), v1 = v0 + Uniform(-3.0f, 3.0f);
        const float corners[4][5] = {{x0, y0, u0, v0, z}, {x1, y0, u1, v0, z}, {x0, y1, u0, v1, zb}, {x1, y1, u1, v1, zb}};
        for (const auto& c : corners) {
          ClipVertex v{};
          v.pos[0] = c[0];
          v.pos[1] = c[1];
          v.pos[2] = c[4];
          v.pos[3] = rhw;
          Attributes(v, true, colour);
          // Must follow Attributes, which puts random coordinates in the same slots. Here u
          // changes only across the quad and v only down it. Set 0 is scaled by rhw and set 1 is
          // not: u of 0.5 at rhw 2 is stored as 1.0 and 0.5.
          v.attr[kAttrTex0] = c[2] * rhw;
          v.attr[kAttrTex0 + 1] = c[3] * rhw;
          v.attr[kAttrTex0 + 4] = c[2];
          v.attr[kAttrTex0 + 5] = c[3];
          d.vertices.push_back(v);
        }
      } else {
        // Lines and points take the generic stages; they share the buffers.
        d.pretransformed = true;
        d.type = Chance(0.5) ? kPtLineList : kPtPointList;
        d.count = Range(1, 6);
        const std::uint32_t n = d.type == kPtLineList ? 2 * d.count : d.count;
        for (std::uint32_t k = 0; k < n; ++k) {
          ClipVertex v{};
          v.pos[0] = Uniform(-5.0f, w + 5.0f);
          v.pos[1] = Uniform(-5.0f, h + 5.0f);
          v.pos[2] = Uniform(0.0f, 1.0f);
          v.pos[3] = Uniform(0.2f, 2.0f);
          Attributes(v, constantColour, colour);
          d.vertices.push_back(v);
        }
        // The size belongs to the state, not the draw, so if a case has several draws of this
        // kind, the last size applies to them all.
        ps_.pointSize = Uniform(0.5f, 9.0f);
      }
      draws_.push_back(std::move(d));
    }
  }

  std::mt19937 rng_;
  PixelState ps_;
  Buffer target_, depth_, texel_;
  TextureView view_;
  bool hasDepth_ = false, hasTexture_ = false, stageOn_ = false;
  bool covered_ = true, stageCovered_ = true, textureCovered_ = true;
  std::vector<Draw_> draws_;
};

// The first differing word of two images, for the failure message.
std::string FirstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int bpp,
                            std::uint32_t width) {
  // Rows are packed, so the pixel index gives the position directly: byte 1204 at 4 bytes a pixel
  // is index 301, which at width 100 is (1, 3). Both words start at zero so that 2-byte pixels
  // leave no stray bits.
  for (std::size_t i = 0; i + bpp <= a.size(); i += bpp) {
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, a.data() + i, bpp);
    std::memcpy(&y, b.data() + i, bpp);
    if (x != y) {
      const std::size_t p = i / bpp;
      char text[128];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): generic %08x, fused %08x", p % width, p / width, x, y);
      return text;
    }
  }
  return "sizes differ";
}

TEST(FusedKernels, DrawTheSameBitsAsTheGenericStages) {
  int covered = 0;
  constexpr int kCases = 3000;
  for (int i = 0; i < kCases; ++i) {
    // The seed depends only on the case number, so a failure can be repeated by building that one
    // case alone.
    Case c(0x5eed0000u + static_cast<std::uint32_t>(i));
    c.Build();
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.Describe());
    // Every state built as covered must get a kernel, and no other.
    ASSERT_EQ(c.Chosen(), c.Covered());
    covered += c.Covered();
    std::vector<std::uint8_t> colour[3], depth[3];
    // The run with the kernels off is the reference; the other two are compared with it over every
    // byte, including stencil and unused bits.
    c.Draw(FusedPaths::kOff, colour[0], depth[0]);
    c.Draw(FusedPaths::kBaseline, colour[1], depth[1]);
    c.Draw(FusedPaths::kBest, colour[2], depth[2]);
    for (int k = 1; k < 3; ++k) {
      SCOPED_TRACE(k == 1 ? "baseline kernels" : "widest kernels");
      ASSERT_TRUE(colour[0] == colour[k]) << "colour " << FirstDifference(colour[0], colour[k], c.Bpp(), c.Width());
      ASSERT_TRUE(depth[0] == depth[k]) << "depth differs";
    }
  }
  // The random states must mostly exercise the kernels.
  EXPECT_GT(covered, kCases / 3);
}

}  // namespace

namespace {

// Bilinear 16-bit texels are filtered with float weights, whose weighted sum
// of full channels can round a little above 1 (about one sample in sixty):
// the stage saturates it before the blend. Full colour channels under random
// alpha, blended, many times over.
TEST(FusedKernels, FullChannelsThroughFloatWeightsBlendAsTheGenericStages) {
  // Full colour channels, random alpha.
  std::mt19937 rng(7);
  std::vector<std::uint16_t> texels(16 * 16);
  // The low twelve bits set red, green and blue to 15, and the top four hold a random alpha: 5
  // gives 0x5FFF.
  for (auto& t : texels) t = static_cast<std::uint16_t>(((rng() & 15u) << 12) | 0x0FFFu);
  TextureView view;
  view.levels = 1;
  view.level[0] = {reinterpret_cast<std::uint8_t*>(texels.data()), 32, 16, 16, fmt::A4R4G4B4};
  // Diffuse is 1.0 below, so MODULATE should give the same values as selecting the texture,
  // reached through a different operation.
  for (DWORD op : {kTopSelectArg1, kTopModulate}) {
    std::vector<std::uint8_t> colour[3];
    for (int k = 0; k < 3; ++k) {
      const FusedPaths paths[3] = {FusedPaths::kOff, FusedPaths::kBaseline, FusedPaths::kBest};
      // Seeded afresh for each setting, so all three runs get the same target contents and the
      // same triangles. A generator shared between runs would make the images differ for no fault
      // of the kernels.
      std::mt19937 scene(11);
      std::vector<std::uint32_t> target(96 * 64);
      for (auto& p : target) p = static_cast<std::uint32_t>(scene());
      PixelState ps;
      ps.target = {reinterpret_cast<std::uint8_t*>(target.data()), 96 * 4, 96, 64, fmt::A8R8G8B8};
      ps.viewport = {0, 0, 96, 64, 0.0f, 1.0f};
      ps.cullMode = kCullNone;
      ps.stages[0].colorOp = ps.stages[0].alphaOp = op;
      ps.stages[0].colorArg1 = ps.stages[0].alphaArg1 = kTaTexture;
      ps.stages[0].colorArg2 = ps.stages[0].alphaArg2 = kTaDiffuse;
      ps.textures[0] = &view;
      ps.samplers[0].magFilter = ps.samplers[0].minFilter = kFilterLinear;
      ps.blendEnable = true;
      ps.srcBlend = kBlendSrcAlpha;
      ps.destBlend = kBlendInvSrcAlpha;
      SetFusedPixelPaths(paths[k]);
      std::uniform_real_distribution<float> at(0.0f, 1.0f);
      for (int i = 0; i < 3000; ++i) {
        std::vector<ClipVertex> v(3);
        for (ClipVertex& c : v) {
          c = ClipVertex{};
          c.pos[0] = at(scene) * 96;
          c.pos[1] = at(scene) * 64;
          c.pos[3] = 1;
          for (int ch = 0; ch < 4; ++ch) c.attr[kAttrDiffuse + ch] = 1.0f;
          c.attr[kAttrTex0] = at(scene) * 4;
          c.attr[kAttrTex0 + 1] = at(scene) * 4;
        }
        PrimitiveInput in;
        in.type = kPtTriangleList;
        in.count = 1;
        in.vertices = v;
        in.pretransformed = true;
        RasterizePrimitives(ps, in, false);
      }
      SetFusedPixelPaths(FusedPaths::kBest);
      colour[k].assign(reinterpret_cast<std::uint8_t*>(target.data()),
                       reinterpret_cast<std::uint8_t*>(target.data()) + target.size() * 4);
    }
    // EXPECT lets the widest kernels and the next operation still be checked after a mismatch
    // here.
    EXPECT_TRUE(colour[0] == colour[1]) << "baseline kernels, op " << op << ": "
                                        << FirstDifference(colour[0], colour[1], 4, 96);
    EXPECT_TRUE(colour[0] == colour[2]) << "widest kernels, op " << op << ": "
                                        << FirstDifference(colour[0], colour[2], 4, 96);
  }
}

TEST(FusedKernels, TextureBytesBlendAsTheGenericStages) {
  // 32-bit texels blended SRCALPHA / INVSRCALPHA as they are (SELECTARG1, or
  // MODULATE by white diffuse) over random targets: every texel, target and
  // alpha byte meets; beside them diffuse just below white, which must not
  // be taken for white.
  std::mt19937 rng(5);
  std::vector<std::uint32_t> texels(32 * 32);
  for (auto& t : texels) t = static_cast<std::uint32_t>(rng());
  // Hides the class of the same name inside this test.
  struct Case {
    DWORD texFormat, targetFormat, filter, op;
    float diffuse;
    bool alphaTest;
  };
  std::vector<Case> cases;
  for (DWORD tf : {fmt::A8R8G8B8, fmt::X8R8G8B8})
    for (DWORD gf : {fmt::A8R8G8B8, fmt::X8R8G8B8})
      for (DWORD filter : {kFilterPoint, kFilterLinear}) {
        // SELECTARG1 ignores the second argument, so a diffuse of 0.5 would show up in the pixels
        // if a kernel multiplied by it.
        cases.push_back({tf, gf, filter, kTopSelectArg1, 0.5f, false});
        // The alpha test is on only for the point-sampled form of this entry. With three entries
        // for each of the eight format and filter combinations, there are 24 cases.
        cases.push_back({tf, gf, filter, kTopModulate, 1.0f, filter == kFilterPoint});
        cases.push_back({tf, gf, filter, kTopModulate, 254.0f / 255.0f, false});
      }
  for (const Case& c : cases) {
    TextureView view;
    view.levels = 1;
    // The same random words serve both formats, so with X8R8G8B8 the top byte is noise that must
    // not act as alpha.
    view.level[0] = {reinterpret_cast<std::uint8_t*>(texels.data()), 32 * 4, 32, 32, c.texFormat};
    std::vector<std::uint8_t> colour[3];
    for (int k = 0; k < 3; ++k) {
      const FusedPaths paths[3] = {FusedPaths::kOff, FusedPaths::kBaseline, FusedPaths::kBest};
      std::mt19937 scene(13);
      std::vector<std::uint32_t> target(96 * 64);
      for (auto& p : target) p = static_cast<std::uint32_t>(scene());
      PixelState ps;
      ps.target = {reinterpret_cast<std::uint8_t*>(target.data()), 96 * 4, 96, 64, c.targetFormat};
      ps.viewport = {0, 0, 96, 64, 0.0f, 1.0f};
      ps.cullMode = kCullNone;
      ps.stages[0].colorOp = ps.stages[0].alphaOp = c.op;
      ps.stages[0].colorArg1 = ps.stages[0].alphaArg1 = kTaTexture;
      ps.stages[0].colorArg2 = ps.stages[0].alphaArg2 = kTaDiffuse;
      ps.textures[0] = &view;
      ps.samplers[0].magFilter = ps.samplers[0].minFilter = c.filter;
      ps.blendEnable = true;
      ps.srcBlend = kBlendSrcAlpha;
      ps.destBlend = kBlendInvSrcAlpha;
      ps.alphaTest = c.alphaTest;
      ps.alphaFunc = kCmpGreater;
      // With GREATER, a texel alpha of 0x80 is rejected and 0x81 passes, so random texels fall on
      // both sides of the test.
      ps.alphaRef = 0x80;
      SetFusedPixelPaths(paths[k]);
      std::uniform_real_distribution<float> at(0.0f, 1.0f);
      for (int i = 0; i < 600; ++i) {
        std::vector<ClipVertex> v(3);
        for (ClipVertex& cv : v) {
          cv = ClipVertex{};
          cv.pos[0] = at(scene) * 96;
          cv.pos[1] = at(scene) * 64;
          cv.pos[3] = 1;
          for (int ch = 0; ch < 4; ++ch) cv.attr[kAttrDiffuse + ch] = c.diffuse;
          cv.attr[kAttrTex0] = at(scene) * 3;
          cv.attr[kAttrTex0 + 1] = at(scene) * 3;
        }
        PrimitiveInput in;
        in.type = kPtTriangleList;
        in.count = 1;
        in.vertices = v;
        in.pretransformed = true;
        RasterizePrimitives(ps, in, false);
      }
      SetFusedPixelPaths(FusedPaths::kBest);
      colour[k].assign(reinterpret_cast<std::uint8_t*>(target.data()),
                       reinterpret_cast<std::uint8_t*>(target.data()) + target.size() * 4);
    }
    const std::string what = "texture fmt " + std::to_string(c.texFormat) + ", target fmt " +
                             std::to_string(c.targetFormat) + ", filter " + std::to_string(c.filter) + ", op " +
                             std::to_string(c.op) + ", diffuse " + std::to_string(c.diffuse);
    EXPECT_TRUE(colour[0] == colour[1]) << "baseline kernels, " << what << ": "
                                        << FirstDifference(colour[0], colour[1], 4, 96);
    EXPECT_TRUE(colour[0] == colour[2]) << "widest kernels, " << what << ": "
                                        << FirstDifference(colour[0], colour[2], 4, 96);
  }
}

}  // namespace
