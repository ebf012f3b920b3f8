/*
 * Turns texture coordinates into filtered colours. Sample picks the mip level or level pair from
 * the biased lod, and SampleLevel dispatches on the surface format to SampleLevelT, which
 * addresses, fetches and blends texels. SampleSpan does the same for a run of pixels: when no lod
 * is needed it tries the phased loops, BilinearSpan8888 and PointSpan, and falls back to per-pixel
 * sampling when they decline. The two routes must agree bit for bit, so a change to rounding,
 * clamping or blending in one has to be made in the other. No mutable state is shared; results
 * depend only on the arguments and the surface memory.
 */
#include "d3d9/pipeline/texture_sample.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velpin::d3d9::pipeline {
namespace {

// Channels are scaled by a rounded reciprocal, not divided. The scalar and span paths must use the
// same constants, since x * (1/255) and x / 255 can differ in the last bit.
constexpr float k255 = 1.0f / 255.0f;
constexpr float k31 = 1.0f / 31.0f;
constexpr float k63 = 1.0f / 63.0f;
constexpr float k15 = 1.0f / 15.0f;

// memcpy makes the load valid at an address of any alignment; the value comes out in the host's
// byte order.
inline std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Widened to 32 bits without sign, so the channel shifts in the callers bring in zeros.
inline std::uint32_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Index through an address mode; -1 means "border colour".
[[gnu::always_inline]] inline int Address(int i, int size, DWORD mode) {
  // Needs size > 0. Apart from the border marker, the result lies in 0..size-1, and the callers
  // fetch with it unchecked.
  switch (mode) {
    // The pattern repeats every two sizes, the second half reversed. With size 4, i = 4 gives 3,
    // and i = -1 becomes p = 7 and then 0, so edge texels appear twice in a row.
    case kAddrMirror: {
      int period = 2 * size;
      int p = i % period;
      if (p < 0) p += period;
      return p < size ? p : period - 1 - p;
    }
    case kAddrClamp: return i < 0 ? 0 : (i >= size ? size - 1 : i);
    case kAddrBorder: return i < 0 || i >= size ? -1 : i;
    // Reflects once about zero and then clamps: with size 4, -1 gives 0, -4 gives 3 and -9 gives
    // 3.
    case kAddrMirrorOnce: {
      if (i < 0) i = -i - 1;
      return i >= size ? size - 1 : i;
    }
    // Takes WRAP and any mode value not listed above. The mask also works for negative i in two's
    // complement: -1 & 7 is 7. Otherwise C++'s remainder can be negative and is shifted up by one
    // size.
    default: {
      if ((size & (size - 1)) == 0) return i & (size - 1);  // powers of two: no division
      int p = i % size;
      return p < 0 ? p + size : p;
    }
  }
}

// Keeps texel-space positions in a range where the int conversion is defined;
// far outside, every address mode has long since settled.
inline float Tame(float x) {
  // The bound is 2^23, from which floats have no fraction left. It also leaves ample room for the
  // callers to add 1 to the index without overflow. The test is negated because any comparison
  // with NaN is false.
  if (!(x > -8388608.0f)) return -8388608.0f;  // NaN lands here too
  if (x > 8388608.0f) return 8388608.0f;
  return x;
}

// Texel decoding per format, inlined into the filter loops below.
template <DWORD F>
inline Rgba Texel(const Surface& s, int x, int y) {
  // The row offset is computed in ptrdiff_t, so a large surface does not overflow int. Coordinates
  // are not checked here; they must already have been through Address.
  const std::uint8_t* row = s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch;
  if constexpr (F == fmt::A8R8G8B8 || F == fmt::X8R8G8B8) {
    std::uint32_t p = Load32(row + 4 * x);
    return {static_cast<float>((p >> 16) & 0xFF) * k255, static_cast<float>((p >> 8) & 0xFF) * k255,
            static_cast<float>(p & 0xFF) * k255, F == fmt::X8R8G8B8 ? 1.0f : static_cast<float>(p >> 24) * k255};
  } else if constexpr (F == fmt::A4R4G4B4) {
    std::uint32_t p = Load16(row + 2 * x);
    return {static_cast<float>((p >> 8) & 15) * k15, static_cast<float>((p >> 4) & 15) * k15,
            static_cast<float>(p & 15) * k15, static_cast<float>(p >> 12) * k15};
  } else if constexpr (F == fmt::R5G6B5) {
    std::uint32_t p = Load16(row + 2 * x);
    return {static_cast<float>(p >> 11) * k31, static_cast<float>((p >> 5) & 63) * k63,
            static_cast<float>(p & 31) * k31, 1.0f};
  } else {
    // Formats without a branch of their own arrive with F = 0 and are decoded by ReadTexel, which
    // switches on s.format for each texel.
    return ReadTexel(s, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }
}

// The cast truncates towards zero, so negative fractions need one step down: -0.25 truncates to 0
// and becomes -1, while -2.0 stays -2. The input must have been through Tame, or the cast may be
// undefined.
inline int FloorInt(float x) {
  int i = static_cast<int>(x);
  return x < static_cast<float>(i) ? i - 1 : i;
}

// Samples one mip level at one point. F must match s.format, or be 0 to decode at run time,
// because it fixes the texel size used for the loads. A surface with no size or no bits gives
// opaque white.
template <DWORD F>
[[gnu::always_inline]] inline Rgba SampleLevelT(const Surface& s, const SamplerSettings& st, float u, float v, bool linear, const Rgba& border) {
  const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
  if (w <= 0 || h <= 0 || s.bits == nullptr) return {1.0f, 1.0f, 1.0f, 1.0f};
  auto fetch = [&](int x, int y) -> Rgba {
    // Only BORDER yields a negative index, and one axis outside is enough to select the border
    // colour.
    if (x < 0 || y < 0) return border;
    return Texel<F>(s, x, y);
  };
  if (!linear) {
    // A texel covers [i, i + 1) in scaled coordinates, so point sampling needs no half-texel
    // shift: u = 0.3 on a width of 8 gives 2.4 and picks texel 2.
    int i = FloorInt(Tame(u * static_cast<float>(w)));
    int j = FloorInt(Tame(v * static_cast<float>(h)));
    return fetch(Address(i, w, st.addressU), Address(j, h, st.addressV));
  }
  // The half-texel shift puts whole numbers on texel centres. With w = 4, u = 0.5 gives x = 1.5,
  // so i0 = 1 and fx = 0.5: an even mix of texels 1 and 2.
  float x = Tame(u * static_cast<float>(w) - 0.5f), y = Tame(v * static_cast<float>(h) - 0.5f);
  int i0 = FloorInt(x), j0 = FloorInt(y);
  float fx = x - static_cast<float>(i0), fy = y - static_cast<float>(j0);
  int xa, xb, ya, yb;
  // Shortcut for a pair that lies inside the texture, where WRAP changes nothing. At the seam, or
  // with a width of 1, Address has to wrap the two indices separately.
  if (st.addressU == kAddrWrap && i0 >= 0 && i0 + 1 < w) {
    xa = i0;
    xb = i0 + 1;
  } else {
    xa = Address(i0, w, st.addressU);
    xb = Address(i0 + 1, w, st.addressU);
  }
  if (st.addressV == kAddrWrap && j0 >= 0 && j0 + 1 < h) {
    ya = j0;
    yb = j0 + 1;
  } else {
    ya = Address(j0, h, st.addressV);
    yb = Address(j0 + 1, h, st.addressV);
  }
  float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
  if constexpr (F == fmt::A8R8G8B8 || F == fmt::X8R8G8B8) {
    // The packed blend works on raw texels, while the border colour exists only as floats; a
    // footprint that touches the border therefore takes the float blend further down.
    if (xa >= 0 && xb >= 0 && ya >= 0 && yb >= 0) {
      // Four 8-bit channels filtered at once with 8-bit weights, the way
      // hardware filters: within 1/255 of the exact weighted sum.
      const std::uint8_t* r0 = s.bits + static_cast<std::ptrdiff_t>(ya) * s.pitch;
      const std::uint8_t* r1 = s.bits + static_cast<std::ptrdiff_t>(yb) * s.pitch;
      // Weights run from 0 to 256 inclusive: a fraction just below 1 rounds up to 256, which makes
      // 256 - w zero and selects the second texel entirely.
      const std::uint32_t wx = static_cast<std::uint32_t>(fx * 256.0f + 0.5f), wy = static_cast<std::uint32_t>(fy * 256.0f + 0.5f);
      // Blends two channels per multiplication, each in its own 16-bit field. The largest field
      // value is 255 * 256 + 128 = 65408, so nothing spills into the neighbour. The 128 rounds to
      // nearest: 0 and 255 at w = 128 give 32768 >> 8 = 128.
      auto lerp = [](std::uint32_t a, std::uint32_t b, std::uint32_t w) {
        const std::uint32_t rb = ((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
        const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * (256 - w) + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) >> 8;
        return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
      };
      // Rows are blended and rounded to 8 bits before the columns. Swapping the two directions
      // could change the last bit and break the match with BilinearSpan8888.
      const std::uint32_t top = lerp(Load32(r0 + 4 * xa), Load32(r0 + 4 * xb), wx);
      const std::uint32_t bottom = lerp(Load32(r1 + 4 * xa), Load32(r1 + 4 * xb), wx);
      const std::uint32_t p = lerp(top, bottom, wy);
      return {static_cast<float>((p >> 16) & 0xFF) * k255, static_cast<float>((p >> 8) & 0xFF) * k255,
              static_cast<float>(p & 0xFF) * k255, F == fmt::X8R8G8B8 ? 1.0f : static_cast<float>(p >> 24) * k255};
    }
  }
  // Float blend for the remaining formats and for footprints with border texels; its weights are
  // not quantised to 8 bits.
  Rgba t00 = fetch(xa, ya), t10 = fetch(xb, ya);
  Rgba t01 = fetch(xa, yb), t11 = fetch(xb, yb);
  return {t00.r * w00 + t10.r * w10 + t01.r * w01 + t11.r * w11, t00.g * w00 + t10.g * w10 + t01.g * w01 + t11.g * w11,
          t00.b * w00 + t10.b * w10 + t01.b * w01 + t11.b * w11, t00.a * w00 + t10.a * w10 + t01.a * w01 + t11.a * w11};
}

// Resolves the format once per sample, so the texel fetches inside the common formats carry no
// switch. SampleSpan has a matching switch; a format given its own Texel branch needs a case in
// both.
Rgba SampleLevel(const Surface& s, const SamplerSettings& st, float u, float v, bool linear, const Rgba& border) {
  switch (s.format) {
    case fmt::A8R8G8B8: return SampleLevelT<fmt::A8R8G8B8>(s, st, u, v, linear, border);
    case fmt::X8R8G8B8: return SampleLevelT<fmt::X8R8G8B8>(s, st, u, v, linear, border);
    case fmt::A4R4G4B4: return SampleLevelT<fmt::A4R4G4B4>(s, st, u, v, linear, border);
    case fmt::R5G6B5: return SampleLevelT<fmt::R5G6B5>(s, st, u, v, linear, border);
    default: return SampleLevelT<0>(s, st, u, v, linear, border);
  }
}

}  // namespace

// Must list the same formats as the cases of ReadTexel: one accepted here without a decoder there
// would sample as opaque white.
bool IsSampleableFormat(DWORD f) {
  switch (f) {
    case fmt::R8G8B8: case fmt::A8R8G8B8: case fmt::X8R8G8B8: case fmt::R5G6B5: case fmt::X1R5G5B5:
    case fmt::A1R5G5B5: case fmt::A4R4G4B4: case fmt::X4R4G4B4: case fmt::A8: case fmt::L8: case fmt::A8L8:
    case fmt::A8B8G8R8: case fmt::X8B8G8R8:
      return true;
    default:
      return false;
  }
}

// These five formats are also in IsSampleableFormat, so a rendered surface can be read back as a
// texture.
bool IsRenderTargetFormat(DWORD f) {
  return f == fmt::A8R8G8B8 || f == fmt::X8R8G8B8 || f == fmt::R5G6B5 || f == fmt::X1R5G5B5 || f == fmt::A1R5G5B5;
}

// Disjoint from the two lists above: no depth format counts as sampleable, and ReadTexel has no
// decoder for one.
bool IsDepthFormat(DWORD f) {
  switch (f) {
    case fmt::D16_LOCKABLE: case fmt::D16: case fmt::D15S1: case fmt::D24S8: case fmt::D24X8: case fmt::D24X4S4:
    case fmt::D32: case fmt::D32_LOCKABLE: case fmt::D32F_LOCKABLE: case fmt::D24FS8:
      return true;
    default:
      return false;
  }
}

// Decodes one texel with the format chosen at run time. There are no checks: s.bits must be
// non-null and x and y inside the surface. Where a format also has a Texel branch, both must give
// the same values.
Rgba ReadTexel(const Surface& s, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* row = s.bits + static_cast<std::ptrdiff_t>(y) * s.pitch;
  switch (s.format) {
    case fmt::A8R8G8B8: return UnpackColor(Load32(row + 4 * x));
    // The top byte of an X8 texel is whatever was stored there, so alpha is forced to 1 and the
    // byte is not read as coverage.
    case fmt::X8R8G8B8: {
      Rgba c = UnpackColor(Load32(row + 4 * x));
      c.a = 1.0f;
      return c;
    }
    case fmt::A8B8G8R8:
    // Red sits in the lowest byte here, the reverse of the A8R8G8B8 order.
    case fmt::X8B8G8R8: {
      std::uint32_t p = Load32(row + 4 * x);
      return {static_cast<float>(p & 0xFF) * k255, static_cast<float>((p >> 8) & 0xFF) * k255,
              static_cast<float>((p >> 16) & 0xFF) * k255,
              s.format == fmt::X8B8G8R8 ? 1.0f : static_cast<float>(p >> 24) * k255};
    }
    case fmt::R8G8B8: {
      // Read byte by byte, blue first: a 32-bit load would reach one byte past the texel, and at
      // the end of the last row possibly past the surface.
      const std::uint8_t* p = row + 3 * x;
      return {p[2] * k255, p[1] * k255, p[0] * k255, 1.0f};
    }
    case fmt::R5G6B5: {
      std::uint32_t p = Load16(row + 2 * x);
      return {static_cast<float>(p >> 11) * k31, static_cast<float>((p >> 5) & 63) * k63,
              static_cast<float>(p & 31) * k31, 1.0f};
    }
    case fmt::X1R5G5B5:
    // The single alpha bit is already 0 or 1 after the shift and needs no scaling.
    case fmt::A1R5G5B5: {
      std::uint32_t p = Load16(row + 2 * x);
      return {static_cast<float>((p >> 10) & 31) * k31, static_cast<float>((p >> 5) & 31) * k31,
              static_cast<float>(p & 31) * k31, s.format == fmt::X1R5G5B5 ? 1.0f : static_cast<float>(p >> 15)};
    }
    case fmt::A4R4G4B4:
    case fmt::X4R4G4B4: {
      std::uint32_t p = Load16(row + 2 * x);
      return {static_cast<float>((p >> 8) & 15) * k15, static_cast<float>((p >> 4) & 15) * k15,
              static_cast<float>(p & 15) * k15, s.format == fmt::X4R4G4B4 ? 1.0f : static_cast<float>(p >> 12) * k15};
    }
    case fmt::L8: {
      float l = row[x] * k255;
      return {l, l, l, 1.0f};
    }
    // An alpha-only texel has black colour channels, not white.
    case fmt::A8: return {0.0f, 0.0f, 0.0f, row[x] * k255};
    case fmt::A8L8: {
      std::uint32_t p = Load16(row + 2 * x);
      float l = static_cast<float>(p & 0xFF) * k255;
      return {l, l, l, static_cast<float>(p >> 8) * k255};
    }
    default: return {1.0f, 1.0f, 1.0f, 1.0f};
  }
}

namespace {

// Bilinear filtering of 32-bit texels in phases that vectorise: coordinates,
// addresses, the four loads, the 8-bit-weight blend, the unpacking. Same
// arithmetic as SampleLevelT, so the results are the same bits. Handles WRAP
// on power-of-two sizes and CLAMP; returns false for anything else.
template <DWORD F>
bool BilinearSpan8888(const Surface& lvl, const SamplerSettings& s, const float* u, const float* v, int n,
                      float* const out[4]) {
  const int w = static_cast<int>(lvl.width), h = static_cast<int>(lvl.height);
  // The limit of 64 is the size of the stack arrays below. The refusals come before anything is
  // written to out, so the caller can simply redo the span per pixel.
  if (w <= 0 || h <= 0 || lvl.bits == nullptr || n > 64) return false;
  // WRAP is done with a mask further down, which is correct only for powers of two. MIRROR, BORDER
  // and MIRRORONCE are left to SampleLevelT.
  auto fits = [](DWORD mode, int size) { return mode == kAddrClamp || (mode == kAddrWrap && (size & (size - 1)) == 0); };
  if (!fits(s.addressU, w) || !fits(s.addressV, h)) return false;
  const float wf = static_cast<float>(w), hf = static_cast<float>(h);
  alignas(16) int i0[64], j0[64];
  alignas(16) std::uint32_t wx[64], wy[64];
  int first = 0;
#if defined(__SSE2__)
  // Four pixels at a time: max/min keep the scalar clamps (NaN included),
  // truncation plus the compare keeps the floor, and the products and sums
  // are the same single-precision operations in the same order.
  {
    const __m128 vw = _mm_set1_ps(wf), vh = _mm_set1_ps(hf), half = _mm_set1_ps(0.5f);
    const __m128 lo = _mm_set1_ps(-8388608.0f), hi = _mm_set1_ps(8388608.0f), k256 = _mm_set1_ps(256.0f);
    auto floorSplit = [&](__m128 t, int* whole, std::uint32_t* weight, int at) {
      // Operand order matters: _mm_max_ps returns its second operand when either is NaN, so a NaN
      // coordinate becomes the low bound.
      t = _mm_min_ps(_mm_max_ps(t, lo), hi);
      __m128i it = _mm_cvttps_epi32(t);
      // A true compare is all ones, which is -1 as an integer, so adding it steps down exactly
      // where truncation went up. For t = -0.25 the whole part becomes -1, the fraction 0.75 and
      // the weight 192.
      it = _mm_add_epi32(it, _mm_castps_si128(_mm_cmplt_ps(t, _mm_cvtepi32_ps(it))));
      const __m128 frac = _mm_sub_ps(t, _mm_cvtepi32_ps(it));
      _mm_store_si128(reinterpret_cast<__m128i*>(whole + at), it);
      _mm_store_si128(reinterpret_cast<__m128i*>(weight + at),
                      _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(frac, k256), half)));
    };
    // first stays a multiple of four, which the aligned stores into the 16-byte aligned arrays
    // rely on. Up to three leftover pixels go to the scalar loop.
    for (; first + 4 <= n; first += 4) {
      floorSplit(_mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(u + first), vw), half), i0, wx, first);
      floorSplit(_mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(v + first), vh), half), j0, wy, first);
    }
  }
#endif
  for (int i = first; i < n; ++i) {
    float x = u[i] * wf - 0.5f, y = v[i] * hf - 0.5f;
    // Written so that a NaN fails the comparison and takes the low bound, as in Tame.
    x = x > -8388608.0f ? x : -8388608.0f;
    x = x > 8388608.0f ? 8388608.0f : x;
    y = y > -8388608.0f ? y : -8388608.0f;
    y = y > 8388608.0f ? 8388608.0f : y;
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    ix = x < static_cast<float>(ix) ? ix - 1 : ix;
    iy = y < static_cast<float>(iy) ? iy - 1 : iy;
    i0[i] = ix;
    j0[i] = iy;
    // The value lies between 0 and 256, so going through int32 changes nothing; it matches the
    // signed conversion, the only kind SSE2 offers.
    wx[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>((x - static_cast<float>(ix)) * 256.0f + 0.5f));
    wy[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>((y - static_cast<float>(iy)) * 256.0f + 0.5f));
  }
  int xa[64], xb[64], ya[64], yb[64];
  if (s.addressU == kAddrWrap) {
    for (int i = 0; i < n; ++i) {
      // The 1 is added before masking so that the pair wraps together: with w = 8, i0 = 7 gives 7
      // and 0, and i0 = -1 gives 7 and 0 as well.
      xa[i] = i0[i] & (w - 1);
      xb[i] = (i0[i] + 1) & (w - 1);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      // The neighbours are clamped separately. With i0 = -1 both become 0, so the blend returns
      // the edge texel whatever the weight.
      xa[i] = i0[i] < 0 ? 0 : (i0[i] >= w ? w - 1 : i0[i]);
      xb[i] = i0[i] + 1 < 0 ? 0 : (i0[i] + 1 >= w ? w - 1 : i0[i] + 1);
    }
  }
  if (s.addressV == kAddrWrap) {
    for (int i = 0; i < n; ++i) {
      ya[i] = j0[i] & (h - 1);
      yb[i] = (j0[i] + 1) & (h - 1);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      ya[i] = j0[i] < 0 ? 0 : (j0[i] >= h ? h - 1 : j0[i]);
      yb[i] = j0[i] + 1 < 0 ? 0 : (j0[i] + 1 >= h ? h - 1 : j0[i] + 1);
    }
  }
  std::uint32_t t00[64], t10[64], t01[64], t11[64];
  const std::ptrdiff_t pitch = lvl.pitch;
  // The indices are in range by now for both modes, so the loads are unchecked. They sit in a loop
  // of their own because SSE2 has no gather instruction, which keeps the arithmetic phases free of
  // scattered reads.
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* r0 = lvl.bits + ya[i] * pitch;
    const std::uint8_t* r1 = lvl.bits + yb[i] * pitch;
    t00[i] = Load32(r0 + 4 * xa[i]);
    t10[i] = Load32(r0 + 4 * xb[i]);
    t01[i] = Load32(r1 + 4 * xa[i]);
    t11[i] = Load32(r1 + 4 * xb[i]);
  }
  alignas(16) std::uint32_t p[64];
  int done = 0;
#if defined(__SSE2__)
  // The packed lerp below never carries between channels (255 x 256 + 128
  // fits 16 bits), so 16-bit lanes give the same bits, two pixels a register.
  {
    const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(128), full = _mm_set1_epi16(256);
    // Loads two neighbouring texels and widens their eight bytes to 16-bit lanes, leaving room for
    // the products.
    auto pair = [&](const std::uint32_t* t, int i) {
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + i)), zero);
    };
    auto weights = [&](const std::uint32_t* wt, int i) {
      // Lanes 0-3 take pixel i's weight, lanes 4-7 pixel i + 1's.
      const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wt + i));  // w0, w1 (32-bit)
      const __m128i w16 = _mm_shufflelo_epi16(two, _MM_SHUFFLE(2, 2, 0, 0));           // w0 w0 w1 w1
      return _mm_unpacklo_epi32(w16, w16);                                            // w0 x4, w1 x4
    };
    auto lerp16 = [&](__m128i a, __m128i b, __m128i f) {
      // The sum can reach 65408, which is negative as a signed lane; the shift must therefore be
      // the logical one, not the arithmetic one.
      const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(full, f)), _mm_mullo_epi16(b, f)), round);
      return _mm_srli_epi16(sum, 8);
    };
    for (; done + 4 <= n; done += 4) {
      __m128i res[2];
      for (int h2 = 0; h2 < 2; ++h2) {
        const int i = done + 2 * h2;
        const __m128i fx = weights(wx, i), fy = weights(wy, i);
        const __m128i top = lerp16(pair(t00, i), pair(t10, i), fx);
        const __m128i bottom = lerp16(pair(t01, i), pair(t11, i), fx);
        res[h2] = lerp16(top, bottom, fy);
      }
      // The lanes hold 0 to 255 at this point, so the saturating pack only narrows them. res[0]
      // comes first to keep the pixels in order.
      _mm_store_si128(reinterpret_cast<__m128i*>(p + done), _mm_packus_epi16(res[0], res[1]));
    }
  }
#endif
  // Finishes the last pixels of the span, or does the whole span when SSE2 is not available, with
  // the same packed blend as SampleLevelT.
  for (int i = done; i < n; ++i) {
    auto lerp = [](std::uint32_t a, std::uint32_t b, std::uint32_t f) {
      const std::uint32_t rb = ((a & 0x00FF00FFu) * (256 - f) + (b & 0x00FF00FFu) * f + 0x00800080u) >> 8;
      const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * (256 - f) + ((b >> 8) & 0x00FF00FFu) * f + 0x00800080u) >> 8;
      return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
    };
    p[i] = lerp(lerp(t00[i], t10[i], wx[i]), lerp(t01[i], t11[i], wx[i]), wy[i]);
  }
  for (int i = 0; i < n; ++i) {
    out[0][i] = static_cast<float>(static_cast<std::int32_t>((p[i] >> 16) & 0xFF)) * k255;
    out[1][i] = static_cast<float>(static_cast<std::int32_t>((p[i] >> 8) & 0xFF)) * k255;
    out[2][i] = static_cast<float>(static_cast<std::int32_t>(p[i] & 0xFF)) * k255;
    // The shift is done on the unsigned value, so an alpha of 128 or more is not sign-extended.
    // The later conversion through int32 is exact for 0 to 255.
    out[3][i] = F == fmt::X8R8G8B8 ? 1.0f : static_cast<float>(static_cast<std::int32_t>(p[i] >> 24)) * k255;
  }
  return true;
}

// Texel index of a point sample along one axis for WRAP on a power-of-two
// size or CLAMP, as SampleLevelT computes it, in a loop without calls.
template <bool Wrap>
inline void PointIndices(const float* c, int size, int n, int* out) {
  const float scale = static_cast<float>(size);
  int i = 0;
#if defined(__SSE2__)
  // max with the low bound first: a NaN takes the bound, as in Tame; the
  // truncation and the step down below it are FloorInt's.
  const __m128 vs = _mm_set1_ps(scale), lo = _mm_set1_ps(-8388608.0f), hi = _mm_set1_ps(8388608.0f);
  // size - 1 serves twice: as the wrap mask for powers of two, and as the highest valid index for
  // CLAMP.
  const __m128i mask = _mm_set1_epi32(size - 1), zero = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    __m128 x = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(c + i), vs), lo), hi);
    const __m128i t = _mm_cvttps_epi32(x);
    __m128i f = _mm_add_epi32(t, _mm_castps_si128(_mm_cmplt_ps(x, _mm_cvtepi32_ps(t))));
    if constexpr (Wrap) {
      f = _mm_and_si128(f, mask);
    } else {
      // Clears the lanes that are negative, which clamps them to 0; the next two lines replace
      // lanes above size - 1 with size - 1.
      f = _mm_andnot_si128(_mm_cmplt_epi32(f, zero), f);
      const __m128i over = _mm_cmpgt_epi32(f, mask);
      f = _mm_or_si128(_mm_and_si128(over, mask), _mm_andnot_si128(over, f));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), f);
  }
#endif
  for (; i < n; ++i) {
    float x = c[i] * scale;
    x = x > -8388608.0f ? x : -8388608.0f;  // Tame: NaN lands low too
    x = x > 8388608.0f ? 8388608.0f : x;
    const int t = static_cast<int>(x);
    const int f = t - (x < static_cast<float>(t) ? 1 : 0);
    // With size 8, an index of -1 becomes 7 under WRAP and 0 under CLAMP.
    if constexpr (Wrap) out[i] = f & (size - 1);
    else out[i] = f < 0 ? 0 : (f >= size ? size - 1 : f);
  }
}

// Point sampling of a whole span in phases: indices, texel fetch, decode.
// Only for the address modes PointIndices knows; false leaves the span to
// the per-pixel path.
template <DWORD F>
bool PointSpan(const Surface& lvl, const SamplerSettings& s, const float* u, const float* v, int n, float* const out[4]) {
  const int w = static_cast<int>(lvl.width), h = static_cast<int>(lvl.height);
  // Same contract as BilinearSpan8888: at most 64 pixels, and false is returned before out is
  // touched.
  if (w <= 0 || h <= 0 || lvl.bits == nullptr || n > 64) return false;
  auto known = [](DWORD mode, int size) {
    return mode == kAddrClamp || (mode == kAddrWrap && (size & (size - 1)) == 0);
  };
  if (!known(s.addressU, w) || !known(s.addressV, h)) return false;
  int ix[64], iy[64];
  if (s.addressU == kAddrWrap) PointIndices<true>(u, w, n, ix);
  else PointIndices<false>(u, w, n, ix);
  if (s.addressV == kAddrWrap) PointIndices<true>(v, h, n, iy);
  else PointIndices<false>(v, h, n, iy);
  std::uint32_t texel[64];
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* row = lvl.bits + static_cast<std::ptrdiff_t>(iy[i]) * lvl.pitch;
    // A4R4G4B4 texels are two bytes wide, the other formats that use this function four; F decides
    // both the load and the stride.
    if constexpr (F == fmt::A4R4G4B4) texel[i] = Load16(row + 2 * ix[i]);
    else texel[i] = Load32(row + 4 * ix[i]);
  }
  // The same conversions and products as Texel, so the same bits.
  for (int i = 0; i < n; ++i) {
    // Shifting a negative p right copies its sign bit, so the alpha extraction must mask after the
    // shift: 0xFF000000 >> 24 is -1, and & 0xFF restores 255.
    const std::int32_t p = static_cast<std::int32_t>(texel[i]);
    if constexpr (F == fmt::A4R4G4B4) {
      out[0][i] = static_cast<float>((p >> 8) & 15) * k15;
      out[1][i] = static_cast<float>((p >> 4) & 15) * k15;
      out[2][i] = static_cast<float>(p & 15) * k15;
      out[3][i] = static_cast<float>((p >> 12) & 15) * k15;
    } else {
      out[0][i] = static_cast<float>((p >> 16) & 0xFF) * k255;
      out[1][i] = static_cast<float>((p >> 8) & 0xFF) * k255;
      out[2][i] = static_cast<float>(p & 0xFF) * k255;
      out[3][i] = F == fmt::X8R8G8B8 ? 1.0f : static_cast<float>((p >> 24) & 0xFF) * k255;
    }
  }
  return true;
}

// Tries the phased loop that fits the filter and format, and otherwise samples pixel by pixel.
// Only the per-pixel loop handles border colours, linear filtering of 16-bit formats, and WRAP on
// sizes that are not powers of two.
template <DWORD F>
void SpanLevel(const Surface& lvl, const SamplerSettings& s, const Rgba& border, const float* u, const float* v,
               bool linear, int n, float* const out[4]) {
  if constexpr (F == fmt::A8R8G8B8 || F == fmt::X8R8G8B8) {
    if (linear && BilinearSpan8888<F>(lvl, s, u, v, n, out)) return;
  }
  if constexpr (F == fmt::A8R8G8B8 || F == fmt::X8R8G8B8 || F == fmt::A4R4G4B4) {
    if (!linear && PointSpan<F>(lvl, s, u, v, n, out)) return;
  }
  for (int i = 0; i < n; ++i) {
    Rgba t = SampleLevelT<F>(lvl, s, u[i], v[i], linear, border);
    out[0][i] = t.r;
    out[1][i] = t.g;
    out[2][i] = t.b;
    out[3][i] = t.a;
  }
}

}  // namespace

void SampleSpan(const TextureView& tex, const SamplerSettings& s, const Rgba& border, const float* u, const float* v,
                const float* lod, int n, float* const out[4]) {
  // With levels <= 0 there is no surface to look at, and Sample supplies opaque white; lod may be
  // null in that case, hence the fallback to 0 below. Otherwise a null lod is valid only if
  // NeedsLod is false, which is not checked here.
  if (tex.levels <= 0 || (lod != nullptr && NeedsLod(tex, s))) {
    for (int i = 0; i < n; ++i) {
      Rgba t = Sample(tex, s, border, u[i], v[i], lod ? lod[i] : 0.0f);
      out[0][i] = t.r;
      out[1][i] = t.g;
      out[2][i] = t.b;
      out[3][i] = t.a;
    }
    return;
  }
  const int last = tex.levels - 1;
  // maxMipLevel names the most detailed level allowed and is capped at the last one: with 3
  // levels, a setting of 9 uses level 2. The comparison is unsigned, so huge values are capped
  // too.
  const Surface& lvl = tex.level[s.maxMipLevel > static_cast<DWORD>(last) ? last : s.maxMipLevel];
  // The magnification filter can stand for both: without a need for lod, the two filters are
  // either both linear or both not.
  const bool linear = s.magFilter >= kFilterLinear;
  switch (lvl.format) {
    case fmt::A8R8G8B8: SpanLevel<fmt::A8R8G8B8>(lvl, s, border, u, v, linear, n, out); break;
    case fmt::X8R8G8B8: SpanLevel<fmt::X8R8G8B8>(lvl, s, border, u, v, linear, n, out); break;
    case fmt::A4R4G4B4: SpanLevel<fmt::A4R4G4B4>(lvl, s, border, u, v, linear, n, out); break;
    case fmt::R5G6B5: SpanLevel<fmt::R5G6B5>(lvl, s, border, u, v, linear, n, out); break;
    default: SpanLevel<0>(lvl, s, border, u, v, linear, n, out); break;
  }
}

// The lod matters in two cases: it decides between magnification and minification when those
// filters differ, or it selects among several mip levels. Filter values above LINEAR count as
// linear, as they do in Sample.
bool NeedsLod(const TextureView& tex, const SamplerSettings& s) {
  bool magLinear = s.magFilter >= kFilterLinear, minLinear = s.minFilter >= kFilterLinear;
  return magLinear != minLinear || (s.mipFilter != kFilterNone && tex.levels > 1);
}

// Unpacks the border colour on every call; loops should unpack it once and use the other overload.
Rgba Sample(const TextureView& tex, const SamplerSettings& s, float u, float v, float lod) {
  return Sample(tex, s, UnpackColor(s.borderColor), u, v, lod);
}

Rgba Sample(const TextureView& tex, const SamplerSettings& s, const Rgba& border, float u, float v, float lod) {
  if (tex.levels <= 0) return {1.0f, 1.0f, 1.0f, 1.0f};
  const int last = tex.levels - 1;
  const int top = static_cast<int>(s.maxMipLevel > static_cast<DWORD>(last) ? last : s.maxMipLevel);
  // Leaves before lod is read, so callers may pass any value when NeedsLod is false.
  if (!NeedsLod(tex, s)) return SampleLevel(tex.level[top], s, u, v, s.magFilter >= kFilterLinear, border);
  float lambda = lod + s.lodBias;
  // Zero or less means magnification, which uses the most detailed allowed level. The negated test
  // also sends NaN here, ahead of the float-to-int conversions below.
  if (!(lambda > 0.0f)) return SampleLevel(tex.level[top], s, u, v, s.magFilter >= kFilterLinear, border);
  const bool minLinear = s.minFilter >= kFilterLinear;
  if (s.mipFilter == kFilterNone || tex.levels == 1) return SampleLevel(tex.level[top], s, u, v, minLinear, border);
  // Keeps the conversion to int defined even for an infinite lod; the level is still limited to
  // last afterwards.
  if (lambda > 64.0f) lambda = 64.0f;
  if (s.mipFilter == kFilterPoint) {
    // Picks the nearest level: 1.4 gives 1 and 1.5 gives 2, then the result is held between top
    // and last.
    int level = static_cast<int>(std::floor(lambda + 0.5f));
    level = level < top ? top : (level > last ? last : level);
    return SampleLevel(tex.level[level], s, u, v, minLinear, border);
  }
  // Raised before the split, so the fraction restarts at top. With top = 2 and lambda = 0.7, l0 is
  // 2 and t is 0; clamping only l0 would blend in level 3 by 0.7.
  if (lambda < static_cast<float>(top)) lambda = static_cast<float>(top);
  float fl = std::floor(lambda);
  float t = lambda - fl;
  int l0 = static_cast<int>(fl);
  // At the last level there is no l0 + 1 to read, so it is used alone: with last = 3, a lambda of
  // 3.4 samples just level 3.
  if (l0 >= last) return SampleLevel(tex.level[last], s, u, v, minLinear, border);
  Rgba a = SampleLevel(tex.level[l0], s, u, v, minLinear, border);
  Rgba b = SampleLevel(tex.level[l0 + 1], s, u, v, minLinear, border);
  // Linear blend between the two levels: lambda = 1.25 takes three quarters of level 1 and one
  // quarter of level 2.
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace velpin::d3d9::pipeline
