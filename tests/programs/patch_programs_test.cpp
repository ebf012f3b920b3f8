// Whole-program runs of the patch programs, Velpin5 and Velpin4, headless
// with the virtual clock and scripted input: the frames are checked against
// the patch's place worked out in patch_geometry.h, the boxes and the
// debugger output against the texts the programs and the framework promise.
#include <windows.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "patch_geometry.h"
#include "program_harness.h"
#include "quad_geometry.h"

using namespace programs;

namespace
{
const DWORD WindowedStyle = 0x90CE0000u;
const char* const GenericText = "Generic application error. Enable\ndebug output for detailed information.";
const char* const MediaText = "Could not load required media.";
const char* const FallbackSentence =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";
const char* const ExitSentence = "\n\nThis sample will now exit.";
// A shader that the assembler refuses on its third line.
const char* const BrokenShader = "vs_1_1\ndcl_position v0\nmov oPos, v0, v0\n";

struct Program
{
    const char* name;
    const char* executable;
    const char* source;    // relative to the run folder, as the program opens it
    const char* tokenFile; // the same, with the host's separator
    bool pointLight;
};

// Failures name the program, not the structure's bytes.
void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}

const Program Programs[] = {
    {"Velpin5", VELPIN5_EXE, "Shader\\05_Point.vsh", "Shader/05_Point.bin", true},
    {"Velpin4", VELPIN4_EXE, "Shader\\specular.vsh", "Shader/specular.bin", false},
};

int MenuBarHeight()
{
    RECT withMenu = {0, 0, 800, 600};
    RECT withoutMenu = withMenu;
    AdjustWindowRect(&withMenu, WindowedStyle, TRUE);
    AdjustWindowRect(&withoutMenu, WindowedStyle, FALSE);
    return (withMenu.bottom - withMenu.top) - (withoutMenu.bottom - withoutMenu.top);
}

PatchView StartView()
{
    PatchView view;
    view.width = 800;
    view.height = 600 + MenuBarHeight();
    return view;
}

std::map<std::string, std::string> Settings(int last, const std::string& captured, const std::string& step = "0.01")
{
    std::map<std::string, std::string> settings = {{"VELPIN_CLOCK", "virtual:" + step},
                                                   {"VELPIN_FRAMES", std::to_string(last)}};
    if (!captured.empty())
        settings["VELPIN_CAPTURE_FRAMES"] = captured;
    return settings;
}

void ExpectCleanRun(const RunResult& run)
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_TRUE(MessageBoxes(run.standardError).empty()) << run.standardError;
    EXPECT_EQ(run.debugOutput.find("Failed"), std::string::npos) << run.debugOutput;
}

void ExpectPatchAt(const Image& image, const PatchView& view)
{
    ASSERT_TRUE(image.Valid());
    PatchCheck check = CheckPatch(image, view);
    EXPECT_EQ(check.wrong, 0) << "first wrong pixel " << check.firstWrong;
    EXPECT_GT(check.inside, 30000);
    EXPECT_GT(check.outside, 100000);
    // The texture and the lighting vary across the patch.
    EXPECT_GT(check.distinct, 500);
}

// How many pixels two coverages disagree on: the check of a moved patch
// means something only where this is large.
int Moved(const PatchView& a, const PatchView& b)
{
    std::vector<bool> ca = PatchCoverage(a), cb = PatchCoverage(b);
    int count = 0;
    for (size_t i = 0; i < ca.size() && i < cb.size(); ++i)
        count += ca[i] != cb[i];
    return count;
}

// Below the status lines, the same pixels.
bool SamePicture(const Image& a, const Image& b)
{
    if (!a.Valid() || a.width != b.width || a.height != b.height)
        return false;
    const size_t text = (size_t)44 * a.width * 4;
    return std::equal(a.rgba.begin() + text, a.rgba.end(), b.rgba.begin() + text);
}

struct Means
{
    double r = 0, g = 0, b = 0;
};

// Mean colour of the pixels the start view's patch surely covers.
Means PatchMeans(const Image& image)
{
    const PatchView view = StartView();
    const std::vector<bool> covered = PatchCoverage(view);
    Means m;
    int n = 0;
    for (int y = 44; y < image.height && y < view.height; ++y)
        for (int x = 2; x < image.width - 2 && x < view.width - 2; ++x)
            if (covered[(size_t)y * view.width + x] && covered[(size_t)y * view.width + x - 2] &&
                covered[(size_t)y * view.width + x + 2])
            {
                const uint8_t* p = image.At(x, y);
                m.r += p[0];
                m.g += p[1];
                m.b += p[2];
                ++n;
            }
    if (n > 0)
        m = {m.r / n, m.g / n, m.b / n};
    return m;
}

// Brightness gained from `before` to `after` over the columns [first, end).
double Brightening(const Image& before, const Image& after, int first, int end)
{
    double sum = 0;
    for (int y = 44; y < before.height; ++y)
        for (int x = first; x < end; ++x)
        {
            const uint8_t* p = before.At(x, y);
            const uint8_t* q = after.At(x, y);
            sum += (q[0] + q[1] + q[2]) - (p[0] + p[1] + p[2]);
        }
    return sum;
}

std::string AssembleInFolder(const fs::path& folder, const char* path)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(path, nullptr, nullptr, D3DXSHADER_DEBUG, &code, &errors);
    fs::current_path(previous);
    std::string bytes;
    if (SUCCEEDED(hr) && code != nullptr)
        bytes.assign((const char*)code->GetBufferPointer(), code->GetBufferSize());
    if (code != nullptr)
        code->Release();
    if (errors != nullptr)
        errors->Release();
    return bytes;
}

// A start that fails on the hardware device and again on the reference
// device: the fall-back box, then the fatal box, both captioned with the
// patch's name, and the program exits with 1.
void ExpectFailedStart(const RunResult& run, const std::string& text)
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1);
    std::vector<MessageBox> boxes = MessageBoxes(run.standardError);
    ASSERT_EQ(boxes.size(), 2u) << run.standardError;
    EXPECT_EQ(boxes[0].caption, "CD3DBPatch");
    EXPECT_EQ(boxes[0].icon, "warning");
    EXPECT_EQ(boxes[0].text, text + FallbackSentence);
    EXPECT_EQ(boxes[1].caption, "CD3DBPatch");
    EXPECT_EQ(boxes[1].icon, "error");
    EXPECT_EQ(boxes[1].text, text + ExitSentence);
}

class PatchProgram : public ::testing::TestWithParam<Program>
{
protected:
    fs::path RunFolderSource() const { return fs::path(VELPIN_EXAMPLES_DIR) / GetParam().name; }
    RunResult RunScript(const RunFolder& folder, const std::string& script,
                        std::map<std::string, std::string> settings) const
    {
        folder.Write("input.txt", script);
        settings["VELPIN_INPUT"] = (folder.Path() / "input.txt").string();
        return folder.Run(GetParam().executable, settings);
    }
};

TEST_P(PatchProgram, FirstFrameShowsTheLitTexturedPatchUnderTheStatusLines)
{
    RunFolder folder(RunFolderSource());
    RunResult run = folder.Run(GetParam().executable, Settings(3, "1,2"));
    ExpectCleanRun(run);

    Image first = LoadPng(folder.Frame(1));
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(first.width, 800);
    EXPECT_EQ(first.height, 600 + MenuBarHeight());
    ExpectPatchAt(first, StartView());
    Image second = LoadPng(folder.Frame(2));
    ASSERT_TRUE(second.Valid());
    EXPECT_GT(CountYellow(second, 0, 20), 30);
    EXPECT_GT(CountYellow(second, 20, 40), 30);

    // The token file holds what the assembler makes of the source.
    const std::string expected = AssembleInFolder(folder.Path(), GetParam().source);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(folder.Read(GetParam().tokenFile), expected);
    EXPECT_FALSE(fs::exists(folder.Path() / (std::string(GetParam().tokenFile) + ".tmp")));
}

// The trackball's left drag turns the patch, a right drag pans it, a middle
// drag and the wheel zoom it (a delta of 60 is no notch); a resize keeps it
// all and the projection follows the new size.
TEST_P(PatchProgram, MouseTurnsPansAndZoomsThePatchAndAResizeKeepsIt)
{
    RunFolder folder(RunFolderSource());
    RunResult run = RunScript(folder,
                              "3 buttondown left 400 300\n"
                              "4 mousemove 470 250\n"
                              "5 buttonup left 470 250\n"
                              "7 buttondown right 300 300\n"
                              "8 mousemove 340 330\n"
                              "9 buttonup right 340 330\n"
                              "11 buttondown middle 300 300\n"
                              "12 mousemove 300 270\n"
                              "13 buttonup middle 300 270\n"
                              "15 wheel -120\n"
                              "16 wheel 60\n"
                              "22 resize 640 400\n",
                              Settings(31, "2,20,30"));
    ExpectCleanRun(run);

    PatchView view = StartView();
    ExpectPatchAt(LoadPng(folder.Frame(2)), view);
    view.Drag(400, 300, 470, 250);
    view.Pan(40, 30);
    view.MiddleZoom(-30);
    view.zoom = 1;
    EXPECT_GT(Moved(view, StartView()), 20000);
    {
        SCOPED_TRACE("after the mouse");
        ExpectPatchAt(LoadPng(folder.Frame(20)), view);
    }
    view.width = 640;
    view.height = 400;
    {
        SCOPED_TRACE("after the resize");
        ExpectPatchAt(LoadPng(folder.Frame(30)), view);
    }
}

// A plain white 2 x 2 texture (24-bit TGA): the picture is then the
// lighting alone.
std::string WhiteTexture()
{
    std::string tga(18, '\0');
    tga[2] = 2;  // true colour, uncompressed
    tga[12] = 2; // width
    tga[14] = 2; // height
    tga[16] = 24;
    tga[17] = 0x20; // top row first
    return tga + std::string(2 * 2 * 3, '\xFF');
}

double Saturate(double v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// The colour the lighting of each program's shader gives grid vertex (r, c)
// of the patch placed by `view`, material colour 0, on a white texture: the
// material colour plus the diffuse colour times N.L (Velpin5: weakened by
// 1 / (1 + 0.4 d^2)), then a white highlight (N.H)^25 added. Lighting is
// worked out in the world, with the normal turned as the patch is.
Vec3 LitColour(bool pointLight, const PatchView& view, int r, int c)
{
    const Vec3 p = view.World(PatchPoint(r, c)), n = view.Turn(PatchNormal(r, c));
    const Vec3 eye = {0, 0, -3.7 + view.zoom};
    Vec3 l, v;
    double attenuation = 1;
    if (pointLight)
    {
        const Vec3 toLight = {0 - p.x, 0 - p.y, -1 - p.z};
        attenuation = 1 / (1 + 0.4 * Dot(toLight, toLight));
        l = Normalised(toLight);
        v = Normalised({eye.x - p.x, eye.y - p.y, eye.z - p.z});
    }
    else
    {
        l = {0, 0, -1};      // the light shines along +z
        v = Normalised(eye); // the eye's direction from the centre
    }
    const Vec3 h = Normalised({l.x + v.x, l.y + v.y, l.z + v.z});
    const double nl = Dot(n, l), nh = Dot(n, h);
    const double diffuse = 0.9 * std::fmax(nl, 0) * attenuation;
    const double highlight = nl > 0 && nh > 0 ? std::pow(nh, 25) * attenuation : 0;
    return {Saturate(Saturate(0.3 + diffuse) + highlight), Saturate(Saturate(0.1 + diffuse) + highlight),
            Saturate(Saturate(0.1 + diffuse) + highlight)};
}

// On a white texture each grid vertex shows the shader's lighting, facing
// the eye, and turned and panned by the mouse: checked at the vertices well inside the
// silhouette where no channel is cut at 1.
TEST_P(PatchProgram, LightingAtTheGridVerticesIsTheShadersModel)
{
    RunFolder folder(RunFolderSource());
    folder.Write("Lumbrel.tga", WhiteTexture());
    ExpectCleanRun(RunScript(folder,
                             "3 buttondown left 400 300\n4 mousemove 360 340\n5 buttonup left 360 340\n"
                             "6 buttondown right 400 300\n7 mousemove 360 320\n8 buttonup right 360 320\n",
                             Settings(11, "1,10")));
    PatchView moved = StartView();
    moved.Drag(400, 300, 360, 340);
    moved.Pan(-40, 20);
    for (const auto& [number, view] : {std::pair{1, StartView()}, std::pair{10, moved}})
    {
        SCOPED_TRACE("frame " + std::to_string(number));
        Image frame = LoadPng(folder.Frame(number));
        ASSERT_TRUE(frame.Valid());
        const std::vector<bool> covered = PatchCoverage(view);
        int checked = 0;
        for (int r = 1; r <= 31; r += 2)
            for (int c = 1; c <= 31; c += 2)
            {
                const Vec3 expected = LitColour(GetParam().pointLight, view, r, c);
                if (expected.x >= 0.99 || expected.y >= 0.99)
                    continue;
                double sx = 0, sy = 0;
                ASSERT_TRUE(view.Screen(view.World(PatchPoint(r, c)), sx, sy));
                const int x = (int)std::lround(sx), y = (int)std::lround(sy);
                bool inside = true;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        inside = inside && covered[(size_t)(y + dy) * view.width + x + dx];
                if (!inside)
                    continue;
                const uint8_t* pixel = frame.At(x, y);
                const double want[3] = {expected.x * 255, expected.y * 255, expected.z * 255};
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(pixel[k], want[k], 4.0) << "vertex (" << r << ", " << c << ") channel " << k;
                ++checked;
            }
        EXPECT_GT(checked, 20);
    }
}

// Each frame that finds C pressed steps the colour once: 0 (reddish), 1
// (greenish), 2 (bluish), 0. Five key-downs at one tick are one step, and a
// press released before the next frame is none.
TEST_P(PatchProgram, CCyclesTheMaterialColour)
{
    RunFolder folder(RunFolderSource());
    RunResult run = RunScript(folder,
                              "5 keydown C 5\n6 keyup C\n"
                              "10 keydown C\n11 keyup C\n"
                              "15 keydown C\n16 keyup C\n"
                              "20 keydown C\n20 keyup C\n",
                              Settings(24, "3,8,13,18,23"));
    ExpectCleanRun(run);
    Image colour0 = LoadPng(folder.Frame(3)), colour1 = LoadPng(folder.Frame(8));
    Image colour2 = LoadPng(folder.Frame(13)), again0 = LoadPng(folder.Frame(18));
    ASSERT_TRUE(colour0.Valid() && colour1.Valid() && colour2.Valid() && again0.Valid());
    ExpectPatchAt(colour1, StartView());

    // (0.3, 0.1, 0.1) to (0.1, 0.5, 0.1) to (0, 0.1, 0.4), added to the light.
    Means m0 = PatchMeans(colour0), m1 = PatchMeans(colour1), m2 = PatchMeans(colour2);
    EXPECT_LT(m1.r, m0.r - 2);
    EXPECT_GT(m1.g, m0.g + 5);
    EXPECT_LT(m2.g, m1.g - 5);
    EXPECT_GT(m2.b, m1.b + 5);
    EXPECT_TRUE(SamePicture(again0, colour0));
    EXPECT_TRUE(SamePicture(LoadPng(folder.Frame(23)), colour0));
}

// Held for twenty frames of 0.05 s, Left moves Velpin5's light one unit
// towards -x: the left of the patch brightens and the right darkens. Left
// and Right held together move it the same way. Velpin4 has no light to
// move: its picture stays as it was.
TEST_P(PatchProgram, LightKeysMoveOnlyVelpin5sLight)
{
    auto run = [&](const std::string& script, Image& before, Image& after) {
        RunFolder folder(RunFolderSource());
        ExpectCleanRun(RunScript(folder, script, Settings(31, "3,30", "0.05")));
        before = LoadPng(folder.Frame(3));
        after = LoadPng(folder.Frame(30));
        ASSERT_TRUE(before.Valid() && after.Valid());
    };
    Image before, left, pairBefore, pair;
    run("5 keydown LEFT\n25 keyup LEFT\n", before, left);
    run("5 keydown LEFT\n5 keydown RIGHT\n25 keyup LEFT\n25 keyup RIGHT\n", pairBefore, pair);
    Image unused, others;
    run("5 keydown UP\n5 keydown HOME\n10 keyup UP\n10 keyup HOME\n", unused, others);

    EXPECT_TRUE(SamePicture(before, pairBefore));
    if (GetParam().pointLight)
    {
        EXPECT_GT(Brightening(before, left, 0, before.width / 3), 100000);
        EXPECT_LT(Brightening(before, left, 2 * before.width / 3, before.width), -100000);
        EXPECT_TRUE(SamePicture(pair, left));
        EXPECT_FALSE(SamePicture(others, before));
    }
    else
    {
        EXPECT_TRUE(SamePicture(left, before));
        EXPECT_TRUE(SamePicture(pair, before));
        EXPECT_TRUE(SamePicture(others, before));
    }
}

TEST_P(PatchProgram, MissingTextureStopsTheStartAfterTheTokenFileWasWritten)
{
    RunFolder folder(RunFolderSource());
    fs::remove(folder.Path() / "Lumbrel.tga");
    RunResult run = folder.Run(GetParam().executable, Settings(2, "1"));
    ExpectFailedStart(run, MediaText);
    EXPECT_FALSE(fs::exists(folder.Frame(1)));
    EXPECT_EQ(folder.Read(GetParam().tokenFile), AssembleInFolder(folder.Path(), GetParam().source));
}

TEST_P(PatchProgram, ShaderThatDoesNotAssembleIsReportedAndWritesNoTokenFile)
{
    RunFolder folder(RunFolderSource());
    std::string source = GetParam().source;
    std::replace(source.begin(), source.end(), '\\', '/');
    folder.Write(source, BrokenShader);
    RunResult run = folder.Run(GetParam().executable, Settings(2, "1"));
    ExpectFailedStart(run, GenericText);

    // Once for the hardware device, once for the reference device.
    const std::string& out = run.debugOutput;
    EXPECT_EQ(CountOccurrences(out, "Failed to assemble the vertex shader, errors:\n"), 2u) << out;
    EXPECT_EQ(CountOccurrences(out, std::string(GetParam().source) + "(3): error:"), 2u) << out;
    EXPECT_FALSE(fs::exists(folder.Path() / GetParam().tokenFile));
}

// Escape posts the quit message: the program ends at once, with exit code 0
// and long before its hundred frames.
TEST_P(PatchProgram, EscapeEndsTheProgram)
{
    RunFolder folder(RunFolderSource());
    RunResult run = RunScript(folder, "5 keydown ESCAPE\n", Settings(100, ""));
    ExpectCleanRun(run);
    EXPECT_TRUE(fs::exists(folder.Frame(4)));
    EXPECT_FALSE(fs::exists(folder.Frame(7)));
}

// Resets by resizing, and a device lost and reset: the patch is drawn as
// before each of them, with the same colour and zoom.
TEST_P(PatchProgram, ResetsKeepTheColourAndTheZoom)
{
    RunFolder folder(RunFolderSource());
    folder.Write("machine.txt", "adapter \"Velpin test adapter\"\nfail lost 12 14\n");
    auto settings = Settings(41, "10,40");
    settings["VELPIN_MACHINE"] = (folder.Path() / "machine.txt").string();
    RunResult run = RunScript(folder,
                              "3 keydown C\n4 keyup C\n5 wheel -120\n"
                              "20 resize 640 400\n25 resize 800 619\n30 resize 700 500\n32 resize 800 619\n",
                              settings);
    ExpectCleanRun(run);
    Image before = LoadPng(folder.Frame(10)), after = LoadPng(folder.Frame(40));
    PatchView view = StartView();
    view.zoom = 1;
    ExpectPatchAt(after, view);
    EXPECT_TRUE(SamePicture(after, before));
}

INSTANTIATE_TEST_SUITE_P(Programs, PatchProgram, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });
}
