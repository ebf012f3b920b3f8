// The vs_1_1 assembler proper: preprocessed tokens in, the token stream out.
#pragma once

#include "d3dx9/diagnostics.h"
#include "d3dx9/preprocessor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velpin::d3dx9 {

// Bounds of vs_1_1 as the device reports them.
inline constexpr uint32_t kTempRegisters = 12;
inline constexpr uint32_t kInputRegisters = 16;
inline constexpr uint32_t kConstRegisters = 256;  // the device's MaxVertexShaderConst
inline constexpr uint32_t kTexCoordOutputs = 8;
inline constexpr uint32_t kColorOutputs = 2;
inline constexpr uint32_t kMaxSlots = 128;

// Tags of the debug comment blocks (D3DXSHADER_DEBUG); see README.md.
inline constexpr uint32_t kDebugFilesTag = 0x47424456;  // "VDBG"
inline constexpr uint32_t kDebugLineTag = 0x454E494C;   // "LINE"

// Assembles; returns false (and leaves out empty) when anything was wrong.
// flags: D3DXSHADER_DEBUG adds file and line comments, SKIPVALIDATION drops
// the checks that go beyond the syntax (read ports, declarations, reads
// before writes, oPos, the slot limit).
bool assemble(const std::vector<Token>& tokens, const std::vector<std::string>& names, uint32_t flags,
              Diagnostics& diag, std::vector<uint32_t>& out);

}  // namespace velpin::d3dx9
