// The ID3DXBuffer object: a reference-counted block of bytes.
#pragma once

#include <d3dx9core.h>

#include <span>
#include <string_view>

namespace velpin::d3dx9 {

// A buffer holding a copy of bytes; *out stays null on failure.
HRESULT make_buffer(std::span<const uint8_t> bytes, ID3DXBuffer** out);
// A buffer holding text and a terminating zero (the size counts the zero).
HRESULT make_text_buffer(std::string_view text, ID3DXBuffer** out);

}  // namespace velpin::d3dx9
