/*
 * Interprets a decoded vertex program, either over 64 vertices in step or over a single one. The
 * device's constants and the program's own definitions are first merged into one table, and the
 * plain constant operands can then be spread over the lanes once for many batch runs. Both
 * executors put the outputs at their defaults, walk the instructions in order through zeroed
 * temporaries and an address register, and clamp the colours and fog at the end. They must agree
 * bit for bit, so a change to a default, a formula or the order of a sum in one has to be made in
 * the other.
 */
#include "d3d9/pipeline/shader_exec.h"

#include "d3d9/pipeline/raster_types.h"
#include "d3d9/pipeline/shader_ops.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velpin::d3d9::pipeline {
namespace {

// The SSE2 loops below step four lanes at a time, so this has to stay a multiple of 4. A Vec is
// indexed by component first and lane second, which keeps one component of all vertices
// contiguous.
constexpr int N = kLanes;
using Row = float[N];
using Vec = float[4][N];

// Fills whole registers, all lanes, for each output whose bit is set in slots; the others keep
// what they held. The values must match DefaultsOne.
void SetDefaults(float (*o)[4][N], float pointSize, std::uint32_t slots) {
  for (int slot = 0; slot < kOutputCount; ++slot) {
    if (!(slots & (1u << slot))) continue;
    float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (slot == kOutD0) d[0] = d[1] = d[2] = d[3] = 1.0f;
    if (slot >= kOutT0) d[3] = 1.0f;
    if (slot == kOutFog) d[0] = 1.0f;
    if (slot == kOutPts) d[0] = pointSize;
    for (int c = 0; c < 4; ++c) std::fill_n(o[slot][c], N, d[c]);
  }
}

void DefaultsOne(float (&o)[kOutputCount][4], float pointSize) {
  for (int slot = 0; slot < kOutputCount; ++slot) {
    o[slot][0] = o[slot][1] = o[slot][2] = 0.0f;
    o[slot][3] = 0.0f;
    if (slot == kOutD0) o[slot][0] = o[slot][1] = o[slot][2] = o[slot][3] = 1.0f;
    if (slot >= kOutT0) o[slot][3] = 1.0f;
  }
  o[kOutFog][0] = 1.0f;
  o[kOutPts][0] = pointSize;
}

}  // namespace

// The definitions are copied second so that they win over the device's values, and a later
// definition of the same register wins over an earlier one. Definitions at or beyond count are
// dropped, since out is only filled for count registers. The two arrays must not overlap.
void BuildConstants(const ShaderProgram& prog, const float (*device)[4], int count, float (*out)[4]) {
  std::memcpy(out, device, sizeof(float) * 4 * static_cast<std::size_t>(count));
  for (const ConstantDef& def : prog.defs) {
    if (def.reg < count) std::memcpy(out[def.reg], def.value.data(), sizeof(float) * 4);
  }
}

// Gives each non-relative constant operand a row block of its own, even when two operands name the
// same register, because swizzle and sign are already applied in it. Relative operands keep -1:
// their register depends on a0, which is known only while the program runs. The result goes stale
// when the constants change.
void SpreadConstants(const ShaderProgram& prog, ConstantTable constants, SoaConstantRows& out) {
  out.slot.assign(prog.code.size() * 3, -1);
  std::size_t used = 0;
  for (std::size_t i = 0; i < prog.code.size(); ++i) {
    const Instruction& ins = prog.code[i];
    for (int k = 0; k < ins.sourceCount; ++k) {
      const SrcOperand& src = ins.src[k];
      if (src.file != RegFile::Const || src.relative) continue;
      // Rows only grow, so a reused table keeps its storage between programs. The resize comes
      // before the reference is taken because it may move the rows.
      if (out.rows.size() <= used) out.rows.resize(used + 1);
      auto& row = out.rows[used];
      const bool in = src.index < constants.count;
      for (int c = 0; c < 4; ++c) {
        float value = in ? constants.c[src.index][src.swizzle[c]] : 0.0f;
        if (src.negate) value = -value;
        std::fill_n(row.data() + c * N, N, value);
      }
      // Source 1 of instruction 2, for example, is found at slot 2 * 3 + 1 = 7.
      out.slot[i * 3 + static_cast<std::size_t>(k)] = static_cast<std::int32_t>(used++);
    }
  }
}

// Each instruction runs over all lanes before the next one starts. Sources are first resolved to
// row pointers, then the operation runs, then the write mask decides which components reach the
// destination. A spread table must come from this same program and these constants, as only its
// length is compared here.
VELPIN_SIMD_CLONES void ExecuteSoa(const ShaderProgram& prog, ConstantTable constants, float pointSize, int lanes, SoaRegisters& regs,
                const SoaConstantRows* spread, bool unwrittenAtDefaults) {
  (void)lanes;  // every lane is computed; the caller ignores the unused ones
  alignas(64) float r[kTempCount][4][N];
  // An unwritten temporary reads 0: only the ones the program names are
  // cleared (a short program names two or three of the twelve).
  std::uint32_t temps = 0;
  for (const Instruction& ins : prog.code) {
    if (ins.dst.file == RegFile::Temp) temps |= 1u << ins.dst.index;
    for (int k = 0; k < ins.sourceCount; ++k)
      if (ins.src[k].file == RegFile::Temp) temps |= 1u << ins.src[k].index;
  }
  for (int t = 0; t < kTempCount; ++t)
    if (temps & (1u << t)) std::memset(r[t], 0, sizeof r[t]);
  // Starts at zero, so a relative read before the first MovA0 uses the operand's index unchanged.
  alignas(64) std::int32_t a0[N] = {};
  std::uint32_t reset = (1u << kOutputCount) - 1;
  // Written outputs are still reset, because a write mask may cover only some components and the
  // rest must show defaults rather than the previous batch. Unwritten colours and fog survive the
  // final clamp unchanged, since their defaults are 0 or 1.
  if (unwrittenAtDefaults) {
    // Only the outputs this program writes can differ from their defaults.
    reset = 0;
    for (const Instruction& ins : prog.code)
      if (ins.op != Op::Nop && ins.op != Op::MovA0 && ins.dst.file != RegFile::Temp && ins.dst.index < kOutputCount)
        reset |= 1u << ins.dst.index;
  }
  SetDefaults(regs.o, pointSize, reset);

  alignas(64) float s[3][4][N];
  alignas(64) float res[4][N];
  // Points at the row each source component is read from: a spread constant, a register in place,
  // or the scratch rows in s when the value had to be built.
  const float* sp[3][4];
  const std::int32_t* spreadSlot = spread != nullptr && spread->slot.size() == prog.code.size() * 3 ? spread->slot.data()
                                                                                                   : nullptr;
  for (const Instruction& ins : prog.code) {
    // The cursor moves on before anything can skip the instruction, so that it stays three entries
    // per instruction even across a Nop.
    const std::int32_t* slots = spreadSlot;
    if (spreadSlot) spreadSlot += 3;
    // Componentwise operations compute, and read, only the components they
    // write; the others read the components their formula needs.
    bool componentwise = false;
    switch (ins.op) {
      case Op::Mov: case Op::Add: case Op::Sub: case Op::Mul: case Op::Mad: case Op::Min: case Op::Max:
      case Op::Slt: case Op::Sge: case Op::Frc:
        componentwise = true;
        break;
      default:
        break;
    }
    // With a mask of 0x3 an Add prepares and computes x and y only. A dot product needs all its
    // inputs even when it writes one component, hence the full 0xF for the rest.
    const unsigned used = componentwise ? ins.dst.mask : 0xFu;
    for (int k = 0; k < ins.sourceCount; ++k) {
      const SrcOperand& src = ins.src[k];
      if (src.file == RegFile::Const) {
        if (slots != nullptr && slots[k] >= 0) {
          const float* row = spread->rows[static_cast<std::size_t>(slots[k])].data();
          for (int c = 0; c < 4; ++c) sp[k][c] = row + c * N;
          continue;
        }
        if (!src.relative) {
          const bool in = src.index < constants.count;
          for (int c = 0; c < 4; ++c) {
            // The skipped scratch row keeps old contents; that is harmless only because the
            // operation tests the same mask before reading it.
            if (!(used & (1u << c))) continue;
            float value = in ? constants.c[src.index][src.swizzle[c]] : 0.0f;
            if (src.negate) value = -value;
            std::fill_n(s[k][c], N, value);
          }
        } else {
          // Each lane has its own address, so the register is looked up per vertex. With index 2,
          // a lane whose a0 is 3 reads register 5, while one whose a0 is -3 gets -1 and reads 0.
          for (int l = 0; l < N; ++l) {
            std::int32_t i = a0[l] + src.index;
            const bool in = i >= 0 && i < constants.count;
            for (int c = 0; c < 4; ++c) {
              float value = in ? constants.c[i][src.swizzle[c]] : 0.0f;
              s[k][c][l] = src.negate ? -value : value;
            }
          }
        }
        for (int c = 0; c < 4; ++c) sp[k][c] = s[k][c];
        continue;
      }
      // Registers are read in place; the result goes to `res` first, so a
      // destination that is also a source is only written after every read.
      const Vec& base = src.file == RegFile::Temp ? r[src.index] : regs.v[src.index];
      // A swizzle costs nothing here, as it only selects which row to point at. Negation needs a
      // copy, since the register itself must keep its sign.
      for (int c = 0; c < 4; ++c) {
        const Row& from = base[src.swizzle[c]];
        if (src.negate && (used & (1u << c))) {
          for (int l = 0; l < N; ++l) s[k][c][l] = -from[l];
          sp[k][c] = s[k][c];
        } else {
          sp[k][c] = from;
        }
      }
    }

    const float* const* a = sp[0];
    const float* const* b = sp[1];
    const float* const* d = sp[2];
    // Componentwise results go straight into the destination when no source
    // reads that register (outputs are never sources); one-value results are
    // computed once and stored into each written component.
    Vec& dst = ins.dst.file == RegFile::Temp ? r[ins.dst.index] : regs.o[ins.dst.index];
    bool aliased = false;
    if (ins.dst.file == RegFile::Temp)
      for (int k = 0; k < ins.sourceCount; ++k)
        aliased |= ins.src[k].file == RegFile::Temp && ins.src[k].index == ins.dst.index;
    // With r0 = (1, 2), moving r0.yx into r0.xy directly would set x to 2 and then copy that 2
    // into y. Going through res gives (2, 1).
    float (*w)[N] = componentwise && !aliased ? dst : res;
    // Needs no aliasing check: res[0] is complete for all lanes before the first destination row
    // changes, so a dot product may overwrite one of its own sources.
    auto broadcast = [&] {
      for (int c = 0; c < 4; ++c)
        if (ins.dst.mask & (1u << c)) std::memcpy(dst[c], res[0], sizeof(Row));
    };
    // Cases that leave with continue have finished their writes or have none. Cases that break go
    // on to the masked copy below the switch, which is skipped when w already was the destination.
    switch (ins.op) {
      case Op::Nop: continue;
      case Op::Mov:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c)) std::memcpy(w[c], a[c], sizeof(Row));
        break;
      case Op::MovA0:
        // Takes effect for the relative reads of later instructions. Halves round up, so 2.5
        // becomes 3 and -1.5 becomes -1.
        for (int l = 0; l < N; ++l) a0[l] = ops::ToAddress(a[0][l]);
        continue;
      case Op::Add:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = a[c][l] + b[c][l];
        break;
      case Op::Sub:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = a[c][l] - b[c][l];
        break;
      case Op::Mul:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = a[c][l] * b[c][l];
        break;
      case Op::Mad:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = a[c][l] * b[c][l] + d[c][l];
        break;
      case Op::Min:
        // A comparison with NaN is false, so Min and Max then return the second operand, and Slt
        // and Sge give 0. Swapping the operands would change those results.
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = ops::Min(a[c][l], b[c][l]);
        break;
      case Op::Max:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = ops::Max(a[c][l], b[c][l]);
        break;
      case Op::Slt:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = ops::Slt(a[c][l], b[c][l]);
        break;
      case Op::Sge:
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = ops::Sge(a[c][l], b[c][l]);
        break;
      case Op::Dp3:
        // The sum runs left to right as in ExecuteReference; float addition is not associative, so
        // another grouping could change the last bits.
        for (int l = 0; l < N; ++l) res[0][l] = a[0][l] * b[0][l] + a[1][l] * b[1][l] + a[2][l] * b[2][l];
        broadcast();
        continue;
      case Op::Dp4:
        for (int l = 0; l < N; ++l)
          res[0][l] = a[0][l] * b[0][l] + a[1][l] * b[1][l] + a[2][l] * b[2][l] + a[3][l] * b[3][l];
        broadcast();
        continue;
      case Op::Rcp:
#if defined(__SSE2__)
        // ops::Rcp four lanes at a time: the division rounds the same; the
        // selects give 0 -> FLT_MAX and 1 -> 1 as the scalar branches do.
        for (int l = 0; l < N; l += 4) {
          // Loads are unaligned because the rows of a spread table are only guaranteed the
          // alignment of a float.
          const __m128 f = _mm_loadu_ps(a[0] + l), one = _mm_set1_ps(1.0f);
          const __m128 zero = _mm_cmpeq_ps(f, _mm_setzero_ps());
          // This r hides the temporaries for the length of the loop body. Zero lanes divide to
          // infinity here and are replaced by the select that follows; -0 compares equal to zero
          // too and so also ends as +FLT_MAX.
          __m128 r = _mm_div_ps(one, f);
          r = _mm_or_ps(_mm_andnot_ps(zero, r), _mm_and_ps(zero, _mm_set1_ps(FLT_MAX)));
          const __m128 unit = _mm_cmpeq_ps(f, one);
          _mm_storeu_ps(res[0] + l, _mm_or_ps(_mm_andnot_ps(unit, r), _mm_and_ps(unit, one)));
        }
#else
        for (int l = 0; l < N; ++l) res[0][l] = ops::Rcp(a[0][l]);
#endif
        broadcast();
        continue;
      case Op::Rsq:
#if defined(__SSE2__)
        // ops::Rsq four lanes at a time: square root and division round the
        // same as the scalar ones; |f| by clearing the sign bit.
        for (int l = 0; l < N; l += 4) {
          // Clearing the top bit makes an input of -4 behave as 4, which gives 1 / 2 = 0.5 instead
          // of NaN.
          const __m128 f = _mm_and_ps(_mm_loadu_ps(a[0] + l), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
          const __m128 one = _mm_set1_ps(1.0f);
          const __m128 zero = _mm_cmpeq_ps(f, _mm_setzero_ps());
          __m128 r = _mm_div_ps(one, _mm_sqrt_ps(f));
          r = _mm_or_ps(_mm_andnot_ps(zero, r), _mm_and_ps(zero, _mm_set1_ps(FLT_MAX)));
          const __m128 unit = _mm_cmpeq_ps(f, one);
          _mm_storeu_ps(res[0] + l, _mm_or_ps(_mm_andnot_ps(unit, r), _mm_and_ps(unit, one)));
        }
#else
        for (int l = 0; l < N; ++l) res[0][l] = ops::Rsq(a[0][l]);
#endif
        broadcast();
        continue;
      case Op::Exp:
        for (int l = 0; l < N; ++l) res[0][l] = ops::Exp(a[0][l]);
        broadcast();
        continue;
      case Op::Log:
        for (int l = 0; l < N; ++l) res[0][l] = ops::Log(a[0][l]);
        broadcast();
        continue;
      case Op::Expp:
      case Op::Logp:
      case Op::Lit:
        // These produce four different components per vertex, so each lane is computed into out
        // and then scattered over the rows. Expp of 2.5 gives 4, 0.5, about 5.657 and 1; Logp of
        // 10 gives 3, 1.25, about 3.32 and 1, as 10 is 1.25 * 8. Lit with x 0.5, y 0.5 and w 2
        // gives (1, 0.5, 0.25, 1).
        for (int l = 0; l < N; ++l) {
          float out[4];
          if (ins.op == Op::Expp) ops::Expp(a[0][l], out);
          else if (ins.op == Op::Logp) ops::Logp(a[0][l], out);
          else ops::Lit(a[0][l], a[1][l], a[3][l], out);
          for (int c = 0; c < 4; ++c) res[c][l] = out[c];
        }
        break;
      case Op::Dst:
        // Builds a distance vector from a = (-, d*d, d*d, -) and b = (-, 1/d, -, 1/d). For d = 2
        // the result is (1, 2, 4, 0.5).
        for (int l = 0; l < N; ++l) {
          res[0][l] = 1.0f;
          res[1][l] = a[1][l] * b[1][l];
          res[2][l] = a[2][l];
          res[3][l] = b[3][l];
        }
        break;
      case Op::Frc:
        // Floor rounds towards minus infinity, so the result of -1.25 is -1.25 + 2 = 0.75 and not
        // -0.25.
        for (int c = 0; c < 4; ++c)
          if (used & (1u << c))
            for (int l = 0; l < N; ++l) w[c][l] = ops::Frc(a[c][l]);
        break;
    }
    if (w == dst) continue;
    for (int c = 0; c < 4; ++c) {
      if (ins.dst.mask & (1u << c)) std::memcpy(dst[c], res[c], sizeof(Row));
    }
  }
  // Clamping waits until the program has ended, so it covers written and default components alike.
  // Values above 1 become 1, and negative values and NaN become 0.
  for (int slot : {int(kOutD0), int(kOutD1)}) {
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < N; ++l) regs.o[slot][c][l] = ops::Saturate(regs.o[slot][c][l]);
  }
  // Only x of the fog output is clamped; its other components, the point size and the texture
  // coordinates leave as computed.
  for (int l = 0; l < N; ++l) regs.o[kOutFog][0][l] = ops::Saturate(regs.o[kOutFog][0][l]);
}

// Plain one-vertex counterpart of ExecuteSoa. It copies all sources before computing and works out
// all four components before masking, so it needs no handling for a destination that is also a
// source.
void ExecuteReference(const ShaderProgram& prog, ConstantTable constants, float pointSize,
                      const float (&in)[kInputCount][4], float (&out)[kOutputCount][4]) {
  float r[kTempCount][4] = {};
  std::int32_t a0 = 0;
  DefaultsOne(out, pointSize);
  for (const Instruction& ins : prog.code) {
    float s[3][4] = {};
    for (int k = 0; k < ins.sourceCount; ++k) {
      const SrcOperand& src = ins.src[k];
      for (int c = 0; c < 4; ++c) {
        float value = 0.0f;
        switch (src.file) {
          case RegFile::Temp: value = r[src.index][src.swizzle[c]]; break;
          case RegFile::Input: value = in[src.index][src.swizzle[c]]; break;
          case RegFile::Const: {
            // The range test covers direct and relative reads alike, and outside the table both
            // give 0.
            std::int32_t i = src.relative ? a0 + src.index : src.index;
            value = i >= 0 && i < constants.count ? constants.c[i][src.swizzle[c]] : 0.0f;
            break;
          }
          default: break;
        }
        // The sign is applied after the swizzle and after the range test, so a negated read
        // outside the table gives -0, as it does in the batch path.
        s[k][c] = src.negate ? -value : value;
      }
    }
    const float* a = s[0];
    const float* b = s[1];
    const float* d = s[2];
    float res[4] = {};
    switch (ins.op) {
      case Op::Nop: continue;
      case Op::MovA0: a0 = ops::ToAddress(a[0]); continue;
      case Op::Mov: for (int c = 0; c < 4; ++c) res[c] = a[c]; break;
      case Op::Add: for (int c = 0; c < 4; ++c) res[c] = a[c] + b[c]; break;
      case Op::Sub: for (int c = 0; c < 4; ++c) res[c] = a[c] - b[c]; break;
      case Op::Mul: for (int c = 0; c < 4; ++c) res[c] = a[c] * b[c]; break;
      case Op::Mad: for (int c = 0; c < 4; ++c) res[c] = a[c] * b[c] + d[c]; break;
      case Op::Min: for (int c = 0; c < 4; ++c) res[c] = ops::Min(a[c], b[c]); break;
      case Op::Max: for (int c = 0; c < 4; ++c) res[c] = ops::Max(a[c], b[c]); break;
      case Op::Slt: for (int c = 0; c < 4; ++c) res[c] = ops::Slt(a[c], b[c]); break;
      case Op::Sge: for (int c = 0; c < 4; ++c) res[c] = ops::Sge(a[c], b[c]); break;
      case Op::Dp3: res[0] = res[1] = res[2] = res[3] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; break;
      case Op::Dp4: res[0] = res[1] = res[2] = res[3] = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; break;
      case Op::Rcp: res[0] = res[1] = res[2] = res[3] = ops::Rcp(a[0]); break;
      case Op::Rsq: res[0] = res[1] = res[2] = res[3] = ops::Rsq(a[0]); break;
      case Op::Exp: res[0] = res[1] = res[2] = res[3] = ops::Exp(a[0]); break;
      case Op::Log: res[0] = res[1] = res[2] = res[3] = ops::Log(a[0]); break;
      case Op::Expp: ops::Expp(a[0], res); break;
      case Op::Logp: ops::Logp(a[0], res); break;
      case Op::Lit: ops::Lit(a[0], a[1], a[3], res); break;
      case Op::Dst: res[0] = 1.0f; res[1] = a[1] * b[1]; res[2] = a[2]; res[3] = b[3]; break;
      case Op::Frc: for (int c = 0; c < 4; ++c) res[c] = ops::Frc(a[c]); break;
    }
    float* dst = ins.dst.file == RegFile::Temp ? r[ins.dst.index] : out[ins.dst.index];
    // Components outside the mask keep their earlier value: a previous write, the zero of a fresh
    // temporary, or the output's default.
    for (int c = 0; c < 4; ++c) {
      if (ins.dst.mask & (1u << c)) dst[c] = res[c];
    }
  }
  for (int slot : {int(kOutD0), int(kOutD1)}) {
    for (int c = 0; c < 4; ++c) out[slot][c] = ops::Saturate(out[slot][c]);
  }
  out[kOutFog][0] = ops::Saturate(out[kOutFog][0]);
}

}  // namespace velpin::d3d9::pipeline
