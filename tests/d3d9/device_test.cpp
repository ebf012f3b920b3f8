// The device: creation, defaults, reference counts, Reset, lost devices,
// Clear and Present, and argument checks.
#include "d3d9_fixture.h"

#include <windows.h>

#include <bit>
#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

// Each case starts from parameters that are known to work, changes them through a small function
// and expects D3DERR_INVALIDCALL. The table holds plain function pointers, to which the lambdas
// convert because they capture nothing.
TEST(CreateDevice, RefusesBadParameters) {
  UseMachine("");
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  struct Case {
    const char* what;
    // The references let a case change the presentation parameters, the behaviour flags and the
    // focus window of the coming call. The first case clears both window handles, since either one
    // alone could serve as the device's window.
    void (*change)(D3DPRESENT_PARAMETERS&, DWORD&, HWND&);
  } cases[] = {
      {"no window", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND& f) { p.hDeviceWindow = nullptr; f = nullptr; }},
      {"palette back buffer", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) { p.BackBufferFormat = D3DFMT_P8; }},
      {"multisampling", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) { p.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES; }},
      {"colour depth buffer", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) { p.AutoDepthStencilFormat = D3DFMT_X8R8G8B8; }},
      {"four back buffers", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) { p.BackBufferCount = 4; }},
      {"no swap effect", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) { p.SwapEffect = static_cast<D3DSWAPEFFECT>(0); }},
      {"refresh rate in a window", [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) { p.FullScreen_RefreshRateInHz = 60; }},
      {"fullscreen size without a mode",
       [](D3DPRESENT_PARAMETERS& p, DWORD&, HWND&) {
         p.Windowed = FALSE;
         p.BackBufferWidth = 641;
         p.BackBufferHeight = 480;
       }},
      {"two processing modes",
       [](D3DPRESENT_PARAMETERS&, DWORD& b, HWND&) { b = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING; }},
      {"pure software device",
       [](D3DPRESENT_PARAMETERS&, DWORD& b, HWND&) { b = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE; }},
  };
  // Each case changes one thing of a creation that succeeds; 640 x 480 is a
  // mode of the machine, 641 x 480 is not.
  for (bool fullscreen : {false, true}) {
    D3DPRESENT_PARAMETERS pp = Windowed(64, 48);
    if (fullscreen) {
      pp.Windowed = FALSE;
      pp.BackBufferWidth = 640;
      pp.BackBufferHeight = 480;
    }
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK)
        << (fullscreen ? "fullscreen" : "windowed");
    // The device goes before the next round, and a count of 0 shows that creation left no hidden
    // reference on it.
    EXPECT_EQ(dev->Release(), 0u);
  }
  for (const Case& c : cases) {
    D3DPRESENT_PARAMETERS pp = Windowed(64, 48);
    DWORD behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    HWND focus = FakeWindow();
    c.change(pp, behavior, focus);
    // Starts as a bogus non-null value, so that the null check afterwards proves that a refused
    // CreateDevice cleared the out pointer. It must never be used as a device.
    IDirect3DDevice9* dev = reinterpret_cast<IDirect3DDevice9*>(1);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, focus, behavior, &pp, &dev), D3DERR_INVALIDCALL) << c.what;
    EXPECT_EQ(dev, nullptr) << c.what;
  }
  D3DPRESENT_PARAMETERS pp = Windowed(64, 48);
  // The other arguments are good here, so the missing out pointer is the reason for the refusal.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), 0x40, &pp, nullptr), D3DERR_INVALIDCALL);
  // A device holds a reference on its IDirect3D9, so a count of 0 shows that the refused creations
  // left no half-made device behind.
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST_F(DeviceTest, BehaviourFlagsTheFrameworkUses) {
  // Create destroys the device of the round before, so each set of flags gets a device of its own
  // with its states at their defaults.
  for (DWORD behavior : {0x50u, 0x40u, 0x80u, 0x20u}) {
    Create("", D3DDEVTYPE_HAL, behavior);
    D3DDEVICE_CREATION_PARAMETERS p;
    ASSERT_EQ(dev->GetCreationParameters(&p), D3D_OK);
    EXPECT_EQ(p.BehaviorFlags, behavior);
    // Get calls answer on every kind of device, the pure one included.
    D3DVIEWPORT9 vp;
    ASSERT_EQ(dev->GetViewport(&vp), D3D_OK);
    EXPECT_EQ(vp.Width, 64u);
    EXPECT_EQ(vp.Height, 48u);
    DWORD v = 0;
    EXPECT_EQ(dev->GetRenderState(D3DRS_LIGHTING, &v), D3D_OK);
    EXPECT_EQ(v, DWORD{TRUE});
    ASSERT_EQ(dev->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
    // The sentinel tells a call that wrote FALSE from one that reported success without writing
    // anything; a start value of 0 could not.
    v = 0xDEADBEEF;
    EXPECT_EQ(dev->GetRenderState(D3DRS_LIGHTING, &v), D3D_OK);
    EXPECT_EQ(v, DWORD{FALSE}) << "behaviour 0x" << std::hex << behavior;
    D3DCAPS9 caps;
    ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
  }
}

TEST_F(DeviceTest, DefaultStates) {
  // States whose value is a float travel as its bit pattern in a DWORD, so a fog end of 1.0 reads
  // as 0x3F800000 and a largest point size of 64.0 as 0x42800000.
  struct R {
    D3DRENDERSTATETYPE state;
    DWORD value;
  } render[] = {
      {D3DRS_ZENABLE, D3DZB_TRUE}, {D3DRS_FILLMODE, D3DFILL_SOLID}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
      {D3DRS_ZWRITEENABLE, TRUE}, {D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
      {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO},
      {D3DRS_LIGHTING, TRUE}, {D3DRS_CLIPPING, TRUE}, {D3DRS_COLORVERTEX, TRUE}, {D3DRS_AMBIENT, 0},
      {D3DRS_FOGEND, 0x3F800000u}, {D3DRS_POINTSIZE_MAX, 0x42800000u}, {D3DRS_COLORWRITEENABLE, 0xF},
      {D3DRS_STENCILMASK, 0xFFFFFFFFu}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},
      {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
      {D3DRS_MULTISAMPLEANTIALIAS, TRUE}, {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC}, {D3DRS_ADAPTIVETESS_Z, 0x3F800000u},
  };
  for (const R& r : render) {
    // Reset for each state, so that a value left from the state before cannot pass for the current
    // one.
    DWORD v = 0xDEADBEEF;
    ASSERT_EQ(dev->GetRenderState(r.state, &v), D3D_OK) << r.state;
    EXPECT_EQ(v, r.value) << "render state " << r.state;
  }
  // Stage 0 starts out modulating and the stages above it start disabled. Each stage reads the
  // texture coordinate set of its own number.
  for (DWORD stage = 0; stage < 8; ++stage) {
    DWORD colorOp, alphaOp, index, arg2;
    dev->GetTextureStageState(stage, D3DTSS_COLOROP, &colorOp);
    dev->GetTextureStageState(stage, D3DTSS_ALPHAOP, &alphaOp);
    dev->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &index);
    dev->GetTextureStageState(stage, D3DTSS_COLORARG2, &arg2);
    EXPECT_EQ(colorOp, stage == 0 ? DWORD{D3DTOP_MODULATE} : DWORD{D3DTOP_DISABLE});
    EXPECT_EQ(alphaOp, stage == 0 ? DWORD{D3DTOP_SELECTARG1} : DWORD{D3DTOP_DISABLE});
    EXPECT_EQ(index, stage);
    EXPECT_EQ(arg2, DWORD{D3DTA_CURRENT});
  }
  DWORD v;
  // Three samplers are picked as spot checks, among them 15, the highest number the device takes.
  dev->GetSamplerState(15, D3DSAMP_ADDRESSV, &v);
  EXPECT_EQ(v, DWORD{D3DTADDRESS_WRAP});
  dev->GetSamplerState(3, D3DSAMP_MIPFILTER, &v);
  EXPECT_EQ(v, DWORD{D3DTEXF_NONE});
  dev->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &v);
  EXPECT_EQ(v, 1u);
  D3DMATRIX m;
  // Three elements stand in for the whole identity matrix: two on the diagonal and one off it.
  ASSERT_EQ(dev->GetTransform(D3DTS_WORLD, &m), D3D_OK);
  EXPECT_EQ(m._11, 1.0f);
  EXPECT_EQ(m._12, 0.0f);
  EXPECT_EQ(m._44, 1.0f);

  // Without an automatic depth buffer z testing starts off.
  Create("", D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, Windowed(64, 48, false));
  // The value now comes from a new device, made with EnableAutoDepthStencil off.
  dev->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, DWORD{D3DZB_FALSE});
}

// The device's count is read by an AddRef followed by a Release, which together leave it
// unchanged. It starts at 1 and each object adds one: with the buffer it is 2, so AddRef returns
// 3. The texture and the back buffer then bring it to 4.
TEST_F(DeviceTest, ChildObjectsCountOnTheDevice) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  EXPECT_EQ(dev->AddRef(), 3u);
  EXPECT_EQ(dev->Release(), 2u);
  ASSERT_EQ(dev->CreateTexture(16, 16, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(dev->AddRef(), 5u);
  EXPECT_EQ(dev->Release(), 4u);
  // A surface of a texture counts on the texture, not on the device.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level), D3D_OK);
  // The 1 is the texture's own count, which a level surface shares and reports.
  EXPECT_EQ(level->Release(), 1u);

  IDirect3D9* owner = nullptr;
  ASSERT_EQ(dev->GetDirect3D(&owner), D3D_OK);
  EXPECT_EQ(owner, d3d);
  // GetDirect3D hands out a reference, which has to be given back or d3d would outlive the test.
  owner->Release();

  // The back buffer belongs to the device and reports the device's count: 4 before and 3 after,
  // for the program, the vertex buffer and the texture.
  EXPECT_EQ(back->Release(), 3u);
  EXPECT_EQ(tex->Release(), 0u);
  // Releasing the device with the buffer still held reports the leak.
  EXPECT_EQ(dev->Release(), 1u);
  // The buffer's reference was the last thing keeping the device alive, so this ends both. dev
  // must then be cleared, or TearDown would call Release on a device that is gone.
  EXPECT_EQ(vb->Release(), 0u);
  dev = nullptr;
}

TEST_F(DeviceTest, BindingsDoNotCount) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 24), D3D_OK);
  ASSERT_EQ(dev->SetTexture(0, tex), D3D_OK);
  // A bound object stays alive without a public reference. The program's own count drops to 0, and
  // with it the object's reference on the device goes, so the device is back to 1 although both
  // bindings are still in place.
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(tex->Release(), 0u);
  EXPECT_EQ(dev->AddRef(), 2u);
  EXPECT_EQ(dev->Release(), 1u);

  // Still alive for the device: it can be handed back and locked.
  IDirect3DVertexBuffer9* again = nullptr;
  UINT offset = 1, stride = 0;
  // GetStreamSource adds a reference, which takes the count from 0 to 1, and the Release further
  // down returns it to 0. Getting the same pointer back shows that the buffer was kept and not
  // made again.
  ASSERT_EQ(dev->GetStreamSource(0, &again, &offset, &stride), D3D_OK);
  ASSERT_EQ(again, vb);
  EXPECT_EQ(stride, 24u);
  void* p = nullptr;
  EXPECT_EQ(again->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
  EXPECT_EQ(again->Unlock(), D3D_OK);
  EXPECT_EQ(again->Release(), 0u);

  // The released default-pool buffer does not block Reset, which unbinds it.
  D3DPRESENT_PARAMETERS pp = Windowed(64, 48);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  ASSERT_EQ(dev->GetStreamSource(0, &again, &offset, &stride), D3D_OK);
  EXPECT_EQ(again, nullptr);
  // Reset clears texture bindings as well, even for a managed texture whose contents could have
  // survived.
  IDirect3DBaseTexture9* bound = nullptr;
  ASSERT_EQ(dev->GetTexture(0, &bound), D3D_OK);
  EXPECT_EQ(bound, nullptr);
}

// Each object is tried by itself: make it, see Reset refused, release it. Where a Reset directly
// follows the release, its success shows that this object was the cause.
TEST_F(DeviceTest, ResetRefusedWhileTheProgramHoldsDefaultPoolObjects) {
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DStateBlock9* block = nullptr;
  IDirect3DSurface9* target = nullptr;
  D3DPRESENT_PARAMETERS pp = Windowed(64, 48);

  ASSERT_EQ(dev->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);  // a failed reset leaves it not reset
  vb->Release();
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);

  // The state set between begin and end is recorded into the block. A block takes no pool
  // argument, yet Reset is refused for as long as the program holds it.
  ASSERT_EQ(dev->BeginStateBlock(), D3D_OK);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(dev->EndStateBlock(&block), D3D_OK);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  block->Release();
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);

  ASSERT_EQ(dev->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  target->Release();

  IDirect3DSurface9* back = nullptr;
  // Even the device's own back buffer blocks Reset while the program has a reference to it.
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  back->Release();

  // Managed objects, shaders and declarations do not block it.
  IDirect3DVertexBuffer9* managed = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  // This success also confirms that the render target and the back buffer released above no longer
  // count.
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  managed->Release();
}

TEST_F(DeviceTest, ResetRestoresDefaultsAndKeepsManagedContents) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Each texel gets its own value, so a shifted or swapped row would show: x = 3, y = 2 holds
  // 0xF000 | 11 = 0xF00B. Pitch counts bytes and a texel takes 2, hence Pitch / 2.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) static_cast<WORD*>(lr.pBits)[y * lr.Pitch / 2 + x] = static_cast<WORD>(0xF000 | (y * 4 + x));
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);

  // From here to SetTransform one state of each kind is moved off its default. Without that,
  // finding the default after the Reset would prove nothing.
  const float c[4] = {1, 2, 3, 4};
  dev->SetVertexShaderConstantF(5, c, 1);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  D3DMATRIX proj{};
  proj._11 = 2;
  dev->SetTransform(D3DTS_PROJECTION, &proj);

  // The new size and the missing depth buffer show that the defaults follow the new parameters:
  // the viewport becomes 80 x 60, z testing starts off and there is no depth surface to fetch. The
  // managed texture stays held across the call, which must not block it.
  D3DPRESENT_PARAMETERS pp = Windowed(80, 60, false);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);

  DWORD v;
  dev->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, DWORD{TRUE});
  dev->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, DWORD{D3DZB_FALSE});
  dev->GetTextureStageState(0, D3DTSS_COLORARG2, &v);
  EXPECT_EQ(v, DWORD{D3DTA_CURRENT});
  dev->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, DWORD{D3DTEXF_POINT});
  float back[4];
  dev->GetVertexShaderConstantF(5, back, 1);
  EXPECT_EQ(back[0], 0.0f);
  // proj went in with 2 in _11, so reading 1 back means that the identity has returned.
  dev->GetTransform(D3DTS_PROJECTION, &proj);
  EXPECT_EQ(proj._11, 1.0f);
  D3DVIEWPORT9 vp;
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 80u);
  EXPECT_EQ(vp.Height, 60u);
  IDirect3DSurface9* depth = nullptr;
  EXPECT_EQ(dev->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);

  // The texture was neither released nor filled again, so the pattern can be here only if the
  // Reset kept it.
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(static_cast<WORD*>(lr.pBits)[y * lr.Pitch / 2 + x], static_cast<WORD>(0xF000 | (y * 4 + x)));
  tex->UnlockRect(0);
  tex->Release();
}

TEST_F(DeviceTest, LostThenNotResetThenReset) {
  // Lost from the start; the test cooperative-level call and the Present
  // while lost are frames 0 and 1, so frame 2 finds it resettable.
  Create("adapter A\nfail lost 0 2\n");
  // The device passes through three stages: lost, where Reset is refused with the same lost code;
  // not reset, where Reset is allowed; and working again after a Reset succeeds. The order of the
  // calls matters, because the scripted loss ends by counting them.
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp = Windowed(64, 48);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // Work while lost succeeds and does nothing.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
  // The white clear was accepted but not carried out, so the pixel is still black.
  EXPECT_EQ(BackPixel(0, 0) & 0xFFFFFF, 0u);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // Asked twice, because the answer must stay the same until a Reset succeeds.
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  // This machine makes Reset itself fail although the program holds nothing that would block it.
  // The device is then left waiting for another Reset.
  Create("adapter A\nfail reset\n");
  // Filled in afresh because Reset takes the parameters by pointer and may write to them.
  pp = Windowed(64, 48);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
}

TEST_F(DeviceTest, ClearOfASubRectangle) {
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000080, 1.0f, 0), D3D_OK);
  const D3DRECT rects[2] = {{10, 5, 20, 15}, {60, 40, 200, 200}};  // the second reaches past the target
  // The flags name the target alone, so the z value 0.0 is not used.
  ASSERT_EQ(dev->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFF0000, 0.0f, 0), D3D_OK);
  EXPECT_EQ(BackPixel(10, 5), 0xFFFF0000u);
  EXPECT_EQ(BackPixel(19, 14), 0xFFFF0000u);
  EXPECT_EQ(BackPixel(20, 14), 0xFF000080u);  // right and bottom edges are exclusive
  EXPECT_EQ(BackPixel(19, 15), 0xFF000080u);
  EXPECT_EQ(BackPixel(9, 5), 0xFF000080u);
  // The second rectangle is cut to the 64 x 48 target instead of being refused, and reaches its
  // last pixel.
  EXPECT_EQ(BackPixel(63, 47), 0xFFFF0000u);

  // Clear keeps to the viewport.
  const D3DVIEWPORT9 vp = {32, 0, 32, 48, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  // The viewport covers columns 32 to 63, so column 31 keeps the colour of the first clear.
  EXPECT_EQ(BackPixel(31, 20), 0xFF000080u);
  EXPECT_EQ(BackPixel(32, 20), 0xFF00FF00u);

  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
  // The viewport is still in force. The pixel at column 0 lies outside it and keeps the first
  // clear, while the one at column 40 takes depth 0.5 and stencil 0x5A.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 0x5A), D3D_OK);
  const std::uint8_t* bits = velpin::d3d9::AsSurface(depth)->Bits();
  DWORD left, right;
  // A pixel of this depth buffer takes 4 bytes, with the stencil in the low byte and the depth in
  // the 24 bits above it.
  std::memcpy(&left, bits, 4);
  std::memcpy(&right, bits + 40 * 4, 4);
  EXPECT_EQ(left, 0xFFFFFF00u);  // depth 1.0 and stencil 0 from the first clear
  EXPECT_EQ(right & 0xFF, 0x5Au);
  EXPECT_NEAR(static_cast<double>(right >> 8) / 0xFFFFFF, 0.5, 1e-6);
  // Stencil alone keeps the depth bits.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 0.0f, 0x133), D3D_OK);
  DWORD kept;
  // The stencil value 0x133 is cut to its low byte 0x33, and the z value 0.0 is ignored because
  // its flag is not given. The bits pointer can be read again because depth is still held.
  std::memcpy(&kept, bits + 40 * 4, 4);
  EXPECT_EQ(kept, (right & ~0xFFu) | 0x33u);
  depth->Release();

  // Four refusals: a depth above 1, a rectangle count without rectangles, no flags at all, and a
  // flag bit beyond target (1), z (2) and stencil (4).
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, nullptr, 8, 0, 1.0f, 0), D3DERR_INVALIDCALL);

  // No depth buffer: clearing z is refused; D16 has no stencil to clear.
  Create("", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, Windowed(16, 16, false));
  // The colour flag alone would be valid, but the missing depth buffer refuses the whole call.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  D3DPRESENT_PARAMETERS pp = Windowed(16, 16);
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  Create("", D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING, pp);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, SixteenBitBackBufferClears) {
  D3DPRESENT_PARAMETERS pp = Windowed(8, 8);
  pp.BackBufferFormat = D3DFMT_R5G6B5;
  Create("", D3DDEVTYPE_REF, D3DCREATE_SOFTWARE_VERTEXPROCESSING, pp);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF8000, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  WORD px;
  // A pixel is two bytes, with red in the top 5 bits, green in the next 6 and blue in the low 5.
  // Red 0xFF becomes the full 31 and blue stays 0. Green 0x80 becomes 128 * 63 / 255 = 31.6, so
  // the tolerance of 1 around 32 accepts rounding either way.
  std::memcpy(&px, velpin::d3d9::AsSurface(back)->Bits(), 2);
  EXPECT_EQ(px >> 11, 31);
  EXPECT_NEAR((px >> 5) & 63, 32, 1);
  EXPECT_EQ(px & 31, 0);
  back->Release();
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(DeviceTest, ScenesNest) {
  // Begin and end must pair strictly: an end without a begin is refused, and so is a begin inside
  // an open scene. The refused begin opens no further level, so the single EndScene below closes
  // the scene.
  EXPECT_EQ(dev->EndScene(), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  EXPECT_EQ(dev->BeginScene(), D3DERR_INVALIDCALL);
  // Present and Clear are allowed inside and outside a scene.
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Each refused draw lacks exactly one thing: the device has a layout, stream 0,
// indices and an open scene, the same call with the untouched arguments
// succeeds first, and only then is one of them taken away.
enum class DrawCall { Buffers, Indexed, UserPointer, IndexedUserPointer };

// Arguments of one draw, shared by the four calls, each of which reads the fields it needs. The
// defaults describe one triangle of three 12-byte vertices. The two data pointers stay null until
// the test fills them in, which the user-pointer calls need.
struct DrawArgs {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT count = 1;
  UINT startVertex = 0;
  UINT startIndex = 0;
  UINT numVertices = 3;
  const void* vertices = nullptr;  // for the user-pointer calls
  UINT stride = 12;
  const void* indices = nullptr;
  D3DFORMAT indexFormat = D3DFMT_INDEX16;
};

// Holds a vertex buffer and an index buffer of exactly one triangle each, and a layout that reads
// its position from stream 1. The exact size matters: moving the start by one vertex or one index
// already runs past the end.
class DrawRefusalTest : public DeviceTest {
 protected:
  void SetUp() override {
    // The base class makes the device, so this has to come before the buffers and the layout.
    DeviceTest::SetUp();
    void* p = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof kTriangle, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, kTriangle, sizeof kTriangle);
    vb->Unlock();
    ASSERT_EQ(dev->CreateIndexBuffer(sizeof kIndices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, kIndices, sizeof kIndices);
    ib->Unlock();
    const D3DVERTEXELEMENT9 second[] = {{1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    ASSERT_EQ(dev->CreateVertexDeclaration(second, &onStreamOne), D3D_OK);
  }
  void TearDown() override {
    // The bindings are undone and the objects released before the base class destroys the device
    // and expects its count to be 0. The null checks matter when an ASSERT has cut SetUp short.
    dev->SetStreamSource(0, nullptr, 0, 0);
    dev->SetIndices(nullptr);
    dev->SetVertexDeclaration(nullptr);
    if (vb) vb->Release();
    if (ib) ib->Release();
    if (onStreamOne) onStreamOne->Release();
    DeviceTest::TearDown();
  }
  // Everything a draw needs, with the scene open.
  void Complete() {
    // SetFVF also replaces whatever layout an earlier case left behind. The scene must be closed
    // on entry, since a BeginScene inside an open scene is refused.
    ASSERT_EQ(dev->SetFVF(D3DFVF_XYZ), D3D_OK);
    ASSERT_EQ(dev->SetStreamSource(0, vb, 0, 12), D3D_OK);
    ASSERT_EQ(dev->SetIndices(ib), D3D_OK);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
  }
  // Turns a DrawCall into the device call it stands for, with the base vertex and the lowest index
  // fixed at 0. The default branch serves IndexedUserPointer, and a value added to DrawCall would
  // land there too unless it gets a case of its own.
  HRESULT Draw(DrawCall call, const DrawArgs& a) {
    switch (call) {
      case DrawCall::Buffers: return dev->DrawPrimitive(a.type, a.startVertex, a.count);
      case DrawCall::Indexed: return dev->DrawIndexedPrimitive(a.type, 0, 0, a.numVertices, a.startIndex, a.count);
      case DrawCall::UserPointer: return dev->DrawPrimitiveUP(a.type, a.count, a.vertices, a.stride);
      default:
        return dev->DrawIndexedPrimitiveUP(a.type, 0, a.numVertices, a.count, a.indices, a.indexFormat, a.vertices,
                                           a.stride);
    }
  }

  // Three vertices of three floats: 9 * 4 = 36 bytes, which fits the stride of 12 used with them.
  static constexpr float kTriangle[9] = {-1, -1, 0, 0, 1, 0, 1, -1, 0};
  static constexpr WORD kIndices[3] = {0, 1, 2};
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DVertexDeclaration9* onStreamOne = nullptr;
};

TEST_F(DrawRefusalTest, EachDrawIsRefusedForTheOneThingItLacks) {
  using Change = void (*)(IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs&);
  // These lists say which calls a change can break: a missing stream 0 matters to the buffered
  // draws, a null vertex pointer to the user-pointer ones.
  constexpr DrawCall kAll[] = {DrawCall::Buffers, DrawCall::Indexed, DrawCall::UserPointer,
                               DrawCall::IndexedUserPointer};
  constexpr DrawCall kBuffered[] = {DrawCall::Buffers, DrawCall::Indexed};
  constexpr DrawCall kUser[] = {DrawCall::UserPointer, DrawCall::IndexedUserPointer};
  struct Case {
    // A change alters either the device's state or one argument. The functions capture nothing, so
    // all they touch has to come in as a parameter, which is why the stream 1 layout is passed to
    // each of them.
    const char* what;
    std::vector<DrawCall> calls;
    Change change;
  } cases[] = {
      {"outside a scene", {std::begin(kAll), std::end(kAll)},
       [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9*, DrawArgs&) { ASSERT_EQ(d->EndScene(), D3D_OK); }},
      {"no layout", {std::begin(kAll), std::end(kAll)},
       [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9*, DrawArgs&) { d->SetVertexDeclaration(nullptr); }},
      {"no primitives", {std::begin(kAll), std::end(kAll)},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.count = 0; }},
      {"unknown primitive type", {std::begin(kAll), std::end(kAll)},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.type = static_cast<D3DPRIMITIVETYPE>(7); }},
      {"no stream 0", {std::begin(kBuffered), std::end(kBuffered)},
       [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9*, DrawArgs&) { d->SetStreamSource(0, nullptr, 0, 0); }},
      {"layout reads stream 1, which has no buffer", {std::begin(kBuffered), std::end(kBuffered)},
       [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9* one, DrawArgs&) { d->SetVertexDeclaration(one); }},
      {"no indices", {DrawCall::Indexed},
       [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9*, DrawArgs&) { d->SetIndices(nullptr); }},
      {"vertices past the buffer", {DrawCall::Buffers},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.startVertex = 1; }},
      {"indices past the buffer", {DrawCall::Indexed},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.startIndex = 1; }},
      {"no vertex data", {std::begin(kUser), std::end(kUser)},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.vertices = nullptr; }},
      {"stride 0", {std::begin(kUser), std::end(kUser)},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.stride = 0; }},
      {"layout on stream 1", {std::begin(kUser), std::end(kUser)},
       [](IDirect3DDevice9* d, IDirect3DVertexDeclaration9* one, DrawArgs&) { d->SetVertexDeclaration(one); }},
      {"no index data", {DrawCall::IndexedUserPointer},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.indices = nullptr; }},
      {"colour format for the indices", {DrawCall::IndexedUserPointer},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.indexFormat = D3DFMT_A8R8G8B8; }},
      {"no vertices", {DrawCall::IndexedUserPointer},
       [](IDirect3DDevice9*, IDirect3DVertexDeclaration9*, DrawArgs& a) { a.numVertices = 0; }},
  };
  // Indexed by the numeric value of DrawCall, so the order must follow the enumeration.
  const char* const names[] = {"DrawPrimitive", "DrawIndexedPrimitive", "DrawPrimitiveUP", "DrawIndexedPrimitiveUP"};
  for (const Case& c : cases) {
    for (DrawCall call : c.calls) {
      SCOPED_TRACE(std::string(names[static_cast<int>(call)]) + ", " + c.what);
      // Fresh arguments for each round, so that a change made for one call does not reach the
      // next.
      DrawArgs args;
      args.vertices = kTriangle;
      args.indices = kIndices;
      Complete();
      // If the complete draw failed, the refusal below could have some other cause, so the test
      // stops here.
      ASSERT_EQ(Draw(call, args), D3D_OK) << "the complete draw";
      // The user-pointer draws leave stream 0 (and the indexed one the
      // indices) unset, so the set-up is made again before the change.
      ASSERT_EQ(dev->EndScene(), D3D_OK);
      Complete();
      c.change(dev, onStreamOne, args);
      EXPECT_EQ(Draw(call, args), D3DERR_INVALIDCALL);
      // In the other cases this closes the scene, so that Complete can open one in the next round.
      dev->EndScene();  // refused where the case ended the scene itself
    }
  }
}

TEST_F(DeviceTest, ImplicitSwapChain) {
  IDirect3DSwapChain9* chain = nullptr;
  // The device has just the one chain it was created with, at number 0.
  EXPECT_EQ(dev->GetSwapChain(1, &chain), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->GetSwapChain(0, &chain), D3D_OK);
  EXPECT_EQ(dev->AddRef(), 3u);  // the chain's reference counts on the device
  dev->Release();
  D3DPRESENT_PARAMETERS pp{};
  ASSERT_EQ(chain->GetPresentParameters(&pp), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 64u);
  IDirect3DSurface9* fromChain = nullptr;
  IDirect3DSurface9* fromDevice = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &fromChain), D3D_OK);
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &fromDevice), D3D_OK);
  // Both routes lead to the same back buffer, and each adds a reference that has to be given back
  // before the Reset.
  EXPECT_EQ(fromChain, fromDevice);
  fromChain->Release();
  fromDevice->Release();
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  D3DPRESENT_PARAMETERS again = Windowed(64, 48);
  EXPECT_EQ(dev->Reset(&again), D3DERR_INVALIDCALL);  // the program still holds the chain
  // Like the back buffer, the chain reports the device's count, and the 1 left is the program's
  // own reference.
  EXPECT_EQ(chain->Release(), 1u);
  again = Windowed(64, 48);
  EXPECT_EQ(dev->Reset(&again), D3D_OK);
}

// A fullscreen device draws its cursor over each presented frame, so the
// front buffer shows which image the device holds.
TEST_F(DeviceTest, CursorTakesACopyOfAnArgbImage) {
  // The fixture's device is windowed, on a handle that no window stands behind. This test needs a
  // fullscreen device on a real window, so the first device is removed.
  Destroy();
  UseMachine("");
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "D3D9CursorTest";
  RegisterClassA(&wc);  // fails harmlessly when already registered
  HWND hwnd = CreateWindowExA(0, "D3D9CursorTest", "cursor test", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                              nullptr, wc.hInstance, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode;
  // The size comes from the adapter's first mode, so the fullscreen creation does not ask for a
  // size the adapter lacks.
  ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 0, &mode), D3D_OK);
  // Fields that are not set stay zero: no depth buffer is made, and a back buffer count of 0 is
  // taken as 1.
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = FALSE;
  pp.BackBufferWidth = mode.Width;
  pp.BackBufferHeight = mode.Height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = hwnd;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);

  // Writes one colour to the 16 pixels of a 4 x 4 image. It is meant for 32-bit formats, hence
  // Pitch / 4. A failed lock ends the lambda but not the test.
  auto fill = [](IDirect3DSurface9* s, DWORD colour) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = colour;
    s->UnlockRect();
  };
  // Presents a blue frame and reads back the front buffer at (x, y).
  auto shown = [&](std::initializer_list<POINT> at) {
    std::vector<DWORD> colours;
    // Each call presents a new frame, so a cursor change made just before it is visible in the
    // result. After the blue clear, a pixel that is not blue must come from the cursor.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    IDirect3DSurface9* front = nullptr;
    // The front buffer is copied whole, as A8R8G8B8 into system memory, so the surface has the
    // size of the display mode.
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &front,
                                              nullptr),
              D3D_OK);
    // An empty result makes the caller's comparison fail, where going on would use a null surface.
    if (!front) return colours;
    D3DLOCKED_RECT lr;
    EXPECT_EQ(dev->GetFrontBufferData(0, front), D3D_OK);
    EXPECT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (POINT p : at) colours.push_back(static_cast<DWORD*>(lr.pBits)[p.y * lr.Pitch / 4 + p.x] & 0xFFFFFF);
    front->UnlockRect();
    front->Release();
    return colours;
  };

  // Opaque red, hot spot (1, 2), at (10, 20): it covers (9..12, 18..21).
  IDirect3DSurface9* image = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &image, nullptr), D3D_OK);
  fill(image, 0xFFFF0000);
  ASSERT_EQ(dev->SetCursorProperties(1, 2, image), D3D_OK);
  // ShowCursor returns the previous state, and the cursor starts hidden.
  EXPECT_EQ(dev->ShowCursor(TRUE), FALSE);
  dev->SetCursorPosition(10, 20, 0);
  // The image's top left lies at the position minus the hot spot, (10 - 1, 20 - 2) = (9, 18). The
  // first two probes are opposite corners of the image, and the last two lie one pixel outside it.
  const std::vector<DWORD> red = {0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF};
  EXPECT_EQ(shown({{9, 18}, {12, 21}, {13, 21}, {8, 18}}), red);

  // The source changed and then released: the cursor keeps the red copy.
  fill(image, 0xFF00FF00);
  image->Release();
  EXPECT_EQ(shown({{9, 18}, {12, 21}, {13, 21}, {8, 18}}), red);

  // Refused images leave the cursor as it was.
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &image, nullptr), D3D_OK);
  // Green, so that an image taken by mistake would show against the red.
  fill(image, 0xFF00FF00);
  // The image is 4 pixels wide and high, so a hot spot may run from 0 to 3 in each direction.
  EXPECT_EQ(dev->SetCursorProperties(4, 0, image), D3DERR_INVALIDCALL);  // hot spot outside the image
  EXPECT_EQ(dev->SetCursorProperties(0, 4, image), D3DERR_INVALIDCALL);
  image->Release();
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(4, 4, D3DFMT_R5G6B5, D3DPOOL_SCRATCH, &image, nullptr), D3D_OK);
  // The size and the hot spot are fine here, and it is the 16-bit format that is refused.
  EXPECT_EQ(dev->SetCursorProperties(0, 0, image), D3DERR_INVALIDCALL);
  image->Release();
  EXPECT_EQ(dev->SetCursorProperties(0, 0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(shown({{9, 18}, {12, 21}, {13, 21}, {8, 18}}), red);

  // Hidden, the frame is all blue.
  EXPECT_EQ(dev->ShowCursor(FALSE), TRUE);
  EXPECT_EQ(shown({{9, 18}, {12, 21}}), std::vector<DWORD>({0x0000FF, 0x0000FF}));

  // The device uses the window, so it goes first. Destroy clears both pointers, so the TearDown
  // that follows finds nothing more to release.
  Destroy();
  DestroyWindow(hwnd);
}

TEST_F(DeviceTest, BadArgumentsAreRefused) {
  void* p = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  // The sizes 48 and 12 are what the lock cases exceed: 40 + 16 = 56 and offset 49 for the vertex
  // buffer, 14 bytes for the index buffer.
  ASSERT_EQ(dev->CreateVertexBuffer(48, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
  // The out pointers start null, and those checked after the loop must still be null there, so a
  // refused creation has handed nothing out.
  IDirect3DVertexBuffer9* vbOut = nullptr;
  IDirect3DIndexBuffer9* ibOut = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DSurface9* surface = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DStateBlock9* sb = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  DWORD value;
  float f[8] = {};  // room for the two constants a refused call would read
  D3DLIGHT9 light{};
  D3DDISPLAYMODE mode{};
  D3DMATRIX m{};
  // One column wider than the 64-pixel back buffer. The viewport after it has a good size but a
  // depth range that ends above 1.
  const D3DVIEWPORT9 tooWide = {0, 0, 65, 48, 0.0f, 1.0f};
  const D3DVIEWPORT9 badDepth = {0, 0, 64, 48, 0.5f, 1.5f};
  // Type 99 here and usage 42 below are outside the defined values. The rest of each element is
  // good and both lists are properly ended, so nothing else can cause the refusal.
  const D3DVERTEXELEMENT9 badType[] = {{0, 0, 99, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  const D3DVERTEXELEMENT9 badUsage[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, 42, 0}, D3DDECL_END()};
  const DWORD notAShader[] = {0xFFFF0200, 0x0000FFFF};

  // The calls run here, one after another, while the table is built; the loop below just compares
  // the results. Some cases rest on arithmetic: a 16 x 16 texture has five levels (16, 8, 4, 2,
  // 1), so six are refused. Two constants from 255 on would end at 256, one past the last. 4 +
  // 0xFFFFFFFF wraps to 3 in 32 bits, so the range check must not rely on a plain sum. A
  // D3DFVF_XYZ vertex needs 12 bytes, so 8 are too few.
  const struct {
    const char* what;
    HRESULT got;
  } cases[] = {
      {"lock past the end", vb->Lock(40, 16, &p, 0)},
      {"lock offset past the end", vb->Lock(49, 0, &p, 0)},
      {"lock without an out pointer", vb->Lock(0, 0, nullptr, 0)},
      {"index lock past the end", ib->Lock(0, 14, &p, 0)},
      {"unknown render state", dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 0)},
      {"undefined render state number", dev->SetRenderState(static_cast<D3DRENDERSTATETYPE>(10), 0)},
      {"render state without out pointer", dev->GetRenderState(D3DRS_ZENABLE, nullptr)},
      {"unknown stage state", dev->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(12), 0)},
      {"stage 8", dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE)},
      {"sampler 16", dev->SetSamplerState(16, D3DSAMP_MAGFILTER, D3DTEXF_POINT)},
      {"unknown sampler state", dev->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(14), &value)},
      {"texture of width 0", dev->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)},
      {"texture of height 0", dev->CreateTexture(16, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)},
      {"texture above the maximum", dev->CreateTexture(8192, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)},
      {"too many levels", dev->CreateTexture(16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)},
      {"compressed texture", dev->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex, nullptr)},
      {"dynamic managed texture", dev->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr)},
      {"texture without out pointer", dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr)},
      {"empty vertex buffer", dev->CreateVertexBuffer(0, 0, 0, D3DPOOL_MANAGED, &vbOut, nullptr)},
      {"buffer shorter than its FVF", dev->CreateVertexBuffer(8, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vbOut, nullptr)},
      {"scratch vertex buffer", dev->CreateVertexBuffer(48, 0, 0, D3DPOOL_SCRATCH, &vbOut, nullptr)},
      {"index format", dev->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &ibOut, nullptr)},
      {"managed offscreen surface", dev->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &surface, nullptr)},
      {"offscreen surface of size 0", dev->CreateOffscreenPlainSurface(0, 8, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr)},
      {"declaration type", dev->CreateVertexDeclaration(badType, &decl)},
      {"declaration usage", dev->CreateVertexDeclaration(badUsage, &decl)},
      {"declaration without elements", dev->CreateVertexDeclaration(nullptr, &decl)},
      {"pixel-shader tokens as vertex shader", dev->CreateVertexShader(notAShader, &vs)},
      {"shader without tokens", dev->CreateVertexShader(nullptr, &vs)},
      {"pixel shader", dev->SetPixelShader(reinterpret_cast<IDirect3DPixelShader9*>(8))},
      {"constant past 256", dev->SetVertexShaderConstantF(255, f, 2)},
      {"constant count overflow", dev->SetVertexShaderConstantF(4, f, 0xFFFFFFFFu)},
      {"constants without data", dev->SetVertexShaderConstantF(0, nullptr, 1)},
      {"stream 16", dev->SetStreamSource(16, nullptr, 0, 0)},
      {"stream source without out pointers", dev->GetStreamSource(0, nullptr, nullptr, nullptr)},
      {"transform 4", dev->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), &m)},
      {"transform without matrix", dev->SetTransform(D3DTS_VIEW, nullptr)},
      {"viewport beyond the target", dev->SetViewport(&tooWide)},
      {"viewport depth range", dev->SetViewport(&badDepth)},
      {"viewport without out pointer", dev->GetViewport(nullptr)},
      {"light never set", dev->GetLight(3, &light)},
      {"light without data", dev->SetLight(0, nullptr)},
      {"material without data", dev->SetMaterial(nullptr)},
      {"reserved FVF bit", dev->SetFVF(D3DFVF_XYZ | 0x2000)},
      {"state block type", dev->CreateStateBlock(static_cast<D3DSTATEBLOCKTYPE>(7), &sb)},
      {"end without begin", dev->EndStateBlock(&sb)},
      {"back buffer 1", dev->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &surface)},
      {"back buffer without out pointer", dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, nullptr)},
      {"render target without out pointer", dev->GetRenderTarget(0, nullptr)},
      {"null render target 0", dev->SetRenderTarget(0, nullptr)},
      {"caps without out pointer", dev->GetDeviceCaps(nullptr)},
      {"display mode of swap chain 1", dev->GetDisplayMode(1, &mode)},
      {"Direct3D without out pointer", dev->GetDirect3D(nullptr)},
      {"reset without parameters", dev->Reset(nullptr)},
      {"cube texture", dev->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, D3DERR_INVALIDCALL) << c.what;
  EXPECT_EQ(vbOut, nullptr);
  EXPECT_EQ(ibOut, nullptr);
  EXPECT_EQ(tex, nullptr);
  EXPECT_EQ(decl, nullptr);
  EXPECT_EQ(vs, nullptr);
  EXPECT_EQ(sb, nullptr);
  EXPECT_EQ(cube, nullptr);
  // p went to the failing locks, and none of them may have handed out memory.
  EXPECT_EQ(p, nullptr);
  // With these two released the device's count must reach 0 in TearDown, which would also reveal
  // an object left behind by a refused call.
  vb->Release();
  ib->Release();
}

}  // namespace
