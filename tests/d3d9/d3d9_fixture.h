// Shared set-up for the device tests: a machine installed for the test, a
// windowed device on a window handle that no window stands behind (Present
// then goes nowhere, which the device treats as harmless).
#pragma once

#include <d3d9.h>

#include "d3d9/machine.h"
#include "d3d9/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace d3d9test {

inline HWND FakeWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0000u)); }

// Installs the described machine (or the default one for an empty text).
inline void UseMachine(const std::string& text) {
  velpin::d3d9::Machine m;
  if (text.empty()) {
    m = velpin::d3d9::DefaultMachine();
  } else {
    std::string error;
    ASSERT_TRUE(velpin::d3d9::ParseMachine(text, "test.machine", &m, &error)) << error;
  }
  velpin::d3d9::SetMachineForTesting(m);
}

inline D3DPRESENT_PARAMETERS Windowed(UINT width, UINT height, bool depth = true) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.BackBufferCount = 1;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = FakeWindow();
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  return pp;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Create(""); }
  void TearDown() override { Destroy(); }

  void Create(const std::string& machine, D3DDEVTYPE type = D3DDEVTYPE_HAL,
              DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DPRESENT_PARAMETERS pp = Windowed(64, 48)) {
    Destroy();
    UseMachine(machine);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    ASSERT_EQ(d3d->CreateDevice(0, type, FakeWindow(), behavior, &pp, &dev), D3D_OK);
  }
  void Destroy() {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u) << "objects left alive by the test";
    }
    dev = nullptr;
    if (d3d) d3d->Release();
    d3d = nullptr;
  }
  // Pixel (x, y) of a 32-bit back buffer, read from the surface's memory
  // (the back buffer is not lockable by default).
  DWORD BackPixel(UINT x, UINT y) {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    auto* s = velpin::d3d9::AsSurface(back);
    DWORD v = 0;
    std::memcpy(&v, s->Bits() + y * s->Pitch() + x * 4, 4);
    back->Release();
    return v;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

}  // namespace d3d9test
