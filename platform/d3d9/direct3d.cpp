// The Direct3D object: what the machine offers, and device creation.
#include "d3d9/direct3d.h"

#include "d3d9/device.h"
#include "d3d9/pipeline/texture_sample.h"
#include "d3d9/window_link.h"
#include "win32/handles.h"
#include "win32/present.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace velpin::d3d9 {

// Answers questions about a described machine and creates devices on it. Direct3DCreate9 builds a
// Direct3D from CurrentMachine and the object keeps its own copy; monitors_ and fullscreenModes_
// run parallel to the adapter list and share its index. The CheckDevice methods and
// CheckDepthStencilMatch validate the ordinal and device type, then ask Type whether the adapter
// has that type, then apply the format predicates. CreateDevice adds the vertex processing rules
// and CheckPresentParameters before it builds a Device. DesktopMode gives the current mode, which
// SetFullscreenMode overrides while a fullscreen device holds the display.
bool IsBackBufferFormat(D3DFORMAT f) { return pipeline::IsRenderTargetFormat(f); }

bool IsDepthStencilFormat(D3DFORMAT f) { return pipeline::IsDepthFormat(f); }

// True for the depth formats that carry stencil bits; D16 and D24X8, for example, give false.
bool HasStencil(D3DFORMAT f) { return f == D3DFMT_D15S1 || f == D3DFMT_D24S8 || f == D3DFMT_D24X4S4 || f == D3DFMT_D24FS8; }

bool IsTextureFormat(D3DFORMAT f) { return pipeline::IsSampleableFormat(f); }

namespace {

bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5; }

bool ValidDeviceType(D3DDEVTYPE t) { return t == D3DDEVTYPE_HAL || t == D3DDEVTYPE_REF || t == D3DDEVTYPE_SW || t == D3DDEVTYPE_NULLREF; }

}  // namespace

Direct3D::Direct3D(const Machine& machine) : machine_(machine) {
  // One handle per adapter, made once, so GetAdapterMonitor returns the same value for the life of
  // the object.
  for (std::size_t i = 0; i < machine_.adapters.size(); ++i) monitors_.push_back(win32::NewHandle<HMONITOR>());
  // The new entries are zeroed, and Width 0 means that no fullscreen device holds the adapter.
  fullscreenModes_.resize(machine_.adapters.size());
}

// Null stores a zeroed mode, whose Width 0 sends DesktopMode back to the desktop. An ordinal out
// of range is ignored.
void Direct3D::SetFullscreenMode(UINT adapter, const D3DDISPLAYMODE* mode) {
  if (adapter < fullscreenModes_.size()) fullscreenModes_[adapter] = mode ? *mode : D3DDISPLAYMODE{};
}

HRESULT Direct3D::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The out pointer is already null here, so a refused interface never leaves a stale pointer with
  // the caller.
  if (riid != IID_IUnknown && riid != IID_IDirect3D9) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IDirect3D9*>(this);
  return S_OK;
}

// The count starts at 1 for the creator. The destructor is private, so the object must live on the
// heap and end here.
ULONG Direct3D::Release() {
  if (refs_ == 0) return 0;
  if (--refs_ > 0) return refs_;
  delete this;
  return 0;
}

D3DDISPLAYMODE Direct3D::DesktopMode(UINT adapter) const {
  // There is no range check on the ordinal: callers must have validated it. A fullscreen mode wins
  // over both the live and the described desktop.
  if (fullscreenModes_[adapter].Width != 0) return fullscreenModes_[adapter];
  const AdapterDesc& a = machine_.adapters[adapter];
  if (!a.liveDesktop) return a.desktop;
  // The host is asked on each call, so a resolution changed after creation shows up. If it reports
  // no size, the described desktop stands in.
  const win32::DesktopMode d = win32::GetDesktopMode();
  if (d.width == 0 || d.height == 0) return a.desktop;
  // A refresh rate of 0 becomes 60. Only 16 bits per pixel maps to R5G6B5; 24 or 32 gives
  // X8R8G8B8.
  return {d.width, d.height, d.refreshHz ? d.refreshHz : 60, d.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
}

const DeviceTypeDesc* Direct3D::Type(UINT adapter, D3DDEVTYPE type) const {
  if (adapter >= machine_.adapters.size()) return nullptr;
  const AdapterDesc& a = machine_.adapters[adapter];
  // SW and NULLREF pass ValidDeviceType but have no description, so they end as null here and
  // callers report them as not available, not as an invalid call.
  const DeviceTypeDesc* t = type == D3DDEVTYPE_HAL ? &a.hal : type == D3DDEVTYPE_REF ? &a.ref : nullptr;
  return t && t->present ? t : nullptr;
}

// No software rasteriser can be plugged in: the function passed is never called, and only a null
// one counts as an invalid call.
HRESULT Direct3D::RegisterSoftwareDevice(void* init) { return init ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL; }

UINT Direct3D::GetAdapterCount() { return static_cast<UINT>(machine_.adapters.size()); }

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) {
  if (adapter >= machine_.adapters.size() || !id) return D3DERR_INVALIDCALL;
  if (flags & ~(D3DENUM_WHQL_LEVEL | D3DENUM_NO_DRIVERVERSION)) return D3DERR_INVALIDCALL;
  const AdapterDesc& a = machine_.adapters[adapter];
  // Clearing first leaves DriverVersion at 0 when the caller asks for no driver version.
  std::memset(id, 0, sizeof *id);
  std::snprintf(id->Driver, sizeof id->Driver, "%s", a.driver.c_str());
  std::snprintf(id->Description, sizeof id->Description, "%s", a.description.c_str());
  std::snprintf(id->DeviceName, sizeof id->DeviceName, "%s", a.deviceName.c_str());
  // Packed as four 16-bit parts from the top: 9 in bits 48 to 63 and 1 in bits 16 to 31, which
  // reads as 9.0.1.0.
  if (!(flags & D3DENUM_NO_DRIVERVERSION)) id->DriverVersion.QuadPart = (9ll << 48) | (1ll << 16);
  id->VendorId = a.vendorId;
  id->DeviceId = a.deviceId;
  // The last byte is the ordinal, so two adapters with the same vendor and device ids still get
  // different identifiers.
  id->DeviceIdentifier = {0x56454C50u, 0x4E44, 0x3344, {0x39, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                        static_cast<BYTE>(adapter)}};
  id->WHQLLevel = (flags & D3DENUM_WHQL_LEVEL) ? 1 : 0;
  return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  // The mode lists are built as X8R8G8B8, so other formats count as having no modes.
  if (adapter >= machine_.adapters.size() || format != D3DFMT_X8R8G8B8) return 0;
  return static_cast<UINT>(machine_.adapters[adapter].modes.size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) {
  if (adapter >= machine_.adapters.size() || !out) return D3DERR_INVALIDCALL;
  if (!IsDisplayFormat(format) && format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  // The limit comes from GetAdapterModeCount, so the count and the valid indices cannot disagree:
  // with 12 modes, index 11 is the last.
  if (mode >= GetAdapterModeCount(adapter, format)) return D3DERR_INVALIDCALL;
  *out = machine_.adapters[adapter].modes[mode];
  return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  if (adapter >= machine_.adapters.size() || !out) return D3DERR_INVALIDCALL;
  *out = DesktopMode(adapter);
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                  BOOL windowed) {
  if (adapter >= machine_.adapters.size() || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!Type(adapter, type)) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  // A 16-bit display format is offered only where the described desktop is itself 16-bit.
  if (adapterFormat == D3DFMT_R5G6B5 && machine_.adapters[adapter].desktop.Format != D3DFMT_R5G6B5)
    return D3DERR_NOTAVAILABLE;
  // UNKNOWN means the desktop's format, which makes sense in a window only; CheckPresentParameters
  // fills it in the same way.
  if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
  if (!IsBackBufferFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
  // Fullscreen presents without conversion: the back buffer matches the mode,
  // alpha aside. Windowed presentation converts any back-buffer format.
  if (!windowed && backBufferFormat != adapterFormat &&
      !(adapterFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE rtype, D3DFORMAT format) {
  if (adapter >= machine_.adapters.size() || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!Type(adapter, type)) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
  const DWORD queries = D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_FILTER |
                        D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                        D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_WRAPANDMIP;
  // These features are refused for each resource type alike, before the type is looked at.
  if (usage & (D3DUSAGE_QUERY_LEGACYBUMPMAP | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE |
               D3DUSAGE_QUERY_VERTEXTEXTURE))
    return D3DERR_NOTAVAILABLE;
  // The query bits are split off so that they don't disturb the usage tests below. RENDERTARGET
  // with QUERY_FILTER leaves plain as RENDERTARGET and gets the plain render target answer.
  const DWORD plain = usage & ~queries;
  switch (rtype) {
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE: {
      // Depth formats exist as surfaces only, so a depth texture is refused. Asking for depth and
      // render target together is a contradiction, hence an invalid call.
      if (plain & D3DUSAGE_DEPTHSTENCIL) {
        if (plain & D3DUSAGE_RENDERTARGET) return D3DERR_INVALIDCALL;
        return rtype == D3DRTYPE_SURFACE && IsDepthStencilFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
      }
      if (plain & D3DUSAGE_RENDERTARGET) return IsBackBufferFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
      // Blending works on the same formats that can be render targets, so the same predicate
      // answers.
      if (usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)
        return IsBackBufferFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
      // A surface without special usage needs a known pixel size but need not be sampleable,
      // unlike a texture.
      if (rtype == D3DRTYPE_SURFACE) return BytesPerPixel(format) > 0 && !IsDepthStencilFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
      if (!IsTextureFormat(format)) return D3DERR_NOTAVAILABLE;
      // Mip levels are never generated here; the caller must fill them.
      return (plain & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK;
    }
    case D3DRTYPE_VERTEXBUFFER:
      return format == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_INDEXBUFFER:
      return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_VOLUME:
    case D3DRTYPE_VOLUMETEXTURE:
    case D3DRTYPE_CUBETEXTURE:
      return D3DERR_NOTAVAILABLE;
    default:
      return D3DERR_INVALIDCALL;
  }
}

HRESULT Direct3D::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                             D3DMULTISAMPLE_TYPE ms, DWORD* quality) {
  // Zeroed before the checks, so a failed query leaves 0 quality levels.
  if (quality) *quality = 0;
  if (adapter >= machine_.adapters.size() || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  // Values past 16 samples are no multisample type at all; lower ones are valid but unsupported
  // and get a different error below.
  if (ms > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
  if (!Type(adapter, type)) return D3DERR_NOTAVAILABLE;
  if (!IsBackBufferFormat(format) && !IsDepthStencilFormat(format)) return D3DERR_NOTAVAILABLE;
  // The rasteriser takes one sample per pixel: only NONE exists.
  if (ms != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
  // One level means that the only valid quality index is 0, which CheckPresentParameters insists
  // on.
  if (quality) *quality = 1;
  return D3D_OK;
}

HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat) {
  if (adapter >= machine_.adapters.size() || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!Type(adapter, type)) return D3DERR_NOTAVAILABLE;
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_INVALIDCALL;
  // Any depth format works with any target format, whatever their sizes.
  if (!IsBackBufferFormat(renderTargetFormat) || !IsDepthStencilFormat(depthFormat)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) {
  if (adapter >= machine_.adapters.size() || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  if (!Type(adapter, type)) return D3DERR_NOTAVAILABLE;
  return IsBackBufferFormat(source) && IsBackBufferFormat(target) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (adapter >= machine_.adapters.size() || !caps || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  const DeviceTypeDesc* t = Type(adapter, type);
  if (!t) return D3DERR_NOTAVAILABLE;
  *caps = t->caps;
  // The described caps are a template; the type and ordinals are stamped from the arguments so
  // they match the query.
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  caps->MasterAdapterOrdinal = adapter;
  return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT adapter) {
  return adapter < monitors_.size() ? monitors_[adapter] : nullptr;
}

// The ordinal must already be valid, as the mode list is indexed without a check. Everything is
// completed in a copy, so on failure the caller's structure stays unchanged.
HRESULT Direct3D::CheckPresentParameters(UINT adapter, HWND focus, D3DPRESENT_PARAMETERS* pp) const {
  if (!pp) return D3DERR_INVALIDCALL;
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focus;
  if (!window) return D3DERR_INVALIDCALL;
  if (pp->BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return D3DERR_INVALIDCALL;
  // A range test over consecutive enum values, so a zeroed structure, with swap effect 0, is
  // refused.
  if (pp->SwapEffect < D3DSWAPEFFECT_DISCARD || pp->SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  // A copying swap keeps its single back buffer's content, so a longer chain is not allowed.
  if (pp->SwapEffect == D3DSWAPEFFECT_COPY && pp->BackBufferCount > 1) return D3DERR_INVALIDCALL;
  if (pp->MultiSampleType != D3DMULTISAMPLE_NONE || pp->MultiSampleQuality != 0) return D3DERR_INVALIDCALL;
  const DWORD knownFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                           D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO | D3DPRESENTFLAG_NOAUTOROTATE |
                           D3DPRESENTFLAG_UNPRUNEDMODE;
  if (pp->Flags & ~knownFlags) return D3DERR_INVALIDCALL;
  if (pp->EnableAutoDepthStencil && !IsDepthStencilFormat(pp->AutoDepthStencilFormat)) return D3DERR_INVALIDCALL;
  const UINT interval = pp->PresentationInterval;
  // Intervals of two or more refreshes are refused, in line with the ONE and IMMEDIATE bits in
  // DefaultCaps.
  if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
      interval != D3DPRESENT_INTERVAL_IMMEDIATE)
    return D3DERR_INVALIDCALL;

  D3DPRESENT_PARAMETERS p = *pp;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  if (p.Windowed) {
    if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = DesktopMode(adapter).Format;
    // Only a zero dimension is taken from the window: 800 x 0 in a 1024 x 600 client area becomes
    // 800 x 600. An empty client area gives 1, never 0.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      UINT w = 0, h = 0;
      if (!WindowClientSize(window, &w, &h)) return D3DERR_INVALIDCALL;
      if (p.BackBufferWidth == 0) p.BackBufferWidth = std::max(1u, w);
      if (p.BackBufferHeight == 0) p.BackBufferHeight = std::max(1u, h);
    }
  } else {
    bool found = false;
    // The size must equal a listed mode exactly. A requested rate of 0 accepts any listed rate; 75
    // needs an entry at 75.
    for (const D3DDISPLAYMODE& m : machine_.adapters[adapter].modes)
      found = found || (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
                        (p.FullScreen_RefreshRateInHz == 0 || m.RefreshRate == p.FullScreen_RefreshRateInHz));
    if (!found) return D3DERR_INVALIDCALL;
    if (p.BackBufferFormat != D3DFMT_X8R8G8B8 && p.BackBufferFormat != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  }
  // Tested on the completed copy, so a format taken from the desktop is checked as well.
  if (!IsBackBufferFormat(p.BackBufferFormat)) return D3DERR_INVALIDCALL;
  if (p.BackBufferWidth > 16384 || p.BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
  *pp = p;
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behavior,
                               D3DPRESENT_PARAMETERS* pp, IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (adapter >= machine_.adapters.size() || !pp || !ValidDeviceType(type)) return D3DERR_INVALIDCALL;
  const DeviceTypeDesc* t = Type(adapter, type);
  if (!t) return D3DERR_NOTAVAILABLE;
  // The injected failure hits HAL only, so an application's fallback to REF can be exercised.
  if (type == D3DDEVTYPE_HAL && machine_.failures.halCreateFails) return D3DERR_NOTAVAILABLE;

  const DWORD vp = behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                               D3DCREATE_MIXED_VERTEXPROCESSING);
  // Exactly one of the three bits must be set: none at all, or software together with hardware,
  // equals none of these values.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  const bool hwtl = (t->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
  // Mixed processing needs hardware transform and lighting too. REF lacks it by default and then
  // takes software processing only.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !hwtl) return D3DERR_INVALIDCALL;
  if ((behavior & D3DCREATE_PUREDEVICE) &&
      (vp != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(t->caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
    return D3DERR_INVALIDCALL;
  if (!focus && !pp->hDeviceWindow) return D3DERR_INVALIDCALL;

  D3DPRESENT_PARAMETERS p = *pp;
  if (HRESULT hr = CheckPresentParameters(adapter, focus, &p); FAILED(hr)) return hr;

  D3DCAPS9 caps{};
  // Cannot fail here, since the same ordinal and type have passed the checks above. It supplies
  // caps with the type and ordinals filled in.
  GetDeviceCaps(adapter, type, &caps);
  Device* device = new (std::nothrow) Device(this, adapter, type, focus, behavior, caps);
  if (!device) return E_OUTOFMEMORY;
  if (HRESULT hr = device->Initialise(p); FAILED(hr)) {
    // A half-built device is given up through its reference count. The caller's parameters and out
    // pointer are set only after success.
    device->Release();
    return hr;
  }
  *pp = p;
  *out = device;
  return D3D_OK;
}

}  // namespace velpin::d3d9

// Returns null for a wrong SDK version, an injected failure or lack of memory. The first call with
// the right version may load the machine description, and an unreadable one ends the process
// there. The caller owns the one reference the object starts with.
IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  const velpin::d3d9::Machine& machine = velpin::d3d9::CurrentMachine();
  if (machine.failures.createReturnsNull) return nullptr;
  return new (std::nothrow) velpin::d3d9::Direct3D(machine);
}
