// Buffers, textures, surfaces, vertex declarations and shaders.
#include "d3d9_fixture.h"

#include <cstring>
#include <vector>

using namespace d3d9test;

namespace {

// Exercises the objects a device creates, from buffers and textures to declarations and shaders,
// along with the state that is set on the device itself. A typical test creates an object, reads
// its description back, writes through a lock or a setter, tries the nearest invalid argument and
// releases it. The fixture supplies dev, and its Create call switches to a device on another
// described machine. Where the public interface shows too little, the tests look inside through
// helpers such as AsSurface and FvfToElements.
TEST_F(DeviceTest, VertexBufferLocks) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(dev->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_MANAGED, &vb, nullptr),
            D3D_OK);
  D3DVERTEXBUFFER_DESC desc;
  ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 96u);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.FVF, DWORD{D3DFVF_XYZ | D3DFVF_NORMAL});
  EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);

  void* whole = nullptr;
  void* part = nullptr;
  // Offset 0 with size 0 locks the whole buffer. The address is kept after Unlock and compared
  // with a later lock, so the test relies on the storage staying in place between locks.
  ASSERT_EQ(vb->Lock(0, 0, &whole, 0), D3D_OK);
  std::memset(whole, 0xAB, 96);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  // Size 0 with an offset locks to the end; the full length also works.
  ASSERT_EQ(vb->Lock(24, 0, &part, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<std::uint8_t*>(part), static_cast<std::uint8_t*>(whole) + 24);
  // A lock at offset 24 of 96 bytes leaves 72, so index 71 is the last byte of the buffer.
  EXPECT_EQ(static_cast<std::uint8_t*>(part)[71], 0xAB);
  vb->Unlock();
  EXPECT_EQ(vb->Lock(0, 96, &part, 0), D3D_OK);
  vb->Unlock();
  EXPECT_EQ(vb->Lock(96, 0, &part, 0), D3D_OK);  // an empty lock at the very end
  vb->Unlock();
  // One byte past the end must fail, and the output, which still held the previous lock's address,
  // must be cleared.
  EXPECT_EQ(vb->Lock(0, 97, &part, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(part, nullptr);
  // In 32 bits, 0xFFFFFFF0 + 0x20 wraps round to 0x10, which is below 96. A range check that
  // simply adds offset and size would let this through.
  EXPECT_EQ(vb->Lock(0xFFFFFFF0u, 0x20, &part, 0), D3DERR_INVALIDCALL);
  vb->Release();

  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(dev->CreateIndexBuffer(12, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
  D3DINDEXBUFFER_DESC idesc;
  ASSERT_EQ(ib->GetDesc(&idesc), D3D_OK);
  EXPECT_EQ(idesc.Format, D3DFMT_INDEX32);
  // A 32-bit index takes 4 bytes, so the 12-byte buffer holds three.
  EXPECT_EQ(velpin::d3d9::AsIndexBuffer(ib)->IndexSize(), 4u);
  ib->Release();
}

TEST_F(DeviceTest, TextureMipChainAndLocks) {
  IDirect3DTexture9* tex = nullptr;
  // A level count of 0 asks for the full chain down to 1 x 1.
  ASSERT_EQ(dev->CreateTexture(20, 6, 0, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  ASSERT_EQ(tex->GetLevelCount(), 5u);  // 20x6, 10x3, 5x1, 2x1, 1x1
  // Each side is halved and rounded down but never goes below 1: 20, 10, 5, 2, 1 against 6, 3, 1,
  // 1, 1. The longer side decides the number of levels.
  const UINT sizes[5][2] = {{20, 6}, {10, 3}, {5, 1}, {2, 1}, {1, 1}};
  for (UINT i = 0; i < 5; ++i) {
    D3DSURFACE_DESC d;
    ASSERT_EQ(tex->GetLevelDesc(i, &d), D3D_OK);
    EXPECT_EQ(d.Width, sizes[i][0]);
    EXPECT_EQ(d.Height, sizes[i][1]);
    EXPECT_EQ(d.Format, D3DFMT_R5G6B5);
  }
  D3DSURFACE_DESC d;
  EXPECT_EQ(tex->GetLevelDesc(5, &d), D3DERR_INVALIDCALL);

  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(2, &lr, nullptr, 0), D3D_OK);
  // Level 2 is 5 pixels wide at 2 bytes each, so a row needs 10 bytes. As the pitch must also be a
  // multiple of 4, it is at least 12.
  EXPECT_GE(lr.Pitch, 10);
  EXPECT_EQ(lr.Pitch % 4, 0);
  EXPECT_EQ(tex->LockRect(2, &lr, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  EXPECT_EQ(tex->UnlockRect(2), D3D_OK);
  EXPECT_EQ(tex->UnlockRect(2), D3DERR_INVALIDCALL);  // unlocking twice fails harmlessly

  // A sub-rectangle lock points at its first pixel with the level's pitch.
  D3DLOCKED_RECT all, sub;
  // Records the base address and pitch for the comparison below. It is unlocked at once because a
  // level that is already locked refuses a second lock.
  ASSERT_EQ(tex->LockRect(0, &all, nullptr, 0), D3D_OK);
  tex->UnlockRect(0);
  const RECT r = {3, 2, 7, 5};
  ASSERT_EQ(tex->LockRect(0, &sub, &r, 0), D3D_OK);
  // The rectangle starts at x = 3, y = 2: two rows down, then three pixels of 2 bytes each.
  EXPECT_EQ(static_cast<std::uint8_t*>(sub.pBits), static_cast<std::uint8_t*>(all.pBits) + 2 * all.Pitch + 3 * 2);
  tex->UnlockRect(0);
  // The right edge of 21 is one past the width of 20, so the rectangle is refused although most of
  // it lies inside.
  const RECT outside = {18, 0, 21, 2};
  EXPECT_EQ(tex->LockRect(0, &sub, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(sub.pBits, nullptr);
  EXPECT_EQ(tex->LockRect(9, &sub, nullptr, 0), D3DERR_INVALIDCALL);

  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level), D3D_OK);
  IDirect3DTexture9* container = nullptr;
  // GetContainer hands out its own reference to the texture. It must be released along with the
  // level for the final count to reach 0.
  ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
  EXPECT_EQ(container, tex);
  container->Release();
  level->Release();
  EXPECT_EQ(tex->Release(), 0u);

  // Default-pool textures can be locked only when dynamic.
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  EXPECT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  tex->Release();
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
  EXPECT_EQ(tex->LockRect(0, &lr, nullptr, D3DLOCK_DISCARD), D3D_OK);
  tex->UnlockRect(0);
  tex->Release();
}

TEST_F(DeviceTest, EveryTextureFormatTheProgramsUse) {
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                      D3DFMT_A4R4G4B4, D3DFMT_L8, D3DFMT_A8}) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(dev->CreateTexture(4096, 1, 1, 0, f, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK) << f;
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Rows are rounded up to a multiple of 4 bytes. At 4096 pixels, L8 and A8 give 4096, the
    // 16-bit formats 8192 and the 32-bit ones 16384.
    EXPECT_EQ(static_cast<UINT>(lr.Pitch), (4096 * velpin::d3d9::BytesPerPixel(f) + 3) / 4 * 4);
    tex->UnlockRect(0);
    tex->Release();
  }
}

TEST_F(DeviceTest, ScratchSurfacesOfAnySize) {
  IDirect3DSurface9* s = nullptr;
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(3, 7, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &s, nullptr), D3D_OK);
  D3DSURFACE_DESC d;
  ASSERT_EQ(s->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Width, 3u);
  EXPECT_EQ(d.Height, 7u);
  EXPECT_EQ(d.Pool, D3DPOOL_SCRATCH);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
  EXPECT_EQ(lr.Pitch, 12);
  // With a pitch of 12 bytes a row is exactly 3 DWORDs, so row 6, column 2 is index 20 of the 21
  // pixels.
  static_cast<DWORD*>(lr.pBits)[3 * 6 + 2] = 0x12345678;  // the last pixel
  EXPECT_EQ(s->UnlockRect(), D3D_OK);
  EXPECT_EQ(s->UnlockRect(), D3DERR_INVALIDCALL);
  s->Release();
}

TEST(FvfCodes, MapToTheirDeclarations) {
  using E = D3DVERTEXELEMENT9;
  // The expected lists leave out the end marker, since FvfToElements returns only real elements.
  // Sizes are sums of the parts: 0x144 is a transformed position of 16, a colour of 4 and a
  // texture pair of 8, giving 28. In the blended case the last of the three betas turns into
  // packed indices, leaving two float weights: 12 + 8 + 4 + 4 + 4 + 16 = 48.
  struct Case {
    DWORD fvf;
    std::vector<E> elements;
    UINT size;
  } cases[] = {
      {D3DFVF_XYZ, {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}}, 12},
      {0x144,
       {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, 20, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
       28},
      {0x112,
       {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}},
       32},
      {D3DFVF_XYZB3 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) |
           D3DFVF_TEXCOORDSIZE4(1),
       {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, 20, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
        {0, 28, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 32, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1}},
       48},
  };
  for (const Case& c : cases) {
    std::vector<E> got;
    ASSERT_TRUE(velpin::d3d9::FvfToElements(c.fvf, &got)) << std::hex << c.fvf;
    ASSERT_EQ(got.size(), c.elements.size()) << std::hex << c.fvf;
    // An element is two WORDs and four BYTEs, 8 bytes with no padding, so comparing raw memory
    // compares exactly the fields.
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(std::memcmp(&got[i], &c.elements[i], sizeof(E)), 0) << std::hex << c.fvf << " element " << i;
    EXPECT_EQ(velpin::d3d9::FvfVertexSize(c.fvf), c.size);
  }
  // Each code breaks one rule: no position type, both meanings for the last beta, nine texture
  // sets where eight is the limit, a size for set 1 when only set 0 exists, and a last beta flag
  // without betas. The null output shows that a code can be checked without collecting elements.
  for (DWORD bad : std::initializer_list<DWORD>{0x001u, 0x006u | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR, D3DFVF_XYZ | 0x900u,
                    D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(1), D3DFVF_XYZ | D3DFVF_LASTBETA_UBYTE4})
    EXPECT_FALSE(velpin::d3d9::FvfToElements(bad, nullptr)) << std::hex << bad;
}

TEST_F(DeviceTest, DeclarationsFromElementsAndFvf) {
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                        {0, 24, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* decl = nullptr;
  ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
  UINT count = 0;
  // Without a buffer the call only reports the count. It is 4 because the end marker is included,
  // and the buffer for the second call must have room for it.
  ASSERT_EQ(decl->GetDeclaration(nullptr, &count), D3D_OK);
  ASSERT_EQ(count, 4u);
  D3DVERTEXELEMENT9 back[4];
  ASSERT_EQ(decl->GetDeclaration(back, &count), D3D_OK);
  EXPECT_EQ(std::memcmp(back, elements, sizeof back), 0);
  ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
  EXPECT_EQ(decl->Release(), 0u);  // the binding keeps it for the device

  // SetFVF replaces the declaration by the equivalent one.
  ASSERT_EQ(dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
  DWORD fvf = 0;
  ASSERT_EQ(dev->GetFVF(&fvf), D3D_OK);
  // The code comes back as set: XYZRHW, DIFFUSE and TEX1 are 0x004, 0x040 and 0x100.
  EXPECT_EQ(fvf, 0x144u);
  ASSERT_EQ(dev->GetVertexDeclaration(&decl), D3D_OK);
  ASSERT_NE(decl, nullptr);
  // XYZRHW turns into a POSITIONT element, which marks the vertices as already transformed.
  EXPECT_TRUE(velpin::d3d9::AsDeclaration(decl)->Pretransformed());
  // GetVertexDeclaration returned a reference of its own, which has to be given back.
  decl->Release();
  // Null is accepted as "no declaration". It also resets the FVF code, so the two getters cannot
  // disagree.
  ASSERT_EQ(dev->SetVertexDeclaration(nullptr), D3D_OK);
  ASSERT_EQ(dev->GetVertexDeclaration(&decl), D3D_OK);
  EXPECT_EQ(decl, nullptr);
  dev->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0u);

  // The offsets differ, but both elements claim POSITION with usage index 0, and that pair may
  // occur only once.
  const D3DVERTEXELEMENT9 duplicate[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  EXPECT_EQ(dev->CreateVertexDeclaration(duplicate, &decl), D3DERR_INVALIDCALL);
  // No end marker within the platform's 64 elements.
  std::vector<D3DVERTEXELEMENT9> endless(70);
  for (std::size_t i = 0; i < endless.size(); ++i)
    endless[i] = {0, static_cast<WORD>(i * 4), D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i % 16)};
  EXPECT_EQ(dev->CreateVertexDeclaration(endless.data(), &decl), D3DERR_INVALIDCALL);
}

// dcl_position v0; mov oPos, v0
constexpr DWORD kPassThrough[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                  0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};

TEST_F(DeviceTest, VertexShadersKeepTheirTokens) {
  IDirect3DVertexShader9* vs = nullptr;
  ASSERT_EQ(dev->CreateVertexShader(kPassThrough, &vs), D3D_OK);
  UINT size = 0;
  // The size is in bytes, not tokens: 8 tokens of 4 bytes make 32.
  ASSERT_EQ(vs->GetFunction(nullptr, &size), D3D_OK);
  ASSERT_EQ(size, sizeof kPassThrough);
  DWORD tokens[8];
  ASSERT_EQ(vs->GetFunction(tokens, &size), D3D_OK);
  EXPECT_EQ(std::memcmp(tokens, kPassThrough, sizeof tokens), 0);
  ASSERT_EQ(dev->SetVertexShader(vs), D3D_OK);
  IDirect3DVertexShader9* bound = nullptr;
  ASSERT_EQ(dev->GetVertexShader(&bound), D3D_OK);
  EXPECT_EQ(bound, vs);
  bound->Release();
  // The shader is still bound here, yet the count reaches 0: as with declarations, the device's
  // binding is not part of the count the caller sees.
  EXPECT_EQ(vs->Release(), 0u);

  // A stream without its end token is refused without reading past the limit.
  std::vector<DWORD> endless(70000, 0x00000000);  // nop forever
  // A valid vs_1_1 version token makes sure the stream is not refused for its version.
  endless[0] = 0xFFFE0101;
  EXPECT_EQ(dev->CreateVertexShader(endless.data(), &vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(vs, nullptr);

  // A HAL without vs_1_1 refuses shaders under hardware processing.
  Create("adapter A\nhal vs=none\n");
  EXPECT_EQ(dev->CreateVertexShader(kPassThrough, &vs), D3DERR_INVALIDCALL);
  // On the same machine with software vertex processing, the HAL's missing shader version no
  // longer matters and the same tokens are accepted.
  Create("adapter A\nhal vs=none\n", D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  ASSERT_EQ(dev->CreateVertexShader(kPassThrough, &vs), D3D_OK);
  vs->Release();
}

TEST_F(DeviceTest, ConstantsLightsAndMaterials) {
  // Every float holds its own index, so a value read back tells where it was stored.
  std::vector<float> data(256 * 4);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
  ASSERT_EQ(dev->SetVertexShaderConstantF(0, data.data(), 256), D3D_OK);
  float back[8];
  ASSERT_EQ(dev->GetVertexShaderConstantF(254, back, 2), D3D_OK);
  // Register r starts at float 4 x r, so register 254 begins with 1016 and register 255, the last
  // one, ends with 1023.
  EXPECT_EQ(back[0], 1016.0f);
  EXPECT_EQ(back[7], 1023.0f);
  // Exactly 4 x count floats are copied.
  const float one[4] = {-1, -2, -3, -4};
  ASSERT_EQ(dev->SetVertexShaderConstantF(10, one, 1), D3D_OK);
  dev->GetVertexShaderConstantF(10, back, 2);
  EXPECT_EQ(back[3], -4.0f);
  // Register 11 starts at float 44. Finding that value shows that writing register 10 did not
  // spill into its neighbour.
  EXPECT_EQ(back[4], 44.0f);

  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Direction = {0, -1, 0};
  light.Diffuse = {1, 0.5f, 0.25f, 1};
  // Light 7 is set although no lower light has been, so indices may have gaps. Setting a light
  // stores it but leaves it off until LightEnable.
  ASSERT_EQ(dev->SetLight(7, &light), D3D_OK);
  BOOL on = TRUE;
  ASSERT_EQ(dev->GetLightEnable(7, &on), D3D_OK);
  EXPECT_FALSE(on);
  ASSERT_EQ(dev->LightEnable(7, TRUE), D3D_OK);
  dev->GetLightEnable(7, &on);
  EXPECT_TRUE(on);
  // A directional light needs a direction, so the zero vector is refused.
  light.Direction = {0, 0, 0};
  EXPECT_EQ(dev->SetLight(1, &light), D3DERR_INVALIDCALL);
  // Enabling a light never set creates the default one.
  ASSERT_EQ(dev->LightEnable(2, TRUE), D3D_OK);
  // The variable still holds the refused zero direction, so z = 1 below can only come from the
  // default light.
  ASSERT_EQ(dev->GetLight(2, &light), D3D_OK);
  EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_EQ(light.Direction.z, 1.0f);
  EXPECT_EQ(light.Diffuse.r, 1.0f);

  D3DMATERIAL9 mat{};
  mat.Power = 8;
  ASSERT_EQ(dev->SetMaterial(&mat), D3D_OK);
  D3DMATERIAL9 got;
  ASSERT_EQ(dev->GetMaterial(&got), D3D_OK);
  EXPECT_EQ(got.Power, 8.0f);

  D3DMATRIX scale{};
  scale._11 = 2;
  scale._22 = 3;
  scale._33 = 4;
  scale._44 = 1;
  D3DMATRIX move{};
  move._11 = move._22 = move._33 = move._44 = 1;
  move._41 = 5;
  ASSERT_EQ(dev->SetTransform(D3DTS_VIEW, &move), D3D_OK);
  // The new matrix is multiplied in on the left of the current one, giving scale x move. The
  // translation therefore stays 5; the opposite order would scale it to 10, which is what the
  // check of _41 tells apart.
  ASSERT_EQ(dev->MultiplyTransform(D3DTS_VIEW, &scale), D3D_OK);  // scale, then move
  D3DMATRIX view;
  dev->GetTransform(D3DTS_VIEW, &view);
  EXPECT_EQ(view._11, 2.0f);
  EXPECT_EQ(view._41, 5.0f);
}

}  // namespace

namespace {

// Default-pool textures are filled through a system-memory copy.
TEST_F(DeviceTest, UpdateTextureCopiesEveryLevel) {
  // The system-memory texture takes the writes and UpdateTexture carries them into the default
  // pool. Both ask for full chains, which for 8 x 4 means four levels: 8 x 4, 4 x 2, 2 x 1 and 1 x
  // 1.
  IDirect3DTexture9* staging = nullptr;
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
  ASSERT_EQ(dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
  for (UINT level = 0; level < staging->GetLevelCount(); ++level) {
    D3DLOCKED_RECT lr;
    ASSERT_EQ(staging->LockRect(level, &lr, nullptr, 0), D3D_OK);
    // The level number goes into the first pixel, so a level that was skipped or copied to the
    // wrong place shows up in the comparison.
    static_cast<DWORD*>(lr.pBits)[0] = 0xFF000000u | level;
    staging->UnlockRect(level);
  }
  // A system-memory texture cannot be bound, only copied from.
  EXPECT_EQ(dev->SetTexture(0, staging), D3DERR_INVALIDCALL);
  ASSERT_EQ(dev->UpdateTexture(staging, target), D3D_OK);
  for (UINT level = 0; level < target->GetLevelCount(); ++level) {
    IDirect3DSurface9* s = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(level, &s), D3D_OK);
    DWORD first;
    // Reads the storage directly, because a default-pool texture without D3DUSAGE_DYNAMIC refuses
    // LockRect.
    std::memcpy(&first, velpin::d3d9::AsSurface(s)->Bits(), 4);
    EXPECT_EQ(first, 0xFF000000u | level);
    s->Release();
  }
  EXPECT_EQ(dev->UpdateTexture(target, staging), D3DERR_INVALIDCALL);  // wrong direction
  IDirect3DTexture9* other = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &other, nullptr), D3D_OK);
  EXPECT_EQ(dev->UpdateTexture(other, target), D3DERR_INVALIDCALL);  // another format
  other->Release();
  staging->Release();
  target->Release();
}

}  // namespace
