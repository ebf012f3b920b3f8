// D3DXAssembleShader and its file forms.
#include <d3dx9shader.h>

#include "d3dx9/assembler.h"
#include "d3dx9/buffer.h"
#include "d3dx9/codes.h"
#include "d3dx9/file_io.h"
#include "d3dx9/preprocessor.h"

#include <cstring>
#include <string>
#include <vector>

namespace velpin::d3dx9 {
namespace {

// Turns vs_1_1 assembly text, from memory or from a file, into a buffer of shader tokens, with an
// optional buffer of messages. The exported functions clear the outputs and check pointers, then
// all end in assemble_source; the file forms go through assemble_file, which loads the text first.
// assemble_source runs the preprocessor and then the assembler with one shared Diagnostics, and
// the shader output is set only when the whole call succeeds.
constexpr size_t kMaxShaderFile = 16u << 20;

HRESULT assemble_source(const SourceText& source, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                        ID3DXBuffer** shader, ID3DXBuffer** errors) {
  std::vector<std::string> names;
  // diag keeps a pointer to names, the table preprocess fills and token locations index, so both
  // must use this one vector.
  Diagnostics diag(&names);
  std::vector<Token> tokens;
  std::vector<uint32_t> code;
  // A preprocessor error skips the assembler, so the messages then come from the preprocessor
  // alone.
  const bool ok = preprocess(source, defines, include, names, diag, tokens) &&
                  assemble(tokens, names, flags, diag, code);
  ID3DXBuffer* code_buffer = nullptr;
  HRESULT hr = ok ? S_OK : kInvalidData;
  if (ok) {
    hr = make_buffer(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(code.data()), code.size() * 4),
                     &code_buffer);
  }
  // Tests for text, not for failure: warnings alone give a message buffer together with S_OK.
  if (errors && !diag.empty()) {
    HRESULT text_hr = make_text_buffer(diag.text(), errors);
    // Failing to build the message buffer fails a good assembly, but never replaces an earlier
    // error code.
    if (FAILED(text_hr) && SUCCEEDED(hr)) hr = text_hr;
  }
  if (FAILED(hr)) {
    if (code_buffer) code_buffer->Release();
    return hr;
  }
  *shader = code_buffer;
  return S_OK;
}

HRESULT assemble_file(const std::string& path, const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                      ID3DXBuffer** shader, ID3DXBuffer** errors) {
  std::vector<uint8_t> bytes;
  int reason = 0;
  const HRESULT read = read_file(path, kMaxShaderFile, bytes, &reason);
  if (FAILED(read)) {
    if (errors) {
      std::vector<std::string> names;
      Diagnostics diag(&names);
      // The host's reason tells a missing file from a folder or a refused
      // read, e.g. a program started outside its run folder.
      diag.file_error(path, read == kInvalidData ? std::string("the file is too large (more than 16 MB)")
                                                 : "cannot open: " + read_failure_text(reason));
      // The result is ignored because the caller gets the read error either way.
      make_text_buffer(diag.text(), errors);
    }
    return read;
  }
  // source.text only views bytes, so bytes must live until assemble_source returns.
  SourceText source{std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path,
                    std::string(folder_of(path))};
  return assemble_source(source, defines, include, flags, shader, errors);
}

}  // namespace
}  // namespace velpin::d3dx9

using namespace velpin::d3dx9;

HRESULT WINAPI D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines,
                                  LPD3DXINCLUDE pInclude, DWORD Flags, LPD3DXBUFFER* ppShader,
                                  LPD3DXBUFFER* ppErrorMsgs) {
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!ppShader) return kInvalidCall;
  *ppShader = nullptr;
  if (!pSrcData) return kInvalidCall;
  // The length bounds the text, so no terminating zero is needed.
  SourceText source{std::string_view(pSrcData, SrcDataLen), "memory", ""};
  return assemble_source(source, pDefines, pInclude, Flags, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!ppShader) return kInvalidCall;
  *ppShader = nullptr;
  if (!pSrcFile) return kInvalidCall;
  return assemble_file(pSrcFile, pDefines, pInclude, Flags, ppShader, ppErrorMsgs);
}

HRESULT WINAPI D3DXAssembleShaderFromFileW(LPCWSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if (!ppShader) return kInvalidCall;
  *ppShader = nullptr;
  if (!pSrcFile) return kInvalidCall;
  // Paths are single-byte on this platform; code units outside Latin-1 have
  // no spelling there and name no file.
  std::string path;
  for (const WCHAR* p = pSrcFile; *p; ++p) {
    // Returns before any Diagnostics exists, so *ppErrorMsgs stays null here.
    if (*p >= 0x100) return kFileNotFound;
    if (*p < 0x80) {
      path += static_cast<char>(*p);
    } else {
      // 0x80 to 0xFF become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      path += static_cast<char>(0xC0 | (*p >> 6));
      path += static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  return assemble_file(path, pDefines, pInclude, Flags, ppShader, ppErrorMsgs);
}
