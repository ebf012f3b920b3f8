// libFuzzer target: any byte string, read as little-endian tokens, must be
// either accepted and runnable or refused with a reason; never a crash.
#include "d3d9/pipeline/shader_exec.h"
#include "d3d9/pipeline/shader_program.h"

#include <cstring>
#include <vector>

using namespace velpin::d3d9::pipeline;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<DWORD> tokens(size / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  HRESULT hr = CompileVertexShader(std::span<const DWORD>(tokens), &prog, &reason, 96);
  if (hr < 0) {
    if (reason.empty() || prog) __builtin_trap();
    return 0;
  }
  // An accepted program must run on both executors without faults.
  static float device[96][4];
  float constants[96][4];
  BuildConstants(*prog, device, 96, constants);
  SoaRegisters regs{};
  ExecuteSoa(*prog, {constants, 96}, 1.0f, kLanes, regs);
  float in[kInputCount][4] = {};
  float out[kOutputCount][4];
  ExecuteReference(*prog, {constants, 96}, 1.0f, in, out);
  return 0;
}
