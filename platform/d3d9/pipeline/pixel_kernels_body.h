// The fused kernels, written once over a vector type V (SSE2: 4 lanes, AVX2:
// 8 lanes; pixel_kernels.cpp and pixel_kernels_avx2.cpp). Each operation is
// the one the generic stages perform, in the same order and precision:
// max/min for the clamps to [0, 1] (NaN to 0), truncation plus a compare for
// floor, byte = int(f * 255 + 0.5), the same 8-bit weights for bilinear
// 32-bit texels. Nothing here is contracted into fused multiply-adds (the
// pipeline builds with -ffp-contract=off, and the intrinsics are separate
// products and sums).
//
// Everything is of internal linkage: each translation unit that includes this
// gets its own copy, built for its own instruction set.
#pragma once

#include "d3d9/pipeline/pixel_kernels.h"

namespace velpin::d3d9::pipeline {
namespace {

// The platform's comparison numbers (raster_types.h; kept apart so that this
// file includes no standard headers).
enum : std::uint32_t {
  kFuseNever = 1, kFuseLess, kFuseEqual, kFuseLessEqual, kFuseGreater, kFuseNotEqual, kFuseGreaterEqual, kFuseAlways
};

template <class V>
struct Kernels {
  using F = typename V::F;
  using I = typename V::I;
  static constexpr int N = V::N;

  // Copies fewer than 32 bytes (an even count) with fixed-size moves.
  [[gnu::always_inline]] static void CopySmall(void* to, const void* from, unsigned bytes) {
    auto* t = static_cast<std::uint8_t*>(to);
    const auto* f = static_cast<const std::uint8_t*>(from);
    if (bytes & 16) {
      __builtin_memcpy(t, f, 16);
      t += 16;
      f += 16;
    }
    if (bytes & 8) {
      __builtin_memcpy(t, f, 8);
      t += 8;
      f += 8;
    }
    if (bytes & 4) {
      __builtin_memcpy(t, f, 4);
      t += 4;
      f += 4;
    }
    if (bytes & 2) __builtin_memcpy(t, f, 2);
  }

  [[gnu::always_inline]] static F Clamp01(F x) { return V::Min(V::Max(x, V::Set(0.0f)), V::Set(1.0f)); }

  // pass & (a FUNC b), a and b small non-negative integers.
  [[gnu::always_inline]] static I Compare(std::uint32_t func, I pass, I a, I b) {
    switch (func) {
      case kFuseNever: return V::SetI(0);
      case kFuseLess: return V::And(pass, V::CmpGt(b, a));
      case kFuseEqual: return V::And(pass, V::CmpEq(a, b));
      case kFuseLessEqual: return V::AndNot(V::CmpGt(a, b), pass);
      case kFuseGreater: return V::And(pass, V::CmpGt(a, b));
      case kFuseNotEqual: return V::AndNot(V::CmpEq(a, b), pass);
      case kFuseGreaterEqual: return V::AndNot(V::CmpGt(b, a), pass);
      default: return pass;
    }
  }

  // floor(t) of t clamped to +-2^23 (NaN to the low bound), as the samplers'
  // Tame and FloorInt.
  [[gnu::always_inline]] static I Floor(F& t) {
    t = V::Min(V::Max(t, V::Set(-8388608.0f)), V::Set(8388608.0f));
    const I it = V::Trunc(t);
    return V::AddI(it, V::Less(t, V::ToFloat(it)));
  }

  [[gnu::always_inline]] static I Address(I i, int size, bool wrap) {
    if (wrap) return V::And(i, V::SetI(size - 1));
    i = V::AndNot(V::CmpGt(V::SetI(0), i), i);
    return V::Select(V::CmpGt(i, V::SetI(size - 1)), V::SetI(size - 1), i);
  }

  [[gnu::always_inline]] static void Unpack8888(I p, bool opaque, F out[4]) {
    const F k = V::Set(1.0f / 255.0f);
    const I low = V::SetI(0xFF);
    out[0] = V::Mul(V::ToFloat(V::And(V::template Shr<16>(p), low)), k);
    out[1] = V::Mul(V::ToFloat(V::And(V::template Shr<8>(p), low)), k);
    out[2] = V::Mul(V::ToFloat(V::And(p, low)), k);
    out[3] = opaque ? V::Set(1.0f) : V::Mul(V::ToFloat(V::template Shr<24>(p)), k);
  }

  [[gnu::always_inline]] static void Unpack4444(I p, F out[4]) {
    const F k = V::Set(1.0f / 15.0f);
    const I low = V::SetI(15);
    out[0] = V::Mul(V::ToFloat(V::And(V::template Shr<8>(p), low)), k);
    out[1] = V::Mul(V::ToFloat(V::And(V::template Shr<4>(p), low)), k);
    out[2] = V::Mul(V::ToFloat(V::And(p, low)), k);
    out[3] = V::Mul(V::ToFloat(V::And(V::template Shr<12>(p), low)), k);
  }

  // ((a << 8) + (b - a) * f + 128) >> 8 in 16-bit lanes: modulo 2^16 this is
  // a * (256 - f) + b * f + 128, which lies below 2^16, so the bits equal the
  // sampler's packed lerp.
  [[gnu::always_inline]] static I Lerp16(I a, I b, I f) {
    const I sum = V::Add16(V::Add16(V::template Shl16<8>(a), V::Mul16(V::Sub16(b, a), f)), V::Set16(128));
    return V::template Shr16<8>(sum);
  }
  // The same with (a << 8) + 128 given: bytes unpacked under 0x80.
  [[gnu::always_inline]] static I Lerp16(I a, I aHigh, I b, I f) {
    return V::template Shr16<8>(V::Add16(aHigh, V::Mul16(V::Sub16(b, a), f)));
  }

  // Bilinear filtering of four 32-bit texels per pixel with 8-bit weights.
  [[gnu::always_inline]] static I Bilerp(I t00, I t10, I t01, I t11, I wx, I wy) {
    if constexpr (V::kMulhrs) return V::Bilerp(t00, t10, t01, t11, wx, wy);
    const I px = V::Or(wx, V::template Shl<16>(wx)), py = V::Or(wy, V::template Shl<16>(wy));
    const I fxLo = V::Unpack32Lo(px, px), fxHi = V::Unpack32Hi(px, px);
    const I fyLo = V::Unpack32Lo(py, py), fyHi = V::Unpack32Hi(py, py);
    const I topLo = Lerp16(V::Unpack8Lo(t00), V::Unpack8LoUnder80(t00), V::Unpack8Lo(t10), fxLo);
    const I topHi = Lerp16(V::Unpack8Hi(t00), V::Unpack8HiUnder80(t00), V::Unpack8Hi(t10), fxHi);
    const I botLo = Lerp16(V::Unpack8Lo(t01), V::Unpack8LoUnder80(t01), V::Unpack8Lo(t11), fxLo);
    const I botHi = Lerp16(V::Unpack8Hi(t01), V::Unpack8HiUnder80(t01), V::Unpack8Hi(t11), fxHi);
    return V::Pack16(Lerp16(topLo, botLo, fyLo), Lerp16(topHi, botHi, fyHi));
  }

  // The texels of the bilinear footprint, 32 bits each: t0x from row ya,
  // t1x from row yb, tx0 at column xa, tx1 at column xb. Neighbouring
  // columns (the usual case) come in one 64-bit load per row and pixel.
  [[gnu::always_inline]] static void Footprint(const FusedDraw& d, I xa, I xb, I ya, I yb, I j0, bool oneRow, I& t00,
                                               I& t10, I& t01, I& t11) {
    const std::uint8_t* bits = d.texBits;
    if constexpr (V::kWindows) {
      if (V::Window2(d, xa, xb, ya, yb, j0, oneRow, t00, t10, t01, t11)) return;
    }
    alignas(32) std::int32_t r0[N], r1[N], ca[N], cb[N];
    const I pitch = V::SetI(d.texPitch);
    V::Store(r0, V::AddI(V::MulI(ya, pitch), V::template Shl<2>(xa)));
    V::Store(r1, V::AddI(V::MulI(yb, pitch), V::template Shl<2>(xa)));
    // Read back from memory, not lane by lane from the registers.
    __asm__("" : "+m"(r0), "+m"(r1));
    if (V::Mask(V::CmpEq(V::AddI(xa, V::SetI(1)), xb)) == V::kAll) {
      V::Pairs(bits, r0, t00, t10);
      V::Pairs(bits, r1, t01, t11);
      return;
    }
    V::Store(ca, V::template Shl<2>(xa));
    V::Store(cb, V::template Shl<2>(xb));
    __asm__("" : "+m"(ca), "+m"(cb));
    std::int32_t a0[N], b0[N], a1[N], b1[N];
    for (int i = 0; i < N; ++i) {
      const std::ptrdiff_t row0 = r0[i] - ca[i], row1 = r1[i] - ca[i];
      __builtin_memcpy(&a0[i], bits + row0 + ca[i], 4);
      __builtin_memcpy(&b0[i], bits + row0 + cb[i], 4);
      __builtin_memcpy(&a1[i], bits + row1 + ca[i], 4);
      __builtin_memcpy(&b1[i], bits + row1 + cb[i], 4);
    }
    t00 = V::Load(a0);
    t10 = V::Load(b0);
    t01 = V::Load(a1);
    t11 = V::Load(b1);
  }

  // The texel rows and weight of bilinear 32-bit texels for a whole row of
  // pixels, where v is the same at every pixel: w is flat and v.dx is zero,
  // so (c + v.dx * fx) + vy differs at most in a zero's sign, which no
  // floor, weight or address tells apart. (Point sampling gains nothing
  // from it: its row is one floor.)
  struct RowSample {
    bool on = false;
    I j, ya, yb, wy;
  };

  template <int Tex>
  [[gnu::always_inline]] static RowSample RowSampleOf(const FusedDraw& d, const FusedTriangle& t, float vy, F w0) {
    RowSample row;
    if constexpr (Tex == kTexLinear8888) {
      const int h = d.texHeight;
      const F hf = V::Set(static_cast<float>(h)), half = V::Set(0.5f);
      const F v = V::Mul(V::Add(V::Add(V::Set(t.v.c), V::Mul(V::Set(t.v.dx), V::Set(0.0f))), V::Set(vy)), w0);
      F y = V::Sub(V::Mul(v, hf), half);
      row.j = Floor(y);
      const F fy = V::Sub(y, V::ToFloat(row.j));
      row.ya = Address(row.j, h, d.wrapV);
      row.yb = Address(V::AddI(row.j, V::SetI(1)), h, d.wrapV);
      row.wy = V::Trunc(V::Add(V::Mul(fy, V::Set(256.0f)), half));
      row.on = true;
    }
    return row;
  }

  // A group's texture result as kept between the passes: the texels (or
  // filtered texels) still packed, or for bilinear 16-bit texels the four
  // filtered channels.
  template <int Tex>
  struct Texels {
    static constexpr bool kChannels = Tex == kTexLinear4444;
    alignas(32) std::uint32_t packed[kChannels ? 1 : 64];
    alignas(32) float channel[4][kChannels ? 64 : 1];
  };

  // Where a group's texels are: the texel column and row (point), or the
  // column and row left of and above the sample with the 8-bit weights
  // (bilinear 32-bit texels), kept between the passes.
  struct Places {
    alignas(32) std::int32_t i[64], j[64], wx[64], wy[64];
  };

  // The first half of sampling: coordinates to places (for bilinear 16-bit
  // texels the whole sample, into `out`).
  template <int Tex>
  [[gnu::always_inline]] static void Locate(const FusedDraw& d, F u, F v, Places& places, Texels<Tex>& out, int at,
                                            const RowSample& row) {
    const int w = d.texWidth, h = d.texHeight;
    const F wf = V::Set(static_cast<float>(w)), hf = V::Set(static_cast<float>(h));
    if constexpr (Tex == kTexPoint8888 || Tex == kTexPoint4444) {
      F x = V::Mul(u, wf), y = V::Mul(v, hf);
      V::Store(places.i + at, Address(Floor(x), w, d.wrapU));
      V::Store(places.j + at, Address(Floor(y), h, d.wrapV));
    } else if constexpr (Tex == kTexLinear8888) {
      const F half = V::Set(0.5f), k256 = V::Set(256.0f);
      F x = V::Sub(V::Mul(u, wf), half);
      const I i0 = Floor(x);
      const F fx = V::Sub(x, V::ToFloat(i0));
      V::Store(places.i + at, i0);
      V::Store(places.wx + at, V::Trunc(V::Add(V::Mul(fx, k256), half)));
      if (!row.on) {
        F y = V::Sub(V::Mul(v, hf), half);
        const I j0 = Floor(y);
        const F fy = V::Sub(y, V::ToFloat(j0));
        V::Store(places.j + at, j0);
        V::Store(places.wy + at, V::Trunc(V::Add(V::Mul(fy, k256), half)));
      }
    } else if constexpr (Tex == kTexLinear4444) {
      const F half = V::Set(0.5f);
      F x = V::Sub(V::Mul(u, wf), half), y = V::Sub(V::Mul(v, hf), half);
      const I i0 = Floor(x), j0 = Floor(y);
      const F fx = V::Sub(x, V::ToFloat(i0)), fy = V::Sub(y, V::ToFloat(j0));
      {
        const I one = V::SetI(1);
        const I xa = Address(i0, w, d.wrapU), xb = Address(V::AddI(i0, one), w, d.wrapU);
        const I ya = Address(j0, h, d.wrapV), yb = Address(V::AddI(j0, one), h, d.wrapV);
        const F onef = V::Set(1.0f);
        const F gx = V::Sub(onef, fx), gy = V::Sub(onef, fy);
        const F w00 = V::Mul(gx, gy), w10 = V::Mul(fx, gy), w01 = V::Mul(gx, fy), w11 = V::Mul(fx, fy);
        F t00[4], t10[4], t01[4], t11[4];
        Unpack4444(V::template Texels<2>(d.texBits, d.texPitch, xa, ya), t00);
        Unpack4444(V::template Texels<2>(d.texBits, d.texPitch, xb, ya), t10);
        Unpack4444(V::template Texels<2>(d.texBits, d.texPitch, xa, yb), t01);
        Unpack4444(V::template Texels<2>(d.texBits, d.texPitch, xb, yb), t11);
        for (int k = 0; k < 4; ++k)
          V::StoreF(out.channel[k] + at, V::Add(V::Add(V::Add(V::Mul(t00[k], w00), V::Mul(t10[k], w10)),
                                                       V::Mul(t01[k], w01)),
                                                V::Mul(t11[k], w11)));
      }
    }
  }

  // The second half: the texels at the places, filtered, into `out`.
  template <int Tex>
  [[gnu::always_inline]] static void Fetch(const FusedDraw& d, const Places& places, Texels<Tex>& out, int at,
                                           const RowSample& row) {
    if constexpr (Tex == kTexPoint8888 || Tex == kTexPoint4444) {
      const I ix = V::Load(places.i + at), iy = V::Load(places.j + at);
      constexpr int bytes = Tex == kTexPoint4444 ? 2 : 4;
      I texels;
      if constexpr (V::kWindows) {
        if (!V::template Window1<bytes>(d, ix, iy, texels)) texels = V::template Texels<bytes>(d.texBits, d.texPitch, ix, iy);
      } else {
        texels = V::template Texels<bytes>(d.texBits, d.texPitch, ix, iy);
      }
      V::Store(out.packed + at, texels);
    } else if constexpr (Tex == kTexLinear8888) {
      const int w = d.texWidth, h = d.texHeight;
      const I i0 = V::Load(places.i + at), one = V::SetI(1);
      const I xa = Address(i0, w, d.wrapU), xb = Address(V::AddI(i0, one), w, d.wrapU);
      I j0, ya, yb, wy;
      if (row.on) {
        j0 = row.j;
        ya = row.ya;
        yb = row.yb;
        wy = row.wy;
      } else {
        j0 = V::Load(places.j + at);
        ya = Address(j0, h, d.wrapV);
        yb = Address(V::AddI(j0, one), h, d.wrapV);
        wy = V::Load(places.wy + at);
      }
      I t00, t10, t01, t11;
      Footprint(d, xa, xb, ya, yb, j0, row.on, t00, t10, t01, t11);
      V::Store(out.packed + at, Bilerp(t00, t10, t01, t11, V::Load(places.wx + at), wy));
    }
  }

  template <int Tex>
  [[gnu::always_inline]] static void Decode(const FusedDraw& d, const Texels<Tex>& in, int at, F out[4]) {
    if constexpr (Tex == kTexLinear4444) {
      for (int k = 0; k < 4; ++k) out[k] = V::LoadF(in.channel[k] + at);
    } else if constexpr (Tex == kTexPoint4444) {
      Unpack4444(V::Load(in.packed + at), out);
    } else {
      Unpack8888(V::Load(in.packed + at), d.texOpaque, out);
    }
  }

  // A colour or alpha source is the product of two operands, each the
  // diffuse colour, the texture or one (x * 1 is x): for the usual sources a
  // template argument, for the rest chosen per draw (kAnySource).
  static constexpr int kAnySource = 255;

  struct Operands {
    I aDiffuse, aTexture, bDiffuse, bTexture;  // all ones where the operand is that value
  };

  static Operands OperandsOf(FusedSource s) {
    const I yes = V::SetI(-1), no = V::SetI(0);
    switch (s) {
      case kSrcOne: return {no, no, no, no};
      case kSrcDiffuse: return {yes, no, no, no};
      case kSrcTexture: return {no, yes, no, no};
      case kSrcDiffuseTexture: return {yes, no, no, yes};
      case kSrcDiffuseDiffuse: return {yes, no, yes, no};
      default: return {no, yes, no, yes};
    }
  }

  template <int S>
  [[gnu::always_inline]] static F Source(const Operands& any, F diffuse, F texture) {
    if constexpr (S == kSrcOne) {
      return V::Set(1.0f);
    } else if constexpr (S == kSrcDiffuse) {
      return diffuse;
    } else if constexpr (S == kSrcTexture) {
      return texture;
    } else if constexpr (S == kSrcDiffuseTexture) {
      return V::Mul(texture, diffuse);
    } else if constexpr (S == kSrcDiffuseDiffuse) {
      return V::Mul(diffuse, diffuse);
    } else if constexpr (S == kSrcTextureTexture) {
      return V::Mul(texture, texture);
    } else {
      const F one = V::Set(1.0f);
      const F a = V::SelectF(any.aDiffuse, diffuse, V::SelectF(any.aTexture, texture, one));
      const F b = V::SelectF(any.bDiffuse, diffuse, V::SelectF(any.bTexture, texture, one));
      return V::Mul(a, b);
    }
  }

  static constexpr bool ReadsDiffuse(int s) {
    return s == kSrcDiffuse || s == kSrcDiffuseTexture || s == kSrcDiffuseDiffuse || s == kAnySource;
  }

  // byte(f) = int(f * 255 + 0.5) of a value in [0, 1].
  [[gnu::always_inline]] static I Byte(F f) { return V::Trunc(V::Add(V::Mul(f, V::Set(255.0f)), V::Set(0.5f))); }
  // int(z * 65535 + 0.5) in single precision, as the 16-bit depth test.
  [[gnu::always_inline]] static I Depth16(F z) { return V::Trunc(V::Add(V::Mul(z, V::Set(65535.0f)), V::Set(0.5f))); }

  // A row is drawn in segments of up to 64 pixels, each in three passes over
  // its groups: the first tests depth and finds the texels, the second loads
  // and filters them, the third makes the colour, runs the alpha test and
  // writes depth and colour. Each pass's groups are short chains that do not
  // depend on each other, so the processor overlaps them.
  template <int Tex, bool Blend, int Col, int Alp>
  static void Draw(const FusedDraw& d, const FusedTriangle& t, int xa, int xb, int ya, int yb) {
    constexpr int kSegment = 64, kGroups = kSegment / N;
    // Blending a 32-bit texture's own colour and alpha (SELECTARG, or
    // MODULATE by white): the bytes blend in integers, the same bytes as
    // the float blend (see BlendBytes).
    constexpr bool kBytesBlend = V::kBytesBlend && Blend && (Tex == kTexPoint8888 || Tex == kTexLinear8888) &&
                                 (Col == kSrcTexture || Col == kSrcDiffuseTexture) &&
                                 (Alp == kSrcTexture || Alp == kSrcDiffuseTexture);
    const F one = V::Set(1.0f);
    const I lanes = V::Lanes();
    const F x0 = V::Set(t.x0);
    const bool flatW = t.q.dx == 0.0f && t.q.dy == 0.0f;
    const Operands colourAny = OperandsOf(d.colour), alphaAny = OperandsOf(d.alpha);
    constexpr bool colourD = ReadsDiffuse(Col), alphaD = ReadsDiffuse(Alp);
    // How the diffuse colour varies over the triangle: flat (the provoking
    // vertex's values), c * w (every plane read has zero slopes, and x0 and
    // y0 are finite: the slopes add zeros to c, which change c * w at most
    // in a zero's sign where c is a zero, and Clamp01 takes either zero,
    // and the NaN a zero times an infinite w gives, to +0), or the whole
    // plane.
    const bool finiteOrigin = t.x0 - t.x0 == 0.0f && t.y0 - t.y0 == 0.0f;
    enum { kFlat, kConstant, kPlane } mode = kPlane;
    if (t.flatColour) {
      mode = kFlat;
    } else {
      bool constant = finiteOrigin;
      for (int k = 0; k < 4; ++k) {
        const FusedPlane& p = t.colour[k];
        if ((k < 3 ? colourD : alphaD) && !(p.dx == 0.0f && p.dy == 0.0f)) constant = false;
      }
      if (constant) mode = kConstant;
    }
    // Per row when it does not change along the row.
    const bool diffusePerPixel = mode == kPlane || (mode == kConstant && !flatW);
    F dRow[4] = {one, one, one, one};
    if (mode == kFlat) {
      for (int k = 0; k < 4; ++k) dRow[k] = Clamp01(V::Set(t.colour[k].c));
    }
    const bool depthOn = d.depthKind != kDepthNone;
    // The stored depth is needed for the test and, when writing, for the
    // stencil bits of a 24-bit buffer.
    const bool readDepth = depthOn && (d.zWrite || d.zFunc != kFuseAlways);
    const int depthBytes = d.depthKind == kDepth16 ? 2 : 4;
    const bool zFlat = depthOn && t.z.dx == 0.0f;
    alignas(32) std::int32_t passes[kSegment], zqs[kSegment], storeds[kSegment];
    alignas(32) float ws[kSegment];
    Texels<Tex> texels;
    Places places;
    int any[kGroups];
    // An edge along which y does not matter (B == 0, the upright side of a
    // glyph's quad) bounds every row alike: its bound is worked out once.
    std::int64_t fixedLo = xa, fixedHi = xb;
    int rowEdges[3], rowEdgeCount = 0;
    for (int e = 0; e < 3; ++e) {
      if (t.B[e] == 0) ClipRun(t.C[e] + t.A[e] * xa, t.A[e], xa, fixedLo, fixedHi);
      else rowEdges[rowEdgeCount++] = e;
    }
    if (fixedLo > fixedHi) return;
    // Where w is flat and q.c is not a zero, every row's
    // q.c + q.dx * fx0 + q.dy * fy adds zeros to q.c (fx0 and fy are finite
    // when x0 and y0 are), so it is q.c in every row: one 1 / w.
    const bool wFixed = flatW && t.q.c != 0.0f && finiteOrigin;
    F wTri = one;
    float wTris = 1.0f;
    if (wFixed) {
      wTris = 1.0f / (t.q.c + t.q.dx * (static_cast<float>(xa) - t.x0) + t.q.dy * (static_cast<float>(ya) - t.y0));
      wTri = V::Set(wTris);
      if (mode == kConstant) {
        for (int k = 0; k < 4; ++k) dRow[k] = Clamp01(V::Mul(V::Set(t.colour[k].c), wTri));
      }
    }
    // A 16-bit texel's alpha is one of 16 values. Where the alpha the test
    // reads is that value alone or times one diffuse alpha for the whole
    // triangle, the test's verdict on each of the 16 is worked out once,
    // with the operations of every pixel, and a group's verdict comes right
    // after its texels, so that groups no texel of which passes end early
    // and cheaply. byte(k / 15 * D) grows with k, so the alphas that pass
    // lie in a range [alphaLo, alphaHi] or outside it.
    bool alphaTable = false, alphaOutside = false;
    int alphaLo = 0, alphaHi = -1;
    if constexpr (Tex == kTexPoint4444 && (Alp == kSrcTexture || Alp == kSrcDiffuseTexture)) {
      if (d.alphaTest && (Alp == kSrcTexture || mode == kFlat || (mode == kConstant && wFixed))) {
        unsigned verdict = 0;
        for (int k0 = 0; k0 < 16; k0 += N) {
          const F texel = V::Mul(V::ToFloat(V::AddI(V::SetI(k0), lanes)), V::Set(1.0f / 15.0f));
          const F a = Source<Alp>(alphaAny, dRow[3], texel);
          verdict |= static_cast<unsigned>(V::Mask(Compare(d.alphaFunc, V::SetI(-1), Byte(a), V::SetI(d.alphaRef))))
                     << k0;
        }
        auto range = [](unsigned bits, int& lo, int& hi) {
          if (bits == 0) {
            lo = 0;
            hi = -1;
            return true;
          }
          lo = __builtin_ctz(bits);
          hi = 31 - __builtin_clz(bits);
          return bits == ((2u << hi) - (1u << lo));
        };
        if (range(verdict, alphaLo, alphaHi)) {
          alphaTable = true;
        } else if (range(~verdict & 0xFFFFu, alphaLo, alphaHi)) {
          alphaTable = true;
          alphaOutside = true;
        }
      }
    }
    for (int py = ya; py <= yb; ++py) {
      std::int64_t lo64 = fixedLo, hi64 = fixedHi;
      for (int k = 0; k < rowEdgeCount; ++k) {
        const int e = rowEdges[k];
        ClipRun(t.C[e] + t.A[e] * xa + t.B[e] * py, t.A[e], xa, lo64, hi64);
      }
      if (lo64 > hi64) continue;
      const int lo = static_cast<int>(lo64), hi = static_cast<int>(hi64);
      const float fy = static_cast<float>(py) - t.y0;
      const float zy = t.z.dy * fy, qy = t.q.dy * fy, uy = t.u.dy * fy, vy = t.v.dy * fy;
      const float cy[4] = {t.colour[0].dy * fy, t.colour[1].dy * fy, t.colour[2].dy * fy, t.colour[3].dy * fy};
      F w0 = wTri;
      float w0s = wTris;
      if (flatW && !wFixed) {
        // The same value every pixel would get: q's slopes are zero.
        const float fx0 = static_cast<float>(lo) - t.x0;
        w0s = 1.0f / (t.q.c + t.q.dx * fx0 + t.q.dy * fy);
        w0 = V::Set(w0s);
        if (mode == kConstant) {
          for (int k = 0; k < 4; ++k) dRow[k] = Clamp01(V::Mul(V::Set(t.colour[k].c), w0));
        }
      }
      // Where z does not change along x, every pixel of the row gets the
      // same depth: z.dx * fx is a zero for every finite fx, and a zero's
      // sign cannot change what Clamp01 gives for (c + 0) + zy.
      I zqRow = V::SetI(0);
      if (zFlat) {
        const F z = Clamp01(V::Add(V::Add(V::Set(t.z.c), V::Mul(V::Set(t.z.dx), V::Set(0.0f))), V::Set(zy)));
        zqRow = d.depthKind == kDepth24 ? V::QuantizeD24(z) : Depth16(z);
      }
      // A row of white diffuse (every value read saturates to exactly 1)
      // leaves texture x diffuse as the texture (x * 1 is x), so a blend
      // of 32-bit texels can run on their bytes.
      bool bytesBlend = false;
      if constexpr (kBytesBlend) {
        auto unit = [&](int k) {
          const float c = mode == kFlat ? t.colour[k].c : t.colour[k].c * w0s;
          return c >= 1.0f;  // Clamp01(c) == 1
        };
        bytesBlend = (Col == kSrcTexture || (!diffusePerPixel && unit(0) && unit(1) && unit(2))) &&
                     (Alp == kSrcTexture || (!diffusePerPixel && unit(3)));
      }
      const RowSample rowSample = flatW && t.v.dx == 0.0f ? RowSampleOf<Tex>(d, t, vy, w0) : RowSample{};
      std::uint8_t* const crow = d.target + static_cast<std::ptrdiff_t>(py) * d.targetPitch;
      std::uint8_t* const drow = depthOn ? d.depth + static_cast<std::ptrdiff_t>(py) * d.depthPitch : nullptr;
      for (int seg = lo; seg <= hi; seg += kSegment) {
        const int segEnd = hi - seg + 1 < kSegment ? hi + 1 : seg + kSegment;  // exclusive
        const int groups = (segEnd - seg + N - 1) / N;
        // Pass 1: depth test, 1 / w and the texture.
        const F zc = V::Set(t.z.c), zdx = V::Set(t.z.dx), zyv = V::Set(zy);
        const F qc = V::Set(t.q.c), qdx = V::Set(t.q.dx), qyv = V::Set(qy);
        const F uc = V::Set(t.u.c), udx = V::Set(t.u.dx), uyv = V::Set(uy);
        const F vc = V::Set(t.v.c), vdx = V::Set(t.v.dx), vyv = V::Set(vy);
        auto first = [&](int g) {
          const int x = seg + g * N, n = segEnd - x < N ? segEnd - x : N;
          I pass = V::CmpGt(V::SetI(n), lanes);
          const F fx = V::Sub(V::ToFloat(V::AddI(V::SetI(x), lanes)), x0);
          if (depthOn) {
            const std::uint8_t* dp = drow + depthBytes * static_cast<std::ptrdiff_t>(x);
            alignas(32) std::uint32_t dbuf[N] = {};
            if (n < N) {
              CopySmall(dbuf, dp, static_cast<unsigned>(depthBytes * n));
              dp = reinterpret_cast<const std::uint8_t*>(dbuf);
            }
            I zq, stored = V::SetI(0);
            if (zFlat) {
              zq = zqRow;
            } else {
              const F z = Clamp01(V::Add(V::Add(zc, V::Mul(zdx, fx)), zyv));
              zq = d.depthKind == kDepth24 ? V::QuantizeD24(z) : Depth16(z);
            }
            if (d.depthKind == kDepth24) {
              if (readDepth) stored = V::Load(dp);
              pass = Compare(d.zFunc, pass, zq, V::template Shr<8>(stored));
            } else {
              stored = V::LoadD16(dp);
              pass = Compare(d.zFunc, pass, zq, stored);
            }
            V::Store(zqs + g * N, zq);
            V::Store(storeds + g * N, stored);
          }
          V::Store(passes + g * N, pass);
          any[g] = V::Mask(pass);
          if (any[g] == 0) return;
          const F w = flatW ? w0 : V::Div(one, V::Add(V::Add(qc, V::Mul(qdx, fx)), qyv));
          if (diffusePerPixel) V::StoreF(ws + g * N, w);  // read only for a diffuse per pixel
          if constexpr (Tex != kTexNone) {
            const F u = V::Mul(V::Add(V::Add(uc, V::Mul(udx, fx)), uyv), w);
            const F v = V::Mul(V::Add(V::Add(vc, V::Mul(vdx, fx)), vyv), w);
            Locate<Tex>(d, u, v, places, texels, g * N, rowSample);
          }
        };
        // Pass 3: colour, alpha test, depth and colour writes.
        const F c0 = V::Set(t.colour[0].c), c1 = V::Set(t.colour[1].c), c2 = V::Set(t.colour[2].c),
                c3 = V::Set(t.colour[3].c);
        const F c0dx = V::Set(t.colour[0].dx), c1dx = V::Set(t.colour[1].dx), c2dx = V::Set(t.colour[2].dx),
                c3dx = V::Set(t.colour[3].dx);
        const F c0y = V::Set(cy[0]), c1y = V::Set(cy[1]), c2y = V::Set(cy[2]), c3y = V::Set(cy[3]);
        const I force = V::SetI(d.opaqueTarget ? static_cast<int>(0xFF000000u) : 0);
        auto last = [&](int g) {
          if (any[g] == 0) return;
          const int x = seg + g * N, n = segEnd - x < N ? segEnd - x : N;
          const bool full = n == N;
          I pass = V::Load(passes + g * N);
          const bool bytes = kBytesBlend && bytesBlend;
          I texel = V::SetI(0);
          F r = one, gr = one, b = one, a = one;
          if (bytes) {
            texel = V::Load(texels.packed + g * N);
            if (d.texOpaque) texel = V::Or(texel, V::SetI(static_cast<int>(0xFF000000u)));
            // byte(A / 255) is A for every byte A.
            if (d.alphaTest) {
              pass = Compare(d.alphaFunc, pass, V::template Shr<24>(texel), V::SetI(d.alphaRef));
              if (V::Mask(pass) == 0) return;
            }
          } else {
          F D0 = dRow[0], D1 = dRow[1], D2 = dRow[2], D3 = dRow[3];
          if (diffusePerPixel) {
            const F w = V::LoadF(ws + g * N);
            if (mode == kConstant) {
              if (colourD) {
                D0 = Clamp01(V::Mul(c0, w));
                D1 = Clamp01(V::Mul(c1, w));
                D2 = Clamp01(V::Mul(c2, w));
              }
              if (alphaD) D3 = Clamp01(V::Mul(c3, w));
            } else {
              const F fx = V::Sub(V::ToFloat(V::AddI(V::SetI(x), lanes)), x0);
              if (colourD) {
                D0 = Clamp01(V::Mul(V::Add(V::Add(c0, V::Mul(c0dx, fx)), c0y), w));
                D1 = Clamp01(V::Mul(V::Add(V::Add(c1, V::Mul(c1dx, fx)), c1y), w));
                D2 = Clamp01(V::Mul(V::Add(V::Add(c2, V::Mul(c2dx, fx)), c2y), w));
              }
              if (alphaD) D3 = Clamp01(V::Mul(V::Add(V::Add(c3, V::Mul(c3dx, fx)), c3y), w));
            }
          }
          F T[4] = {one, one, one, one};
          if constexpr (Tex != kTexNone) Decode<Tex>(d, texels, g * N, T);
          r = Source<Col>(colourAny, D0, T[0]);
          gr = Source<Col>(colourAny, D1, T[1]);
          b = Source<Col>(colourAny, D2, T[2]);
          a = Source<Alp>(alphaAny, D3, T[3]);
          if constexpr (Tex == kTexLinear4444) {
            // Float weights can sum a little above 1 over full channels: the
            // stage saturates its result. (Every other source lies in [0, 1]
            // already, where saturating changes nothing.)
            r = Clamp01(r);
            gr = Clamp01(gr);
            b = Clamp01(b);
            a = Clamp01(a);
          }
          if (d.alphaTest && !alphaTable) {
            pass = Compare(d.alphaFunc, pass, Byte(a), V::SetI(d.alphaRef));
            if (V::Mask(pass) == 0) return;
          }
          }
          // A partial group works on copies, so that nothing outside the
          // covered run is read or written.
          alignas(32) std::uint32_t cbuf[N] = {};
          alignas(32) std::uint32_t dbuf[N] = {};
          std::uint8_t* cp = crow + 4 * static_cast<std::ptrdiff_t>(x);
          std::uint8_t* dp = depthOn ? drow + depthBytes * static_cast<std::ptrdiff_t>(x) : nullptr;
          if (!full) {
            // One whole load and store, which the colour's whole load below
            // takes from the store (small copies into the buffer would make
            // it wait for them).
            if constexpr (V::kFirstWords) V::Store(cbuf, V::FirstWords(cp, n));
            else CopySmall(cbuf, cp, static_cast<unsigned>(4 * n));
            cp = reinterpret_cast<std::uint8_t*>(cbuf);
            if (depthOn) dp = reinterpret_cast<std::uint8_t*>(dbuf);
          }
          if (depthOn && d.zWrite) {
            const I zq = V::Load(zqs + g * N), stored = V::Load(storeds + g * N);
            if (d.depthKind == kDepth24) {
              const I word = V::Or(V::template Shl<8>(zq), V::And(stored, V::SetI(0xFF)));
              V::Store(dp, V::Select(pass, word, stored));
            } else {
              V::StoreD16(dp, V::Select(pass, zq, stored));
            }
          }
          if (kBytesBlend && bytes) {
            const I old = V::Load(cp);
            V::Store(cp, V::Select(pass, V::Or(V::BlendBytes(texel, old), force), old));
          } else if constexpr (Blend) {
            const I old = V::Load(cp);
            F dst[4];
            Unpack8888(old, d.opaqueTarget, dst);
            const F ia = V::Sub(one, a);
            // s * a + d * (1 - a) of values in [0, 1] rounds into [0, 1] (and
            // byte() of anything below 1.0019 is 255), so Clamp01 would leave
            // every byte as it is; an X8R8G8B8 target's alpha byte is 0xFF
            // whatever the blend gives.
            auto mix = [&](F s, F dv) { return Byte(V::Add(V::Mul(s, a), V::Mul(dv, ia))); };
            I px = d.opaqueTarget ? force : V::template Shl<24>(mix(a, dst[3]));
            px = V::Or(px, V::template Shl<16>(mix(r, dst[0])));
            px = V::Or(px, V::template Shl<8>(mix(gr, dst[1])));
            px = V::Or(px, mix(b, dst[2]));
            V::Store(cp, V::Select(pass, px, old));
          } else {
            I px = d.opaqueTarget ? force : V::template Shl<24>(Byte(a));
            px = V::Or(px, V::template Shl<16>(Byte(r)));
            px = V::Or(px, V::template Shl<8>(Byte(gr)));
            px = V::Or(px, Byte(b));
            if (V::Mask(pass) == V::kAll) V::Store(cp, px);
            else V::Store(cp, V::Select(pass, px, V::Load(cp)));
          }
          if (!full) {
            CopySmall(crow + 4 * static_cast<std::ptrdiff_t>(x), cbuf, static_cast<unsigned>(4 * n));
            if (depthOn && d.zWrite)
              CopySmall(drow + depthBytes * static_cast<std::ptrdiff_t>(x), dbuf, static_cast<unsigned>(depthBytes * n));
          }
        };
        if constexpr (Tex == kTexNone) {
          // Nothing to sample: the passes run group by group.
          for (int g = 0; g < groups; ++g) {
            first(g);
            last(g);
          }
        } else {
          for (int g = 0; g < groups; ++g) first(g);
          // Pass 2: the texels.
          if constexpr (Tex == kTexPoint8888 || Tex == kTexPoint4444 || Tex == kTexLinear8888) {
            for (int g = 0; g < groups; ++g) {
              if (any[g] == 0) continue;
              Fetch<Tex>(d, places, texels, g * N, rowSample);
              if (alphaTable) {
                const I alpha = V::And(V::template Shr<12>(V::Load(texels.packed + g * N)), V::SetI(15));
                const I outside = V::Or(V::CmpGt(V::SetI(alphaLo), alpha), V::CmpGt(alpha, V::SetI(alphaHi)));
                const I pass = V::Load(passes + g * N);
                const I kept = alphaOutside ? V::And(pass, outside) : V::AndNot(outside, pass);
                V::Store(passes + g * N, kept);
                any[g] = V::Mask(kept);
              }
            }
          }
          for (int g = 0; g < groups; ++g) last(g);
        }
      }
    }
  }

  template <int Tex, int Col, int Alp>
  static FusedKernel WithBlend(bool blend) {
    return blend ? &Draw<Tex, true, Col, Alp> : &Draw<Tex, false, Col, Alp>;
  }

  template <int Tex>
  static FusedKernel WithSources(bool blend, FusedSource colour, FusedSource alpha) {
    auto is = [&](FusedSource c, FusedSource a) { return colour == c && alpha == a; };
    if constexpr (Tex == kTexNone) {
      if (is(kSrcDiffuse, kSrcDiffuse)) return WithBlend<Tex, kSrcDiffuse, kSrcDiffuse>(blend);
      if (is(kSrcDiffuse, kSrcOne)) return WithBlend<Tex, kSrcDiffuse, kSrcOne>(blend);
    } else {
      if (is(kSrcDiffuseTexture, kSrcDiffuseTexture)) return WithBlend<Tex, kSrcDiffuseTexture, kSrcDiffuseTexture>(blend);
      if (is(kSrcDiffuseTexture, kSrcTexture)) return WithBlend<Tex, kSrcDiffuseTexture, kSrcTexture>(blend);
      if (is(kSrcTexture, kSrcTexture)) return WithBlend<Tex, kSrcTexture, kSrcTexture>(blend);
    }
    return WithBlend<Tex, kAnySource, kAnySource>(blend);
  }

  static FusedKernel Pick(FusedTexture tex, bool blend, FusedSource colour, FusedSource alpha) {
    switch (tex) {
      case kTexNone: return WithSources<kTexNone>(blend, colour, alpha);
      case kTexPoint8888: return WithSources<kTexPoint8888>(blend, colour, alpha);
      case kTexPoint4444: return WithSources<kTexPoint4444>(blend, colour, alpha);
      case kTexLinear8888: return WithSources<kTexLinear8888>(blend, colour, alpha);
      case kTexLinear4444: return WithSources<kTexLinear4444>(blend, colour, alpha);
      default: return nullptr;
    }
  }
};

}  // namespace
}  // namespace velpin::d3d9::pipeline
