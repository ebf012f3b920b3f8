// One program's application object driven in-process, headless, through the
// framework's own operations: the hooks' bookkeeping across resets and at
// close, the constants the shader receives and the device text it draws.
// Built once per program (see CMakeLists.txt) with that program's source.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "atlas_font.h"
#include "d3dapp.h"

namespace fs = std::filesystem;

// What differs between the programs built with this file (CMakeLists.txt).
#define VELPIN_STRING(x) VELPIN_STRING_OF(x)
#define VELPIN_STRING_OF(x) #x
#ifdef VELPIN_TITLE_NUMBER
#define VELPIN_TITLE "Velpin #" VELPIN_STRING(VELPIN_TITLE_NUMBER)
#else
#define VELPIN_TITLE "Velpin"
#endif
#ifndef VELPIN_MATRIX_REGISTER
#define VELPIN_MATRIX_REGISTER 4
#endif

namespace
{
CD3DApplication* App()
{
    return CD3DApplication::activeApplication;
}

size_t OpenFiles()
{
    size_t count = 0;
    for (auto& entry : fs::directory_iterator("/proc/self/fd"))
        count += entry.path().filename() != ".";
    return count;
}

ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// view x projection of the programs' camera for a back buffer of the given
// aspect, in the row-vector convention, worked out by hand.
void ViewProjection(double aspect, double out[4][4])
{
    const double r = std::sqrt(17.0);
    const double view[4][4] = {{1, 0, 0, 0}, {0, 4 / r, -1 / r, 0}, {0, 1 / r, 4 / r, 0}, {0, 0, r, 1}};
    const double ys = 1 / std::tan(M_PI / 8), xs = ys / aspect;
    const double q = 100.0 / (100.0 - 1.0);
    const double projection[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, q, 1}, {0, 0, -q, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            out[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                out[i][j] += view[i][k] * projection[k][j];
        }
}

// The four matrix registers hold the transpose: register first + j is
// column j of the product.
void ExpectMatrixConstants(IDirect3DDevice9* device, double aspect)
{
    const UINT first = VELPIN_MATRIX_REGISTER;
    float constants[16] = {};
    ASSERT_EQ(device->GetVertexShaderConstantF(first, constants, 4), D3D_OK);
    double expected[4][4];
    ViewProjection(aspect, expected);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(constants[j * 4 + i], expected[i][j], 1e-5) << "c" << first + j << " component " << i;
}

// The rows [first, end) of the back buffer as X8R8G8B8 words.
std::vector<DWORD> ReadRows(IDirect3DDevice9* device, UINT first, UINT end)
{
    std::vector<DWORD> rows;
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* copy = nullptr;
    D3DSURFACE_DESC desc = {};
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
        return rows;
    backBuffer->GetDesc(&desc);
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                      &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(backBuffer, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        for (UINT y = first; y < end && y < desc.Height; ++y)
        {
            const DWORD* row = (const DWORD*)((const char*)locked.pBits + (size_t)y * locked.Pitch);
            for (UINT x = 0; x < desc.Width; ++x)
                rows.push_back(row[x] & 0x00FFFFFFu);
        }
        copy->UnlockRect();
    }
    if (copy != nullptr)
        copy->Release();
    backBuffer->Release();
    return rows;
}

class PROGRAM_FIXTURE : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/velpin-program-object-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::copy(VELPIN_RUN_FOLDER, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::current_path(folder);
        ASSERT_NE(App(), nullptr);
        ASSERT_EQ(App()->Startup(GetModuleHandleA(nullptr)), S_OK);
        ASSERT_NE(App()->device, nullptr);
    }
    static void TearDownTestSuite()
    {
        fs::current_path("/");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static fs::path folder;
};
fs::path PROGRAM_FIXTURE::folder;

// The window's outer size allows for a menu bar that no program has, so the
// client area and the back buffer are one menu bar taller than 600.
TEST_F(PROGRAM_FIXTURE, WindowIsSizedFor800By600WithAMenuBar)
{
    CD3DApplication* app = App();
    RECT withMenu = {0, 0, 800, 600};
    RECT withoutMenu = withMenu;
    AdjustWindowRect(&withMenu, 0x90CE0000u, TRUE);
    AdjustWindowRect(&withoutMenu, 0x90CE0000u, FALSE);
    const LONG menuBar = (withMenu.bottom - withMenu.top) - (withoutMenu.bottom - withoutMenu.top);
    ASSERT_GT(menuBar, 0);

    RECT client = {};
    ASSERT_TRUE(GetClientRect(app->mainWindow, &client));
    EXPECT_EQ(client.right - client.left, 800);
    EXPECT_EQ(client.bottom - client.top, 600 + menuBar);
    EXPECT_EQ(app->backBufferDesc.Width, 800u);
    EXPECT_EQ(app->backBufferDesc.Height, (UINT)(600 + menuBar));

    char title[32] = {};
    GetWindowTextA(app->mainWindow, title, sizeof(title));
    EXPECT_STREQ(title, VELPIN_TITLE);
    EXPECT_TRUE(app->wantDepthBuffer);
}

TEST_F(PROGRAM_FIXTURE, CheckDeviceSupportNeedsVs11OnlyForHardwareProcessing)
{
    struct Case
    {
        DWORD version;
        DWORD behavior;
        HRESULT expected;
    } cases[] = {
        {0xFFFE0100u, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, E_FAIL},
        {0xFFFE0100u, D3DCREATE_HARDWARE_VERTEXPROCESSING, E_FAIL},
        {0xFFFE0100u, D3DCREATE_MIXED_VERTEXPROCESSING, E_FAIL},
        {0xFFFE0100u, D3DCREATE_SOFTWARE_VERTEXPROCESSING, S_OK},
        {0u, D3DCREATE_SOFTWARE_VERTEXPROCESSING, S_OK},
        {0xFFFE0101u, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE, S_OK},
        {0xFFFE0101u, D3DCREATE_MIXED_VERTEXPROCESSING, S_OK},
        {0xFFFE0300u, D3DCREATE_HARDWARE_VERTEXPROCESSING, S_OK},
    };
    for (const Case& c : cases)
    {
        D3DCAPS9 caps = {};
        caps.VertexShaderVersion = c.version;
        EXPECT_EQ(App()->CheckDeviceSupport(&caps, c.behavior, D3DFMT_X8R8G8B8), c.expected)
            << std::hex << c.version << " " << c.behavior;
    }
}

TEST_F(PROGRAM_FIXTURE, DrawsTheDeviceTextInYellowTwentyPixelsDown)
{
    CD3DApplication* app = App();
    const std::string expected = std::string("HAL (pure hw vp): ") + app->adapters[0].identifier.Description;
    EXPECT_EQ(std::string(app->deviceText), expected.substr(0, 89));

    app->appSeconds = 0;
    ASSERT_EQ(app->AdvanceScene(), S_OK);
    ASSERT_EQ(app->DrawScene(), S_OK);
    std::vector<DWORD> drawn = ReadRows(app->device, 20, 40);

    // The same line drawn by a font of our own over the clear colour.
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_EQ(font.BindDevice(app->device), S_OK);
    ASSERT_EQ(font.AcquireDrawResources(), S_OK);
    app->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000080, 1.0f, 0);
    ASSERT_EQ(app->device->BeginScene(), D3D_OK);
    font.DrawScreenText(2, 20, 0xFFFFFF00, expected.substr(0, 89).c_str(), 0);
    app->device->EndScene();
    std::vector<DWORD> reference = ReadRows(app->device, 20, 40);
    font.ReleaseDrawResources();
    font.UnbindDevice();

    ASSERT_FALSE(reference.empty());
    EXPECT_TRUE(drawn == reference);
    EXPECT_GT(std::count(reference.begin(), reference.end(), 0x00FFFF00u), 30);
}

// A reset gives the device its default states back, so the program sets its
// own again after every one; the status text, drawn in between, puts back
// whatever it changes.
TEST_F(PROGRAM_FIXTURE, RenderStatesAreSetAgainAfterEveryReset)
{
    struct Case
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
        const char* name;
    } cases[] = {
#ifdef VELPIN_LIGHTING
        {D3DRS_DITHERENABLE, TRUE, "D3DRS_DITHERENABLE"},
#endif
        {D3DRS_ZENABLE, D3DZB_TRUE, "D3DRS_ZENABLE"},
        {D3DRS_LIGHTING, FALSE, "D3DRS_LIGHTING"},
        {D3DRS_CULLMODE, D3DCULL_NONE, "D3DRS_CULLMODE"},
    };
    CD3DApplication* app = App();
    for (int reset = 0; reset < 2; ++reset)
    {
        ASSERT_EQ(app->ResetAndRestore(), S_OK);
        ASSERT_EQ(app->AdvanceScene(), S_OK);
        ASSERT_EQ(app->DrawScene(), S_OK);
        for (const Case& c : cases)
        {
            DWORD value = 0xDEADBEEFu;
            ASSERT_EQ(app->device->GetRenderState(c.state, &value), D3D_OK) << c.name;
            EXPECT_EQ(value, c.value) << c.name << " after reset " << reset + 1;
        }
    }
}

// Inside a scene already begun the program's BeginScene fails: it draws
// nothing, ends nobody's scene and still succeeds.
TEST_F(PROGRAM_FIXTURE, AFailedBeginSceneSkipsTheDrawing)
{
    CD3DApplication* app = App();
    ASSERT_EQ(app->device->BeginScene(), D3D_OK);
    EXPECT_EQ(app->DrawScene(), S_OK);
    EXPECT_EQ(app->device->EndScene(), D3D_OK);
    std::vector<DWORD> rows = ReadRows(app->device, 44, app->backBufferDesc.Height);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 0x00000080u), (std::ptrdiff_t)rows.size());
}

#ifdef VELPIN_SHADER_SOURCE
// The shader source is read again at every reset: an edit shows after the
// next one. Here the quad's colour comes from c9, which nobody fills (0).
TEST_F(PROGRAM_FIXTURE, AnEditedShaderTakesEffectAtTheNextReset)
{
    CD3DApplication* app = App();
    auto centre = [&] {
        app->appSeconds = 0;
        app->AdvanceScene();
        app->DrawScene();
        const UINT middle = app->backBufferDesc.Height / 2;
        std::vector<DWORD> row = ReadRows(app->device, middle, middle + 1);
        return row.empty() ? 0xFFFFFFFFu : row[app->backBufferDesc.Width / 2];
    };
    EXPECT_EQ(centre(), 0x0000FF00u);

    const fs::path source = folder / VELPIN_SHADER_SOURCE;
    const std::string original = [&] {
        std::ifstream in(source, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out << "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c" << VELPIN_MATRIX_REGISTER << "\nmov oD0, c9\n";
    }
    ASSERT_EQ(app->ResetAndRestore(), S_OK);
    EXPECT_EQ(centre(), 0x00000000u);

    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out << original;
    }
    ASSERT_EQ(app->ResetAndRestore(), S_OK);
    EXPECT_EQ(centre(), 0x0000FF00u);
}
#endif

#ifdef VELPIN_LIGHTING
// The light's direction and the material colour go up as four floats each,
// with a defined fourth component (0 for a direction, 1 for an alpha); the
// inverse world matrix goes up as it is stored, three rows.
TEST_F(PROGRAM_FIXTURE, LightAndColourAreWholeRegistersAndTheNormalGetsTheInverseRows)
{
    CD3DApplication* app = App();
    ASSERT_EQ(app->ResetAndRestore(), S_OK);
    float light[4] = {-7, -7, -7, -7}, colour[4] = {-7, -7, -7, -7};
    ASSERT_EQ(app->device->GetVertexShaderConstantF(11, light, 1), D3D_OK);
    ASSERT_EQ(app->device->GetVertexShaderConstantF(14, colour, 1), D3D_OK);
    const float expectedLight[4] = {0, 0, 1, 0}, expectedColour[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(light[i], expectedLight[i]) << "c11 component " << i;
        EXPECT_EQ(colour[i], expectedColour[i]) << "c14 component " << i;
    }

    // A quarter of a second: turned by 0.375 radians about +y. The inverse of
    // that rotation is the rotation back, its transpose.
    for (double seconds : {0.0, 0.25})
    {
        app->appSeconds = (float)seconds;
        ASSERT_EQ(app->AdvanceScene(), S_OK);
        const double c = std::cos(1.5 * seconds), s = std::sin(1.5 * seconds);
        const double inverse[3][4] = {{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}};
        float rows[12] = {};
        ASSERT_EQ(app->device->GetVertexShaderConstantF(4, rows, 3), D3D_OK);
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(rows[r * 4 + i], inverse[r][i], 1e-6) << "c" << 4 + r << " component " << i;
    }
    app->appSeconds = 0;
    app->AdvanceScene();
    ExpectMatrixConstants(app->device, (double)app->backBufferDesc.Width / app->backBufferDesc.Height);
}

// After several resets the program holds four objects of its own on the
// device (every object a device makes holds a reference on it): one
// declaration, one vertex buffer, one index buffer, one shader. Releasing
// the video resources gives up exactly those and the font's.
TEST_F(PROGRAM_FIXTURE, AfterResetsExactlyOneOfEachObjectExists)
{
    CD3DApplication* app = App();
    IDirect3DDevice9* device = app->device;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(app->ResetAndRestore(), S_OK);

    // What the font's draw resources alone hold on the device.
    CAtlasFont font("Arial", 12, FontStyleBold);
    ASSERT_EQ(font.BindDevice(device), S_OK);
    const ULONG withoutDraw = References(device);
    ASSERT_EQ(font.AcquireDrawResources(), S_OK);
    const ULONG fontDraw = References(device) - withoutDraw;
    font.ReleaseDrawResources();
    font.UnbindDevice();

    const ULONG held = References(device);
    app->ReleaseVideoResources();
    EXPECT_EQ(held - References(device), fontDraw + 4);
    ASSERT_EQ(app->AcquireVideoResources(), S_OK);
    EXPECT_EQ(References(device), held);
}
#endif

// Every reset releases the shader and makes a new one: the device's count of
// references stays where it was, and closing leaves none but our own.
TEST_F(PROGRAM_FIXTURE, ResetsKeepOneShaderAndTheProjectionFollowsTheSize)
{
    CD3DApplication* app = App();
    IDirect3DDevice9* device = app->device;
    const ULONG afterStart = References(device);
    const size_t filesAfterStart = OpenFiles();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(app->ResetAndRestore(), S_OK);
        EXPECT_EQ(References(device), afterStart) << "after reset " << i + 1;
    }
    // Shader and token files are opened and closed within each reset.
    EXPECT_EQ(OpenFiles(), filesAfterStart);

    app->presentParams.BackBufferWidth = 640;
    app->presentParams.BackBufferHeight = 400;
    ASSERT_EQ(app->ResetAndRestore(), S_OK);
    EXPECT_EQ(app->backBufferDesc.Width, 640u);
    app->appSeconds = 0;
    ASSERT_EQ(app->AdvanceScene(), S_OK);
    ExpectMatrixConstants(device, 640.0 / 400.0);
    ASSERT_EQ(app->DrawScene(), S_OK);
    IDirect3DVertexShader9* bound = nullptr;
    ASSERT_EQ(device->GetVertexShader(&bound), D3D_OK);
    EXPECT_NE(bound, nullptr);
    if (bound != nullptr)
        bound->Release();

    // The close order of the framework, by hand so the count can be read.
    app->ReleaseVideoResources();
    app->DestroyDeviceResources();
    app->device = nullptr;
    EXPECT_EQ(device->Release(), 0u);
    app->ShutdownScene();
}
}
