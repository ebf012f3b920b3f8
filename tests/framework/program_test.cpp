// Whole-program tests of the framework: the probe program runs headless with
// the virtual clock, scripted input and machine descriptions, and its record
// of hooks, frames, texts and message boxes is checked here.
#include "probe_runner.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Fatal boxes end with this sentence, while the fallback warnings end with ReferenceSentence
// instead. The tests compare whole box texts, so the two leading newlines count as part of the
// expected wording.
const char* const ExitSentence = "\n\nThis sample will now exit.";
// What the probe's WinMain returns after a failed start-up, and what the loop
// returns after a fatal error box: a failure, never 0.
const int StartupFailureExitCode = 1;
// Same value as StartupFailureExitCode but a different situation: here the loop did run, so a
// "runloop 1 frames=N" record exists, whereas a failed start-up leaves no runloop record at all.
const int FatalLoopExitCode = 1;
const char* const ReferenceSentence =
    "\n\nSwitching to the reference rasterizer,\na software device that implements the entire\n"
    "Direct3D feature set, but runs very slowly.";

std::string Probe() { return ProbePath("framework_probe"); }
// A second executable rather than a setting of the first one, so a test can run both under the
// same environment and compare how they treat the same key.
std::string QuitKeyProbe() { return ProbePath("framework_probe_quitkeys"); }

// The hook lines of a run, in order, without the probe's other records.
std::vector<std::string> Hooks(const ProbeRun& run, bool withFrames = true)
{
    // A hook that failed keeps its suffix in the result: "hook DrawScene failed" becomes
    // "DrawScene failed". Expected lists must therefore spell out the failure.
    std::vector<std::string> hooks;
    for (const std::string& line : run.Starting("hook "))
    {
        // "hook " is five characters long, so what remains is the hook name and whatever the probe
        // printed after it.
        const std::string name = line.substr(5);
        // The names are matched as prefixes, so leaving out the frames also drops "DrawScene
        // failed". A test that looks for a failed frame has to keep withFrames at true.
        if (!withFrames && (name.rfind("AdvanceScene", 0) == 0 || name.rfind("DrawScene", 0) == 0))
            continue;
        hooks.push_back(name);
    }
    return hooks;
}

// Turns a list into one text so that a single comparison covers order, count and content, and a
// mismatch is printed as readable lines. Each entry gets its own newline: { "a", "b" } gives
// "a\nb\n", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// Outer and client size of a window made for this client size with a menu.
struct WindowSize
{
    // The client height is larger than the height that was asked for, because it includes the room
    // reserved for a menu bar.
    int outerWidth, outerHeight, clientWidth, clientHeight;
};

// Frame, caption and menu sizes depend on the system the tests run on, so the expected numbers are
// worked out with the same Windows call instead of being written down as constants.
WindowSize ExpectedWindow(int width, int height)
{
    // The default window test expects this same style value in the probe's window record, so the
    // two must change together.
    const DWORD style = 0x90CE0000u;
    RECT withMenu = { 0, 0, width, height };
    // AdjustWindowRect moves the left and top edges to negative values, which is why sizes are
    // taken below as right minus left and bottom minus top.
    AdjustWindowRect(&withMenu, style, TRUE);
    RECT withoutMenu = { 0, 0, width, height };
    AdjustWindowRect(&withoutMenu, style, FALSE);
    // Both rectangles start from the same client size and differ in the menu flag, so the
    // difference of their heights is the menu bar alone. With a bar of 20 pixels, a request for
    // 400x300 gives an expected client area of 400x320.
    const int menuBar = (withMenu.bottom - withMenu.top) - (withoutMenu.bottom - withoutMenu.top);
    return { withMenu.right - withMenu.left, withMenu.bottom - withMenu.top, width, height + menuBar };
}

// GoogleTest builds a new fixture for each test, so no setting carries over from one test to
// another. Within one test the settings in env stay in force from run to run, and several tests
// rely on that when they start the probe twice.
class ProgramTest : public ::testing::Test
{
protected:
    ProbeEnvironment env;

    void SetUp() override
    {
        // Time advances in fixed steps instead of following the real clock, so frame rates and
        // scene times do not depend on how fast the machine is. Tests that need larger steps set
        // the name again after SetUp.
        env.Set("VELPIN_CLOCK", "virtual:0.01");
        // The animation test sets this back to 0 before it reads the "advance" records. The hook
        // lines for the frames are still written with the value 1.
        env.Set("PROBE_QUIET_FRAMES", "1");
    }

    // Sets how many frames a run may show before it ends by itself. Tests that expect an earlier
    // end choose a limit well above it, so that the frame count in the runloop record tells which
    // of the two stopped the run.
    void Frames(int n) { env.Set("VELPIN_FRAMES", std::to_string(n)); }
};

TEST_F(ProgramTest, ProgramThatOverridesNothingOpensTheDefaultWindowAndRuns)
{
    env.Set("PROBE_DEFAULT_TITLE", "1");
    Frames(3);
    const ProbeRun run = env.Run(Probe());
    // An ASSERT leaves the test at once, which keeps later checks from reading the records of a
    // run that went wrong. The whole output is attached because it is the only trace of what the
    // probe did.
    ASSERT_EQ(0, run.exitCode) << run.output;

    const WindowSize size = ExpectedWindow(400, 300);
    EXPECT_GT(size.clientHeight, 300) << "the menu bar is allowed for";
    char expected[200];
    snprintf(expected, sizeof(expected), "window title=D3D8 Application outer=%dx%d client=%dx%d visible=1 style=0x%08x",
             size.outerWidth, size.outerHeight, size.clientWidth, size.clientHeight, 0x90CE0000u);
    // Has compares complete lines, so title, both sizes, visibility and style must all match, down
    // to the eight hexadecimal digits of the style.
    EXPECT_TRUE(run.Has(expected)) << run.output;
    EXPECT_TRUE(run.Has("startup 0x00000000")) << run.output;

    // Set-up and teardown mirror each other: what is acquired last is released first. Between them
    // each of the three frames contributes one AdvanceScene and one DrawScene, in that order.
    const std::vector<std::string> expectedHooks = {
        "PrepareScene", "CreateDeviceResources", "AcquireVideoResources",
        "AdvanceScene", "DrawScene", "AdvanceScene", "DrawScene", "AdvanceScene", "DrawScene",
        "ReleaseVideoResources", "DestroyDeviceResources", "ShutdownScene",
    };
    EXPECT_EQ(Joined(expectedHooks), Joined(Hooks(run))) << run.output;
    EXPECT_TRUE(run.Has("runloop 0 frames=3")) << run.output;
    // The windowed back buffer takes the client size.
    char backBuffer[64];
    snprintf(backBuffer, sizeof(backBuffer), "backbuffer %dx%d windowed=1", size.clientWidth, size.clientHeight);
    EXPECT_TRUE(run.Has(backBuffer)) << run.output;
    EXPECT_TRUE(run.Boxes().empty()) << run.output;
}

TEST_F(ProgramTest, FirstFrameWritesTheStatisticsLineAtOnce)
{
    env.Set("PROBE_SIZE", "800x600");
    Frames(4);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> texts = run.Starting("frameText ");
    ASSERT_FALSE(texts.empty()) << run.output;
    // Written after frame 1's DrawScene, so frame 2 draws it first; the rate
    // over the whole uptime prints as zero.
    const WindowSize size = ExpectedWindow(800, 600);
    EXPECT_EQ("frameText 2 0.00 fps (800x" + std::to_string(size.clientHeight) + "x32)", texts[0]) << run.output;
}

TEST_F(ProgramTest, StatisticsFollowOnceASecondOfVirtualTime)
{
    // A quarter of a second per frame should give a rate of 1 / 0.25 = 4. Twelve frames span about
    // three seconds, enough for a second statistics line to appear after the initial one.
    env.Set("VELPIN_CLOCK", "virtual:0.25");
    Frames(12);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> texts = run.Starting("frameText ");
    // The first text is the one with the zero rate, so the first measured rate is in texts[1] and
    // at least two entries are needed.
    ASSERT_GE(texts.size(), 2u) << run.output;
    // About 4 frames a second; single-precision absolute time blurs the
    // exact figure, so the rate is read back and the line rebuilt around it.
    unsigned frame = 0;
    double fps = 0;
    ASSERT_EQ(2, sscanf(texts[1].c_str(), "frameText %u %lf fps", &frame, &fps)) << texts[1];
    char rebuilt[96];
    // The rate is printed with two decimals, so reading it and printing it again gives the same
    // digits, for example 4.02. The comparison then pins down everything around the number, and
    // the number itself is checked with a tolerance afterwards.
    snprintf(rebuilt, sizeof(rebuilt), "frameText %u %.2f fps (400x%dx32)", frame, fps,
             ExpectedWindow(400, 300).clientHeight);
    EXPECT_EQ(std::string(rebuilt), texts[1]);
    EXPECT_NEAR(4.0, fps, 0.5);
}

TEST_F(ProgramTest, CloseBoxRunsTheShutdownHooksInOrderAndEndsWithZero)
{
    // The close box before the second frame.
    env.Set("VELPIN_INPUT", env.Write("input.txt", "2 close\n"));
    // Far above the single frame expected, so reaching the limit would show up as a wrong count in
    // the runloop record.
    Frames(50);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> hooks = Hooks(run, false);
    const std::vector<std::string> expected = { "PrepareScene", "CreateDeviceResources", "AcquireVideoResources",
                                                "ReleaseVideoResources", "DestroyDeviceResources", "ShutdownScene" };
    EXPECT_EQ(Joined(expected), Joined(hooks)) << run.output;
    EXPECT_TRUE(run.Has("runloop 0 frames=1")) << run.output;
}

TEST_F(ProgramTest, FailedFrameClosesTheWindowNormally)
{
    // The part after the @ narrows the failure down: here to the third DrawScene, in the fallback
    // test to the hardware device. Without an @, as in the test of the failing reference device,
    // the hook fails for both devices.
    env.Set("PROBE_FAIL", "DrawScene@3");
    Frames(10);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> hooks = Hooks(run);
    // The iterator arithmetic below would step before the beginning of the vector if there were
    // fewer than four hooks.
    ASSERT_GE(hooks.size(), 4u) << run.output;
    const std::vector<std::string> tail(hooks.end() - 4, hooks.end());
    EXPECT_EQ(Joined({ "DrawScene failed", "ReleaseVideoResources", "DestroyDeviceResources", "ShutdownScene" }),
              Joined(tail))
        << run.output;
    // The frame that failed is not counted: two were completed and the third ended the run. The
    // exit code is still 0, because a failed frame leads to an ordinary close.
    EXPECT_TRUE(run.Has("runloop 0 frames=2")) << run.output;
    EXPECT_TRUE(run.Boxes().empty()) << "a failed frame is not reported";
}

TEST_F(ProgramTest, HardwareHookFailureFallsBackToTheReferenceDevice)
{
    // The failure is limited to the hardware device, so the same hook succeeds when it is called
    // again for the reference device and the program goes on to run.
    env.Set("PROBE_FAIL", "CreateDeviceResources@HAL");
    Frames(1);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> boxes = run.Boxes();
    ASSERT_EQ(1u, boxes.size()) << run.output;
    EXPECT_EQ(std::string("Probe|warning|Could not load required media.") + ReferenceSentence, boxes[0]);
    // A full hook cycle for the hardware device, then the reference device.
    const std::vector<std::string> expected = { "PrepareScene",          "CreateDeviceResources failed",
                                                "ReleaseVideoResources", "DestroyDeviceResources",
                                                "CreateDeviceResources", "AcquireVideoResources",
                                                "ReleaseVideoResources", "DestroyDeviceResources",
                                                "ShutdownScene" };
    // ReleaseVideoResources and DestroyDeviceResources run for the hardware device although its
    // creation hook failed and AcquireVideoResources was not reached. A program's release hooks
    // must therefore cope with resources that were not made. PrepareScene is not repeated for the
    // second device.
    EXPECT_EQ(Joined(expected), Joined(Hooks(run, false))) << run.output;
    const std::vector<std::string> texts = run.Starting("deviceText ");
    ASSERT_EQ(2u, texts.size()) << run.output;
    // No machine description names the adapter in this test, so the text is checked up to the
    // point where the adapter's name begins.
    EXPECT_EQ(0u, texts[0].rfind("deviceText HAL (pure hw vp): ", 0)) << texts[0];
    EXPECT_EQ("deviceText REF (sw vp)", texts[1]);
}

TEST_F(ProgramTest, FailedHardwareCreationFallsBackWithoutRunningHooks)
{
    // Here the creation of the device itself fails, before a hook could run for it. That sets this
    // case apart from a failing CreateDeviceResources, where the hardware device exists and gets
    // its own release cycle.
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", "adapter \"A\"\ndesktop 1024 768 60 X8R8G8B8\n"
                                                       "mode 640 480 60\nfail hal-create\n"));
    Frames(1);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> boxes = run.Boxes();
    ASSERT_EQ(1u, boxes.size()) << run.output;
    EXPECT_EQ(0u, boxes[0].rfind("Probe|warning|", 0)) << boxes[0];
    // The middle of the message is left open: the box must be a warning and must announce the
    // switch, but the reason given between the two is not fixed here.
    EXPECT_NE(std::string::npos, boxes[0].find(ReferenceSentence)) << boxes[0];
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "DestroyDeviceResources", "ShutdownScene" }),
              Joined(Hooks(run, false)))
        << run.output;
    const std::vector<std::string> texts = run.Starting("deviceText ");
    // The device text appears once, for the reference device. When a hook fails on the hardware
    // device there are two, because that device had already been created.
    ASSERT_EQ(1u, texts.size()) << run.output;
    EXPECT_EQ("deviceText REF (sw vp)", texts[0]);
}

TEST_F(ProgramTest, FailingReferenceDeviceIsReportedOnceAsFatal)
{
    // No frame limit is set, since the loop is not reached. The hook fails on both devices: the
    // first failure leads to the fallback warning, and the second has nothing left to fall back to
    // and becomes the fatal error.
    env.Set("PROBE_FAIL", "AcquireVideoResources");
    const ProbeRun run = env.Run(Probe());
    EXPECT_EQ(StartupFailureExitCode, run.exitCode) << run.output;
    const std::vector<std::string> boxes = run.Boxes();
    ASSERT_EQ(2u, boxes.size()) << run.output;
    EXPECT_EQ(std::string("Probe|warning|Could not load required media.") + ReferenceSentence, boxes[0]);
    EXPECT_EQ(std::string("Probe|error|Could not load required media.") + ExitSentence, boxes[1]);
    // Two complete device cycles, one per device, stand between a single PrepareScene and a single
    // ShutdownScene. Each failed acquire is still followed by both release hooks.
    const std::vector<std::string> expected = {
        "PrepareScene",          "CreateDeviceResources", "AcquireVideoResources failed", "ReleaseVideoResources",
        "DestroyDeviceResources", "CreateDeviceResources", "AcquireVideoResources failed", "ReleaseVideoResources",
        "DestroyDeviceResources", "ShutdownScene",
    };
    EXPECT_EQ(Joined(expected), Joined(Hooks(run))) << run.output;
    EXPECT_TRUE(run.Starting("runloop").empty());
}


// Index of the first hook line equal to name at or after from.
int HookIndex(const std::vector<std::string>& hooks, const std::string& name, size_t from = 0)
{
    for (size_t i = from; i < hooks.size(); i++)
        if (hooks[i] == name)
            return (int)i;
    // Callers must check for a negative result before using it as an index. A start position past
    // the end also ends up here.
    return -1;
}

TEST_F(ProgramTest, EscapeEndsTheQuitKeyVariantAtOnceWithoutShutdownHooks)
{
    env.Set("VELPIN_INPUT", env.Write("input.txt", "3 keydown ESCAPE\n"));
    Frames(20);
    const ProbeRun quick = env.Run(QuitKeyProbe());
    ASSERT_EQ(0, quick.exitCode) << quick.output;
    const std::vector<std::string> hooks = Hooks(quick, false);
    // The list stops at AcquireVideoResources: neither the release hooks nor ShutdownScene run
    // when a quit key ends the program, and the exit code is 0 all the same. A program built this
    // way cannot count on those hooks for saving data.
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources" }), Joined(hooks))
        << quick.output;
    ASSERT_EQ(1u, quick.Starting("runloop 0 ").size()) << quick.output;
    // "runloop 0 frames=" is 17 characters long, so the conversion starts at the frame count. The
    // check is an upper bound instead of an exact number: the key comes at tick 3 and the run has
    // to end soon after it, well before the limit of 20.
    EXPECT_LT(std::stoi(quick.Starting("runloop 0 frames=")[0].substr(17)), 6) << quick.output;

    // Without quit keys Escape does nothing: the run goes on to its close.
    const ProbeRun plain = env.Run(Probe());
    ASSERT_EQ(0, plain.exitCode) << plain.output;
    // The same input script and frame limit are still set, so the difference between the two runs
    // comes from the program alone.
    EXPECT_TRUE(plain.Has("runloop 0 frames=20")) << plain.output;
    EXPECT_TRUE(plain.Has("hook ShutdownScene")) << plain.output;
}

TEST_F(ProgramTest, MinimisingStopsFramesUntilRestoredWithoutAReset)
{
    env.Set("VELPIN_INPUT", env.Write("input.txt", "3 minimise\n6 restore\n"));
    Frames(8);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The number is the WM_SIZE kind that Windows passes: 1 for a minimised window, 0 for a
    // restored one.
    const int minimised = run.Find("message WM_SIZE 1");
    ASSERT_GE(minimised, 0) << run.output;
    // The scene has to be switched off directly after the size message, so the very next line is
    // checked instead of searching for it further down.
    EXPECT_EQ("sceneActive 0", run.lines[minimised + 1]);
    // The search starts at the minimise message, because a size message of kind 0 may already have
    // been logged earlier in the run.
    const int restored = run.Find("message WM_SIZE 0", minimised);
    ASSERT_GT(restored, minimised) << run.output;
    EXPECT_EQ("sceneActive 1", run.lines[restored + 1]);
    for (int i = minimised; i < restored; i++)
        EXPECT_NE("hook DrawScene", run.lines[i]) << "no frame while minimised";
    // The client size did not change: nothing is reset.
    const std::vector<std::string> hooks = Hooks(run, false);
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "DestroyDeviceResources", "ShutdownScene" }),
              Joined(hooks))
        << run.output;
    // The pause does not shorten the run: it still ends with the full eight frames counted.
    EXPECT_TRUE(run.Has("runloop 0 frames=8")) << run.output;
}

TEST_F(ProgramTest, ResizeResetsOnceToTheNewSizeAndTheSameSizeResetsNothing)
{
    // The second resize asks for the size the window already has. It has to pass through the same
    // message path without causing another reset.
    env.Set("VELPIN_INPUT", env.Write("input.txt", "3 resize 500 400\n6 resize 500 400\n"));
    Frames(9);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> hooks = Hooks(run, false);
    // A reset shows up as a release and acquire pair with no DestroyDeviceResources or
    // CreateDeviceResources around it, because the device itself survives. One such pair for two
    // resizes means that the second one reset nothing.
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "AcquireVideoResources", "ReleaseVideoResources", "DestroyDeviceResources",
                       "ShutdownScene" }),
              Joined(hooks))
        << run.output;
    // Both resizes must be seen arriving. Otherwise the single reset above could simply mean that
    // the second resize was lost.
    EXPECT_EQ(2u, run.Starting("message WM_EXITSIZEMOVE").size()) << run.output;
    EXPECT_EQ(2u, run.Starting("client 500x400").size()) << run.output;
    EXPECT_TRUE(run.Has("backbuffer 500x400 windowed=1")) << run.output;
}

TEST_F(ProgramTest, AnimationToggleAndSingleStepsDriveTheSceneTime)
{
    env.Set("PROBE_QUIET_FRAMES", "0");
    // The step of 0.5 differs clearly from the 0.1 that a single step adds, so the records show
    // which of the two moved the scene.
    env.Set("VELPIN_CLOCK", "virtual:0.5");
    // Frame 2: step (stops animation); frame 4: step again; frame 6: animation back on.
    env.Set("PROBE_COMMANDS", "2:40005,4:40005,6:40004");
    Frames(9);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    // One pair per AdvanceScene call: the scene's running time and the time passed since the call
    // before.
    std::vector<std::pair<double, double>> advances;
    for (const std::string& line : run.Starting("advance "))
    {
        double app = 0, delta = 0;
        ASSERT_EQ(2, sscanf(line.c_str(), "advance app=%lf delta=%lf", &app, &delta)) << line;
        advances.emplace_back(app, delta);
    }
    // Frames 1 and 2 advance; the first step advances once with no time
    // passing, the second by a tenth; frames 7 to 9 advance again, the
    // running time continuing from the stepped value.
    ASSERT_EQ(2u + 1u + 1u + 3u, advances.size()) << run.output;
    // Entries 0 and 1 are the free-running frames, entry 2 is the first step, entry 3 the second
    // step, and entries 4 to 6 follow the restart. If the stopped time were 1.0, the times from
    // entry 2 on would be 1.0, 1.1, 1.6 and 2.1.
    const double stopped = advances[2].first;
    EXPECT_NEAR(advances[1].first, stopped, 1e-6);
    // Stopping must not move the scene at all, so the value is compared exactly and not with a
    // tolerance like the others.
    EXPECT_EQ(0.0, advances[2].second);
    EXPECT_NEAR(stopped + 0.1, advances[3].first, 1e-5);
    EXPECT_NEAR(0.1, advances[3].second, 1e-5);
    // The restart keeps the running time: one tick of 0.5 s after it.
    EXPECT_NEAR(stopped + 0.1 + 0.5, advances[4].first, 1e-5);
    EXPECT_NEAR(0.5, advances[4].second, 1e-5);
    EXPECT_NEAR(advances[4].first + 0.5, advances[5].first, 1e-5);
    const std::vector<std::string> steps = run.Starting("after command 40005");
    ASSERT_EQ(2u, steps.size()) << run.output;
    // The first step command does two things at once: it switches the animation off and requests
    // one step, and both are visible in the state recorded right after the command.
    EXPECT_NE(std::string::npos, steps[0].find("animating=0 stepOnce=1")) << steps[0];
    // Every frame draws even while animation is off.
    EXPECT_TRUE(run.Has("runloop 0 frames=9")) << run.output;
}

TEST_F(ProgramTest, FullscreenAndBackRestoresTheWindowBounds)
{
    // The same command goes both ways: the first use leaves the window, the second returns to it.
    env.Set("PROBE_COMMANDS", "2:40003,4:40003");
    Frames(6);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> after = run.Starting("after command 40003");
    ASSERT_EQ(2u, after.size()) << run.output;
    EXPECT_NE(std::string::npos, after[0].find("windowed=0")) << after[0];
    EXPECT_NE(std::string::npos, after[1].find("windowed=1")) << after[1];
    // The records differ in their windowed flag, so the comparison begins at the bounds. Equal
    // text means that the window's place and size survived the time in fullscreen.
    EXPECT_EQ(after[0].substr(after[0].find("bounds=")), after[1].substr(after[1].find("bounds=")));
    // Each switch is a reset; fullscreen takes the mode's size, windowed the client's.
    const std::vector<std::string> hooks = Hooks(run, false);
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "AcquireVideoResources", "ReleaseVideoResources", "AcquireVideoResources",
                       "ReleaseVideoResources", "DestroyDeviceResources", "ShutdownScene" }),
              Joined(hooks))
        << run.output;
    const std::vector<std::string> buffers = run.Starting("backbuffer ");
    ASSERT_EQ(4u, buffers.size()) << run.output;
    EXPECT_EQ("backbuffer 640x480 windowed=0", buffers[2]);
    // Back in the window the buffer must have its initial size again, which shows that the
    // fullscreen mode's size did not stick.
    EXPECT_EQ(buffers[0], buffers[3]);

    // With the device cursor wanted, fullscreen installs the class cursor on
    // every reset; the run is the same otherwise.
    env.Set("PROBE_CURSOR", "1");
    const ProbeRun withCursor = env.Run(Probe());
    ASSERT_EQ(0, withCursor.exitCode) << withCursor.output;
    // The commands and the frame limit are still set from the first run, so the cursor setting is
    // the one difference and the hook order can be compared directly.
    EXPECT_EQ(Joined(hooks), Joined(Hooks(withCursor, false))) << withCursor.output;
    EXPECT_EQ(2u, withCursor.Starting("after command 40003").size()) << withCursor.output;
}

TEST_F(ProgramTest, CloseCommandAndChooseDeviceWithoutADialog)
{
    // 40002 asks for the device dialog and 40006 closes the program. The close comes two frames
    // later, which leaves time to see that rendering continued after the dialog did not open.
    env.Set("PROBE_COMMANDS", "2:40002,4:40006");
    Frames(20);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The dialog cannot open: nothing is re-created and rendering goes on.
    const std::vector<std::string> after = run.Starting("after command 40002");
    ASSERT_EQ(1u, after.size()) << run.output;
    EXPECT_NE(std::string::npos, after[0].find("renderingEnabled=1")) << after[0];
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "DestroyDeviceResources", "ShutdownScene" }),
              Joined(Hooks(run, false)))
        << run.output;
    // The command of frame 4 takes effect after that frame has been counted. A scripted "2 close"
    // comes before its frame instead and leaves a count of 1.
    EXPECT_TRUE(run.Has("runloop 0 frames=4")) << run.output;
}


// ---------------------------------------------------------------------------
// Enumeration against machine descriptions.

const char* const StandardModes =
    "mode 640 480 60 75\n"
    "mode 800 600 60\n"
    "mode 640 399 60\n"
    "mode 639 480 60\n"
    "mode 640 400 60 85\n"
    "mode 1024 768 60 85 100\n";

// Builds the description of one adapter; several results can be joined to describe a machine with
// more than one. Device lines in extra apply to the adapter they follow, as with "ref absent" for
// the second adapter. Text passed as extra or modes must end with a newline, or the next line
// would run into it.
std::string Adapter(const std::string& name, const std::string& desktopFormat, const std::string& extra = "",
                    const char* modes = StandardModes)
{
    return "adapter \"" + name + "\"\ndesktop 1024 768 60 " + desktopFormat + "\n" + modes + extra;
}

// The probe's table lines (adapters, devices, modes) of a run.
std::string Table(const ProbeRun& run)
{
    // The lines are picked in one pass to keep the order in which adapters, devices and modes were
    // printed. The space at the end of each prefix matters: without it "device" would also match
    // the "deviceText" records.
    std::string table;
    for (const std::string& line : run.lines)
        if (line.rfind("adapter ", 0) == 0 || line.rfind("device ", 0) == 0 || line.rfind("mode ", 0) == 0)
            table += line + "\n";
    return table;
}

// Writes the mode lines expected for one device. Prefix "0.0" with the second standard size and
// behavior 0x50 gives "mode 0.0.1 640x480 format=22 behavior=0x50 depth=80". The format is fixed
// at 22, so cases with a 16-bit desktop expect that format as well.
std::string Modes(const std::string& prefix, const std::vector<std::string>& sizes, const char* behavior,
                  int depth = 80)
{
    std::string lines;
    for (size_t i = 0; i < sizes.size(); i++)
        lines += "mode " + prefix + "." + std::to_string(i) + " " + sizes[i] + " format=22 behavior=" + behavior +
                 " depth=" + std::to_string(depth) + "\n";
    return lines;
}

// What should remain of StandardModes: sorted by size, one entry per size however many refresh
// rates it has, and without 640x399 and 639x480, which each fall one pixel short of 640x400.
// 640x480 has index 1 here, hence current=1 in most of the expected tables.
const std::vector<std::string> StandardSizes = { "640x400", "640x480", "800x600", "1024x768" };

struct MachineCase
{
    const char* name;
    std::string machine;
    // Extra settings for the probe, applied after those of the fixture.
    std::vector<std::pair<std::string, std::string>> env;
    std::string table;        // expected table lines
    // Holds just the reason. The test adds the caption and icon in front and the sentence about
    // the reference device behind it.
    std::string warning;      // expected box, "" for none
};

// Keeps test listings readable: the case's name stands for the whole case.
void PrintTo(const MachineCase& c, std::ostream* os) { *os << c.name; }

// Inherits the fixture's SetUp, so every machine case starts with its own environment, the virtual
// clock and the quiet setting.
class EnumerationTest : public ProgramTest, public ::testing::WithParamInterface<MachineCase>
{
};

// Used when no adapter offers a hardware device. The next text is for hardware that exists but was
// turned down by the program, and the third for hardware that was accepted on an adapter other
// than the one the program starts on.
const std::string NoHardwareText = "No hardware-accelerated Direct3D devices\nwere found.";
const std::string MissingFeaturesText =
    "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
const std::string MissingOnDesktopText =
    "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with the "
    "current desktop display\nsettings.\nPress F2 while the app is running to see a\nlist of available devices "
    "and modes.";

std::vector<MachineCase> MachineCases()
{
    std::vector<MachineCase> cases;
    // Shared by the cases with a 32-bit desktop where both devices are listed; current=0 makes the
    // hardware device the starting choice.
    const std::string bothDevices = "adapter 0 desktop=22 devices=2 current=0\n";
    cases.push_back({ "X8R8G8B8Desktop", Adapter("A", "X8R8G8B8"), {},
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" + Modes("0.0", StandardSizes, "0x50") +
                          "device 0.1 REF modes=4 current=1 windowed=1\n" + Modes("0.1", StandardSizes, "0x20"),
                      "" });
    // The desktop keeps its own format, 23, in the adapter line, while all modes are listed with
    // format 22.
    cases.push_back({ "R5G6B5DesktopGetsNoSixteenBitModes", Adapter("A", "R5G6B5"), {},
                      "adapter 0 desktop=23 devices=2 current=0\n"
                      "device 0.0 HAL modes=4 current=1 windowed=1\n" + Modes("0.0", StandardSizes, "0x50") +
                          "device 0.1 REF modes=4 current=1 windowed=1\n" + Modes("0.1", StandardSizes, "0x20"),
                      "" });
    // Without 640x480 the start falls on index 0. The modes are given out of order, and the two
    // that share a width are sorted by height: 720x480 comes before 720x576.
    cases.push_back({ "No640x480StartsOnTheSmallestMode",
                      Adapter("A", "X8R8G8B8", "", "mode 1024 768 60\nmode 720 480 60\nmode 800 600 60\nmode 720 576 60\n"),
                      {},
                      bothDevices + "device 0.0 HAL modes=4 current=0 windowed=1\n" +
                          Modes("0.0", { "720x480", "720x576", "800x600", "1024x768" }, "0x50") +
                          "device 0.1 REF modes=4 current=0 windowed=1\n" +
                          Modes("0.1", { "720x480", "720x576", "800x600", "1024x768" }, "0x20"),
                      "" });
    // The behavior value follows what the device can do: 0x50 for pure hardware processing, 0x40
    // when pure is off, and 0x20, software processing, when transform and lighting is off too.
    cases.push_back({ "HalWithoutTransformAndLighting", Adapter("A", "X8R8G8B8", "hal tnl=off pure=off\n"), {},
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" + Modes("0.0", StandardSizes, "0x20") +
                          "device 0.1 REF modes=4 current=1 windowed=1\n" + Modes("0.1", StandardSizes, "0x20"),
                      "" });
    cases.push_back({ "HalWithoutPureDevice", Adapter("A", "X8R8G8B8", "hal pure=off\n"), {},
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" + Modes("0.0", StandardSizes, "0x40") +
                          "device 0.1 REF modes=4 current=1 windowed=1\n" + Modes("0.1", StandardSizes, "0x20"),
                      "" });
    // The hardware could do more, but the program accepts nothing except 0x20, so the table shows
    // the best behavior that both sides agree on.
    cases.push_back({ "ProgramTakingOnlySoftwareProcessing", Adapter("A", "X8R8G8B8"), { { "PROBE_ACCEPT", "0x20" } },
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" + Modes("0.0", StandardSizes, "0x20") +
                          "device 0.1 REF modes=4 current=1 windowed=1\n" + Modes("0.1", StandardSizes, "0x20"),
                      "" });
    cases.push_back({ "ProgramTakingOnlyMixedProcessing", Adapter("A", "X8R8G8B8"), { { "PROBE_ACCEPT", "0x80" } },
                      // The reference device offers only software processing: not listed.
                      "adapter 0 desktop=22 devices=1 current=0\ndevice 0.0 HAL modes=4 current=1 windowed=1\n" +
                          Modes("0.0", StandardSizes, "0x80"),
                      "" });
    cases.push_back({ "EightStencilBits", Adapter("A", "X8R8G8B8"), { { "PROBE_STENCIL_BITS", "8" } },
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" +
                          Modes("0.0", StandardSizes, "0x50", 75) + "device 0.1 REF modes=4 current=1 windowed=1\n" +
                          Modes("0.1", StandardSizes, "0x20", 75),
                      "" });
    cases.push_back({ "ThirtyTwoDepthBits", Adapter("A", "X8R8G8B8"), { { "PROBE_DEPTH_BITS", "32" } },
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" +
                          Modes("0.0", StandardSizes, "0x50", 71) + "device 0.1 REF modes=4 current=1 windowed=1\n" +
                          Modes("0.1", StandardSizes, "0x20", 71),
                      "" });
    // Devices are numbered by their place in the list, so the reference device moves up to 0.0
    // when the hardware device is absent.
    cases.push_back({ "NoHardwareDevice", Adapter("A", "X8R8G8B8", "hal absent\n"), {},
                      "adapter 0 desktop=22 devices=1 current=0\ndevice 0.0 REF modes=4 current=1 windowed=1\n" +
                          Modes("0.0", StandardSizes, "0x20"),
                      NoHardwareText });
    // The table is the same as for a machine without hardware. What differs is the warning,
    // because here hardware was found and the program refused it.
    cases.push_back({ "HardwareWhoseFormatsTheProgramRejects", Adapter("A", "X8R8G8B8"), { { "PROBE_REJECT_HAL", "1" } },
                      "adapter 0 desktop=22 devices=1 current=0\ndevice 0.0 REF modes=4 current=1 windowed=1\n" +
                          Modes("0.0", StandardSizes, "0x20"),
                      MissingFeaturesText });
    cases.push_back({ "TwoAdapters", Adapter("A", "X8R8G8B8") + Adapter("B", "R5G6B5", "ref absent\n"), {},
                      bothDevices + "device 0.0 HAL modes=4 current=1 windowed=1\n" + Modes("0.0", StandardSizes, "0x50") +
                          "device 0.1 REF modes=4 current=1 windowed=1\n" + Modes("0.1", StandardSizes, "0x20") +
                          "adapter 1 desktop=23 devices=1 current=0\ndevice 1.0 HAL modes=4 current=1 windowed=1\n" +
                          Modes("1.0", StandardSizes, "0x50"),
                      "" });
    // Hardware that only a later adapter offers: the warning describes the
    // whole machine.
    cases.push_back({ "HardwareOnlyOnTheSecondAdapter", Adapter("A", "X8R8G8B8", "hal absent\n") + Adapter("B", "X8R8G8B8"),
                      {},
                      "adapter 0 desktop=22 devices=1 current=0\ndevice 0.0 REF modes=4 current=1 windowed=1\n" +
                          Modes("0.0", StandardSizes, "0x20") + "adapter 1 desktop=22 devices=2 current=0\n" +
                          "device 1.0 HAL modes=4 current=1 windowed=1\n" + Modes("1.0", StandardSizes, "0x50") +
                          "device 1.1 REF modes=4 current=1 windowed=1\n" + Modes("1.1", StandardSizes, "0x20"),
                      MissingOnDesktopText });
    return cases;
}

TEST_P(EnumerationTest, BuildsTheTableAndChoosesTheStartDevice)
{
    const MachineCase& c = GetParam();
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", c.machine));
    for (const auto& entry : c.env)
        env.Set(entry.first, entry.second);
    Frames(1);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("startup 0x00000000")) << run.output;
    // The complete table is compared as one text, so a surplus device or mode fails the case just
    // as a missing one does.
    EXPECT_EQ(c.table, Table(run)) << run.output;
    const std::vector<std::string> boxes = run.Boxes();
    if (c.warning.empty())
        EXPECT_TRUE(boxes.empty()) << run.output;
    else
    {
        ASSERT_EQ(1u, boxes.size()) << run.output;
        EXPECT_EQ("Probe|warning|" + c.warning + ReferenceSentence, boxes[0]);
    }
}

// GoogleTest appends the returned name to the test name, so case names must be unique and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Machines, EnumerationTest, ::testing::ValuesIn(MachineCases()),
                         [](const ::testing::TestParamInfo<MachineCase>& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, SixteenBitDesktopFormatIsOfferedButGetsNoModeRecord)
{
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", Adapter("A", "R5G6B5")));
    env.Set("PROBE_LOG_SUPPORT", "1");
    Frames(3);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    // The desktop format first, then X8R8G8B8, each tried from pure hardware.
    const std::vector<std::string> questions = run.Starting("support type=1 ");
    // One question per format shows that the search stops at the first behavior the program
    // accepts; the weaker ones are not asked about.
    ASSERT_EQ(2u, questions.size()) << run.output;
    EXPECT_EQ("support type=1 behavior=0x50 format=23", questions[0]);
    EXPECT_EQ("support type=1 behavior=0x50 format=22", questions[1]);
    // The windowed back buffer and the statistics follow the 16-bit desktop.
    const std::vector<std::string> texts = run.Starting("frameText ");
    ASSERT_FALSE(texts.empty()) << run.output;
    EXPECT_NE(std::string::npos, texts[0].find("x16)")) << texts[0];
}

// One fault at start-up each: the run ends before the loop with one error
// box, and only the hooks that ran before the fault are seen.
TEST_F(ProgramTest, StartupFaultsAreFatalWithOneErrorBox)
{
    struct StartupFault
    {
        const char* what;
        // The key "machine" is not a variable: its text is appended to the machine description.
        // Any other key is passed to the probe as it stands.
        std::vector<std::pair<std::string, std::string>> settings; // PROBE_* and VELPIN_MACHINE text
        const char* code;
        std::string box;
        std::vector<std::string> hooks;
    };
    // The hook lists show how far each start-up got. Once PrepareScene has been called,
    // ShutdownScene runs even if it failed; the two faults that strike before it leave no hook
    // calls at all.
    const StartupFault faults[] = {
        { "failed PrepareScene", { { "PROBE_FAIL", "PrepareScene" } }, "0x8200000b",
          "Could not load required media.", { "PrepareScene failed", "ShutdownScene" } },
        { "no depth format for nine stencil bits", { { "PROBE_STENCIL_BITS", "9" } }, "0x82000003",
          "Could not find any compatible Direct3D\ndevices.", {} },
        { "no Direct3D", { { "machine", "fail create-null\n" } }, "0x82000001",
          "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirect3D is "
          "correctly installed on your\nsystem.  Also make sure that this program\nwas compiled with header "
          "files that match\nthe installed Direct3D DLLs.",
          {} },
    };
    for (const StartupFault& f : faults)
    {
        SCOPED_TRACE(f.what);
        // Each fault gets its own environment, because a PROBE_FAIL left over from the first one
        // would disturb those that follow. It does not pass through the fixture's SetUp, so the
        // clock and quiet settings are repeated here.
        ProbeEnvironment fresh;
        fresh.Set("VELPIN_CLOCK", "virtual:0.01");
        fresh.Set("PROBE_QUIET_FRAMES", "1");
        std::string machine = Adapter("A", "X8R8G8B8");
        for (const auto& setting : f.settings)
        {
            if (setting.first == "machine")
                machine += setting.second;
            else
                fresh.Set(setting.first, setting.second);
        }
        fresh.Set("VELPIN_MACHINE", fresh.Write("machine.txt", machine));
        const ProbeRun run = fresh.Run(Probe());
        EXPECT_EQ(StartupFailureExitCode, run.exitCode) << run.output;
        EXPECT_TRUE(run.Has(std::string("startup ") + f.code)) << run.output;
        const std::vector<std::string> boxes = run.Boxes();
        ASSERT_EQ(1u, boxes.size()) << run.output;
        EXPECT_EQ("Probe|error|" + f.box + ExitSentence, boxes[0]);
        EXPECT_EQ(Joined(f.hooks), Joined(Hooks(run))) << run.output;
        EXPECT_TRUE(run.Starting("runloop").empty()) << "the loop is never entered";
    }
}

TEST_F(ProgramTest, EnumerationStopsAtTheTableCapacities)
{
    // Twelve adapters, and 120 distinct sizes on the first: ten adapters are
    // listed and the first keeps the 100 smallest sizes.
    std::string modes;
    // The widths run from 640 to 640 + 8 * 119 = 1592, all at height 480, so every size is
    // distinct and the width alone decides the order.
    for (int i = 0; i < 120; i++)
        modes += "mode " + std::to_string(640 + 8 * i) + " 480 60 75\n";
    std::string machine = Adapter("Big", "X8R8G8B8", "", modes.c_str());
    // Eleven more adapters make twelve with the first. Each has the standard modes and a hardware
    // device but no reference device.
    for (int a = 1; a < 12; a++)
        machine += Adapter("A" + std::to_string(a), "X8R8G8B8", "ref absent\n");
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", machine));
    Frames(1);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(10u, run.Starting("adapter ").size()) << run.output;
    // 640x480 is the smallest size in this list, so the starting mode is index 0 here and not 1.
    EXPECT_TRUE(run.Has("device 0.0 HAL modes=100 current=0 windowed=1")) << run.output;
    // Index 99 is the last one kept: 640 + 8 * 99 = 1432. A list that kept the wrong hundred sizes
    // would show another width here.
    EXPECT_TRUE(run.Has("mode 0.0.99 1432x480 format=22 behavior=0x50 depth=80")) << run.output;
    // The tenth and last listed adapter has index 9 and must still have its complete set of modes.
    EXPECT_TRUE(run.Has("device 9.0 HAL modes=4 current=1 windowed=1")) << run.output;
}


// ---------------------------------------------------------------------------
// Device text, statistics suffix, lost devices, failed resets, replacement.

struct DeviceTextCase
{
    std::string extra;  // device lines of the machine
    std::string accept; // PROBE_ACCEPT, "" for all
    std::string text;
};

TEST_F(ProgramTest, DeviceTextNamesTypeProcessingAndHardwareAdapter)
{
    // The hardware rows go through the four kinds of processing and end with the adapter's name.
    // The reference rows leave the name out and mark every kind except software as simulated.
    const DeviceTextCase cases[] = {
        { "", "", "HAL (pure hw vp): Card" },
        { "hal pure=off\n", "", "HAL (hw vp): Card" },
        { "", "0x80", "HAL (mixed vp): Card" },
        { "", "0x20", "HAL (sw vp): Card" },
        { "hal absent\nref tnl=on pure=on\n", "", "REF (simulated pure hw vp)" },
        { "hal absent\nref tnl=on\n", "0x40", "REF (simulated hw vp)" },
        { "hal absent\nref tnl=on\n", "0x80", "REF (simulated mixed vp)" },
        { "hal absent\n", "", "REF (sw vp)" },
    };
    for (const DeviceTextCase& c : cases)
    {
        // The environment is shared by all rows, which works because each row writes both values
        // anew; an empty PROBE_ACCEPT lifts the restriction of the row before.
        env.Set("VELPIN_MACHINE", env.Write("machine.txt", Adapter("Card", "X8R8G8B8", c.extra)));
        env.Set("PROBE_ACCEPT", c.accept);
        Frames(1);
        const ProbeRun run = env.Run(Probe());
        ASSERT_EQ(0, run.exitCode) << run.output;
        const std::vector<std::string> texts = run.Starting("deviceText ");
        ASSERT_EQ(1u, texts.size()) << run.output;
        EXPECT_EQ("deviceText " + c.text, texts[0]) << c.extra << c.accept;
    }
}

TEST_F(ProgramTest, LongAdapterDescriptionIsCutToTheTextsCapacity)
{
    std::string description;
    // A running alphabet instead of one repeated letter, so that text copied from the wrong
    // position would be noticed.
    for (int i = 0; i < 500; i++)
        description += (char)('a' + i % 26);
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", Adapter(description, "X8R8G8B8")));
    Frames(1);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> texts = run.Starting("deviceText ");
    ASSERT_EQ(1u, texts.size()) << run.output;
    // "deviceText " is 11 characters long; the rest is the text as the program holds it.
    const std::string text = texts[0].substr(11);
    const std::string prefix = "HAL (pure hw vp): ";
    EXPECT_EQ(89u, text.size());
    // The prefix takes 18 of the 89 characters, so the first 71 characters of the description must
    // remain, cut at the end with nothing else changed.
    EXPECT_EQ(prefix + description.substr(0, 89 - prefix.size()), text);
}

TEST_F(ProgramTest, StatisticsLineEndsWithTheDepthFormatWhenADepthBufferIsWanted)
{
    struct SuffixCase
    {
        const char* depth;
        const char* depthBits;
        const char* stencilBits;
        const char* suffix;
    };
    // The suffix begins with the parenthesis that closes the size, so the first row also shows
    // that nothing follows when no depth buffer is wanted. The other rows pair the requested bits
    // with the format chosen; eight stencil bits alone already lead to D24S8.
    const SuffixCase cases[] = {
        { "0", "", "", ")" },
        { "1", "", "", ") (D16)" },
        { "1", "15", "1", ") (D15S1)" },
        { "1", "24", "", ") (D24X8)" },
        { "1", "", "8", ") (D24S8)" },
        { "1", "32", "", ") (D32)" },
    };
    for (const SuffixCase& c : cases)
    {
        // All three values are written for every row, empty ones included, so that no request from
        // an earlier row remains.
        env.Set("PROBE_DEPTH", c.depth);
        env.Set("PROBE_DEPTH_BITS", c.depthBits);
        env.Set("PROBE_STENCIL_BITS", c.stencilBits);
        Frames(3);
        const ProbeRun run = env.Run(Probe());
        ASSERT_EQ(0, run.exitCode) << run.output;
        const std::vector<std::string> texts = run.Starting("frameText ");
        ASSERT_FALSE(texts.empty()) << run.output;
        EXPECT_EQ("frameText 2 0.00 fps (400x" + std::to_string(ExpectedWindow(400, 300).clientHeight) + "x32" +
                      c.suffix,
                  texts[0]);
    }
}

TEST_F(ProgramTest, LostDeviceSkipsFramesAndTheResetFrameDrawsNothing)
{
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", Adapter("A", "X8R8G8B8") + "fail lost 3 6\n"));
    Frames(8);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(0, run.exitCode) << run.output;
    const std::vector<std::string> hooks = Hooks(run);
    // Three frames, the reset (no frame), then frames again until 8 are shown.
    const int reset = HookIndex(hooks, "ReleaseVideoResources");
    ASSERT_GE(reset, 0) << run.output;
    // An acquire right after the release identifies this as a reset; at shutdown
    // DestroyDeviceResources would come next.
    EXPECT_EQ("AcquireVideoResources", hooks[reset + 1]);
    int drawnBefore = 0, drawnTotal = 0;
    for (int i = 0; i < (int)hooks.size(); i++)
        if (hooks[i] == "DrawScene")
        {
            ++drawnTotal;
            // The comparison adds 1 for a frame drawn before the reset and 0 for a later one.
            drawnBefore += i < reset;
        }
    EXPECT_EQ(3, drawnBefore) << run.output;
    // Every drawn frame was presented: the lost and reset passes drew nothing.
    EXPECT_EQ(8, drawnTotal) << run.output;
    EXPECT_TRUE(run.Has("runloop 0 frames=8")) << run.output;
}

TEST_F(ProgramTest, FailedResetAfterAResizeIsFatal)
{
    env.Set("VELPIN_MACHINE", env.Write("machine.txt", Adapter("A", "X8R8G8B8") + "fail reset\n"));
    env.Set("VELPIN_INPUT", env.Write("input.txt", "3 resize 500 400\n"));
    Frames(20);
    const ProbeRun run = env.Run(Probe());
    ASSERT_EQ(FatalLoopExitCode, run.exitCode) << run.output;
    const std::vector<std::string> boxes = run.Boxes();
    ASSERT_EQ(1u, boxes.size()) << run.output;
    EXPECT_EQ(std::string("Probe|error|Could not reset the Direct3D device.") + ExitSentence, boxes[0]);
    // ReleaseVideoResources appears twice in a row: once ahead of the reset that fails, and again
    // during shutdown with no acquire in between. The hook must therefore tolerate being called
    // when its resources are already gone.
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "ReleaseVideoResources", "DestroyDeviceResources", "ShutdownScene" }),
              Joined(Hooks(run, false)))
        << run.output;
    // The resize of tick 3 comes before the third frame.
    EXPECT_TRUE(run.Has("runloop 1 frames=2")) << run.output;
}

TEST_F(ProgramTest, FallBackToWindowReplacesTheDeviceOrReportsALeak)
{
    env.Set("PROBE_FALLBACK", "2");
    Frames(4);
    const ProbeRun clean = env.Run(Probe());
    ASSERT_EQ(0, clean.exitCode) << clean.output;
    EXPECT_TRUE(clean.Has("fallback 0x00000000")) << clean.output;
    // Replacing the device runs a full release, destroy, create and acquire cycle, where a reset
    // would need just the release and acquire. PrepareScene is not called again, so what it set up
    // has to outlast the device.
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "DestroyDeviceResources", "CreateDeviceResources", "AcquireVideoResources",
                       "ReleaseVideoResources", "DestroyDeviceResources", "ShutdownScene" }),
              Joined(Hooks(clean, false)))
        << clean.output;

    // The fallback setting is still in force, so this run takes the same path and differs in the
    // object that is left unreleased.
    env.Set("PROBE_LEAK", "1");
    const ProbeRun leaking = env.Run(Probe());
    ASSERT_EQ(FatalLoopExitCode, leaking.exitCode) << leaking.output;
    EXPECT_TRUE(leaking.Has("fallback 0x8200000a")) << leaking.output;
    const std::vector<std::string> boxes = leaking.Boxes();
    ASSERT_EQ(1u, boxes.size()) << leaking.output;
    EXPECT_EQ(std::string("Probe|error|A D3D object has a non-zero reference\ncount (meaning things were not "
                          "properly\ncleaned up).") +
                  ExitSentence,
              boxes[0]);
    // The window was closed by the box: only ShutdownScene is left to run.
    EXPECT_EQ(Joined({ "PrepareScene", "CreateDeviceResources", "AcquireVideoResources", "ReleaseVideoResources",
                       "DestroyDeviceResources", "ShutdownScene" }),
              Joined(Hooks(leaking, false)))
        << leaking.output;
    // The loop ends with the failing result after two frames, not at the limit of four that the
    // first run had as well.
    EXPECT_TRUE(leaking.Has("runloop 1 frames=2")) << leaking.output;
}

} // namespace
