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

  // Bilinear filtering of four 32-bit texels per pixel with 8-bit weights.
  [[gnu::always_inline]] static I Bilerp(I t00, I t10, I t01, I t11, I wx, I wy) {
    const I px = V::Or(wx, V::template Shl<16>(wx)), py = V::Or(wy, V::template Shl<16>(wy));
    const I fxLo = V::Unpack32Lo(px, px), fxHi = V::Unpack32Hi(px, px);
    const I fyLo = V::Unpack32Lo(py, py), fyHi = V::Unpack32Hi(py, py);
    const I topLo = Lerp16(V::Unpack8Lo(t00), V::Unpack8Lo(t10), fxLo);
    const I topHi = Lerp16(V::Unpack8Hi(t00), V::Unpack8Hi(t10), fxHi);
    const I botLo = Lerp16(V::Unpack8Lo(t01), V::Unpack8Lo(t11), fxLo);
    const I botHi = Lerp16(V::Unpack8Hi(t01), V::Unpack8Hi(t11), fxHi);
    return V::Pack16(Lerp16(topLo, botLo, fyLo), Lerp16(topHi, botHi, fyHi));
  }

  template <int Tex>
  [[gnu::always_inline]] static void Sample(const FusedDraw& d, F u, F v, F out[4]) {
    const int w = d.texWidth, h = d.texHeight;
    const F wf = V::Set(static_cast<float>(w)), hf = V::Set(static_cast<float>(h));
    if constexpr (Tex == kTexPoint8888 || Tex == kTexPointX888 || Tex == kTexPoint4444) {
      F x = V::Mul(u, wf), y = V::Mul(v, hf);
      const I ix = Address(Floor(x), w, d.wrapU), iy = Address(Floor(y), h, d.wrapV);
      if constexpr (Tex == kTexPoint4444) {
        Unpack4444(V::Gather16(d.texBits, d.texPitch, ix, iy), out);
      } else {
        Unpack8888(V::Gather32(d.texBits, d.texPitch, ix, iy), Tex == kTexPointX888, out);
      }
    } else {
      const F half = V::Set(0.5f);
      F x = V::Sub(V::Mul(u, wf), half), y = V::Sub(V::Mul(v, hf), half);
      const I i0 = Floor(x), j0 = Floor(y);
      const F fx = V::Sub(x, V::ToFloat(i0)), fy = V::Sub(y, V::ToFloat(j0));
      const I one = V::SetI(1);
      const I xa = Address(i0, w, d.wrapU), xb = Address(V::AddI(i0, one), w, d.wrapU);
      const I ya = Address(j0, h, d.wrapV), yb = Address(V::AddI(j0, one), h, d.wrapV);
      if constexpr (Tex == kTexLinear4444) {
        const F onef = V::Set(1.0f);
        const F gx = V::Sub(onef, fx), gy = V::Sub(onef, fy);
        const F w00 = V::Mul(gx, gy), w10 = V::Mul(fx, gy), w01 = V::Mul(gx, fy), w11 = V::Mul(fx, fy);
        F t00[4], t10[4], t01[4], t11[4];
        Unpack4444(V::Gather16(d.texBits, d.texPitch, xa, ya), t00);
        Unpack4444(V::Gather16(d.texBits, d.texPitch, xb, ya), t10);
        Unpack4444(V::Gather16(d.texBits, d.texPitch, xa, yb), t01);
        Unpack4444(V::Gather16(d.texBits, d.texPitch, xb, yb), t11);
        for (int k = 0; k < 4; ++k)
          out[k] = V::Add(V::Add(V::Add(V::Mul(t00[k], w00), V::Mul(t10[k], w10)), V::Mul(t01[k], w01)),
                          V::Mul(t11[k], w11));
      } else {
        const F k256 = V::Set(256.0f);
        const I wx = V::Trunc(V::Add(V::Mul(fx, k256), half)), wy = V::Trunc(V::Add(V::Mul(fy, k256), half));
        const I t00 = V::Gather32(d.texBits, d.texPitch, xa, ya), t10 = V::Gather32(d.texBits, d.texPitch, xb, ya);
        const I t01 = V::Gather32(d.texBits, d.texPitch, xa, yb), t11 = V::Gather32(d.texBits, d.texPitch, xb, yb);
        Unpack8888(Bilerp(t00, t10, t01, t11, wx, wy), Tex == kTexLinearX888, out);
      }
    }
  }

  [[gnu::always_inline]] static F Source(FusedSource s, F diffuse, F texture) {
    switch (s) {
      case kSrcOne: return V::Set(1.0f);
      case kSrcDiffuse: return diffuse;
      case kSrcTexture: return texture;
      case kSrcDiffuseTexture: return V::Mul(texture, diffuse);
      case kSrcDiffuseDiffuse: return V::Mul(diffuse, diffuse);
      default: return V::Mul(texture, texture);
    }
  }

  static bool UsesDiffuse(FusedSource s) {
    return s == kSrcDiffuse || s == kSrcDiffuseTexture || s == kSrcDiffuseDiffuse;
  }

  // byte(f) = int(f * 255 + 0.5) of a value in [0, 1].
  [[gnu::always_inline]] static I Byte(F f) { return V::Trunc(V::Add(V::Mul(f, V::Set(255.0f)), V::Set(0.5f))); }

  template <int Tex, bool Blend>
  static void Draw(const FusedDraw& d, const FusedTriangle& t, int xa, int xb, int ya, int yb) {
    const F one = V::Set(1.0f);
    const I lanes = V::Lanes();
    const F x0 = V::Set(t.x0);
    const bool flatW = t.q.dx == 0.0f && t.q.dy == 0.0f;
    const bool colourD = UsesDiffuse(d.colour), alphaD = UsesDiffuse(d.alpha);
    const bool needD[4] = {colourD, colourD, colourD, alphaD};
    // Colour planes with zero slopes and a non-zero c: adding the slopes
    // leaves c as it is, so the value is c * w.
    bool constD[4];
    F flatD[4], cc[4], cdx[4];
    for (int k = 0; k < 4; ++k) {
      const FusedPlane& p = t.colour[k];
      constD[k] = p.dx == 0.0f && p.dy == 0.0f && p.c != 0.0f;
      flatD[k] = Clamp01(V::Set(p.c));
      cc[k] = V::Set(p.c);
      cdx[k] = V::Set(p.dx);
    }
    const F zc = V::Set(t.z.c), zdx = V::Set(t.z.dx);
    const F qc = V::Set(t.q.c), qdx = V::Set(t.q.dx);
    const F uc = V::Set(t.u.c), udx = V::Set(t.u.dx), vc = V::Set(t.v.c), vdx = V::Set(t.v.dx);
    const I ffMask = V::SetI(0xFF);
    const I force = V::SetI(d.opaqueTarget ? static_cast<int>(0xFF000000u) : 0);
    const I ref = V::SetI(d.alphaRef);
    const bool depthOn = d.depthKind != kDepthNone;
    // The stored depth is needed for the test and, when writing, for the
    // stencil bits of a 24-bit buffer.
    const bool readDepth = depthOn && (d.zWrite || d.zFunc != kFuseAlways);
    const int depthBytes = d.depthKind == kDepth16 ? 2 : 4;
    for (int py = ya; py <= yb; ++py) {
      std::int64_t lo64, hi64;
      if (!CoveredRun(t.A, t.B, t.C, xa, xb, py, lo64, hi64)) continue;
      const int lo = static_cast<int>(lo64), hi = static_cast<int>(hi64);
      const float fy = static_cast<float>(py) - t.y0;
      const F zy = V::Set(t.z.dy * fy), qy = V::Set(t.q.dy * fy);
      const F uy = V::Set(t.u.dy * fy), vy = V::Set(t.v.dy * fy);
      F cy[4];
      for (int k = 0; k < 4; ++k) cy[k] = V::Set(t.colour[k].dy * fy);
      F w0 = one;
      if (flatW) {
        // The same value every pixel would get: q's slopes are zero.
        const float fx0 = static_cast<float>(lo) - t.x0;
        w0 = V::Set(1.0f / (t.q.c + t.q.dx * fx0 + t.q.dy * fy));
      }
      std::uint8_t* const crow = d.target + static_cast<std::ptrdiff_t>(py) * d.targetPitch;
      std::uint8_t* const drow = depthOn ? d.depth + static_cast<std::ptrdiff_t>(py) * d.depthPitch : nullptr;
      for (int x = lo; x <= hi; x += N) {
        const int n = hi - x + 1 < N ? hi - x + 1 : N;
        const bool full = n == N;
        // A partial group works on copies, so that nothing outside the
        // covered run is read or written.
        alignas(32) std::uint32_t cbuf[N];
        alignas(32) std::uint32_t dbuf[N];
        std::uint8_t* cp = crow + 4 * static_cast<std::ptrdiff_t>(x);
        std::uint8_t* dp = depthOn ? drow + depthBytes * static_cast<std::ptrdiff_t>(x) : nullptr;
        if (!full) {
          for (int i = 0; i < N; ++i) cbuf[i] = 0, dbuf[i] = 0;
          __builtin_memcpy(cbuf, cp, 4 * static_cast<std::size_t>(n));
          if (depthOn) __builtin_memcpy(dbuf, dp, static_cast<std::size_t>(depthBytes) * static_cast<std::size_t>(n));
          cp = reinterpret_cast<std::uint8_t*>(cbuf);
          if (depthOn) dp = reinterpret_cast<std::uint8_t*>(dbuf);
        }
        I pass = V::CmpGt(V::SetI(n), lanes);
        const F fx = V::Sub(V::ToFloat(V::AddI(V::SetI(x), lanes)), x0);
        I zq = V::SetI(0), stored = V::SetI(0);
        if (depthOn) {
          const F z = Clamp01(V::Add(V::Add(zc, V::Mul(zdx, fx)), zy));
          if (d.depthKind == kDepth24) {
            zq = V::QuantizeD24(z);
            if (readDepth) stored = V::Load(dp);
            pass = Compare(d.zFunc, pass, zq, V::template Shr<8>(stored));
          } else {
            zq = Byte16(z);
            stored = V::LoadD16(dp);
            pass = Compare(d.zFunc, pass, zq, stored);
          }
          if (V::Mask(pass) == 0) continue;
        }
        const F w = flatW ? w0 : V::Div(one, V::Add(V::Add(qc, V::Mul(qdx, fx)), qy));
        F D[4];
        for (int k = 0; k < 4; ++k) {
          if (!needD[k]) {
            D[k] = one;
          } else if (t.flatColour) {
            D[k] = flatD[k];
          } else if (constD[k]) {
            D[k] = Clamp01(V::Mul(cc[k], w));
          } else {
            D[k] = Clamp01(V::Mul(V::Add(V::Add(cc[k], V::Mul(cdx[k], fx)), cy[k]), w));
          }
        }
        F T[4] = {one, one, one, one};
        if constexpr (Tex != kTexNone) {
          const F u = V::Mul(V::Add(V::Add(uc, V::Mul(udx, fx)), uy), w);
          const F v = V::Mul(V::Add(V::Add(vc, V::Mul(vdx, fx)), vy), w);
          Sample<Tex>(d, u, v, T);
        }
        F c[4];
        for (int k = 0; k < 3; ++k) c[k] = Source(d.colour, D[k], T[k]);
        c[3] = Source(d.alpha, D[3], T[3]);
        if (d.alphaTest) {
          pass = Compare(d.alphaFunc, pass, Byte(c[3]), ref);
          if (V::Mask(pass) == 0) continue;
        }
        if (depthOn && d.zWrite) {
          if (d.depthKind == kDepth24) {
            const I word = V::Or(V::template Shl<8>(zq), V::And(stored, ffMask));
            V::Store(dp, V::Select(pass, word, stored));
          } else {
            V::StoreD16(dp, V::Select(pass, zq, stored));
          }
        }
        if constexpr (Blend) {
          const I old = V::Load(cp);
          F dst[4];
          Unpack8888(old, d.opaqueTarget, dst);
          const F sa = c[3], ia = V::Sub(one, sa);
          auto mix = [&](F s, F dv) { return Byte(Clamp01(V::Add(V::Mul(s, sa), V::Mul(dv, ia)))); };
          I px = V::template Shl<24>(mix(sa, dst[3]));
          px = V::Or(px, V::template Shl<16>(mix(c[0], dst[0])));
          px = V::Or(px, V::template Shl<8>(mix(c[1], dst[1])));
          px = V::Or(px, mix(c[2], dst[2]));
          V::Store(cp, V::Select(pass, V::Or(px, force), old));
        } else {
          I px = d.opaqueTarget ? force : V::template Shl<24>(Byte(c[3]));
          px = V::Or(px, V::template Shl<16>(Byte(c[0])));
          px = V::Or(px, V::template Shl<8>(Byte(c[1])));
          px = V::Or(px, Byte(c[2]));
          if (V::Mask(pass) == V::kAll) V::Store(cp, px);
          else V::Store(cp, V::Select(pass, px, V::Load(cp)));
        }
        if (!full) {
          __builtin_memcpy(crow + 4 * static_cast<std::ptrdiff_t>(x), cbuf, 4 * static_cast<std::size_t>(n));
          if (depthOn && d.zWrite)
            __builtin_memcpy(drow + depthBytes * static_cast<std::ptrdiff_t>(x), dbuf,
                             static_cast<std::size_t>(depthBytes) * static_cast<std::size_t>(n));
        }
      }
    }
  }

  // int(z * 65535 + 0.5) in single precision, as the 16-bit depth test.
  [[gnu::always_inline]] static I Byte16(F z) { return V::Trunc(V::Add(V::Mul(z, V::Set(65535.0f)), V::Set(0.5f))); }

  template <int Tex>
  static FusedKernel PickBlend(bool blend) {
    return blend ? &Draw<Tex, true> : &Draw<Tex, false>;
  }

  static FusedKernel Pick(FusedTexture tex, bool blend) {
    switch (tex) {
      case kTexNone: return PickBlend<kTexNone>(blend);
      case kTexPoint8888: return PickBlend<kTexPoint8888>(blend);
      case kTexPointX888: return PickBlend<kTexPointX888>(blend);
      case kTexPoint4444: return PickBlend<kTexPoint4444>(blend);
      case kTexLinear8888: return PickBlend<kTexLinear8888>(blend);
      case kTexLinearX888: return PickBlend<kTexLinearX888>(blend);
      case kTexLinear4444: return PickBlend<kTexLinear4444>(blend);
      default: return nullptr;
    }
  }
};

}  // namespace
}  // namespace velpin::d3d9::pipeline
