/*
 * Hands out fixed-size, reference-counted byte blocks through ID3DXBuffer. The three creating
 * functions null the out pointer before allocating through Buffer::create, so a failed call leaves
 * no stale pointer behind. Two of them then copy their input in, while D3DXCreateBuffer leaves the
 * block zeroed. The last Release frees object and bytes together.
 */
#include "d3dx9/buffer.h"

#include "d3dx9/codes.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace velpin::d3dx9 {
namespace {

class Buffer final : public ID3DXBuffer {
 public:
  static Buffer* create(size_t size) {
    auto* self = new (std::nothrow) Buffer;
    if (!self) return nullptr;
    // calloc: large zeroed blocks come straight from fresh pages.
    self->bytes_.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!self->bytes_) {
      delete self;
      return nullptr;
    }
    self->size_ = static_cast<DWORD>(size);
    return self;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
      AddRef();
      *object = static_cast<ID3DXBuffer*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Kept in a local because refs_ no longer exists after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.get(); }
  DWORD STDMETHODCALLTYPE GetBufferSize() override { return size_; }

  uint8_t* data() { return bytes_.get(); }

 private:
  Buffer() = default;
  ~Buffer() = default;

  // Starts at 1 for the caller's reference, so the creating functions store the pointer without
  // AddRef.
  std::atomic<ULONG> refs_{1};
  // Memory from calloc must go back through free, not delete.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  DWORD size_ = 0;
};

}  // namespace

HRESULT make_buffer(std::span<const uint8_t> bytes, ID3DXBuffer** out) {
  if (!out) return kInvalidCall;
  *out = nullptr;
  // size_ is a DWORD, so a longer span would be truncated: 0x100000001 bytes would report as 1.
  if (bytes.empty() || bytes.size() > 0xFFFFFFFFu) return kInvalidCall;
  Buffer* buffer = Buffer::create(bytes.size());
  if (!buffer) return E_OUTOFMEMORY;
  std::memcpy(buffer->data(), bytes.data(), bytes.size());
  *out = buffer;
  return S_OK;
}

HRESULT make_text_buffer(std::string_view text, ID3DXBuffer** out) {
  if (!out) return kInvalidCall;
  *out = nullptr;
  // The copy leaves the extra byte at calloc's zero, which terminates the string: "abc" gives a
  // size of 4, empty text 1.
  Buffer* buffer = Buffer::create(text.size() + 1);
  if (!buffer) return E_OUTOFMEMORY;
  std::memcpy(buffer->data(), text.data(), text.size());
  *out = buffer;
  return S_OK;
}

}  // namespace velpin::d3dx9

HRESULT WINAPI D3DXCreateBuffer(DWORD NumBytes, LPD3DXBUFFER* ppBuffer) {
  using namespace velpin::d3dx9;
  if (!ppBuffer) return kInvalidCall;
  *ppBuffer = nullptr;
  if (NumBytes == 0) return kInvalidCall;
  // A request the process could never satisfy fails as out of memory, like
  // any other failed allocation.
  Buffer* buffer = Buffer::create(NumBytes);
  if (!buffer) return E_OUTOFMEMORY;
  *ppBuffer = buffer;
  return S_OK;
}
