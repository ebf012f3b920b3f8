// The same scenes through the device with 1, 2, 7 and 15 worker threads:
// every pixel read back must be equal, and each scene's known pixels must
// hold the colours computed here. Also what Present promises about the
// presented frame (GetFrontBufferData) now that it hands pixels over without
// a copy.
#include <windows.h>
#include <d3d9.h>

#include "atlas_font.h"
#include "d3d9/pipeline/thread_pool.h"
#include "d3d9/resources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace pl = velpin::d3d9::pipeline;

namespace {

constexpr UINT kW = 300, kH = 200;  // several 64 x 64 tiles, the last ones partial

struct Tl {
  float x, y, z, rhw;
  DWORD colour;
};

HWND TestWindow() {
  static HWND hwnd = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "velpin_thread_test";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "velpin_thread_test", "thread test", WS_OVERLAPPEDWINDOW, 0, 0, kW, kH, nullptr,
                           nullptr, wc.hInstance, nullptr);
  }();
  return hwnd;
}

// A HAL device with a lockable X8R8G8B8 back buffer and D24S8 depth.
struct Device {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;

  Device() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kW;
    pp.BackBufferHeight = kH;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = TestWindow();
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, TestWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
  }
  ~Device() {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u) << "objects left alive by the scene";
    }
    if (d3d) d3d->Release();
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

// The render target's pixels through GetRenderTargetData, as a program reads them.
std::vector<DWORD> ReadBack(IDirect3DDevice9* dev) {
  std::vector<DWORD> px;
  IDirect3DSurface9* back = nullptr;
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(dev->GetRenderTarget(0, &back))) return px;
  if (SUCCEEDED(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
      SUCCEEDED(dev->GetRenderTargetData(back, copy))) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      for (UINT y = 0; y < kH; ++y)
        for (UINT x = 0; x < kW; ++x) px.push_back(static_cast<const DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] & 0xFFFFFF);
      copy->UnlockRect();
    }
  }
  if (copy) copy->Release();
  back->Release();
  return px;
}

void TlState(IDirect3DDevice9* dev, bool blend) {
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? TRUE : FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

void Triangle(IDirect3DDevice9* dev, float x0, float y0, float x1, float y1, float x2, float y2, float z, DWORD colour) {
  const Tl v[3] = {{x0, y0, z, 1, colour}, {x1, y1, z, 1, colour}, {x2, y2, z, 1, colour}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(Tl));
}

// c over d with source alpha a (bytes), rounded as the blend unit does.
DWORD Over(DWORD c, DWORD d, DWORD a) {
  DWORD out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const float s = ((c >> shift) & 0xFF) / 255.0f, t = ((d >> shift) & 0xFF) / 255.0f, al = a / 255.0f;
    out |= static_cast<DWORD>(std::lround((s * al + t * (1 - al)) * 255.0f)) << shift;
  }
  return out;
}

bool Near(DWORD a, DWORD b) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
  return true;
}

DWORD At(const std::vector<DWORD>& px, UINT x, UINT y) { return px[y * kW + x]; }

struct Scene {
  const char* name;
  // Draws into the device and reads the result back; checks its known pixels.
  std::function<std::vector<DWORD>(IDirect3DDevice9*)> draw;
  std::function<void(const std::vector<DWORD>&)> check;
};

std::vector<Scene> Scenes() {
  return {
      {"Clears",
       [](IDirect3DDevice9* dev) {
         dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
         const D3DRECT rects[2] = {{10, 10, 100, 50}, {70, 30, 290, 190}};
         dev->Clear(2, rects, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
         D3DVIEWPORT9 vp = {200, 5, 60, 20, 0, 1};
         dev->SetViewport(&vp);
         dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
         return ReadBack(dev);
       },
       [](const std::vector<DWORD>& px) {
         EXPECT_EQ(At(px, 5, 5), 0xFF0000u);
         EXPECT_EQ(At(px, 50, 30), 0x00FF00u);
         EXPECT_EQ(At(px, 289, 189), 0x00FF00u);
         EXPECT_EQ(At(px, 299, 199), 0xFF0000u);
         EXPECT_EQ(At(px, 230, 10), 0x0000FFu);
       }},
      {"OverlappingBlendedDraws",
       [](IDirect3DDevice9* dev) {
         dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
         dev->BeginScene();
         TlState(dev, true);
         dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
         Triangle(dev, -20, -20, 320, -20, -20, 220, 0.5f, 0x80FF0000);
         Triangle(dev, 320, -20, 320, 220, -20, 220, 0.4f, 0x8000FF00);
         for (int i = 0; i < 30; ++i) {
           const float x = 10.0f * i;
           Triangle(dev, x, 150, x + 37.5f, 40, x + 61.25f, 190, 0.45f, 0x400000FF | (i * 8u) << 16);
         }
         dev->EndScene();
         return ReadBack(dev);
       },
       [](const std::vector<DWORD>& px) {
         EXPECT_TRUE(Near(At(px, 2, 2), Over(0xFF0000, 0x202020, 0x80)));
         EXPECT_TRUE(Near(At(px, 297, 197), Over(0x00FF00, 0x202020, 0x80)));
       }},
      {"DrawAfterALockOfTheTarget",
       [](IDirect3DDevice9* dev) {
         dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
         dev->BeginScene();
         TlState(dev, false);
         Triangle(dev, 0, 0, 300, 0, 0, 200, 0.5f, 0xFF808000);
         IDirect3DSurface9* back = nullptr;
         dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
         D3DLOCKED_RECT lr;
         const RECT block = {20, 20, 120, 60};
         if (SUCCEEDED(back->LockRect(&lr, &block, 0))) {
           for (int y = 0; y < 40; ++y)
             for (int x = 0; x < 100; ++x) static_cast<DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x] = 0xFFFFFFFF;
           back->UnlockRect();
         }
         back->Release();
         TlState(dev, true);
         Triangle(dev, 0, 0, 300, 0, 300, 200, 0.5f, 0x80FF00FF);
         dev->EndScene();
         return ReadBack(dev);
       },
       [](const std::vector<DWORD>& px) {
         EXPECT_TRUE(Near(At(px, 100, 25), Over(0xFF00FF, 0xFFFFFF, 0x80)));  // the locked block, then the blend
         EXPECT_TRUE(Near(At(px, 5, 100), 0x808000));                       // first triangle only
         EXPECT_TRUE(Near(At(px, 290, 20), Over(0xFF00FF, 0x000080, 0x80)));  // second over the clear
       }},
      {"DrawIntoATextureThatARecordedDrawSamples",
       [](IDirect3DDevice9* dev) {
         std::vector<DWORD> px;
         IDirect3DTexture9* tex = nullptr;
         if (FAILED(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr)))
           return px;
         IDirect3DSurface9* texSurface = nullptr;
         IDirect3DSurface9* back = nullptr;
         tex->GetSurfaceLevel(0, &texSurface);
         dev->GetRenderTarget(0, &back);
         struct TlTex {
           float x, y, z, rhw, u, v;
         };
         auto quad = [&](float w, float h) {
           const TlTex v[4] = {{0, 0, 0.5f, 1, 0, 0}, {w, 0, 0.5f, 1, 1, 0}, {0, h, 0.5f, 1, 0, 1}, {w, h, 0.5f, 1, 1, 1}};
           dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TlTex));
         };
         dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
         dev->BeginScene();
         TlState(dev, false);
         dev->SetRenderTarget(0, texSurface);
         dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
         // The back buffer samples the red texture; then the texture turns
         // green, which the recorded draw must not see.
         dev->SetRenderTarget(0, back);
         dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
         dev->SetTexture(0, tex);
         dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
         quad(kW, kH);
         dev->SetTexture(0, nullptr);
         dev->SetRenderTarget(0, texSurface);
         TlState(dev, false);
         Triangle(dev, -10, -10, 200, -10, -10, 200, 0.5f, 0xFF00FF00);
         dev->SetRenderTarget(0, back);
         // And drawn over with the texture green now.
         dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
         dev->SetTexture(0, tex);
         dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
         quad(kW / 2, kH);
         dev->SetTexture(0, nullptr);
         dev->EndScene();
         px = ReadBack(dev);
         texSurface->Release();
         back->Release();
         tex->Release();
         return px;
       },
       [](const std::vector<DWORD>& px) {
         EXPECT_EQ(At(px, 250, 100), 0xFF0000u);  // sampled before the texture changed
         EXPECT_EQ(At(px, 50, 100), 0x00FF00u);   // sampled after
       }},
      {"Text",
       [](IDirect3DDevice9* dev) {
         CAtlasFont font("Arial", 12, FontStyleBold);
         std::vector<DWORD> px;
         if (FAILED(font.BindDevice(dev)) || FAILED(font.AcquireDrawResources())) return px;
         dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
         dev->BeginScene();
         for (int line = 0; line < 9; ++line)
           font.DrawScreenText(2, 20.0f * line, 0xFFFFFF00, "The quick brown fox 0123456789 jumps over", 0);
         dev->EndScene();
         px = ReadBack(dev);
         font.ReleaseDrawResources();
         font.UnbindDevice();
         return px;
       },
       [](const std::vector<DWORD>& px) {
         int yellow = 0, other = 0;
         for (DWORD p : px) {
           if (p == 0xFFFF00) ++yellow;
           else if (p != 0x000080) ++other;
         }
         EXPECT_GT(yellow, 500);  // solid glyph cores
         EXPECT_GT(other, 100);   // blended glyph edges
       }},
  };
}

class ThreadCountTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    pl::SetThreadCount(0);
    pl::SetParallelPixelThreshold(4096);
  }
};

TEST_P(ThreadCountTest, EveryPixelEqualsTheOneThreadResult) {
  const Scene scene = Scenes()[static_cast<std::size_t>(GetParam())];
  pl::SetParallelPixelThreshold(0);  // small draws take the threaded path too
  std::vector<DWORD> reference;
  for (int threads : {1, 2, 7, 15}) {
    pl::SetThreadCount(threads);
    Device d;
    ASSERT_NE(d.dev, nullptr);
    const std::vector<DWORD> px = scene.draw(d.dev);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(kW) * kH) << scene.name;
    if (threads == 1) {
      scene.check(px);
      reference = px;
      continue;
    }
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < px.size(); ++i)
      if (px[i] != reference[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << scene.name << " with " << threads << " threads; first at (" << first % kW << ", "
                          << first / kW << "): " << std::hex << px[first] << " instead of " << reference[first];
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ThreadCountTest, ::testing::Range(0, 5), [](const auto& info) {
  return std::string(Scenes()[static_cast<std::size_t>(info.param)].name);
});

// The presented frame is what GetFrontBufferData returns, also after the next
// frame's Clear and draws reuse the back buffer.
TEST(PresentedFrame, StaysTheFrontBufferWhileTheNextFrameIsDrawn) {
  Device d;
  ASSERT_NE(d.dev, nullptr);
  IDirect3DDevice9* dev = d.dev;
  IDirect3DSurface9* front = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
  EXPECT_EQ(dev->GetFrontBufferData(0, front), D3DERR_INVALIDCALL);  // nothing presented yet
  auto frontPixel = [&](int x, int y) {
    EXPECT_EQ(dev->GetFrontBufferData(0, front), D3D_OK);
    D3DLOCKED_RECT lr;
    DWORD v = 0;
    if (SUCCEEDED(front->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
      v = static_cast<const DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x];
      front->UnlockRect();
    }
    return v;
  };
  const D3DRECT corner = {0, 0, 10, 10};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0);
  dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF445566, 1.0f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(frontPixel(50, 50), 0xFF112233u);
  EXPECT_EQ(frontPixel(5, 5), 0xFF445566u);

  // A whole clear of the back buffer, then a partial one, then a draw.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  dev->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
  dev->BeginScene();
  TlState(dev, false);
  Triangle(dev, 0, 0, 300, 0, 0, 200, 0.5f, 0xFF808080);
  dev->EndScene();
  EXPECT_EQ(frontPixel(50, 50), 0xFF112233u);
  EXPECT_EQ(frontPixel(5, 5), 0xFF445566u);
  EXPECT_EQ(ReadBack(dev)[5 * kW + 5], 0x808080u);  // the back buffer holds the new frame

  // Presented again without drawing: the same frame stays on show.
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(frontPixel(5, 5), 0xFF808080u);
  EXPECT_EQ(frontPixel(299, 199), 0xFF000000u);

  // A partial write after Present (a lock) keeps the presented frame too.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(back->LockRect(&lr, nullptr, 0), D3D_OK);
  static_cast<DWORD*>(lr.pBits)[5 * (lr.Pitch / 4) + 5] = 0xFF0000FF;
  back->UnlockRect();
  back->Release();
  EXPECT_EQ(frontPixel(5, 5), 0xFF808080u);
  front->Release();
}

// Draws are recorded and a whole Clear is written only where draws reach or
// where the pixels are read; the presented frame still shows both.
TEST(PresentedFrame, AClearNoDrawReachedIsPartOfIt) {
  Device d;
  ASSERT_NE(d.dev, nullptr);
  IDirect3DDevice9* dev = d.dev;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  auto* surface = velpin::d3d9::AsSurface(back);
  auto raw = [&](int x, int y) {
    DWORD v;
    std::memcpy(&v, surface->RawBits() + y * surface->Pitch() + x * 4, 4);
    return v;
  };
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0);
  dev->BeginScene();
  TlState(dev, false);
  Triangle(dev, 0, 0, 20, 0, 0, 20, 0.5f, 0xFFFF0000);  // reaches the top-left tile only
  Triangle(dev, 280, 0, 300, 0, 300, 20, 0.5f, 0xFF0000FF);  // the next draw into the target leaves it recorded
  dev->EndScene();
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Headless without a capture, Present touches no pixel: the draws are still
  // recorded and the Clear pending.
  EXPECT_EQ(raw(2, 2), 0u);
  EXPECT_EQ(raw(297, 2), 0u);
  EXPECT_EQ(raw(250, 150), 0u);

  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);  // the next frame
  IDirect3DSurface9* front = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetFrontBufferData(0, front), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto at = [&](int x, int y) { return static_cast<const DWORD*>(lr.pBits)[y * (lr.Pitch / 4) + x]; };
  EXPECT_EQ(at(2, 2), 0xFFFF0000u);
  EXPECT_EQ(at(297, 2), 0xFF0000FFu);
  EXPECT_EQ(at(30, 30), 0xFF00FF00u);
  EXPECT_EQ(at(250, 150), 0xFF00FF00u);
  EXPECT_EQ(at(299, 199), 0xFF00FF00u);
  front->UnlockRect();
  front->Release();
  // The back buffer, read, shows the new frame's Clear everywhere.
  EXPECT_EQ(ReadBack(dev)[150 * kW + 250], 0x0000FFu);
  EXPECT_EQ(ReadBack(dev)[2 * kW + 2], 0x0000FFu);
  back->Release();
}

// A Clear of depth alone keeps the stencil bytes, both when it has to read
// them (a partial stencil Clear made them differ) and when every pixel holds
// the same one (the Clear then only writes).
TEST(PendingClear, DepthAloneKeepsTheStencil) {
  Device d;
  ASSERT_NE(d.dev, nullptr);
  IDirect3DDevice9* dev = d.dev;
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
  auto word = [&](int x, int y) {
    auto* s = velpin::d3d9::AsSurface(depth);
    DWORD v;
    std::memcpy(&v, s->Bits() + y * s->Pitch() + x * 4, 4);
    return v;
  };
  const DWORD quarter = static_cast<DWORD>(std::lround(0.25 * 16777215.0)) << 8;
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
  const D3DRECT corner = {0, 0, 10, 10};
  ASSERT_EQ(dev->Clear(1, &corner, D3DCLEAR_STENCIL, 0, 1.0f, 7), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
  EXPECT_EQ(word(5, 5), quarter | 7u);
  EXPECT_EQ(word(50, 50), quarter);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0x22), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(word(5, 5), 0xFFFFFF22u);
  EXPECT_EQ(word(299, 199), 0xFFFFFF22u);
  depth->Release();
}

}  // namespace
