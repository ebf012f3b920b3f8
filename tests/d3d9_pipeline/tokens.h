// Small builders for vs_1_1 token streams, so tests read like the assembly.
#pragma once

#include <windef.h>

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tok {

// Packs registers, masks, swizzles and floats into the DWORDs of a shader token stream. Reg forms
// the bits that Dst and Src share, and Dcl and Def build whole statements on top of them. Cat
// joins the pieces in order, so the caller puts kVersion first and kEnd last.
enum Type : DWORD { R = 0, V = 1, C = 2, A = 3, RAST = 4, ATTR = 5, TEX = 6 };

constexpr DWORD kVersion = 0xFFFE0101u;
constexpr DWORD kEnd = 0x0000FFFFu;

// Splits the type: its low three bits go to bits 28 to 30, the next two to bits 11 and 12. Reg(C,
// 4) gives 0xA0000004.
constexpr DWORD Reg(DWORD type, DWORD n) { return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | n; }
inline DWORD Dst(DWORD type, DWORD n, std::string_view mask = "xyzw") {
  DWORD m = 0;
  for (char ch : mask) m |= 1u << std::string_view("xyzw").find(ch);
  return Reg(type, n) | (m << 16);
}
// Swizzle letters as written; a short suffix repeats its last letter.
inline DWORD Src(DWORD type, DWORD n, std::string_view swz = "xyzw", bool negate = false, bool relative = false) {
  DWORD bits = 0;
  for (int c = 0; c < 4; ++c) {
    // swz needs at least one letter. With "xy" the components read x, y, y, y, so bits becomes
    // 0x54.
    char ch = swz[c < static_cast<int>(swz.size()) ? c : swz.size() - 1];
    bits |= static_cast<DWORD>(std::string_view("xyzw").find(ch)) << (2 * c);
  }
  return Reg(type, n) | (bits << 16) | (negate ? 0x01000000u : 0) | (relative ? 0x2000u : 0);
}
inline DWORD Neg(DWORD src) { return src | 0x01000000u; }
inline DWORD F(float f) {
  DWORD b;
  std::memcpy(&b, &f, 4);
  return b;
}

enum Opcode : DWORD {
  NOP = 0, MOV = 1, ADD = 2, SUB = 3, MAD = 4, MUL = 5, RCP = 6, RSQ = 7, DP3 = 8, DP4 = 9, MIN = 10,
  MAX = 11, SLT = 12, SGE = 13, EXP = 14, LOG = 15, LIT = 16, DST = 17, FRC = 19, M4X4 = 20, M4X3 = 21,
  M3X4 = 22, M3X3 = 23, M3X2 = 24, DCL = 31, EXPP = 78, LOGP = 79, DEF = 81
};

inline std::vector<DWORD> Dcl(DWORD usage, DWORD index, DWORD reg) {
  return {DCL, 0x80000000u | usage | (index << 16), Dst(V, reg)};
}
inline std::vector<DWORD> Def(DWORD reg, float x, float y, float z, float w) {
  return {DEF, Dst(C, reg), F(x), F(y), F(z), F(w)};
}
inline std::vector<DWORD> Cat(std::initializer_list<std::vector<DWORD>> parts) {
  std::vector<DWORD> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace tok
