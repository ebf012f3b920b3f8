// Which draws the fused kernels take, and the kernels for the x86-64
// baseline (SSE2, four pixels at a time). The AVX2 build of the same kernels
// is pixel_kernels_avx2.cpp; the choice between them is made once, from what
// the processor runs.
#include "d3d9/pipeline/pixel_kernels.h"

#include "d3d9/pipeline/raster_types.h"
#include "d3d9/pipeline/texture_sample.h"

#include <atomic>

#if defined(__SSE2__)
#include <emmintrin.h>
// Decides whether a draw can go to a specialised pixel kernel and, if so, describes it for that
// kernel. ChooseFusedKernel tests the pixel state against what the kernels handle, copies the
// needed pointers and settings into a FusedDraw, and returns a kernel, or null at the first state
// it cannot take. Stage operands are reduced to a FusedSource by StageSource and WithoutTexture.
// The kernel comes from the AVX2 build when g_paths and RunsAvx2 allow it, otherwise from the
// Kernels template over Sse2, which wraps the vector instructions.
#define VELPIN_FUSED_BASELINE 1
#endif

namespace velpin::d3d9::pipeline {

// pixel_kernels_avx2.cpp, where the build has it.
FusedKernel PickFusedKernelAvx2(FusedTexture tex, bool blend, FusedSource colour, FusedSource alpha);

}  // namespace velpin::d3d9::pipeline

#if defined(VELPIN_FUSED_BASELINE)

#include "d3d9/pipeline/pixel_kernels_body.h"

namespace velpin::d3d9::pipeline {
namespace {

// The vector operations for the Kernels template, with no state of its own. Comparisons yield
// lanes of all ones or all zeros, and Select, SelectF and Mask expect masks in that form.
struct Sse2 {
  static constexpr int N = 4;
  // What Mask returns when all four lanes are set.
  static constexpr int kAll = 0xF;
  static constexpr bool kWindows = false;  // no variable permutes in SSE2
  static constexpr bool kMulhrs = false;  // no mulhrs / maddubs in SSE2
  static constexpr bool kBytesBlend = false;
  using F = __m128;
  using I = __m128i;
  static constexpr bool kFirstWords = false;
  static I FirstWords(const void*, int) { return _mm_setzero_si128(); }  // never called: kFirstWords is false
  static I BlendBytes(I s, I) { return s; }  // never called: kBytesBlend is false

  static F Set(float f) { return _mm_set1_ps(f); }
  static I SetI(int i) { return _mm_set1_epi32(i); }
  static I Set16(short i) { return _mm_set1_epi16(i); }
  static I Lanes() { return _mm_setr_epi32(0, 1, 2, 3); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm_div_ps(a, b); }
  // a > b ? a : b and a < b ? a : b: a NaN in a gives b.
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  // Rounds toward zero. A NaN or a value outside the 32-bit range becomes 0x80000000.
  static I Trunc(F a) { return _mm_cvttps_epi32(a); }
  static F ToFloat(I a) { return _mm_cvtepi32_ps(a); }
  // A NaN on either side compares false and gives a zero lane.
  static I Less(F a, F b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
  static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
  static I And(I a, I b) { return _mm_and_si128(a, b); }
  static I Or(I a, I b) { return _mm_or_si128(a, b); }
  static I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }  // ~a & b
  static I CmpGt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I CmpEq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  template <int S>
  static I Shl(I a) { return _mm_slli_epi32(a, S); }
  template <int S>
  static I Shr(I a) { return _mm_srli_epi32(a, S); }
  // Built from and/andnot/or because SSE2 has no blend instruction. It works bit by bit, so a
  // partly set mask lane would mix a and b.
  static I Select(I m, I a, I b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  // Gathers the top bit of each lane, lane 0 in bit 0: lanes 0 and 2 set give 5.
  static int Mask(I m) { return _mm_movemask_ps(_mm_castsi128_ps(m)); }
  static I Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void Store(void* p, I v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static F LoadF(const float* p) { return _mm_loadu_ps(p); }
  static void StoreF(float* p, F v) { _mm_storeu_ps(p, v); }
  // Reads exactly 8 bytes, four 16-bit depths, and widens them with zeros so that values from
  // 32768 up stay positive.
  static I LoadD16(const void* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  static void StoreD16(void* p, I v) {
    // Values below 2^16: shifted into the signed range, packed, shifted back.
    const I s = _mm_sub_epi32(v, _mm_set1_epi32(32768));
    // _mm_packs_epi32 saturates to the signed range, so 40000 packed directly would become 32767.
    // Shifted down it is 7232, which fits, and flipping the top bit brings back 40000.
    const I packed = _mm_xor_si128(_mm_packs_epi32(s, s), _mm_set1_epi16(static_cast<short>(0x8000)));
    _mm_storel_epi64(static_cast<__m128i*>(p), packed);
  }
  // Maps depth 0..1 to 0..0xFFFFFF, rounding to nearest. It needs doubles: 1.0 gives 16777215.5,
  // which truncates to 16777215, while a float sum would round to 16777216 and overflow 24 bits.
  // Each half converts two lanes.
  static I QuantizeD24(F z) {
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    const I lo = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(z), scale), half));
    const I hi = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(z, z)), scale), half));
    return _mm_unpacklo_epi64(lo, hi);
  }
  // SSE2 multiplies just lanes 0 and 2 as 32-bit values, so lanes 1 and 3 are shifted down for a
  // second multiply and the results interleaved. The low 32 bits are the same for signed and
  // unsigned factors.
  static I MulI(I a, I b) {  // the low 32 bits of each product
    const I even = _mm_mul_epu32(a, b);
    const I odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  static F SelectF(I m, F a, F b) {
    const F mf = _mm_castsi128_ps(m);
    return _mm_or_ps(_mm_and_ps(mf, a), _mm_andnot_ps(mf, b));
  }
  // The texels at (ix, iy), Bytes each.
  template <int Bytes>
  static I Texels(const std::uint8_t* bits, std::int32_t pitch, I ix, I iy) {
    alignas(16) std::int32_t at[4];
    // Byte offsets are signed 32-bit: with a pitch of 256, 4-byte texel (3, 2) is at 2 * 256 + 3 *
    // 4 = 524. ChooseFusedKernel refuses textures whose pitch times height reaches 2^31, which
    // keeps this from overflowing.
    Store(at, AddI(MulI(iy, SetI(pitch)), Bytes == 4 ? Shl<2>(ix) : Shl<1>(ix)));
    __asm__("" : "+m"(at));  // read back from memory, not lane by lane
    std::int32_t t[4];
    for (int i = 0; i < 4; ++i) {
      if constexpr (Bytes == 2) {
        std::uint16_t v;
        __builtin_memcpy(&v, bits + at[i], 2);
        t[i] = v;
      } else {
        __builtin_memcpy(&t[i], bits + at[i], 4);
      }
    }
    return _mm_setr_epi32(t[0], t[1], t[2], t[3]);
  }
  // Two neighbouring 32-bit texels at each byte offset: the first of each
  // pair into `first`, the second into `second`.
  static void Pairs(const std::uint8_t* bits, const std::int32_t* at, I& first, I& second) {
    // Each load takes 8 bytes, so the texel after every offset must be readable too. a holds pairs
    // 0 and 1, b pairs 2 and 3; the even elements are then the first texels and the odd ones the
    // second.
    const I a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[0])),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[1])));
    const I b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2])),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[3])));
    first = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    second = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static I Add16(I a, I b) { return _mm_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm_sub_epi16(a, b); }
  static I Mul16(I a, I b) { return _mm_mullo_epi16(a, b); }
  template <int S>
  static I Shl16(I a) { return _mm_slli_epi16(a, S); }
  template <int S>
  static I Shr16(I a) { return _mm_srli_epi16(a, S); }
  static I Unpack8Lo(I a) { return _mm_unpacklo_epi8(a, _mm_setzero_si128()); }
  static I Unpack8Hi(I a) { return _mm_unpackhi_epi8(a, _mm_setzero_si128()); }
  // Puts each byte above a 0x80 byte, making v * 256 + 128: 0x12 becomes 0x1280.
  static I Unpack8LoUnder80(I a) { return _mm_unpacklo_epi8(_mm_set1_epi8(static_cast<char>(0x80)), a); }
  static I Unpack8HiUnder80(I a) { return _mm_unpackhi_epi8(_mm_set1_epi8(static_cast<char>(0x80)), a); }
  static I Unpack32Lo(I a, I b) { return _mm_unpacklo_epi32(a, b); }
  static I Unpack32Hi(I a, I b) { return _mm_unpackhi_epi32(a, b); }
  // Reads the words as signed and clamps to 0..255, so a word of 0x8000 or more becomes 0 and not
  // 255.
  static I Pack16(I a, I b) { return _mm_packus_epi16(a, b); }
};

}  // namespace
}  // namespace velpin::d3d9::pipeline

#endif

namespace velpin::d3d9::pipeline {
namespace {

// Read by ChooseFusedKernel and written by SetFusedPixelPaths, possibly on different threads.
// Relaxed order is enough because no other data is published through it.
std::atomic<FusedPaths> g_paths{FusedPaths::kBest};

bool RunsAvx2() {
#if defined(VELPIN_FUSED_AVX2) && !defined(VELPIN_NO_CLONES)
  // The function-local static asks the processor once, on the first call, and its initialisation
  // is thread-safe.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

// A stage operand the kernels know: 1 the diffuse colour (CURRENT is the
// diffuse colour in stage 0), 2 the texture, 0 anything else.
int Operand(DWORD arg) {
  // A complemented or alpha-replicated operand has no kernel, so it counts as unknown even when
  // its source is known.
  if (arg & (kTaComplement | kTaAlphaReplicate)) return 0;
  switch (arg & kTaSelectMask) {
    case kTaDiffuse:
    case kTaCurrent: return 1;
    case kTaTexture: return 2;
    default: return 0;
  }
}

// Reduces a stage operation to the product of one or two known operands. Modulation commutes, so
// texture * diffuse and diffuse * texture share one source. out is written on success alone.
bool StageSource(DWORD op, DWORD arg1, DWORD arg2, FusedSource& out) {
  int a = 0, b = 0;
  switch (op) {
    case kTopSelectArg1: a = Operand(arg1); break;
    case kTopSelectArg2: a = Operand(arg2); break;
    case kTopModulate:
      a = Operand(arg1);
      b = Operand(arg2);
      // Must be refused here: further down b == 0 means that there is no second operand, and a
      // modulate by something unknown would pass as a plain copy of the first argument.
      if (b == 0) return false;
      break;
    default: return false;
  }
  if (a == 0) return false;
  if (b == 0) out = a == 1 ? kSrcDiffuse : kSrcTexture;
  else if (a != b) out = kSrcDiffuseTexture;
  else out = a == 1 ? kSrcDiffuseDiffuse : kSrcTextureTexture;
  return true;
}

// Without a texture the stage reads opaque white, and x * 1 is x.
FusedSource WithoutTexture(FusedSource s) {
  switch (s) {
    case kSrcTexture:
    case kSrcTextureTexture: return kSrcOne;
    case kSrcDiffuseTexture: return kSrcDiffuse;
    default: return s;
  }
}

// Wrapping is accepted for powers of two: 256 & 255 is 0, while 100 & 99 is 96 and refuses the
// draw. A size of 0 would pass the test, so the caller rules it out first.
bool Addressable(DWORD mode, std::uint32_t size) {
  return mode == kAddrClamp || (mode == kAddrWrap && (size & (size - 1)) == 0);
}

}  // namespace

void SetFusedPixelPaths(FusedPaths paths) { g_paths.store(paths, std::memory_order_relaxed); }

// d has meaning only when a kernel is returned, since a refusal can come after some of its fields
// were filled.
FusedKernel ChooseFusedKernel(const PixelState& ps, int stageCount, bool stageSamples, bool depthOn, int diffuseSlot,
                              int coordSlot, FusedDraw& d) {
  const FusedPaths paths = g_paths.load(std::memory_order_relaxed);
  if (paths == FusedPaths::kOff) return nullptr;
  // Starts from defaults, because the texture, alpha and depth fields are set below only on the
  // paths that use them.
  d = FusedDraw{};
  const Surface& target = ps.target;
  if (target.format != fmt::A8R8G8B8 && target.format != fmt::X8R8G8B8) return nullptr;
  if ((ps.colorWriteMask & 0xF) != 0xF || ps.specularEnable || stageCount > 1 || diffuseSlot < 0) return nullptr;
  const bool blend = ps.blendEnable;
  // The one supported blend is source alpha over inverse source alpha, added. BOTHSRCALPHA stands
  // for that same pair and overrides the destination factor, so destBlend is not looked at in that
  // case.
  if (blend && !(ps.blendOp == kBlendOpAdd && ((ps.srcBlend == kBlendSrcAlpha && ps.destBlend == kBlendInvSrcAlpha) ||
                                              ps.srcBlend == kBlendBothSrcAlpha)))
    return nullptr;
  if (stageCount == 1) {
    const StageSettings& st = ps.stages[0];
    if ((st.resultArg & kTaSelectMask) == kTaTemp) return nullptr;
    if (!StageSource(st.colorOp, st.colorArg1, st.colorArg2, d.colour)) return nullptr;
    if (st.alphaOp != kTopDisable && !StageSource(st.alphaOp, st.alphaArg1, st.alphaArg2, d.alpha)) return nullptr;
    if (stageSamples) {
      const TextureView& tex = *ps.textures[0];
      const SamplerSettings& smp = ps.samplers[0];
      if (coordSlot < 0 || NeedsLod(tex, smp)) return nullptr;
      const int last = tex.levels - 1;
      // With per-pixel level selection ruled out above, one level serves the whole draw.
      // maxMipLevel is held to the last level: 7 on a texture of 5 levels picks level 4.
      const Surface& lvl = tex.level[smp.maxMipLevel > static_cast<DWORD>(last) ? last : smp.maxMipLevel];
      if (lvl.bits == nullptr || lvl.width == 0 || lvl.height == 0 || lvl.width > (1u << 24) ||
          lvl.height > (1u << 24) || lvl.pitch <= 0 ||
          lvl.pitch * static_cast<std::ptrdiff_t>(lvl.height) >= (static_cast<std::ptrdiff_t>(1) << 31))
        return nullptr;
      if (!Addressable(smp.addressU, lvl.width) || !Addressable(smp.addressV, lvl.height)) return nullptr;
      // Every filter value from kFilterLinear up is treated as linear.
      const bool linear = smp.magFilter >= kFilterLinear;
      switch (lvl.format) {
        case fmt::A8R8G8B8:
        case fmt::X8R8G8B8: d.texture = linear ? kTexLinear8888 : kTexPoint8888; break;
        case fmt::A4R4G4B4: d.texture = linear ? kTexLinear4444 : kTexPoint4444; break;
        default: return nullptr;
      }
      d.texBits = lvl.bits;
      d.texPitch = static_cast<std::int32_t>(lvl.pitch);
      d.texWidth = static_cast<std::int32_t>(lvl.width);
      d.texHeight = static_cast<std::int32_t>(lvl.height);
      d.texOpaque = lvl.format == fmt::X8R8G8B8;
      d.wrapU = smp.addressU == kAddrWrap;
      d.wrapV = smp.addressV == kAddrWrap;
      d.coordSlot = coordSlot;
    } else {
      // With nothing sampled, a texture * diffuse stage becomes plain diffuse, and the texture
      // fields of d keep their defaults.
      d.colour = WithoutTexture(d.colour);
      d.alpha = WithoutTexture(d.alpha);
    }
  }
  if (depthOn) {
    switch (ps.depth.format) {
      case fmt::D24S8: case fmt::D24X8: case fmt::D24X4S4: case fmt::D24FS8: d.depthKind = kDepth24; break;
      case fmt::D16: case fmt::D16_LOCKABLE: d.depthKind = kDepth16; break;
      default: return nullptr;
    }
    d.depth = ps.depth.bits;
    d.depthPitch = ps.depth.pitch;
    d.zFunc = ps.zFunc;
    d.zWrite = ps.zWrite;
  }
  d.target = target.bits;
  d.targetPitch = target.pitch;
  d.opaqueTarget = target.format == fmt::X8R8G8B8;
  d.alphaTest = ps.alphaTest;
  d.alphaFunc = ps.alphaFunc;
  // The reference is compared as an 8-bit value, so higher bits are dropped: 0x1FF acts as 0xFF.
  d.alphaRef = static_cast<std::int32_t>(ps.alphaRef & 0xFF);
  d.diffuseSlot = diffuseSlot;
  // Any setting other than kBest, or a processor without AVX2, falls through to the baseline
  // kernels with the same FusedDraw.
  if (paths == FusedPaths::kBest && RunsAvx2()) return PickFusedKernelAvx2(d.texture, blend, d.colour, d.alpha);
#if defined(VELPIN_FUSED_BASELINE)
  return Kernels<Sse2>::Pick(d.texture, blend, d.colour, d.alpha);
#else
  // Without SSE2 there is no baseline kernel, so an otherwise suitable draw is refused as well.
  return nullptr;
#endif
}

}  // namespace velpin::d3d9::pipeline
