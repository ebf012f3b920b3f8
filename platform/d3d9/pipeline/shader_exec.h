// The two vs_1_1 executors. Both run the decoded program with the same scalar
// arithmetic (shader_ops.h), so they give bit-identical results: the SoA one
// runs kLanes vertices per pass for HAL, the reference one a single vertex at
// a time for REF and for tests.
#pragma once

#include "d3d9/pipeline/shader_program.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velpin::d3d9::pipeline {

constexpr int kLanes = 64;

// Inputs and outputs of kLanes vertices, structure of arrays.
struct alignas(64) SoaRegisters {
  float v[kInputCount][4][kLanes];
  float o[kOutputCount][4][kLanes];
};

// The constant table a draw runs with: the device's constants with the
// program's def values laid over them.
struct ConstantTable {
  const float (*c)[4] = nullptr;
  int count = 0;
};

// The program's plain constant operands (swizzled, negated) spread over the
// lanes once, for many ExecuteSoa runs with the same constants.
struct SoaConstantRows {
  std::vector<std::array<float, 4 * kLanes>> rows;
  std::vector<std::int32_t> slot;  // per instruction, 3 per source: index into rows, or -1
};
void SpreadConstants(const ShaderProgram& prog, ConstantTable constants, SoaConstantRows& out);

// Runs `lanes` (1..kLanes) vertices. Outputs start at their defaults and the
// colours come back saturated. `spread`, when given, holds the constant
// operands for `constants`. `unwrittenAtDefaults` says that `regs` last ran
// this same program with this point size, so that the outputs it never writes
// still hold their defaults and are left alone.
void ExecuteSoa(const ShaderProgram& prog, ConstantTable constants, float pointSize, int lanes, SoaRegisters& regs,
                const SoaConstantRows* spread = nullptr, bool unwrittenAtDefaults = false);

void ExecuteReference(const ShaderProgram& prog, ConstantTable constants, float pointSize,
                      const float (&in)[kInputCount][4], float (&out)[kOutputCount][4]);

// Copies the device constants and lays the program's defs over them.
void BuildConstants(const ShaderProgram& prog, const float (*device)[4], int count, float (*out)[4]);

}  // namespace velpin::d3d9::pipeline
