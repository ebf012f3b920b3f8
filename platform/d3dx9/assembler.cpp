/*
 * Turns vs_1_1 vertex shader source, already split into tokens, into Direct3D 9 shader bytecode in
 * a single pass. Assembler::run cuts the tokens into lines, and statement sends each line to dcl,
 * def or instruction. These parse operands with OperandParser, check them and append words to
 * body_. What earlier lines declared or wrote is kept in members and decides whether later lines
 * are valid, so statement order matters. Errors go to Diagnostics, and the output is put together
 * at the end if there were none.
 */
#include "d3dx9/assembler.h"

#include <d3dx9shader.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

namespace velpin::d3dx9 {
namespace {

// The values go into the bytecode as register type numbers through param_token, so they cannot be
// renumbered.
enum RegType : int { kTemp = 0, kInput = 1, kConst = 2, kAddr = 3, kRastOut = 4, kAttrOut = 5, kTexOut = 6 };

// Groups instructions by which source components they read, for read_positions, and by the extra
// form rules in instruction().
enum class Kind { Nop, Vector, Dot3, Dot4, Scalar, Lit, Dst, Frc, Matrix };

struct OpInfo {
  std::string_view name;
  uint16_t opcode;
  // Sources alone; the destination comes on top, so "mad" with 3 takes 4 operands.
  int sources;
  // What the instruction counts against kMaxSlots; the matrix forms cost one slot per row.
  uint32_t slots;
  Kind kind;
  int width = 0;        // matrix: components per row (3 or 4)
  int rows = 0;         // matrix: rows read
  uint8_t mask = 0xF;   // matrix: the components written
};

// Names are lower case, as find_op compares exactly. For a matrix, "m4x3" means 4 components per
// row, 3 rows and mask 0x7, which is .xyz.
constexpr OpInfo kOps[] = {
    {"nop", 0, 0, 1, Kind::Nop},        {"mov", 1, 1, 1, Kind::Vector},
    {"add", 2, 2, 1, Kind::Vector},     {"sub", 3, 2, 1, Kind::Vector},
    {"mad", 4, 3, 1, Kind::Vector},     {"mul", 5, 2, 1, Kind::Vector},
    {"rcp", 6, 1, 1, Kind::Scalar},     {"rsq", 7, 1, 1, Kind::Scalar},
    {"dp3", 8, 2, 1, Kind::Dot3},       {"dp4", 9, 2, 1, Kind::Dot4},
    {"min", 10, 2, 1, Kind::Vector},    {"max", 11, 2, 1, Kind::Vector},
    {"slt", 12, 2, 1, Kind::Vector},    {"sge", 13, 2, 1, Kind::Vector},
    {"exp", 14, 1, 10, Kind::Scalar},   {"log", 15, 1, 10, Kind::Scalar},
    {"lit", 16, 1, 1, Kind::Lit},       {"dst", 17, 2, 1, Kind::Dst},
    {"frc", 19, 1, 3, Kind::Frc},       {"m4x4", 20, 2, 4, Kind::Matrix, 4, 4, 0xF},
    {"m4x3", 21, 2, 3, Kind::Matrix, 4, 3, 0x7}, {"m3x4", 22, 2, 4, Kind::Matrix, 3, 4, 0xF},
    {"m3x3", 23, 2, 3, Kind::Matrix, 3, 3, 0x7}, {"m3x2", 24, 2, 2, Kind::Matrix, 3, 2, 0x3},
    {"expp", 78, 1, 1, Kind::Scalar},   {"logp", 79, 1, 1, Kind::Scalar},
};

// The position in this array is the usage number written to the bytecode, so the order is fixed:
// "texcoord" is 5, "color" is 10.
constexpr std::string_view kUsages[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                        "texcoord", "tangent", "binormal", "tessfactor", "positiont",
                                        "color", "fog", "depth", "sample"};

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const OpInfo* find_op(std::string_view name) {
  for (const OpInfo& op : kOps)
    if (op.name == name) return &op;
  return nullptr;
}

bool is_punct(const Token& t, std::string_view p) { return t.kind == TokKind::Punct && t.text == p; }

constexpr char kComponents[] = "xyzw";

std::string mask_text(uint8_t mask) {
  std::string s = ".";
  // Bit 0 is x and bit 3 is w, so mask 0x5 becomes ".xz".
  for (int c = 0; c < 4; ++c)
    if (mask & (1 << c)) s += kComponents[c];
  return s;
}

struct Operand {
  int type = -1;
  uint32_t num = 0;
  bool relative = false;
  bool negate = false;
  bool has_suffix = false;
  // Kept raw because the parser does not know the operand's role: parse_mask reads the letters for
  // a destination, parse_swizzle for a source.
  std::string suffix;     // the letters as written
  // Two bits per position with x lowest: 0xE4 is 3, 2, 1, 0 from the top, which is x, y, z, w
  // unchanged.
  uint8_t swizzle = 0xE4;
  uint8_t mask = 0xF;
  std::string name;       // "r2", "c[a0.x + 4]" for messages
};

std::string reg_name(int type, uint32_t num) {
  switch (type) {
    case kTemp: return "r" + std::to_string(num);
    case kInput: return "v" + std::to_string(num);
    case kConst: return "c" + std::to_string(num);
    case kAddr: return "a" + std::to_string(num);
    case kRastOut: return num == 0 ? "oPos" : num == 1 ? "oFog" : "oPts";
    case kAttrOut: return "oD" + std::to_string(num);
    default: return "oT" + std::to_string(num);
  }
}

uint32_t param_token(int type, uint32_t num) {
  // Bit 31 is set in a parameter token. The low three type bits go to bits 28 to 30, the next two
  // to bits 11 and 12, the number to bits 0 to 10. Register c5 gives 0xA0000005.
  return 0x80000000u | (static_cast<uint32_t>(type & 7) << 28) | (static_cast<uint32_t>(type & 0x18) << 8) |
         (num & 0x7FFu);
}

// Parses the operand tokens [b, e); a message comes back on failure.
class OperandParser {
 public:
  OperandParser(std::span<const Token> t) : t_(t) {}

  // Reads sign, register, optional index and optional suffix in that order. A returned string is
  // an error message and an empty optional means success; after an error op may be half filled.
  // Register limits are left to Assembler::in_range, apart from the index bounds here.
  std::optional<std::string> parse(Operand& op) {
    if (at_punct("-")) {
      op.negate = true;
      ++pos_;
    } else if (at_punct("+")) {
      return "unexpected '+' before a register";
    }
    if (pos_ >= t_.size()) return std::string("register expected");
    const Token& r = t_[pos_];
    if (r.kind != TokKind::Ident) return "invalid register '" + printable(r.text) + "'";
    ++pos_;
    const std::string name = lower(r.text);
    // False if there are no digits or another character is among them, so "r" and "r1x" are
    // refused as names. Capping long numbers also keeps stoul from throwing.
    auto digits = [&](size_t from, uint32_t& value) {
      if (from >= name.size()) return false;
      for (size_t k = from; k < name.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(name[k]))) return false;
      // Too many digits: keep a number that the range check refuses.
      value = name.size() - from > 6 ? 999999u : static_cast<uint32_t>(std::stoul(name.substr(from)));
      return true;
    };
    bool ok = true;
    if (name == "opos") {
      op.type = kRastOut, op.num = 0;
    } else if (name == "ofog") {
      op.type = kRastOut, op.num = 1;
    } else if (name == "opts") {
      op.type = kRastOut, op.num = 2;
    } else if (name.starts_with("od")) {
      op.type = kAttrOut, ok = digits(2, op.num);
    } else if (name.starts_with("ot")) {
      op.type = kTexOut, ok = digits(2, op.num);
    } else if (name[0] == 'r') {
      op.type = kTemp, ok = digits(1, op.num);
    } else if (name[0] == 'v') {
      op.type = kInput, ok = digits(1, op.num);
    } else if (name[0] == 'a') {
      op.type = kAddr, ok = digits(1, op.num);
    } else if (name[0] == 'c') {
      op.type = kConst;
      // A bare "c" has no number, so an index in brackets must follow.
      if (name.size() == 1) {
        if (!at_punct("[")) return std::string("'c' needs a register number or an index, as in c[4]");
      } else {
        ok = digits(1, op.num);
      }
    } else {
      ok = false;
    }
    if (!ok) return "invalid register '" + printable(r.text) + "'";
    op.name = reg_name(op.type, op.num);
    if (at_punct("[")) {
      if (op.type != kConst) return std::string("relative addressing is allowed only on constant registers");
      ++pos_;
      int64_t offset = 0;
      int a0 = 0;
      if (auto err = index_sum(offset, a0)) return err;
      if (!at_punct("]")) return std::string("']' expected after the register index");
      ++pos_;
      if (a0 > 1) return std::string("a0.x can appear only once in an index");
      // A number before the bracket is added to the index: c4[a0.x + 2] becomes offset 6 with
      // relative set. The bound here is wide and keeps the number fit for the unsigned field;
      // in_range applies the real limit later.
      const int64_t number = static_cast<int64_t>(name.size() == 1 ? 0 : op.num) + offset;
      if (number < 0 || number > 0xFFFF) return "constant index " + std::to_string(number) + " is out of range";
      op.num = static_cast<uint32_t>(number);
      op.relative = a0 == 1;
      op.name = op.relative ? "c[a0.x + " + std::to_string(op.num) + "]" : reg_name(kConst, op.num);
    }
    if (at_punct(".")) {
      ++pos_;
      if (pos_ >= t_.size() || t_[pos_].kind != TokKind::Ident || t_[pos_].space || t_[pos_ - 1].space)
        return std::string("component letters expected after '.'");
      op.has_suffix = true;
      op.suffix = t_[pos_].text;
      ++pos_;
    }
    // Leftover tokens are an error, so "r0 r1" without a comma does not pass as r0.
    if (pos_ < t_.size()) return "unexpected '" + printable(t_[pos_].text) + "' after " + op.name;
    return std::nullopt;
  }

 private:
  bool at_punct(std::string_view p) const { return pos_ < t_.size() && is_punct(t_[pos_], p); }

  // Adds up terms joined by + and -, where a term is a0.x or a product. Constants go into total
  // and a0.x is counted in a0: "a0.x + 2*3 - 1" gives total 5 and a0 1. The caller decides whether
  // that count is allowed.
  std::optional<std::string> index_sum(int64_t& total, int& a0) {
    int sign = 1;
    if (at_punct("-")) {
      sign = -1;
      ++pos_;
    } else if (at_punct("+")) {
      ++pos_;
    }
    for (;;) {
      if (pos_ < t_.size() && t_[pos_].kind == TokKind::Ident && lower(t_[pos_].text) == "a0") {
        ++pos_;
        if (!at_punct(".") || pos_ + 1 >= t_.size() || lower(t_[pos_ + 1].text) != "x")
          return std::string("the index register must be written a0.x");
        pos_ += 2;
        if (sign < 0) return std::string("a0.x cannot be subtracted in an index");
        ++a0;
      } else {
        int64_t v = 0;
        if (auto err = index_product(v)) return err;
        total += sign * v;
        // Checked after each term, so a long sum cannot grow without limit.
        if (total < -0xFFFFF || total > 0xFFFFF) return std::string("constant index is out of range");
      }
      if (at_punct("+")) {
        sign = 1;
      } else if (at_punct("-")) {
        sign = -1;
      } else {
        return std::nullopt;
      }
      ++pos_;
    }
  }

  std::optional<std::string> index_product(int64_t& v) {
    if (auto err = index_atom(v, 0)) return err;
    // Works from left to right with integer division: 7/2*2 is 3*2 = 6.
    while (at_punct("*") || at_punct("/")) {
      const bool mul = at_punct("*");
      ++pos_;
      int64_t rhs = 0;
      if (auto err = index_atom(rhs, 0)) return err;
      if (mul) {
        v *= rhs;
      } else {
        if (rhs == 0) return std::string("division by zero in a register index");
        v /= rhs;
      }
      // Both factors stay within 0xFFFFF in size, so a product stays below 2^40 and cannot
      // overflow int64_t before this test.
      if (v < -0xFFFFF || v > 0xFFFFF) return std::string("constant index is out of range");
    }
    return std::nullopt;
  }

  std::optional<std::string> index_atom(int64_t& v, int depth) {
    if (depth > 64) return std::string("register index nested too deeply");
    if (at_punct("(")) {
      ++pos_;
      int64_t total = 0;
      int a0 = 0;
      if (auto err = index_sum(total, a0)) return err;
      // The sum in parentheses may be multiplied or negated afterwards, which the hardware's plain
      // c[a0.x + n] form cannot express.
      if (a0) return std::string("a0.x cannot appear inside parentheses in an index");
      if (!at_punct(")")) return std::string("')' expected in a register index");
      ++pos_;
      v = total;
      return std::nullopt;
    }
    if (at_punct("-")) {
      ++pos_;
      if (auto err = index_atom(v, depth + 1)) return err;
      v = -v;
      return std::nullopt;
    }
    if (pos_ >= t_.size() || t_[pos_].kind != TokKind::Number)
      return "invalid register index" + (pos_ < t_.size() ? " '" + printable(t_[pos_].text) + "'" : std::string());
    const std::string& s = t_[pos_].text;
    ++pos_;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the C prefixes, so 0x10 is 16 and 010 is 8. For "1.5" the conversion stops at
    // the dot and the next line refuses it.
    const long long value = std::strtoll(s.c_str(), &end, 0);
    if (*end != '\0') return "register index '" + printable(s) + "' is not an integer";
    if (errno == ERANGE || value > 0xFFFFF || value < -0xFFFFF) return std::string("constant index is out of range");
    v = value;
    return std::nullopt;
  }

  std::span<const Token> t_;
  size_t pos_ = 0;
};

// The color letters r, g, b, a are the same components as x, y, z, w, in either case.
std::optional<uint8_t> component(char c) {
  switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return std::nullopt;
  }
}

// A statement: its tokens and where it starts.
struct Statement {
  // A view into the token vector given to run, not a copy.
  std::span<const Token> tokens;
  Location at;
};

// Assembles one shader per object: run does not reset the members, so a second shader needs a new
// Assembler.
class Assembler {
 public:
  // Keeps references to names and diag, so both must outlive the object. D3DXSHADER_SKIPVALIDATION
  // turns off the slot limit, the register read rules and the oPos check; syntax and register
  // ranges are still checked.
  Assembler(const std::vector<std::string>& names, uint32_t flags, Diagnostics& diag)
      : names_(names), diag_(diag), debug_(flags & D3DXSHADER_DEBUG), validate_(!(flags & D3DXSHADER_SKIPVALIDATION)) {}

  bool run(const std::vector<Token>& tokens, std::vector<uint32_t>& out) {
    size_t i = 0;
    Location last{0, 1};
    while (i < tokens.size() && !diag_.too_many()) {
      size_t end = i;
      while (end < tokens.size() && tokens[end].kind != TokKind::Newline) ++end;
      // Blank lines give an empty range and are passed over.
      if (end > i) {
        Statement s{std::span<const Token>(tokens.data() + i, end - i), tokens[i].at};
        // The end-of-shader errors have no statement of their own and are reported here.
        last = s.at;
        statement(s);
      }
      i = end + 1;
    }
    // The closing checks run only if no statement failed: a refused instruction does not record
    // its writes, and oPos would be reported missing as a mere consequence.
    if (!version_seen_ && errors_ == 0) {
      error(last, "vs_1_1 expected: the shader is empty");
    } else if (validate_ && version_seen_ && errors_ == 0 && opos_written_ != 0xF) {
      // If just .xyz was written, opos_written_ is 0x7 and its complement 0x8 names .w as missing.
      error(last, opos_written_ == 0 ? "oPos is never written (a vertex shader must write all of oPos)"
                                     : "oPos is not fully written (missing " +
                                           mask_text(static_cast<uint8_t>(~opos_written_ & 0xF)) + ")");
    }
    // The count in diag also covers errors reported there by others before this run.
    if (errors_ > 0 || diag_.error_count() > 0) return false;
    out.clear();
    // The version word for vs_1_1; the word 0x0000FFFF at the end closes the shader.
    out.push_back(0xFFFE0101u);
    // The table stands before the body but can be built only now, since used_files_ is final after
    // the last statement.
    if (debug_) file_table(out);
    out.insert(out.end(), body_.begin(), body_.end());
    out.push_back(0x0000FFFFu);
    return true;
  }

 private:
  void error(Location at, const std::string& text) {
    ++errors_;
    diag_.error(at, text);
  }

  void statement(const Statement& s) {
    const Token& first = s.tokens[0];
    if (first.kind != TokKind::Ident) {
      if (is_punct(first, "+"))
        error(s.at, "co-issued instructions ('+') are not available in vs_1_1");
      else
        error(s.at, "unexpected '" + printable(first.text) + "'");
      return;
    }
    const std::string mnemonic = lower(first.text);
    // The version: vs_1_1, or vs.1.1 (which lexes as "vs" and ".1.1").
    const bool dotted = (mnemonic == "vs" || mnemonic == "ps") && s.tokens.size() >= 2 &&
                        s.tokens[1].kind == TokKind::Number && !s.tokens[1].space && s.tokens[1].text[0] == '.';
    if (dotted || mnemonic.starts_with("vs_") || mnemonic.starts_with("ps_")) {
      std::string version = dotted ? mnemonic + lower(s.tokens[1].text) : mnemonic;
      // Brings both spellings to one form: "vs" and ".1.1" join to "vs.1.1" and become "vs_1_1".
      std::replace(version.begin(), version.end(), '.', '_');
      const size_t used = dotted ? 2 : 1;
      if (version_seen_) {
        error(s.at, "the shader version may appear only once, as the first statement");
      } else if (version != "vs_1_1") {
        error(s.at, "unsupported shader version '" + printable(dotted ? first.text + s.tokens[1].text : first.text) +
                        "' (only vs_1_1 is supported)");
        // A refused version still counts as seen, so the lines after it do not report a missing
        // version too.
        version_seen_ = true;
      } else if (s.tokens.size() > used) {
        error(s.at, "unexpected '" + printable(s.tokens[used].text) + "' after vs_1_1");
        version_seen_ = true;
      } else {
        version_seen_ = true;
      }
      return;
    }
    if (!version_seen_) {
      error(s.at, "vs_1_1 expected before '" + printable(first.text) + "'");
      version_seen_ = true;  // one message is enough
      return;
    }
    // Operands: split at the commas outside brackets.
    std::vector<std::span<const Token>> operands;
    size_t start = 1;
    int depth = 0;
    // Runs one step past the last token so that the final operand is stored by the same code as
    // the others.
    for (size_t k = 1; k <= s.tokens.size(); ++k) {
      if (k < s.tokens.size()) {
        if (is_punct(s.tokens[k], "[") || is_punct(s.tokens[k], "(")) ++depth;
        if (is_punct(s.tokens[k], "]") || is_punct(s.tokens[k], ")")) --depth;
        // Commas inside brackets or parentheses do not split.
        if (!(is_punct(s.tokens[k], ",") && depth <= 0)) continue;
      }
      operands.push_back(s.tokens.subspan(start, k - start));
      start = k + 1;
    }
    // An instruction with nothing after its name yields one empty span; dropping it gives "nop"
    // its zero operands.
    if (operands.size() == 1 && operands[0].empty()) operands.clear();
    // Catches doubled and trailing commas. The code after this relies on operands being non-empty,
    // as def does when it looks at v[0].
    for (auto& o : operands)
      if (o.empty()) {
        error(s.at, "missing operand");
        return;
      }

    if (mnemonic.starts_with("dcl")) return dcl(s, mnemonic, operands);
    if (mnemonic == "def") return def(s, operands);
    const OpInfo* op = find_op(mnemonic);
    if (!op) {
      // For "mov_sat" the part before the underscore is a known instruction, so the message names
      // the modifier and not the whole word.
      const size_t cut = mnemonic.find('_');
      if (cut != std::string::npos && find_op(mnemonic.substr(0, cut)))
        error(s.at, "instruction modifier '" + printable(first.text.substr(cut)) + "' is not available in vs_1_1");
      else
        error(s.at, "unknown instruction '" + printable(first.text) + "'");
      return;
    }
    instruction(s, *op, operands);
  }

  // Errors are reported at the start of the statement, since operands carry no place of their own
  // here.
  std::optional<Operand> parse_operand(const Statement& s, std::span<const Token> tokens) {
    Operand op;
    OperandParser parser(tokens);
    if (auto err = parser.parse(op)) {
      error(s.at, *err);
      return std::nullopt;
    }
    return op;
  }

  // Checks the register number against its type's range.
  bool in_range(const Statement& s, const Operand& op) {
    uint32_t limit = 0;
    std::string range;
    switch (op.type) {
      case kTemp: limit = kTempRegisters, range = "r0 to r11"; break;
      case kInput: limit = kInputRegisters, range = "v0 to v15"; break;
      case kConst: limit = kConstRegisters, range = "c0 to c255"; break;
      case kAddr: limit = 1, range = "only a0"; break;
      // The parser yields just 0, 1 or 2 for this type, so no range text is needed.
      case kRastOut: limit = 3; break;
      case kAttrOut: limit = kColorOutputs, range = "oD0 and oD1"; break;
      case kTexOut: limit = kTexCoordOutputs, range = "oT0 to oT7"; break;
    }
    if (op.num < limit) return true;
    // For a relative operand num is the offset added to a0.x, and that offset must itself be a
    // valid constant number.
    if (op.relative)
      error(s.at, "relative offset " + std::to_string(op.num) + " is out of range (c0 to c255)");
    else
      error(s.at, "register " + reg_name(op.type, std::min<uint32_t>(op.num, 99999999)) + " is out of range (" + range + ")");
    return false;
  }

  bool parse_mask(const Statement& s, Operand& op) {
    if (!op.has_suffix) return true;
    uint8_t mask = 0;
    int last = -1;
    bool ok = op.suffix.size() <= 4;
    for (char c : op.suffix) {
      auto comp = component(c);
      // Components must strictly rise, which also rules out repeats: ".xz" gives mask 0x5, while
      // ".zx" and ".xx" are refused.
      if (!comp || *comp <= last) {
        ok = false;
        break;
      }
      last = *comp;
      mask |= static_cast<uint8_t>(1 << *comp);
    }
    if (!ok) {
      error(s.at, "invalid write mask '." + printable(op.suffix) + "' (use x, y, z, w in that order)");
      return false;
    }
    op.mask = mask;
    return true;
  }

  bool parse_swizzle(const Statement& s, Operand& op) {
    if (!op.has_suffix) return true;
    if (op.suffix.empty() || op.suffix.size() > 4) {
      error(s.at, "invalid swizzle '." + printable(op.suffix) + "'");
      return false;
    }
    uint8_t comps[4];
    for (size_t k = 0; k < 4; ++k) {
      // The last letter fills the missing places: ".xy" reads as x, y, y, y and packs to 0x54, and
      // ".y" packs to 0x55.
      auto comp = component(op.suffix[std::min(k, op.suffix.size() - 1)]);
      if (!comp) {
        error(s.at, "invalid swizzle '." + printable(op.suffix) + "'");
        return false;
      }
      comps[k] = *comp;
    }
    op.swizzle = static_cast<uint8_t>(comps[0] | comps[1] << 2 | comps[2] << 4 | comps[3] << 6);
    return true;
  }

  // Checks what holds for a destination of any instruction and fills in d.mask from the suffix.
  // Rules of single instructions, such as those for a0 and frc, come later in instruction().
  bool destination(const Statement& s, Operand& d) {
    if (d.negate) {
      error(s.at, "a destination cannot be negated");
      return false;
    }
    if (d.relative) {
      error(s.at, "a destination cannot be addressed relatively in vs_1_1");
      return false;
    }
    if (d.type == kInput || d.type == kConst) {
      error(s.at, d.name + " cannot be written (input and constant registers are read-only)");
      return false;
    }
    return in_range(s, d) && parse_mask(s, d);
  }

  // Writes the source place as a comment block right before the words it belongs to. used_files_
  // becomes the highest file index seen plus one.
  void emit_line(const Statement& s) {
    if (!debug_) return;
    // A comment token holds the number of words after it in its upper half: the tag, the file and
    // the line.
    body_.push_back((3u << 16) | 0xFFFEu);
    body_.push_back(kDebugLineTag);
    body_.push_back(s.at.file);
    body_.push_back(s.at.line);
    if (s.at.file < names_.size()) used_files_ = std::max<size_t>(used_files_, s.at.file + 1);
  }

  void dcl(const Statement& s, const std::string& mnemonic, const std::vector<std::span<const Token>>& operands) {
    if (mnemonic.size() < 5 || mnemonic[3] != '_') {
      error(s.at, "dcl needs a usage, as in dcl_position");
      return;
    }
    std::string usage = mnemonic.substr(4);
    // Digits at the end of the name are the usage index: "dcl_texcoord3" splits into "texcoord"
    // and 3. Without digits the index is 0.
    size_t digits = usage.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(usage[digits - 1]))) --digits;
    std::string index_text = usage.substr(digits);
    usage.resize(digits);
    auto found = std::find(std::begin(kUsages), std::end(kUsages), usage);
    if (found == std::end(kUsages)) {
      error(s.at, "unknown usage '" + printable(s.tokens[0].text) + "'");
      return;
    }
    const uint32_t usage_value = static_cast<uint32_t>(found - std::begin(kUsages));
    uint32_t index = 0;
    if (!index_text.empty()) {
      // More than three digits are replaced by 999, so stoul cannot overflow and the next test
      // refuses the number.
      index = index_text.size() > 3 ? 999 : static_cast<uint32_t>(std::stoul(index_text));
      if (index > 15) {
        error(s.at, "usage index " + index_text + " is out of range (0 to 15)");
        return;
      }
    }
    if (operands.size() != 1) {
      error(s.at, "dcl takes 1 operand, found " + std::to_string(operands.size()));
      return;
    }
    auto d = parse_operand(s, operands[0]);
    if (!d) return;
    if (d->type != kInput || d->negate || d->relative) {
      error(s.at, "dcl declares input registers only (v0 to v15)");
      return;
    }
    if (!in_range(s, *d) || !parse_mask(s, *d)) return;
    if (arithmetic_seen_) {
      error(s.at, "dcl must come before the first instruction");
      return;
    }
    if (declared_[d->num]) {
      error(s.at, d->name + " is declared twice");
      return;
    }
    // The index is at most 15 and fits in four bits, so the keys do not collide: texcoord3 is 5 *
    // 16 + 3 = 83.
    const uint32_t key = usage_value << 4 | index;
    if (std::find(usages_.begin(), usages_.end(), key) != usages_.end()) {
      error(s.at, "usage " + usage + std::to_string(index) + " is declared twice");
      return;
    }
    usages_.push_back(key);
    declared_[d->num] = true;
    emit_line(s);
    // Three words: the dcl opcode, the usage with its index from bit 16, and the register with its
    // mask. For "dcl_texcoord3 v2" the last two are 0x80030005 and 0x900F0002.
    body_.push_back(0x0000001Fu);
    body_.push_back(0x80000000u | (index << 16) | usage_value);
    body_.push_back(param_token(kInput, d->num) | static_cast<uint32_t>(d->mask) << 16);
  }

  void def(const Statement& s, const std::vector<std::span<const Token>>& operands) {
    if (operands.size() != 5) {
      error(s.at, "def takes a constant register and 4 values, found " + std::to_string(operands.size()) +
                      " operand" + (operands.size() == 1 ? "" : "s"));
      return;
    }
    auto d = parse_operand(s, operands[0]);
    if (!d) return;
    if (d->type != kConst || d->negate || d->relative || d->has_suffix) {
      error(s.at, "def needs a constant register c# without a mask");
      return;
    }
    if (!in_range(s, *d)) return;
    uint32_t bits[4];
    for (int k = 0; k < 4; ++k) {
      std::span<const Token> v = operands[static_cast<size_t>(k) + 1];
      bool negative = false;
      size_t p = 0;
      // The sign is a token of its own in front of the number and is applied after the conversion.
      if (is_punct(v[0], "-") || is_punct(v[0], "+")) {
        negative = v[0].text == "-";
        p = 1;
      }
      if (p + 1 != v.size() || v[p].kind != TokKind::Number) {
        error(s.at, "invalid number '" + printable(spell(std::vector<Token>(v.begin(), v.end()))) + "'");
        return;
      }
      std::string text = v[p].text;
      // One f suffix, as in 1.5f, is dropped because strtof would stop at it and the number would
      // look malformed.
      if (text.size() > 1 && (text.back() == 'f' || text.back() == 'F') &&
          text.find_first_of("xX") == std::string::npos)
        text.pop_back();
      // Keeps strtof from accepting its other forms, such as hexadecimal. When this fails strtof
      // is not called and end stays null, so the test below must look at shape_ok first.
      const bool shape_ok = !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string::npos;
      char* end = nullptr;
      errno = 0;
      float value = shape_ok ? std::strtof(text.c_str(), &end) : 0.0f;
      if (!shape_ok || *end != '\0') {
        error(s.at, "invalid number '" + printable(v[p].text) + "'");
        return;
      }
      // ERANGE is also set for values too small for a float; the size test lets those pass and
      // refuses overflow alone.
      if (!std::isfinite(value) || (errno == ERANGE && std::fabs(value) > 1.0f)) {
        error(s.at, "number '" + printable(v[p].text) + "' is out of range");
        return;
      }
      if (negative) value = -value;
      // The bytecode carries the float's bit pattern, so 1.0 becomes 0x3F800000.
      std::memcpy(&bits[k], &value, 4);
    }
    if (arithmetic_seen_) {
      error(s.at, "def must come before the first instruction");
      return;
    }
    if (std::find(defined_.begin(), defined_.end(), d->num) != defined_.end()) {
      error(s.at, d->name + " is defined twice");
      return;
    }
    defined_.push_back(d->num);
    emit_line(s);
    // The def opcode, the register with the full write mask 0xF at bits 16 to 19, then the four
    // values.
    body_.push_back(0x00000051u);
    body_.push_back(param_token(kConst, d->num) | 0x000F0000u);
    body_.insert(body_.end(), bits, bits + 4);
  }

  // Which components of a source (after its swizzle) the instruction reads.
  static uint8_t read_positions(const OpInfo& op, int source, uint8_t dest_mask) {
    // A componentwise instruction reads just the positions it writes. The others have fixed
    // patterns: lit reads x, y and w, while dst reads y and z of its first source and y and w of
    // its second.
    switch (op.kind) {
      case Kind::Vector:
      case Kind::Frc: return dest_mask;
      case Kind::Dot3: return 0x7;
      case Kind::Dot4: return 0xF;
      case Kind::Scalar: return 0x1;
      case Kind::Lit: return 0xB;
      case Kind::Dst: return source == 0 ? 0x6 : 0xA;
      case Kind::Matrix: return op.width == 4 ? 0xF : 0x7;
      case Kind::Nop: break;
    }
    return 0;
  }

  static uint8_t components_read(uint8_t positions, uint8_t swizzle) {
    uint8_t comps = 0;
    // Sends each read position through the swizzle. Positions .xy with swizzle .wzyx (0x1B) give
    // components w and z, which is mask 0xC.
    for (int p = 0; p < 4; ++p)
      if (positions & (1 << p)) comps |= static_cast<uint8_t>(1 << ((swizzle >> (2 * p)) & 3));
    return comps;
  }

  void instruction(const Statement& s, const OpInfo& op, const std::vector<std::span<const Token>>& operands) {
    // Set before the checks, so even a refused instruction, or a nop, ends the part where dcl and
    // def are allowed.
    arithmetic_seen_ = true;
    const size_t expected = op.kind == Kind::Nop ? 0 : static_cast<size_t>(op.sources) + 1;
    if (operands.size() != expected) {
      error(s.at, std::string(op.name) + " takes " + std::to_string(expected) + " operand" +
                      (expected == 1 ? "" : "s") + ", found " + std::to_string(operands.size()));
      return;
    }
    slots_ += op.slots;
    // Reported once; later instructions are still checked but do not repeat the message.
    if (validate_ && slots_ > kMaxSlots && !slots_reported_) {
      slots_reported_ = true;
      error(s.at, "the shader needs more than " + std::to_string(kMaxSlots) + " instruction slots");
      return;
    }
    if (op.kind == Kind::Nop) {
      emit_line(s);
      body_.push_back(op.opcode);
      return;
    }
    auto dest = parse_operand(s, operands[0]);
    if (!dest || !destination(s, *dest)) return;
    std::vector<Operand> src;
    for (int k = 0; k < op.sources; ++k) {
      auto o = parse_operand(s, operands[static_cast<size_t>(k) + 1]);
      if (!o) return;
      // Sources can be temporary, input or constant registers. validate_reads depends on this when
      // it treats what is neither constant nor input as temporary.
      if (o->type != kTemp && o->type != kInput && o->type != kConst) {
        error(s.at, o->type == kAddr ? std::string("a0 can be read only as an index, as in c[a0.x + 4]")
                                     : o->name + " cannot be read (output registers are write-only)");
        return;
      }
      if (!in_range(s, *o) || !parse_swizzle(s, *o)) return;
      src.push_back(std::move(*o));
    }

    // Rules of the instruction's form.
    uint8_t mask = dest->mask;
    if (dest->type == kAddr) {
      // Opcode 1 is mov.
      if (op.opcode != 1) {
        error(s.at, "only mov can write a0");
        return;
      }
      // Writing a0 without a mask leaves 0xF and is refused too, so the .x must be spelled out.
      if (mask != 0x1) {
        error(s.at, "a0 must be written with the mask .x (mov a0.x, ...)");
        return;
      }
    }
    if (op.kind == Kind::Scalar && src[0].has_suffix) {
      const uint8_t z = src[0].swizzle;
      // These four values are the swizzles that repeat one letter: .x, .y, .z and .w. A source
      // without a suffix is not tested.
      if (z != 0x00 && z != 0x55 && z != 0xAA && z != 0xFF) {
        error(s.at, std::string(op.name) + " reads one component: use .x, .y, .z or .w on its source");
        return;
      }
    }
    if (op.kind == Kind::Frc && mask != 0x2 && mask != 0x3) {
      error(s.at, "frc allows only the write masks .y and .xy");
      return;
    }
    if (op.kind == Kind::Matrix) {
      // Without a suffix the mask becomes the instruction's own, so m4x3 writes .xyz and not all
      // four components.
      if (dest->has_suffix && mask != op.mask) {
        error(s.at, std::string(op.name) + " writes " + mask_text(op.mask) + ": use that mask or none");
        return;
      }
      mask = op.mask;
      if (src[1].negate || src[1].has_suffix) {
        error(s.at, "the matrix operand of " + std::string(op.name) + " can be neither negated nor swizzled");
        return;
      }
      // A matrix instruction works as one dot product per row, so writing into its first source
      // would change the input of the later rows.
      if (dest->type == src[0].type && dest->num == src[0].num && !src[0].relative) {
        error(s.at, "the destination of " + std::string(op.name) + " must differ from its first source");
        return;
      }
      // The operand names the first of several consecutive registers. With m4x4 and c252 the last
      // row is c255 and fits; with c253 it would be 256. The test also keeps the row numbers in
      // validate_reads inside declared_ and temp_written_.
      const uint32_t last_row = src[1].num + static_cast<uint32_t>(op.rows) - 1;
      const uint32_t limit = src[1].type == kConst ? kConstRegisters : src[1].type == kInput ? kInputRegisters
                                                                                          : kTempRegisters;
      if (last_row >= limit) {
        error(s.at, "the matrix rows " + src[1].name + " to " +
                        (src[1].relative ? "+" + std::to_string(op.rows - 1) : reg_name(src[1].type, last_row)) +
                        " go past " + reg_name(src[1].type, limit - 1));
        return;
      }
    }

    // Reads are checked before this instruction's writes are recorded, so "add r0, r0, c1" cannot
    // satisfy its own read of r0.
    if (validate_ && !validate_reads(s, op, *dest, mask, src)) return;

    // Record the writes.
    if (dest->type == kTemp) temp_written_[dest->num] |= mask;
    if (dest->type == kAddr) a0_written_ = true;
    // Masks add up over instructions: writing .xyz and later .w makes oPos complete.
    if (dest->type == kRastOut && dest->num == 0) opos_written_ |= mask;

    emit_line(s);
    // Opcode, destination, then sources. A source has its swizzle from bit 16, negation at bit 24
    // and relative addressing at bit 13. For "mov oPos, -c5" the words are 0x00000001, 0xC00F0000
    // and 0xA1E40005.
    body_.push_back(op.opcode);
    body_.push_back(param_token(dest->type, dest->num) | static_cast<uint32_t>(mask) << 16);
    for (const Operand& o : src)
      body_.push_back(param_token(o.type, o.num) | static_cast<uint32_t>(o.swizzle) << 16 |
                      (o.negate ? 0x01000000u : 0u) | (o.relative ? 0x00002000u : 0u));
  }

  bool validate_reads(const Statement& s, const OpInfo& op, const Operand& dest, uint8_t mask,
                      const std::vector<Operand>& src) {
    // Read ports: distinct registers per file (a matrix counts as its first row).
    std::vector<std::pair<uint32_t, bool>> c, v, r;
    for (const Operand& o : src) {
      auto& list = o.type == kConst ? c : o.type == kInput ? v : r;
      // The same register named twice counts once, but c4 and c[a0.x + 4] are different keys and
      // so count as two constants.
      std::pair<uint32_t, bool> key{o.num, o.relative};
      if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
    }
    if (c.size() > 1) {
      error(s.at, "an instruction can read only one constant register");
      return false;
    }
    if (v.size() > 1) {
      error(s.at, "an instruction can read only one input register");
      return false;
    }
    if (r.size() > 3) {
      error(s.at, "an instruction can read at most three temporary registers");
      return false;
    }
    (void)dest;
    for (size_t k = 0; k < src.size(); ++k) {
      const Operand& o = src[k];
      const bool matrix = op.kind == Kind::Matrix && k == 1;
      // The second source of a matrix instruction covers op.rows registers, and each of them must
      // pass the checks below.
      const int rows = matrix ? op.rows : 1;
      const uint8_t comps = components_read(read_positions(op, static_cast<int>(k), mask), o.swizzle);
      if (o.relative && !a0_written_) {
        error(s.at, "a0.x is read before it is written");
        return false;
      }
      for (int row = 0; row < rows; ++row) {
        const uint32_t num = o.num + static_cast<uint32_t>(row);
        if (o.type == kInput && !declared_[num]) {
          error(s.at, "v" + std::to_string(num) + " is read but not declared (add a dcl_ statement)");
          return false;
        }
        if (o.type == kTemp) {
          // Tracked per component: reading .xyz when just .xy was written leaves 0x4, so the
          // message names .z.
          const uint8_t missing = static_cast<uint8_t>(comps & ~temp_written_[num]);
          if (missing) {
            error(s.at, "r" + std::to_string(num) + mask_text(missing) + " is read before it is written");
            return false;
          }
        }
      }
    }
    return true;
  }

  // The file names of the debug line records, in one comment block.
  void file_table(std::vector<uint32_t>& out) const {
    std::vector<uint8_t> bytes;
    const size_t count = std::min(used_files_, names_.size());
    size_t kept = 0;
    for (size_t f = 0; f < count; ++f) {
      std::string_view name = names_[f];
      // Long names keep their last 255 characters, since the end of a path tells files apart best.
      if (name.size() > 255) name = name.substr(name.size() - 255);
      // Sizes the block with this name added: its terminating zero, rounding up to whole words,
      // and two words for tag and count. Names that no longer fit the limit are left out, and kept
      // holds how many made it.
      if ((bytes.size() + name.size() + 1 + 3) / 4 + 2 > 0x7FFF) break;
      bytes.insert(bytes.end(), name.begin(), name.end());
      bytes.push_back(0);
      ++kept;
    }
    while (bytes.size() % 4) bytes.push_back(0);
    // The length leaves out the comment token itself. One name of 5 characters takes 6 bytes with
    // its zero, padded to 8, so the length is 2 + 2 = 4.
    const uint32_t words = static_cast<uint32_t>(bytes.size() / 4 + 2);
    out.push_back(words << 16 | 0xFFFEu);
    out.push_back(kDebugFilesTag);
    out.push_back(static_cast<uint32_t>(kept));
    for (size_t k = 0; k < bytes.size(); k += 4) {
      uint32_t w = 0;
      std::memcpy(&w, &bytes[k], 4);
      out.push_back(w);
    }
  }

  const std::vector<std::string>& names_;
  Diagnostics& diag_;
  const bool debug_;
  const bool validate_;
  std::vector<uint32_t> body_;
  // Counts this object's own errors, apart from those that diag may already hold.
  int errors_ = 0;
  bool version_seen_ = false;
  bool arithmetic_seen_ = false;
  bool a0_written_ = false;
  bool slots_reported_ = false;
  uint32_t slots_ = 0;
  uint8_t opos_written_ = 0;
  // One component mask per temporary register, zero until an instruction writes to it.
  std::array<uint8_t, kTempRegisters> temp_written_{};
  std::array<bool, kInputRegisters> declared_{};
  // Usage and index pairs already declared, packed as in dcl; defined_ does the same for the
  // constant numbers of def.
  std::vector<uint32_t> usages_;
  std::vector<uint32_t> defined_;
  size_t used_files_ = 0;
};

}  // namespace

bool assemble(const std::vector<Token>& tokens, const std::vector<std::string>& names, uint32_t flags,
              Diagnostics& diag, std::vector<uint32_t>& out) {
  // Cleared up front, so a failed run leaves out empty and not with an earlier result.
  out.clear();
  Assembler assembler(names, flags, diag);
  return assembler.run(tokens, out);
}

}  // namespace velpin::d3dx9
