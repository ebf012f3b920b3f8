// Reference counting of device children and the resource objects' methods.
#include "d3d9/resources.h"

#include "d3d9/device.h"
#include "d3d9/pipeline/rasterizer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace velpin::d3d9 {

// ---------------------------------------------------------------------------
// DeviceObject

DeviceObject::DeviceObject(Device* device, ResetBlocker blocker) : device_(device), blocker_(blocker) {
  // programRefs_ starts at 1 through its member initialiser, so the device reference and the
  // NoteCreated count taken here belong to that first reference. ReleaseProgramRef gives both back
  // when the count reaches zero.
  device_->AddRef();
  device_->NoteCreated(blocker_);
}

// programRefs_ starts at 0 here and neither the device's reference count nor its NoteCreated count
// is touched. The container holds its own device reference, and it destroys this object when it
// goes away.
DeviceObject::DeviceObject(Device* device, IUnknown* container)
    : device_(device), container_(container), programRefs_(0) {}

DeviceObject::~DeviceObject() = default;

ULONG DeviceObject::AddProgramRef() {
  // The local count for a contained object is kept just for ProgramRefs(). The value returned to
  // the program is the container's count.
  if (container_) {
    ++programRefs_;
    return container_->AddRef();
  }
  // Going from 0 to 1 means that just a binding kept the object alive, and its device reference
  // was already given up. It has to be taken again, or the next final release would drop a device
  // reference that this object does not hold.
  if (programRefs_++ == 0) {
    // The program got a released-but-bound object back (GetTexture, ...).
    device_->AddRef();
    device_->NoteCreated(blocker_);
  }
  return programRefs_;
}

ULONG DeviceObject::ReleaseProgramRef() {
  if (container_) {
    // The count goes down before the container's Release, because that call can destroy the
    // container and this object with it. No member may be touched afterwards.
    if (programRefs_ > 0) --programRefs_;
    return container_->Release();
  }
  if (programRefs_ == 0) return 0;  // over-release: ignored rather than freed twice
  if (--programRefs_ > 0) return programRefs_;
  // The pointer is copied to a local because `delete this` may run before its last use. The order
  // matters: the destructors of surfaces and textures call into the device to flush draws, so the
  // device reference is dropped after the delete. With bindings left, the object survives here and
  // the last Unbind deletes it.
  Device* device = device_;
  device->NoteReleased(blocker_);
  if (bindings_ == 0) delete this;
  device->Release();
  return 0;
}

void DeviceObject::Unbind() {
  if (bindings_ > 0) --bindings_;
  // The object goes when neither the program nor the device holds it. Contained objects are
  // excluded because their container owns them, and deleting one here would destroy it twice.
  if (bindings_ == 0 && programRefs_ == 0 && !container_) delete this;
}

HRESULT DeviceObject::GetDeviceRef(IDirect3DDevice9** out) const {
  if (!out) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *out = device_;
  return D3D_OK;
}

namespace {

// Self is named explicitly by the callers as the public interface, so `this` is converted to that
// base class before it is stored in the void pointer. Ifaces lists the further IIDs that the same
// pointer answers to; IUnknown is accepted for all of them.
template <typename Self, typename... Ifaces>
HRESULT QueryAs(Self* self, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  bool match = riid == IID_IUnknown;
  ((match = match || riid == Ifaces::Iid()), ...);
  if (!match) return E_NOINTERFACE;
  // The reference is taken through the virtual AddRef, so a query on a texture level counts on its
  // texture.
  self->AddRef();
  *out = self;
  return S_OK;
}

// These wrappers turn the IID globals into types, so that QueryAs can take a list of them as
// template arguments.
struct IidResource { static const IID& Iid() { return IID_IDirect3DResource9; } };
struct IidBaseTexture { static const IID& Iid() { return IID_IDirect3DBaseTexture9; } };
struct IidTexture { static const IID& Iid() { return IID_IDirect3DTexture9; } };
struct IidSurface { static const IID& Iid() { return IID_IDirect3DSurface9; } };
struct IidVertexBuffer { static const IID& Iid() { return IID_IDirect3DVertexBuffer9; } };
struct IidIndexBuffer { static const IID& Iid() { return IID_IDirect3DIndexBuffer9; } };
struct IidDeclaration { static const IID& Iid() { return IID_IDirect3DVertexDeclaration9; } };
struct IidVertexShader { static const IID& Iid() { return IID_IDirect3DVertexShader9; } };

// Private data: plain bytes, or an interface pointer held with a reference.
HRESULT SetPrivate(PrivateDataList& list, REFGUID key, const void* data, DWORD size, DWORD flags) {
  if (!data && size > 0) return D3DERR_INVALIDCALL;
  if ((flags & ~D3DSPD_IUNKNOWN) != 0) return D3DERR_INVALIDCALL;
  // An interface entry must be exactly one pointer wide, since the pointer itself is copied out of
  // `data` below.
  if ((flags & D3DSPD_IUNKNOWN) && (size != sizeof(IUnknown*) || !data)) return D3DERR_INVALIDCALL;
  try {
    PrivateData entry{key, std::vector<std::uint8_t>(size)};
    if (size) std::memcpy(entry.bytes.data(), data, size);
    // An entry therefore stores one byte more than the program gave: 16 bytes of data become 17.
    // The last byte is nonzero for an interface pointer, and the code that reads, replaces or
    // frees an entry tests it through bytes.back().
    entry.bytes.push_back(static_cast<std::uint8_t>(flags & D3DSPD_IUNKNOWN));  // kind tag at the end
    auto it = std::find_if(list.begin(), list.end(), [&](const PrivateData& p) { return p.key == key; });
    // The new pointer gains its reference before the old entry loses its own. Setting the same
    // interface again under the same key would otherwise let its count touch zero in between.
    if (flags & D3DSPD_IUNKNOWN) {
      IUnknown* unknown = nullptr;
      std::memcpy(&unknown, data, sizeof unknown);
      if (unknown) unknown->AddRef();
    }
    if (it != list.end()) {
      // Replacing an entry in place keeps keys unique in the list, which the first-match searches
      // in GetPrivate and FreePrivate rely on.
      if (it->bytes.back()) {
        IUnknown* old = nullptr;
        std::memcpy(&old, it->bytes.data(), sizeof old);
        if (old) old->Release();
      }
      *it = std::move(entry);
    } else {
      list.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT GetPrivate(const PrivateDataList& list, REFGUID key, void* data, DWORD* size) {
  if (!size) return D3DERR_INVALIDCALL;
  auto it = std::find_if(list.begin(), list.end(), [&](const PrivateData& p) { return p.key == key; });
  if (it == list.end()) return D3DERR_NOTFOUND;
  // The kind tag at the end is not part of the program's data, so it is left out of the reported
  // size.
  const DWORD have = static_cast<DWORD>(it->bytes.size() - 1);
  if (!data) {
    *size = have;
    return D3D_OK;
  }
  // A buffer that is too small receives nothing, but the needed size is reported so that the
  // caller can try again. With 16 bytes stored and 8 offered, *size becomes 16.
  if (*size < have) {
    *size = have;
    return D3DERR_MOREDATA;
  }
  std::memcpy(data, it->bytes.data(), have);
  // The caller receives its own reference to a stored interface and has to release it; the list
  // keeps the one taken in SetPrivate.
  if (it->bytes.back()) {
    IUnknown* unknown = nullptr;
    std::memcpy(&unknown, it->bytes.data(), sizeof unknown);
    if (unknown) unknown->AddRef();
  }
  *size = have;
  return D3D_OK;
}

HRESULT FreePrivate(PrivateDataList& list, REFGUID key) {
  auto it = std::find_if(list.begin(), list.end(), [&](const PrivateData& p) { return p.key == key; });
  if (it == list.end()) return D3DERR_NOTFOUND;
  if (it->bytes.back()) {
    IUnknown* unknown = nullptr;
    std::memcpy(&unknown, it->bytes.data(), sizeof unknown);
    if (unknown) unknown->Release();
  }
  list.erase(it);
  return D3D_OK;
}

// The key passed along is a reference into the very entry being removed. That works because
// FreePrivate reads it just for the search, before the erase.
void ClearPrivate(PrivateDataList& list) {
  while (!list.empty()) FreePrivate(list, list.back().key);
}

bool IsLockableDepth(D3DFORMAT f) {
  return f == D3DFMT_D16_LOCKABLE || f == D3DFMT_D32F_LOCKABLE || f == D3DFMT_D32_LOCKABLE;
}

// LockRect uses this together with IsLockableDepth: a depth format in this list can be locked only
// if it is one of the three lockable ones.
bool IsDepth(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D16_LOCKABLE: case D3DFMT_D32: case D3DFMT_D15S1: case D3DFMT_D24S8: case D3DFMT_D24X8:
    case D3DFMT_D24X4S4: case D3DFMT_D16: case D3DFMT_D32F_LOCKABLE: case D3DFMT_D24FS8:
    case D3DFMT_D32_LOCKABLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Defines the three methods that VELPIN_D3D9_RESOURCE_METHODS declares, on top of the class's
// privateData_ member. A class that uses that declaration macro needs this one as well;
// declarations and shaders use neither.
#define VELPIN_D3D9_PRIVATE_DATA(Class)                                                                  \
  HRESULT Class::SetPrivateData(REFGUID key, const void* data, DWORD size, DWORD flags) {                \
    return SetPrivate(privateData_, key, data, size, flags);                                             \
  }                                                                                                      \
  HRESULT Class::GetPrivateData(REFGUID key, void* data, DWORD* size) {                                  \
    return GetPrivate(privateData_, key, data, size);                                                    \
  }                                                                                                      \
  HRESULT Class::FreePrivateData(REFGUID key) { return FreePrivate(privateData_, key); }

UINT BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: case D3DFMT_X8B8G8R8:
    case D3DFMT_A2R10G10B10: case D3DFMT_A2B10G10R10: case D3DFMT_G16R16: case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8: case D3DFMT_V16U16: case D3DFMT_A2W10V10U10: case D3DFMT_R32F:
    case D3DFMT_G16R16F: case D3DFMT_D32: case D3DFMT_D24S8: case D3DFMT_D24X8: case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE: case D3DFMT_D24FS8: case D3DFMT_D32_LOCKABLE:
      return 4;
    case D3DFMT_R8G8B8:
      return 3;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: case D3DFMT_A8R3G3B2: case D3DFMT_A8L8: case D3DFMT_A8P8: case D3DFMT_L16:
    case D3DFMT_V8U8: case D3DFMT_L6V5U5: case D3DFMT_R16F: case D3DFMT_D16: case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
      return 2;
    case D3DFMT_A8: case D3DFMT_L8: case D3DFMT_R3G3B2: case D3DFMT_P8: case D3DFMT_A4L4:
    case D3DFMT_S8_LOCKABLE:
      return 1;
    case D3DFMT_A16B16G16R16: case D3DFMT_Q16W16V16U16: case D3DFMT_A16B16G16R16F: case D3DFMT_G32R32F:
      return 8;
    case D3DFMT_A32B32G32R32F:
      return 16;
    // Formats without a whole number of bytes per pixel, such as the block-compressed ones, end up
    // here too. Surface::Allocate turns the 0 into D3DERR_INVALIDCALL, so no surface with such a
    // format gets any pixels.
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Surface

Surface::Surface(Device* device, ResetBlocker blocker, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                 D3DPOOL pool)
    : DeviceObject(device, blocker), width_(width), height_(height), format_(format), usage_(usage), pool_(pool) {}

// The container is stored twice: the base class forwards reference counts to its private copy,
// while this class's own copy serves GetContainer and Container().
Surface::Surface(Device* device, IUnknown* container, UINT width, UINT height, D3DFORMAT format, DWORD usage,
                 D3DPOOL pool)
    : DeviceObject(device, container), container_(container), width_(width), height_(height), format_(format),
      usage_(usage), pool_(pool) {}

bool Surface::DeferClear(bool depth, DWORD color, float z, bool multithreaded) {
  // The tile counts round up so that a partly covered last column or row gets its own tile. A
  // width of kWidth gives one tile, kWidth + 1 gives two.
  const int tx = static_cast<int>((width_ + pipeline::PendingFill::kWidth - 1) / pipeline::PendingFill::kWidth);
  const int ty = static_cast<int>((height_ + pipeline::PendingFill::kHeight - 1) / pipeline::PendingFill::kHeight);
  // The tile array is allocated at the first deferred clear and reused afterwards; the surface's
  // size is fixed, so the tile count stays the same. If the allocation fails, nothing has been
  // made pending and the caller has to clear the pixels itself.
  if (!fillTiles_) {
    try {
      fillTiles_ = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(tx) * ty);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // All tiles return to pending, including those an earlier clear had already written, because the
  // new clear covers the whole surface again.
  for (std::size_t i = 0; i < static_cast<std::size_t>(tx) * ty; ++i)
    fillTiles_[i].store(pipeline::PendingFill::kPending, std::memory_order_relaxed);
  fill_.active = true;
  fill_.depth = depth;
  fill_.multithreaded = multithreaded;
  fill_.color = color;
  fill_.z = z;
  // The fill keeps the low byte as known at this moment. A later NoteLowByte or ForgetLowByte
  // changes the surface's value but not this copy.
  fill_.lowByte = lowByte_;
  fill_.tilesX = tx;
  fill_.tilesY = ty;
  fill_.tiles = fillTiles_.get();
  return true;
}

void Surface::Resolve() const {
  // Recorded draws are matched to the surface by the address of its pixels. They run first, so the
  // test of fill_.active below sees the state they leave behind.
  if (Device* d = OwnerDevice()) d->FlushDrawsWriting(bits_.data());
  if (fill_.active) ResolveNow();
}

// This flushes draws that read the pixels as well as those that write them, since a recorded draw
// that samples this surface must still see the old contents. It does not write a pending clear; a
// caller that needs the pixels calls Resolve afterwards, as LockRect does.
void Surface::BeforeWrite(bool whole) {
  if (Device* d = OwnerDevice()) d->FlushDrawsUsing(bits_.data());
  if (writeHook_) writeHook_(OwnerDevice(), *this, whole);
}

// Const because the const Bits() has to be able to write out a pending clear as well; hence the
// const_cast and the mutable fill_. The view is built by hand because View() calls Resolve, which
// would come back here without end while the fill is active.
void Surface::ResolveNow() const {
  const pipeline::Surface view{const_cast<std::uint8_t*>(bits_.data()), static_cast<std::ptrdiff_t>(pitch_), width_,
                               height_, format_};
  pipeline::ResolveFill(view, fill_);
}

void Surface::CopyPendingClear(pipeline::PendingFill& fill, std::vector<std::uint8_t>& tiles) const {
  fill = fill_;
  // The copied pointer would still refer to this surface's own tile array, which the next
  // DeferClear resets. It is left null for the caller to point at `tiles`, which stays empty when
  // no clear is pending.
  fill.tiles = nullptr;
  tiles.clear();
  if (!fill_.active) return;
  tiles.resize(static_cast<std::size_t>(fill_.tilesX) * fill_.tilesY);
  for (std::size_t i = 0; i < tiles.size(); ++i) tiles[i] = fill_.tiles[i].load(std::memory_order_relaxed);
}

HRESULT Surface::Allocate() {
  const std::size_t bpp = BytesPerPixel(format_);
  if (bpp == 0 || width_ == 0 || height_ == 0) return D3DERR_INVALIDCALL;
  // Rows are padded to a multiple of 4 bytes. A row of 5 pixels at 3 bytes takes 15 bytes, and (15
  // + 3) with the low two bits cleared gives a pitch of 16.
  const std::size_t pitch = (static_cast<std::size_t>(width_) * bpp + 3) & ~std::size_t{3};
  // The pitch must fit the signed Pitch of D3DLOCKED_RECT. Dividing the limit by the pitch avoids
  // forming a product that could overflow; the pitch is nonzero after the check above. With a
  // pitch of 65536, 16384 rows are accepted and 16385 are refused.
  if (pitch > 0x7FFFFFFF || static_cast<std::size_t>(height_) > kMaxSurfaceBytes / pitch)
    return D3DERR_OUTOFVIDEOMEMORY;
  try {
    bits_.assign(pitch * height_, 0);
  } catch (const std::bad_alloc&) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  pitch_ = static_cast<UINT>(pitch);
  return D3D_OK;
}

HRESULT Surface::QueryInterface(REFIID riid, void** out) {
  return QueryAs<IDirect3DSurface9, IidResource, IidSurface>(this, riid, out);
}

VELPIN_D3D9_PRIVATE_DATA(Surface)

HRESULT Surface::GetContainer(REFIID riid, void** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // A free-standing surface reports the device as its container. Whatever failure the query gives
  // is returned as E_NOINTERFACE.
  IUnknown* container = container_ ? container_ : static_cast<IUnknown*>(OwnerDevice());
  return container->QueryInterface(riid, out) == S_OK ? D3D_OK : E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = usage_;
  desc->Pool = pool_;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = width_;
  desc->Height = height_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked) return D3DERR_INVALIDCALL;
  // The result is cleared before the remaining checks, so a refused lock leaves a null pointer
  // rather than a stale one.
  locked->pBits = nullptr;
  locked->Pitch = 0;
  // A surface takes one lock at a time, unlike the buffers, which count nested ones.
  if (locked_ || !lockable_) return D3DERR_INVALIDCALL;
  if (IsDepth(format_) && !IsLockableDepth(format_)) return D3DERR_INVALIDCALL;
  const DWORD known = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK |
                      D3DLOCK_DONOTWAIT | D3DLOCK_NO_DIRTY_UPDATE;
  if (flags & ~known) return D3DERR_INVALIDCALL;
  LONG left = 0, top = 0;
  if (rect) {
    // The sign checks come before the casts to UINT. Because right must exceed a left that is at
    // least 0, right is positive when it is cast; the same holds for bottom. Empty rectangles are
    // refused.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > width_ || static_cast<UINT>(rect->bottom) > height_)
      return D3DERR_INVALIDCALL;
    left = rect->left;
    top = rect->top;
  }
  // A lock that may write announces itself first, and the known low byte is forgotten because the
  // program can put any value there. A read-only lock skips both steps.
  if (!(flags & D3DLOCK_READONLY)) {
    BeforeWrite(false);
    ForgetLowByte();
  }
  Resolve();
  // The address is taken after BeforeWrite and Resolve, since the write hook receives the surface
  // and can exchange its storage through SwapBits. For a 100-pixel-wide 32-bit surface, a
  // rectangle starting at (10, 2) begins at 2 * 400 + 10 * 4 = 840 bytes.
  locked->pBits = bits_.data() + static_cast<std::size_t>(top) * pitch_ +
                  static_cast<std::size_t>(left) * BytesPerPixel(format_);
  locked->Pitch = static_cast<INT>(pitch_);
  locked_ = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

// Device contexts are not supported: the call fails for all formats, after clearing the handle
// when there is a place for it.
HRESULT Surface::GetDC(HDC* hdc) {
  if (hdc) *hdc = nullptr;
  return D3DERR_INVALIDCALL;
}

HRESULT Surface::ReleaseDC(HDC) { return D3DERR_INVALIDCALL; }

Surface::~Surface() {
  // A recorded draw must not outlive the pixels it draws into or samples.
  if (Device* d = OwnerDevice()) d->FlushDrawsUsing(bits_.data());
  // Releases the interface references held as private data; destroying the list alone would free
  // just the stored bytes.
  ClearPrivate(privateData_);
}

// ---------------------------------------------------------------------------
// Texture

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceObject(device, pool == D3DPOOL_DEFAULT ? ResetBlocker::DefaultPool : ResetBlocker::None),
      width_(width), height_(height), requestedLevels_(levels), format_(format), usage_(usage), pool_(pool) {}

// Halves both sides, rounding down but not below 1, until both are 1. For example 256 x 64 gives 9
// levels, and 5 x 3 gives 3: 5 x 3, 2 x 1, 1 x 1.
UINT Texture::FullChainLength(UINT width, UINT height) {
  UINT n = 1;
  while (width > 1 || height > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    ++n;
  }
  return n;
}

HRESULT Texture::Allocate() {
  const UINT count = requestedLevels_ == 0 ? FullChainLength(width_, height_) : requestedLevels_;
  // The level number indexes view_.level further down, so the count is bounded before any level is
  // made.
  if (count > static_cast<UINT>(pipeline::kMaxMipLevels)) return D3DERR_INVALIDCALL;
  // Levels of render-target and dynamic textures, and of every pool but
  // DEFAULT, can be locked.
  const bool lockable = pool_ != D3DPOOL_DEFAULT || (usage_ & D3DUSAGE_DYNAMIC) != 0;
  try {
    levels_.reserve(count);
    UINT w = width_, h = height_;
    for (UINT i = 0; i < count; ++i) {
      levels_.push_back(std::make_unique<Surface>(OwnerDevice(), static_cast<IDirect3DTexture9*>(this), w, h,
                                                  format_, usage_ & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC),
                                                  pool_));
      Surface* level = levels_.back().get();
      level->SetLockable(lockable);
      // Levels made before a failure stay in levels_ and go away with the texture. view_ is not
      // filled in that case, so a texture whose Allocate failed must not be used for sampling.
      if (HRESULT hr = level->Allocate(); FAILED(hr)) return hr;
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  view_.levels = static_cast<int>(levels_.size());
  // The views are taken once, when no level has a pending clear yet. Texture::View() returns them
  // as they are and does not resolve a clear that is deferred on a level later.
  for (std::size_t i = 0; i < levels_.size(); ++i) view_.level[i] = levels_[i]->View();
  return D3D_OK;
}

// Runs the recorded draws that use any level while the levels still exist; the member destructors
// free them after this body. RawBits gives the address without writing a pending clear into pixels
// that are about to go.
Texture::~Texture() {
  if (Device* d = OwnerDevice())
    for (const auto& level : levels_) d->FlushDrawsUsing(level->RawBits());
  ClearPrivate(privateData_);
}

HRESULT Texture::QueryInterface(REFIID riid, void** out) {
  return QueryAs<IDirect3DTexture9, IidResource, IidBaseTexture, IidTexture>(this, riid, out);
}

VELPIN_D3D9_PRIVATE_DATA(Texture)

DWORD Texture::SetLOD(DWORD lod) {
  // Other pools ignore the request and report 0; lod_ keeps its initial 0 for them.
  if (pool_ != D3DPOOL_MANAGED) return 0;
  const DWORD old = lod_;
  // Clamped to the last level: with 4 levels, a request for 9 stores 3. The subtraction needs at
  // least one level, so Allocate must have succeeded first.
  lod_ = std::min<DWORD>(lod, static_cast<DWORD>(levels_.size()) - 1);
  return old;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE type) {
  if (type != D3DTEXF_POINT && type != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  if (!(usage_ & D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
  autoGenFilter_ = type;
  return D3D_OK;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= levels_.size() || !desc) return D3DERR_INVALIDCALL;
  HRESULT hr = levels_[level]->GetDesc(desc);
  // The level surfaces were created with just the render-target and dynamic bits, so the texture's
  // full usage, including bits such as D3DUSAGE_AUTOGENMIPMAP, is put back here.
  desc->Usage = usage_;
  return hr;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  // The level forwards this reference to the texture, so a program holding just the level surface
  // keeps the whole texture alive.
  levels_[level]->AddRef();
  *out = levels_[level].get();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= levels_.size()) {
    // Gives an out-of-range level the same cleared result that Surface::LockRect leaves when it
    // refuses a lock.
    if (locked) *locked = {};
    return D3DERR_INVALIDCALL;
  }
  return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

// ---------------------------------------------------------------------------
// Buffers

HRESULT BufferStorage::Allocate(UINT length) {
  if (length == 0) return D3DERR_INVALIDCALL;
  if (length > kMaxBufferBytes) return D3DERR_OUTOFVIDEOMEMORY;
  try {
    bytes.assign(length, 0);
  } catch (const std::bad_alloc&) {
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  return D3D_OK;
}

HRESULT BufferStorage::Lock(UINT offset, UINT size, void** out, DWORD flags) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const DWORD known = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK |
                      D3DLOCK_DONOTWAIT | D3DLOCK_NO_DIRTY_UPDATE;
  if (flags & ~known) return D3DERR_INVALIDCALL;
  const std::size_t length = bytes.size();
  if (offset > length) return D3DERR_INVALIDCALL;
  // A size of 0 means everything from the offset to the end: offset 90 in a 100-byte buffer locks
  // 10 bytes. An offset equal to the length passes with size 0 and yields an empty range.
  if (size == 0) size = static_cast<UINT>(length - offset);
  if (static_cast<std::size_t>(offset) + size > length) return D3DERR_INVALIDCALL;
  *out = bytes.data() + offset;
  // Locks may nest, and the flags are checked but otherwise have no effect here.
  ++lockCount;
  return D3D_OK;
}

HRESULT BufferStorage::Unlock() {
  // An unlock without a matching lock succeeds and leaves the count at 0, whereas
  // Surface::UnlockRect reports an error.
  if (lockCount > 0) --lockCount;
  return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, DWORD usage, DWORD fvf, D3DPOOL pool)
    : DeviceObject(device, pool == D3DPOOL_DEFAULT ? ResetBlocker::DefaultPool : ResetBlocker::None), fvf_(fvf) {
  storage_.usage = usage;
  storage_.pool = pool;
}

VertexBuffer::~VertexBuffer() { ClearPrivate(privateData_); }

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** out) {
  return QueryAs<IDirect3DVertexBuffer9, IidResource, IidVertexBuffer>(this, riid, out);
}

VELPIN_D3D9_PRIVATE_DATA(VertexBuffer)

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = D3DFMT_VERTEXDATA;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = storage_.usage;
  desc->Pool = storage_.pool;
  desc->Size = Size();
  desc->FVF = fvf_;
  return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceObject(device, pool == D3DPOOL_DEFAULT ? ResetBlocker::DefaultPool : ResetBlocker::None),
      format_(format) {
  storage_.usage = usage;
  storage_.pool = pool;
}

IndexBuffer::~IndexBuffer() { ClearPrivate(privateData_); }

HRESULT IndexBuffer::QueryInterface(REFIID riid, void** out) {
  return QueryAs<IDirect3DIndexBuffer9, IidResource, IidIndexBuffer>(this, riid, out);
}

VELPIN_D3D9_PRIVATE_DATA(IndexBuffer)

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = storage_.usage;
  desc->Pool = storage_.pool;
  desc->Size = Size();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Declarations and shaders

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements, DWORD fvf)
    : DeviceObject(device, ResetBlocker::None), elements_(std::move(elements)), fvf_(fvf) {
  // Searches the member rather than the parameter, which has been moved from by now. The elements
  // do not change after construction, so the answer is worked out once.
  pretransformed_ = std::any_of(elements_.begin(), elements_.end(),
                                [](const D3DVERTEXELEMENT9& e) { return e.Usage == D3DDECLUSAGE_POSITIONT; });
}

HRESULT VertexDeclaration::QueryInterface(REFIID riid, void** out) {
  return QueryAs<IDirect3DVertexDeclaration9, IidDeclaration>(this, riid, out);
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
  if (!count) return D3DERR_INVALIDCALL;
  const UINT total = static_cast<UINT>(elements_.size()) + 1;  // with D3DDECL_END
  // The count is written but not read, so the caller's array must have room for all elements plus
  // the end marker. A call with null elements tells how many: a declaration of 3 elements reports
  // 4.
  if (elements) {
    std::copy(elements_.begin(), elements_.end(), elements);
    elements[total - 1] = D3DVERTEXELEMENT9 D3DDECL_END();
  }
  *count = total;
  return D3D_OK;
}

VertexShader::VertexShader(Device* device, std::shared_ptr<const pipeline::ShaderProgram> program)
    : DeviceObject(device, ResetBlocker::None), program_(std::move(program)) {}

HRESULT VertexShader::QueryInterface(REFIID riid, void** out) {
  return QueryAs<IDirect3DVertexShader9, IidVertexShader>(this, riid, out);
}

HRESULT VertexShader::GetFunction(void* data, UINT* size) {
  if (!size) return D3DERR_INVALIDCALL;
  // Sizes here are in bytes, not tokens: a program of 10 tokens reports 40.
  const UINT bytes = static_cast<UINT>(program_->tokens.size() * sizeof(DWORD));
  if (!data) {
    *size = bytes;
    return D3D_OK;
  }
  // A short buffer gets the needed size but no data, as in GetPrivate, though the error here is
  // D3DERR_INVALIDCALL instead of D3DERR_MOREDATA.
  if (*size < bytes) {
    *size = bytes;
    return D3DERR_INVALIDCALL;
  }
  std::memcpy(data, program_->tokens.data(), bytes);
  *size = bytes;
  return D3D_OK;
}

}  // namespace velpin::d3d9
