// The vs_1_1 assembler and its preprocessor: token words computed from the
// token format by hand, exact error lines, includes, hostile input.
#include <d3dx9shader.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Words = std::vector<uint32_t>;

// Owned copy of what one assembler call returned, so that tests can compare plain values after the
// COM buffers are gone. The assemble helper and the file tests both fill it through collect. The
// defaults describe a failed call with no output, so a field that was never filled cannot pass for
// a success.
struct Result {
  HRESULT hr = E_FAIL;
  Words words;
  std::string errors;
  // Kept apart from words because an absent code buffer and an empty one both leave words empty.
  // The failure tests require the buffer itself to be absent.
  bool code_null = true;
};

// Takes over the caller's reference to each buffer: the contents are copied out first, then the
// buffer is released, so neither pointer may be used afterwards. Either one may be null, which
// leaves the matching fields at their defaults.
Result collect(HRESULT hr, ID3DXBuffer* code, ID3DXBuffer* errors) {
  Result r;
  r.hr = hr;
  if (code) {
    r.code_null = false;
    // The division rounds down and the copy takes its length from the vector, so a size that is
    // not a multiple of four is never read past its end. The expectation two lines below then
    // reports such a size.
    r.words.resize(code->GetBufferSize() / 4);
    std::memcpy(r.words.data(), code->GetBufferPointer(), r.words.size() * 4);
    EXPECT_EQ(code->GetBufferSize() % 4, 0u);
    code->Release();
  }
  if (errors) {
    const char* text = static_cast<const char*>(errors->GetBufferPointer());
    // The reported size of the error text counts its terminating NUL. This is checked because the
    // next line reads the buffer as a C string.
    EXPECT_EQ(text[errors->GetBufferSize() - 1], '\0');
    r.errors = text;
    errors->Release();
  }
  return r;
}

// Runs the in-memory entry point and hands both buffers to collect. The length comes from the
// string's size, not from a search for a terminator, so a source with NUL bytes inside it reaches
// the assembler whole.
Result assemble(const std::string& src, DWORD flags = 0, const D3DXMACRO* defines = nullptr,
                ID3DXInclude* include = nullptr) {
  // Both start as null because collect decides by the pointer whether there is anything to copy
  // and release.
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  HRESULT hr = D3DXAssembleShader(src.data(), static_cast<UINT>(src.size()), defines, include, flags, &code, &errors);
  return collect(hr, code, errors);
}

// The literal is above the largest signed 32-bit value, so it is written unsigned and cast. As an
// HRESULT it is negative, which is what FAILED tests for.
const HRESULT D3DERR_INVALIDCALL_VALUE = static_cast<HRESULT>(0x8876086Cu);

// The version token holds 0xFFFE for a vertex shader in its high half, then the major and minor
// version in one byte each. The end token closes the stream.
constexpr uint32_t kVersion = 0xFFFE0101, kEnd = 0x0000FFFF;

// Every case starts with a declared v0 and ends by writing oPos from it.
const char* kPrefix = "vs_1_1\ndcl_position v0\n";
// The leading newline ends the last statement of a body, so the bodies in the tables need none of
// their own. The write to oPos is there because validation rejects a shader that leaves any part
// of it unwritten.
const char* kSuffix = "\nmov oPos, v0\n";
// Builds the stream expected for kPrefix, a body and kSuffix. The literal words here are the
// encoding of those two strings: version and dcl (1 + 3 words) in front, mov oPos, v0 and the end
// token (3 + 1) behind. A change to either string needs the same change here.
Words wrap(const Words& body) {
  Words w{kVersion, 0x0000001F, 0x80000000, 0x900F0000};
  w.insert(w.end(), body.begin(), body.end());
  w.insert(w.end(), {0x00000001, 0xC00F0000, 0x90E40000, kEnd});
  return w;
}

// Shared expected stream for many spellings of one shader. In a parameter word the low bits give
// the register number and the top byte its type; bits 16 up hold the write mask of a destination
// or the swizzle of a source, two bits per component. So 0x800F0001 is r1 with all four components
// written, and 0xA0E40004 is c4 read as .xyzw, since 0xE4 is 3, 2, 1, 0 from the top bits down.
const Words kReference = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0x800F0000,
                          0x90E40000, 0x00000014, 0x800F0001, 0x90E40000, 0xA0E40004, 0x00000001,
                          0xC00F0000, 0x80E40001, 0x00000001, 0xD00F0000, 0xA0E40008, 0x0000FFFF};

TEST(Assembler, ReferenceShaderWordForWord) {
  const std::string src =
      "vs_1_1\t\t\t// version\n"
      "dcl_position v0\t\t// input\n"
      "mov r0, v0\t\t// temporary\n"
      "m4x4 r1, v0, c4\t\t// transform\n"
      "mov oPos, r1\t\t// position\n"
      "mov oD0, c8\t\t// colour\n";
  Result r = assemble(src);
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  EXPECT_EQ(r.words, kReference);
  // Guards the table as well as the assembler: 1 version + 3 dcl + 3 mov + 4 m4x4 + 3 mov + 3 mov
  // + 1 end = 18 words, or 72 bytes.
  EXPECT_EQ(r.words.size() * 4, 72u);
  EXPECT_TRUE(r.errors.empty());

  // The worked example without the mov to r0: 15 tokens.
  r = assemble("vs_1_1\ndcl_position v0\nm4x4 r1, v0, c4\nmov oPos, r1\nmov oD0, c8\n");
  Words example = kReference;
  // Words 0 to 3 are the version and the dcl, so 4, 5 and 6 are the mov to r0. Nothing later reads
  // r0, and every other word stays as it was.
  example.erase(example.begin() + 4, example.begin() + 7);
  EXPECT_EQ(r.words, example);

  // Exactly the given length is read: the text after it is not seen.
  std::string longer = src + "garbage that is not assembly";
  ID3DXBuffer* code = nullptr;
  // The pointer is to the longer text but the length is that of src, so reading on would meet an
  // unknown instruction and fail. The last argument also shows that a caller may pass null when it
  // does not want the error text.
  ASSERT_EQ(D3DXAssembleShader(longer.data(), static_cast<UINT>(src.size()), nullptr, nullptr, 0, &code, nullptr), S_OK);
  code->Release();
}

// Every variant must give exactly kReference, so case, spacing, comments and line ends may leave
// no trace in the tokens. An explicit .XYZW is the same as no swizzle, and the CRLF variant ends
// without a final newline.
TEST(Assembler, SpellingsCaseAndLineEnds) {
  struct Case {
    const char* name;
    std::string src;
  } cases[] = {
      {"uppercase", "VS_1_1\nDCL_POSITION V0\nMOV R0, V0\nM4X4 R1, V0, C4\nMOV OPOS, R1\nMOV OD0, C8.XYZW\n"},
      {"dotted version, mixed case", "vs.1.1\nDcl_Position v0\nMov r0, v0\nm4x4 r1, v0, c4\nmov oPos, r1\nmov oD0, c8\n"},
      {"CRLF and semicolon comments",
       "vs_1_1 ; version\r\ndcl_position v0\r\nmov r0,v0\r\n  m4x4   r1 ,v0,  c4\r\nmov oPos, r1 ; out\r\nmov oD0, c8"},
      {"bare CR line ends", "vs_1_1\rdcl_position v0\rmov r0, v0\rm4x4 r1, v0, c4\rmov oPos, r1\rmov oD0, c8\r"},
      {"block comments and blank lines",
       "/* header\n   comment */ vs_1_1\n\n\ndcl_position v0 /* in */\nmov r0, v0\nm4x4 r1, v0, c4\nmov oPos, r1\nmov oD0, c8\n"},
  };
  for (const Case& c : cases) {
    Result r = assemble(c.src);
    EXPECT_EQ(r.hr, S_OK) << c.name << ": " << r.errors;
    EXPECT_EQ(r.words, kReference) << c.name;
  }
}

// Checks the encoding of each operand form. Bodies often begin with mov r0, v0 because validation
// rejects a temporary that is read before it is written. A short swizzle repeats its last
// component: r0.yx is read as y, x, x, x and gives 0x80010000. A negated source sets 0x01000000,
// as in 0xA1000002 for -c2.x.
TEST(Assembler, InstructionsRegistersAndOperands) {
  struct Case {
    const char* name;
    const char* body;
    // Expected words of the body alone; wrap adds the rest. Relative addressing shows as 0x2000
    // beside the constant offset, so c[a0.x + 2 * 3] ends in 0x2006, while c[2 + 3] is folded to
    // plain c5. oFog and oPts share the register type of oPos and differ only in number, 1 and 2.
    Words words;
  } cases[] = {
      {"vector arithmetic",
       "mov r0, v0\nadd r1, r0, c1\nsub r1, r0, -c2.x\nmad r2, r0, c3, r1\nmul r2.xy, r0.yx, c4.zw\n"
       "min r3, r0, c5\nmax r3, r3, c5.w\nslt r4, r0, c6\nsge r4, r0, c6",
       {0x01, 0x800F0000, 0x90E40000, 0x02, 0x800F0001, 0x80E40000, 0xA0E40001, 0x03, 0x800F0001, 0x80E40000,
        0xA1000002, 0x04, 0x800F0002, 0x80E40000, 0xA0E40003, 0x80E40001, 0x05, 0x80030002, 0x80010000,
        0xA0FE0004, 0x0A, 0x800F0003, 0x80E40000, 0xA0E40005, 0x0B, 0x800F0003, 0x80E40003, 0xA0FF0005, 0x0C,
        0x800F0004, 0x80E40000, 0xA0E40006, 0x0D, 0x800F0004, 0x80E40000, 0xA0E40006}},
      {"dot products, scalar and special instructions",
       "mov r0, v0\ndp3 r5.x, r0, c7\ndp4 r5.y, r0, c7\nrcp r6.x, r5.x\nrsq r6.y, r5.y\nexp r6.z, r5.x\n"
       "log r6.w, r5.y\nexpp r7, r5.x\nlogp r7, c0.w\nlit r8, r0\ndst r8, r0, c1\nfrc r9.xy, r0\nfrc r9.y, r0\nnop",
       {0x01, 0x800F0000, 0x90E40000, 0x08, 0x80010005, 0x80E40000, 0xA0E40007, 0x09, 0x80020005, 0x80E40000,
        0xA0E40007, 0x06, 0x80010006, 0x80000005, 0x07, 0x80020006, 0x80550005, 0x0E, 0x80040006, 0x80000005,
        0x0F, 0x80080006, 0x80550005, 0x4E, 0x800F0007, 0x80000005, 0x4F, 0x800F0007, 0xA0FF0000, 0x10,
        0x800F0008, 0x80E40000, 0x11, 0x800F0008, 0x80E40000, 0xA0E40001, 0x13, 0x80030009, 0x80E40000, 0x13,
        0x80020009, 0x80E40000, 0x00}},
      // A matrix macro without a mask is written with the components it computes.
      {"matrix macros",
       "m4x4 r0, v0, c0\nm4x3 r1, v0, c4\nm3x4 r2, v0, c8\nm3x3 r3.xyz, v0, c12\nm3x2 r4, v0, c16\n"
       "m4x4 r5, r0, c20",
       {0x14, 0x800F0000, 0x90E40000, 0xA0E40000, 0x15, 0x80070001, 0x90E40000, 0xA0E40004, 0x16, 0x800F0002,
        0x90E40000, 0xA0E40008, 0x17, 0x80070003, 0x90E40000, 0xA0E4000C, 0x18, 0x80030004, 0x90E40000,
        0xA0E40010, 0x14, 0x800F0005, 0x80E40000, 0xA0E40014}},
      {"output registers and range ends",
       "mov oD0, c0\nmov oD1.xyz, c1\nmov oT0.xy, c2\nmov oT7, c3\nmov oFog.x, c4.x\nmov oPts.x, c5.y\n"
       "mov r11, c255",
       {0x01, 0xD00F0000, 0xA0E40000, 0x01, 0xD0070001, 0xA0E40001, 0x01, 0xE0030000, 0xA0E40002, 0x01,
        0xE00F0007, 0xA0E40003, 0x01, 0xC0010001, 0xA0000004, 0x01, 0xC0010002, 0xA0550005, 0x01, 0x800F000B,
        0xA0E400FF}},
      {"relative addressing and index expressions",
       "mov a0.x, c0.x\nmov r0, c[a0.x]\nmov r0, c[a0.x + 10]\nmov r0, c[10 + a0.x].x\nmov r0, c12[a0.x]\n"
       "mov r0, -c[a0.x + 2 * 3].xyzz\nmov r0, c[2 + 3]\nm4x4 r1, v0, c[a0.x + 4]",
       {0x01, 0xB0010000, 0xA0000000, 0x01, 0x800F0000, 0xA0E42000, 0x01, 0x800F0000, 0xA0E4200A, 0x01,
        0x800F0000, 0xA000200A, 0x01, 0x800F0000, 0xA0E4200C, 0x01, 0x800F0000, 0xA1A42006, 0x01, 0x800F0000,
        0xA0E40005, 0x14, 0x800F0001, 0x90E40000, 0xA0E42004}},
      {"swizzle forms",
       "mov r0, c0.bgra\nmov r0, c0.w\nmov r0, c0.xy\nmov r0, c0.ywx\nmov r0, -c0.rgba\nmov r0, c0.xyzw",
       {0x01, 0x800F0000, 0xA0C60000, 0x01, 0x800F0000, 0xA0FF0000, 0x01, 0x800F0000, 0xA0540000, 0x01,
        0x800F0000, 0xA00D0000, 0x01, 0x800F0000, 0xA1E40000, 0x01, 0x800F0000, 0xA0E40000}},
      {"def literals",
       "def c0, 1, -2, 0.5f, 1e2\ndef c255, -0.0, .25, 3.f, -1.5e-1",
       {0x51, 0xA00F0000, 0x3F800000, 0xC0000000, 0x3F000000, 0x42C80000, 0x51, 0xA00F00FF, 0x80000000,
        0x3E800000, 0x40400000, 0xBE19999A}},
  };
  for (const Case& c : cases) {
    Result r = assemble(std::string(kPrefix) + c.body + kSuffix);
    // A fatal check, so the first body that fails to assemble ends the test before its missing
    // words are compared.
    ASSERT_EQ(r.hr, S_OK) << c.name << ": " << r.errors;
    EXPECT_EQ(r.words, wrap(c.words)) << c.name;
  }
}

// One dcl for each of the sixteen input registers, so that a single stream covers every usage
// name, a usage index in the middle of the range and the highest index, 15.
TEST(Assembler, DeclarationsForEveryUsage) {
  const std::string src =
      "vs_1_1\ndcl_position v0\ndcl_blendweight v1\ndcl_blendindices v2\ndcl_normal v3\ndcl_psize v4\n"
      "dcl_texcoord v5\ndcl_tangent v6\ndcl_binormal v7\ndcl_tessfactor v8\ndcl_positiont v9\ndcl_color v10\n"
      "dcl_fog v11\ndcl_depth v12\ndcl_sample v13\ndcl_texcoord1 v14\ndcl_color15 v15.xy\nmov oPos, v0\n";
  Result r = assemble(src);
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  Words expected{kVersion};
  // The usage number sits in the low bits and the usage index from bit 16 up. The first fourteen
  // entries count up with the register; then texcoord1 gives 0x80010005 and color15 gives
  // 0x800F000A.
  const uint32_t usage[] = {0x80000000, 0x80000001, 0x80000002, 0x80000003, 0x80000004, 0x80000005,
                            0x80000006, 0x80000007, 0x80000008, 0x80000009, 0x8000000A, 0x8000000B,
                            0x8000000C, 0x8000000D, 0x80010005, 0x800F000A};
  // Each declaration is the dcl opcode, the usage word and the destination register. Only v15 is
  // declared with a mask, .xy, so its mask bits are 3 in place of F.
  for (uint32_t v = 0; v < 16; ++v) expected.insert(expected.end(), {0x1F, usage[v], (v == 15 ? 0x90030000 : 0x900F0000) | v});
  expected.insert(expected.end(), {0x01, 0xC00F0000, 0x90E40000, kEnd});
  EXPECT_EQ(r.words, expected);
}

// Unlike the spelling test, these sources reach kReference only if macros and conditionals are
// resolved. With LEVEL as 2, the last #elif reads (2 << 1) - 3 == 1 ? 1 : 0, which is 1, so its
// branch supplies the mov. ADD4(ADD4(0)) comes to 8 and selects c8. Branches not taken hold text
// that would be an error, including an #error and a nested #if with its own #endif.
TEST(Assembler, PreprocessorFeatures) {
  // Each source must assemble to the reference stream.
  struct Case {
    const char* name;
    std::string src;
  } cases[] = {
      {"object and function-like macros with continuation",
       "#define POS v0\n#define XFORM(dst, src, base) \\\n   m4x4 dst, src, c##base\n#define COLOR c8\n"
       "vs_1_1\ndcl_position POS\nmov r0, POS\nXFORM(r1, POS, 4)\nmov oPos, r1\nmov oD0, COLOR\n"},
      {"conditionals with defined() and arithmetic",
       "#define LEVEL 2\nvs_1_1\n#if defined(LEVEL) && LEVEL * 2 == 4 && !defined NOPE\ndcl_position v0\n#else\n"
       "bad\n#endif\n#ifdef NOPE\nbad\n#elif LEVEL > 5\nbad\n#elif (LEVEL << 1) - 3 == 1 ? 1 : 0\nmov r0, v0\n#else\nbad\n"
       "#endif\n#ifndef LEVEL\nbad\n#endif\nm4x4 r1, v0, c4\n#if 0\n#error not here\n#if 1\n#endif\n#endif\n"
       "mov oPos, r1\nmov oD0, c8\n"},
      {"undef and redefinition order",
       "#define REG r9\n#undef REG\n#define REG r0\nvs_1_1\ndcl_position v0\nmov REG, v0\nm4x4 r1, v0, c4\n"
       "mov oPos, r1\nmov oD0, c8\n"},
      {"macro args across lines, nested calls, #line and #pragma",
       "#pragma once\n#define ADD4(x) ((x) + 4)\n#define CONST(n) c[n]\n#line 100 \"other.vsh\"\nvs_1_1\n"
       "dcl_position v0\nmov r0, v0\nm4x4 r1, v0, CONST(\n  ADD4(0))\nmov oPos, r1\nmov oD0, CONST(ADD4(ADD4(0)))\n"},
      {"self-referring macro stays unexpanded",
       "#define v0 v0\n#define c4 c4\nvs_1_1\ndcl_position v0\nmov r0, v0\nm4x4 r1, v0, c4\nmov oPos, r1\n"
       "mov oD0, c8\n"},
  };
  for (const Case& c : cases) {
    Result r = assemble(c.src);
    EXPECT_EQ(r.hr, S_OK) << c.name << ": " << r.errors;
    EXPECT_EQ(r.words, kReference) << c.name;
  }

  // Macros from the caller; a null definition stands for 1.
  const D3DXMACRO defines[] = {{"OUT", "oD0"}, {"BASE", "4"}, {"ON", nullptr}, {nullptr, nullptr}};
  // BASE supplies the index in c[BASE], OUT a destination register, and ON decides whether the
  // last mov exists at all; if ON did not count as true, the words for oD0 would be missing. The
  // entry with a null name ends the list.
  Result r = assemble(
      "vs_1_1\ndcl_position v0\nmov r0, v0\nm4x4 r1, v0, c[BASE]\nmov oPos, r1\n#if ON\nmov OUT, c8\n#endif\n", 0,
      defines);
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  EXPECT_EQ(r.words, kReference);
}

TEST(Assembler, FaultySourcesGiveExactLines) {
  struct Case {
    std::string src;
    // Null marks a source that must assemble. These cases sit beside faulty ones to fix the limits
    // of a rule, such as 1 / 0 being accepted in #if when 0 && in front of it leaves it without
    // effect.
    const char* error;
  } cases[] = {
      {"", "memory(1): error: vs_1_1 expected: the shader is empty"},
      {"mov r0, c0\n", "memory(1): error: vs_1_1 expected before 'mov'"},
      {"vs_2_0\n", "memory(1): error: unsupported shader version 'vs_2_0' (only vs_1_1 is supported)"},
      {"vs_1_1\nvs_1_1\n", "memory(2): error: the shader version may appear only once, as the first statement"},
      {"vs_1_1\nfoo r0, c0\n", "memory(2): error: unknown instruction 'foo'"},
      {"vs_1_1\nmov_sat r0, c0\n", "memory(2): error: instruction modifier '_sat' is not available in vs_1_1"},
      {"vs_1_1\nmov r0\n", "memory(2): error: mov takes 2 operands, found 1"},
      {"vs_1_1\nmov r0, , c0\n", "memory(2): error: missing operand"},
      {"vs_1_1\nmov r12, c0\n", "memory(2): error: register r12 is out of range (r0 to r11)"},
      {"vs_1_1\nmov r0, c256\n", "memory(2): error: register c256 is out of range (c0 to c255)"},
      {"vs_1_1\ndcl_position v16\n", "memory(2): error: register v16 is out of range (v0 to v15)"},
      {"vs_1_1\nmov oT8, c0\n", "memory(2): error: register oT8 is out of range (oT0 to oT7)"},
      {"vs_1_1\nmov oD2, c0\n", "memory(2): error: register oD2 is out of range (oD0 and oD1)"},
      {"vs_1_1\nmov q0, c0\n", "memory(2): error: invalid register 'q0'"},
      {"vs_1_1\nadd r0, c1, c2\n", "memory(2): error: an instruction can read only one constant register"},
      {"vs_1_1\ndcl_position v0\ndcl_normal v1\nadd r0, v0, v1\n",
       "memory(4): error: an instruction can read only one input register"},
      {"vs_1_1\nmov r0, c0\nmov r1, c0\nmov r2, c0\nmov r3, c0\nmad r0, r1, r2, r3\nadd r0, r0, r3\n"
       "mad r4, r0, r1, r2\nmad r4, r0, r1, r3\nmov oPos, r4\n",
       nullptr},  // three distinct temporaries are fine
      {"vs_1_1\nmov r1, c0\nmov r2, c0\nmov r3, c0\nmov r0, c0\nmad r0, r1, r2, r3\nmov oPos, r0\n", nullptr},
      {"vs_1_1\nmov r0, v0\n", "memory(2): error: v0 is read but not declared (add a dcl_ statement)"},
      {"vs_1_1\nmov r0.x, c0\nmov r1, r0.xy\n", "memory(3): error: r0.y is read before it is written"},
      {"vs_1_1\nmov r0.xz, c0\ndp4 r1, r0, c1\n", "memory(3): error: r0.yw is read before it is written"},
      {"vs_1_1\nmov c0, r0\n", "memory(2): error: c0 cannot be written (input and constant registers are read-only)"},
      {"vs_1_1\nmov r0, oPos\n", "memory(2): error: oPos cannot be read (output registers are write-only)"},
      {"vs_1_1\nmov r0, a0.x\n", "memory(2): error: a0 can be read only as an index, as in c[a0.x + 4]"},
      {"vs_1_1\nadd a0.x, c0, c0\n", "memory(2): error: only mov can write a0"},
      {"vs_1_1\nmov a0, c0\n", "memory(2): error: a0 must be written with the mask .x (mov a0.x, ...)"},
      {"vs_1_1\nmov r0, c[a0.x]\n", "memory(2): error: a0.x is read before it is written"},
      {"vs_1_1\nmov r0, r1[a0.x]\n", "memory(2): error: relative addressing is allowed only on constant registers"},
      {"vs_1_1\nmov a0.x, c0.x\nmov r0, c[a0.x - 1]\n", "memory(3): error: constant index -1 is out of range"},
      {"vs_1_1\nmov a0.x, c0.x\nmov r0, c[a0.x + 256]\n",
       "memory(3): error: relative offset 256 is out of range (c0 to c255)"},
      {"vs_1_1\nmov r0.zx, c0\n", "memory(2): error: invalid write mask '.zx' (use x, y, z, w in that order)"},
      {"vs_1_1\nmov r0, c0.xq\n", "memory(2): error: invalid swizzle '.xq'"},
      {"vs_1_1\nmov r0, c0.xyzwx\n", "memory(2): error: invalid swizzle '.xyzwx'"},
      {"vs_1_1\nmov -r0, c0\n", "memory(2): error: a destination cannot be negated"},
      {"vs_1_1\nrcp r0, c0.xy\n", "memory(2): error: rcp reads one component: use .x, .y, .z or .w on its source"},
      {"vs_1_1\nfrc r0, c0\n", "memory(2): error: frc allows only the write masks .y and .xy"},
      {"vs_1_1\ndcl_position v0\nm3x3 r0, v0, c0.x\n",
       "memory(3): error: the matrix operand of m3x3 can be neither negated nor swizzled"},
      {"vs_1_1\ndcl_position v0\nm3x3 r0.xy, v0, c0\n", "memory(3): error: m3x3 writes .xyz: use that mask or none"},
      {"vs_1_1\nmov r0, c0\nm4x4 r0, r0, c4\n", "memory(3): error: the destination of m4x4 must differ from its first source"},
      {"vs_1_1\ndcl_position v0\nm4x4 r0, v0, c253\n", "memory(3): error: the matrix rows c253 to c256 go past c255"},
      {"vs_1_1\ndcl_foo v0\n", "memory(2): error: unknown usage 'dcl_foo'"},
      {"vs_1_1\ndcl_texcoord16 v0\n", "memory(2): error: usage index 16 is out of range (0 to 15)"},
      {"vs_1_1\ndcl_position r0\n", "memory(2): error: dcl declares input registers only (v0 to v15)"},
      {"vs_1_1\ndcl_position v0\ndcl_normal v0\n", "memory(3): error: v0 is declared twice"},
      {"vs_1_1\ndcl_position v0\ndcl_position v1\n", "memory(3): error: usage position0 is declared twice"},
      {"vs_1_1\nmov r0, c0\ndcl_position v0\n", "memory(3): error: dcl must come before the first instruction"},
      {"vs_1_1\nmov r0, c0\ndef c1, 0, 0, 0, 0\n", "memory(3): error: def must come before the first instruction"},
      {"vs_1_1\ndef c0, 1, 2, 3\n", "memory(2): error: def takes a constant register and 4 values, found 4 operands"},
      {"vs_1_1\ndef r0, 1, 2, 3, 4\n", "memory(2): error: def needs a constant register c# without a mask"},
      {"vs_1_1\ndef c0, 1, 2, 3, x\n", "memory(2): error: invalid number 'x'"},
      {"vs_1_1\ndef c0, 1, 2, 3, 1e99\n", "memory(2): error: number '1e99' is out of range"},
      {"vs_1_1\ndef c0, 1, 2, 3, 4\ndef c0, 1, 2, 3, 4\n", "memory(3): error: c0 is defined twice"},
      {"vs_1_1\nmov r0, c0\n", "memory(2): error: oPos is never written (a vertex shader must write all of oPos)"},
      {"vs_1_1\nmov oPos.xyz, c0\n", "memory(2): error: oPos is not fully written (missing .w)"},
      {"vs_1_1\n+mov r0, c0\n", "memory(2): error: co-issued instructions ('+') are not available in vs_1_1"},
      {"vs_1_1\nmov r0, c0 c1\n", "memory(2): error: unexpected 'c1' after c0"},
      {"vs_1_1\n/* open\n\n", "memory(2): error: unterminated comment"},
      {"vs_1_1\n#foo\n", "memory(2): error: unknown directive '#foo'"},
      {"vs_1_1\n#error stop \"here\"\n", "memory(2): error: #error stop \"here\""},
      {"#if 1\nvs_1_1\n", "memory(1): error: unterminated #if (no #endif)"},
      {"#endif\n", "memory(1): error: #endif without #if"},
      {"#else\n", "memory(1): error: #else without #if"},
      {"#if 1\n#else\n#else\n#endif\n", "memory(3): error: #else after #else"},
      {"#if 1\n#else\n#elif 1\n#endif\n", "memory(3): error: #elif after #else"},
      {"#if 1 / 0\n#endif\n", "memory(1): error: division by zero in #if"},
      {"#if 0 && 1 / 0\n#endif\nvs_1_1\nmov oPos, c0\n", nullptr},
      {"#if (1\n#endif\n", "memory(1): error: ')' expected in #if expression"},
      {"#if 99999999999999999999\n#endif\n", "memory(1): error: number too large in #if expression"},
      {"#define F(a, b) a b\nvs_1_1\nF(1)\n", "memory(3): error: macro 'F' expects 2 arguments, got 1"},
      {"#define F(a) a\nvs_1_1\nF(1\n", "memory(3): error: unterminated argument list of macro 'F'"},
      {"#define F(a, a) a\n", "memory(1): error: duplicate macro parameter 'a'"},
      {"#define\n", "memory(1): error: macro name expected after #define"},
      {"#define F(a) #b\n", "memory(1): error: '#' is not followed by a macro parameter"},
      {"#define F(a) ## a\n", "memory(1): error: '##' cannot be at either end of a macro"},
      {"#include\n", "memory(1): error: #include expects \"file\" or <file>"},
      {"#include \"no such file.vsh\"\n", "memory(1): error: cannot open include file 'no such file.vsh'"},
      {"#line x\n", "memory(1): error: #line expects a line number"},
      {"#line 5\n\nmov r0, c0\n", "memory(6): error: vs_1_1 expected before 'mov'"},
      {"#line 20 \"shader.vsh\"\nvs_1_1\nfoo\n", "shader.vsh(21): error: unknown instruction 'foo'"},
      {"#define BAD(x) x\nvs_1_1\nBAD(\nfoo r0)\n", "memory(3): error: unknown instruction 'foo'"},
      {"vs_1_1\r\n\r\nfoo\r\n", "memory(3): error: unknown instruction 'foo'"},
      {"vs_1_1\nmov r0, \\\nq0\nfoo\n", "memory(2): error: invalid register 'q0'\nmemory(4): error: unknown instruction 'foo'"},
      {"#define x\n#define x 2\nvs_1_1\nmov oPos, c0\n", nullptr},  // a warning only
      {"vs_1_1\n#if __LINE__ == 2\n#error line __LINE__\n#endif\n", "memory(3): error: #error line __LINE__"},
      {"vs_1_1\nmov r0, c[__LINE__ * 150]\n", "memory(2): error: register c300 is out of range (c0 to c255)"},
  };
  for (const Case& c : cases) {
    Result r = assemble(c.src);
    // Only the result code is checked here and the error text is left alone, because a source that
    // succeeds may still bring back a warning, as the redefinition of x does.
    if (!c.error) {
      EXPECT_EQ(r.hr, S_OK) << c.src << "\n" << r.errors;
      continue;
    }
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.src;
    EXPECT_TRUE(r.code_null) << c.src;
    // Compares the whole text, not a part of it, so a second message caused by the first fault
    // would fail the case.
    EXPECT_EQ(r.errors, c.error) << c.src;
  }
}

// Warnings use the same buffer as errors, so a caller must go by the HRESULT and not take a
// non-null error buffer as failure.
TEST(Assembler, WarningsComeBackOnSuccess) {
  Result r = assemble("#define x 1\n#define x 2\nvs_1_1\nmov oPos, c0\n");
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.errors, "memory(2): warning: macro 'x' redefined");
}

// The first source breaks three validation rules at once: it reads two constant registers in one
// instruction, reads r5 unwritten and never writes oPos. The flag lets all of that through. A
// register number out of range is still refused, since r12 does not exist in this shader version.
TEST(Assembler, SkipValidationKeepsSyntaxChecks) {
  Result r = assemble("vs_1_1\nadd r0, c1, c2\nmov r1, r5\n", D3DXSHADER_SKIPVALIDATION);
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  r = assemble("vs_1_1\nmov r12, c0\n", D3DXSHADER_SKIPVALIDATION);
  EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
}

// The limit counts what each macro instruction costs, not how many statements there are: 20
// instructions fill it here, at 4 slots for m4x4 and 10 for exp.
TEST(Assembler, SlotLimitCountsMacroCosts) {
  // 12 m4x4 (48) + 8 exp (80) = 128 slots fit; one nop more does not.
  std::string src = "vs_1_1\ndcl_position v0\n";
  for (int k = 0; k < 12; ++k) src += "m4x4 r" + std::to_string(k % 2) + ", v0, c0\n";
  for (int k = 0; k < 7; ++k) src += "exp r2, c0.x\n";
  // The last exp writes all of oPos, so the source that just fits is also a complete shader and
  // can return S_OK.
  src += "exp oPos, c0.x\n";
  // The second call to assemble is part of the failure message and is evaluated only when the
  // comparison fails.
  EXPECT_EQ(assemble(src).hr, S_OK) << assemble(src).errors;
  Result r = assemble(src + "nop\n");
  EXPECT_EQ(r.errors, "memory(23): error: the shader needs more than 128 instruction slots");
}

// The blank line in the source is there on purpose: it makes line numbers and statement numbers
// differ, so a record that merely counted statements would be caught.
TEST(Assembler, DebugInformationInComments) {
  const std::string src = "vs_1_1\ndcl_position v0\nmov r0, v0\nm4x4 r1, v0, c4\n\nmov oPos, r1\nmov oD0, c8\n";
  Result r = assemble(src, D3DXSHADER_DEBUG);
  ASSERT_EQ(r.hr, S_OK) << r.errors;
  // Version, the file table ("memory"), then a line record before each instruction.
  const Words head = {kVersion, 0x0004FFFE, 0x47424456, 1, 0x6F6D656D, 0x00007972};
  // Must be fatal, because the next check builds a range over the first six words.
  ASSERT_GE(r.words.size(), head.size());
  EXPECT_EQ(Words(r.words.begin(), r.words.begin() + 6), head);
  // Dropping the comments gives the plain stream; the lines are those of the source.
  Words plain;
  std::vector<uint32_t> lines;
  for (size_t k = 0; k < r.words.size(); ++k) {
    // A comment token has 0xFFFE in its low half. Testing every word this way works for this
    // source because none of its instruction or parameter words end in that value; a def literal
    // could hold any bits.
    if ((r.words[k] & 0xFFFF) == 0xFFFE && k > 0) {
      // The high half is the number of words that follow the token. The first comment, 0x0004FFFE
      // at index 1, therefore covers indices 2 to 5, and the scan goes on at 6.
      const uint32_t n = r.words[k] >> 16;
      if (r.words[k + 1] == 0x454E494C) {
        EXPECT_EQ(r.words[k + 2], 0u);
        // In a line record the source line is the third word after the comment token, behind the
        // marker and a word that is zero throughout this single-source shader.
        lines.push_back(r.words[k + 3]);
      }
      // Skips the body only; the loop's own increment steps past the token itself.
      k += n;
      continue;
    }
    plain.push_back(r.words[k]);
  }
  EXPECT_EQ(plain, kReference);
  EXPECT_EQ(lines, (std::vector<uint32_t>{2, 3, 4, 6, 7}));
}

// Include handler that serves texts from memory and records how it was called, so that a test can
// check the names, the parent pointers and the pairing of Open and Close.
class MapInclude : public ID3DXInclude {
 public:
  // Open hands out pointers straight into these strings, so an entry must not be changed while the
  // assembler has it open. Adding other entries is harmless, since a std::map does not move its
  // elements.
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
  std::vector<const void*> parents;
  // Goes up on each successful Open and down on each Close, so zero after a call means that
  // everything opened was closed, also when assembly failed.
  int open_count = 0;

  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data,
                                 UINT* bytes) override {
    // The opening delimiter is stored in front of the name to show which form of #include was
    // used. This happens before the lookup, so failed requests are recorded too.
    opened.push_back(std::string(type == D3DXINC_SYSTEM ? "<" : "\"") + name);
    parents.push_back(parent);
    auto it = files.find(name);
    // A failed Open leaves the count alone, so the handler expects no Close for it.
    if (it == files.end()) return E_FAIL;
    ++open_count;
    *data = it->second.data();
    *bytes = static_cast<UINT>(it->second.size());
    return S_OK;
  }
  // The map owns the text, so there is nothing to free and the pointer is ignored.
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    --open_count;
    return S_OK;
  }
};

// The nested include checks the path both ways: decl.vsh pulls in xform.vsh, whose last line has
// no newline, and the main source must go on afterwards with a fresh statement.
TEST(Assembler, IncludeThroughHandler) {
  MapInclude inc;
  inc.files["decl.vsh"] = "dcl_position v0\n#include <xform.vsh>\n";
  inc.files["xform.vsh"] = "#define BASE 4\nmov r0, v0\nm4x4 r1, v0, c[BASE]";  // no final newline
  inc.files["bad.vsh"] = "mov r0, v0\nbogus r1\n";
  const std::string src = "vs_1_1\n#include \"decl.vsh\"\nmov oPos, r1\nmov oD0, c8\n";
  Result r = assemble(src, 0, nullptr, &inc);
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  EXPECT_EQ(r.words, kReference);
  EXPECT_EQ(inc.opened, (std::vector<std::string>{"\"decl.vsh", "<xform.vsh"}));
  // The parent is identified by address, not by content: the main source is passed as the caller's
  // own pointer, and a nested include gets the very pointer that Open returned for the including
  // text.
  EXPECT_EQ(inc.parents[0], src.data());
  EXPECT_EQ(inc.parents[1], inc.files["decl.vsh"].data());
  EXPECT_EQ(inc.open_count, 0);

  // Errors name the included file and its own line; the includer's lines carry on.
  r = assemble("vs_1_1\ndcl_position v0\n#include \"bad.vsh\"\nfoo\n", 0, nullptr, &inc);
  EXPECT_EQ(r.errors, "bad.vsh(2): error: unknown instruction 'bogus'\nmemory(4): error: unknown instruction 'foo'");
  r = assemble("#include \"missing.vsh\"\n", 0, nullptr, &inc);
  EXPECT_EQ(r.errors, "memory(1): error: cannot open include file 'missing.vsh'");
  EXPECT_EQ(inc.open_count, 0);

  // A file that includes itself stops at the depth limit.
  inc.files["loop.vsh"] = "#include \"loop.vsh\"\n";
  r = assemble("#include \"loop.vsh\"\n", 0, nullptr, &inc);
  EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
  EXPECT_NE(r.errors.find("loop.vsh(1): error: #include nested too deeply (more than 32 levels)"), std::string::npos)
      << r.errors;
  // Stopping at the depth limit leaves a chain of open files behind it, and each of them must
  // still be closed.
  EXPECT_EQ(inc.open_count, 0);
}

// Gives each test a fresh directory with a Shader folder in it and makes it the current directory,
// so that relative paths like those of a game can be used. The current directory belongs to the
// whole process, so these tests must not share a process with threads that depend on it.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place with the name it made.
    char pattern[] = "/tmp/velpin-d3dx9-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Must be read before the change of directory below, as TearDown returns to it.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory(dir_ / "Shader");
  }
  void TearDown() override {
    // Leaves the directory before deleting it, so the process is not left with a current directory
    // that no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the assembler opens it. Folders are not created here, so they must exist already.
  void write(const std::string& path, const std::string& text) { std::ofstream(dir_ / path, std::ios::binary) << text; }
  std::filesystem::path dir_, old_;
};

TEST_F(TempFolder, AssembleFromFileWithIncludes) {
  // The current directory is the parent of Shader, so the bare name common.vsh can be found only
  // by looking in the folder of the including file. The backslashes in the paths must be accepted
  // as separators on the host system too.
  write("Shader/basic.vsh", "vs_1_1\n#include \"common.vsh\"\nm4x4 r1, v0, c4\nmov oPos, r1\nmov oD0, c8\n");
  write("Shader/common.vsh", "dcl_position v0\n#include \"sub\\more.vsh\"\n");
  std::filesystem::create_directory(dir_ / "Shader" / "sub");
  write("Shader/sub/more.vsh", "mov r0, v0\n");
  auto from_file = [](const char* path) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(path, nullptr, nullptr, 0, &code, &errors);
    return collect(hr, code, errors);
  };
  Result r = from_file("Shader\\basic.vsh");
  EXPECT_EQ(r.hr, S_OK) << r.errors;
  EXPECT_EQ(r.words, kReference);

  // A u literal has 16-bit units whatever the width of wchar_t on the host, and the cast passes
  // them on as the API's wide string type.
  const char16_t wide[] = u"Shader\\basic.vsh";
  ID3DXBuffer* code = nullptr;
  HRESULT hr = D3DXAssembleShaderFromFileW(reinterpret_cast<LPCWSTR>(wide), nullptr, nullptr, 0, &code, nullptr);
  r = collect(hr, code, nullptr);
  EXPECT_EQ(r.words, kReference);

  write("Shader/sub/more.vsh", "mov r0, v0\nfoo\n");
  r = from_file("Shader\\basic.vsh");
  // The reported name is the including file's folder joined with the name as written, so it keeps
  // the backslashes that the caller and the #include used.
  EXPECT_EQ(r.errors, "Shader\\sub\\more.vsh(2): error: unknown instruction 'foo'");

  // A file that includes itself twice stops at the depth limit, not after 2^32 copies.
  write("Shader/loop.vsh", "#include \"loop.vsh\"\n#include \"loop.vsh\"\n");
  // Both includes in the file lead back to it, so unwinding one level at a time at the limit would
  // double the work at every level. The first depth error has to end the whole run for this test
  // to finish.
  r = from_file("Shader\\loop.vsh");
  EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
  // rfind with position 0 can match only at the start, which makes this a prefix test: the depth
  // error must come first, whatever follows it.
  EXPECT_EQ(r.errors.rfind("Shader\\loop.vsh(1): error: #include nested too deeply (more than 32 levels)", 0), 0u)
      << r.errors;

  r = from_file("Shader\\missing.vsh");
  EXPECT_EQ(r.hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(r.code_null);
  // No line number is given here, because the file named by the caller was never read; a missing
  // #include does have a line to point to.
  EXPECT_EQ(r.errors, "Shader\\missing.vsh: error: cannot open: No such file or directory");
  r = from_file("Shader");
  // Only failure is required of the code for a directory, while the text is compared in full.
  EXPECT_TRUE(FAILED(r.hr));
  EXPECT_TRUE(r.code_null);
  EXPECT_EQ(r.errors, "Shader: error: cannot open: Is a directory");

  // A source past the limit says so, with the limit, and reads no further.
  {
    // The inner scope closes the stream before the file is assembled.
    std::ofstream big(dir_ / "Shader" / "big.vsh", std::ios::binary);
    big << "vs_1_1\n";
    // Seeking past the end and writing one byte sets the size without writing the bytes between.
    // The file ends up at (16 << 20) + 2 = 16777218 bytes, two over the limit of 16777216.
    big.seekp((16 << 20) + 1);
    big << "\n";
  }
  r = from_file("Shader\\big.vsh");
  EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
  EXPECT_TRUE(r.code_null);
  EXPECT_EQ(r.errors, "Shader\\big.vsh: error: the file is too large (more than 16 MB)");

  // A FIFO or a device in the source's place is refused without waiting on
  // it, and the line says what it is, not "Permission denied".
  ASSERT_EQ(mkfifo((dir_ / "Shader" / "fifo.vsh").c_str(), 0644), 0);
  // A link to a device, so the check has to judge the target and not the link itself.
  std::filesystem::create_symlink("/dev/null", dir_ / "Shader" / "device.vsh");
  for (const char* path : {"Shader\\fifo.vsh", "Shader\\device.vsh"}) {
    r = from_file(path);
    EXPECT_EQ(r.hr, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << path;
    EXPECT_TRUE(r.code_null);
    EXPECT_EQ(r.errors, std::string(path) + ": error: cannot open: not a regular file (a FIFO, a device or a socket)");
  }
}

TEST(Assembler, BadArguments) {
  // An invalid non-null value, so that the null seen after the call proves the function cleared
  // the output even though it failed. It must never be dereferenced or released.
  ID3DXBuffer* code = reinterpret_cast<ID3DXBuffer*>(1);
  EXPECT_EQ(D3DXAssembleShader(nullptr, 4, nullptr, nullptr, 0, &code, nullptr), D3DERR_INVALIDCALL_VALUE);
  EXPECT_EQ(code, nullptr);
  EXPECT_EQ(D3DXAssembleShader("vs_1_1", 6, nullptr, nullptr, 0, nullptr, nullptr), D3DERR_INVALIDCALL_VALUE);
  EXPECT_EQ(D3DXAssembleShaderFromFileA(nullptr, nullptr, nullptr, 0, &code, nullptr), D3DERR_INVALIDCALL_VALUE);
}

// These sources aim at unbounded time, memory or recursion, and at bytes that do not belong in
// source text. Each must come back with an ordinary error. A macro that refers to itself is not
// expanded again, so its name is left over and is reported as an unknown instruction.
TEST(Assembler, HostileInputEndsWithAnError) {
  struct Case {
    const char* name;
    // The case with NUL bytes gives its length, 22, explicitly, since a string built from a plain
    // literal would stop at the first NUL. The three sources that need a loop are filled in below
    // the table.
    std::string src;
    const char* error;  // a part of the first error line
  } cases[] = {
      {"macro doubling", "", "macro expansion too large"},
      {"recursive function macro", "#define F(x) F(x) F(x)\nvs_1_1\nF(1)\n", "unknown instruction 'F'"},
      {"mutually recursive macros", "#define A B\n#define B A\nvs_1_1\nA\n", "unknown instruction 'A'"},
      {"huge register number", "vs_1_1\nmov r99999999999999999999, c0\n", "out of range"},
      {"huge index", "vs_1_1\nmov r0, c[99999999999999999999]\n", "out of range"},
      {"NUL bytes are blanks", std::string("vs_1_1\nmov\0r0, c0\nfoo\n", 22), "memory(3): error: unknown instruction 'foo'"},
      {"control bytes", "vs_1_1\n\x01\x02\n", "unexpected '\\x01'"},
      {"deep #if nesting", std::string(20000, '(') , "nested too deeply"},
      {"long expression chain", "", "macro expansion"},
  };
  // Each level of A doubles the text of the next.
  std::string doubling;
  // A0 becomes two A1, four A2 and so on, up to 2^40 copies of A40 from a source of some forty
  // lines. Only a limit on the expansion can stop this.
  for (int k = 0; k < 40; ++k) doubling += "#define A" + std::to_string(k) + " A" + std::to_string(k + 1) + " A" + std::to_string(k + 1) + "\n";
  doubling += "vs_1_1\nA0\n";
  // Sources are assigned by position: 0, 7 and 8 are the doubling, nesting and chain cases. A row
  // inserted before any of them shifts these indices.
  cases[0].src = doubling;
  cases[7].src = "#if " + std::string(20000, '(') + "1\n#endif\n";
  std::string chain;
  // Each macro expands to just one other, so the text never grows. This reaches the limit through
  // the length of the chain, 200 steps, where the doubling case does so through size.
  for (int k = 0; k < 200; ++k) chain += "#define M" + std::to_string(k) + " M" + std::to_string(k + 1) + "\n";
  chain += "vs_1_1\nM0\n";
  cases[8].src = chain;
  for (const Case& c : cases) {
    Result r = assemble(c.src);
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.name;
    // Looks for a part of the text, because the line number and any further messages do not matter
    // here.
    EXPECT_NE(r.errors.find(c.error), std::string::npos) << c.name << ": " << r.errors;
  }
  // A flood of errors is cut off.
  std::string flood = "vs_1_1\n";
  for (int k = 0; k < 1000; ++k) flood += "foo\n";
  Result r = assemble(flood);
  EXPECT_NE(r.errors.find("too many errors, assembly stopped"), std::string::npos);
  // One message of this kind takes over 40 characters, so a thousand would pass 40000. Staying
  // below 8000 shows that the list was really cut and not merely followed by the notice.
  EXPECT_LT(r.errors.size(), 8000u);
}

TEST(Buffer, CreateBuffer) {
  // Starts as an invalid non-null pointer, so that the null check shows that the refused zero-size
  // request cleared it.
  ID3DXBuffer* buffer = reinterpret_cast<ID3DXBuffer*>(1);
  EXPECT_EQ(D3DXCreateBuffer(0, &buffer), D3DERR_INVALIDCALL_VALUE);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL_VALUE);
  ASSERT_EQ(D3DXCreateBuffer(64, &buffer), S_OK);
  EXPECT_EQ(buffer->GetBufferSize(), 64u);
  const auto* bytes = static_cast<const uint8_t*>(buffer->GetBufferPointer());
  // A new buffer is expected to be filled with zeros, so callers may rely on its contents before
  // writing to it.
  for (int k = 0; k < 64; ++k) EXPECT_EQ(bytes[k], 0);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(buffer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // QueryInterface added a reference to the one from creation, so this Release goes from 2 to 1.
  // The last one below returns 0 and ends the buffer's life, so bytes is not valid after it.
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(buffer->Release(), 0u);
}

}  // namespace
