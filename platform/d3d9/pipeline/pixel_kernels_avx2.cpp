// The fused kernels built for AVX2 (eight pixels at a time). The build
// compiles this file alone with -mavx2 (never FMA, so that every product and
// sum rounds as in the baseline build); pixel_kernels.cpp calls in only when
// the processor runs AVX2. It includes no standard header beyond the integer
// types, so that no inline function built here for AVX2 can stand in for
// baseline code elsewhere.
#include "d3d9/pipeline/pixel_kernels.h"

#if defined(VELPIN_FUSED_AVX2)

#if !defined(__AVX2__) || defined(__FMA__)
#error "pixel_kernels_avx2.cpp is built with -mavx2 and without FMA"
#endif

#include <immintrin.h>

#include "d3d9/pipeline/pixel_kernels_body.h"

namespace velpin::d3d9::pipeline {
namespace {

struct Avx2 {
  static constexpr int N = 8;
  static constexpr int kAll = 0xFF;
  static constexpr bool kWindows = true;
  using F = __m256;
  using I = __m256i;

  // The first n (below 8) words at p and zeros after them, in one masked
  // load (masked-off words are never read).
  static constexpr bool kFirstWords = true;
  static I FirstWords(const void* p, int n) {
    const I mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_maskload_epi32(static_cast<const int*>(p), mask);
  }

  static F Set(float f) { return _mm256_set1_ps(f); }
  static I SetI(int i) { return _mm256_set1_epi32(i); }
  static I Set16(short i) { return _mm256_set1_epi16(i); }
  static I Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static F Add(F a, F b) { return _mm256_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F Div(F a, F b) { return _mm256_div_ps(a, b); }
  // a > b ? a : b and a < b ? a : b: a NaN in a gives b.
  static F Max(F a, F b) { return _mm256_max_ps(a, b); }
  static F Min(F a, F b) { return _mm256_min_ps(a, b); }
  static I Trunc(F a) { return _mm256_cvttps_epi32(a); }
  static F ToFloat(I a) { return _mm256_cvtepi32_ps(a); }
  static I Less(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ)); }
  static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
  static I And(I a, I b) { return _mm256_and_si256(a, b); }
  static I Or(I a, I b) { return _mm256_or_si256(a, b); }
  static I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }  // ~a & b
  static I CmpGt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static I CmpEq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  template <int S>
  static I Shl(I a) { return _mm256_slli_epi32(a, S); }
  template <int S>
  static I Shr(I a) { return _mm256_srli_epi32(a, S); }
  static I Select(I m, I a, I b) { return _mm256_blendv_epi8(b, a, m); }
  static int Mask(I m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)); }
  static I Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
  static void Store(void* p, I v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
  static F LoadF(const float* p) { return _mm256_loadu_ps(p); }
  static void StoreF(float* p, F v) { _mm256_storeu_ps(p, v); }
  static I LoadD16(const void* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(static_cast<const __m128i*>(p))); }
  static void StoreD16(void* p, I v) {
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storeu_si128(static_cast<__m128i*>(p), packed);
  }
  static I QuantizeD24(F z) {
    const __m256d scale = _mm256_set1_pd(16777215.0), half = _mm256_set1_pd(0.5);
    const __m128i lo = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(z)), scale), half));
    const __m128i hi = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(z, 1)), scale), half));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  static I MulI(I a, I b) { return _mm256_mullo_epi32(a, b); }  // the low 32 bits of each product
  static F SelectF(I m, F a, F b) { return _mm256_blendv_ps(b, a, _mm256_castsi256_ps(m)); }
  // The texels at (ix, iy), Bytes each, loaded one by one: on the processors
  // at hand that is faster than a gather, and a 32-bit gather of 16-bit
  // texels could read past the level.
  template <int Bytes>
  static I Texels(const std::uint8_t* bits, std::int32_t pitch, I ix, I iy) {
    alignas(32) std::int32_t at[8];
    Store(at, AddI(MulI(iy, SetI(pitch)), Bytes == 4 ? Shl<2>(ix) : Shl<1>(ix)));
    __asm__("" : "+m"(at));  // read back from memory, not lane by lane
    std::int32_t t[8];
    for (int i = 0; i < 8; ++i) {
      if constexpr (Bytes == 2) {
        std::uint16_t v;
        __builtin_memcpy(&v, bits + at[i], 2);
        t[i] = v;
      } else {
        __builtin_memcpy(&t[i], bits + at[i], 4);
      }
    }
    return _mm256_setr_epi32(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
  }
  // Two neighbouring 32-bit texels at each byte offset, one 64-bit load a
  // pixel: the first of each pair into `first`, the second into `second`.
  static void Pairs(const std::uint8_t* bits, const std::int32_t* at, I& first, I& second) {
    auto pair = [&](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[i])); };
    const I a = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pair(0), pair(1))),
                                        _mm_unpacklo_epi64(pair(4), pair(5)), 1);
    const I b = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(pair(2), pair(3))),
                                        _mm_unpacklo_epi64(pair(6), pair(7)), 1);
    first = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
    second = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Where the eight columns lie within eight texels from the smaller of the
  // first and the last (texture coordinates change monotonically along a
  // row) and all rows are one, the texels come from one load of that window
  // and a permute, the same values as one by one. Returns false otherwise.
  static bool Columns(I ix, int size, int extra, int& base, I& rel) {
    const int first = _mm256_cvtsi256_si32(ix), last = _mm256_extract_epi32(ix, 7);
    base = first < last ? first : last;
    if (base + 7 + extra >= size) return false;  // the window must lie inside the row
    rel = _mm256_sub_epi32(ix, _mm256_set1_epi32(base));
    return Mask(_mm256_cmpeq_epi32(_mm256_min_epu32(rel, _mm256_set1_epi32(7)), rel)) == kAll;
  }
  static bool OneRow(I iy) {
    return Mask(_mm256_cmpeq_epi32(iy, _mm256_set1_epi32(_mm256_cvtsi256_si32(iy)))) == kAll;
  }
  template <int Bytes>
  static bool Window1(const FusedDraw& d, I ix, I iy, I& texels) {
    int base;
    I rel;
    if (!Columns(ix, d.texWidth, 0, base, rel) || !OneRow(iy)) return false;
    const std::uint8_t* at = d.texBits + static_cast<std::ptrdiff_t>(_mm256_cvtsi256_si32(iy)) * d.texPitch +
                             Bytes * static_cast<std::ptrdiff_t>(base);
    const I window = Bytes == 2 ? _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)))
                                : Load(at);
    texels = _mm256_permutevar8x32_epi32(window, rel);
    return true;
  }
  // The bilinear footprint: columns xa and xb = xa + 1, rows ya and yb.
  // One row pair when the rows above the samples (j0) are one (known already
  // when `oneRow`).
  static bool Window2(const FusedDraw& d, I xa, I xb, I ya, I yb, I j0, bool oneRow, I& t00, I& t10, I& t01, I& t11) {
    int base;
    I rel;
    if (!Columns(xa, d.texWidth, 1, base, rel) || (!oneRow && !OneRow(j0)) ||
        Mask(_mm256_cmpeq_epi32(_mm256_add_epi32(xa, _mm256_set1_epi32(1)), xb)) != kAll)
      return false;
    const std::uint8_t* r0 = d.texBits + static_cast<std::ptrdiff_t>(_mm256_cvtsi256_si32(ya)) * d.texPitch + 4 * static_cast<std::ptrdiff_t>(base);
    const std::uint8_t* r1 = d.texBits + static_cast<std::ptrdiff_t>(_mm256_cvtsi256_si32(yb)) * d.texPitch + 4 * static_cast<std::ptrdiff_t>(base);
    t00 = _mm256_permutevar8x32_epi32(Load(r0), rel);
    t10 = _mm256_permutevar8x32_epi32(Load(r0 + 4), rel);
    t01 = _mm256_permutevar8x32_epi32(Load(r1), rel);
    t11 = _mm256_permutevar8x32_epi32(Load(r1 + 4), rel);
    return true;
  }
  // Bilinear filtering of four 32-bit texels per pixel with the 8-bit
  // weights f (0..256): per channel ((a << 8) + (b - a) * f + 128) >> 8, which
  // is a + floor(((b - a) * f + 128) / 256) = a + mulhrs(b - a, f << 7), the
  // weight 256 (where the lerp gives b) taken as 32767 (mulhrs(d, 32767) is d
  // for |d| < 16384). Checked exhaustively over a, b and f; b - a comes from
  // one maddubs of the interleaved bytes by (1, -1).
  static constexpr bool kMulhrs = true;
  static I Bilerp(I t00, I t10, I t01, I t11, I wx, I wy) {
    const I cap = _mm256_set1_epi32(32767);
    const I kx = _mm256_min_epi32(_mm256_slli_epi32(wx, 7), cap), ky = _mm256_min_epi32(_mm256_slli_epi32(wy, 7), cap);
    // The low word of pixel 0, 1 (lo) or 2, 3 (hi) of each 128-bit half, four times.
    const I lo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const I hi = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13,
                                  12, 13, 12, 13);
    const I fxLo = _mm256_shuffle_epi8(kx, lo), fxHi = _mm256_shuffle_epi8(kx, hi);
    const I fyLo = _mm256_shuffle_epi8(ky, lo), fyHi = _mm256_shuffle_epi8(ky, hi);
    const I diff = _mm256_set1_epi16(static_cast<short>(0xFF01));  // bytes 1, -1
    const I zero = _mm256_setzero_si256();
    auto lerpLo = [&](I a, I b, I f) {
      return _mm256_add_epi16(_mm256_unpacklo_epi8(a, zero),
                              _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(b, a), diff), f));
    };
    auto lerpHi = [&](I a, I b, I f) {
      return _mm256_add_epi16(_mm256_unpackhi_epi8(a, zero),
                              _mm256_mulhrs_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(b, a), diff), f));
    };
    auto lerp16 = [&](I a, I b, I f) { return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), f)); };
    const I top0 = lerpLo(t00, t10, fxLo), top1 = lerpHi(t00, t10, fxHi);
    const I bot0 = lerpLo(t01, t11, fxLo), bot1 = lerpHi(t01, t11, fxHi);
    return _mm256_packus_epi16(lerp16(top0, bot0, fyLo), lerp16(top1, bot1, fyHi));
  }
  // SRCALPHA / INVSRCALPHA of source bytes S (alpha A) over target bytes D:
  // the float blend byte((S/255) (A/255) + (D/255) (1 - A/255)) is, for every
  // S, D and A (checked exhaustively), the rounded M / 255 of the integer
  // M = S A + D (255 - A): the exact value lies at least 1/510 from a half,
  // far beyond the float error. t = M + 128, (t + (t >> 8)) >> 8 rounds it.
  static constexpr bool kBytesBlend = true;
  static I BlendBytes(I s, I d) {
    const I zero = _mm256_setzero_si256();
    const I aLo = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3, -1, 3, -1, 7, -1,
                                   7, -1, 7, -1, 7, -1);
    const I aHi = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11, -1, 11, -1, 11,
                                   -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const I k255 = _mm256_set1_epi16(255), k128 = _mm256_set1_epi16(128);
    auto half = [&](I sw, I dw, I a) {
      const I m = _mm256_add_epi16(_mm256_mullo_epi16(sw, a), _mm256_mullo_epi16(dw, _mm256_xor_si256(a, k255)));
      const I t = _mm256_add_epi16(m, k128);
      return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    };
    const I lo = half(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero), _mm256_shuffle_epi8(s, aLo));
    const I hi = half(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero), _mm256_shuffle_epi8(s, aHi));
    return _mm256_packus_epi16(lo, hi);
  }
  static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I Sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I Mul16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  template <int S>
  static I Shl16(I a) { return _mm256_slli_epi16(a, S); }
  template <int S>
  static I Shr16(I a) { return _mm256_srli_epi16(a, S); }
  // Within each 128-bit half, as the 16-bit lerp and the pack expect.
  static I Unpack8Lo(I a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  static I Unpack8Hi(I a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  static I Unpack8LoUnder80(I a) { return _mm256_unpacklo_epi8(_mm256_set1_epi8(static_cast<char>(0x80)), a); }
  static I Unpack8HiUnder80(I a) { return _mm256_unpackhi_epi8(_mm256_set1_epi8(static_cast<char>(0x80)), a); }
  static I Unpack32Lo(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
  static I Unpack32Hi(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
  static I Pack16(I a, I b) { return _mm256_packus_epi16(a, b); }
};

}  // namespace

FusedKernel PickFusedKernelAvx2(FusedTexture tex, bool blend, FusedSource colour, FusedSource alpha) {
  return Kernels<Avx2>::Pick(tex, blend, colour, alpha);
}

}  // namespace velpin::d3d9::pipeline

#endif
