// The device's resource objects: surfaces, textures, vertex and index buffers,
// vertex declarations, shaders. Each class implements its public interface,
// so the internal object is one static_cast away from the pointer a program
// passes in (see the As* helpers at the end).
//
// Reference counting: a program reference (AddRef/Release) and a device
// binding (stream, index buffer, texture stage, shader, declaration, render
// target) are counted apart. Only program references hold a reference on the
// device and appear in Release results; a bound object the program released
// stays alive until the device unbinds it (SetX with another object, Reset, or
// the device's own end). Surfaces that belong to a texture or to the swap chain
// forward their program references to that container.
#pragma once

#include <d3d9.h>

#include "d3d9/pipeline/raster_types.h"
#include "d3d9/pipeline/shader_program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace velpin::d3d9 {

class Device;

// What keeps a Reset from succeeding while the program holds the object.
enum class ResetBlocker : std::uint8_t { None, DefaultPool, RenderTarget, StateBlock };

// Bookkeeping shared by every object a device creates.
class DeviceObject {
 public:
  DeviceObject(const DeviceObject&) = delete;
  DeviceObject& operator=(const DeviceObject&) = delete;

  Device* OwnerDevice() const { return device_; }
  ULONG ProgramRefs() const { return programRefs_; }
  ResetBlocker Blocker() const { return blocker_; }

  // Device bindings; never visible in Release results.
  void Bind() { ++bindings_; }
  void Unbind();

 protected:
  // Starts with one program reference, which holds one on the device.
  DeviceObject(Device* device, ResetBlocker blocker);
  // An object owned by a container (texture level, back buffer): program
  // references go to the container, which also decides the lifetime.
  DeviceObject(Device* device, IUnknown* container);
  virtual ~DeviceObject();

  ULONG AddProgramRef();
  ULONG ReleaseProgramRef();
  HRESULT GetDeviceRef(IDirect3DDevice9** out) const;

 private:
  Device* device_;
  IUnknown* container_ = nullptr;
  ResetBlocker blocker_ = ResetBlocker::None;
  ULONG programRefs_ = 1;
  ULONG bindings_ = 0;
};

// Bytes per pixel of the formats surfaces can hold; 0 for the others.
UINT BytesPerPixel(D3DFORMAT format);

// Largest allocation one surface or buffer may make; larger requests fail
// with D3DERR_OUTOFVIDEOMEMORY instead of exhausting the host.
constexpr std::size_t kMaxSurfaceBytes = std::size_t{1} << 30;
constexpr UINT kMaxBufferBytes = 1u << 30;

// IUnknown, IDirect3DResource9 boilerplate shared by the resource classes.
#define VELPIN_D3D9_UNKNOWN_METHODS                                      \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override; \
  ULONG STDMETHODCALLTYPE AddRef() override { return AddProgramRef(); }  \
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseProgramRef(); }

#define VELPIN_D3D9_RESOURCE_METHODS                                                            \
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override { return GetDeviceRef(out); } \
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override;        \
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override;                    \
  HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override;                                  \
  DWORD STDMETHODCALLTYPE SetPriority(DWORD p) override {                                       \
    DWORD old = priority_;                                                                      \
    priority_ = p;                                                                              \
    return old;                                                                                 \
  }                                                                                             \
  DWORD STDMETHODCALLTYPE GetPriority() override { return priority_; }                          \
  void STDMETHODCALLTYPE PreLoad() override {}

// Private data attached with SetPrivateData.
struct PrivateData {
  GUID key;
  std::vector<std::uint8_t> bytes;
};
using PrivateDataList = std::vector<PrivateData>;

// A 2D array of pixels: back buffer, depth-stencil buffer, render target,
// offscreen plain surface or one level of a texture.
class Surface final : public IDirect3DSurface9, public DeviceObject {
 public:
  // A free-standing surface (CreateOffscreenPlainSurface, CreateRenderTarget,
  // CreateDepthStencilSurface).
  Surface(Device* device, ResetBlocker blocker, UINT width, UINT height, D3DFORMAT format, DWORD usage,
          D3DPOOL pool);
  // A surface owned by `container` (a texture or the device's swap chain).
  Surface(Device* device, IUnknown* container, UINT width, UINT height, D3DFORMAT format, DWORD usage,
          D3DPOOL pool);
  ~Surface() override;

  // Allocates the zeroed pixels; call once after construction.
  HRESULT Allocate();
  void SetLockable(bool lockable) { lockable_ = lockable; }

  VELPIN_D3D9_UNKNOWN_METHODS
  VELPIN_D3D9_RESOURCE_METHODS
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect() override;
  HRESULT STDMETHODCALLTYPE GetDC(HDC* hdc) override;
  HRESULT STDMETHODCALLTYPE ReleaseDC(HDC hdc) override;

  // What the pipeline reads and writes: every format in its own layout and
  // size (D16 and D15S1 in 16 bits, the other depth formats in 32). View and
  // Bits first write a pending Clear; RawView leaves it to the caller, which
  // passes PendingClear() along to the rasterizer.
  pipeline::Surface View() {
    Resolve();
    return RawView();
  }
  pipeline::Surface RawView() { return {bits_.data(), static_cast<std::ptrdiff_t>(pitch_), width_, height_, format_}; }
  pipeline::PendingFill* PendingClear() { return fill_.active ? &fill_ : nullptr; }
  // Makes a Clear of the whole surface pending (colour, or depth z keeping
  // the stencil bits), replacing one that is pending already.
  bool DeferClear(bool depth, DWORD color, float z, bool multithreaded);
  // Runs the device's recorded draws into these pixels and writes a pending Clear.
  void Resolve() const;

  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  UINT Pitch() const { return pitch_; }
  D3DFORMAT Format() const { return format_; }
  DWORD Usage() const { return usage_; }
  D3DPOOL Pool() const { return pool_; }
  bool IsLocked() const { return locked_; }
  std::uint8_t* Bits() {
    Resolve();
    return bits_.data();
  }
  const std::uint8_t* Bits() const {
    Resolve();
    return bits_.data();
  }
  IUnknown* Container() const { return container_; }

  // The device's presented frame may live in these pixels (Present hands
  // them over without a copy): every write to them calls BeforeWrite first,
  // so that the device keeps that frame elsewhere. `whole` says that the
  // write replaces every pixel, so that the old storage may be taken as it is.
  using WriteHook = void (*)(Device* device, Surface& surface, bool whole);
  void SetWriteHook(WriteHook hook) { writeHook_ = hook; }
  bool HasWriteHook() const { return writeHook_ != nullptr; }
  // Also runs the device's recorded draws that read or write these pixels.
  void BeforeWrite(bool whole);
  // Exchanges the pixels with `other` (same size), for the device's front
  // buffer; `fill` takes the pending Clear that belongs to the pixels given
  // away (its tile states are copied into `tiles`).
  void SwapBits(std::vector<std::uint8_t>& other) { bits_.swap(other); }
  const std::uint8_t* RawBits() const { return bits_.data(); }
  void CopyPendingClear(pipeline::PendingFill& fill, std::vector<std::uint8_t>& tiles) const;
  // The low (stencil) byte of a 24-bit depth format when every pixel holds
  // the same one (-1: not known); Clears of depth alone write without reading then.
  void NoteLowByte(int value, bool whole) {
    if (whole) lowByte_ = value;
    else if (lowByte_ != value) lowByte_ = -1;
  }
  int LowByte() const { return lowByte_; }
  void ForgetLowByte() { lowByte_ = -1; }
  // Forgets a pending Clear: the pixels are about to be replaced entirely.
  void DropPendingClear() { fill_.active = false; }
  std::size_t ByteSize() const { return bits_.size(); }

 private:
  void ResolveNow() const;

  WriteHook writeHook_ = nullptr;
  int lowByte_ = 0;  // the pixels start zeroed
  mutable pipeline::PendingFill fill_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> fillTiles_;
  IUnknown* container_ = nullptr;
  UINT width_;
  UINT height_;
  UINT pitch_ = 0;
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  DWORD priority_ = 0;
  bool locked_ = false;
  bool lockable_ = true;
  std::vector<std::uint8_t> bits_;
  PrivateDataList privateData_;
};

// A 2D texture with its mip chain; each level is a Surface owned by it.
class Texture final : public IDirect3DTexture9, public DeviceObject {
 public:
  // levels 0 asks for the whole chain down to 1 x 1.
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~Texture() override;

  HRESULT Allocate();
  static UINT FullChainLength(UINT width, UINT height);

  VELPIN_D3D9_UNKNOWN_METHODS
  VELPIN_D3D9_RESOURCE_METHODS
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
  DWORD STDMETHODCALLTYPE GetLOD() override { return lod_; }
  DWORD STDMETHODCALLTYPE GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
  HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) override;
  D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override { return autoGenFilter_; }
  void STDMETHODCALLTYPE GenerateMipSubLevels() override {}
  HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** out) override;
  HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
  HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT*) override { return D3D_OK; }

  // The levels as the sampler sees them; pointers stay valid for the
  // texture's lifetime.
  const pipeline::TextureView& View() const { return view_; }
  Surface* Level(UINT i) const { return i < levels_.size() ? levels_[i].get() : nullptr; }
  UINT LevelCount() const { return static_cast<UINT>(levels_.size()); }
  D3DFORMAT Format() const { return format_; }
  D3DPOOL Pool() const { return pool_; }
  DWORD Usage() const { return usage_; }

 private:
  UINT width_;
  UINT height_;
  UINT requestedLevels_;
  D3DFORMAT format_;
  DWORD usage_;
  D3DPOOL pool_;
  DWORD priority_ = 0;
  DWORD lod_ = 0;
  D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
  std::vector<std::unique_ptr<Surface>> levels_;
  pipeline::TextureView view_;
  PrivateDataList privateData_;
};

// Shared by vertex and index buffers: the bytes, their description and the
// lock state.
struct BufferStorage {
  std::vector<std::uint8_t> bytes;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  UINT lockCount = 0;

  HRESULT Allocate(UINT length);
  HRESULT Lock(UINT offset, UINT size, void** out, DWORD flags);
  HRESULT Unlock();
};

class VertexBuffer final : public IDirect3DVertexBuffer9, public DeviceObject {
 public:
  VertexBuffer(Device* device, DWORD usage, DWORD fvf, D3DPOOL pool);
  ~VertexBuffer() override;
  HRESULT Allocate(UINT length) { return storage_.Allocate(length); }

  VELPIN_D3D9_UNKNOWN_METHODS
  VELPIN_D3D9_RESOURCE_METHODS
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** out, DWORD flags) override {
    return storage_.Lock(offset, size, out, flags);
  }
  HRESULT STDMETHODCALLTYPE Unlock() override { return storage_.Unlock(); }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  const std::uint8_t* Data() const { return storage_.bytes.data(); }
  UINT Size() const { return static_cast<UINT>(storage_.bytes.size()); }
  D3DPOOL Pool() const { return storage_.pool; }
  DWORD Usage() const { return storage_.usage; }
  DWORD Fvf() const { return fvf_; }

 private:
  BufferStorage storage_;
  DWORD fvf_;
  DWORD priority_ = 0;
  PrivateDataList privateData_;
};

class IndexBuffer final : public IDirect3DIndexBuffer9, public DeviceObject {
 public:
  IndexBuffer(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  ~IndexBuffer() override;
  HRESULT Allocate(UINT length) { return storage_.Allocate(length); }

  VELPIN_D3D9_UNKNOWN_METHODS
  VELPIN_D3D9_RESOURCE_METHODS
  D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** out, DWORD flags) override {
    return storage_.Lock(offset, size, out, flags);
  }
  HRESULT STDMETHODCALLTYPE Unlock() override { return storage_.Unlock(); }
  HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  const std::uint8_t* Data() const { return storage_.bytes.data(); }
  UINT Size() const { return static_cast<UINT>(storage_.bytes.size()); }
  D3DFORMAT Format() const { return format_; }  // D3DFMT_INDEX16 or D3DFMT_INDEX32
  UINT IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4u : 2u; }
  D3DPOOL Pool() const { return storage_.pool; }

 private:
  BufferStorage storage_;
  D3DFORMAT format_;
  DWORD priority_ = 0;
  PrivateDataList privateData_;
};

// A checked vertex declaration: elements in the order given, D3DDECL_END not
// included. Also made by the device for SetFVF (see FvfToElements).
class VertexDeclaration final : public IDirect3DVertexDeclaration9, public DeviceObject {
 public:
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements, DWORD fvf);

  VELPIN_D3D9_UNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override { return GetDeviceRef(out); }
  HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return elements_; }
  DWORD Fvf() const { return fvf_; }  // 0 unless made from an FVF code
  // True when an element has usage POSITIONT: vertex processing is skipped.
  bool Pretransformed() const { return pretransformed_; }

 private:
  std::vector<D3DVERTEXELEMENT9> elements_;
  DWORD fvf_;
  bool pretransformed_ = false;
};

// Checks elements up to D3DDECL_END (at most MAXD3DDECLLENGTH): known types,
// methods and usages, usage indices in range, no duplicate usage/index pair.
HRESULT ValidateDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>* out);
// The declaration equivalent to an FVF code; false for codes that describe
// no valid layout.
bool FvfToElements(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* out);
// Bytes per vertex of an FVF code (0 when invalid).
UINT FvfVertexSize(DWORD fvf);
// Bytes of one element of the given D3DDECLTYPE (0 for UNUSED or unknown).
UINT DeclTypeSize(BYTE type);

class VertexShader final : public IDirect3DVertexShader9, public DeviceObject {
 public:
  VertexShader(Device* device, std::shared_ptr<const pipeline::ShaderProgram> program);

  VELPIN_D3D9_UNKNOWN_METHODS
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override { return GetDeviceRef(out); }
  HRESULT STDMETHODCALLTYPE GetFunction(void* data, UINT* size) override;

  const std::shared_ptr<const pipeline::ShaderProgram>& Program() const { return program_; }

 private:
  std::shared_ptr<const pipeline::ShaderProgram> program_;
};

inline Surface* AsSurface(IDirect3DSurface9* s) { return static_cast<Surface*>(s); }
inline Texture* AsTexture(IDirect3DBaseTexture9* t) {
  return t && t->GetType() == D3DRTYPE_TEXTURE ? static_cast<Texture*>(static_cast<IDirect3DTexture9*>(t)) : nullptr;
}
inline VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* b) { return static_cast<VertexBuffer*>(b); }
inline IndexBuffer* AsIndexBuffer(IDirect3DIndexBuffer9* b) { return static_cast<IndexBuffer*>(b); }
inline VertexDeclaration* AsDeclaration(IDirect3DVertexDeclaration9* d) { return static_cast<VertexDeclaration*>(d); }
inline VertexShader* AsVertexShader(IDirect3DVertexShader9* s) { return static_cast<VertexShader*>(s); }

}  // namespace velpin::d3d9
