// The vs_1_1 engine's decoded program: the device validates a token stream once
// at CreateVertexShader and keeps this form; every draw runs it.
#pragma once

#include <windef.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velpin::d3d9::pipeline {

// Register files as the executors see them.
enum class RegFile : std::uint8_t { Temp, Input, Const, Addr, Output };

// Output register slots (oPos, oFog, oPts, oD0, oD1, oT0..oT7).
enum OutputSlot : std::uint8_t {
  kOutPos = 0,
  kOutFog = 1,
  kOutPts = 2,
  kOutD0 = 3,
  kOutD1 = 4,
  kOutT0 = 5,
  kOutputCount = 13
};

constexpr int kTempCount = 12;
constexpr int kInputCount = 16;
constexpr int kMaxConstants = 256;
constexpr std::size_t kMaxScanTokens = 65536;
constexpr int kMaxSlots = 128;

// Decoded opcodes. The matrix macros are expanded into Dp3/Dp4 rows at decode
// time, so the executors never see them.
enum class Op : std::uint8_t {
  Nop, Mov, MovA0, Add, Sub, Mad, Mul, Rcp, Rsq, Dp3, Dp4, Min, Max, Slt, Sge,
  Exp, Log, Lit, Dst, Frc, Expp, Logp
};

struct SrcOperand {
  RegFile file = RegFile::Temp;
  bool negate = false;
  bool relative = false;  // c[a0.x + index]
  std::uint16_t index = 0;
  std::array<std::uint8_t, 4> swizzle{0, 1, 2, 3};
};

struct DstOperand {
  RegFile file = RegFile::Temp;
  std::uint8_t mask = 0xF;  // bit 0 = x ... bit 3 = w
  std::uint16_t index = 0;  // for Output: an OutputSlot
};

struct Instruction {
  Op op = Op::Nop;
  std::uint8_t sourceCount = 0;
  DstOperand dst;
  std::array<SrcOperand, 3> src;
};

struct InputDecl {
  std::uint8_t usage = 0;
  std::uint8_t usageIndex = 0;
  std::uint8_t reg = 0;
};

struct ConstantDef {
  std::uint16_t reg = 0;
  std::array<float, 4> value{};
};

struct ShaderProgram {
  std::vector<DWORD> tokens;  // the stream as given, end token included
  std::vector<Instruction> code;
  std::vector<InputDecl> inputs;
  std::vector<ConstantDef> defs;
  std::uint32_t outputsWritten = 0;  // bit per OutputSlot
  int slots = 0;
  bool usesAddress = false;
};

// Validates a vs_1_1 stream and decodes it. The device API gives no length:
// the stream's extent is found first by reading one token at a time up to the
// end token (at most kMaxScanTokens), and a comment or def whose stated length
// would take in that end token is refused, so no word past it is ever read.
// The decoder then sees exactly those tokens. On failure *reason gets one line
// saying why.
HRESULT CompileVertexShader(const DWORD* tokens, std::shared_ptr<const ShaderProgram>* out,
                            std::string* reason, int maxConstants = kMaxConstants);

// The same over a stream of known length (token files, the fuzz target): never
// reads outside `tokens`.
HRESULT CompileVertexShader(std::span<const DWORD> tokens, std::shared_ptr<const ShaderProgram>* out,
                            std::string* reason, int maxConstants = kMaxConstants);

}  // namespace velpin::d3d9::pipeline
