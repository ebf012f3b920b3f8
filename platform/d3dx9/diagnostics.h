// Messages of the assembler and its preprocessor, one line each, in the form
// "FILE(LINE): error: text" (or "warning:"), with a cap so that hostile input
// cannot grow the text without bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velpin::d3dx9 {

// Where a token came from: an index into the file-name table and a line as
// the source itself counts it (after #line).
struct Location {
  uint32_t file = 0;
  uint32_t line = 1;
};

class Diagnostics {
 public:
  static constexpr int kMaxErrors = 100;

  explicit Diagnostics(std::vector<std::string>* file_names) : names_(file_names) {}

  void error(Location at, std::string_view text) { add(at, "error", text); }
  void warning(Location at, std::string_view text) { add(at, "warning", text); }
  // An error about a whole file, which has no line to name.
  void file_error(std::string_view file, std::string_view text);

  int error_count() const { return errors_; }
  bool too_many() const { return capped_; }
  bool empty() const { return text_.empty(); }
  // All lines joined with '\n'.
  const std::string& text() const { return text_; }

 private:
  void add(Location at, const char* kind, std::string_view text);

  std::vector<std::string>* names_;
  std::string text_;
  int errors_ = 0;
  int warnings_ = 0;
  bool capped_ = false;
};

// A printable form of one byte for messages: control bytes as \xNN.
std::string printable(std::string_view text);

}  // namespace velpin::d3dx9
