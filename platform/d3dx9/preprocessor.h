// The C-style preprocessor that runs before the vs_1_1 assembler: comments
// ("//", "/* */" and the assembler's ";"), line splices, #define (object and
// function-like, with # and ##), #undef, #if/#ifdef/#ifndef/#elif/#else/
// #endif, #include, #line, #error and #pragma (ignored).
#pragma once

#include <d3dx9shader.h>

#include "d3dx9/diagnostics.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velpin::d3dx9 {

enum class TokKind : uint8_t { Ident, Number, String, Punct, Newline };

struct Token {
  TokKind kind = TokKind::Punct;
  bool space = false;    // whitespace (or a comment) came before it
  bool painted = false;  // a macro name met inside its own expansion: never expands
  bool bad = false;      // an unterminated string
  Location at;
  std::string text;
};

// Splits text into tokens with their physical lines; newlines become Newline
// tokens. Reports unterminated block comments.
void lex(std::string_view text, uint32_t file, Diagnostics& diag, std::vector<Token>& out);

struct SourceText {
  std::string_view text;
  std::string name;    // shown in messages: the path as given, or "memory"
  std::string folder;  // where default #include "..." looks first ('\' form)
};

// Runs the preprocessor; names receives the file names that tokens index.
// Returns false when anything was reported as an error.
bool preprocess(const SourceText& source, const D3DXMACRO* defines, ID3DXInclude* include,
                std::vector<std::string>& names, Diagnostics& diag, std::vector<Token>& out);

// The tokens' text joined, with single spaces where the source had space.
std::string spell(const std::vector<Token>& tokens, size_t from = 0, size_t to = SIZE_MAX);

}  // namespace velpin::d3dx9
