// The vs_1_1 engine: validation of hostile streams, and every instruction with
// its special cases through both executors, against values worked out by hand.
#include "d3d9/pipeline/shader_exec.h"
#include "d3d9/pipeline/shader_program.h"
#include "tokens.h"

#include <winerror.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

using namespace velpin::d3d9::pipeline;
using namespace tok;

namespace {

// The top bit is set, so the value is negative as an HRESULT and counts as a failure in the hr < 0
// test in Compile.
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x8876086Cu);

// Goes through the entry that knows the stream's length, with a limit of 96 constants, so streams
// without an end token can be passed too. Returns null on failure; the reason is copied out in
// either case if the caller asks for it.
std::shared_ptr<const ShaderProgram> Compile(const std::vector<DWORD>& t, std::string* reason = nullptr) {
  std::shared_ptr<const ShaderProgram> prog;
  std::string why;
  HRESULT hr = CompileVertexShader(std::span<const DWORD>(t), &prog, &why, 96);
  if (reason) *reason = why;
  if (hr < 0) return nullptr;
  return prog;
}

// Runs one vertex through both executors (the SoA one in lane 5 of a full
// pass) and checks that they agree bit for bit before returning the outputs.
struct Outputs {
  // Indexed by output register, such as kOutPos or kOutT0, and then by component x to w.
  float o[kOutputCount][4];
};
Outputs RunBoth(const ShaderProgram& prog, const float (&v)[kInputCount][4], const float (*consts)[4]) {
  // The table combines the caller's constants with the program's own def values. consts must point
  // to at least 96 rows, as that many are handed over.
  float table[96][4];
  BuildConstants(prog, consts, 96, table);
  Outputs ref;
  // The 1.0f is the default point size, which appears in kOutPts when the program doesn't write
  // it.
  ExecuteReference(prog, {table, 96}, 1.0f, v, ref.o);
  auto regs = std::make_unique<SoaRegisters>();
  // Only lane 5 carries the vertex under test. The others hold 100 plus their lane number, so a
  // result taken from the wrong lane differs from the reference.
  for (int r = 0; r < kInputCount; ++r)
    for (int c = 0; c < 4; ++c)
      for (int l = 0; l < kLanes; ++l) regs->v[r][c][l] = l == 5 ? v[r][c] : 100.0f + l;
  // Once with the constant operands fetched per instruction, once with them
  // spread over the lanes beforehand, as draws run it.
  SoaConstantRows spread;
  SpreadConstants(prog, {table, 96}, spread);
  const SoaConstantRows* const variants[2] = {nullptr, &spread};
  for (const SoaConstantRows* rows : variants) {
    ExecuteSoa(prog, {table, 96}, 1.0f, kLanes, *regs, rows);
    for (int s = 0; s < kOutputCount; ++s)
      for (int c = 0; c < 4; ++c) {
        // The bytes are compared so that -0 against 0 counts as a difference and equal NaNs do
        // not. The check has to be an EXPECT, because an ASSERT can't be used in a function that
        // returns a value.
        EXPECT_EQ(std::memcmp(&ref.o[s][c], &regs->o[s][c][5], 4), 0)
            << "HAL and REF differ at output " << s << "." << c << ": " << ref.o[s][c] << " vs " << regs->o[s][c][5]
            << (rows ? " (spread constants)" : "");
      }
  }
  return ref;
}

// The last word is the end token, so the vector's size is the exact length of the stream. The
// exact-size buffers below depend on that.
const std::vector<DWORD> kWorked = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                                    0x800F0001, 0x90E40000, 0xA0E40004, 0x00000001, 0xC00F0000,
                                    0x80E40001, 0x00000001, 0xD00F0000, 0xA0E40008, 0x0000FFFF};

}  // namespace

TEST(ShaderDecode, WorkedExampleTransformsAndColours) {
  auto prog = Compile(kWorked);
  ASSERT_TRUE(prog);
  // Slots count the expanded cost: the 4 x 4 matrix instruction takes four and the two others one
  // each.
  EXPECT_EQ(prog->slots, 4 + 1 + 1);
  // The program keeps the stream word for word, not a rebuilt form of it.
  EXPECT_EQ(prog->tokens, kWorked);
  float c[96][4] = {};
  // c4..c7: rows of the transposed matrix = scale x by 2, translate y by 3.
  float m[4][4] = {{2, 0, 0, 0}, {0, 1, 0, 3}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Copies sixteen floats in one go and so fills the four consecutive rows c4 to c7.
  std::memcpy(c[4], m, sizeof m);
  float green[4] = {0, 1, 0, 0.5f};
  std::memcpy(c[8], green, sizeof green);
  // Only v0 is given; the remaining inputs are zero. Each output component is one matrix row times
  // (1, 2, 3, 1), so x is 2 x 1 = 2 and y is 2 + 3 x 1 = 5, where the translation counts because w
  // is 1.
  float v[kInputCount][4] = {{1, 2, 3, 1}};
  Outputs out = RunBoth(*prog, v, c);
  EXPECT_EQ(out.o[kOutPos][0], 2.0f);
  EXPECT_EQ(out.o[kOutPos][1], 5.0f);
  EXPECT_EQ(out.o[kOutPos][2], 3.0f);
  EXPECT_EQ(out.o[kOutPos][3], 1.0f);
  EXPECT_EQ(out.o[kOutD0][1], 1.0f);
  EXPECT_EQ(out.o[kOutD0][3], 0.5f);
}

TEST(ShaderDecode, PointerFormStopsAtTheEndToken) {
  // Exactly sized heap copies: under ASan any read past them is caught.
  auto exact = std::make_unique<DWORD[]>(kWorked.size());
  std::memcpy(exact.get(), kWorked.data(), kWorked.size() * 4);
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  EXPECT_EQ(CompileVertexShader(exact.get(), &prog, &reason), S_OK);
  ASSERT_TRUE(prog);
  EXPECT_EQ(prog->tokens.size(), kWorked.size());

  // A single word must be enough to refuse the stream: the version is wrong, and there is no
  // second word to read.
  auto one = std::make_unique<DWORD[]>(1);
  one[0] = 0xFFFF0101;  // a pixel shader
  EXPECT_EQ(CompileVertexShader(one.get(), &prog, &reason), kInvalidCall);
  // prog still held the program compiled above, so this shows that a failed compile clears the
  // caller's pointer and doesn't leave the old program in it.
  EXPECT_FALSE(prog);
  EXPECT_NE(reason.find("pixel"), std::string::npos) << reason;
  EXPECT_EQ(CompileVertexShader(static_cast<const DWORD*>(nullptr), &prog, &reason), kInvalidCall);
}

// Streams whose first token is the version and whose last is the end token,
// but whose stated lengths reach past that end token. Each lies in a heap
// buffer of exactly its size, so under the sanitizers any read beyond the end
// token is caught; through the pointer entry every one is refused.
TEST(ShaderDecode, PointerFormNeverReadsPastTheEndToken) {
  // Declares v0, the register being the third argument. Rows that use an input need it, or they
  // would be refused for an undeclared register and not for their length.
  const auto dcl = Dcl(0, 0, 0);
  const std::vector<DWORD> movPos = {MOV, Dst(RAST, 0), Src(V, 0)};
  struct Case {
    const char* name;
    std::vector<DWORD> tokens;
    const char* words;  // part of the reason
  } cases[] = {
      {"comment of 0x7FFF tokens", {kVersion, 0x7FFFFFFE, 0x00000000, kEnd}, "comment of 32767 tokens runs past the end token"},
      {"def at the end", {kVersion, 0x00000051, 0xA00F0000, kEnd}, "def of 5 tokens runs past the end token"},
      {"dcl at the end", {kVersion, 0x0000001F, kEnd}, "dcl is cut short"},
      {"short comment length", {kVersion, 0x0010FFFE, kEnd}, "comment of 16 tokens runs past the end token"},
      {"comment of one token before the end", {kVersion, 0x0001FFFE, kEnd}, "comment of 1 tokens"},
      {"comment swallowing the end token of a program", Cat({{kVersion}, dcl, movPos, {(2u << 16) | 0xFFFE, 0, kEnd}}), "comment of 2"},
      {"def cut after its register and two values", {kVersion, DEF, Dst(C, 0), F(1), F(2), kEnd}, "def of 5 tokens"},
      {"def with a length field", {kVersion, DEF | (5u << 24), Dst(C, 0), kEnd}, "def of 5 tokens"},
      {"dcl with only its usage", {kVersion, DCL, 0x80000000u, kEnd}, "dcl must name an input register"},
      {"mov without its source", Cat({{kVersion}, dcl, {MOV, Dst(RAST, 0), kEnd}}), "source parameter expected"},
      {"m4x4 without its matrix", Cat({{kVersion}, dcl, {M4X4, Dst(RAST, 0), Src(V, 0), kEnd}}), "source parameter expected"},
      {"parameter tokens only", {kVersion, 0x80000000u, 0x90E40000u, kEnd}, "instruction expected"},
      {"version and end token", {kVersion, kEnd}, "never writes oPos"},
  };
  // As an example, 0x0010FFFE states a comment of 16 words while only the end token follows.
  // Skipping by that length before checking it would leave the four-byte-per-word buffer at once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the table itself: a row without a final end token would give the pointer entry
    // nothing to stop at, and the test would cause the overrun it looks for.
    ASSERT_EQ(c.tokens.back(), kEnd);
    auto exact = std::make_unique<DWORD[]>(c.tokens.size());
    std::memcpy(exact.get(), c.tokens.data(), c.tokens.size() * 4);
    std::shared_ptr<const ShaderProgram> prog;
    std::string reason;
    EXPECT_EQ(CompileVertexShader(exact.get(), &prog, &reason), kInvalidCall);
    EXPECT_FALSE(prog);
    // The wording is checked because many faults share one error code; the text shows that the
    // stream was refused for the intended cause.
    EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
    // The sized entry refuses them as well.
    EXPECT_EQ(CompileVertexShader(std::span<const DWORD>(exact.get(), c.tokens.size()), &prog, &reason), kInvalidCall);
  }

  // Comments and defs that stay before the end token are still read.
  const auto good = Cat({{kVersion, (2u << 16) | 0xFFFE, 0x12345678, 0xDEADBEEF}, dcl, Def(3, 1, 2, 3, 4), movPos, {kEnd}});
  // The valid stream gets an exact-size buffer too, so the length checks are shown to accept a
  // comment and a def that fit without reading further.
  auto exact = std::make_unique<DWORD[]>(good.size());
  std::memcpy(exact.get(), good.data(), good.size() * 4);
  std::shared_ptr<const ShaderProgram> prog;
  std::string reason;
  EXPECT_EQ(CompileVertexShader(exact.get(), &prog, &reason), S_OK) << reason;
  ASSERT_TRUE(prog);
  // Comments are skipped when decoding but stay in the stored tokens.
  EXPECT_EQ(prog->tokens, good);
}

TEST(ShaderDecode, CommentsAndDebugDataAreSkipped) {
  // Payload words that look like an end token or an instruction.
  auto t = Cat({{kVersion, (3u << 16) | 0xFFFE, 0x0000FFFF, 0x00000001, 0xDEADBEEF},
                Dcl(0, 0, 0),
                {(1u << 16) | 0xFFFE, 0x0000FFFF},
                {MOV, Dst(RAST, 0), Src(V, 0)},
                {kEnd}});
  // If the payload were read as code, its 0x0000FFFF would end the program before oPos is written
  // and the compile would fail.
  EXPECT_TRUE(Compile(t));
}

// Compile passes the length along, so rows may stop in the middle of an instruction or lack the
// end token, which the pointer entry could not be given.
TEST(ShaderDecode, HostileStreamsAreRefusedWithAReason) {
  const auto dcl = Dcl(0, 0, 0);
  // Rows with one bad instruction usually add this valid write of oPos, so that a missing position
  // can't be the cause of the refusal.
  const std::vector<DWORD> movPos = {MOV, Dst(RAST, 0), Src(V, 0)};
  std::vector<DWORD> tooLong = Cat({{kVersion}, dcl});
  // exp costs ten slots, so thirteen take 130 and pass the limit of 128 although the stream has
  // few instructions. Twelve plus the final mov would take 121 and fit.
  for (int i = 0; i < 13; ++i) tooLong.insert(tooLong.end(), {EXP, Dst(R, 0), Src(V, 0, "x")});
  tooLong.insert(tooLong.end(), {MOV, Dst(RAST, 0), Src(V, 0), kEnd});
  struct Case {
    const char* name;
    std::vector<DWORD> tokens;
    const char* words;  // part of the reason
  } cases[] = {
      {"empty", {}, "empty"},
      {"version only", {kVersion}, "end token"},
      {"truncated in an instruction", Cat({{kVersion}, dcl, {MOV, Dst(RAST, 0)}}), "cut short"},
      {"truncated dcl", {kVersion, DCL, 0x80000000u}, "cut short"},
      {"truncated def", {kVersion, DEF, Dst(C, 0), 0, 0}, "cut short"},
      {"no end token", Cat({{kVersion}, dcl, movPos}), "end token"},
      {"pixel shader", {0xFFFF0101, kEnd}, "pixel"},
      {"vs_2_0", {0xFFFE0200, kEnd}, "2.0"},
      {"garbage version", {0x12345678, kEnd}, "version"},
      {"comment past the end", Cat({{kVersion}, dcl, movPos, {(40u << 16) | 0xFFFE, kEnd}}), "past the end"},
      {"r12", Cat({{kVersion}, dcl, {MOV, Dst(R, 12), Src(V, 0)}, movPos, {kEnd}}), "r12"},
      {"v16", Cat({{kVersion}, dcl, {MOV, Dst(R, 0), Src(V, 16)}, movPos, {kEnd}}), "v16"},
      {"c96 beyond the device's 96", Cat({{kVersion}, dcl, {MOV, Dst(R, 0), Src(C, 96)}, movPos, {kEnd}}), "c96"},
      {"oT8", Cat({{kVersion}, dcl, {MOV, Dst(TEX, 8), Src(V, 0)}, movPos, {kEnd}}), "oT8"},
      {"oD2", Cat({{kVersion}, dcl, {MOV, Dst(ATTR, 2), Src(V, 0)}, movPos, {kEnd}}), "oD2"},
      {"writing an input", Cat({{kVersion}, dcl, {MOV, Dst(V, 0), Src(V, 0)}, movPos, {kEnd}}), "cannot be written"},
      {"undeclared input", Cat({{kVersion}, dcl, {MOV, Dst(R, 0), Src(V, 1)}, movPos, {kEnd}}), "not declared"},
      {"two constants", Cat({{kVersion}, dcl, {ADD, Dst(R, 0), Src(C, 1), Src(C, 2)}, movPos, {kEnd}}), "constant"},
      {"a0 with .xy", Cat({{kVersion}, dcl, {MOV, Dst(A, 0, "xy"), Src(V, 0)}, movPos, {kEnd}}), ".x"},
      {"a0 by add", Cat({{kVersion}, dcl, {ADD, Dst(A, 0, "x"), Src(V, 0), Src(V, 0)}, movPos, {kEnd}}), "mov"},
      {"relative read before a0", Cat({{kVersion}, dcl, {MOV, Dst(R, 0), Src(C, 3, "xyzw", false, true)}, movPos, {kEnd}}), "a0"},
      {"relative temp", Cat({{kVersion}, dcl, {MOV, Dst(A, 0, "x"), Src(V, 0)}, {MOV, Dst(R, 0), Src(R, 1, "xyzw", false, true)}, movPos, {kEnd}}), "relative"},
      {"no oPos", Cat({{kVersion}, dcl, {MOV, Dst(ATTR, 0), Src(V, 0)}, {kEnd}}), "oPos"},
      {"saturate", Cat({{kVersion}, dcl, {MOV, Dst(RAST, 0) | 0x00100000u, Src(V, 0)}, {kEnd}}), "modifier"},
      {"bias source modifier", Cat({{kVersion}, dcl, {MOV, Dst(RAST, 0), Src(V, 0) | 0x02000000u}, {kEnd}}), "modifier"},
      {"unknown opcode", Cat({{kVersion}, dcl, {32, Dst(R, 0), Src(V, 0), Src(V, 0)}, movPos, {kEnd}}), "opcode 32"},
      {"wrong length field", Cat({{kVersion}, dcl, {MOV | (5u << 24), Dst(RAST, 0), Src(V, 0)}, {kEnd}}), "length"},
      {"parameter where an instruction goes", Cat({{kVersion}, dcl, {Src(V, 0)}, movPos, {kEnd}}), "parameter"},
      {"frc .xyzw", Cat({{kVersion}, dcl, {FRC, Dst(R, 0), Src(V, 0)}, movPos, {kEnd}}), "frc"},
      {"m4x4 onto its own source", Cat({{kVersion}, dcl, {MOV, Dst(R, 1), Src(V, 0)}, {M4X4, Dst(R, 1), Src(R, 1), Src(C, 0)}, movPos, {kEnd}}), "differ"},
      {"m4x4 with a swizzled matrix", Cat({{kVersion}, dcl, {M4X4, Dst(R, 1), Src(V, 0), Src(C, 0, "yyyy")}, movPos, {kEnd}}), "swizzled"},
      {"m4x4 running past c95", Cat({{kVersion}, dcl, {M4X4, Dst(R, 1), Src(V, 0), Src(C, 94)}, movPos, {kEnd}}), "past"},
      {"dcl after an instruction", Cat({{kVersion}, dcl, movPos, Dcl(3, 0, 1), {kEnd}}), "before"},
      {"dcl of an output", {kVersion, DCL, 0x80000000u, Dst(RAST, 0), kEnd}, "input"},
      {"dcl usage 20", {kVersion, DCL, 0x80000014u, Dst(V, 0), kEnd}, "usage"},
      {"same register declared twice", Cat({{kVersion}, dcl, Dcl(3, 0, 0), movPos, {kEnd}}), "twice"},
      {"def of a temp", {kVersion, DEF, Dst(R, 0), 0, 0, 0, 0, kEnd}, "constant"},
      {"more than 128 slots", tooLong, "128"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_FALSE(Compile(c.tokens, &reason)) << c.name;
    EXPECT_NE(reason.find(c.words), std::string::npos) << c.name << ": " << reason;
    // A reason has to be a single line.
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.name;
  }
}

// Each case: instructions that leave their result in oT0 (default 0,0,0,1),
// with v0 = (1, 2, 3, 4), v1 = (0.5, 4, -4, 2.5) and the constants below.
TEST(ShaderExec, EveryInstructionAndItsSpecialCases) {
  // Rows not filled below stay zero, which the relative reads rely on: c21 is 9 in x and 0
  // elsewhere.
  float c[96][4] = {};
  const float c0[4] = {0.5f, -1, 2, 8}, c1[4] = {0, 1, -0.0f, -8}, c2[4] = {0.5f, 0.25f, 0, 2};
  // Holds both 0 and -0 for the special cases of rcp, and -8 for those that depend on the sign.
  std::memcpy(c[0], c0, 16);
  std::memcpy(c[1], c1, 16);
  std::memcpy(c[2], c2, 16);
  // The matrix rows are c4 = (1, 2, 3, 4) to c7 = (13, 14, 15, 16). With v0 = (1, 2, 3, 4) the
  // first row gives 1 + 4 + 9 + 16 = 30, or 14 for the three-component forms, which leave out the
  // last product.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) c[4 + r][k] = static_cast<float>(r * 4 + k + 1);  // rows 1..16
  // Markers that show which row a relative read reached. From base c20, an a0 loaded with 0.5
  // rounds to 1 and reads 9, while -0.5 rounds to 0 and reads 7.
  c[20][0] = 7;
  c[21][0] = 9;
  // Division by zero and the logarithm of zero give the largest finite float, with the matching
  // sign, and not an infinity.
  const float fm = FLT_MAX;
  struct Case {
    const char* name;
    std::vector<DWORD> body;
    // Some values traced: expp of 2.5 gives 2^2 = 4, the fraction 0.5, 2^2.5 and 1. logp of 3
    // gives the exponent 1, the mantissa 1.5, log2(3) and 1. lit of (0.5, 0.25, 0, 2) gives 0.25^2
    // = 0.0625 in z. Components a body doesn't write keep the default 0, 0, 0, 1.
    float expect[4];
  } cases[] = {
      {"mov swizzle negate", {MOV, Dst(TEX, 0), Src(V, 0, "wzyx", true)}, {-4, -3, -2, -1}},
      {"short swizzle repeats", {MOV, Dst(TEX, 0), Src(V, 0, "zy")}, {3, 2, 2, 2}},
      {"write mask keeps the rest", {MOV, Dst(TEX, 0, "yw"), Src(V, 0)}, {0, 2, 0, 4}},
      {"add", {ADD, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {1.5f, 1, 5, 12}},
      {"sub", {SUB, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {0.5f, 3, 1, -4}},
      {"add with negated second source", {ADD, Dst(TEX, 0), Src(V, 0), Src(C, 0, "xyzw", true)}, {0.5f, 3, 1, -4}},
      {"mul", {MUL, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {0.5f, -2, 6, 32}},
      {"mad", {MAD, Dst(TEX, 0), Src(V, 0), Src(C, 0), Src(V, 0)}, {1.5f, 0, 9, 36}},
      {"min", {MIN, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {0.5f, -1, 2, 4}},
      {"max", {MAX, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {1, 2, 3, 8}},
      {"slt", {SLT, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {0, 0, 0, 1}},
      {"sge equal counts", {SGE, Dst(TEX, 0), Src(V, 0), Src(V, 0, "xxzz")}, {1, 1, 1, 1}},
      {"sge", {SGE, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {1, 1, 1, 0}},
      {"dp3", {DP3, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {4.5f, 4.5f, 4.5f, 4.5f}},
      {"dp4", {DP4, Dst(TEX, 0), Src(V, 0), Src(C, 0)}, {36.5f, 36.5f, 36.5f, 36.5f}},
      {"rcp", {RCP, Dst(TEX, 0), Src(V, 0, "y")}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"rcp of 0", {RCP, Dst(TEX, 0), Src(C, 1, "x")}, {fm, fm, fm, fm}},
      {"rcp of -0", {RCP, Dst(TEX, 0), Src(C, 1, "z")}, {fm, fm, fm, fm}},
      {"rcp of 1 exactly", {RCP, Dst(TEX, 0), Src(C, 1, "y")}, {1, 1, 1, 1}},
      {"rcp of a negative", {RCP, Dst(TEX, 0), Src(C, 1, "w")}, {-0.125f, -0.125f, -0.125f, -0.125f}},
      {"rsq", {RSQ, Dst(TEX, 0), Src(V, 0, "w")}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"rsq of a negative takes |x|", {RSQ, Dst(TEX, 0), Src(V, 1, "z")}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"rsq of 0", {RSQ, Dst(TEX, 0), Src(C, 1, "x")}, {fm, fm, fm, fm}},
      {"exp", {EXP, Dst(TEX, 0), Src(V, 0, "z")}, {8, 8, 8, 8}},
      {"log", {LOG, Dst(TEX, 0), Src(C, 0, "w")}, {3, 3, 3, 3}},
      {"log of a negative takes |x|", {LOG, Dst(TEX, 0), Src(C, 1, "w")}, {3, 3, 3, 3}},
      {"log of 0", {LOG, Dst(TEX, 0), Src(C, 1, "x")}, {-fm, -fm, -fm, -fm}},
      {"expp", {EXPP, Dst(TEX, 0), Src(V, 1, "w")}, {4, 0.5f, 5.65685415f, 1}},
      {"expp of a negative", {EXPP, Dst(TEX, 0), Src(C, 2, "y", true)}, {0.5f, 0.75f, 0.840896415f, 1}},
      {"logp", {LOGP, Dst(TEX, 0), Src(V, 0, "z")}, {1, 1.5f, 1.5849625f, 1}},
      {"logp of 0", {LOGP, Dst(TEX, 0), Src(C, 1, "x")}, {-fm, 1, -fm, 1}},
      {"lit", {LIT, Dst(TEX, 0), Src(C, 2)}, {1, 0.5f, 0.0625f, 1}},
      {"lit with N.L <= 0", {LIT, Dst(TEX, 0), Src(C, 2, "zyzw")}, {1, 0, 0, 1}},
      {"lit with N.H <= 0", {LIT, Dst(TEX, 0), Src(C, 2, "xzzw")}, {1, 0.5f, 0, 1}},
      {"dst", {DST, Dst(TEX, 0), Src(V, 1, "yyyy"), Src(C, 2, "xxxx")}, {1, 2, 4, 0.5f}},
      {"frc .xy", {FRC, Dst(TEX, 0, "xy"), Src(C, 2, "yx", true)}, {0.75f, 0.5f, 0, 1}},
      {"m4x4", {M4X4, Dst(TEX, 0), Src(V, 0), Src(C, 4)}, {30, 70, 110, 150}},
      {"m4x3", {M4X3, Dst(TEX, 0, "xyz"), Src(V, 0), Src(C, 4)}, {30, 70, 110, 1}},
      {"m3x4", {M3X4, Dst(TEX, 0), Src(V, 0), Src(C, 4)}, {14, 38, 62, 86}},
      {"m3x3", {M3X3, Dst(TEX, 0, "xyz"), Src(V, 0), Src(C, 4)}, {14, 38, 62, 1}},
      {"m3x2", {M3X2, Dst(TEX, 0, "xy"), Src(V, 0), Src(C, 4)}, {14, 38, 0, 1}},
      {"mov a0 rounds half up, relative read",
       {MOV, Dst(A, 0, "x"), Src(C, 0, "x"), MOV, Dst(TEX, 0), Src(C, 20, "xyzw", false, true)}, {9, 0, 0, 0}},
      {"mov a0 of -0.5 gives 0", {MOV, Dst(A, 0, "x"), Src(C, 2, "x", true), MOV, Dst(TEX, 0), Src(C, 20, "xyzw", false, true)},
       {7, 0, 0, 0}},
      {"relative read out of range gives 0", {MOV, Dst(A, 0, "x"), Src(C, 0, "w"), MOV, Dst(TEX, 0), Src(C, 90, "xyzw", false, true)},
       {0, 0, 0, 0}},
      {"negative relative index gives 0", {MOV, Dst(A, 0, "x"), Src(C, 1, "w"), MOV, Dst(TEX, 0), Src(C, 2, "xyzw", false, true)},
       {0, 0, 0, 0}},
      {"sources are read before the write",
       {MOV, Dst(R, 0), Src(V, 0), ADD, Dst(R, 0), Src(R, 0), Src(R, 0, "yzwx"), MOV, Dst(TEX, 0), Src(R, 0)}, {3, 5, 7, 5}},
      {"temporaries start at zero", {MOV, Dst(TEX, 0), Src(R, 7)}, {0, 0, 0, 0}},
      {"nop", {NOP}, {0, 0, 0, 1}},
  };
  for (const Case& k : cases) {
    // Both inputs are declared and oPos is written before the body, because a program without
    // either would be refused before the instruction could be tried.
    auto t = Cat({{kVersion}, Dcl(0, 0, 0), Dcl(3, 0, 1), {MOV, Dst(RAST, 0), Src(V, 0)}, k.body, {kEnd}});
    std::string reason;
    auto prog = Compile(t, &reason);
    ASSERT_TRUE(prog) << k.name << ": " << reason;
    float v[kInputCount][4] = {{1, 2, 3, 4}, {0.5f, 4, -4, 2.5f}};
    // Names the case in failures reported from inside RunBoth as well.
    SCOPED_TRACE(k.name);
    Outputs out = RunBoth(*prog, v, c);
    for (int i = 0; i < 4; ++i) {
      float got = out.o[kOutT0][i];
      // Ordinary results get a relative tolerance, which leaves room for the reduced precision of
      // expp and logp. For FLT_MAX a thousandth would still be an enormous range, so those values
      // must match exactly.
      if (std::fabs(k.expect[i]) < 1e30f) {
        EXPECT_NEAR(got, k.expect[i], std::fabs(k.expect[i]) * 1e-3f + 1e-6f) << k.name << " ." << "xyzw"[i];
      } else {
        EXPECT_EQ(got, k.expect[i]) << k.name << " ." << "xyzw"[i];
      }
    }
  }
}

// All sources have to be read before any component is written. In the first case, writing x = 2
// straight away and then copying x into z would give 2 where 1 is expected. Components outside the
// write mask must keep their old value.
TEST(ShaderExec, ATemporaryReadAndWrittenByOneInstruction) {
  // r0 = (1, 2, 3, 4), r1 = (0.5, 4, -4, 2.5); then an instruction that reads
  // r0 (swizzled, negated) and writes part of r0; the result goes to oT0.
  float c[96][4] = {};
  const float c0[4] = {0.5f, -1, 2, 8};
  std::memcpy(c[0], c0, 16);
  struct Case {
    const char* name;
    std::vector<DWORD> body;
    float expect[4];
  } cases[] = {
      {"mov rotating the components", {MOV, Dst(R, 0, "xyz"), Src(R, 0, "yzxw")}, {2, 3, 1, 4}},
      {"add of itself swizzled", {ADD, Dst(R, 0, "xw"), Src(R, 0, "wzyx"), Src(R, 0)}, {5, 2, 3, 5}},
      {"sub of itself negated", {SUB, Dst(R, 0), Src(R, 0, "xyzw", true), Src(R, 0, "wwww")}, {-5, -6, -7, -8}},
      {"mul with another temporary", {MUL, Dst(R, 0, "yz"), Src(R, 1), Src(R, 0, "zyxw")}, {1, 8, -4, 4}},
      {"mad reading it three times", {MAD, Dst(R, 0), Src(R, 0, "yxwz"), Src(R, 0), Src(R, 0, "xxxx", true)}, {1, 1, 11, 11}},
      {"max against a constant", {MAX, Dst(R, 0, "xz"), Src(R, 0, "wyxz"), Src(C, 0)}, {4, 2, 2, 4}},
      {"dp3 into one component", {DP3, Dst(R, 0, "y"), Src(R, 0), Src(R, 1)}, {1, -3.5f, 3, 4}},
      {"rcp into two components", {RCP, Dst(R, 0, "xw"), Src(R, 0, "y")}, {0.5f, 2, 3, 0.5f}},
      {"frc of itself", {FRC, Dst(R, 0, "xy"), Src(R, 0, "yxzw", true)}, {0, 0, 3, 4}},
      {"written elsewhere, read in place", {ADD, Dst(R, 2), Src(R, 0), Src(R, 1), MOV, Dst(R, 0), Src(R, 2)}, {1.5f, 6, -1, 6.5f}},
      {"partly written and unwritten ones read 0", {MOV, Dst(R, 3, "x"), Src(R, 0, "w"), ADD, Dst(R, 0), Src(R, 3), Src(R, 11)},
       {4, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    // The prologue copies the inputs into r0 and r1, and a final mov brings r0 out, so unwritten
    // components can be seen as well as written ones.
    auto t = Cat({{kVersion}, Dcl(0, 0, 0), Dcl(3, 0, 1),
                  {MOV, Dst(RAST, 0), Src(V, 0), MOV, Dst(R, 0), Src(V, 0), MOV, Dst(R, 1), Src(V, 1)}, k.body,
                  {MOV, Dst(TEX, 0), Src(R, 0)}, {kEnd}});
    std::string reason;
    auto prog = Compile(t, &reason);
    ASSERT_TRUE(prog) << k.name << ": " << reason;
    float v[kInputCount][4] = {{1, 2, 3, 4}, {0.5f, 4, -4, 2.5f}};
    SCOPED_TRACE(k.name);
    Outputs out = RunBoth(*prog, v, c);
    // Exact equality is right here, since all the values and intermediate results can be held
    // exactly in a float.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.o[kOutT0][i], k.expect[i]) << k.name << " ." << "xyzw"[i];
  }
}

TEST(ShaderExec, PowerIsClampedInLit) {
  // 0.5^127.9961 is tiny but not zero; 0.5^200 would underflow to 0.
  auto t = Cat({{kVersion}, Dcl(0, 0, 0), {MOV, Dst(RAST, 0), Src(V, 0), LIT, Dst(TEX, 0), Src(V, 0)}, {kEnd}});
  auto prog = Compile(t);
  ASSERT_TRUE(prog);
  float c[96][4] = {};
  // lit takes N.L from x, N.H from y and the power from w, so this asks for 0.5^200. That is
  // 2^-200, below the smallest float of 2^-149, and so would become 0.
  float v[kInputCount][4] = {{1, 0.5f, 0, 200}};
  Outputs out = RunBoth(*prog, v, c);
  // The clamped result, about 2^-128, lies under the smallest normal float. It is non-zero only as
  // long as the executors don't flush denormals to zero.
  EXPECT_FLOAT_EQ(out.o[kOutT0][2], std::pow(0.5f, 127.9961f));
}

TEST(ShaderExec, ReducedPrecisionClearsLowMantissaBits) {
  auto t = Cat({{kVersion}, Dcl(0, 0, 0), {MOV, Dst(RAST, 0), Src(V, 0), EXPP, Dst(TEX, 0), Src(V, 0, "x"),
                                           LOGP, Dst(TEX, 1), Src(V, 0, "y")}, {kEnd}});
  auto prog = Compile(t);
  ASSERT_TRUE(prog);
  float c[96][4] = {};
  float v[kInputCount][4] = {{0.3f, 6.0f, 0, 0}};
  Outputs out = RunBoth(*prog, v, c);
  // The floats are copied into integers to look at their bits, which a numeric comparison could
  // not show.
  DWORD ez, lz;
  std::memcpy(&ez, &out.o[kOutT0][2], 4);
  std::memcpy(&lz, &out.o[kOutT0 + 1][2], 4);
  EXPECT_EQ(ez & 0xFF, 0u);
  EXPECT_EQ(lz & 0xFF, 0u);
  EXPECT_NEAR(out.o[kOutT0][2], std::exp2(0.3f), 1e-4f);
  EXPECT_NEAR(out.o[kOutT0 + 1][2], std::log2(6.0f), 1e-4f);
}

TEST(ShaderExec, DefOverridesUploadedConstantsAndOutputsTakeDefaults) {
  auto t = Cat({{kVersion}, Def(3, 0.25f, 0.5f, 0.75f, 1), Dcl(0, 0, 0),
                {MOV, Dst(RAST, 0), Src(V, 0), MOV, Dst(TEX, 2), Src(C, 3), MOV, Dst(TEX, 3), Src(C, 4)}, {kEnd}});
  auto prog = Compile(t);
  ASSERT_TRUE(prog);
  float c[96][4] = {};
  // Both rows are uploaded with the same 9, so a difference between the two outputs can come only
  // from the def of c3.
  for (int k = 0; k < 4; ++k) c[3][k] = c[4][k] = 9.0f;
  float v[kInputCount][4] = {{1, 2, 3, 4}};
  Outputs out = RunBoth(*prog, v, c);
  EXPECT_EQ(out.o[kOutT0 + 2][1], 0.5f);  // the def wins
  EXPECT_EQ(out.o[kOutT0 + 3][1], 9.0f);  // uploaded where no def
  // Outputs the program never writes still have defined values: the first colour is white, the
  // second zero, and texture coordinates are (0, 0, 0, 1).
  const float d0[4] = {1, 1, 1, 1}, d1[4] = {0, 0, 0, 0}, t0[4] = {0, 0, 0, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out.o[kOutD0][k], d0[k]);
    EXPECT_EQ(out.o[kOutD1][k], d1[k]);
    EXPECT_EQ(out.o[kOutT0][k], t0[k]);
  }
  EXPECT_EQ(out.o[kOutFog][0], 1.0f);
  // This default is the point size passed to the executors by RunBoth.
  EXPECT_EQ(out.o[kOutPts][0], 1.0f);
}

TEST(ShaderExec, ARunOverTheSameRegistersResetsOnlyTheOutputsTheProgramWrites) {
  // Partly written colour and texture outputs: a second run over the same
  // registers, told that the rest still hold their defaults, gives exactly
  // what a run over fresh registers gives.
  auto t = Cat({{kVersion}, Dcl(0, 0, 0),
                {MOV, Dst(RAST, 0), Src(V, 0), MOV, Dst(ATTR, 0, "xz"), Src(V, 0, "wzyx", true), MOV, Dst(TEX, 1, "y"),
                 Src(V, 0), MOV, Dst(RAST, 1, "x"), Src(V, 0, "y")},
                {kEnd}});
  auto prog = Compile(t);
  ASSERT_TRUE(prog);
  float c[96][4] = {};
  // The value differs by lane and component, so swapped lanes or components would show in the
  // comparison.
  auto fill = [](SoaRegisters& regs, float base) {
    for (int r = 0; r < kInputCount; ++r)
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < kLanes; ++l) regs.v[r][k][l] = base + static_cast<float>(l * 4 + k) * 0.01f;
  };
  auto reused = std::make_unique<SoaRegisters>();
  auto fresh = std::make_unique<SoaRegisters>();
  fill(*reused, -0.5f);
  // The first run must be a full one: it is what puts the defaults into the outputs. The constants
  // are passed without BuildConstants, as this program has no def and reads no constant.
  ExecuteSoa(*prog, {c, 96}, 2.0f, kLanes, *reused);
  fill(*reused, 0.25f);
  // The final argument promises that the same program, with the same point size, has already run
  // over these registers. The inputs were changed in between, so results left over from the first
  // run would not match.
  ExecuteSoa(*prog, {c, 96}, 2.0f, kLanes, *reused, nullptr, true);
  fill(*fresh, 0.25f);
  // Fills the outputs with a non-default pattern, so the run without that promise has to reset
  // each of them itself.
  std::memset(fresh->o, 0x7F, sizeof fresh->o);
  ExecuteSoa(*prog, {c, 96}, 2.0f, kLanes, *fresh);
  // All outputs, components and lanes are compared at once, including those the program never
  // touches.
  EXPECT_EQ(std::memcmp(reused->o, fresh->o, sizeof fresh->o), 0);
  EXPECT_EQ(fresh->o[kOutD0][1][0], 1.0f);  // not written: the default
  // The point size given to the run, 2, and not a fixed 1.
  EXPECT_EQ(fresh->o[kOutPts][0][0], 2.0f);
}

TEST(ShaderExec, ColourOutputsAreSaturated) {
  auto t = Cat({{kVersion}, Dcl(0, 0, 0),
                {MOV, Dst(RAST, 0), Src(V, 0), MOV, Dst(ATTR, 0), Src(V, 0, "xyzw", true), MOV, Dst(ATTR, 1), Src(V, 0)},
                {kEnd}});
  auto prog = Compile(t);
  ASSERT_TRUE(prog);
  float c[96][4] = {};
  // oD0 receives the negated input (-2, -0.25, 3, -0.5) and oD1 the input itself. Clamped to the
  // range 0 to 1 they become (0, 0, 1, 0) and (1, 0.25, 0, 0.5), so both limits are reached and
  // values in between pass unchanged.
  float v[kInputCount][4] = {{2, 0.25f, -3, 0.5f}};
  Outputs out = RunBoth(*prog, v, c);
  const float d0[4] = {0, 0, 1, 0}, d1[4] = {1, 0.25f, 0, 0.5f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(out.o[kOutD0][k], d0[k]);
    EXPECT_EQ(out.o[kOutD1][k], d1[k]);
  }
}
