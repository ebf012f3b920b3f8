// libFuzzer target: any byte string, read as little-endian tokens, must be
// either accepted and runnable or refused with a reason; never a crash. An
// accepted program runs on both executors, which share their arithmetic and
// so must agree bit for bit on every output register of every vertex; a
// difference stops the fuzzer as a crash does.
#include "d3d9/pipeline/shader_exec.h"
#include "d3d9/pipeline/shader_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace velpin::d3d9::pipeline;

namespace {

constexpr int kConstants = 96;

// Inputs and device constants that differ by register, component and lane,
// with signs, zeros and magnitudes that reach the edge cases of the ops.
float InputValue(int reg, int comp, int lane) {
  static const float kValues[] = {0.0f, 1.0f, -1.0f, 0.5f, -2.75f, 3.0e5f, -1.0e-3f, 7.25f, -0.0f, 0.999f, 42.0f};
  const int n = sizeof kValues / sizeof kValues[0];
  return kValues[(reg * 7 + comp * 3 + lane * 5) % n] * (1.0f + 0.125f * static_cast<float>(lane));
}

// Both NaN counts as agreement: the payload of a NaN is no value.
bool Same(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  std::uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<DWORD> tokens(size / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  HRESULT hr = CompileVertexShader(std::span<const DWORD>(tokens), &prog, &reason, kConstants);
  if (hr < 0) {
    if (reason.empty() || prog) __builtin_trap();
    return 0;
  }

  static float device[kConstants][4];
  static bool deviceFilled = false;
  if (!deviceFilled) {
    for (int r = 0; r < kConstants; ++r)
      for (int c = 0; c < 4; ++c) device[r][c] = InputValue(r + 3, c, r % kLanes) * 0.5f;
    deviceFilled = true;
  }
  float constants[kConstants][4];
  BuildConstants(*prog, device, kConstants, constants);

  static SoaRegisters regs;
  std::memset(&regs, 0, sizeof regs);
  for (int r = 0; r < kInputCount; ++r)
    for (int c = 0; c < 4; ++c)
      for (int lane = 0; lane < kLanes; ++lane) regs.v[r][c][lane] = InputValue(r, c, lane);
  ExecuteSoa(*prog, {constants, kConstants}, 1.0f, kLanes, regs);

  for (int lane = 0; lane < kLanes; ++lane) {
    float in[kInputCount][4];
    for (int r = 0; r < kInputCount; ++r)
      for (int c = 0; c < 4; ++c) in[r][c] = InputValue(r, c, lane);
    float out[kOutputCount][4];
    std::memset(out, 0, sizeof out);
    ExecuteReference(*prog, {constants, kConstants}, 1.0f, in, out);
    for (int r = 0; r < kOutputCount; ++r)
      for (int c = 0; c < 4; ++c)
        if (!Same(out[r][c], regs.o[r][c][lane])) {
          std::fprintf(stderr, "executors differ: lane %d output %d.%c: reference %.9g, SoA %.9g\n", lane, r, "xyzw"[c],
                       static_cast<double>(out[r][c]), static_cast<double>(regs.o[r][c][lane]));
          __builtin_trap();
        }
  }
  return 0;
}
