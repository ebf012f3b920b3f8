// The device's implicit swap chain as an object (GetSwapChain(0)): every
// method goes to the device; its references count on the device.
#pragma once

#include <d3d9.h>

#include "d3d9/resources.h"

namespace velpin::d3d9 {

// Has no data of its own: the interface base gives the methods, DeviceObject the counting and the
// device. A new method can therefore ask the device and needs no state kept in step here.
class SwapChain final : public IDirect3DSwapChain9, public DeviceObject {
 public:
  explicit SwapChain(Device* device);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  // AddRef and Release must use the same DeviceObject pair, or the counts would not balance.
  ULONG STDMETHODCALLTYPE AddRef() override { return AddProgramRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseProgramRef(); }
  HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window, const struct _RGNDATA* dirty,
                                    DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* dest) override;
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) override;
  HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** out) override { return GetDeviceRef(out); }
  // Answered from the device's stored parameters, so a null pointer is the one failure.
  HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* pp) override;
};

}  // namespace velpin::d3d9
