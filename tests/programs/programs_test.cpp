// Whole-program runs of Velpin102, Velpin201 and both builds of Velpin202,
// headless with the virtual clock: the frames are checked against the quad's
// position worked out in quad_geometry.h, the diagnostics against the texts
// the programs and the framework promise.
#include <windows.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "program_harness.h"
#include "quad_geometry.h"

using namespace programs;

namespace
{
const double Pi = 3.14159265358979323846;
// One degree of a tick: frame k shows the quad turned by 1.5 k degrees.
const char* const DegreeStep = "0.017453292519943295";
const double StepSeconds = Pi / 180.0;
const DWORD WindowedStyle = 0x90CE0000u;

const char* const GenericText = "Generic application error. Enable\ndebug output for detailed information.";
const char* const FallbackSentence =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";
const char* const ExitSentence = "\n\nThis sample will now exit.";

// A shader that the assembler refuses on its third line.
const char* const BrokenShader = "vs_1_1\ndcl_position v0\nmov oPos, v0, v0\nmov oD0, c8\n";

fs::path ExamplesDir()
{
    return VELPIN_EXAMPLES_DIR;
}

int MenuBarHeight()
{
    RECT withMenu = {0, 0, 800, 600};
    RECT withoutMenu = withMenu;
    AdjustWindowRect(&withMenu, WindowedStyle, TRUE);
    AdjustWindowRect(&withoutMenu, WindowedStyle, FALSE);
    return (withMenu.bottom - withMenu.top) - (withoutMenu.bottom - withoutMenu.top);
}

double AngleAtFrame(int frame)
{
    return 1.5 * frame * StepSeconds;
}

std::map<std::string, std::string> Frames(int last, const std::string& captured)
{
    return {{"VELPIN_CLOCK", std::string("virtual:") + DegreeStep},
            {"VELPIN_FRAMES", std::to_string(last)},
            {"VELPIN_CAPTURE_FRAMES", captured}};
}

void ExpectCleanRun(const RunResult& run)
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_TRUE(MessageBoxes(run.standardError).empty()) << run.standardError;
}

void ExpectQuadAt(const Image& image, double angle)
{
    ASSERT_TRUE(image.Valid());
    QuadCheck check = CheckQuad(image, ProjectedQuad(angle, image.width, image.height));
    EXPECT_EQ(check.wrong, 0) << "first wrong pixel " << check.firstWrong;
    EXPECT_GT(check.inside, 20000);
    EXPECT_GT(check.outside, 200000);
}

// The status lines: yellow in the top-left corner and nowhere else. The
// frame text is composed after the first frame is drawn, so from frame 2 on.
void ExpectStatusLines(const Image& image)
{
    EXPECT_GT(CountYellow(image, 0, 20), 30);
    EXPECT_GT(CountYellow(image, 20, 40), 30);
    EXPECT_EQ(CountYellow(image, 44, image.height), 0);
}

// What the assembler makes of a run folder's shader, in-process, from the
// same relative path the program opens (the debug information may name it).
std::string AssembleInFolder(const fs::path& folder, const char* path, DWORD flags)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    LPD3DXBUFFER code = nullptr;
    LPD3DXBUFFER errors = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(path, nullptr, nullptr, flags, &code, &errors);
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

// A start whose shader fails on the hardware device and again on the
// reference device: the fall-back box, then the fatal box, and the process
// ends as a failure.
void ExpectFallbackThenFatal(const RunResult& run, const std::string& caption = "Velpin")
{
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    std::vector<MessageBox> boxes = MessageBoxes(run.standardError);
    ASSERT_EQ(boxes.size(), 2u) << run.standardError;
    EXPECT_EQ(boxes[0].caption, caption);
    EXPECT_EQ(boxes[0].icon, "warning");
    EXPECT_EQ(boxes[0].text, std::string(GenericText) + FallbackSentence);
    EXPECT_EQ(boxes[1].caption, caption);
    EXPECT_EQ(boxes[1].icon, "error");
    EXPECT_EQ(boxes[1].text, std::string(GenericText) + ExitSentence);
}

TEST(Velpin102, QuadTurnsAboutTheVerticalAxisUnderTheStatusLines)
{
    RunFolder folder(ExamplesDir() / "Velpin102");
    RunResult run = folder.Run(VELPIN102_EXE, Frames(61, "1,2,20,60"));
    ExpectCleanRun(run);
    EXPECT_EQ(run.debugOutput.find("Failed"), std::string::npos) << run.debugOutput;

    // Nearly face-on at the first frame.
    Image first = LoadPng(folder.Frame(1));
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(first.width, 800);
    EXPECT_GT(MenuBarHeight(), 0);
    EXPECT_EQ(first.height, 600 + MenuBarHeight());
    ExpectQuadAt(first, AngleAtFrame(1));
    EXPECT_EQ(CountYellow(first, 0, 20), 0);
    EXPECT_GT(CountYellow(first, 20, 40), 30);
    ExpectStatusLines(LoadPng(folder.Frame(2)));

    // Turned by 30 degrees: the nearer edge is the one at +x (it moved to -z).
    ExpectQuadAt(LoadPng(folder.Frame(20)), AngleAtFrame(20));

    // A quarter turn (pi / 3 seconds at 1.5 radians a second): edge-on.
    Image edgeOn = LoadPng(folder.Frame(60));
    ASSERT_TRUE(edgeOn.Valid());
    QuadCheck check = CheckQuad(edgeOn, ProjectedQuad(Pi / 2, edgeOn.width, edgeOn.height));
    EXPECT_EQ(check.wrong, 0) << "first wrong pixel " << check.firstWrong;
    EXPECT_EQ(check.inside, 0);
    EXPECT_LT(check.green, edgeOn.width * edgeOn.height / 500);
}

// A drag of the window's frame resets the device once; the next frames have
// the new size and the projection its aspect. The drag stops the clock for
// a tick, so the frame may show the quad one step earlier.
TEST(Velpin102, ABadThreadCountEndsTheProgramWithOneLine)
{
    for (const char* value : {"0", "many", "300"})
    {
        RunFolder folder(ExamplesDir() / "Velpin102");
        auto settings = Frames(2, "1");
        settings["VELPIN_THREADS"] = value;
        RunResult run = folder.Run(VELPIN102_EXE, settings);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, 2) << value;
        EXPECT_EQ(run.standardError, std::string("velpin: VELPIN_THREADS: '") + value +
                                         "' is not a thread count from 1 to 256\n");
    }
}

TEST(Velpin102, AResizeResetsTheDeviceAndTheProjectionFollowsTheNewSize)
{
    RunFolder folder(ExamplesDir() / "Velpin102");
    folder.Write("input.txt", "5 resize 640 400\n");
    auto settings = Frames(21, "20");
    settings["VELPIN_INPUT"] = (folder.Path() / "input.txt").string();
    ExpectCleanRun(folder.Run(VELPIN102_EXE, settings));

    Image frame = LoadPng(folder.Frame(20));
    ASSERT_TRUE(frame.Valid());
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 400);
    std::string wrong;
    bool matched = false;
    for (int k = 18; k <= 20 && !matched; ++k)
    {
        QuadCheck check = CheckQuad(frame, ProjectedQuad(AngleAtFrame(k), frame.width, frame.height));
        matched = check.wrong == 0 && check.inside > 10000;
        wrong += " frame " + std::to_string(k) + ": " + check.firstWrong;
    }
    EXPECT_TRUE(matched) << wrong;
    ExpectStatusLines(frame);
}

// A reset that fails while the loop runs: the fatal box closes the window and
// the process ends as a failure, where an ordinary close ends with 0.
TEST(Velpin102, AFailedResetInTheLoopEndsWithTheFatalBoxAndExitCodeOne)
{
    RunFolder folder(ExamplesDir() / "Velpin102");
    folder.Write("machine.txt", "adapter \"A\"\nfail reset\n");
    folder.Write("input.txt", "3 resize 640 400\n");
    auto settings = Frames(20, "1");
    settings["VELPIN_MACHINE"] = (folder.Path() / "machine.txt").string();
    settings["VELPIN_INPUT"] = (folder.Path() / "input.txt").string();
    RunResult run = folder.Run(VELPIN102_EXE, settings);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    std::vector<MessageBox> boxes = MessageBoxes(run.standardError);
    ASSERT_EQ(boxes.size(), 1u) << run.standardError;
    EXPECT_EQ(boxes[0].icon, "error");
    EXPECT_EQ(boxes[0].text, std::string("Could not reset the Direct3D device.") + ExitSentence);

    folder.Write("input.txt", "3 close\n");
    settings.erase("VELPIN_MACHINE");
    settings.erase("VELPIN_FRAMES");
    ExpectCleanRun(folder.Run(VELPIN102_EXE, settings));
}

// A lost device whose reset fails ends the loop without a box, but still as
// a failure.
TEST(Velpin102, ALostDeviceThatCannotBeResetEndsWithExitCodeOne)
{
    RunFolder folder(ExamplesDir() / "Velpin102");
    folder.Write("machine.txt", "adapter \"A\"\nfail lost 3 5\nfail reset\n");
    auto settings = Frames(20, "1");
    settings["VELPIN_MACHINE"] = (folder.Path() / "machine.txt").string();
    RunResult run = folder.Run(VELPIN102_EXE, settings);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1) << run.standardError;
    EXPECT_TRUE(MessageBoxes(run.standardError).empty()) << run.standardError;
    // Without a box, the debugger output is where the reason shows.
    EXPECT_NE(run.debugOutput.find("The lost Direct3D device could not be reset (D3DERR_INVALIDCALL); the program ends.\n"),
              std::string::npos)
        << run.debugOutput;
}

TEST(Velpin201, AssemblesBasicVshFromItsRunFolder)
{
    RunFolder folder(ExamplesDir() / "Velpin201");
    ASSERT_FALSE(fs::exists(folder.Path() / "Shader"));
    RunResult run = folder.Run(VELPIN201_EXE, Frames(3, "2"));
    ExpectCleanRun(run);
    Image second = LoadPng(folder.Frame(2));
    ExpectQuadAt(second, AngleAtFrame(2));
    ExpectStatusLines(second);
}

TEST(Velpin201, ReportsAShaderThatDoesNotAssemble)
{
    RunFolder folder(ExamplesDir() / "Velpin201");
    folder.Write("basic.vsh", BrokenShader);
    RunResult run = folder.Run(VELPIN201_EXE, Frames(2, "1"));
    ExpectFallbackThenFatal(run);

    // Once for the hardware device, once for the reference device.
    const std::string& out = run.debugOutput;
    EXPECT_EQ(CountOccurrences(out, "Failed to assemble the vertex shader, errors:\n"), 2u) << out;
    EXPECT_EQ(out.rfind("Failed to assemble the vertex shader, errors:\n", 0), 0u) << out;
    EXPECT_NE(out.find("basic.vsh(3): error:"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_FALSE(fs::exists(folder.Frame(1)));
}

TEST(Velpin201, ReportsAMissingShaderFile)
{
    RunFolder folder(ExamplesDir() / "Velpin201");
    fs::remove(folder.Path() / "basic.vsh");
    RunResult run = folder.Run(VELPIN201_EXE, Frames(2, "1"));
    ExpectFallbackThenFatal(run);
    EXPECT_EQ(CountOccurrences(run.debugOutput, "Failed to assemble the vertex shader, errors:\n"), 2u)
        << run.debugOutput;
    // The debugger output says which file and why.
    EXPECT_EQ(CountOccurrences(run.debugOutput, "basic.vsh: error: cannot open: No such file or directory"), 2u)
        << run.debugOutput;
}

TEST(Velpin202, DebugBuildSavesWhatTheAssemblerMakesAndTheReleaseBuildDrawsIt)
{
    RunFolder folder(ExamplesDir() / "Velpin202");
    RunResult debug = folder.Run(VELPIN202_EXE, Frames(2, "1"));
    ExpectCleanRun(debug);
    ExpectQuadAt(LoadPng(folder.Frame(1)), AngleAtFrame(1));

    const std::string expected = AssembleInFolder(folder.Path(), "Shader\\basic.vsh", D3DXSHADER_DEBUG);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(folder.Read("Shader/basic.bin"), expected);
    EXPECT_FALSE(fs::exists(folder.Path() / "Shader/basic.bin.tmp"));

    // The release build, fed that file, draws Velpin102's frame.
    fs::remove(folder.Frame(1));
    RunResult release = folder.Run(VELPIN202_RELEASE_EXE, Frames(3, "2"));
    ExpectCleanRun(release);
    EXPECT_EQ(release.debugOutput.find("Read VertexShader Error"), std::string::npos);
    Image released = LoadPng(folder.Frame(2));
    ExpectQuadAt(released, AngleAtFrame(2));
    ExpectStatusLines(released);

    RunFolder reference(ExamplesDir() / "Velpin102");
    ExpectCleanRun(reference.Run(VELPIN102_EXE, Frames(3, "2")));
    Image velpin102 = LoadPng(reference.Frame(2));
    ASSERT_TRUE(velpin102.Valid());
    ASSERT_EQ(velpin102.width, released.width);
    ASSERT_EQ(velpin102.height, released.height);
    const size_t textBytes = (size_t)44 * released.width * 4;
    EXPECT_TRUE(std::equal(released.rgba.begin() + textBytes, released.rgba.end(), velpin102.rgba.begin() + textBytes));
}

TEST(Velpin202, DebugBuildKeepsTheOldTokenFileWhenItCannotWriteANewOne)
{
    const std::string old = "an earlier token file";

    // An assembly error: the old file stays and the start fails as Velpin201's.
    {
        RunFolder folder(ExamplesDir() / "Velpin202");
        folder.Write("Shader/basic.vsh", BrokenShader);
        folder.Write("Shader/basic.bin", old);
        ExpectFallbackThenFatal(folder.Run(VELPIN202_EXE, Frames(2, "1")));
        EXPECT_EQ(folder.Read("Shader/basic.bin"), old);
    }
    // A read-only token file: left alone silently, the shader still runs.
    {
        RunFolder folder(ExamplesDir() / "Velpin202");
        folder.Write("Shader/basic.bin", old);
        if (!MakeUnwritable(folder.Path() / "Shader/basic.bin"))
            GTEST_SKIP() << "no way to make a file unwritable here";
        RunResult run = folder.Run(VELPIN202_EXE, Frames(2, "1"));
        ExpectCleanRun(run);
        EXPECT_TRUE(run.debugOutput.empty()) << run.debugOutput;
        EXPECT_EQ(folder.Read("Shader/basic.bin"), old);
        EXPECT_FALSE(fs::exists(folder.Path() / "Shader/basic.bin.tmp"));
        ExpectQuadAt(LoadPng(folder.Frame(1)), AngleAtFrame(1));
    }
}

// Without a token file nothing is transformed: the XYZ corners are clip
// coordinates over the whole viewport, turning counter-clockwise on screen,
// and the default cull mode drops both triangles. Every reset looks for the
// file again.
TEST(Velpin202Release, RunsWithoutAShaderWhenTheTokenFileIsMissing)
{
    RunFolder folder(ExamplesDir() / "Velpin202");
    folder.Write("input.txt", "5 resize 640 400\n");
    auto settings = Frames(21, "2,20");
    settings["VELPIN_INPUT"] = (folder.Path() / "input.txt").string();
    RunResult run = folder.Run(VELPIN202_RELEASE_EXE, settings);
    ExpectCleanRun(run);
    EXPECT_EQ(run.debugOutput, "Read VertexShader Error.. \r\n"
                               "Read VertexShader Error.. \r\n");

    for (int number : {2, 20})
    {
        SCOPED_TRACE("frame " + std::to_string(number));
        Image frame = LoadPng(folder.Frame(number));
        ASSERT_TRUE(frame.Valid());
        int notClear = 0;
        for (int y = 44; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
            {
                const uint8_t* p = frame.At(x, y);
                notClear += !(p[0] == 0 && p[1] == 0 && p[2] == 128);
            }
        EXPECT_EQ(notClear, 0);
        ExpectStatusLines(frame);
    }
}

// A token file is refused before the device sees it unless it is a whole
// stream; one that is whole but holds no valid program is refused by the
// device. Either way the start fails as with a broken shader source.
TEST(Velpin202Release, RefusesATokenFileThatIsNoProgram)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* diagnostic;
    } cases[] = {
        {"cut before the end token",
         {0x01, 0x01, 0xFE, 0xFF, 0x1F, 0x00, 0x00, 0x00},
         "Shader\\basic.bin: not a whole vs_1_1 token stream (8 bytes)\n"},
        {"an unknown instruction",
         {0x01, 0x01, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},
         "Failed to create the vertex shader, errors:\nError: D3DERR_INVALIDCALL error description: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RunFolder folder(ExamplesDir() / "Velpin202");
        folder.Write("Shader/basic.bin", std::string(c.bytes.begin(), c.bytes.end()));
        RunResult run = folder.Run(VELPIN202_RELEASE_EXE, Frames(2, "1"));
        ExpectFallbackThenFatal(run);
        EXPECT_EQ(run.debugOutput.find("Read VertexShader Error"), std::string::npos);
        EXPECT_EQ(CountOccurrences(run.debugOutput, c.diagnostic), 2u) << run.debugOutput;
        EXPECT_EQ(run.debugOutput.substr(run.debugOutput.size() - 1), "\n");
    }
}

// Whole token files (version first, end token last) whose comment, def or dcl
// states more tokens than stand before the end token: the device refuses each
// without reading past the file's bytes, and the start fails as with any
// refused shader.
TEST(Velpin202Release, RefusesTokenFilesWhoseLengthsRunPastTheEndToken)
{
    struct Case
    {
        const char* what;
        std::vector<DWORD> words;
        const char* reason;
    } cases[] = {
        {"a comment of 0x7FFF tokens", {0xFFFE0101, 0x7FFFFFFE, 0x00000000, 0x0000FFFF}, "runs past the end token"},
        {"a def at the end", {0xFFFE0101, 0x00000051, 0xA00F0000, 0x0000FFFF}, "runs past the end token"},
        {"a dcl at the end", {0xFFFE0101, 0x0000001F, 0x0000FFFF}, "dcl is cut short"},
        {"a short comment length", {0xFFFE0101, 0x0010FFFE, 0x0000FFFF}, "runs past the end token"},
        {"a comment over the last instruction",
         {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000001, 0xC00F0000, 0x90E40000, 0x0002FFFE, 0x00000001,
          0x0000FFFF},
         "runs past the end token"},
        {"a mov without its source", {0xFFFE0101, 0x00000001, 0xC00F0000, 0x0000FFFF}, "source parameter expected"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RunFolder folder(ExamplesDir() / "Velpin202");
        folder.Write("Shader/basic.bin", std::string(reinterpret_cast<const char*>(c.words.data()), c.words.size() * 4));
        RunResult run = folder.Run(VELPIN202_RELEASE_EXE, Frames(2, "1"));
        ExpectFallbackThenFatal(run);
        EXPECT_EQ(CountOccurrences(run.debugOutput, "Failed to create the vertex shader, errors:\n"), 2u) << run.debugOutput;
        EXPECT_NE(run.debugOutput.find(c.reason), std::string::npos) << run.debugOutput;
        EXPECT_EQ(run.debugOutput.find("parameter token 0x"), std::string::npos) << run.debugOutput;
    }
}

// A FIFO in place of the token file cannot be opened as a file: the program
// runs without a shader, as when the file is missing, instead of waiting for
// a writer that never comes.
TEST(Velpin202Release, TakesAFifoForAMissingTokenFile)
{
    RunFolder folder(ExamplesDir() / "Velpin202");
    ASSERT_EQ(mkfifo((folder.Path() / "Shader" / "basic.bin").c_str(), 0644), 0);
    RunResult run = folder.Run(VELPIN202_RELEASE_EXE, Frames(2, "1"));
    ExpectCleanRun(run);
    EXPECT_EQ(run.debugOutput, "Read VertexShader Error.. \r\n");
}

// Velpin3's light as its shader defines it: the normal (0, 0, -1) turned
// with the square, dotted with the direction towards the light (the opposite
// of the light's direction of travel, (0, 0, 1)), nothing below 0, times the
// material's green.
Colour LitGreen(double angle)
{
    // Row-vector rotation about +y: x' = x cos + z sin, z' = -x sin + z cos.
    const double nx = -std::sin(angle), nz = -std::cos(angle);
    const double towardsLight[3] = {0, 0, -1};
    const double brightness = std::fmax(0.0, nx * towardsLight[0] + nz * towardsLight[2]);
    return {0, (int)std::lround(255 * brightness), 0};
}

void ExpectLitQuadAt(const Image& image, double angle, int minimumInside)
{
    ASSERT_TRUE(image.Valid());
    const Colour expected = LitGreen(angle);
    // Green within one step of the formula's value; red and blue exactly 0.
    QuadCheck check =
        CheckQuad(image, ProjectedQuad(angle, image.width, image.height), 44, 2.5, expected, {0, 1, 0});
    EXPECT_EQ(check.wrong, 0) << "first wrong pixel " << check.firstWrong << ", expected green "
                              << expected.g;
    EXPECT_GT(check.inside, minimumInside);
    EXPECT_GT(check.outside, 150000);
}

TEST(Velpin3, TheSquareFacingTheEyeIsFullGreenAndItsTokensAreSaved)
{
    RunFolder folder(ExamplesDir() / "Velpin3");
    RunResult run = folder.Run(VELPIN3_EXE, Frames(3, "1,2"));
    ExpectCleanRun(run);
    EXPECT_TRUE(run.debugOutput.empty()) << run.debugOutput;

    Image first = LoadPng(folder.Frame(1));
    ASSERT_TRUE(first.Valid());
    EXPECT_EQ(first.width, 800);
    EXPECT_EQ(first.height, 600 + MenuBarHeight());
    EXPECT_EQ(LitGreen(AngleAtFrame(1)).g, 255);
    ExpectLitQuadAt(first, AngleAtFrame(1), 20000);
    ExpectStatusLines(LoadPng(folder.Frame(2)));

    const std::string expected = AssembleInFolder(folder.Path(), "Shader\\diffuse.vsh", D3DXSHADER_DEBUG);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(folder.Read("Shader/diffuse.bin"), expected);
    EXPECT_FALSE(fs::exists(folder.Path() / "Shader/diffuse.bin.tmp"));
}

// One turn takes 240 frames of a degree each. The front face dims with the
// cosine of the angle; the back face, turned to the eye between a quarter and
// three quarters of the turn, is drawn (no culling) and gets no light: black,
// not the clear colour.
TEST(Velpin3, TheBrightnessFollowsTheAngleThroughAFullTurnAndTheBackIsBlack)
{
    const int frames[] = {20, 40, 50, 70, 100, 120, 140, 170, 200, 220, 239};
    std::string captured;
    for (int frame : frames)
        captured += (captured.empty() ? "" : ",") + std::to_string(frame);
    RunFolder folder(ExamplesDir() / "Velpin3");
    ExpectCleanRun(folder.Run(VELPIN3_EXE, Frames(241, captured)));

    int backFaces = 0;
    for (int frame : frames)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const double angle = AngleAtFrame(frame);
        backFaces += std::cos(angle) < 0;
        ExpectLitQuadAt(LoadPng(folder.Frame(frame)), angle, 5000);
    }
    EXPECT_GE(backFaces, 4);
}

TEST(Velpin3, AMissingOrBrokenShaderGivesTheDiagnosticsAndTheBoxes)
{
    for (bool missing : {false, true})
    {
        SCOPED_TRACE(missing ? "missing" : "broken");
        RunFolder folder(ExamplesDir() / "Velpin3");
        if (missing)
            fs::remove(folder.Path() / "Shader/diffuse.vsh");
        else
            folder.Write("Shader/diffuse.vsh", BrokenShader);
        RunResult run = folder.Run(VELPIN3_EXE, Frames(2, "1"));
        ExpectFallbackThenFatal(run, "Velpin #3");

        // Once for the hardware device, once for the reference device.
        const std::string& out = run.debugOutput;
        EXPECT_EQ(CountOccurrences(out, "Failed to assemble the vertex shader, errors:\n"), 2u) << out;
        EXPECT_EQ(out.rfind("Failed to assemble the vertex shader, errors:\n", 0), 0u) << out;
        if (!missing)
        {
            EXPECT_NE(out.find("diffuse.vsh(3): error:"), std::string::npos) << out;
        }
        EXPECT_EQ(out.back(), '\n');
        EXPECT_FALSE(fs::exists(folder.Path() / "Shader/diffuse.bin"));
        EXPECT_FALSE(fs::exists(folder.Frame(1)));
    }
}

// Only the permission bits, no immutable flag: as root (CI) as well the file
// counts as read-only and stays as it was.
TEST(Velpin3, AReadOnlyTokenFileIsLeftAloneAndTheProgramRuns)
{
    RunFolder folder(ExamplesDir() / "Velpin3");
    const std::string old = "an earlier token file";
    folder.Write("Shader/diffuse.bin", old);
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(folder.Path() / "Shader/diffuse.bin", readOnly);

    RunResult run = folder.Run(VELPIN3_EXE, Frames(2, "1"));
    ExpectCleanRun(run);
    EXPECT_TRUE(run.debugOutput.empty()) << run.debugOutput;
    EXPECT_EQ(folder.Read("Shader/diffuse.bin"), old);
    EXPECT_EQ(fs::status(folder.Path() / "Shader/diffuse.bin").permissions(), readOnly);
    EXPECT_FALSE(fs::exists(folder.Path() / "Shader/diffuse.bin.tmp"));
    ExpectLitQuadAt(LoadPng(folder.Frame(1)), AngleAtFrame(1), 20000);
}

// The source is edited while the program runs, after its first assembly
// (the token file exists) and before the scripted resize: the frame after the
// resize shows the edited colour, and every reset rewrote the token file. A
// second resize resets again; the close then releases everything before the
// device, or the framework would show its box for a non-zero count. The edit
// counts only when the frame before the resize was not yet presented once it
// was in place; otherwise the run is repeated with a later resize.
TEST(Velpin3, AResizeReadsTheEditedSourceAndTheCloseReleasesEverything)
{
    const char* const magenta = "vs_1_1\ndcl_position v0\ndcl_normal v1\ndef c21, 1, 0, 1, 1\n"
                                "m4x4 oPos, v0, c0\nmov oD0, c21\n";
    const double step = 0.00001;
    for (int tick : {100, 800, 6400})
    {
        SCOPED_TRACE("resize at tick " + std::to_string(tick));
        RunFolder folder(ExamplesDir() / "Velpin3");
        const int before = tick - 1, after = tick + 5, last = tick + 20;
        folder.Write("input.txt", std::to_string(tick) + " resize 640 400\n" + std::to_string(tick + 10) +
                                      " resize 720 480\n");
        std::map<std::string, std::string> settings = {
            {"VELPIN_CLOCK", "virtual:0.00001"},
            {"VELPIN_FRAMES", std::to_string(last + 1)},
            {"VELPIN_CAPTURE_FRAMES", std::to_string(before) + "," + std::to_string(after) + "," + std::to_string(last)},
            {"VELPIN_INPUT", (folder.Path() / "input.txt").string()}};

        bool inTime = false;
        std::atomic<bool> finished{false};
        std::thread editor([&] {
            const fs::path tokens = folder.Path() / "Shader/diffuse.bin";
            while (!fs::exists(tokens) && !finished)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            folder.Write("Shader/diffuse.vsh.new", magenta);
            fs::rename(folder.Path() / "Shader/diffuse.vsh.new", folder.Path() / "Shader/diffuse.vsh");
            inTime = fs::exists(tokens) && !fs::exists(folder.Frame(before));
        });
        RunResult run = folder.Run(VELPIN3_EXE, settings);
        finished = true;
        editor.join();
        ExpectCleanRun(run);
        if (!inTime)
            continue;

        ExpectLitQuadAt(LoadPng(folder.Frame(before)), 1.5 * before * step, 20000);
        for (int frame : {after, last})
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            Image image = LoadPng(folder.Frame(frame));
            ASSERT_TRUE(image.Valid());
            EXPECT_EQ(image.width, frame == after ? 640 : 720);
            QuadCheck check = CheckQuad(image, ProjectedQuad(1.5 * frame * step, image.width, image.height), 44,
                                        2.5, {255, 0, 255});
            EXPECT_EQ(check.wrong, 0) << "first wrong pixel " << check.firstWrong;
            EXPECT_GT(check.inside, 10000);
            ExpectStatusLines(image);
        }
        EXPECT_EQ(folder.Read("Shader/diffuse.bin"),
                  AssembleInFolder(folder.Path(), "Shader\\diffuse.vsh", D3DXSHADER_DEBUG));
        return;
    }
    FAIL() << "the edit never came before the resize";
}
}
