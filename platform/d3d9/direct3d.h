// IDirect3D9 over a Machine: adapters, modes, format checks, caps and device
// creation.
#pragma once

#include <d3d9.h>

#include "d3d9/machine.h"

#include <vector>

namespace velpin::d3d9 {

class Direct3D final : public IDirect3D9 {
 public:
  explicit Direct3D(const Machine& machine);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override;
  UINT STDMETHODCALLTYPE GetAdapterCount() override;
  HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
  UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
  HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat, BOOL bWindowed) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
  HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) override;
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
  HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override;
  HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters, IDirect3DDevice9** ppReturnedDeviceInterface) override;
  const Machine& Description() const { return machine_; }
  // The adapter's current display mode: a fullscreen device's mode while
  // there is one, else the desktop (the host's, for the default machine).
  D3DDISPLAYMODE DesktopMode(UINT adapter) const;
  // A fullscreen device takes the display mode; null gives it back.
  void SetFullscreenMode(UINT adapter, const D3DDISPLAYMODE* mode);
  // Null when the adapter has no such device type.
  const DeviceTypeDesc* Type(UINT adapter, D3DDEVTYPE type) const;
  // Checks and completes presentation parameters for CreateDevice and Reset:
  // fills the windowed back buffer's size from the window and its format from
  // the desktop, BackBufferCount 0 as 1.
  HRESULT CheckPresentParameters(UINT adapter, HWND focus, D3DPRESENT_PARAMETERS* pp) const;
  // The injected device loss happens once per Direct3D object, whichever of
  // its devices sees it first.
  bool TakeInjectedLoss() {
    if (injectedLossTaken_) return false;
    injectedLossTaken_ = true;
    return true;
  }

 private:
  ~Direct3D() = default;

  Machine machine_;
  std::vector<HMONITOR> monitors_;
  std::vector<D3DDISPLAYMODE> fullscreenModes_;  // Width 0: the desktop shows
  ULONG refs_ = 1;
  bool injectedLossTaken_ = false;
};

// Formats this device can present from, render to, sample and depth-test.
bool IsBackBufferFormat(D3DFORMAT f);
bool IsDepthStencilFormat(D3DFORMAT f);
bool HasStencil(D3DFORMAT f);
bool IsTextureFormat(D3DFORMAT f);

}  // namespace velpin::d3d9
