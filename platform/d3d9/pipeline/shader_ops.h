// Scalar semantics of the vs_1_1 instructions, shared by both executors so
// that HAL and REF compute exactly the same bits.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace velpin::d3d9::pipeline::ops {

inline float Bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
inline std::uint32_t Bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
inline float Slt(float a, float b) { return a < b ? 1.0f : 0.0f; }
inline float Sge(float a, float b) { return a >= b ? 1.0f : 0.0f; }

inline float Rcp(float f) {
  if (f == 0.0f) return FLT_MAX;
  if (f == 1.0f) return 1.0f;
  return 1.0f / f;
}

inline float Rsq(float f) {
  f = std::fabs(f);
  if (f == 0.0f) return FLT_MAX;
  if (f == 1.0f) return 1.0f;
  return 1.0f / std::sqrt(f);
}

inline float Exp(float f) { return std::exp2(f); }

inline float Log(float f) {
  f = std::fabs(f);
  if (f == 0.0f) return -FLT_MAX;
  return std::log2(f);
}

// Reduced precision as the vs_1_1 pseudocode gives it: the low 8 mantissa bits cleared.
inline float Reduce(float f) { return Bits(Bits(f) & 0xFFFFFF00u); }

inline void Expp(float v, float out[4]) {
  float fl = std::floor(v);
  out[0] = std::exp2(fl);
  out[1] = v - fl;
  out[2] = Reduce(std::exp2(v));
  out[3] = 1.0f;
}

inline void Logp(float v, float out[4]) {
  v = std::fabs(v);
  if (v == 0.0f) {
    out[0] = -FLT_MAX;
    out[1] = 1.0f;
    out[2] = -FLT_MAX;
    out[3] = 1.0f;
    return;
  }
  std::uint32_t b = Bits(v);
  out[0] = static_cast<float>(static_cast<int>((b >> 23) & 0xFF) - 127);
  out[1] = Bits((b & 0x007FFFFFu) | 0x3F800000u);
  out[2] = Reduce(std::log2(v));
  out[3] = 1.0f;
}

inline void Lit(float x, float y, float w, float out[4]) {
  constexpr float kPowerLimit = 127.9961f;
  float power = w < -kPowerLimit ? -kPowerLimit : (w > kPowerLimit ? kPowerLimit : w);
  out[0] = 1.0f;
  out[1] = 0.0f;
  out[2] = 0.0f;
  out[3] = 1.0f;
  if (x > 0.0f) {
    out[1] = x;
    if (y > 0.0f) out[2] = std::pow(y, power);
  }
}

inline float Frc(float f) { return f - std::floor(f); }

// a0.x from a float: round to nearest with halves going up. Values that are
// not finite or far outside any constant index land out of range, so relative
// reads through them give 0.
inline std::int32_t ToAddress(float f) {
  float r = std::floor(f + 0.5f);
  if (!(r > -65536.0f && r < 65536.0f)) return -65536;
  return static_cast<std::int32_t>(r);
}

inline float Saturate(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

}  // namespace velpin::d3d9::pipeline::ops
