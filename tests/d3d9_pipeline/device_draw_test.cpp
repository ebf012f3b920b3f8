// The device's Draw* methods end to end: bindings and argument checks, the
// fixed-function default case, shaders on FVF and declaration data, the
// pretransformed bypass, and HAL against REF on the same scene.
#include <windows.h>
#include <d3d9.h>

#include "d3d9/pipeline/thread_pool.h"
#include "d3d9/resources.h"
#include "tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tok;

namespace {

// Twelve bytes, the layout of D3DFVF_XYZ; sizeof(Xyz) is passed as the stream stride, so an added
// member would break the match.
struct Xyz {
  float x, y, z;
};
// Twenty bytes in the order D3DFVF_XYZRHW | D3DFVF_DIFFUSE asks for: screen position, rhw, then
// the packed colour.
struct Tl {
  float x, y, z, rhw;
  DWORD colour;
};

// With no transforms set these are clip-space corners that fill the viewport. They run
// counter-clockwise with y up, so the default cull mode drops the quad and tests that want to see
// it set D3DCULL_NONE.
const Xyz kQuad[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
// Both triangles share the diagonal 0-2 and have the same winding, so culling keeps or drops them
// together.
const WORD kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

// The worked example: m4x4 by c4..c7, colour from c8.
const std::vector<DWORD> kShader = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                                    0x800F0001, 0x90E40000, 0xA0E40004, 0x00000001, 0xC00F0000,
                                    0x80E40001, 0x00000001, 0xD00F0000, 0xA0E40008, 0x0000FFFF};

// The static initialiser registers the class and creates the window on the first call only; later
// tests get the same handle, which outlives their devices.
HWND TestWindow() {
  static HWND hwnd = [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "velpin_draw_test";
    RegisterClassA(&wc);
    return CreateWindowExA(0, "velpin_draw_test", "draw test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                           wc.hInstance, nullptr);
  }();
  return hwnd;
}

// A windowed 64 x 48 device with a D24S8 depth buffer.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Create(D3DDEVTYPE_HAL); }
  void TearDown() override { Destroy(); }
  // Destroys any current device first, so a test can call it again to change the device type.
  // Resources made on the old device must be released before that, or the count check in Destroy
  // fails.
  void Create(D3DDEVTYPE type) {
    Destroy();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = TestWindow();
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    const DWORD vp = type == D3DDEVTYPE_HAL ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    ASSERT_EQ(d3d->CreateDevice(0, type, TestWindow(), vp, &pp, &dev), D3D_OK);
  }
  // Releases the device before the IDirect3D9 object and expects the count to reach 0, which turns
  // a forgotten Release in a test into a failure. Clearing the pointers makes a second call do
  // nothing, as when Create runs on a fresh fixture.
  void Destroy() {
    if (dev) {
      EXPECT_EQ(dev->Release(), 0u) << "objects left alive by the test";
    }
    dev = nullptr;
    if (d3d) d3d->Release();
    d3d = nullptr;
  }
  // Reads one pixel straight from the back buffer's memory, without LockRect. The offset is y *
  // pitch + x * 4, as X8R8G8B8 takes four bytes. The top byte carries no colour, so callers mask
  // with 0xFFFFFF. Coordinates are not checked: x must stay below 64 and y below 48.
  DWORD BackPixel(UINT x, UINT y) {
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    auto* s = velpin::d3d9::AsSurface(back);
    DWORD v = 0;
    std::memcpy(&v, s->Bits() + y * s->Pitch() + x * 4, 4);
    // GetBackBuffer added a reference; keeping it would upset the count in Destroy.
    back->Release();
    return v;
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

class DrawTest : public DeviceTest {
 protected:
  // Depth is reset to 1.0 along with the colour, so the quads at z 0 or 0.5 pass the depth test.
  void Clear(DWORD colour) { ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f, 0), D3D_OK); }
  // Fills vb and ib with the shared quad. It overwrites both pointers, so they must be null on
  // entry; a test that changes devices calls ReleaseAll first.
  void MakeQuadBuffers() {
    ASSERT_EQ(dev->CreateVertexBuffer(sizeof kQuad, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, kQuad, sizeof kQuad);
    vb->Unlock();
    ASSERT_EQ(dev->CreateIndexBuffer(sizeof kQuadIndices, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
    ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, kQuadIndices, sizeof kQuadIndices);
    ib->Unlock();
  }
  // Safe to repeat, since the pointers are nulled; the device test for HAL and REF calls it
  // between passes and TearDown calls it again.
  void ReleaseAll() {
    if (vb) vb->Release();
    if (ib) ib->Release();
    if (vs) vs->Release();
    vb = nullptr;
    ib = nullptr;
    vs = nullptr;
  }
  // The buffers and shader go first because the base class expects the device's count to drop to
  // 0.
  void TearDown() override {
    ReleaseAll();
    DeviceTest::TearDown();
  }
  // Collects 64 x 48 = 3072 colours row by row. The top byte is masked out, so two frames compare
  // equal on colour alone.
  std::vector<DWORD> Frame() {
    std::vector<DWORD> px;
    for (UINT y = 0; y < 48; ++y)
      for (UINT x = 0; x < 64; ++x) px.push_back(BackPixel(x, y) & 0xFFFFFF);
    return px;
  }
  IDirect3DVertexBuffer9* vb = nullptr;
  IDirect3DIndexBuffer9* ib = nullptr;
  IDirect3DVertexShader9* vs = nullptr;
};

}  // namespace

TEST_F(DrawTest, FixedFunctionDefaultsGiveABlackQuadThatIsCulled) {
  MakeQuadBuffers();
  // The stream, index and layout calls below have no checks of their own; a wrong binding shows up
  // in the draw result or the pixels.
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Clear(0xFF000080);
  dev->SetVertexShader(nullptr);
  dev->SetFVF(D3DFVF_XYZ);
  dev->SetStreamSource(0, vb, 0, sizeof(Xyz));
  dev->SetIndices(ib);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(BackPixel(32, 24) & 0xFFFFFF, 0x000080u);  // counter-clockwise on screen: culled
  // The same draw again with culling off: the pixel changing from blue to black proves that
  // culling, not a lost draw, left the background in place the first time.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  EXPECT_EQ(BackPixel(32, 24) & 0xFFFFFF, 0x000000u);  // lit black: no lights, zero material
  EXPECT_EQ(BackPixel(0, 0) & 0xFFFFFF, 0x000000u);    // the quad spans the viewport
  dev->EndScene();
}

TEST_F(DrawTest, ShaderOnFvfDataSameOnHalAndRef) {
  std::vector<DWORD> frames[2];
  // Small as it is, HAL's draw goes through the tiles on the worker threads.
  const std::uint64_t threshold = velpin::d3d9::pipeline::ParallelPixelThreshold();
  velpin::d3d9::pipeline::SetParallelPixelThreshold(0);
  for (int pass = 0; pass < 2; ++pass) {
    // On the second pass the buffers and shader still belong to the HAL device, so they must go
    // before Create destroys it.
    ReleaseAll();
    Create(pass == 0 ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF);
    MakeQuadBuffers();
    ASSERT_EQ(dev->CreateVertexShader(kShader.data(), &vs), D3D_OK);
    // c4..c7: scale by 0.5 (transposed), c8 green.
    const float m[4][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float green[4] = {0, 1, 0, 1};
    // Four registers from c4 hold the rows the shader's m4x4 reads. A corner (1, 1, 0, 1) becomes
    // (0.5, 0.5, 0, 1).
    dev->SetVertexShaderConstantF(4, &m[0][0], 4);
    dev->SetVertexShaderConstantF(8, green, 1);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    Clear(0xFF000080);
    dev->SetVertexShader(vs);
    dev->SetFVF(D3DFVF_XYZ);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetStreamSource(0, vb, 0, sizeof(Xyz));
    dev->SetIndices(ib);
    EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    dev->EndScene();
    // Half the viewport in each direction: x 16..47, y 12..35.
    EXPECT_EQ(BackPixel(16, 12) & 0xFFFFFF, 0x00FF00u);
    // Clip x -0.5 and 0.5 map to (x + 1) * 32 = 16 and 48, and y to 12 and 36. The left and top
    // edges belong to the quad, the right and bottom ones do not, so (47, 35) is the last green
    // pixel.
    EXPECT_EQ(BackPixel(47, 35) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(BackPixel(15, 24) & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(BackPixel(48, 24) & 0xFFFFFF, 0x000080u);
    EXPECT_EQ(BackPixel(32, 36) & 0xFFFFFF, 0x000080u);
    // The pixels are copied out now because the next pass replaces the device and its back buffer.
    frames[pass] = Frame();
  }
  // Puts back the value read before the loop, so later tests do not run with a threshold of 0.
  velpin::d3d9::pipeline::SetParallelPixelThreshold(threshold);
  EXPECT_EQ(frames[0], frames[1]);
}

TEST_F(DrawTest, PretransformedVerticesBypassTheShader) {
  ASSERT_EQ(dev->CreateVertexShader(kShader.data(), &vs), D3D_OK);
  // Pixel centres lie on whole coordinates, so edges at -0.5 and 9.5 cover exactly pixels 0..9.
  // The strip order is top left, top right, bottom left, bottom right, clockwise on screen, and
  // survives the default culling.
  const Tl quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000}, {9.5f, -0.5f, 0.5f, 1, 0xFFFF0000},
                      {-0.5f, 9.5f, 0.5f, 1, 0xFFFF0000}, {9.5f, 9.5f, 0.5f, 1, 0xFFFF0000}};
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Clear(0xFF000080);
  // The shader stays bound on purpose: if it ran, the positions would go through c4..c7 and the
  // colour would come from c8 instead of the red in the vertices.
  dev->SetVertexShader(vs);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Tl)), D3D_OK);
  dev->EndScene();
  EXPECT_EQ(BackPixel(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(BackPixel(9, 9) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(BackPixel(10, 9) & 0xFFFFFF, 0x000080u);
  // Starts from a non-null pointer, so the null check below can pass only if GetStreamSource wrote
  // to it. The value is never dereferenced.
  IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  UINT offset = 1, stride = 1;
  EXPECT_EQ(dev->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
  EXPECT_EQ(stream, nullptr);  // a user-pointer draw leaves stream 0 unset
}

TEST_F(DrawTest, DeclarationWithColourAndTexture) {
  // Stream 0: position; stream 1: colour and texture coordinates.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                        {1, 4, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  // A shader passing colour and texture coordinates through.
  auto t = Cat({{kVersion}, Dcl(0, 0, 0), Dcl(10, 0, 1), Dcl(5, 0, 2),
                {MOV, Dst(RAST, 0), Src(V, 0), MOV, Dst(ATTR, 0), Src(V, 1), MOV, Dst(TEX, 0), Src(V, 2)}, {kEnd}});
  // Stored in the fixture's vs, so TearDown releases it.
  ASSERT_EQ(dev->CreateVertexShader(t.data(), &vs), D3D_OK);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  static_cast<DWORD*>(lr.pBits)[0] = 0xFFFFFFFF;
  static_cast<DWORD*>(lr.pBits)[1] = 0xFF00FFFF;  // right half: no red
  tex->UnlockRect(0);
  // Matches stream 1 of the declaration: colour at offset 0, texture coordinates at offset 4,
  // twelve bytes in total.
  struct Attr {
    DWORD colour;
    float u, v;
  };
  // In the order of kQuad, u is 0 at the two left corners and 1 at the two right ones, so the
  // texture's two texels split the viewport at x 32. The colour is the same at all four corners
  // and interpolates to itself.
  const Attr attrs[4] = {{0xFF8080FF, 0, 0}, {0xFF8080FF, 1, 0}, {0xFF8080FF, 1, 1}, {0xFF8080FF, 0, 1}};
  IDirect3DVertexBuffer9* vb2 = nullptr;
  // The FVF argument is 0 because the declaration describes this buffer's contents.
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof attrs, 0, 0, D3DPOOL_MANAGED, &vb2, nullptr), D3D_OK);
  void* p = nullptr;
  vb2->Lock(0, 0, &p, 0);
  std::memcpy(p, attrs, sizeof attrs);
  vb2->Unlock();
  MakeQuadBuffers();
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Clear(0xFF000000);
  dev->SetVertexDeclaration(decl);
  dev->SetVertexShader(vs);
  dev->SetStreamSource(0, vb, 0, sizeof(Xyz));
  dev->SetIndices(ib);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Stream 1 missing: the draw fails and draws nothing.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  // The cleared colour must still be there, so the refusal came before any pixel was written.
  EXPECT_EQ(BackPixel(10, 10) & 0xFFFFFF, 0u);
  // Only now is the second stream bound; the draw that was refused above is repeated and succeeds.
  dev->SetStreamSource(1, vb2, 0, sizeof(Attr));
  dev->SetTexture(0, tex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
  dev->EndScene();
  // Left half: texel white x colour (0x80, 0x80, 0xFF); right half: no red.
  EXPECT_EQ(BackPixel(10, 24) & 0xFFFFFF, 0x8080FFu);
  // Pixel 50 has u of about 0.78 and takes texel 1, 0x00FFFF. Modulated with 0x8080FF that gives
  // red 0, green 0x80 and blue 0xFF.
  EXPECT_EQ(BackPixel(50, 24) & 0xFFFFFF, 0x0080FFu);
  // The fixture releases only vb, ib and vs, so the objects local to this test are unbound and
  // released here.
  dev->SetTexture(0, nullptr);
  dev->SetStreamSource(1, nullptr, 0, 0);
  dev->SetVertexDeclaration(nullptr);
  vb2->Release();
  tex->Release();
  decl->Release();
}

TEST_F(DrawTest, BadDrawsAreRefusedOrHarmless) {
  MakeQuadBuffers();
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // No layout at all.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  // The steps add one missing binding at a time, so each refusal has a single cause; moving a Set
  // call up would make an earlier check meaningless.
  dev->SetFVF(D3DFVF_XYZ);
  // No stream.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  dev->SetStreamSource(0, vb, 0, sizeof(Xyz));
  // Vertices past the buffer end.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);
  // A strip of n triangles reads n + 2 vertices, here 0xFFFFFFF2. The range check must hold for
  // counts this close to the 32-bit limit, where a product with the stride no longer fits.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0xFFFFFFF0u), D3DERR_INVALIDCALL);
  // Two strip triangles need 2 + 2 = 4 vertices, exactly what the buffer holds, so the limit
  // itself is accepted.
  EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // No index buffer, indices past its end, base vertex sending indices out of range.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  dev->SetIndices(ib);
  // Two triangles from index 3 read indices 3..8, but the buffer ends at 5.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
  // Here the start index 7 is itself past the end, so a "remaining indices" subtraction, 6 - 7,
  // would go below zero.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 7, 1), D3DERR_INVALIDCALL);
  // Unlike the index range, the vertices reached through the base are not grounds for refusal:
  // index 0 becomes vertex 1000 of a four-vertex buffer and the call still returns D3D_OK.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1000, 0, 4, 0, 2), D3D_OK);
  // A negative base is a valid argument; index 0 becomes vertex -2, while index 2 lands on vertex
  // 0.
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, -2, 0, 4, 0, 2), D3D_OK);
  // User-pointer indices that point far past the vertices.
  const WORD wild[3] = {0, 60000, 2};
  // Index 60000 exceeds the four vertices given, yet the call succeeds; the next call differs only
  // in the index format and is refused for it.
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, wild, D3DFMT_INDEX16, kQuad, sizeof(Xyz)), D3D_OK);
  EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, wild, D3DFMT_A8R8G8B8, kQuad, sizeof(Xyz)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 12), D3DERR_INVALIDCALL);
  // D3DPRIMITIVETYPE runs from 1 to 6, so 9 names no primitive.
  EXPECT_EQ(dev->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(9), 0, 1), D3DERR_INVALIDCALL);
  dev->EndScene();
  // Takes vb and ib off the device before TearDown releases them.
  dev->SetStreamSource(0, nullptr, 0, 0);
  dev->SetIndices(nullptr);
}

TEST_F(DrawTest, FixedFunctionTexturedWith32BitIndicesAndABaseVertex) {
  // Two unused vertices first: base vertex 2 skips them.
  struct Vtx {
    float x, y, z, u, v;
  };
  // With base 2, indices 0..3 pick vertices 2..5: top left, top right, bottom left, bottom right.
  // If the base were ignored, the corners at (9, 9, 9) would be used and the quadrant colours
  // would not come out.
  const Vtx verts[6] = {{9, 9, 9, 0, 0}, {9, 9, 9, 0, 0}, {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  const DWORD idx[6] = {0, 1, 2, 2, 1, 3};
  // Kept apart from the fixture's ib, so this test has to release it; vb is the fixture's and is
  // left to TearDown.
  IDirect3DIndexBuffer9* ib32 = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(sizeof verts, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateIndexBuffer(sizeof idx, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib32, nullptr), D3D_OK);
  void* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, verts, sizeof verts);
  vb->Unlock();
  ib32->Lock(0, 0, &p, 0);
  std::memcpy(p, idx, sizeof idx);
  ib32->Unlock();
  // 2 x 2 texels: red, green / blue, white; point sampled.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  auto* row0 = static_cast<DWORD*>(lr.pBits);
  // Row 1 is found through Pitch, since a locked row may be longer than its two texels.
  auto* row1 = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + lr.Pitch);
  row0[0] = 0xFF0000;
  row0[1] = 0x00FF00;
  row1[0] = 0x0000FF;
  row1[1] = 0xFFFFFF;
  tex->UnlockRect(0);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Clear(0xFF000000);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
  // With lighting off and no colour in the vertices, diffuse is white, so the default modulate
  // stage leaves the texels unchanged. Lit, the quad would come out black, as in the first test.
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetStreamSource(0, vb, 0, sizeof(Vtx));
  dev->SetIndices(ib32);
  dev->SetTexture(0, tex);
  EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 0, 2), D3D_OK);
  dev->EndScene();
  // Clockwise on screen, so the default culling keeps it; the quadrants show the texels.
  EXPECT_EQ(BackPixel(10, 10) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(BackPixel(50, 10) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(BackPixel(10, 40) & 0xFFFFFF, 0x0000FFu);
  // Pixel (50, 40) has u of about 0.78 and v of about 0.83, which selects texel (1, 1).
  EXPECT_EQ(BackPixel(50, 40) & 0xFFFFFF, 0xFFFFFFu);
  dev->SetTexture(0, nullptr);
  dev->SetIndices(nullptr);
  dev->SetStreamSource(0, nullptr, 0, 0);
  tex->Release();
  ib32->Release();
}

TEST_F(DrawTest, LinesAndPointsThroughTheDevice) {
  // Three points make two strip segments that meet at (12, 3): ten pixels right, then five down.
  const Tl line[3] = {{2, 3, 0.5f, 1, 0xFFFFFFFF}, {12, 3, 0.5f, 1, 0xFFFFFFFF}, {12, 8, 0.5f, 1, 0xFFFFFFFF}};
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  Clear(0xFF000000);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_LINESTRIP, 2, line, sizeof(Tl)), D3D_OK);
  const Tl point = {30, 30, 0.5f, 1, 0xFFFF0000};
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(Tl)), D3D_OK);
  dev->EndScene();
  // Both ends are included: the shared corner must be filled, and (12, 8) shows that the last
  // pixel of the strip is drawn.
  for (int x = 2; x <= 12; ++x) EXPECT_EQ(BackPixel(x, 3) & 0xFFFFFF, 0xFFFFFFu) << x;
  for (int y = 3; y <= 8; ++y) EXPECT_EQ(BackPixel(12, y) & 0xFFFFFF, 0xFFFFFFu) << y;
  EXPECT_EQ(BackPixel(13, 3) & 0xFFFFFF, 0u);
  EXPECT_EQ(BackPixel(30, 30) & 0xFFFFFF, 0xFF0000u);
  // The default point size is 1, so the neighbour stays black.
  EXPECT_EQ(BackPixel(31, 30) & 0xFFFFFF, 0u);
}

// Draws wait in HAL's queue, and a draw into the pixels of a texture that an
// earlier recorded draw samples must not run before it: the earlier draw sees
// the texture as it was. With one thread the tiles run in order, so a draw
// into tile 0 of the texture would otherwise land before a sample taken for
// tile 1 of the other target.
TEST_F(DrawTest, DrawIntoATextureAfterADrawSamplingItKeepsTheOrder) {
  namespace pl = velpin::d3d9::pipeline;
  pl::SetThreadCount(1);
  IDirect3DTexture9* tex = nullptr;
  IDirect3DSurface9 *texSurface = nullptr, *target = nullptr, *back = nullptr, *depth = nullptr;
  ASSERT_EQ(dev->CreateTexture(128, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  ASSERT_EQ(tex->GetSurfaceLevel(0, &texSurface), D3D_OK);
  ASSERT_EQ(dev->CreateRenderTarget(128, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr), D3D_OK);
  // The back buffer and depth surface are fetched so that they can be bound again at the end; both
  // getters add a reference that is released there.
  ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
  ASSERT_EQ(dev->GetDepthStencilSurface(&depth), D3D_OK);
  // The 64 x 48 depth buffer is smaller than the 128 x 64 targets and cannot be used with them.
  dev->SetDepthStencilSurface(nullptr);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The texture starts fully green and the target fully black, so the later colours tell which
  // draw reached which pixels.
  dev->SetRenderTarget(0, texSurface);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  dev->SetRenderTarget(0, target);
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // The right half of the target shows the texture's left half, still green.
  struct Tex {
    float x, y, z, rhw, u, v;
  };
  // Covers target pixels 64..127 with u from 0 to 0.5, so target pixel 96 takes its colour from
  // texel 32, inside the half that is overdrawn next.
  const Tex sampled[4] = {{63.5f, -0.5f, 0.5f, 1, 0, 0}, {127.5f, -0.5f, 0.5f, 1, 0.5f, 0},
                          {63.5f, 63.5f, 0.5f, 1, 0, 1}, {127.5f, 63.5f, 0.5f, 1, 0.5f, 1}};
  dev->SetTexture(0, tex);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, sampled, sizeof(Tex)), D3D_OK);
  // Unbound before the texture becomes the render target, so the second draw does not also sample
  // the surface it writes. The first draw must keep what it needs from the binding in force when
  // it was issued.
  dev->SetTexture(0, nullptr);
  // Then the texture's left half turns blue.
  const Tl blue[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF0000FF}, {63.5f, -0.5f, 0.5f, 1, 0xFF0000FF},
                      {-0.5f, 63.5f, 0.5f, 1, 0xFF0000FF}, {63.5f, 63.5f, 0.5f, 1, 0xFF0000FF}};
  dev->SetRenderTarget(0, texSurface);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, blue, sizeof(Tl)), D3D_OK);
  dev->EndScene();
  // Does what BackPixel does for a surface of the caller's choice, with the top byte already
  // masked out.
  auto pixel = [](IDirect3DSurface9* s, UINT x, UINT y) {
    auto* view = velpin::d3d9::AsSurface(s);
    DWORD v = 0;
    std::memcpy(&v, view->Bits() + y * view->Pitch() + x * 4, 4);
    return v & 0xFFFFFF;
  };
  // The deciding check: this pixel came from texel (32, 32), which ends up blue, so green means
  // the sample was taken before the second draw wrote there.
  EXPECT_EQ(pixel(target, 96, 32), 0x00FF00u);
  EXPECT_EQ(pixel(target, 32, 32), 0x000000u);
  EXPECT_EQ(pixel(texSurface, 32, 32), 0x0000FFu);
  // The blue quad ends at x 63, so the texture's right half keeps its clear colour.
  EXPECT_EQ(pixel(texSurface, 96, 32), 0x00FF00u);
  // The device's own surfaces go back before the test's are released, so the texture and target
  // are no longer bound when their last references are dropped.
  dev->SetRenderTarget(0, back);
  dev->SetDepthStencilSurface(depth);
  back->Release();
  depth->Release();
  target->Release();
  texSurface->Release();
  tex->Release();
  pl::SetThreadCount(0);
}
