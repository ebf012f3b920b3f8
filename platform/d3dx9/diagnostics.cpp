/*
 * Builds the assembler's message text, one line per report. Errors and warnings are counted apart,
 * and reaching the hundredth error through add appends a closing line and silences later calls to
 * it. The file-name table is only pointed to, so it must outlive the object.
 */
#include "d3dx9/diagnostics.h"

#include <cstdio>

namespace velpin::d3dx9 {

std::string printable(std::string_view text) {
  std::string out;
  constexpr size_t kMax = 64;
  for (size_t i = 0; i < text.size(); ++i) {
    // The test runs before each input byte and an escape adds four characters, so out can reach 67
    // before the dots.
    if (out.size() >= kMax) {
      out += "...";
      break;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Diagnostics::add(Location at, const char* kind, std::string_view text) {
  const bool is_error = kind[0] == 'e';
  // Warnings past the hundredth are dropped without stopping errors.
  if (capped_ || (!is_error && ++warnings_ > kMaxErrors)) return;
  auto line = [&](std::string_view what, std::string_view message) {
    if (!text_.empty()) text_ += '\n';
    text_ += (names_ && at.file < names_->size() ? std::string_view((*names_)[at.file]) : std::string_view("memory"));
    text_ += "(" + std::to_string(at.line) + "): ";
    text_ += what;
    text_ += ": ";
    text_ += message;
  };
  line(kind, text);
  if (is_error && ++errors_ == kMaxErrors) {
    line("error", "too many errors, assembly stopped");
    capped_ = true;
  }
}

void Diagnostics::file_error(std::string_view file, std::string_view text) {
  ++errors_;
  if (!text_.empty()) text_ += '\n';
  text_ += file;
  text_ += ": error: ";
  text_ += text;
}

}  // namespace velpin::d3dx9
