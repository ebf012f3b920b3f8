/*
 * Converts float pixels to the byte layout of a Direct3D surface format and answers size and alpha
 * questions about those formats. For the integer and half-float formats, write_pixels packs the
 * channels of a texel into one integer and stores it lowest byte first; 32-bit float formats are
 * copied straight through. format_bytes doubles as the list of writable formats, and the texture
 * loader uses its zero result to drop the rest. The functions share no state.
 */
#include "d3dx9/texture_fill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velpin::d3dx9 {
namespace {

// Maps 0..1 to the full range of an unsigned field, rounding to nearest: 0.5 in 5 bits is 15.5,
// which becomes 16. NaN is turned into 0 first, because clamp would pass it through to lround.
uint32_t quantise(float v, int bits) {
  const float max = static_cast<float>((1u << bits) - 1);
  const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  return static_cast<uint32_t>(std::lround(c * max));
}

// Converts to a 16-bit float by moving the exponent bias from 127 to 15 and cutting the mantissa
// from 23 to 10 bits. For 1.0f the new exponent is 15 and the mantissa 0, giving 0x3C00.
uint16_t half(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const int32_t exp = static_cast<int32_t>((x >> 23) & 0xFF) - 127 + 15;
  uint32_t mant = x & 0x7FFFFF;
  // Infinity keeps a zero mantissa; a NaN gets a nonzero one so that it stays a NaN.
  if (((x >> 23) & 0xFF) == 0xFF) return static_cast<uint16_t>(sign | 0x7C00 | (mant ? 0x200 : 0));
  // Magnitudes of 65536 and above have no finite half and become infinity.
  if (exp >= 31) return static_cast<uint16_t>(sign | 0x7C00);
  if (exp <= 0) {
    // Below 2^-25 even rounding up cannot reach the smallest subnormal, so only the sign is left.
    if (exp < -10) return static_cast<uint16_t>(sign);
    // Subnormal halves have no implicit leading one, so it is made explicit before shifting. For
    // 2^-24 the shift is 23 and the result is 1, the smallest subnormal.
    mant |= 0x800000;
    const uint32_t shift = static_cast<uint32_t>(14 - exp);
    return static_cast<uint16_t>(sign | ((mant + (1u << (shift - 1))) >> shift));
  }
  // Adding the highest dropped bit rounds to nearest, with ties away from zero. A carry may run
  // into the exponent as intended: 65520 goes from 0x7BFF to 0x7C00, infinity.
  const uint32_t rounded = (static_cast<uint32_t>(exp) << 10 | mant >> 13) + ((mant >> 12) & 1);
  return static_cast<uint16_t>(sign | rounded);
}

// The weights add up to 1, so a grey pixel keeps its value. Alpha plays no part.
float luminance(const Pixel& p) { return 0.2125f * p.r + 0.7154f * p.g + 0.0721f * p.b; }

}  // namespace

// This list and the switch in write_pixels must cover the same formats; a new format needs an
// entry in both.
uint32_t format_bytes(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_A2R10G10B10: case D3DFMT_A2B10G10R10: case D3DFMT_G16R16: case D3DFMT_R32F:
    case D3DFMT_G16R16F:
      return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8R3G3B2: case D3DFMT_A8L8: case D3DFMT_L16: case D3DFMT_R16F:
      return 2;
    case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_A4L4: return 1;
    case D3DFMT_A16B16G16R16: case D3DFMT_G32R32F: case D3DFMT_A16B16G16R16F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 0;
  }
}

bool format_has_alpha(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_A2R10G10B10: case D3DFMT_A2B10G10R10:
    case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8R3G3B2: case D3DFMT_A8L8: case D3DFMT_A8:
    case D3DFMT_A4L4: case D3DFMT_A16B16G16R16: case D3DFMT_A16B16G16R16F: case D3DFMT_A32B32G32R32F:
      return true;
    default:
      return false;
  }
}

// pixels must hold at least w * h entries in tightly packed rows. pitch is signed and applies to
// the destination only; bytes between the end of a row and the next pitch step are left alone.
void write_pixels(const std::vector<Pixel>& pixels, uint32_t w, uint32_t h, D3DFORMAT f, uint8_t* bits,
                  int32_t pitch) {
  const uint32_t bytes = format_bytes(f);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      const Pixel& p = pixels[static_cast<size_t>(y) * w + x];
      uint8_t* d = row + static_cast<size_t>(x) * bytes;
      const uint32_t r8 = quantise(p.r, 8), g8 = quantise(p.g, 8), b8 = quantise(p.b, 8), a8 = quantise(p.a, 8);
      uint64_t v = 0;
      switch (f) {
        case D3DFMT_A8R8G8B8: v = a8 << 24 | r8 << 16 | g8 << 8 | b8; break;
        // The unused X bits are written as ones, so the texel also reads as opaque if taken for
        // its alpha twin.
        case D3DFMT_X8R8G8B8: v = 0xFFu << 24 | r8 << 16 | g8 << 8 | b8; break;
        case D3DFMT_A8B8G8R8: v = a8 << 24 | b8 << 16 | g8 << 8 | r8; break;
        case D3DFMT_X8B8G8R8: v = 0xFFu << 24 | b8 << 16 | g8 << 8 | r8; break;
        case D3DFMT_R8G8B8: v = r8 << 16 | g8 << 8 | b8; break;
        case D3DFMT_A2R10G10B10:
          v = quantise(p.a, 2) << 30 | quantise(p.r, 10) << 20 | quantise(p.g, 10) << 10 | quantise(p.b, 10);
          break;
        case D3DFMT_A2B10G10R10:
          v = quantise(p.a, 2) << 30 | quantise(p.b, 10) << 20 | quantise(p.g, 10) << 10 | quantise(p.r, 10);
          break;
        case D3DFMT_G16R16: v = quantise(p.g, 16) << 16 | quantise(p.r, 16); break;
        case D3DFMT_R5G6B5: v = quantise(p.r, 5) << 11 | quantise(p.g, 6) << 5 | quantise(p.b, 5); break;
        case D3DFMT_X1R5G5B5: v = 1u << 15 | quantise(p.r, 5) << 10 | quantise(p.g, 5) << 5 | quantise(p.b, 5); break;
        case D3DFMT_A1R5G5B5:
          v = quantise(p.a, 1) << 15 | quantise(p.r, 5) << 10 | quantise(p.g, 5) << 5 | quantise(p.b, 5);
          break;
        case D3DFMT_A4R4G4B4:
          v = quantise(p.a, 4) << 12 | quantise(p.r, 4) << 8 | quantise(p.g, 4) << 4 | quantise(p.b, 4);
          break;
        case D3DFMT_X4R4G4B4: v = 0xFu << 12 | quantise(p.r, 4) << 8 | quantise(p.g, 4) << 4 | quantise(p.b, 4); break;
        case D3DFMT_A8R3G3B2: v = a8 << 8 | quantise(p.r, 3) << 5 | quantise(p.g, 3) << 2 | quantise(p.b, 2); break;
        case D3DFMT_R3G3B2: v = quantise(p.r, 3) << 5 | quantise(p.g, 3) << 2 | quantise(p.b, 2); break;
        case D3DFMT_A8L8: v = a8 << 8 | quantise(luminance(p), 8); break;
        case D3DFMT_L16: v = quantise(luminance(p), 16); break;
        case D3DFMT_L8: v = quantise(luminance(p), 8); break;
        case D3DFMT_A8: v = a8; break;
        case D3DFMT_A4L4: v = quantise(p.a, 4) << 4 | quantise(luminance(p), 4); break;
        case D3DFMT_A16B16G16R16:
          // Alpha and blue are widened first, since shifting a 32-bit value by 32 or more is
          // undefined.
          v = static_cast<uint64_t>(quantise(p.a, 16)) << 48 | static_cast<uint64_t>(quantise(p.b, 16)) << 32 |
              quantise(p.g, 16) << 16 | quantise(p.r, 16);
          break;
        case D3DFMT_R16F: v = half(p.r); break;
        case D3DFMT_G16R16F: v = static_cast<uint32_t>(half(p.g)) << 16 | half(p.r); break;
        case D3DFMT_A16B16G16R16F:
          v = static_cast<uint64_t>(half(p.a)) << 48 | static_cast<uint64_t>(half(p.b)) << 32 |
              static_cast<uint64_t>(half(p.g)) << 16 | half(p.r);
          break;
        // Full floats are stored unclamped, and continue skips the integer store below.
        case D3DFMT_R32F: std::memcpy(d, &p.r, 4); continue;
        case D3DFMT_G32R32F:
          std::memcpy(d, &p.r, 4);
          std::memcpy(d + 4, &p.g, 4);
          continue;
        case D3DFMT_A32B32G32R32F: {
          const float four[4] = {p.r, p.g, p.b, p.a};
          std::memcpy(d, four, 16);
          continue;
        }
        default: continue;
      }
      // Little-endian order whatever the host: pure red in R5G6B5 is 0xF800, stored as 00 F8.
      for (uint32_t k = 0; k < bytes; ++k) d[k] = static_cast<uint8_t>(v >> (8 * k));
    }
  }
}

}  // namespace velpin::d3dx9
