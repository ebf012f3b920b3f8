// libFuzzer target: any text must assemble or fail with messages, never
// crash or hang; what assembles with validation must be accepted by the
// device's shader decoder. The first byte picks the flags; #include names
// resolve to the input itself, so include chains are explored too.
#include <d3dx9shader.h>

#include "d3d9/pipeline/shader_program.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class SelfInclude final : public ID3DXInclude {
 public:
  SelfInclude(const char* data, UINT size) : data_(data), size_(size) {}
  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    if (!name || name[0] == 'x') return E_FAIL;  // some names fail to open
    *data = data_;
    *bytes = size_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override { return S_OK; }

 private:
  const char* data_;
  UINT size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  const DWORD flags = data[0] & 3;  // DEBUG, SKIPVALIDATION
  const bool handler = data[0] & 4;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const UINT length = static_cast<UINT>(size - 1);
  SelfInclude include(text, length);
  const D3DXMACRO defines[] = {{"ONE", "1"}, {"REG", "r0"}, {nullptr, nullptr}};
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(text, length, (data[0] & 8) ? defines : nullptr, handler ? &include : nullptr,
                                        flags, &code, &errors);
  if (errors) {
    const char* msg = static_cast<const char*>(errors->GetBufferPointer());
    if (errors->GetBufferSize() == 0 || msg[errors->GetBufferSize() - 1] != '\0') __builtin_trap();
    errors->Release();
  }
  if (FAILED(hr)) {
    if (code) __builtin_trap();
    return 0;
  }
  if (!code || code->GetBufferSize() < 8 || code->GetBufferSize() % 4) __builtin_trap();
  std::vector<DWORD> tokens(code->GetBufferSize() / 4);
  std::memcpy(tokens.data(), code->GetBufferPointer(), code->GetBufferSize());
  code->Release();
  if (tokens.front() != 0xFFFE0101u || tokens.back() != 0x0000FFFFu) __builtin_trap();
  if (!(flags & D3DXSHADER_SKIPVALIDATION)) {
    std::shared_ptr<const velpin::d3d9::pipeline::ShaderProgram> program;
    std::string reason;
    if (FAILED(velpin::d3d9::pipeline::CompileVertexShader(std::span<const DWORD>(tokens), &program, &reason, 256)))
      __builtin_trap();
  }
  return 0;
}
