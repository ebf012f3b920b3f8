/*
 * Turns assembly source text into one flat token list with directives carried out and macros
 * expanded. Text is first lexed into tokens; a per-file loop then acts on lines that start with
 * '#' and passes the text between them to the macro expander, which appends to the caller's list.
 * An #include re-enters the same path recursively, so the macro table, name table and size budgets
 * span the whole run, while the #if stack and #line shift belong to a single file. API macros are
 * turned into #define lines and run first, so they are in force when the main source starts.
 * Exceeding a limit sets a sticky failure flag that the loops test in order to unwind.
 */
#include "d3dx9/preprocessor.h"

#include "d3dx9/file_io.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>

namespace velpin::d3dx9 {
namespace {

// Bounds that keep hostile sources (self-including files, macros that
// multiply, endless nesting) finite in time and memory.
constexpr int kMaxIncludeDepth = 32;
// Counts include directives over the whole run, not per chain. Depth alone is not enough: a file
// that includes itself twice could open about 2^32 files within 32 levels.
constexpr int kMaxIncludes = 256;
constexpr size_t kMaxSourceBytes = 16u << 20;
// Checked against a running sum, so a file included three times counts three times.
constexpr size_t kMaxTotalBytes = 64u << 20;
// Grows by one for a rescan of a replacement and for the expansion of an argument, so it bounds
// the native recursion through expand() and substitute().
constexpr int kMaxExpansionDepth = 64;
// Applies to work done, not to output size: tokens handled at inner expansion levels count as
// well.
constexpr size_t kMaxTokens = 1u << 18;
constexpr int kMaxExprDepth = 256;
constexpr size_t kMaxNames = 4096;

// The parameter is unsigned char because the ctype functions are undefined for negative values,
// which a plain char above 127 may have.
bool is_ident_start(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool is_ident_char(unsigned char c) { return std::isalnum(c) || c == '_'; }

}  // namespace

// Appends to out without clearing it. Works in two passes: the first joins spliced lines and
// unifies line ends, the second cuts tokens, so the second pass need not know about either.
void lex(std::string_view text, uint32_t file, Diagnostics& diag, std::vector<Token>& out) {
  // Splices and line ends first, keeping each character's physical line.
  std::string chars;
  // Parallel to chars: lines[k] is the physical line of chars[k]. A token takes the line of its
  // first character, even if a splice carries it on to the next line.
  std::vector<uint32_t> lines;
  chars.reserve(text.size());
  lines.reserve(text.size());
  uint32_t line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      ++i;
      // A backslash before CR LF must swallow both characters, or the LF left over would still end
      // the line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      continue;
    }
    // CR LF and a lone CR both become a single '\n', so the line count goes up once for either.
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      c = '\n';
    }
    chars.push_back(c);
    // Recorded before the increment below, so a newline carries the number of the line it ends.
    lines.push_back(line);
    if (c == '\n') ++line;
  }

  const size_t n = chars.size();
  bool space = false;
  // Uses up the pending space flag: the token records whether blanks or a comment came before it,
  // and the next one starts afresh. That flag later tells F(x) from F (x) in a #define.
  auto push = [&](TokKind kind, size_t from, size_t to) {
    Token t;
    t.kind = kind;
    t.space = space;
    t.at = {file, lines[from]};
    t.text.assign(chars, from, to - from);
    out.push_back(std::move(t));
    space = false;
  };
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(chars[i]);
    const unsigned char next = i + 1 < n ? static_cast<unsigned char>(chars[i + 1]) : 0;
    if (c == '\n') {
      push(TokKind::Newline, i, i + 1);
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\0') {
      space = true;
      ++i;
    } else if (c == ';' || (c == '/' && next == '/')) {
      while (i < n && chars[i] != '\n') ++i;
      // The loop stops on the newline, not past it, so a commented line still yields the Newline
      // token that ends a directive.
      space = true;
    } else if (c == '/' && next == '*') {
      size_t end = chars.find("*/", i + 2);
      if (end == std::string::npos) {
        diag.error({file, lines[i]}, "unterminated comment");
        i = n;
      } else {
        i = end + 2;
      }
      space = true;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && chars[j] != '"' && chars[j] != '\n') j += (chars[j] == '\\' && j + 1 < n && chars[j + 1] != '\n') ? 2 : 1;
      const bool closed = j < n && chars[j] == '"';
      push(TokKind::String, i, closed ? j + 1 : j);
      // Flagged here rather than reported, because the text may lie in a skipped #if branch. run()
      // reports it if the branch is active.
      out.back().bad = !closed;
      i = closed ? j + 1 : j;
    } else if (std::isdigit(c) || (c == '.' && std::isdigit(next))) {
      // Takes in anything shaped like a number, such as 1e+5 or 1.2.3, without checking it; a
      // consumer that needs a value, like ExprParser::number(), rejects bad forms.
      size_t j = i + 1;
      while (j < n) {
        const auto d = static_cast<unsigned char>(chars[j]);
        if ((d == '+' || d == '-') && (chars[j - 1] == 'e' || chars[j - 1] == 'E')) {
          ++j;
        } else if (is_ident_char(d) || d == '.') {
          ++j;
        } else {
          break;
        }
      }
      push(TokKind::Number, i, j);
      i = j;
    } else if (is_ident_start(c)) {
      size_t j = i + 1;
      while (j < n && is_ident_char(static_cast<unsigned char>(chars[j]))) ++j;
      push(TokKind::Ident, i, j);
      i = j;
    } else {
      static constexpr std::string_view kPairs[] = {"##", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
      // A single character unless a pair matches. An ellipsis therefore arrives as three '.'
      // tokens, which is how define() looks for it.
      size_t len = 1;
      if (i + 1 < n)
        for (std::string_view p : kPairs)
          if (chars[i] == p[0] && chars[i + 1] == p[1]) len = 2;
      push(TokKind::Punct, i, i + len);
      i += len;
    }
  }
}

// Rebuilds text from tokens, with one blank wherever there was space before a token, except ahead
// of the first. The upper bound is clamped, so an oversized value means up to the end.
std::string spell(const std::vector<Token>& tokens, size_t from, size_t to) {
  std::string s;
  to = std::min(to, tokens.size());
  for (size_t i = from; i < to; ++i) {
    if (i > from && tokens[i].space) s += ' ';
    s += tokens[i].text;
  }
  return s;
}

namespace {

bool is_punct(const Token& t, std::string_view p) { return t.kind == TokKind::Punct && t.text == p; }

// For a variadic macro the last entry of params is "__VA_ARGS__", so params.size() includes it and
// the argument count checks in expand() rely on that.
struct Macro {
  bool function_like = false;
  bool variadic = false;
  std::vector<std::string> params;
  std::vector<Token> body;
};

// Decides whether a redefinition deserves a warning. Parameter names count, so F(a) a differs from
// F(b) b; space before the first body token does not, and neither do source positions.
bool same_definition(const Macro& a, const Macro& b) {
  if (a.function_like != b.function_like || a.variadic != b.variadic || a.params != b.params ||
      a.body.size() != b.body.size())
    return false;
  for (size_t i = 0; i < a.body.size(); ++i)
    if (a.body[i].text != b.body[i].text || (i > 0 && a.body[i].space != b.body[i].space)) return false;
  return true;
}

// Keeps references to the caller's name table, diagnostics and output list, which must outlive it.
// One instance serves one run, since its counters and failure flag are not reset.
class Preprocessor {
 public:
  Preprocessor(ID3DXInclude* include, std::vector<std::string>& names, Diagnostics& diag,
               std::vector<Token>& out)
      : include_(include), names_(names), diag_(diag), out_(out) {}

  // Returns the index that Location::file stores, reusing an existing entry for an equal name.
  // Once the table is full, further names share the last slot, so the index stays valid though the
  // reported name may not match.
  uint32_t add_name(std::string_view name) {
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return static_cast<uint32_t>(i);
    if (names_.size() >= kMaxNames) return static_cast<uint32_t>(names_.size() - 1);
    names_.emplace_back(name);
    return static_cast<uint32_t>(names_.size() - 1);
  }

  // The array ends at the first entry with a null Name. Since the name is pasted into a #define
  // line, a Name of "F(x)" defines a function-like macro.
  void define_api_macros(const D3DXMACRO* defines) {
    if (!defines) return;
    const uint32_t file = add_name("defines");
    for (size_t k = 0; defines[k].Name && !stopped(); ++k) {
      std::string text = "#define ";
      text += defines[k].Name;
      text += ' ';
      // A null Definition stands for 1, so such a macro also tests true in #if.
      text += defines[k].Definition ? defines[k].Definition : "1";
      // Line ends become blanks because a newline in a definition would end the #define line and
      // let the rest be read as further source.
      std::replace(text.begin(), text.end(), '\n', ' ');
      std::replace(text.begin(), text.end(), '\r', ' ');
      run_tokens_of(text, file, "", nullptr, 0);
    }
  }

  // Common path for API macros, the main source and included files. folder is the base for
  // relative includes read from disk, and data is the parent pointer handed to the include
  // handler.
  void run_tokens_of(std::string_view text, uint32_t file, const std::string& folder,
                     const void* data, int depth) {
    // Added before lexing, so text over the limit costs no token memory.
    total_bytes_ += text.size();
    if (total_bytes_ > kMaxTotalBytes) {
      diag_.error({file, 1}, "too much source text (more than 64 MB with its includes)");
      failed_ = true;
      return;
    }
    std::vector<Token> tokens;
    lex(text, file, diag_, tokens);
    run(tokens, file, folder, data, depth);
  }

  bool stopped() const { return failed_ || diag_.too_many(); }

 private:
  // One open #if. taken stays set once a branch has been chosen, so after "#if 1" neither a true
  // #elif nor #else becomes active. parent_active keeps the branches of a nested #if off inside
  // skipped text.
  struct Cond {
    bool parent_active;
    bool active;
    bool taken;
    bool seen_else;
    Location at;
  };

  // One file's tokens: directives act, text runs are expanded into out_.
  void run(const std::vector<Token>& tokens, uint32_t file, const std::string& folder,
           const void* data, int depth) {
    // Local to this call, so an #if has to be closed in the file that opened it, and a #line in an
    // included file does not shift the includer's lines.
    std::vector<Cond> conds;
    int64_t delta = 0;
    uint32_t shown = file;
    auto remap = [&](Location at) {
      // Computed in 64 bits and clamped to 1..INT32_MAX, because a large #line number plus the
      // lines that follow could run past the range.
      return Location{shown, static_cast<uint32_t>(std::clamp<int64_t>(at.line + delta, 1, INT32_MAX))};
    };
    const size_t n = tokens.size();
    size_t i = 0;
    while (i < n && !stopped()) {
      const bool active = conds.empty() || conds.back().active;
      // At this point i is at the start of a line, so a '#' in the middle of a text line does not
      // begin a directive.
      if (is_punct(tokens[i], "#")) {
        size_t end = i + 1;
        while (end < n && tokens[end].kind != TokKind::Newline) ++end;
        const Location at = remap(tokens[i].at);
        // The physical line on which the directive ends, before any #line shift. Splices and block
        // comments can put it below the line of the '#', and #line numbers what follows from here.
        const uint32_t newline_line = end < n ? tokens[end].at.line : tokens[end - 1].at.line;
        std::vector<Token> args;
        std::string name;
        if (i + 1 < end) {
          // The '?' keeps a token that is not an identifier from matching a directive name, so "#
          // 12" ends up as an unknown directive. An empty name is kept for the null directive.
          name = tokens[i + 1].kind == TokKind::Ident ? tokens[i + 1].text : std::string("?") + tokens[i + 1].text;
          for (size_t k = i + 2; k < end; ++k) {
            args.push_back(tokens[k]);
            args.back().at = remap(tokens[k].at);
          }
          if (!args.empty()) args.front().space = false;
        }
        // The newline is consumed along with the directive, so directive lines leave no blank
        // lines in the output.
        i = end < n ? end + 1 : end;

        if (name == "if" || name == "ifdef" || name == "ifndef") {
          bool value = false;
          // Inside skipped text the expression is not evaluated, yet an entry is still pushed so
          // that the nested #endif closes the right #if.
          if (active) value = name == "if" ? condition(args, at) : defined_test(args, at, name);
          conds.push_back({active, active && value, active && value, false, at});
        } else if (name == "elif") {
          if (conds.empty()) {
            diag_.error(at, "#elif without #if");
          } else if (conds.back().seen_else) {
            diag_.error(at, "#elif after #else");
          } else {
            Cond& c = conds.back();
            c.active = false;
            // The order of the tests matters: after a branch has been taken the expression is not
            // evaluated, so errors in it go unreported.
            if (c.parent_active && !c.taken && condition(args, at)) c.active = c.taken = true;
          }
        } else if (name == "else") {
          if (conds.empty()) {
            diag_.error(at, "#else without #if");
          } else if (conds.back().seen_else) {
            diag_.error(at, "#else after #else");
          } else {
            Cond& c = conds.back();
            c.active = c.parent_active && !c.taken;
            c.taken = c.seen_else = true;
          }
        } else if (name == "endif") {
          if (conds.empty())
            diag_.error(at, "#endif without #if");
          else
            conds.pop_back();
        } else if (!active || name.empty()) {
          // Skipped text, or the null directive.
        } else if (name == "define") {
          define(args, at);
        } else if (name == "undef") {
          if (args.empty() || args[0].kind != TokKind::Ident)
            diag_.error(at, "macro name expected after #undef");
          else
            macros_.erase(args[0].text);
        } else if (name == "include") {
          include(args, at, folder, data, depth);
        } else if (name == "line") {
          line_directive(args, at, newline_line, delta, shown);
        } else if (name == "error") {
          diag_.error(at, args.empty() ? std::string("#error") : "#error " + spell(args));
        } else if (name == "pragma") {
          // No pragma means anything to a vs_1_1 assembly.
        } else {
          diag_.error(at, "unknown directive '#" + printable(name) + "'");
        }
        continue;
      }
      // A run of text lines up to the next directive line.
      size_t end = i;
      // The run covers several lines so that a macro call can spread its arguments over them. A
      // directive line ends the run, so a call cannot reach across one.
      while (end < n) {
        if (tokens[end].kind == TokKind::Newline && end + 1 < n && is_punct(tokens[end + 1], "#")) {
          ++end;
          break;
        }
        ++end;
      }
      if (active) {
        std::vector<Token> run_tokens(tokens.begin() + static_cast<ptrdiff_t>(i),
                                      tokens.begin() + static_cast<ptrdiff_t>(end));
        for (Token& t : run_tokens) {
          t.at = remap(t.at);
          // Reached for active text alone. The flag is cleared once the error is reported, and the
          // token then goes on like an ordinary string.
          if (t.bad && t.kind == TokKind::String) {
            diag_.error(t.at, "unterminated string");
            t.bad = false;
          }
        }
        expand(run_tokens, out_, 0);
      }
      i = end;
    }
    // After an early stop the remaining #endif lines were not read, so open entries would give
    // misleading errors.
    if (!stopped())
      for (const Cond& c : conds) diag_.error(c.at, "unterminated #if (no #endif)");
    // Ends a last line that has no newline of its own; otherwise the includer's next line would
    // join it.
    if (!out_.empty() && out_.back().kind != TokKind::Newline) {
      Token nl;
      nl.kind = TokKind::Newline;
      nl.at = out_.back().at;
      nl.text = "\n";
      out_.push_back(nl);
    }
  }

  bool defined_test(const std::vector<Token>& args, Location at, const std::string& name) {
    if (args.empty() || args[0].kind != TokKind::Ident) {
      diag_.error(at, "macro name expected after #" + name);
      return false;
    }
    const bool defined = macros_.count(args[0].text) != 0;
    return name == "ifdef" ? defined : !defined;
  }

  void define(const std::vector<Token>& args, Location at) {
    if (args.empty() || args[0].kind != TokKind::Ident) {
      diag_.error(at, "macro name expected after #define");
      return;
    }
    const std::string& name = args[0].text;
    if (name == "defined") {
      diag_.error(at, "'defined' cannot be a macro name");
      return;
    }
    Macro m;
    size_t k = 1;
    // The parenthesis must touch the name: "#define F(x) x" takes a parameter, while "#define F
    // (x)" is a plain macro with the body "(x)".
    if (k < args.size() && is_punct(args[k], "(") && !args[k].space) {
      m.function_like = true;
      ++k;
      bool ok = false;
      if (k < args.size() && is_punct(args[k], ")")) {
        ok = true;
        ++k;
      } else {
        while (k < args.size()) {
          if (args[k].kind == TokKind::Ident && !m.variadic) {
            if (std::find(m.params.begin(), m.params.end(), args[k].text) != m.params.end()) {
              diag_.error(at, "duplicate macro parameter '" + args[k].text + "'");
              return;
            }
            m.params.push_back(args[k].text);
            ++k;
          } else if (k + 2 < args.size() && is_punct(args[k], ".") && is_punct(args[k + 1], ".") &&
                     is_punct(args[k + 2], ".") && !m.variadic) {
            // F(a, ...) gets the parameters a and __VA_ARGS__. From here on the loop accepts just
            // the closing parenthesis, since the ellipsis has to come last.
            m.variadic = true;
            m.params.push_back("__VA_ARGS__");
            k += 3;
          } else {
            break;
          }
          if (k < args.size() && is_punct(args[k], ")")) {
            ok = true;
            ++k;
            break;
          }
          if (k < args.size() && is_punct(args[k], ",") && !m.variadic) {
            ++k;
            continue;
          }
          break;
        }
      }
      if (!ok) {
        diag_.error(at, "invalid parameter list of macro '" + name + "'");
        return;
      }
    }
    m.body.assign(args.begin() + static_cast<ptrdiff_t>(k), args.end());
    if (!m.body.empty()) m.body.front().space = false;
    // These checks let substitute() read the token after '#' or '##' without a bounds test, and
    // index the arguments with the parameter it finds after '#'. Relaxing them means adding tests
    // there.
    for (size_t b = 0; b < m.body.size(); ++b) {
      if (is_punct(m.body[b], "##") && (b == 0 || b + 1 == m.body.size())) {
        diag_.error(at, "'##' cannot be at either end of a macro");
        return;
      }
      if (m.function_like && is_punct(m.body[b], "#") &&
          (b + 1 == m.body.size() || param_index(m, m.body[b + 1]) < 0)) {
        diag_.error(at, "'#' is not followed by a macro parameter");
        return;
      }
    }
    auto found = macros_.find(name);
    if (found != macros_.end()) {
      // A differing redefinition is a warning and the newer definition wins; an identical one is
      // silent.
      if (!same_definition(found->second, m)) diag_.warning(at, "macro '" + name + "' redefined");
      found->second = std::move(m);
    } else {
      macros_.emplace(name, std::move(m));
    }
  }

  static int param_index(const Macro& m, const Token& t) {
    if (t.kind != TokKind::Ident) return -1;
    for (size_t p = 0; p < m.params.size(); ++p)
      if (m.params[p] == t.text) return static_cast<int>(p);
    return -1;
  }

  // Charges tokens against the run's limit and returns false once the run has failed, at which
  // point callers must return. The failure flag keeps the error from being reported twice.
  bool budget(size_t more) {
    produced_ += more;
    if (produced_ > kMaxTokens && !failed_) {
      diag_.error(last_at_, "macro expansion too large");
      failed_ = true;
    }
    return !failed_;
  }

  bool is_active(const std::string& name) const {
    return std::find(active_.begin(), active_.end(), name) != active_.end();
  }

  // Expands in into out: each macro's replacement is rescanned with that
  // macro disabled, and names met while disabled stay unexpanded for good.
  void expand(const std::vector<Token>& in, std::vector<Token>& out, int depth) {
    // The caller's loops see failed_ and unwind, so the message appears once.
    if (depth > kMaxExpansionDepth) {
      if (!failed_) diag_.error(last_at_, "macro expansion nested too deeply");
      failed_ = true;
      return;
    }
    const size_t n = in.size();
    for (size_t i = 0; i < n && !failed_; ++i) {
      const Token& t = in[i];
      // A macro defined under either name takes precedence. The position has already been shifted
      // by #line, and tokens from a macro body carry the position of the call, so __LINE__ in a
      // body gives the caller's line.
      if (t.kind == TokKind::Ident && (t.text == "__LINE__" || t.text == "__FILE__") && !macros_.count(t.text)) {
        if (!budget(1)) return;
        Token v = t;
        if (t.text == "__LINE__") {
          v.kind = TokKind::Number;
          v.text = std::to_string(t.at.line);
        } else {
          v.kind = TokKind::String;
          v.text = "\"" + (t.at.file < names_.size() ? names_[t.at.file] : std::string()) + "\"";
        }
        out.push_back(std::move(v));
        continue;
      }
      auto found = t.kind == TokKind::Ident && !t.painted ? macros_.find(t.text) : macros_.end();
      if (found == macros_.end()) {
        if (!budget(1)) return;
        out.push_back(t);
        continue;
      }
      // With "#define A A + 1", A becomes "A + 1" and the inner A arrives here. Painting it keeps
      // it plain after A has left the active list, when an outer macro rescans the same token.
      if (is_active(t.text)) {
        if (!budget(1)) return;
        out.push_back(t);
        out.back().painted = true;
        continue;
      }
      last_at_ = t.at;
      // The reference stays valid through the recursion below because expansion does not modify
      // macros_.
      const Macro& m = found->second;
      std::vector<std::vector<Token>> call_args;
      if (m.function_like) {
        // Newlines are skipped just for the look ahead. If no parenthesis follows, i has not
        // moved, so the name stays as text and the newlines are still copied out.
        size_t j = i + 1;
        while (j < n && in[j].kind == TokKind::Newline) ++j;
        if (j >= n || !is_punct(in[j], "(")) {
          if (!budget(1)) return;
          out.push_back(t);
          continue;
        }
        // Commas inside nested parentheses do not separate arguments: F((a, b), c) has two.
        int level = 0;
        bool closed = false;
        bool next_space = false;
        call_args.emplace_back();
        size_t k = j + 1;
        for (; k < n; ++k) {
          const Token& a = in[k];
          // A line break within the arguments turns into a space, so a call spread over lines
          // comes out on one line.
          if (a.kind == TokKind::Newline) {
            next_space = true;
            continue;
          }
          if (is_punct(a, "(")) ++level;
          if (is_punct(a, ")")) {
            if (level == 0) {
              closed = true;
              break;
            }
            --level;
          }
          // Once the variadic parameter is reached, commas belong to it: with F(a, ...), the call
          // F(1, 2, 3) gives the arguments "1" and "2, 3".
          if (is_punct(a, ",") && level == 0 &&
              !(m.variadic && call_args.size() == m.params.size())) {
            call_args.emplace_back();
            next_space = false;
            continue;
          }
          if (!budget(1)) return;
          call_args.back().push_back(a);
          if (next_space) call_args.back().back().space = true;
          if (call_args.back().size() == 1) call_args.back().back().space = false;
          next_space = false;
        }
        if (!closed) {
          diag_.error(t.at, "unterminated argument list of macro '" + t.text + "'");
          return;
        }
        // "F()" is collected as one empty argument. That is right for a macro with one parameter,
        // but for one without parameters it has to count as none.
        if (m.params.empty() && call_args.size() == 1 && call_args[0].empty()) call_args.clear();
        // Lets the variadic part be left out: with F(a, ...), F(1) gets an empty __VA_ARGS__.
        if (m.variadic && call_args.size() + 1 == m.params.size()) call_args.emplace_back();
        if (call_args.size() != m.params.size()) {
          diag_.error(t.at, "macro '" + t.text + "' expects " + std::to_string(m.params.size()) +
                                " argument" + (m.params.size() == 1 ? "" : "s") + ", got " +
                                std::to_string(call_args.size()));
          // Resumes after the closing parenthesis, so a call with the wrong argument count leaves
          // nothing in the output.
          i = k;
          continue;
        }
        i = k;
      }
      std::vector<Token> replaced;
      // Runs before the macro is marked active, so arguments may use the same macro. With "#define
      // F(x) x+1", F(F(1)) first expands the argument to 1+1 and then gives 1+1+1.
      substitute(m, call_args, t, replaced, depth);
      if (failed_) return;
      active_.push_back(t.text);
      expand(replaced, out, depth + 1);
      active_.pop_back();
    }
  }

  // Builds the replacement list for one call, without rescanning it. args holds the tokens as
  // written; '#' and '##' use them in that form, while other uses take the expanded form.
  void substitute(const Macro& m, const std::vector<std::vector<Token>>& args, const Token& call,
                  std::vector<Token>& out, int depth) {
    // Filled on first use, so an argument is expanded at most once however often the body repeats
    // it, and not at all if it is just stringized or pasted.
    std::vector<std::optional<std::vector<Token>>> expanded(args.size());
    bool last_empty = false;  // the last thing placed was an empty argument
    const size_t n = m.body.size();
    auto place = [&](Token t, bool first, bool space) {
      t.at = call.at;
      if (first) t.space = space;
      out.push_back(std::move(t));
    };
    for (size_t b = 0; b < n && !failed_; ++b) {
      const Token& bt = m.body[b];
      // The first token of the replacement is spaced like the macro name it replaces, the others
      // as in the body.
      const bool space = b == 0 ? call.space : bt.space;
      if (m.function_like && is_punct(bt, "#")) {
        const int p = param_index(m, m.body[b + 1]);
        std::string s = "\"";
        // Quotes and backslashes are escaped so the result stays a single string: the argument
        // "x", quotes included, becomes "\"x\"".
        for (char c : spell(args[static_cast<size_t>(p)])) {
          if (c == '"' || c == '\\') s += '\\';
          s += c;
        }
        s += '"';
        Token str;
        str.kind = TokKind::String;
        str.text = std::move(s);
        place(str, true, space);
        last_empty = false;
        ++b;
        continue;
      }
      if (is_punct(bt, "##")) {
        // Paste the last placed token with the first of what follows.
        std::vector<Token> right;
        // The right operand is taken unexpanded. With "#define X 1" and "#define CAT(a, b) a##b",
        // CAT(X, 2) gives X2, not 12.
        const Token& nt = m.body[b + 1];
        const int p = param_index(m, nt);
        if (p >= 0)
          right = args[static_cast<size_t>(p)];
        else
          right.push_back(nt);
        ++b;
        // Pasting nothing leaves the left token and last_empty as they are, so in a ## x ## b with
        // x empty, b is still pasted to a.
        if (right.empty()) continue;
        // An empty left operand means there is nothing to paste to. For the body "a x ## b" with x
        // empty, the result is "a b"; without last_empty, b would be glued to a.
        if (last_empty || out.empty()) {
          for (size_t r = 0; r < right.size(); ++r) place(right[r], r == 0, space);
          last_empty = false;
          continue;
        }
        const std::string joined = out.back().text + right[0].text;
        std::vector<Token> relexed;
        // Lexing is a trial here, so its own errors go to a separate object and the caller sees
        // one message about the paste.
        Diagnostics quiet(nullptr);
        lex(joined, call.at.file, quiet, relexed);
        // The joined text must lex to exactly one token: "r" and "0" give the identifier r0, while
        // "/" and "/" form a comment and give none.
        if (relexed.size() == 1 && relexed[0].kind != TokKind::Newline && joined.find_first_of(" \t;") == std::string::npos) {
          out.back().text = joined;
          out.back().kind = relexed[0].kind;
          // The pasted name is new, so paint from its left part must not stop it from being
          // expanded in the rescan.
          out.back().painted = false;
        } else {
          diag_.error(call.at, "pasting '" + printable(out.back().text) + "' and '" + printable(right[0].text) +
                                   "' does not give a valid token");
          place(right[0], true, false);
        }
        for (size_t r = 1; r < right.size(); ++r) place(right[r], false, false);
        continue;
      }
      const int p = m.function_like ? param_index(m, bt) : -1;
      if (p < 0) {
        place(bt, true, space);
        last_empty = false;
        continue;
      }
      // A parameter to the left of '##' is used unexpanded as well, matching the right operand.
      const bool pasted_next = b + 1 < n && is_punct(m.body[b + 1], "##");
      const std::vector<Token>* use = &args[static_cast<size_t>(p)];
      if (!pasted_next) {
        auto& e = expanded[static_cast<size_t>(p)];
        if (!e) {
          e.emplace();
          expand(args[static_cast<size_t>(p)], *e, depth + 1);
        }
        use = &*e;
      }
      // Charged per use, because a body that repeats a parameter multiplies the argument's tokens.
      if (!budget(use->size())) return;
      for (size_t r = 0; r < use->size(); ++r) place((*use)[r], r == 0, space);
      last_empty = use->empty();
    }
  }

  // #if and #elif: defined() first, then macros, then the arithmetic.
  bool condition(const std::vector<Token>& args, Location at) {
    std::vector<Token> pre;
    for (size_t k = 0; k < args.size(); ++k) {
      // Resolved before expansion, since the name must not be replaced first: with "#define X 0",
      // defined(X) would otherwise turn into defined(0).
      if (args[k].kind == TokKind::Ident && args[k].text == "defined") {
        const Token* name = nullptr;
        if (k + 1 < args.size() && args[k + 1].kind == TokKind::Ident) {
          name = &args[k + 1];
          k += 1;
        } else if (k + 3 < args.size() && is_punct(args[k + 1], "(") &&
                   args[k + 2].kind == TokKind::Ident && is_punct(args[k + 3], ")")) {
          name = &args[k + 2];
          k += 3;
        } else {
          diag_.error(at, "'defined' needs a macro name");
          return false;
        }
        Token v;
        v.kind = TokKind::Number;
        v.at = at;
        v.text = macros_.count(name->text) ? "1" : "0";
        pre.push_back(v);
        continue;
      }
      pre.push_back(args[k]);
    }
    std::vector<Token> tokens;
    last_at_ = at;
    expand(pre, tokens, 0);
    if (failed_) return false;
    if (tokens.empty()) {
      diag_.error(at, "#if without an expression");
      return false;
    }
    ExprParser parser{tokens, 0, at, diag_, false, 0};
    const int64_t value = parser.ternary(true);
    // The parser stops at the first token it cannot use, so "1 2" parses as 1 and the leftover 2
    // is caught here.
    if (!parser.error && parser.pos < tokens.size()) {
      diag_.error(at, "unexpected '" + printable(tokens[parser.pos].text) + "' in #if expression");
      return false;
    }
    return !parser.error && value != 0;
  }

  // Evaluates while it parses, by precedence climbing on signed 64-bit values. The live flag is
  // false for operands whose value does not matter; they must still parse, but a division by zero
  // in them is not an error.
  struct ExprParser {
    const std::vector<Token>& t;
    size_t pos;
    Location at;
    Diagnostics& diag;
    bool error;
    int depth;

    bool accept(std::string_view p) {
      if (pos < t.size() && is_punct(t[pos], p)) {
        ++pos;
        return true;
      }
      return false;
    }
    // Keeps the first error. Later ones tend to follow from the dummy zeros returned after it.
    void fail(const std::string& what) {
      if (!error) diag.error(at, what);
      error = true;
    }
    // Arithmetic is done unsigned and converted back here, as signed overflow would be undefined
    // behaviour.
    static int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

    int64_t ternary(bool live) {
      // Shared with unary(). A pair of parentheses costs two levels, so 127 nested pairs around a
      // number reach 2 + 2 * 127 = 256 and still pass. The count is not restored on failure, since
      // the error ends the parse.
      if (++depth > kMaxExprDepth) {
        fail("#if expression nested too deeply");
        return 0;
      }
      int64_t c = binary(0, live);
      if (accept("?")) {
        // Both branches are parsed to move pos past them, but just the chosen one is live, so "1 ?
        // 2 : 1/0" gives 2.
        int64_t a = ternary(live && c != 0);
        if (!accept(":")) fail("':' expected in #if expression");
        int64_t b = ternary(live && c == 0);
        c = c != 0 ? a : b;
      }
      --depth;
      return c;
    }

    static int precedence(const Token& tok) {
      if (tok.kind != TokKind::Punct) return -1;
      static constexpr std::pair<std::string_view, int> kOps[] = {
          {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4}, {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7}, {">", 7},
          {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10}};
      for (auto& [op, prec] : kOps)
        if (tok.text == op) return prec;
      return -1;
    }

    // Consumes operators of at least min_prec. The right side is parsed with prec + 1, which makes
    // equal operators group to the left: 8 - 3 - 2 is (8 - 3) - 2 = 3.
    int64_t binary(int min_prec, bool live) {
      int64_t lhs = unary(live);
      while (!error && pos < t.size()) {
        const int prec = precedence(t[pos]);
        if (prec < 0 || prec < min_prec) break;
        const std::string op = t[pos].text;
        ++pos;
        // Short circuit: "0 && 1/0" parses the division but does not report it.
        const bool rhs_live = live && !(op == "&&" && lhs == 0) && !(op == "||" && lhs != 0);
        const int64_t rhs = binary(prec + 1, rhs_live);
        // Unsigned copies for the operations that may wrap. Shift counts outside 0..63 are
        // undefined in C++, so they get fixed results below: 1 << 64 is 0 and -8 >> 64 is -1.
        const auto a = static_cast<uint64_t>(lhs), b = static_cast<uint64_t>(rhs);
        if (op == "||") lhs = (lhs || rhs);
        else if (op == "&&") lhs = (lhs && rhs);
        else if (op == "|") lhs = wrap(a | b);
        else if (op == "^") lhs = wrap(a ^ b);
        else if (op == "&") lhs = wrap(a & b);
        else if (op == "==") lhs = lhs == rhs;
        else if (op == "!=") lhs = lhs != rhs;
        else if (op == "<") lhs = lhs < rhs;
        else if (op == ">") lhs = lhs > rhs;
        else if (op == "<=") lhs = lhs <= rhs;
        else if (op == ">=") lhs = lhs >= rhs;
        else if (op == "<<") lhs = wrap(rhs < 0 || rhs > 63 ? 0 : a << rhs);
        else if (op == ">>") lhs = rhs < 0 || rhs > 63 ? (lhs < 0 ? -1 : 0) : (lhs >> rhs);
        else if (op == "+") lhs = wrap(a + b);
        else if (op == "-") lhs = wrap(a - b);
        else if (op == "*") lhs = wrap(a * b);
        else if (rhs == 0) {
          if (live) fail("division by zero in #if");
          lhs = 0;
        } else if (lhs == INT64_MIN && rhs == -1) {
          // INT64_MIN / -1 does not fit in 64 bits and can trap, so the quotient wraps to
          // INT64_MIN and the remainder is 0.
          lhs = op == "/" ? lhs : 0;
        } else {
          lhs = op == "/" ? lhs / rhs : lhs % rhs;
        }
      }
      return lhs;
    }

    int64_t unary(bool live) {
      if (++depth > kMaxExprDepth) {
        fail("#if expression nested too deeply");
        return 0;
      }
      int64_t v = 0;
      if (accept("-")) v = wrap(0 - static_cast<uint64_t>(unary(live)));
      else if (accept("+")) v = unary(live);
      else if (accept("~")) v = wrap(~static_cast<uint64_t>(unary(live)));
      else if (accept("!")) v = !unary(live);
      else v = primary(live);
      --depth;
      return v;
    }

    int64_t primary(bool live) {
      if (pos >= t.size()) {
        fail("#if expression ends too early");
        return 0;
      }
      // Bound before accept() moves pos, so tok still names the current token further down.
      const Token& tok = t[pos];
      if (accept("(")) {
        int64_t v = ternary(live);
        if (!accept(")")) fail("')' expected in #if expression");
        return v;
      }
      ++pos;
      // Macros have been expanded by now, so a remaining identifier is undefined and counts as 0.
      if (tok.kind == TokKind::Ident) return 0;
      if (tok.kind != TokKind::Number) {
        fail("unexpected '" + printable(tok.text) + "' in #if expression");
        return 0;
      }
      return number(tok.text);
    }

    int64_t number(std::string_view s) {
      // Suffixes are dropped without effect: 10UL is the signed value 10.
      while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
        s.remove_suffix(1);
      int base = 10;
      // "0x1F" gives 31 and "010" gives 8. A bare "0x" is too short for this branch, falls to
      // octal and fails on the 'x'.
      if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
      } else if (s.size() > 1 && s[0] == '0') {
        base = 8;
        s.remove_prefix(1);
      }
      uint64_t v = 0;
      for (char c : s) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                               : 99;
        if (d >= base) {
          fail("invalid number '" + printable(s) + "' in #if expression");
          return 0;
        }
        // Tested before multiplying, so v cannot wrap. Values up to UINT64_MAX pass and the
        // largest turns into -1 in the final cast.
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
          fail("number too large in #if expression");
          return 0;
        }
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      }
      return static_cast<int64_t>(v);
    }
  };

  void include(const std::vector<Token>& args, Location at, const std::string& folder,
               const void* parent, int depth) {
    std::vector<Token> target = args;
    // A quoted or angled name is used as written; anything else is macro-expanded first, so
    // "#include FILE" works when FILE expands to a string.
    if (!target.empty() && target[0].kind != TokKind::String && !is_punct(target[0], "<")) {
      target.clear();
      last_at_ = at;
      expand(args, target, 0);
      if (failed_) return;
    }
    std::string name;
    D3DXINCLUDE_TYPE type = D3DXINC_LOCAL;
    size_t used = 0;
    if (!target.empty() && target[0].kind == TokKind::String && !target[0].bad && target[0].text.size() >= 2) {
      // Removes the quotes and nothing more: backslashes in the name are kept as they are, so they
      // can separate folders.
      name = target[0].text.substr(1, target[0].text.size() - 2);
      used = 1;
    } else if (!target.empty() && is_punct(target[0], "<")) {
      size_t k = 1;
      while (k < target.size() && !is_punct(target[k], ">")) ++k;
      if (k < target.size()) {
        name = spell(target, 1, k);
        used = k + 1;
        type = D3DXINC_SYSTEM;
      }
    }
    if (name.empty()) {
      diag_.error(at, "#include expects \"file\" or <file>");
      return;
    }
    if (used < target.size()) diag_.warning(at, "extra text after #include ignored");
    // Stops the whole run, not just this chain, because the files already open could otherwise go
    // on trying further includes. The main source has depth 0.
    if (depth + 1 > kMaxIncludeDepth) {
      diag_.error(at, "#include nested too deeply (more than " + std::to_string(kMaxIncludeDepth) + " levels)");
      failed_ = true;
      return;
    }
    if (++includes_ > kMaxIncludes) {
      diag_.error(at, "too many #include files (more than " + std::to_string(kMaxIncludes) + ")");
      failed_ = true;
      return;
    }
    if (include_) {
      LPCVOID data = nullptr;
      UINT bytes = 0;
      const HRESULT hr = include_->Open(type, name.c_str(), parent, &data, &bytes);
      // A null pointer with a size of zero is accepted as an empty file.
      if (FAILED(hr) || (!data && bytes != 0)) {
        diag_.error(at, "cannot open include file '" + printable(name) + "'");
        return;
      }
      if (bytes > kMaxSourceBytes) {
        diag_.error(at, "include file '" + printable(name) + "' is too large");
      } else {
        run_tokens_of(std::string_view(static_cast<const char*>(data), data ? bytes : 0),
                      add_name(name), std::string(folder_of(name)), data, depth + 1);
      }
      // Must follow the nested run: the text being lexed lies in data, and nested Open calls
      // receive the same pointer as their parent.
      include_->Close(data);
      return;
    }
    // Without a handler, quoted and angled names are treated alike: a relative one is looked up
    // from the folder of the including file.
    const std::string path = is_absolute(name) ? name : folder + name;
    std::vector<uint8_t> bytes;
    if (FAILED(read_file(path, kMaxSourceBytes, bytes))) {
      diag_.error(at, "cannot open include file '" + printable(name) + "'");
      return;
    }
    run_tokens_of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  add_name(path), std::string(folder_of(path)), bytes.data(), depth + 1);
  }

  void line_directive(const std::vector<Token>& args, Location at, uint32_t newline_line,
                      int64_t& delta, uint32_t& shown) {
    std::vector<Token> tokens;
    last_at_ = at;
    expand(args, tokens, 0);
    if (failed_) return;
    if (tokens.empty() || tokens[0].kind != TokKind::Number ||
        tokens[0].text.find_first_not_of("0123456789") != std::string::npos) {
      diag_.error(at, "#line expects a line number");
      return;
    }
    // The length test comes first so that std::stoll cannot throw on a long digit string;
    // INT32_MAX itself has ten digits.
    if (tokens[0].text.size() > 10 || std::stoll(tokens[0].text) < 1 || std::stoll(tokens[0].text) > INT32_MAX) {
      diag_.error(at, "#line number out of range");
      return;
    }
    const int64_t number = std::stoll(tokens[0].text);
    if (tokens.size() > 1) {
      if (tokens[1].kind != TokKind::String || tokens[1].bad || tokens.size() > 2) {
        diag_.error(at, "#line expects a line number and an optional \"file name\"");
        return;
      }
      shown = add_name(tokens[1].text.substr(1, tokens[1].text.size() - 2));
    }
    delta = number - (static_cast<int64_t>(newline_line) + 1);
  }

  ID3DXInclude* include_;
  std::vector<std::string>& names_;
  Diagnostics& diag_;
  std::vector<Token>& out_;
  std::unordered_map<std::string, Macro> macros_;
  // Macros whose replacement is being rescanned, innermost last. expand() pushes and pops in
  // pairs.
  std::vector<std::string> active_;
  // Where to report a limit error; set before expansion starts from a directive and at each macro
  // use, since budget() is given no position.
  Location last_at_;
  size_t produced_ = 0;
  size_t total_bytes_ = 0;
  int includes_ = 0;
  bool failed_ = false;
};

}  // namespace

// Returns true if this run added no errors and was not stopped; warnings do not count against it.
bool preprocess(const SourceText& source, const D3DXMACRO* defines, ID3DXInclude* include,
                std::vector<std::string>& names, Diagnostics& diag, std::vector<Token>& out) {
  Preprocessor pp(include, names, diag, out);
  // Registered ahead of the API macros' "defines" entry, so with an empty table the main source
  // gets index 0.
  const uint32_t root = pp.add_name(source.name);
  // diag may already hold errors from earlier work, so the result compares counts instead of
  // testing for zero.
  const int errors_before = diag.error_count();
  pp.define_api_macros(defines);
  out.clear();  // definitions leave no text
  if (!pp.stopped())
    pp.run_tokens_of(source.text, root, source.folder, source.text.data(), 0);
  return diag.error_count() == errors_before && !pp.stopped();
}

}  // namespace velpin::d3dx9
