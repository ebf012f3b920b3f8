// One patch program's application object (Velpin4 or Velpin5) driven
// in-process, headless, through the framework's own operations: the
// constants its shader receives, its key table and wheel, the trackball
// before the device exists, and its objects across resets and at close.
// Built once per program (see CMakeLists.txt) with that program's source.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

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

namespace
{
// Where the two programs put the values they share.
#ifdef PATCH_POINT_LIGHT
const UINT EyeRegister = 13, ExponentRegister = 14, MaterialRegister = 15, DiffuseRegister = 16;
const char* const TokenFile = "Shader/05_Point.bin";
#else
const UINT EyeRegister = 12, ExponentRegister = 13, MaterialRegister = 14, DiffuseRegister = 15;
const char* const TokenFile = "Shader/specular.bin";
#endif

CD3DApplication* App()
{
    return CD3DApplication::activeApplication;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

struct Register
{
    float v[4];
};

Register Constant(UINT index)
{
    Register r = {};
    App()->device->GetVertexShaderConstantF(index, r.v, 1);
    return r;
}

void ExpectRegister(UINT index, const float (&expected)[4], double tolerance = 1e-6)
{
    Register r = Constant(index);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r.v[i], expected[i], tolerance) << "c" << index << " component " << i;
}

LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam = 0)
{
    return App()->HandleWindowMessage(App()->mainWindow, message, wParam, lParam);
}

void Advance(float seconds = 0.0f)
{
    App()->frameSeconds = seconds;
    ASSERT_EQ(App()->AdvanceScene(), S_OK);
}

// The right-button drag that reaches the trackball before any device (and
// so before AcquireVideoResources set its extent): 100 pixels right and 60
// down across the trackball's 800 x 600 start extent.
const double EarlyPan[3] = {2.0 * 100 / 800, -2.0 * 60 / 600, 0};

// A left drag before any device, from the centre of that extent 180 pixels
// to the right, on the ball of radius 0.9 that the trackball's construction
// gives it (0.9 x 400 = 360 pixels): it reaches the ball at x = -0.5 (the
// ball's x grows to the left), z = sqrt(0.75), a turn of 60 degrees about
// the vertical axis. The first three rows of the inverse world matrix are
// those of the turn back.
const double EarlyTurnInverse[3][4] = {
    {0.5, 0, -0.8660254, 0}, {0, 1, 0, 0}, {0.8660254, 0, 0.5, 0}};

// world x view x projection of the programs' camera for a world that only
// translates by t, eye at z, back buffer of the given aspect, worked out by
// hand in the row-vector convention.
void WorldViewProjection(const double t[3], double eyeZ, double aspect, double out[4][4])
{
    const double ys = 1 / std::tan(M_PI / 8), xs = ys / aspect;
    const double zn = 1.0 / 64, zf = 200, q = zf / (zf - zn);
    const double world[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {t[0], t[1], t[2], 1}};
    const double view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -eyeZ, 1}};
    const double projection[4][4] = {{xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, q, 1}, {0, 0, -zn * q, 0}};
    double wv[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            wv[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                wv[i][j] += world[i][k] * view[k][j];
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            out[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                out[i][j] += wv[i][k] * projection[k][j];
        }
}

class PROGRAM_FIXTURE : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/velpin-patch-object-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::copy(VELPIN_RUN_FOLDER, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::current_path(folder);
        ASSERT_NE(App(), nullptr);

        // No window and no device yet.
        App()->HandleWindowMessage(NULL, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(300, 200));
        App()->HandleWindowMessage(NULL, WM_MOUSEMOVE, MK_RBUTTON, MAKELPARAM(400, 260));
        App()->HandleWindowMessage(NULL, WM_RBUTTONUP, 0, MAKELPARAM(400, 260));
        App()->HandleWindowMessage(NULL, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300));
        App()->HandleWindowMessage(NULL, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(580, 300));

        ASSERT_EQ(App()->Startup(GetModuleHandleA(nullptr)), S_OK);
        ASSERT_NE(App()->device, nullptr);

        App()->frameSeconds = 0;
        ASSERT_EQ(App()->AdvanceScene(), S_OK);
        App()->device->GetVertexShaderConstantF(8, earlyInverseRows, 3);
        // The unfinished drag is undone for the other tests: a new drag that
        // does not move turns by nothing from the rotation before it.
        App()->HandleWindowMessage(App()->mainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        App()->HandleWindowMessage(App()->mainWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10, 10));
        App()->HandleWindowMessage(App()->mainWindow, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    }
    static void TearDownTestSuite()
    {
        fs::current_path("/");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static double EyeZ() { return Constant(EyeRegister).v[2]; }

    static fs::path folder;
    static float earlyInverseRows[12];
};
fs::path PROGRAM_FIXTURE::folder;
float PROGRAM_FIXTURE::earlyInverseRows[12];

// Mouse messages before the device exists meet the trackball as its own
// construction left it; the program sets the extent only once it has a back
// buffer.
TEST_F(PROGRAM_FIXTURE, MouseBeforeTheDeviceMeetsTheTrackballAsConstructed)
{
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(earlyInverseRows[r * 4 + i], EarlyTurnInverse[r][i], 1e-5)
                << "c" << 8 + r << " component " << i;
}

TEST_F(PROGRAM_FIXTURE, TitleIsThePatchsNameAndTheClientAreaAsked)
{
    char title[32] = {};
    GetWindowTextA(App()->mainWindow, title, sizeof(title));
    EXPECT_STREQ(title, "CD3DBPatch");
    EXPECT_STREQ(App()->titleText, "CD3DBPatch");
    EXPECT_EQ(App()->backBufferDesc.Width, 800u);
    EXPECT_TRUE(App()->wantDepthBuffer);
}

// Every register of the program's table, with the fourth component of the
// three-float values defined: 1 for the eye point, 0 for the light's
// direction. The world translates by the early pan only.
TEST_F(PROGRAM_FIXTURE, FillsEveryRegisterOfItsTable)
{
    Advance();
    const double aspect = (double)App()->backBufferDesc.Width / App()->backBufferDesc.Height;
    double wvp[4][4];
    WorldViewProjection(EarlyPan, -3.7, aspect, wvp);
    // c0 to c3 hold the transpose: register j is column j of the product.
    for (UINT j = 0; j < 4; ++j)
    {
        const float column[4] = {(float)wvp[0][j], (float)wvp[1][j], (float)wvp[2][j], (float)wvp[3][j]};
        ExpectRegister(j, column, 1e-5);
    }
    // The inverse of a translation turns nothing: its first three rows.
    ExpectRegister(8, {1, 0, 0, 0});
    ExpectRegister(9, {0, 1, 0, 0});
    ExpectRegister(10, {0, 0, 1, 0});
    ExpectRegister(EyeRegister, {0, 0, -3.7f, 1});
    ExpectRegister(MaterialRegister, {0.3f, 0.1f, 0.1f, 1});
    ExpectRegister(ExponentRegister, {0, 10, 25, 50});
    ExpectRegister(DiffuseRegister, {0.9f, 0.9f, 0.9f, 1});
#ifdef PATCH_POINT_LIGHT
    ExpectRegister(12, {0, 0, -1, 0.4f});
    ExpectRegister(17, {1, 0, 0, 0});
    ExpectRegister(18, {1, 0, 0, 0});
    ExpectRegister(19, {0, 1, 0, 0});
    ExpectRegister(20, {0, 0, 1, 0});
    ExpectRegister(21, {(float)EarlyPan[0], (float)EarlyPan[1], 0, 1});
#else
    ExpectRegister(11, {0, 0, 1, 0});
#endif
}

// The drawing states of the textured, lit patch: set again after every
// reset (which gives the device its defaults back), and still in force after
// a frame, whose status text puts back what it changes.
TEST_F(PROGRAM_FIXTURE, DrawingStatesAreSetAgainAfterEveryReset)
{
    struct Case
    {
        int kind; // 0 render state, 1 texture stage 0, 2 texture stage 1, 3 sampler 0
        DWORD state;
        DWORD value;
        const char* name;
    } cases[] = {
        {0, D3DRS_DITHERENABLE, TRUE, "D3DRS_DITHERENABLE"},
        {0, D3DRS_ZENABLE, D3DZB_TRUE, "D3DRS_ZENABLE"},
        {0, D3DRS_LIGHTING, FALSE, "D3DRS_LIGHTING"},
        {0, D3DRS_CULLMODE, D3DCULL_NONE, "D3DRS_CULLMODE"},
        {0, D3DRS_SPECULARENABLE, TRUE, "D3DRS_SPECULARENABLE"},
        {1, D3DTSS_COLOROP, D3DTOP_MODULATE, "stage 0 D3DTSS_COLOROP"},
        {1, D3DTSS_COLORARG1, D3DTA_TEXTURE, "stage 0 D3DTSS_COLORARG1"},
        {1, D3DTSS_COLORARG2, D3DTA_DIFFUSE, "stage 0 D3DTSS_COLORARG2"},
        {2, D3DTSS_COLOROP, D3DTOP_DISABLE, "stage 1 D3DTSS_COLOROP"},
        {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE, "stage 1 D3DTSS_ALPHAOP"},
        {3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR, "D3DSAMP_MINFILTER"},
        {3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, "D3DSAMP_MAGFILTER"},
        {3, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, "D3DSAMP_MIPFILTER"},
        {3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, "D3DSAMP_ADDRESSU"},
        {3, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP, "D3DSAMP_ADDRESSV"},
    };
    CD3DApplication* app = App();
    IDirect3DDevice9* device = app->device;
    for (int reset = 0; reset < 2; ++reset)
    {
        ASSERT_EQ(app->ResetAndRestore(), S_OK);
        Advance();
        ASSERT_EQ(app->DrawScene(), S_OK);
        for (const Case& c : cases)
        {
            DWORD value = 0xDEADBEEFu;
            HRESULT hr = D3DERR_INVALIDCALL;
            if (c.kind == 0)
                hr = device->GetRenderState((D3DRENDERSTATETYPE)c.state, &value);
            else if (c.kind == 3)
                hr = device->GetSamplerState(0, (D3DSAMPLERSTATETYPE)c.state, &value);
            else
                hr = device->GetTextureStageState(c.kind - 1, (D3DTEXTURESTAGESTATETYPE)c.state, &value);
            ASSERT_EQ(hr, D3D_OK) << c.name;
            EXPECT_EQ(value, c.value) << c.name << " after reset " << reset + 1;
        }
    }
}

// One notch of 120 moves the eye one unit; smaller deltas are not kept.
TEST_F(PROGRAM_FIXTURE, WheelZoomsInWholeNotches)
{
    struct Case
    {
        SHORT delta;
        double move; // towards the patch
    } cases[] = {{60, 0}, {-30, 0}, {-120, 1}, {-240, 2}, {-119, 0}, {120, -1}, {359, -2}, {-32768, 273}};
    Advance();
    double eye = EyeZ();
    for (const Case& c : cases)
    {
        Send(WM_MOUSEWHEEL, (WPARAM)(DWORD)MAKELONG(0, (WORD)c.delta));
        Advance();
        EXPECT_NEAR(EyeZ(), eye + c.move, 1e-4) << "delta " << c.delta;
        eye = EyeZ();
    }
    Send(WM_MOUSEWHEEL, (WPARAM)(DWORD)MAKELONG(0, (WORD)(SHORT)(120 * 273)));
    Advance();
    EXPECT_NEAR(EyeZ(), -3.7, 1e-4);
}

// C steps the colour once per frame that finds it pressed; codes of 256 and
// more are no keys: C + 256 leaves the colour alone, and a code far beyond
// the table writes nowhere.
TEST_F(PROGRAM_FIXTURE, CStepsTheColourOncePerFrame)
{
    const float colours[3][4] = {{0.3f, 0.1f, 0.1f, 1}, {0.1f, 0.5f, 0.1f, 1}, {0.0f, 0.1f, 0.4f, 1}};
    Advance();
    ExpectRegister(MaterialRegister, colours[0]);

    Send(WM_KEYDOWN, 'C' + 256);
    Send(WM_KEYDOWN, 0x7FFFFFFF);
    Advance();
    ExpectRegister(MaterialRegister, colours[0]);

    // Pressed and released between two frames: nothing.
    Send(WM_KEYDOWN, 'C');
    Send(WM_KEYUP, 'C');
    Advance();
    ExpectRegister(MaterialRegister, colours[0]);

    for (int step = 1; step <= 4; ++step)
    {
        for (int repeat = 0; repeat < 3; ++repeat)
            Send(WM_KEYDOWN, 'C');
        Advance();
        ExpectRegister(MaterialRegister, colours[step % 3]);
        // Held without a new key-down: no further step.
        Advance();
        ExpectRegister(MaterialRegister, colours[step % 3]);
    }
    Send(WM_KEYUP, 'C');
    // Back to colour 0 for the tests after this one.
    for (int step = 0; step < 2; ++step)
    {
        Send(WM_KEYDOWN, 'C');
        Advance();
    }
    ExpectRegister(MaterialRegister, colours[0]);
}

#ifdef PATCH_POINT_LIGHT
// Each held key moves the light by frameSeconds a frame; of two opposite
// keys the first of the pair wins and clears the other's flag until its
// next key-down.
TEST_F(PROGRAM_FIXTURE, LightKeysMoveTheLightByFrameSecondsWithThePairRule)
{
    struct Step
    {
        std::vector<WPARAM> down, up;
        float seconds;
        float move[3];
    } steps[] = {
        {{VK_LEFT}, {}, 0.25f, {-0.25f, 0, 0}},
        {{}, {}, 0.5f, {-0.5f, 0, 0}},
        {{VK_RIGHT}, {}, 0.25f, {-0.25f, 0, 0}},
        {{}, {VK_LEFT}, 0.25f, {0, 0, 0}}, // Right is still held but its flag was cleared
        {{VK_RIGHT}, {}, 0.125f, {0.125f, 0, 0}},
        {{VK_UP, VK_DOWN}, {VK_RIGHT}, 0.25f, {0, 0.25f, 0}},
        {{VK_DOWN}, {VK_UP}, 0.25f, {0, -0.25f, 0}},
        {{VK_END, VK_HOME}, {VK_DOWN}, 0.25f, {0, 0, 0.25f}},
        {{VK_HOME}, {VK_END}, 0.25f, {0, 0, -0.25f}},
        {{VK_LEFT, VK_UP}, {}, 0.25f, {-0.25f, 0.25f, -0.25f}},
        {{}, {VK_LEFT, VK_UP, VK_HOME}, 1.0f, {0, 0, 0}},
    };
    Advance();
    Register before = Constant(12);
    int number = 0;
    for (const Step& s : steps)
    {
        ++number;
        for (WPARAM key : s.down)
            Send(WM_KEYDOWN, key);
        for (WPARAM key : s.up)
            Send(WM_KEYUP, key);
        Advance(s.seconds);
        Register after = Constant(12);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(after.v[i] - before.v[i], s.move[i], 1e-6) << "step " << number << " component " << i;
        EXPECT_EQ(after.v[3], 0.4f);
        before = after;
    }
}
#else
std::vector<Register> AllConstants()
{
    std::vector<Register> all;
    for (UINT i = 0; i < 24; ++i)
        all.push_back(Constant(i));
    return all;
}

bool Same(const std::vector<Register>& a, const std::vector<Register>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Register)) == 0;
}

// No light moves: the arrow keys and Home/End change no register.
TEST_F(PROGRAM_FIXTURE, LightKeysChangeNothing)
{
    Advance(0.25f);
    const std::vector<Register> before = AllConstants();
    for (WPARAM key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END})
        Send(WM_KEYDOWN, key);
    Advance(0.25f);
    EXPECT_TRUE(Same(AllConstants(), before));
    for (WPARAM key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_HOME, VK_END})
        Send(WM_KEYUP, key);
}
#endif

// The program's objects hold references on the device: exactly the font's
// and five of its own (declaration, shader, texture, the patch's vertex and
// index buffers), the same after every reset, and none after closing, whose
// order the test follows by hand so that the device's last count can be read.
// The token file is written with each new device only.
TEST_F(PROGRAM_FIXTURE, ResetsKeepOneOfEachObjectAndClosingReleasesThemAll)
{
    CD3DApplication* app = App();
    IDirect3DDevice9* device = app->device;

    ULONG fontReferences = 0;
    {
        const ULONG bare = References(device);
        CAtlasFont font("Arial", 12, FontStyleBold);
        ASSERT_EQ(font.BindDevice(device), S_OK);
        ASSERT_EQ(font.AcquireDrawResources(), S_OK);
        fontReferences = References(device) - bare;
        font.ReleaseDrawResources();
        font.UnbindDevice();
        ASSERT_EQ(References(device), bare);
    }

    const fs::path tokenFile = folder / TokenFile;
    const std::string tokens = ReadFile(tokenFile);
    ASSERT_GT(tokens.size(), 8u);
    WriteFile(tokenFile, "an earlier token file");

    app->ReleaseVideoResources();
    app->DestroyDeviceResources();
    const ULONG bare = References(device);
    ASSERT_EQ(app->CreateDeviceResources(), S_OK);
    ASSERT_EQ(app->AcquireVideoResources(), S_OK);
    const ULONG held = References(device);
    EXPECT_EQ(held - bare, fontReferences + 5);
    EXPECT_EQ(ReadFile(tokenFile), tokens);

    WriteFile(tokenFile, "an earlier token file");
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(app->ResetAndRestore(), S_OK);
        EXPECT_EQ(References(device), held) << "after reset " << i + 1;
    }
    app->presentParams.BackBufferWidth = 640;
    app->presentParams.BackBufferHeight = 400;
    ASSERT_EQ(app->ResetAndRestore(), S_OK);
    EXPECT_EQ(References(device), held);
    EXPECT_EQ(ReadFile(tokenFile), "an earlier token file");

    // Still drawing with its own declaration, shader and texture.
    Advance();
    ASSERT_EQ(app->DrawScene(), S_OK);
    IDirect3DVertexShader9* shader = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DBaseTexture9* texture = nullptr;
    EXPECT_EQ(device->GetVertexShader(&shader), D3D_OK);
    EXPECT_EQ(device->GetVertexDeclaration(&declaration), D3D_OK);
    EXPECT_EQ(device->GetTexture(0, &texture), D3D_OK);
    EXPECT_NE(shader, nullptr);
    EXPECT_NE(declaration, nullptr);
    EXPECT_NE(texture, nullptr);
    for (IUnknown* object : {(IUnknown*)shader, (IUnknown*)declaration, (IUnknown*)texture})
        if (object != nullptr)
            object->Release();

    app->ReleaseVideoResources();
    app->DestroyDeviceResources();
    app->device = nullptr;
    EXPECT_EQ(device->Release(), 0u);
    app->ShutdownScene();
    // The title outlives the patch that was deleted with the scene.
    EXPECT_STREQ(app->titleText, "CD3DBPatch");
}
}
