// Texture loading on the headless device: known pixels from each image kind
// with their mip chains, sizes, formats, colour key, pools and refusals.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <gtest/gtest.h>

#include "image_files.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

using testimg::Bytes;
using testimg::kPicture;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Each test gets its own window, device and temporary directory. The pointers start null because
// gtest runs TearDown even when an ASSERT stopped SetUp halfway. A test must release each texture
// it loads, as TearDown checks the device's reference count.
class TextureLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "d3dx9 texture test";
    // The class is not unregistered, so from the second test in one process on this call fails on
    // the existing name, and CreateWindowA then uses the first registration.
    RegisterClassA(&wc);
    window_ = CreateWindowA("d3dx9 texture test", "texture", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &device_),
              D3D_OK);
    char pattern[] = "/tmp/velpin-d3dx9-tex-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (device_) {
      // Release returns the remaining count, and a live texture holds a reference to its device,
      // so a leaked one shows up here as a non-zero value.
      EXPECT_EQ(device_->Release(), 0u);  // nothing the loader made is left
    }
    if (d3d_) d3d_->Release();
    if (window_) DestroyWindow(window_);
    std::filesystem::remove_all(dir_);
  }

  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a loader opens the returned path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The order differs from the API's: levels comes last here but right after the size there, so
  // positional arguments need care. With the defaults the size and chain follow from the image,
  // and a key of 0 turns colour keying off.
  HRESULT load(const std::string& path, IDirect3DTexture9** tex, D3DXIMAGE_INFO* info = nullptr,
               UINT w = D3DX_DEFAULT, UINT h = D3DX_DEFAULT, DWORD filter = D3DX_DEFAULT,
               DWORD mip_filter = D3DX_FILTER_BOX, D3DCOLOR key = 0, D3DPOOL pool = D3DPOOL_MANAGED,
               D3DFORMAT format = D3DFMT_UNKNOWN, UINT levels = D3DX_DEFAULT) {
    return D3DXCreateTextureFromFileExA(device_, path.c_str(), w, h, levels, 0, format, pool, filter, mip_filter, key,
                                        info, nullptr, tex);
  }

  // The texels of one level of a 32-bit texture, as 0xAARRGGBB.
  static std::vector<uint32_t> texels(IDirect3DTexture9* tex, UINT level) {
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(tex->GetLevelDesc(level, &desc), D3D_OK);
    D3DLOCKED_RECT rect{};
    std::vector<uint32_t> out;
    // A failed lock returns an empty vector, which then fails the caller's comparison.
    if (tex->LockRect(level, &rect, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        uint32_t v;
        // Rows are stepped by Pitch, in bytes, because it may be larger than Width * 4. Four bytes
        // are read per texel, so a 16-bit format cannot be read this way.
        std::memcpy(&v, static_cast<const uint8_t*>(rect.pBits) + y * rect.Pitch + x * 4, 4);
        out.push_back(v);
      }
    tex->UnlockRect(level);
    return out;
  }

  HWND window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  std::filesystem::path dir_;
};

TEST_F(TextureLoad, EachKindWithItsMipChain) {
  // The eight texels form the 4x2 image. solid is the same picture with alpha forced to 0xFF, the
  // expected result for files that store no alpha.
  std::vector<uint32_t> picture(kPicture, kPicture + 8), solid = picture;
  for (uint32_t& p : solid) p |= 0xFF000000;
  // The two formats differ for 24-bit images: the info reports R8G8B8 as stored, while the texture
  // is X8R8G8B8. pixels points at the vectors above, which must outlive the table.
  struct Case {
    const char* name;
    Bytes bytes;
    D3DFORMAT texture_format;
    D3DFORMAT file_format;
    D3DXIMAGE_FILEFORMAT kind;
    const std::vector<uint32_t>* pixels;
  } cases[] = {
      {"a.tga", testimg::tga(kPicture, 4, 2, 32, false, false), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DXIFF_TGA, &picture},
      {"b.tga", testimg::tga(kPicture, 4, 2, 24, true, false), D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DXIFF_TGA, &solid},
      {"c.tga", testimg::tga(kPicture, 4, 2, 32, false, true), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DXIFF_TGA, &picture},
      {"d.bmp", testimg::bmp(kPicture, 4, 2, 24), D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DXIFF_BMP, &solid},
      {"e.png", testimg::png(kPicture, 4, 2, 4), D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DXIFF_PNG, &picture},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* tex = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(load(file(c.name, c.bytes), &tex, &info), D3D_OK) << c.name;
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.Format, c.file_format) << c.name;
    EXPECT_EQ(info.ImageFileFormat, c.kind) << c.name;
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    EXPECT_EQ(tex->GetLevelCount(), 3u) << c.name;  // 4x2, 2x1, 1x1
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, c.texture_format) << c.name;
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(texels(tex, 0), *c.pixels) << c.name;
    tex->Release();
  }

  // Box mips of grey steps: 2x2 averages, then their average.
  const uint32_t steps[8] = {0xFF000000, 0xFF404040, 0xFF808080, 0xFFC0C0C0,
                             0xFF404040, 0xFF808080, 0xFFC0C0C0, 0xFFFFFFFF};
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(load(file("steps.tga", testimg::tga(steps, 4, 2, 32, true, false)), &tex), D3D_OK);
  // Left block: (0x00 + 0x40 + 0x40 + 0x80) / 4 = 0x40. Right block: (128 + 192 + 192 + 255) / 4 =
  // 191.75, which must round to 0xC0 rather than truncate to 0xBF.
  EXPECT_EQ(texels(tex, 1), (std::vector<uint32_t>{0xFF404040, 0xFFC0C0C0}));
  EXPECT_EQ(texels(tex, 2), (std::vector<uint32_t>{0xFF808080}));
  tex->Release();
}

TEST_F(TextureLoad, TheProgramsCallForATriangleFilteredChain) {
  // A 6 x 3 picture: red left half, blue right half, green bottom row.
  std::vector<uint32_t> pic(18);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) pic[y * 6 + x] = y == 2 ? 0xFF00FF00 : x < 3 ? 0xFFFF0000 : 0xFF0000FF;
  IDirect3DTexture9* tex = nullptr;
  const std::string path = file("Lumbrel.tga", testimg::tga(pic.data(), 6, 3, 24, false, false));
  ASSERT_EQ(D3DXCreateTextureFromFileExA(device_, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0x70004, 0x70004, 0, nullptr, nullptr, &tex),
            D3D_OK);
  D3DSURFACE_DESC desc{};
  tex->GetLevelDesc(0, &desc);
  // Default sizes round up to the next power of two, 6 to 8 and 3 to 4, which gives the levels
  // 8x4, 4x2, 2x1 and 1x1.
  EXPECT_EQ(desc.Width, 8u);
  EXPECT_EQ(desc.Height, 4u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(tex->GetLevelCount(), 4u);
  const std::vector<uint32_t> top = texels(tex, 0);
  EXPECT_EQ(top[0], 0xFFFF0000u);       // image row 0 is v = 0
  EXPECT_EQ(top[7], 0xFF0000FFu);
  // Index 24 is the first texel of the fourth row. Corners are compared because stretching can
  // blend colours where they meet, while a corner lies inside one colour.
  EXPECT_EQ(top[3 * 8 + 0], 0xFF00FF00u);
  tex->GetLevelDesc(3, &desc);
  EXPECT_EQ(desc.Width, 1u);
  EXPECT_EQ(desc.Height, 1u);
  tex->Release();

  ASSERT_EQ(D3DXCreateTextureFromFileA(device_, path.c_str(), &tex), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 4u);
  tex->Release();
}

TEST_F(TextureLoad, SizesLevelsKeyAndPools) {
  // 3x3 to 4x4 with the point filter: source columns and rows 0, 1, 1, 2.
  const uint32_t nine[9] = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005,
                            0xFF000006, 0xFF000007, 0xFF000008, 0xFF000009};
  const std::string path = file("nine.tga", testimg::tga(nine, 3, 3, 32, true, false));
  IDirect3DTexture9* tex = nullptr;
  // Sampling at texel centres gives these indices: column 1 maps to (1 + 0.5) * 3 / 4 = 1.125, so
  // 1, and column 3 to 2.625, so 2.
  ASSERT_EQ(load(path, &tex, nullptr, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_FILTER_POINT), D3D_OK);
  const std::vector<uint32_t> t = texels(tex, 0);
  ASSERT_EQ(t.size(), 16u);
  EXPECT_EQ(t[0], 0xFF000001u);
  EXPECT_EQ(t[1], 0xFF000002u);
  EXPECT_EQ(t[2], 0xFF000002u);
  EXPECT_EQ(t[15], 0xFF000009u);
  // Row 2, column 3 comes from source row 1, column 2, which is nine[1 * 3 + 2], the value ending
  // in 6.
  EXPECT_EQ(t[4 * 2 + 3], 0xFF000006u);
  tex->Release();

  // Explicit size and one level.
  ASSERT_EQ(load(path, &tex, nullptr, 16, 8, D3DX_FILTER_LINEAR, D3DX_FILTER_BOX, 0, D3DPOOL_MANAGED, D3DFMT_UNKNOWN, 1),
            D3D_OK);
  D3DSURFACE_DESC desc{};
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 16u);
  EXPECT_EQ(desc.Height, 8u);
  EXPECT_EQ(tex->GetLevelCount(), 1u);
  tex->Release();

  // The colour key makes its texels transparent black; a 24-bit file then gets alpha.
  const uint32_t keyed[4] = {0xFFFF00FF, 0xFF112233, 0xFFFF00FF, 0xFF445566};
  // The key has alpha 0xFF, as do the texels of a 24-bit file once loaded. A 2x2 image is already
  // a power of two, so the top level needs no stretching filter.
  ASSERT_EQ(load(file("key.tga", testimg::tga(keyed, 2, 2, 24, true, false)), &tex, nullptr, D3DX_DEFAULT,
                 D3DX_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_BOX, 0xFFFF00FF),
            D3D_OK);
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(texels(tex, 0), (std::vector<uint32_t>{0x00000000, 0xFF112233, 0x00000000, 0xFF445566}));
  tex->Release();

  // A requested format is converted to.
  ASSERT_EQ(load(path, &tex, nullptr, 4, 4, D3DX_FILTER_POINT, D3DX_FILTER_BOX, 0, D3DPOOL_MANAGED, D3DFMT_R5G6B5, 1),
            D3D_OK);
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
  tex->Release();

  // The default pool.
  ASSERT_EQ(load(path, &tex, nullptr, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DPOOL_DEFAULT),
            D3D_OK);
  // The checks stop at the description and level count: in Direct3D 9 a default-pool texture
  // without dynamic usage cannot be locked.
  tex->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(tex->GetLevelCount(), 3u);
  tex->Release();
}

TEST_F(TextureLoad, FailuresCreateNothing) {
  // A non-null marker that points at no object, so the null check below proves that a failed load
  // clears the output. It must not be dereferenced or released.
  IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(1);
  EXPECT_EQ(load((dir_ / "missing.tga").string(), &tex), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(tex, nullptr);
  Bytes cut = testimg::png(kPicture, 4, 2, 4);
  cut.resize(cut.size() / 2);
  EXPECT_EQ(load(file("cut.png", cut), &tex), D3DXERR_INVALIDDATA);
  // The file exists but has no bytes, so the result differs from the file-not-found code above.
  EXPECT_EQ(load(file("empty.tga", {}), &tex), D3DXERR_INVALIDDATA);
  // A bitmap starts with "BM", so 300 repeated B characters fail despite the .bmp name.
  EXPECT_EQ(load(file("junk.bmp", Bytes(300, 'B')), &tex), D3DXERR_INVALIDDATA);
  EXPECT_EQ(tex, nullptr);
  const std::string good = file("good.tga", testimg::tga(kPicture, 4, 2, 32, false, false));
  // The image itself is well formed, so these three errors come from the arguments: a refused
  // filter value, a null device and a null output pointer.
  EXPECT_EQ(load(good, &tex, nullptr, D3DX_DEFAULT, D3DX_DEFAULT, 9), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextureFromFileA(nullptr, good.c_str(), &tex), D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXCreateTextureFromFileA(device_, good.c_str(), nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(tex, nullptr);
  // TearDown checks that the device has no objects left.

  D3DXIMAGE_INFO info{};
  EXPECT_EQ(D3DXGetImageInfoFromFileA(good.c_str(), &info), D3D_OK);
  EXPECT_EQ(info.Width, 4u);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
}

}  // namespace
