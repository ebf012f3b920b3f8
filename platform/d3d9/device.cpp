// The device's life cycle: creation, reference counting, the swap chain,
// Reset, lost devices, presentation, Clear and the object factories.
#include "d3d9/device.h"

#include "d3d9/direct3d.h"
#include "d3d9/pipeline/rasterizer.h"
#include "d3d9/state_block.h"
#include "d3d9/swap_chain.h"
#include "d3d9/window_link.h"
#include "win32/present.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace velpin::d3d9 {

namespace {

// Implements a Direct3D 9 device whose surfaces are memory that the clears, copies and Present
// work on directly. Initialise must follow construction, since it builds the back buffer and the
// optional depth surface; the bindings in state_ point at these and at program objects. Present
// converts the back buffer to 32-bit pixels in presentScratch_, which GetFrontBufferData reads
// back. PollLost drives the lost states that TestCooperativeLevel, Present, Clear and Reset go by,
// and Reset refuses while blocking objects remain. The factories check their arguments before they
// create anything.
template <typename T>
HRESULT Finish(T* object, HRESULT allocated, T** out) {
  if (FAILED(allocated)) {
    object->Release();
    return allocated;
  }
  *out = object;
  return D3D_OK;
}

// The upper bound keeps sizes manageable: 16384 x 16384 pixels at four bytes each are 1 GiB, which
// still fits in 32 bits.
bool ValidSize(UINT width, UINT height) { return width > 0 && height > 0 && width <= 16384 && height <= 16384; }

// Below this many pixels a fill stays on the calling thread: waking the
// sleeping workers costs more than the memory traffic it shares out.
constexpr std::int64_t kThreadedFillPixels = 1 << 20;

}  // namespace

// ---------------------------------------------------------------------------
// Creation and reference counting

Device::Device(Direct3D* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior, const D3DCAPS9& caps)
    : d3d_(d3d), adapter_(adapter), type_(type), focus_(focus), behavior_(behavior), caps_(caps) {
  // Paired with the Release at the end of the destructor: the device keeps its Direct3D object
  // alive for as long as it exists.
  d3d_->AddRef();
  state_.softwareVertexProcessing = (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
}

// The part of construction that can report failure. The swap chain comes first because
// ApplyFullscreen reads the window and the size from pp_, which BuildSwapChain stores on success.
HRESULT Device::Initialise(const D3DPRESENT_PARAMETERS& pp) {
  if (HRESULT hr = BuildSwapChain(pp); FAILED(hr)) return hr;
  if (!pp_.Windowed) ApplyFullscreen(true);
  return D3D_OK;
}

Device::~Device() {
  drawQueue_.Flush();  // nothing recorded may refer to what goes now
  if (recording_) {
    StateBlock* block = recording_;
    recording_ = nullptr;
    block->Release();
  }
  UnbindAll();
  for (auto& entry : fvfDeclarations_) entry.second->Unbind();
  fvfDeclarations_.clear();
  if (!pp_.Windowed) ApplyFullscreen(false);
  ReleaseSwapChain();
  d3d_->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDirect3DDevice9) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IDirect3DDevice9*>(this);
  return S_OK;
}

ULONG Device::AddRef() { return ++refs_; }

// The last reference deletes the object, so no member may be touched after the delete. While the
// destructor runs the count is 0, and a Release that arrives then returns at once instead of
// deleting twice.
ULONG Device::Release() {
  if (refs_ == 0) return 0;
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

// Counts objects by the way they matter to Reset, which refuses while the DefaultPool,
// RenderTarget or StateBlock count is above zero. Each call needs a later NoteReleased with the
// same kind, or Reset stays blocked.
void Device::NoteCreated(ResetBlocker blocker) { ++blockers_[static_cast<std::size_t>(blocker)]; }

void Device::NoteReleased(ResetBlocker blocker) {
  auto& n = blockers_[static_cast<std::size_t>(blocker)];
  if (n > 0) --n;
}

// ---------------------------------------------------------------------------
// Swap chain and bindings

HRESULT Device::BuildSwapChain(const D3DPRESENT_PARAMETERS& pp) {
  // The swap chain's surfaces name the device as their container, and ContainerTexture recognises
  // them by that.
  IUnknown* self = static_cast<IDirect3DDevice9*>(this);
  // The surfaces are built in local owners and stored further down once both exist. An early
  // return thus frees what is new and leaves the old swap chain and pp_ in place, which Reset
  // relies on.
  std::unique_ptr<Surface> back(new (std::nothrow) Surface(this, self, pp.BackBufferWidth, pp.BackBufferHeight,
                                                           pp.BackBufferFormat, D3DUSAGE_RENDERTARGET,
                                                           D3DPOOL_DEFAULT));
  if (!back) return E_OUTOFMEMORY;
  if (HRESULT hr = back->Allocate(); FAILED(hr)) return hr;
  back->SetLockable((pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
  std::unique_ptr<Surface> depth;
  if (pp.EnableAutoDepthStencil) {
    depth.reset(new (std::nothrow) Surface(this, self, pp.BackBufferWidth, pp.BackBufferHeight,
                                           pp.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT));
    if (!depth) return E_OUTOFMEMORY;
    if (HRESULT hr = depth->Allocate(); FAILED(hr)) return hr;
    const std::int32_t all[4] = {0, 0, static_cast<std::int32_t>(depth->Width()),
                                 static_cast<std::int32_t>(depth->Height())};
    pipeline::FillDepth(depth->View(), all, 1.0f, false);
  }
  backBuffer_ = std::move(back);
  autoDepth_ = std::move(depth);
  pp_ = pp;
  // The state returns to its defaults for the new size. The members that depend on this device are
  // filled in afterwards, so that the defaults cannot overwrite them.
  SetDefaultStates(state_, pp.BackBufferWidth, pp.BackBufferHeight, pp.EnableAutoDepthStencil != 0);
  state_.softwareVertexProcessing = (behavior_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  state_.renderTargets[0] = backBuffer_.get();
  state_.depthStencil = autoDepth_.get();
  return D3D_OK;
}

void Device::ReleaseSwapChain() {
  // The presented frame outlives the back buffer, as the copy of it did.
  if (backBuffer_) backBuffer_->BeforeWrite(false);
  backBuffer_.reset();
  autoDepth_.reset();
}

// The new surface is bound before the old one is unbound: if both are levels of one texture, its
// binding count then does not drop to zero in between. A surface inside a texture is bound through
// the texture, not by itself.
void Device::BindSurface(Surface*& slot, Surface* surface) {
  if (slot == surface) return;
  Surface* old = slot;
  slot = surface;
  if (surface) {
    if (Texture* t = ContainerTexture(surface)) t->Bind();
    else surface->Bind();
  }
  if (old) {
    if (Texture* t = ContainerTexture(old)) t->Unbind();
    else old->Unbind();
  }
}

// Returns the texture a surface belongs to, or null for one that stands alone or belongs to the
// swap chain. The downcast takes any container other than the device to be a Texture, so a new
// kind of container would need its own test here.
Texture* Device::ContainerTexture(Surface* s) const {
  IUnknown* c = s->Container();
  if (!c || c == static_cast<const IDirect3DDevice9*>(this)) return nullptr;
  return static_cast<Texture*>(static_cast<IDirect3DTexture9*>(c));
}

// Empties the bindings in state_ before the destructor or Reset frees surfaces they may point at.
// Surfaces go through BindSurface so that a containing texture is the one unbound.
void Device::UnbindAll() {
  for (auto& t : state_.textures) Rebind(t, static_cast<Texture*>(nullptr));
  for (auto& s : state_.streams) Rebind(s.buffer, static_cast<VertexBuffer*>(nullptr));
  Rebind(state_.indices, static_cast<IndexBuffer*>(nullptr));
  Rebind(state_.declaration, static_cast<VertexDeclaration*>(nullptr));
  Rebind(state_.vertexShader, static_cast<VertexShader*>(nullptr));
  for (auto& rt : state_.renderTargets) BindSurface(rt, nullptr);
  BindSurface(state_.depthStencil, nullptr);
  state_.drawCache.reset();
}

void Device::ApplyFullscreen(bool entering) {
  HWND window = pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_;
  win32::SetWindowFullscreen(window, entering, pp_.BackBufferWidth, pp_.BackBufferHeight);
  if (!entering) {
    d3d_->SetFullscreenMode(adapter_, nullptr);
    return;
  }
  D3DDISPLAYMODE mode = {pp_.BackBufferWidth, pp_.BackBufferHeight, pp_.FullScreen_RefreshRateInHz, D3DFMT_X8R8G8B8};
  // A rate of 0 leaves the choice open: the highest rate listed for this size is taken, 75 if the
  // adapter lists 60 and 75. If no listed mode has the size, it stays 0.
  if (mode.RefreshRate == 0)
    for (const D3DDISPLAYMODE& m : d3d_->Description().adapters[adapter_].modes)
      if (m.Width == mode.Width && m.Height == mode.Height) mode.RefreshRate = std::max(mode.RefreshRate, m.RefreshRate);
  d3d_->SetFullscreenMode(adapter_, &mode);
}

// Keeps one declaration per FVF code, made on first use and held until the device goes, so
// repeated use of a code gets the same object. The returned pointer is borrowed from the cache and
// the caller must not release it. Null means an unusable code, a full cache or no memory.
VertexDeclaration* Device::DeclarationForFvf(DWORD fvf) {
  auto it = fvfDeclarations_.find(fvf);
  if (it != fvfDeclarations_.end()) return it->second;
  std::vector<D3DVERTEXELEMENT9> elements;
  // Programs use a handful of codes; the cap only bounds a runaway one.
  if (fvfDeclarations_.size() >= 4096 || !FvfToElements(fvf, &elements)) return nullptr;
  auto* decl = new (std::nothrow) VertexDeclaration(this, std::move(elements), fvf);
  if (!decl) return nullptr;
  try {
    // The map may fail to grow. Nothing has bound the declaration yet, so the reference from its
    // creation is dropped and null returned.
    fvfDeclarations_.emplace(fvf, decl);
  } catch (const std::bad_alloc&) {
    decl->Release();
    return nullptr;
  }
  // The cache's binding keeps it; the device holds no program reference.
  decl->Bind();
  decl->Release();
  return decl;
}

// ---------------------------------------------------------------------------
// Lost devices, Reset, Present

void Device::PollLost(bool countsAsFrame) {
  // Moves lost_ from No to Lost to NotReset; a successful Reset sets it back to No. Frames are the
  // presented ones plus lostPolls_, since this device presents nothing while lost. With a loss at
  // frame 10, resettable at 12 and 10 frames presented, the counting polls see 10, 11 and 12: the
  // first loses the device and the third makes it resettable.
  const InjectedFailures& f = d3d_->Description().failures;
  const std::uint64_t frames = win32::PresentedFrameCount() + lostPolls_;
  if (f.loseDevice && frames >= f.lostAtFrame && d3d_->TakeInjectedLoss()) {
    injectedLossActive_ = true;
    lost_ = Lost::Lost;
  }
  HWND window = pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_;
  // A fullscreen device is lost for as long as its window is inactive. The early return keeps it
  // from becoming resettable before the window is active again.
  const bool fullscreenInactive = !pp_.Windowed && win32::IsWindowInactive(window);
  if (fullscreenInactive) {
    lost_ = Lost::Lost;
    return;
  }
  if (lost_ == Lost::Lost) {
    // Frames still count while lost so that the device becomes resettable.
    if (injectedLossActive_) {
      if (countsAsFrame) ++lostPolls_;
      if (frames < f.resettableAtFrame) return;
      injectedLossActive_ = false;
    }
    lost_ = Lost::NotReset;
  }
}

// Asks without counting a frame, so that Clear does not push an injected loss along.
bool Device::IsLost() {
  PollLost(false);
  return lost_ != Lost::No;
}

// Counts as a frame, because a program with a lost device polls here instead of presenting;
// otherwise the count could stand still and an injected loss would not end.
HRESULT Device::TestCooperativeLevel() {
  PollLost(true);
  switch (lost_) {
    case Lost::Lost: return D3DERR_DEVICELOST;
    case Lost::NotReset: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
  }
}

// Rebuilds the swap chain with new parameters and returns the state to its defaults. Default-pool
// objects, render targets, state blocks and program references to the swap chain must be released
// first. A device still in Lost is refused as it is; a failure after that leaves it in NotReset,
// where Present refuses until a Reset succeeds.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  PollLost(false);
  if (lost_ == Lost::Lost) return D3DERR_DEVICELOST;
  auto fail = [this](HRESULT hr) {
    lost_ = Lost::NotReset;
    return hr;
  };
  if (blockers_[static_cast<std::size_t>(ResetBlocker::DefaultPool)] > 0 ||
      blockers_[static_cast<std::size_t>(ResetBlocker::RenderTarget)] > 0 ||
      blockers_[static_cast<std::size_t>(ResetBlocker::StateBlock)] > 0 ||
      backBuffer_->ProgramRefs() > 0 || (autoDepth_ && autoDepth_->ProgramRefs() > 0) ||
      (swapChain_ && swapChain_->ProgramRefs() > 0))
    return fail(D3DERR_INVALIDCALL);
  if (d3d_->Description().failures.resetFails) return fail(D3DERR_INVALIDCALL);
  // Works on a copy, so the caller's structure is changed on success alone. If no device window is
  // given, the present one is kept.
  D3DPRESENT_PARAMETERS p = *pp;
  if (!p.hDeviceWindow) p.hDeviceWindow = pp_.hDeviceWindow;
  if (HRESULT hr = d3d_->CheckPresentParameters(adapter_, focus_, &p); FAILED(hr)) return fail(hr);

  // state_ must let go of the old surfaces first, because BuildSwapChain destroys them when it
  // stores the new ones. The windowed flag is saved for a like reason: pp_ is overwritten there.
  UnbindAll();
  const bool wasWindowed = pp_.Windowed != 0;
  if (HRESULT hr = BuildSwapChain(p); FAILED(hr)) {
    // The old swap chain stays; the device keeps drawing into it once reset.
    state_.renderTargets[0] = backBuffer_.get();
    state_.depthStencil = autoDepth_.get();
    return fail(hr);
  }
  // Window and display are touched when the mode changes and on every fullscreen reset, where the
  // size may differ. From windowed to windowed there is nothing to do.
  if (wasWindowed != (p.Windowed != 0) || !p.Windowed) ApplyFullscreen(!p.Windowed);
  *pp = p;
  lost_ = Lost::No;
  return D3D_OK;
}

namespace {

// Rows of a back-buffer format as 0x00RRGGBB.
void ToXrgb(const std::uint8_t* src, std::size_t pitch, D3DFORMAT format, UINT w, UINT h, std::uint32_t* dst,
            std::size_t dstPitch, std::uint32_t orWith) {
  for (UINT y = 0; y < h; ++y, src += pitch, dst += dstPitch) {
    switch (format) {
      case D3DFMT_X8R8G8B8:
      case D3DFMT_A8R8G8B8: {
        const auto* row = reinterpret_cast<const std::uint32_t*>(src);
        for (UINT x = 0; x < w; ++x) dst[x] = (row[x] & 0x00FFFFFFu) | orWith;
        break;
      }
      case D3DFMT_R5G6B5: {
        const auto* row = reinterpret_cast<const std::uint16_t*>(src);
        for (UINT x = 0; x < w; ++x) {
          const std::uint32_t v = row[x], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
          dst[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2)) | orWith;
        }
        break;
      }
      default: {  // X1R5G5B5, A1R5G5B5
        const auto* row = reinterpret_cast<const std::uint16_t*>(src);
        for (UINT x = 0; x < w; ++x) {
          const std::uint32_t v = row[x], r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
          dst[x] = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2)) | orWith;
        }
        break;
      }
    }
  }
}

}  // namespace

// The presented frame stays in the back buffer's own pixels until something
// writes there; then it moves to frontStore_: by a swap of the storage when
// the write replaces every pixel (the next frame's Clear), else by a copy.
void Device::KeepFrontBuffer(Device* device, Surface& surface, bool whole) {
  surface.SetWriteHook(nullptr);
  if (device->front_ != Front::BackBuffer || &surface != device->backBuffer_.get()) return;
  std::vector<std::uint8_t>& store = device->frontStore_;
  // A Clear that is still pending belongs to the frame: it goes along.
  surface.CopyPendingClear(device->frontFill_, device->frontFillTiles_);
  if (whole && store.size() == surface.ByteSize()) {
    surface.SwapBits(store);
    surface.DropPendingClear();
  } else {
    store.assign(surface.RawBits(), surface.RawBits() + surface.ByteSize());
  }
  device->front_ = Front::Stored;
}

HRESULT Device::Present(const RECT* source, const RECT* dest, HWND overrideWindow, const struct _RGNDATA* dirty) {
  PollLost(true);
  if (lost_ != Lost::No) return D3DERR_DEVICELOST;
  if ((source || dest || dirty) && pp_.SwapEffect != D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  HWND window = overrideWindow ? overrideWindow : pp_.hDeviceWindow ? pp_.hDeviceWindow : focus_;
  const UINT w = backBuffer_->Width(), h = backBuffer_->Height();
  const bool vsync = pp_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
  const D3DFORMAT format = backBuffer_->Format();
  const bool cursor = !pp_.Windowed && cursorVisible_ && !cursorImage_.empty();
  if (cursor) {
    // The cursor is drawn over a copy of the frame, which is also what
    // GetFrontBufferData reads.
    try {
      presentScratch_.resize(static_cast<std::size_t>(w) * h);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    ToXrgb(backBuffer_->Bits(), backBuffer_->Pitch(), format, w, h, presentScratch_.data(), w, 0);
    DrawCursor(w, h);
    backBuffer_->SetWriteHook(nullptr);
    front_ = Front::Scratch;
    // A window that went away makes the frame go nowhere; that is no error.
    win32::PresentToWindow(window, presentScratch_.data(), w, h, static_cast<std::size_t>(w) * 4, vsync);
    return D3D_OK;
  }
  // The frame is handed over as it stands; nothing is copied unless somebody
  // looks at it in another format than the back buffer's.
  try {
    if (frontStore_.size() != backBuffer_->ByteSize()) frontStore_.assign(backBuffer_->ByteSize(), 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  front_ = Front::BackBuffer;
  backBuffer_->SetWriteHook(&Device::KeepFrontBuffer);
  const std::uint32_t* pixels = nullptr;
  std::size_t pitch = backBuffer_->Pitch();
  if (win32::PresentWantsPixels(window)) {
    if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) {
      pixels = reinterpret_cast<const std::uint32_t*>(backBuffer_->Bits());
    } else {
      try {
        presentScratch_.resize(static_cast<std::size_t>(w) * h);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      ToXrgb(backBuffer_->Bits(), backBuffer_->Pitch(), format, w, h, presentScratch_.data(), w, 0);
      pixels = presentScratch_.data();
      pitch = static_cast<std::size_t>(w) * 4;
    }
  }
  // A window that went away makes the frame go nowhere; that is no error.
  win32::PresentToWindow(window, pixels, w, h, pitch, vsync);
  return D3D_OK;
}

// A fullscreen device shows its cursor over the frame (a windowed one leaves
// the pointer to the window system).
void Device::DrawCursor(UINT w, UINT h) {
  // Signed 64-bit arithmetic, since the image may begin left of or above the frame: a cursor at 2
  // with its hot spot at 5 has to start at -3, not at a wrapped value.
  const std::int64_t left = static_cast<std::int64_t>(cursorX_) - cursorHotX_;
  const std::int64_t top = static_cast<std::int64_t>(cursorY_) - cursorHotY_;
  for (UINT cy = 0; cy < cursorHeight_; ++cy) {
    const std::int64_t y = top + cy;
    if (y < 0 || y >= h) continue;
    for (UINT cx = 0; cx < cursorWidth_; ++cx) {
      const std::int64_t x = left + cx;
      if (x < 0 || x >= w) continue;
      const std::uint32_t c = cursorImage_[static_cast<std::size_t>(cy) * cursorWidth_ + cx];
      const std::uint32_t a = c >> 24;
      if (a == 0) continue;
      std::uint32_t& d = presentScratch_[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
      // Blends the cursor over the frame with rounding: 255 over 0 at alpha 128 gives (32640 +
      // 127) / 255 = 128. At alpha 255 the cursor's value comes out unchanged.
      auto mix = [a](std::uint32_t s, std::uint32_t t) { return (s * a + t * (255 - a) + 127) / 255; };
      d = (mix((c >> 16) & 0xFF, (d >> 16) & 0xFF) << 16) | (mix((c >> 8) & 0xFF, (d >> 8) & 0xFF) << 8) |
          mix(c & 0xFF, d & 0xFF);
    }
  }
}

HRESULT Device::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) {
  if (swapChain != 0 || !dest) return D3DERR_INVALIDCALL;
  Surface* d = AsSurface(dest);
  if (d->Format() != D3DFMT_A8R8G8B8 || d->Pool() == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  const UINT w = backBuffer_->Width(), h = backBuffer_->Height();
  if (d->Width() < w || d->Height() < h) return D3DERR_INVALIDCALL;
  auto* out = reinterpret_cast<std::uint32_t*>(d->Bits());
  const std::size_t outPitch = d->Pitch() / 4;
  switch (front_) {
    case Front::None: return D3DERR_INVALIDCALL;
    case Front::Scratch:
      if (presentScratch_.size() != static_cast<std::size_t>(w) * h) return D3DERR_INVALIDCALL;
      ToXrgb(reinterpret_cast<const std::uint8_t*>(presentScratch_.data()), static_cast<std::size_t>(w) * 4,
             D3DFMT_X8R8G8B8, w, h, out, outPitch, 0xFF000000u);
      break;
    case Front::BackBuffer:
      ToXrgb(backBuffer_->Bits(), backBuffer_->Pitch(), backBuffer_->Format(), w, h, out, outPitch, 0xFF000000u);
      break;
    case Front::Stored:
      if (frontStore_.size() != backBuffer_->ByteSize()) return D3DERR_INVALIDCALL;
      if (frontFill_.active) {
        // The tiles of the frame's Clear that no draw reached.
        const pipeline::Surface view{frontStore_.data(), static_cast<std::ptrdiff_t>(backBuffer_->Pitch()), w, h,
                                     static_cast<DWORD>(backBuffer_->Format())};
        for (int ty = 0; ty < frontFill_.tilesY; ++ty)
          for (int tx = 0; tx < frontFill_.tilesX; ++tx) {
            if (frontFillTiles_[static_cast<std::size_t>(ty) * frontFill_.tilesX + tx] == pipeline::PendingFill::kDone)
              continue;
            constexpr int kW = pipeline::PendingFill::kWidth, kH = pipeline::PendingFill::kHeight;
            const std::int32_t r[4] = {tx * kW, ty * kH, (tx + 1) * kW, (ty + 1) * kH};
            pipeline::FillColor(view, r, frontFill_.color, false);
          }
        frontFill_.active = false;
      }
      ToXrgb(frontStore_.data(), backBuffer_->Pitch(), backBuffer_->Format(), w, h, out, outPitch, 0xFF000000u);
      break;
  }
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Scenes and Clear

HRESULT Device::BeginScene() {
  if (state_.inScene) return D3DERR_INVALIDCALL;
  state_.inScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!state_.inScene) return D3DERR_INVALIDCALL;
  state_.inScene = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  Surface* target = state_.renderTargets[0];
  Surface* depth = state_.depthStencil;
  if ((flags & D3DCLEAR_ZBUFFER) && !depth) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && (!depth || !HasStencil(depth->Format()))) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
  if (IsLost()) return D3D_OK;

  const D3DVIEWPORT9& vp = state_.viewport;
  std::int32_t bound[4] = {static_cast<std::int32_t>(vp.X), static_cast<std::int32_t>(vp.Y),
                           static_cast<std::int32_t>(vp.X + vp.Width), static_cast<std::int32_t>(vp.Y + vp.Height)};
  if (state_.renderStates[D3DRS_SCISSORTESTENABLE]) {
    bound[0] = std::max<std::int32_t>(bound[0], state_.scissorRect.left);
    bound[1] = std::max<std::int32_t>(bound[1], state_.scissorRect.top);
    bound[2] = std::min<std::int32_t>(bound[2], state_.scissorRect.right);
    bound[3] = std::min<std::int32_t>(bound[3], state_.scissorRect.bottom);
  }
  // Recorded draws into the depth buffer run first.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depth) depth->BeforeWrite(false);
  if ((flags & D3DCLEAR_TARGET) && target) {
    const bool whole = count == 0 && bound[0] <= 0 && bound[1] <= 0 &&
                       bound[2] >= static_cast<std::int64_t>(target->Width()) &&
                       bound[3] >= static_cast<std::int64_t>(target->Height());
    target->BeforeWrite(whole);
  }
  auto clearRect = [&](const std::int32_t r[4]) {
    if (r[0] >= r[2] || r[1] >= r[3]) return;
    const bool threads = UsesWorkerThreads() &&
                         static_cast<std::int64_t>(r[2] - r[0]) * (r[3] - r[1]) >= kThreadedFillPixels;
    // A Clear of a whole surface is only noted: the tiles are written when a
    // draw reaches them or something reads the pixels.
    auto covers = [&](const Surface* s) {
      return count == 0 && r[0] <= 0 && r[1] <= 0 && r[2] >= static_cast<std::int64_t>(s->Width()) &&
             r[3] >= static_cast<std::int64_t>(s->Height());
    };
    if ((flags & D3DCLEAR_TARGET) && target) {
      if (!covers(target) || !target->DeferClear(false, color, 0.0f, UsesWorkerThreads()))
        pipeline::FillColor(target->View(), r, color, threads);
    }
    if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL)) {
      ClearDepthStencil(depth, r, pipeline::QuantizeDepth(depth->Format(), z), stencil);
    } else {
      if (flags & D3DCLEAR_ZBUFFER) {
        if (!covers(depth) || !depth->DeferClear(true, 0, z, UsesWorkerThreads()))
          pipeline::FillDepth(depth->View(), r, z, threads);
      }
      if (flags & D3DCLEAR_STENCIL) ClearStencil(depth, r, stencil);
    }
  };
  if (count == 0) {
    clearRect(bound);
    return D3D_OK;
  }
  for (DWORD i = 0; i < count; ++i) {
    const std::int32_t r[4] = {std::max(bound[0], rects[i].x1), std::max(bound[1], rects[i].y1),
                               std::min(bound[2], rects[i].x2), std::min(bound[3], rects[i].y2)};
    clearRect(r);
  }
  return D3D_OK;
}

void Device::ClearDepthStencil(Surface* depth, const std::int32_t r[4], std::uint32_t q, DWORD stencil) {
  const std::int32_t x0 = std::max(0, r[0]), y0 = std::max(0, r[1]);
  const std::int32_t x1 = std::min<std::int32_t>(r[2], static_cast<std::int32_t>(depth->Width()));
  const std::int32_t y1 = std::min<std::int32_t>(r[3], static_cast<std::int32_t>(depth->Height()));
  if (x0 >= x1 || y0 >= y1) return;
  const D3DFORMAT f = depth->Format();
  // Depth and stencil written together, in the layouts FillDepth uses.
  if (f == D3DFMT_D15S1) {
    const auto v = static_cast<std::uint16_t>((q << 1) | (stencil & 1u));
    for (std::int32_t y = y0; y < y1; ++y) {
      auto* p = reinterpret_cast<std::uint16_t*>(depth->Bits() + static_cast<std::size_t>(y) * depth->Pitch());
      std::fill(p + x0, p + x1, v);
    }
    return;
  }
  const std::uint32_t v = (q << 8) | (stencil & (f == D3DFMT_D24X4S4 ? 0xFu : 0xFFu));
  for (std::int32_t y = y0; y < y1; ++y) {
    auto* p = reinterpret_cast<std::uint32_t*>(depth->Bits() + static_cast<std::size_t>(y) * depth->Pitch());
    std::fill(p + x0, p + x1, v);
  }
  depth->NoteLowByte(static_cast<int>(v & 0xFF), x0 == 0 && y0 == 0 && x1 == static_cast<std::int32_t>(depth->Width()) &&
                                                     y1 == static_cast<std::int32_t>(depth->Height()));
}

void Device::ClearStencil(Surface* depth, const std::int32_t r[4], DWORD stencil) {
  const std::int32_t x0 = std::max(0, r[0]), y0 = std::max(0, r[1]);
  const std::int32_t x1 = std::min<std::int32_t>(r[2], static_cast<std::int32_t>(depth->Width()));
  const std::int32_t y1 = std::min<std::int32_t>(r[3], static_cast<std::int32_t>(depth->Height()));
  if (x0 >= x1 || y0 >= y1) return;
  const D3DFORMAT f = depth->Format();
  // The stencil bits of each format, kept apart from its depth bits.
  if (f == D3DFMT_D15S1) {
    const auto bit = static_cast<std::uint16_t>(stencil & 1u);
    for (std::int32_t y = y0; y < y1; ++y) {
      auto* p = reinterpret_cast<std::uint16_t*>(depth->Bits() + static_cast<std::size_t>(y) * depth->Pitch());
      for (std::int32_t x = x0; x < x1; ++x) p[x] = static_cast<std::uint16_t>((p[x] & ~1u) | bit);
    }
    return;
  }
  const std::uint32_t mask = f == D3DFMT_D24X4S4 ? 0xFu : 0xFFu;
  const std::uint32_t bits = stencil & mask;
  for (std::int32_t y = y0; y < y1; ++y) {
    auto* p = reinterpret_cast<std::uint32_t*>(depth->Bits() + static_cast<std::size_t>(y) * depth->Pitch());
    for (std::int32_t x = x0; x < x1; ++x) p[x] = (p[x] & ~mask) | bits;
  }
  const bool whole = x0 == 0 && y0 == 0 && x1 == static_cast<std::int32_t>(depth->Width()) &&
                     y1 == static_cast<std::int32_t>(depth->Height());
  if (depth->LowByte() >= 0) {
    depth->NoteLowByte(static_cast<int>((static_cast<std::uint32_t>(depth->LowByte()) & ~mask) | bits), whole);
  } else if (whole && mask == 0xFFu) {
    depth->NoteLowByte(static_cast<int>(bits), true);
  }
}

// ---------------------------------------------------------------------------
// Device information

UINT Device::GetAvailableTextureMem() { return 512u << 20; }

HRESULT Device::EvictManagedResources() { return D3D_OK; }

HRESULT Device::GetDirect3D(IDirect3D9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  d3d_->AddRef();
  *out = d3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = d3d_->DesktopMode(adapter_);
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = {adapter_, type_, focus_, behavior_};
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Cursor, gamma, swap chains

HRESULT Device::SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* bitmap) {
  if (!bitmap) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(bitmap);
  if (s->Format() != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  if (hotX >= s->Width() || hotY >= s->Height() || s->Width() > 256 || s->Height() > 256) return D3DERR_INVALIDCALL;
  try {
    // Resized before anything else changes, so that running out of memory leaves the old cursor
    // whole.
    cursorImage_.resize(static_cast<std::size_t>(s->Width()) * s->Height());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Copied row by row, since the surface's pitch may exceed its width. Afterwards the caller may
  // change or release the surface without affecting the cursor.
  for (UINT y = 0; y < s->Height(); ++y)
    std::memcpy(cursorImage_.data() + static_cast<std::size_t>(y) * s->Width(),
                s->Bits() + static_cast<std::size_t>(y) * s->Pitch(), s->Width() * 4u);
  cursorWidth_ = s->Width();
  cursorHeight_ = s->Height();
  cursorHotX_ = hotX;
  cursorHotY_ = hotY;
  return D3D_OK;
}

// The position is just stored and takes effect at the next fullscreen Present. The flags are
// ignored.
void Device::SetCursorPosition(int x, int y, DWORD) {
  cursorX_ = x;
  cursorY_ = y;
}

BOOL Device::ShowCursor(BOOL show) {
  const BOOL was = cursorVisible_ ? TRUE : FALSE;
  cursorVisible_ = show != FALSE;
  return was;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9** out) {
  if (out) *out = nullptr;
  return D3DERR_INVALIDCALL;
}

// The object for the one swap chain is made on first request and kept by the device, so later
// calls return the same one. Reset refuses while the program still holds a reference to it.
HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0) return D3DERR_INVALIDCALL;
  if (!swapChain_) {
    swapChain_.reset(new (std::nothrow) SwapChain(this));
    if (!swapChain_) return E_OUTOFMEMORY;
  }
  swapChain_->AddRef();
  *out = swapChain_.get();
  return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() { return 1; }

// There is one back buffer, so 0 is the only valid index. The program must release the reference
// it gets here before Reset, which checks for such references.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *out = backBuffer_.get();
  return D3D_OK;
}

HRESULT Device::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) {
  if (swapChain != 0 || !status) return D3DERR_INVALIDCALL;
  // No scan-line information exists (D3DCAPS_READ_SCANLINE is not reported).
  status->InVBlank = FALSE;
  status->ScanLine = 0;
  return D3DERR_INVALIDCALL;
}

HRESULT Device::SetDialogBoxMode(BOOL enable) {
  dialogBoxMode_ = enable != FALSE;
  return D3D_OK;
}

void Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) {
  if (swapChain == 0 && ramp) gamma_ = *ramp;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
  if (swapChain == 0 && ramp) *ramp = gamma_;
}

// ---------------------------------------------------------------------------
// Object factories

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared) return D3DERR_INVALIDCALL;
  if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  // Usage bits outside this set are refused rather than ignored, so a program does not count on
  // something it will not get.
  const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                      D3DUSAGE_SOFTWAREPROCESSING;
  if (usage & ~known) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;  // depth textures are not offered
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !IsBackBufferFormat(format)))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (!IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  // A 256 x 64 texture has a chain of nine levels, down to 1 x 1. A level count of zero passes
  // this test and goes on to Texture.
  const UINT chain = Texture::FullChainLength(width, height);
  if (levels > chain) return D3DERR_INVALIDCALL;
  // With automatic mipmaps the texture is created with one level, so a count of 0 or 1 becomes 1.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (levels > 1 || pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    levels = 1;
  }
  auto* t = new (std::nothrow) Texture(this, width, height, levels, usage, format, pool);
  if (!t) return E_OUTOFMEMORY;
  return Finish<IDirect3DTexture9>(t, t->Allocate(), out);
}

HRESULT Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                    IDirect3DVolumeTexture9** out, HANDLE*) {
  if (out) *out = nullptr;
  return D3DERR_INVALIDCALL;
}

HRESULT Device::CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** out, HANDLE*) {
  if (out) *out = nullptr;
  return D3DERR_INVALIDCALL;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                   HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // Scratch is the last value of the pool enumeration, so this comparison refuses it and anything
  // beyond.
  if (shared || length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  const DWORD known = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS |
                      D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_SOFTWAREPROCESSING;
  if (usage & ~known) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // A buffer with an FVF must hold at least one vertex: D3DFVF_XYZ takes 12 bytes, so a length of
  // 11 is refused. A size of 0 means that the code is not usable.
  if (fvf != 0) {
    const UINT size = FvfVertexSize(fvf);
    if (size == 0 || length < size) return D3DERR_INVALIDCALL;
  }
  auto* b = new (std::nothrow) VertexBuffer(this, usage, fvf, pool);
  if (!b) return E_OUTOFMEMORY;
  return Finish<IDirect3DVertexBuffer9>(b, b->Allocate(length), out);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  const DWORD known = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS |
                      D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_SOFTWAREPROCESSING;
  if (usage & ~known) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  auto* b = new (std::nothrow) IndexBuffer(this, usage, format, pool);
  if (!b) return E_OUTOFMEMORY;
  return Finish<IDirect3DIndexBuffer9>(b, b->Allocate(length), out);
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                   DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || !ValidSize(width, height) || !IsBackBufferFormat(format)) return D3DERR_INVALIDCALL;
  if (ms != D3DMULTISAMPLE_NONE || quality != 0) return D3DERR_INVALIDCALL;
  auto* s = new (std::nothrow)
      Surface(this, ResetBlocker::RenderTarget, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  if (!s) return E_OUTOFMEMORY;
  s->SetLockable(lockable != FALSE);
  return Finish<IDirect3DSurface9>(s, s->Allocate(), out);
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                          DWORD quality, BOOL, IDirect3DSurface9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || !ValidSize(width, height) || !IsDepthStencilFormat(format)) return D3DERR_INVALIDCALL;
  if (ms != D3DMULTISAMPLE_NONE || quality != 0) return D3DERR_INVALIDCALL;
  auto* s = new (std::nothrow)
      Surface(this, ResetBlocker::DefaultPool, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
  if (!s) return E_OUTOFMEMORY;
  HRESULT hr = s->Allocate();
  // The fill needs allocated memory, so it is skipped on failure; hr then goes on to Finish, which
  // releases the surface.
  if (SUCCEEDED(hr)) {
    const std::int32_t all[4] = {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    pipeline::FillDepth(s->View(), all, 1.0f, false);
  }
  return Finish<IDirect3DSurface9>(s, hr, out);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (shared || !ValidSize(width, height)) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (BytesPerPixel(format) == 0 || IsDepthStencilFormat(format)) return D3DERR_INVALIDCALL;
  // Scratch surfaces take any plain format with a known pixel size, while the other two pools need
  // a texture format.
  if (pool != D3DPOOL_SCRATCH && !IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  auto* s = new (std::nothrow)
      Surface(this, pool == D3DPOOL_DEFAULT ? ResetBlocker::DefaultPool : ResetBlocker::None, width, height, format,
              0, pool);
  if (!s) return E_OUTOFMEMORY;
  return Finish<IDirect3DSurface9>(s, s->Allocate(), out);
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE && type != D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
  if (recording_) return D3DERR_INVALIDCALL;
  auto* block = new (std::nothrow) StateBlock(this);
  if (!block) return E_OUTOFMEMORY;
  // Select may run out of memory, and the block is then released before the program has seen it.
  // Capture comes after, once the block has been told which states it covers.
  try {
    block->Select(type);
  } catch (const std::bad_alloc&) {
    block->Release();
    return E_OUTOFMEMORY;
  }
  block->Capture();
  *out = block;
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  if (recording_) return D3DERR_INVALIDCALL;
  // If this fails, recording_ stays null, which means that no recording is under way and
  // BeginStateBlock can be tried again.
  recording_ = new (std::nothrow) StateBlock(this);
  return recording_ ? D3D_OK : E_OUTOFMEMORY;
}

// Hands the recorded block and its reference to the program. The device forgets it, which permits
// the next BeginStateBlock or CreateStateBlock.
HRESULT Device::EndStateBlock(IDirect3DStateBlock9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!recording_) return D3DERR_INVALIDCALL;
  *out = recording_;
  recording_ = nullptr;
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  std::vector<D3DVERTEXELEMENT9> checked;
  if (HRESULT hr = ValidateDeclaration(elements, &checked); FAILED(hr)) return hr;
  auto* decl = new (std::nothrow) VertexDeclaration(this, std::move(checked), 0);
  if (!decl) return E_OUTOFMEMORY;
  *out = decl;
  return D3D_OK;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!function) return D3DERR_INVALIDCALL;
  // Software and mixed devices can run vertex shaders on the processor, so the version in caps_
  // matters for the other devices alone.
  const bool software = (behavior_ & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
  if (!software && caps_.VertexShaderVersion < D3DVS_VERSION(1, 1)) {
    DebugLine("Direct3D9: CreateVertexShader: this device runs no vertex shaders\n");
    return D3DERR_INVALIDCALL;
  }
  std::shared_ptr<const pipeline::ShaderProgram> program;
  std::string reason;
  HRESULT hr;
  try {
    hr = pipeline::CompileVertexShader(function, &program, &reason, kVertexShaderConstants);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (FAILED(hr) || !program) {
    const std::string line = "Direct3D9: CreateVertexShader: " + (reason.empty() ? std::string("invalid shader") : reason) + "\n";
    DebugLine(line.c_str());
    return D3DERR_INVALIDCALL;
  }
  auto* shader = new (std::nothrow) VertexShader(this, std::move(program));
  if (!shader) return E_OUTOFMEMORY;
  *out = shader;
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD*, IDirect3DPixelShader9** out) {
  if (out) *out = nullptr;
  return D3DERR_INVALIDCALL;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** out) {
  if (out) *out = nullptr;
  return D3DERR_NOTAVAILABLE;
}

// ---------------------------------------------------------------------------
// Surface copies

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint) {
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(source);
  Surface* d = AsSurface(dest);
  if (s->Pool() != D3DPOOL_SYSTEMMEM || d->Pool() != D3DPOOL_DEFAULT || s->Format() != d->Format())
    return D3DERR_INVALIDCALL;
  RECT r = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
  const POINT p = destPoint ? *destPoint : POINT{0, 0};
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
      static_cast<UINT>(r.right) > s->Width() || static_cast<UINT>(r.bottom) > s->Height() || p.x < 0 || p.y < 0 ||
      static_cast<std::int64_t>(p.x) + (r.right - r.left) > d->Width() ||
      static_cast<std::int64_t>(p.y) + (r.bottom - r.top) > d->Height())
    return D3DERR_INVALIDCALL;
  const UINT bpp = BytesPerPixel(s->Format());
  d->BeforeWrite(false);
  d->ForgetLowByte();
  for (LONG y = 0; y < r.bottom - r.top; ++y)
    std::memcpy(d->Bits() + static_cast<std::size_t>(p.y + y) * d->Pitch() + static_cast<std::size_t>(p.x) * bpp,
                s->Bits() + static_cast<std::size_t>(r.top + y) * s->Pitch() + static_cast<std::size_t>(r.left) * bpp,
                static_cast<std::size_t>(r.right - r.left) * bpp);
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  Texture* s = AsTexture(source);
  Texture* d = AsTexture(dest);
  if (!s || !d || s == d || s->Pool() != D3DPOOL_SYSTEMMEM || d->Pool() != D3DPOOL_DEFAULT ||
      s->Format() != d->Format())
    return D3DERR_INVALIDCALL;
  // Source levels whose size matches the destination's first level onward.
  UINT first = 0;
  while (first < s->LevelCount() && s->Level(first)->Width() > d->Level(0)->Width()) ++first;
  if (first >= s->LevelCount() || s->LevelCount() - first < d->LevelCount()) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < d->LevelCount(); ++i) {
    Surface* a = s->Level(first + i);
    Surface* b = d->Level(i);
    if (a->Width() != b->Width() || a->Height() != b->Height()) return D3DERR_INVALIDCALL;
  }
  for (UINT i = 0; i < d->LevelCount(); ++i) {
    Surface* a = s->Level(first + i);
    Surface* b = d->Level(i);
    b->BeforeWrite(false);
    for (UINT y = 0; y < a->Height(); ++y)
      std::memcpy(b->Bits() + static_cast<std::size_t>(y) * b->Pitch(),
                  a->Bits() + static_cast<std::size_t>(y) * a->Pitch(),
                  static_cast<std::size_t>(a->Width()) * BytesPerPixel(a->Format()));
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  if (!renderTarget || !dest) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(renderTarget);
  Surface* d = AsSurface(dest);
  if (!(s->Usage() & D3DUSAGE_RENDERTARGET) || d->Pool() != D3DPOOL_SYSTEMMEM || s->Format() != d->Format() ||
      s->Width() != d->Width() || s->Height() != d->Height())
    return D3DERR_INVALIDCALL;
  d->BeforeWrite(false);
  for (UINT y = 0; y < s->Height(); ++y)
    std::memcpy(d->Bits() + static_cast<std::size_t>(y) * d->Pitch(),
                s->Bits() + static_cast<std::size_t>(y) * s->Pitch(),
                static_cast<std::size_t>(s->Width()) * BytesPerPixel(s->Format()));
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(source);
  Surface* d = AsSurface(dest);
  if (s->Pool() != D3DPOOL_DEFAULT || d->Pool() != D3DPOOL_DEFAULT || s->Format() != d->Format() ||
      IsDepthStencilFormat(s->Format()))
    return D3DERR_INVALIDCALL;
  auto check = [](const RECT& r, const Surface* x) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= x->Width() &&
           static_cast<UINT>(r.bottom) <= x->Height();
  };
  const RECT sr = sourceRect ? *sourceRect : RECT{0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
  const RECT dr = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(d->Width()), static_cast<LONG>(d->Height())};
  if (!check(sr, s) || !check(dr, d)) return D3DERR_INVALIDCALL;
  const UINT bpp = BytesPerPixel(s->Format());
  d->BeforeWrite(false);
  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top, dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  for (LONG y = 0; y < dh; ++y) {
    const LONG sy = sr.top + static_cast<LONG>((static_cast<std::int64_t>(y) * sh) / dh);
    for (LONG x = 0; x < dw; ++x) {
      const LONG sx = sr.left + static_cast<LONG>((static_cast<std::int64_t>(x) * sw) / dw);
      std::memcpy(d->Bits() + static_cast<std::size_t>(dr.top + y) * d->Pitch() + static_cast<std::size_t>(dr.left + x) * bpp,
                  s->Bits() + static_cast<std::size_t>(sy) * s->Pitch() + static_cast<std::size_t>(sx) * bpp, bpp);
    }
  }
  return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  if (!surface) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(surface);
  if (s->Pool() != D3DPOOL_DEFAULT || !IsBackBufferFormat(s->Format())) return D3DERR_INVALIDCALL;
  std::int32_t r[4] = {0, 0, static_cast<std::int32_t>(s->Width()), static_cast<std::int32_t>(s->Height())};
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > s->Width() || static_cast<UINT>(rect->bottom) > s->Height())
      return D3DERR_INVALIDCALL;
    r[0] = rect->left;
    r[1] = rect->top;
    r[2] = rect->right;
    r[3] = rect->bottom;
  }
  s->BeforeWrite(r[0] == 0 && r[1] == 0 && r[2] == static_cast<std::int32_t>(s->Width()) &&
                 r[3] == static_cast<std::int32_t>(s->Height()));
  pipeline::FillColor(s->View(), r, color,
                      UsesWorkerThreads() && static_cast<std::int64_t>(r[2] - r[0]) * (r[3] - r[1]) >= kThreadedFillPixels);
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Render targets

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
  if (index >= caps_.NumSimultaneousRTs || index >= static_cast<DWORD>(kMaxRenderTargets)) return D3DERR_INVALIDCALL;
  // Slot 0 cannot be emptied, which is why s is used unchecked in the index == 0 branch below.
  if (index == 0 && !target) return D3DERR_INVALIDCALL;
  Surface* s = target ? AsSurface(target) : nullptr;
  if (s && (!(s->Usage() & D3DUSAGE_RENDERTARGET) || s->Pool() != D3DPOOL_DEFAULT)) return D3DERR_INVALIDCALL;
  BindSurface(state_.renderTargets[index], s);
  // A new main target brings a viewport and a scissor rectangle of its full size, so a program
  // that wants others must set them after this call.
  if (index == 0) {
    state_.viewport = {0, 0, s->Width(), s->Height(), 0.0f, 1.0f};
    state_.scissorRect = {0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
  }
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index >= static_cast<DWORD>(kMaxRenderTargets)) return D3DERR_INVALIDCALL;
  Surface* s = state_.renderTargets[index];
  if (!s) return D3DERR_NOTFOUND;
  s->AddRef();
  *out = s;
  return D3D_OK;
}

// Null removes the depth surface. Its size is not compared with the render target's, and
// ClearDepthStencil and ClearStencil clip for that reason.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  Surface* s = surface ? AsSurface(surface) : nullptr;
  if (s && !(s->Usage() & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  BindSurface(state_.depthStencil, s);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!state_.depthStencil) return D3DERR_NOTFOUND;
  state_.depthStencil->AddRef();
  *out = state_.depthStencil;
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// What this device does not offer

HRESULT Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*, DWORD) {
  return D3DERR_INVALIDCALL;
}

// Patch drawing is refused outright, so there is no patch handle that DeletePatch could free.
HRESULT Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) { return D3DERR_INVALIDCALL; }
HRESULT Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) { return D3DERR_INVALIDCALL; }
HRESULT Device::DeletePatch(UINT) { return D3DERR_INVALIDCALL; }

}  // namespace velpin::d3d9
