// What the example programs share around their vertex shaders: the token
// file (the assembler's output saved as it is, 32-bit tokens, no header) and
// the two diagnostics that go to the debugger output when a shader cannot be
// made. Every text these functions write is bounded in the code.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

// Largest token file LoadShaderTokens accepts. A vs_1_1 program has at most
// 128 instruction slots; even with the debug comments the assembler embeds
// it stays far below this, so anything larger is not a token file.
#define MaxShaderTokenFileBytes (16u * 1024u * 1024u)

// Writes the token stream held by `tokens` to `fileName` so that the file
// always holds either the previous stream or the new one, whole: the data goes
// to "<fileName>.tmp" first, is checked (write count and close) and then
// replaces the old file, which keeps its permissions; a symbolic link is
// followed and stays a link. A target that cannot be written (read-only,
// held open elsewhere) is left untouched, silently; nothing is ever
// reported.
void SaveShaderTokens(const char* fileName, ID3DXBuffer* tokens);

// Reads a token file whole into a new D3DX buffer in *tokens.
//   S_OK     the file holds a whole vs_1_1 stream: at least 8 bytes, a
//            multiple of 4, version token 0xFFFE0101 first, end token
//            0x0000FFFF last;
//   S_FALSE  the file cannot be opened (nothing is written; the caller
//            decides what to say);
//   failure  the file was opened but is no token stream or cannot be read:
//            one line naming the file and the reason goes to the debugger
//            output, and the result is D3DXERR_INVALIDDATA for bad contents,
//            E_FAIL for a failed read or the buffer's own failure code.
// *tokens is null unless the result is S_OK.
HRESULT LoadShaderTokens(const char* fileName, ID3DXBuffer** tokens);

// Writes the assembler's message buffer to the debugger output, never more
// than the buffer holds even when its text lacks a terminating zero.
void WriteAssemblerMessages(ID3DXBuffer* messages);

// Formats "Error: <name> error description: <description>\n" into `buffer`
// (`bytes` in size, at least 2). A line that does not fit is cut and still
// ends in a line feed. Returns the buffer.
char* FormatShaderErrorLine(char* buffer, size_t bytes, const char* name, const char* description);

// The diagnostic of a failed CreateVertexShader: the fixed line, the
// HRESULT's symbolic name and description in a 128-character line, a line
// feed.
void WriteCreateShaderFailure(HRESULT result);
