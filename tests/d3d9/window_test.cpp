// The device with real windows of the headless backend: back buffers that
// follow the client size, resizing and resetting, fullscreen devices that are
// lost while their window is inactive.
#include "d3d9_fixture.h"

#include <windows.h>

#include "win32/present.h"

using namespace d3d9test;

namespace {

// Gives each test a visible foreground window and the Direct3D object. The device is left to the
// test, since windowed and fullscreen tests need different parameters, but TearDown releases
// whatever ends up in dev.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseMachine("");
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "D3D9WindowTest";
    RegisterClassA(&wc);  // fails harmlessly when already registered
    // 300 x 200 is the outer size, including caption and borders. Tests therefore measure the
    // client area instead of assuming these numbers.
    hwnd = CreateWindowExA(0, "D3D9WindowTest", "device test", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                           nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    ShowWindow(hwnd, SW_SHOW);
    // The fullscreen test expects a working device straight after creation, which needs its window
    // to be the active one.
    SetForegroundWindow(hwnd);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp or in a test, so dev and d3d may still be
    // null. The device goes before the window it presents to, and a count other than zero means
    // that a test kept a reference.
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u);
    }
    if (d3d) d3d->Release();
    DestroyWindow(hwnd);
  }
  SIZE Client() {
    RECT r{};
    GetClientRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  // Drops the surface before returning. A back buffer reference still held would make a later
  // Reset fail and would spoil the count checked in TearDown.
  SIZE BackBufferSize() {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC d{};
    back->GetDesc(&d);
    back->Release();
    return {static_cast<LONG>(d.Width), static_cast<LONG>(d.Height)};
  }

  HWND hwnd = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

TEST_F(WindowTest, ResizeThenResetToTheNewClientSize) {
  // The back buffer size stays zero, which for a windowed device means the client size of the
  // window. CreateDevice writes the size it chose back into pp, and the checks below read it
  // there.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = TRUE;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = hwnd;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  const SIZE first = Client();
  // Guards against an empty client area, where the comparisons below would hold for zero and prove
  // nothing.
  ASSERT_GT(first.cx, 0);
  EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(first.cx));
  EXPECT_EQ(pp.BackBufferHeight, static_cast<UINT>(first.cy));
  EXPECT_EQ(BackBufferSize().cx, first.cx);

  // The counter is compared as a difference, so frames presented earlier in the same process do
  // not matter.
  const std::uint64_t frames = velpin::win32::PresentedFrameCount();
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(velpin::win32::PresentedFrameCount(), frames + 1);

  ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 420, 330, SWP_NOMOVE | SWP_NOZORDER));
  const SIZE second = Client();
  // If the resize had no effect, the checks after the reset could not tell the old size from the
  // new one.
  ASSERT_NE(second.cx, first.cx);
  // The old back buffer still presents (scaled) until the reset.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  // CreateDevice left the first size in pp. Without the zeros, Reset would be asked for that old
  // size again instead of following the window.
  pp.BackBufferWidth = pp.BackBufferHeight = 0;
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(second.cx));
  EXPECT_EQ(pp.BackBufferHeight, static_cast<UINT>(second.cy));
  const SIZE back = BackBufferSize();
  EXPECT_EQ(back.cx, second.cx);
  EXPECT_EQ(back.cy, second.cy);
  D3DVIEWPORT9 vp;
  // Reset also puts the viewport back to the whole of the new back buffer, and the automatic depth
  // buffer is made again at the same size.
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.Width, static_cast<DWORD>(second.cx));
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
  D3DSURFACE_DESC d;
  depth->GetDesc(&d);
  EXPECT_EQ(d.Width, static_cast<UINT>(second.cx));
  depth->Release();
}

TEST_F(WindowTest, FullscreenDeviceIsLostWhileItsWindowIsInactive) {
  D3DDISPLAYMODE mode;
  // Fullscreen needs a mode that the adapter really lists, so the first one is taken rather than a
  // fixed resolution.
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = FALSE;
  pp.BackBufferWidth = mode.Width;
  pp.BackBufferHeight = mode.Height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = hwnd;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  D3DDISPLAYMODE current;
  ASSERT_EQ(dev->GetDisplayMode(0, &current), D3D_OK);
  EXPECT_EQ(current.Width, mode.Width);
  EXPECT_EQ(current.Format, D3DFMT_X8R8G8B8);
  // The adapter shows the device's mode while it is fullscreen.
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  EXPECT_EQ(desktop.Width, mode.Width);
  EXPECT_EQ(desktop.Height, mode.Height);

  // The device cursor is drawn over the frame: opaque red with a transparent
  // corner, hot spot (1, 1), at (10, 20).
  IDirect3DSurface9* image = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &image, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(image->LockRect(&lr, nullptr, 0), D3D_OK);
  // Pitch is in bytes, so it is divided by 4 to step through DWORDs. Only texel (3, 3) gets alpha
  // 0.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = (x == 3 && y == 3) ? 0 : 0xFFFF0000;
  image->UnlockRect();
  ASSERT_EQ(dev->SetCursorProperties(1, 1, image), D3D_OK);
  image->Release();  // the device keeps a copy
  dev->SetCursorPosition(10, 20, 0);
  dev->ShowCursor(TRUE);
  // The background is blue, so it differs from the red cursor wherever the cursor is absent or
  // transparent.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  IDirect3DSurface9* front = nullptr;
  // GetFrontBufferData needs a system memory surface in this format that covers the whole display
  // mode, not just the part being checked.
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front, nullptr),
            D3D_OK);
  ASSERT_EQ(dev->GetFrontBufferData(0, front), D3D_OK);
  ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Masks off the alpha byte so that colour alone is compared. It reads through lr, so it can be
  // used only while front is locked.
  auto at = [&](int x, int y) { return static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] & 0xFFFFFF; };
  // The hot spot shifts the image up and left by one: position (10, 20) minus (1, 1) puts texel
  // (0, 0) at (9, 19). The 4 x 4 image therefore covers x 9..12 and y 19..22.
  EXPECT_EQ(at(9, 19), 0xFF0000u);
  EXPECT_EQ(at(11, 21), 0xFF0000u);
  EXPECT_EQ(at(12, 22), 0x0000FFu);  // the transparent corner
  // One pixel left of the image, so the cleared blue must show.
  EXPECT_EQ(at(8, 19), 0x0000FFu);
  front->UnlockRect();
  front->Release();

  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
  // Activating the window again does not revive the device. It moves from lost to ready for a
  // reset, and only the Reset below brings back D3D_OK.
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Back to a window, as the framework does when it gives up fullscreen.
  pp.Windowed = TRUE;
  pp.BackBufferWidth = 64;
  pp.BackBufferHeight = 48;
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  // Leaving fullscreen must also give the adapter its desktop mode back.
  EXPECT_EQ(desktop.Width, velpin::win32::GetDesktopMode().width);
}

}  // namespace
