// libFuzzer target for the pointer entry that the device uses: the input's
// bytes, as little-endian tokens, stand between a vs_1_1 version token and an
// end token, in a heap buffer of exactly that size. Whatever stands between,
// the scan must stay inside the buffer (the address sanitizer watches its
// edges) and end in a program or a reason.
#include "d3d9/pipeline/shader_exec.h"
#include "d3d9/pipeline/shader_program.h"

#include <cstring>
#include <memory>

using namespace velpin::d3d9::pipeline;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t middle = size / 4;
  if (middle + 2 > kMaxScanTokens) return 0;
  auto tokens = std::make_unique<DWORD[]>(middle + 2);
  tokens[0] = 0xFFFE0101u;
  if (middle) std::memcpy(&tokens[1], data, middle * 4);
  tokens[middle + 1] = 0x0000FFFFu;
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  const HRESULT hr = CompileVertexShader(static_cast<const DWORD*>(tokens.get()), &prog, &reason, 256);
  if (hr < 0) {
    if (reason.empty() || prog) __builtin_trap();
    return 0;
  }
  if (!prog || prog->tokens.size() > middle + 2 || prog->tokens.back() != 0x0000FFFFu) __builtin_trap();
  // What the pointer entry accepts, the sized entry accepts over the same tokens.
  std::shared_ptr<const ShaderProgram> sized;
  if (CompileVertexShader(std::span<const DWORD>(tokens.get(), prog->tokens.size()), &sized, &reason, 256) < 0)
    __builtin_trap();
  static float device[256][4];
  float constants[256][4];
  BuildConstants(*prog, device, 256, constants);
  SoaRegisters regs{};
  ExecuteSoa(*prog, {constants, 256}, 1.0f, kLanes, regs);
  return 0;
}
