// vs_1_1 token validation and decoding. Every check names the token position so
// that a learner's hand-edited token file gets a useful one-line reason.
#include "d3d9/pipeline/shader_program.h"

#include <winerror.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace velpin::d3d9::pipeline {
namespace {

// Returned for a null out pointer, a null stream and any stream that is refused; the text in
// reason tells the cases apart where one is given.
constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x8876086Cu);
// The upper half 0xFFFE marks a vertex shader and the low two bytes are major and minor version,
// here 1 and 1. Run splits a mismatching token the same way to word its message.
constexpr DWORD kVersion11 = 0xFFFE0101u;
// Compared as a whole token. Bit 31 is clear, so it cannot be mistaken for a parameter token.
constexpr DWORD kEndToken = 0x0000FFFFu;

// The values are the register type numbers as RegType extracts them from a token, so they cannot
// be renumbered freely.
enum TokenType : int { kTemp = 0, kInput = 1, kConst = 2, kAddr = 3, kRastOut = 4, kAttrOut = 5, kTexOut = 6 };

// sources does not count the destination, which each entry except nop also has. slots is the cost
// charged against kMaxSlots, not the number of decoded instructions: exp costs 10 but yields one.
struct OpInfo {
  std::uint16_t opcode;
  const char* name;
  int sources;
  int slots;
};

// Opcode, operand count and slot cost; dcl, def, comments and end handled apart.
constexpr OpInfo kOps[] = {
    {0, "nop", 0, 1},    {1, "mov", 1, 1},   {2, "add", 2, 1},   {3, "sub", 2, 1},
    {4, "mad", 3, 1},    {5, "mul", 2, 1},   {6, "rcp", 1, 1},   {7, "rsq", 1, 1},
    {8, "dp3", 2, 1},    {9, "dp4", 2, 1},   {10, "min", 2, 1},  {11, "max", 2, 1},
    {12, "slt", 2, 1},   {13, "sge", 2, 1},  {14, "exp", 1, 10}, {15, "log", 1, 10},
    {16, "lit", 1, 1},   {17, "dst", 2, 1},  {19, "frc", 1, 3},  {20, "m4x4", 2, 4},
    {21, "m4x3", 2, 3},  {22, "m3x4", 2, 4}, {23, "m3x3", 2, 3}, {24, "m3x2", 2, 2},
    {78, "expp", 1, 1},  {79, "logp", 1, 1},
};

// Returns nullptr for an opcode that is not in the table, which Run turns into a refusal; 18, for
// example, falls in a gap.
const OpInfo* FindOp(DWORD opcode) {
  for (const OpInfo& info : kOps) {
    if (info.opcode == opcode) return &info;
  }
  return nullptr;
}

// The type is split over the token: bits 28-30 give its low three bits and bits 11-12 its upper
// two. A token starting 0xA0 with bits 11-12 clear has 010 in bits 28-30, so type 2, a constant
// register.
int RegType(DWORD token) { return static_cast<int>(((token >> 28) & 7) | ((token >> 8) & 0x18)); }

const char* RegPrefix(int type) {
  switch (type) {
    case kTemp: return "r";
    case kInput: return "v";
    case kConst: return "c";
    case kAddr: return "a";
    case kRastOut: return "oRast";
    case kAttrOut: return "oD";
    case kTexOut: return "oT";
    default: return "?";
  }
}

// Decodes one stream in a single forward pass. Run reads the instruction tokens and hands over to
// DecodeDcl, DecodeDef or DecodeArith, which advance the shared position past their own
// parameters. The flags below carry what earlier instructions established and are not reset, so
// each stream needs a fresh Decoder. The first failed check ends the pass, leaving the program
// half filled; Finish then drops it.
class Decoder {
 public:
  // The span is only a view: the token memory has to outlive the Decoder.
  Decoder(std::span<const DWORD> tokens, int maxConstants) : tokens_(tokens), maxConst_(maxConstants) {}

  bool Run(ShaderProgram& prog);
  const std::string& reason() const { return reason_; }

 private:
  // Always returns false, so a check can record its reason and leave in one statement. The format
  // attribute counts the implicit this as argument 1, which makes fmt argument 3.
  bool Fail(std::size_t pos, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // At the end of the stream it returns false and leaves both pos and *out as they were. Reads of
  // tokens go through here, so the bound is checked in one place.
  bool Take(std::size_t& pos, DWORD* out) {
    if (pos >= tokens_.size()) return false;
    *out = tokens_[pos++];
    return true;
  }
  bool DecodeDst(std::size_t pos, DWORD token, DstOperand* dst, int* type);
  bool DecodeSrc(std::size_t pos, DWORD token, SrcOperand* src, int* type);
  bool DecodeDcl(std::size_t& pos, ShaderProgram& prog);
  bool DecodeDef(std::size_t& pos, ShaderProgram& prog);
  bool DecodeArith(std::size_t& pos, const OpInfo& info, ShaderProgram& prog);

  std::span<const DWORD> tokens_;
  int maxConst_;
  std::string reason_;
  // Set by DecodeDcl, and looked up for each v# that is read, including the further rows of a
  // matrix macro.
  bool declared_[kInputCount] = {};
  // Set by the first instruction other than dcl and def, even a nop; after that both are refused.
  bool seenArith_ = false;
  // Set once a mov to a0.x has been decoded, and required by relative constant operands.
  bool a0Written_ = false;
};

bool Decoder::Fail(std::size_t pos, const char* fmt, ...) {
  // A longer message is cut to fit, since both calls are bounded by the buffer. The second one
  // appends after the n characters of the position prefix.
  char text[200];
  int n = std::snprintf(text, sizeof text, "vertex shader token %zu: ", pos);
  va_list args;
  va_start(args, fmt);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof text) std::vsnprintf(text + n, sizeof text - n, fmt, args);
  va_end(args);
  reason_ = text;
  return false;
}

// pos serves only the messages; the caller has already taken the token. File, index and mask are
// filled in here, while the raw register type goes back through type, because DecodeArith needs it
// to recognise a0.
bool Decoder::DecodeDst(std::size_t pos, DWORD token, DstOperand* dst, int* type) {
  if ((token & 0x80000000u) == 0) return Fail(pos, "destination parameter expected (bit 31 clear)");
  if (token & 0x0000E000u) return Fail(pos, "relative addressing of a destination is not allowed in vs_1_1");
  if (token & 0x00F00000u) return Fail(pos, "result modifiers (_sat, _pp) are not allowed in vs_1_1");
  if (token & 0x0F000000u) return Fail(pos, "result shift is not allowed in a vertex shader");
  int t = RegType(token);
  DWORD number = token & 0x7FF;
  // One bit per component with x lowest, so .xy is 0x3 and .w is 0x8.
  std::uint8_t mask = static_cast<std::uint8_t>((token >> 16) & 0xF);
  if (mask == 0) return Fail(pos, "empty write mask");
  *type = t;
  dst->mask = mask;
  switch (t) {
    case kTemp:
      if (number >= kTempCount) return Fail(pos, "r%u is out of range (r0 to r11)", number);
      dst->file = RegFile::Temp;
      dst->index = static_cast<std::uint16_t>(number);
      return true;
    case kAddr:
      if (number != 0) return Fail(pos, "a%u is out of range (a0 only)", number);
      dst->file = RegFile::Addr;
      dst->index = 0;
      return true;
    case kRastOut:
      if (number > 2) return Fail(pos, "rasteriser output %u is out of range (oPos, oFog, oPts)", number);
      dst->file = RegFile::Output;
      // The three rasteriser outputs are mapped one by one to their indices in the common output
      // file; the range check above leaves only 0, 1 and 2.
      dst->index = static_cast<std::uint16_t>(number == 0 ? kOutPos : number == 1 ? kOutFog : kOutPts);
      return true;
    case kAttrOut:
      if (number > 1) return Fail(pos, "oD%u is out of range (oD0, oD1)", number);
      dst->file = RegFile::Output;
      // Relies on the indices of oD0 and oD1 being consecutive; the oT# case below needs the same
      // of its eight.
      dst->index = static_cast<std::uint16_t>(kOutD0 + number);
      return true;
    case kTexOut:
      if (number > 7) return Fail(pos, "oT%u is out of range (oT0 to oT7)", number);
      dst->file = RegFile::Output;
      dst->index = static_cast<std::uint16_t>(kOutT0 + number);
      return true;
    case kInput:
    case kConst:
      return Fail(pos, "%s%u cannot be written", RegPrefix(t), number);
    default:
      return Fail(pos, "register type %d is not a vs_1_1 destination", t);
  }
}

// Works like DecodeDst for a source, but also depends on what came earlier in the stream: v# must
// have been declared and a0 written before use.
bool Decoder::DecodeSrc(std::size_t pos, DWORD token, SrcOperand* src, int* type) {
  if ((token & 0x80000000u) == 0) return Fail(pos, "source parameter expected (bit 31 clear)");
  if (token & 0x0000C000u) return Fail(pos, "reserved bits 14-15 of a source are set");
  DWORD modifier = (token >> 24) & 0xF;
  if (modifier > 1) return Fail(pos, "source modifier %u is not allowed in vs_1_1 (only negation)", modifier);
  int t = RegType(token);
  DWORD number = token & 0x7FF;
  bool relative = (token & 0x2000u) != 0;
  *type = t;
  src->negate = modifier == 1;
  src->relative = relative;
  DWORD swz = (token >> 16) & 0xFF;
  // Two bits per component, x in the lowest pair. 0xE4 gives 0, 1, 2, 3, the identity .xyzw, and
  // 0x1B gives 3, 2, 1, 0, which is .wzyx.
  for (int c = 0; c < 4; ++c) src->swizzle[c] = static_cast<std::uint8_t>((swz >> (2 * c)) & 3);
  if (relative && t != kConst) return Fail(pos, "only constant registers can be addressed relatively");
  // DecodeArith sets the flag only after its sources are decoded, so the first mov to a0 cannot
  // itself read c[a0.x + n].
  if (relative && !a0Written_) return Fail(pos, "c[a0.x + %u] reads a0 before it is written", number);
  switch (t) {
    case kTemp:
      if (number >= kTempCount) return Fail(pos, "r%u is out of range (r0 to r11)", number);
      src->file = RegFile::Temp;
      break;
    case kInput:
      if (number >= kInputCount) return Fail(pos, "v%u is out of range (v0 to v15)", number);
      if (!declared_[number]) return Fail(pos, "v%u is read but not declared with dcl", number);
      src->file = RegFile::Input;
      break;
    case kConst:
      // With relative addressing number is the fixed offset, so this bounds the offset and not its
      // sum with a0.x, which is known only when the shader runs. maxConst_ is at least 1, which
      // keeps the cast and the printed upper bound valid.
      if (number >= static_cast<DWORD>(maxConst_)) return Fail(pos, "c%u is out of range (c0 to c%d)", number, maxConst_ - 1);
      src->file = RegFile::Const;
      break;
    default:
      return Fail(pos, "register type %d cannot be read in vs_1_1", t);
  }
  src->index = static_cast<std::uint16_t>(number);
  return true;
}

// Entered with pos just past the dcl token; takes the usage token and the register token.
// Declarations are collected in stream order in prog.inputs.
bool Decoder::DecodeDcl(std::size_t& pos, ShaderProgram& prog) {
  std::size_t at = pos;
  DWORD usage = 0, reg = 0;
  if (!Take(pos, &usage) || !Take(pos, &reg)) return Fail(at, "dcl is cut short");
  if (seenArith_) return Fail(at, "dcl must come before the first instruction");
  if ((usage & 0x80000000u) == 0 || (usage & 0x7FF0FFE0u)) return Fail(at + 1, "malformed dcl usage token 0x%08X", usage);
  // Usage sits in bits 0-4 and its index in bits 16-19. A usage token of 0x80010005 is usage 5,
  // index 1.
  DWORD u = usage & 0x1F, index = (usage >> 16) & 0xF;
  if (u > 13) return Fail(at + 1, "dcl usage %u is unknown", u);
  if ((reg & 0x80000000u) == 0 || RegType(reg) != kInput || (reg & 0x0FF0F800u))
    return Fail(at + 2, "dcl must name an input register v#");
  DWORD number = reg & 0x7FF;
  if (number >= kInputCount) return Fail(at + 2, "v%u is out of range (v0 to v15)", number);
  // The mask only has to be non-empty. It is not stored, so declaring v0.xy and v0.xyzw gives the
  // same entry.
  if (((reg >> 16) & 0xF) == 0) return Fail(at + 2, "empty write mask");
  if (declared_[number]) return Fail(at + 2, "v%u is declared twice", number);
  // A usage and index pair may feed one register only, just as a register may be declared only
  // once; otherwise it would be ambiguous which v# the vertex element goes to.
  for (const InputDecl& d : prog.inputs) {
    if (d.usage == u && d.usageIndex == index) return Fail(at + 1, "usage %u index %u is declared twice", u, index);
  }
  declared_[number] = true;
  prog.inputs.push_back({static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(number)});
  return true;
}

// Takes five tokens: the register and four values. The values are not checked for bit 31, as they
// may hold any bit pattern.
bool Decoder::DecodeDef(std::size_t& pos, ShaderProgram& prog) {
  std::size_t at = pos;
  DWORD reg = 0, bits[4];
  if (!Take(pos, &reg)) return Fail(at, "def is cut short");
  for (DWORD& b : bits) {
    if (!Take(pos, &b)) return Fail(at, "def is cut short");
  }
  if (seenArith_) return Fail(at, "def must come before the first instruction");
  if ((reg & 0x80000000u) == 0 || RegType(reg) != kConst || (reg & 0x0FF0F800u) || ((reg >> 16) & 0xF) != 0xF)
    return Fail(at, "def must name a constant register c# with a full mask");
  DWORD number = reg & 0x7FF;
  if (number >= static_cast<DWORD>(maxConst_)) return Fail(at, "c%u is out of range (c0 to c%d)", number, maxConst_ - 1);
  ConstantDef def;
  def.reg = static_cast<std::uint16_t>(number);
  // Copies the bits as they are; an assignment would convert the integer to a number instead.
  // 0x3F800000 thus arrives as the float 1.0, not as 1065353216.
  for (int c = 0; c < 4; ++c) std::memcpy(&def.value[c], &bits[c], 4);
  // A later def of the same register wins, as when the constants are loaded in order.
  auto same = std::find_if(prog.defs.begin(), prog.defs.end(), [&](const ConstantDef& d) { return d.reg == def.reg; });
  // Overwriting in place keeps at most one entry per register, so the order of the entries does
  // not matter to whoever loads them.
  if (same != prog.defs.end()) *same = def;
  else prog.defs.push_back(def);
  return true;
}

// Decodes the operands first, then checks the rules that span several operands, and only then
// appends to prog.code. One token instruction becomes one entry, or one entry per row for a matrix
// macro.
bool Decoder::DecodeArith(std::size_t& pos, const OpInfo& info, ShaderProgram& prog) {
  // Run has already taken the instruction token, so it lies one before pos. The operand checks use
  // pos - 1 after each Take for the same reason.
  const std::size_t at = pos - 1;
  seenArith_ = true;
  // A macro is charged in full here, so the loop that expands it does not count again: m4x4 adds 4
  // once.
  prog.slots += info.slots;
  if (prog.slots > kMaxSlots) return Fail(at, "more than %d instruction slots", kMaxSlots);
  Instruction ins;
  ins.sourceCount = static_cast<std::uint8_t>(info.sources);
  int dstType = -1;
  // -1 matches no register type, so nop, which has no destination, passes the a0 check below.
  int srcType[3] = {-1, -1, -1};
  if (info.opcode != 0) {
    DWORD token = 0;
    if (!Take(pos, &token)) return Fail(at, "%s is cut short", info.name);
    if (!DecodeDst(pos - 1, token, &ins.dst, &dstType)) return false;
  }
  for (int s = 0; s < info.sources; ++s) {
    DWORD token = 0;
    if (!Take(pos, &token)) return Fail(at, "%s is cut short", info.name);
    if (!DecodeSrc(pos - 1, token, &ins.src[s], &srcType[s])) return false;
  }

  // Read ports: one distinct c#, one distinct v#, three distinct r# per instruction.
  {
    int cCount = 0, vCount = 0, rCount = 0;
    // An operand equal to an earlier one in file, index and addressing mode shares its port;
    // swizzle and negation do not matter. mad r0, c0, c0, c1 counts c0 once and c1 once, giving 2,
    // and is refused. c4 and c[a0.x + 4] count as two.
    for (int s = 0; s < info.sources; ++s) {
      bool seen = false;
      for (int p = 0; p < s; ++p) {
        seen |= ins.src[p].file == ins.src[s].file && ins.src[p].index == ins.src[s].index &&
                ins.src[p].relative == ins.src[s].relative;
      }
      if (seen) continue;
      if (ins.src[s].file == RegFile::Const) ++cCount;
      if (ins.src[s].file == RegFile::Input) ++vCount;
      if (ins.src[s].file == RegFile::Temp) ++rCount;
    }
    if (cCount > 1) return Fail(at, "%s reads more than one constant register", info.name);
    if (vCount > 1) return Fail(at, "%s reads more than one input register", info.name);
    if (rCount > 3) return Fail(at, "%s reads more than three temporary registers", info.name);
  }

  // Past this block a destination of a0 implies mov with mask .x, so the switch has to single it
  // out in case 1 only.
  if (dstType == kAddr) {
    if (info.opcode != 1) return Fail(at, "a0 can only be written by mov");
    if (ins.dst.mask != 0x1) return Fail(at, "a0 can only be written with the mask .x");
  }

  // Pushes a copy of ins, so it must run after the operands are complete.
  auto emit = [&](Op op) {
    ins.op = op;
    prog.code.push_back(ins);
  };
  switch (info.opcode) {
    case 0: emit(Op::Nop); break;
    case 1:
      // A write to a0 gets an op of its own, separate from a plain mov. usesAddress records for
      // the whole program that there is one.
      if (dstType == kAddr) {
        emit(Op::MovA0);
        a0Written_ = true;
        prog.usesAddress = true;
      } else {
        emit(Op::Mov);
      }
      break;
    case 2: emit(Op::Add); break;
    case 3: emit(Op::Sub); break;
    case 4: emit(Op::Mad); break;
    case 5: emit(Op::Mul); break;
    case 6: emit(Op::Rcp); break;
    case 7: emit(Op::Rsq); break;
    case 8: emit(Op::Dp3); break;
    case 9: emit(Op::Dp4); break;
    case 10: emit(Op::Min); break;
    case 11: emit(Op::Max); break;
    case 12: emit(Op::Slt); break;
    case 13: emit(Op::Sge); break;
    case 14: emit(Op::Exp); break;
    case 15: emit(Op::Log); break;
    case 16: emit(Op::Lit); break;
    case 17: emit(Op::Dst); break;
    case 19:
      // Mask bit 0 is x and bit 1 is y, so 0x2 is .y and 0x3 is .xy.
      if (ins.dst.mask != 0x2 && ins.dst.mask != 0x3) return Fail(at, "frc allows only the masks .y and .xy");
      emit(Op::Frc);
      break;
    case 78: emit(Op::Expp); break;
    case 79: emit(Op::Logp); break;
    // Reached by opcodes 20 to 24, as FindOp admits only table entries. An opcode added to kOps
    // without a case of its own would also land here and be expanded as m3x2.
    default: {
      // Matrix macros: rows = number of dot products, dp4 or dp3 each.
      int rows = 0;
      Op dot = Op::Dp4;
      std::uint8_t mask = 0;
      switch (info.opcode) {
        case 20: rows = 4; dot = Op::Dp4; mask = 0xF; break;
        case 21: rows = 3; dot = Op::Dp4; mask = 0x7; break;
        case 22: rows = 4; dot = Op::Dp3; mask = 0xF; break;
        case 23: rows = 3; dot = Op::Dp3; mask = 0x7; break;
        default: rows = 2; dot = Op::Dp3; mask = 0x3; break;
      }
      // The rows write x, y, z, w in turn, so the mask follows from their number: m4x3 has three
      // rows and needs .xyz, 0x7.
      if (ins.dst.mask != mask) return Fail(at, "%s needs the full write mask of its rows", info.name);
      const SrcOperand& m = ins.src[1];
      if (m.negate || m.swizzle != std::array<std::uint8_t, 4>{0, 1, 2, 3})
        return Fail(at, "the matrix of %s may be neither swizzled nor negated", info.name);
      // The rows become separate instructions, each writing one component. With the same register
      // on both sides, row 0 would replace x of the vector that row 1 still has to read.
      if (ins.dst.file == RegFile::Temp && ins.src[0].file == RegFile::Temp && ins.dst.index == ins.src[0].index)
        return Fail(at, "the destination of %s must differ from its first source", info.name);
      // The matrix takes up rows consecutive registers, and DecodeSrc has checked only the first.
      // With 96 constants, m4x4 may start at c92 (92 + 4 = 96) but not at c93 (97). A relative
      // matrix is left out, as its registers depend on a0.
      int limit = m.file == RegFile::Temp ? kTempCount : m.file == RegFile::Input ? kInputCount : maxConst_;
      if (!m.relative && m.index + rows > limit) return Fail(at, "the matrix of %s runs past the last register", info.name);
      if (m.file == RegFile::Input) {
        // Row 0 was checked by DecodeSrc, hence the start at 1. The limit above keeps the index
        // within declared_.
        for (int r = 1; r < rows; ++r) {
          if (!declared_[m.index + r]) return Fail(at, "v%d is read but not declared with dcl", m.index + r);
        }
      }
      // Row r writes component r and reads matrix register index + r. m4x3 r0, v0, c4 becomes dp4
      // r0.x, v0, c4, then dp4 r0.y, v0, c5, then dp4 r0.z, v0, c6.
      for (int r = 0; r < rows; ++r) {
        Instruction row = ins;
        row.op = dot;
        row.dst.mask = static_cast<std::uint8_t>(1u << r);
        row.src[1].index = static_cast<std::uint16_t>(m.index + r);
        prog.code.push_back(row);
      }
      break;
    }
  }
  // One bit per output register, set whatever the write mask, so a write to oPos.x alone already
  // satisfies the check at the end of Run.
  if (ins.dst.file == RegFile::Output) prog.outputsWritten |= 1u << ins.dst.index;
  return true;
}

// Fills prog from the whole stream and returns true only if the end token was reached and oPos is
// written. Comments are skipped; dcl and def have their own decoders, and the rest goes through
// the kOps table.
bool Decoder::Run(ShaderProgram& prog) {
  std::size_t pos = 0;
  DWORD token = 0;
  if (!Take(pos, &token)) return Fail(0, "the stream is empty");
  if (token != kVersion11) {
    // The three messages separate a pixel shader, another vertex shader version and data that is
    // no shader at all; the outcome is the same refusal.
    if ((token >> 16) == 0xFFFF) return Fail(0, "pixel shader version 0x%08X given to a vertex shader", token);
    if ((token >> 16) == 0xFFFE) return Fail(0, "vertex shader version %u.%u is not supported (vs_1_1 only)", (token >> 8) & 0xFF, token & 0xFF);
    return Fail(0, "0x%08X is not a shader version token", token);
  }
  for (;;) {
    std::size_t at = pos;
    if (!Take(pos, &token)) return Fail(at, "the stream ends without the end token 0x0000FFFF");
    if (token == kEndToken) break;
    DWORD opcode = token & 0xFFFF;
    if (opcode == 0xFFFE) {
      if (token & 0x80000000u) return Fail(at, "malformed comment token 0x%08X", token);
      std::size_t length = (token >> 16) & 0x7FFF;
      // Compares with what is left instead of adding the length to pos, so the sum never has to be
      // formed. pos is at most the size here, which keeps the subtraction from wrapping.
      if (length > tokens_.size() - pos) return Fail(at, "comment of %zu tokens runs past the end of the stream", length);
      pos += length;
      continue;
    }
    // Also catches surplus operands: each decoder takes a fixed number of parameters, so a third
    // one after a mov is met here, where an instruction should start.
    if (token & 0x80000000u) return Fail(at, "instruction expected, found parameter token 0x%08X", token);
    // The mask covers bits 16-23 and 28-30. It leaves out bits 24-27, the length field, which is
    // checked per instruction below.
    if (token & 0x70FF0000u) return Fail(at, "instruction 0x%08X has control, predicate or co-issue bits set", token);
    // Zero is accepted throughout as a length that is not stated. Otherwise the field must equal
    // the number of parameter tokens, such as 2 for dcl and 5 for def.
    DWORD length = (token >> 24) & 0xF;
    if (opcode == 31) {
      if (length != 0 && length != 2) return Fail(at, "dcl has a wrong length field %u", length);
      if (!DecodeDcl(pos, prog)) return false;
      continue;
    }
    if (opcode == 81) {
      if (length != 0 && length != 5) return Fail(at, "def has a wrong length field %u", length);
      if (!DecodeDef(pos, prog)) return false;
      continue;
    }
    const OpInfo* info = FindOp(opcode);
    if (info == nullptr) return Fail(at, "opcode %u is not a vs_1_1 instruction", opcode);
    // The destination counts as an operand, so add has 2 + 1 = 3, while nop has none at all.
    int operands = info->opcode == 0 ? 0 : info->sources + 1;
    if (length != 0 && length != static_cast<DWORD>(operands))
      return Fail(at, "%s has a wrong length field %u", info->name, length);
    if (!DecodeArith(pos, *info, prog)) return false;
  }
  // pos is just past the end token, so pos - 1 names the end token itself.
  if ((prog.outputsWritten & (1u << kOutPos)) == 0) return Fail(pos - 1, "the shader never writes oPos");
  // Keeps the version token, comments and end token, but drops anything the span holds after the
  // end token.
  prog.tokens.assign(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(pos));
  return true;
}

// Hands the program over only when decoding succeeds; on failure it is freed on return and *out is
// not touched. The reason has to be copied, because it lives in the decoder.
HRESULT Finish(Decoder& decoder, std::unique_ptr<ShaderProgram> prog, std::shared_ptr<const ShaderProgram>* out,
               std::string* reason) {
  if (!decoder.Run(*prog)) {
    if (reason) *reason = decoder.reason();
    return kInvalidCall;
  }
  *out = std::move(prog);
  return S_OK;
}

// The extent of a stream given by a bare pointer: the scan reads one token at
// a time and stops at the end token, so it never touches a word past it. An
// instruction's parameter tokens have bit 31 set and are stepped over one by
// one; the only words that may hold anything are a comment's payload and a
// def's register and values, whose length the stream itself states. Those are
// read word by word too, and an end token among them means the stated length
// runs past the end of the stream: the stream is refused, since where its
// buffer really ends cannot be known.
bool MeasureStream(const DWORD* tokens, std::size_t* count, std::string* reason) {
  auto fail = [&](std::size_t pos, const std::string& what) {
    if (reason) *reason = "vertex shader token " + std::to_string(pos) + ": " + what;
    return false;
  };
  std::size_t pos = 1;  // the version token has been read
  // Limits the scan when no end token turns up; the loop then ends in the message at the bottom.
  while (pos < kMaxScanTokens) {
    const std::size_t at = pos;
    const DWORD token = tokens[pos++];
    if (token == kEndToken) {
      *count = pos;
      return true;
    }
    if (token & 0x80000000u) continue;  // a parameter token
    // Stays 0 for other instructions, whose parameters are passed over by the bit 31 test in the
    // next rounds.
    std::size_t payload = 0;
    const char* what = nullptr;
    if ((token & 0xFFFF) == 0xFFFE) {
      payload = (token >> 16) & 0x7FFF;
      what = "comment";
    } else if ((token & 0xFFFF) == 81) {
      // The register and four values, matching what DecodeDef takes. The values may have bit 31
      // clear, so the parameter test alone would read them as instructions.
      payload = 5;
      what = "def";
    }
    for (std::size_t i = 0; i < payload; ++i) {
      // Leaves only the inner loop; the outer condition then fails as well, so a payload that
      // crosses the limit is reported as a missing end token.
      if (pos >= kMaxScanTokens) break;
      // For a comment stating 5 tokens with the end token as its third, the scan stops there and
      // the message names the comment's own position.
      if (tokens[pos] == kEndToken) {
        char text[120];
        std::snprintf(text, sizeof text, "%s of %zu tokens runs past the end token at token %zu", what, payload, pos);
        return fail(at, text);
      }
      ++pos;
    }
  }
  return fail(0, "no end token 0x0000FFFF within the first " + std::to_string(kMaxScanTokens) + " tokens");
}

}  // namespace

// The span gives the length, so the decoder can bound its reads and a payload word equal to the
// end token is accepted here, unlike in the pointer overload.
HRESULT CompileVertexShader(std::span<const DWORD> tokens, std::shared_ptr<const ShaderProgram>* out,
                            std::string* reason, int maxConstants) {
  if (out == nullptr) return kInvalidCall;
  // Done before anything can fail, so the caller never keeps an earlier program after an error.
  out->reset();
  // A limit out of range is replaced, not refused: 0 or a value above kMaxConstants both mean
  // kMaxConstants.
  if (maxConstants < 1 || maxConstants > kMaxConstants) maxConstants = kMaxConstants;
  auto prog = std::unique_ptr<ShaderProgram>(new (std::nothrow) ShaderProgram);
  if (!prog) return E_OUTOFMEMORY;
  Decoder decoder(tokens, maxConstants);
  return Finish(decoder, std::move(prog), out, reason);
}

// Finds the length of the stream and passes it to the span overload. A null out is refused only
// there, after the stream has been measured.
HRESULT CompileVertexShader(const DWORD* tokens, std::shared_ptr<const ShaderProgram>* out, std::string* reason,
                            int maxConstants) {
  // Needed here as well, since a null stream or a failed measurement returns before the span
  // overload could reset it.
  if (out) out->reset();
  if (tokens == nullptr) {
    if (reason) *reason = "vertex shader: no token stream";
    return kInvalidCall;
  }
  // A stream whose first token is wrong is refused before anything after it
  // is read; otherwise the decoder sees exactly the tokens up to the end token.
  if (tokens[0] != kVersion11) return CompileVertexShader(std::span<const DWORD>(tokens, 1), out, reason, maxConstants);
  std::size_t count = 0;
  // MeasureStream has already written the reason, and count is not used when it fails.
  if (!MeasureStream(tokens, &count, reason)) return kInvalidCall;
  return CompileVertexShader(std::span<const DWORD>(tokens, count), out, reason, maxConstants);
}

}  // namespace velpin::d3d9::pipeline
