// A minimal program for the presentation tests: a window, a device that takes
// the window's client size, one cleared frame with a red rectangle, Present.
// Run with the harness's variables (backend, capture) set by the test.
#include <windows.h>
#include <d3d9.h>

#include <cstdio>

int main() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "PresentProbe";
  if (!RegisterClassA(&wc)) return 10;
  HWND hwnd = CreateWindowExA(0, "PresentProbe", "present probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr,
                              nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 11;
  ShowWindow(hwnd, SW_SHOW);

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return 12;
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.BackBufferFormat = D3DFMT_UNKNOWN;
  pp.hDeviceWindow = hwnd;
  IDirect3DDevice9* dev = nullptr;
  HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
  if (FAILED(hr)) return 13;
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000080, 1.0f, 0);
  const D3DRECT red = {10, 10, 30, 20};
  dev->Clear(1, &red, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
  hr = dev->Present(nullptr, nullptr, nullptr, nullptr);
  std::printf("size %u %u present %d\n", pp.BackBufferWidth, pp.BackBufferHeight, static_cast<int>(hr));
  const ULONG left = dev->Release();
  d3d->Release();
  DestroyWindow(hwnd);
  return left == 0 && SUCCEEDED(hr) ? 0 : 14;
}
