/*
 * Implements the swap chain by forwarding to the device, with index 0 wherever a device method
 * asks for a swap chain number.
 */
#include "d3d9/swap_chain.h"

#include "d3d9/device.h"

namespace velpin::d3d9 {

// The cast goes by way of IDirect3DDevice9, so it is that interface's IUnknown that the base class
// receives.
SwapChain::SwapChain(Device* device) : DeviceObject(device, static_cast<IUnknown*>(static_cast<IDirect3DDevice9*>(device))) {}

HRESULT SwapChain::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDirect3DSwapChain9) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IDirect3DSwapChain9*>(this);
  return S_OK;
}

HRESULT SwapChain::Present(const RECT* source, const RECT* dest, HWND window, const struct _RGNDATA* dirty,
                           DWORD flags) {
  // Bits other than these two fail before the device is called. The two accepted flags are not
  // passed on.
  if (flags & ~(D3DPRESENT_DONOTWAIT | D3DPRESENT_LINEAR_CONTENT)) return D3DERR_INVALIDCALL;
  return OwnerDevice()->Present(source, dest, window, dirty);
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dest) { return OwnerDevice()->GetFrontBufferData(0, dest); }

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  return OwnerDevice()->GetBackBuffer(0, index, type, out);
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* status) { return OwnerDevice()->GetRasterStatus(0, status); }

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) { return OwnerDevice()->GetDisplayMode(0, mode); }

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pp) {
  // On success the caller gets a copy of the device's present parameters.
  if (!pp) return D3DERR_INVALIDCALL;
  *pp = OwnerDevice()->PresentParameters();
  return D3D_OK;
}

}  // namespace velpin::d3d9
