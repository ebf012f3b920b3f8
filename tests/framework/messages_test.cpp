// The message handler's answers and flag changes that need no device, and
// SetPaused's nesting with its effect on the clock, driven by a scripted
// time source.
#include "apputil.h"
#include "d3dapp.h"

#include <gtest/gtest.h>

namespace {

// Counter reading that the tests move by hand. Frequency reports 1000 a second, so adding 2000
// means that two seconds have passed.
LONGLONG ticks = 0;
BOOL Frequency(LARGE_INTEGER* f) { f->QuadPart = 1000; return TRUE; }
BOOL Counter(LARGE_INTEGER* c) { c->QuadPart = ticks; return TRUE; }
DWORD Milliseconds() { return 0; }
const ClockSource source = { Frequency, Counter, Milliseconds };

class CMessageApplication : public CD3DApplicationWithQuitKeys
{
};

// These objects outlive a single test, so state that SetUp does not set, such as the number of
// open pauses, carries over: a test has to close each pause it opens.
CD3DApplication app;
CMessageApplication quitKeyApp;

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The source goes in before ClockStart so that the start is read from ticks; the running
        // time of each test then counts from zero.
        ticks = 1000000;
        AppUtil_ClockUseSource(&source);
        AppUtil_Clock(ClockStart);
        app.sceneActive = TRUE;
        app.renderingEnabled = TRUE;
        app.animating = TRUE;
        app.stepOnce = FALSE;
        app.windowedMode = TRUE;
    }
    void TearDown() override { AppUtil_ClockUseSource(NULL); }

    static LRESULT Send(CD3DApplication& target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return target.HandleWindowMessage(NULL, message, wParam, lParam);
    }
    // Running time after one more second of real time.
    static FLOAT RunningAfterASecond()
    {
        ticks += 1000;
        return AppUtil_Clock(ClockRunningTime);
    }
};

TEST_F(MessagesTest, NestedPausesStopTheClockOnceAndResumeOnTheLast)
{
    // Two seconds run before the first pause, so the clock has to stand at 2.0 until both pauses
    // are closed.
    ticks += 2000;
    app.SetPaused(TRUE);
    app.SetPaused(TRUE);
    EXPECT_FALSE(app.renderingEnabled);
    EXPECT_EQ(2.0f, RunningAfterASecond());
    app.SetPaused(FALSE);
    EXPECT_FALSE(app.renderingEnabled) << "one pause is still open";
    EXPECT_EQ(2.0f, RunningAfterASecond());
    app.SetPaused(FALSE);
    EXPECT_TRUE(app.renderingEnabled);
    // Five seconds have passed on the counter by now, two of them while paused, which leaves
    // three.
    EXPECT_EQ(3.0f, RunningAfterASecond()) << "resumed without the paused span";

    // With animation off pausing never touches the clock: it stays stopped.
    AppUtil_Clock(ClockStop);
    app.animating = FALSE;
    app.SetPaused(TRUE);
    // A resume that started the clock here would make the next reading 4.0.
    app.SetPaused(FALSE);
    EXPECT_TRUE(app.renderingEnabled);
    EXPECT_EQ(3.0f, RunningAfterASecond());
}

TEST_F(MessagesTest, MenuLoopsAndSizeMovesStopTheClockWhileAnimating)
{
    Send(app, WM_ENTERMENULOOP);
    EXPECT_FALSE(app.renderingEnabled);
    // The pause began before any tick was added, so this second must not count at all.
    EXPECT_EQ(0.0f, RunningAfterASecond());
    Send(app, WM_EXITMENULOOP);
    EXPECT_TRUE(app.renderingEnabled);
    EXPECT_EQ(1.0f, RunningAfterASecond());

    Send(app, WM_ENTERSIZEMOVE);
    EXPECT_EQ(1.0f, RunningAfterASecond());
    Send(app, WM_EXITSIZEMOVE); // no device: nothing is reset
    EXPECT_EQ(2.0f, RunningAfterASecond());
    EXPECT_TRUE(app.renderingEnabled);
}

TEST_F(MessagesTest, ToggleAnimationTwiceKeepsTheRunningTimeContinuous)
{
    ticks += 1000;
    Send(app, WM_COMMAND, CmdToggleAnimation);
    EXPECT_FALSE(app.animating);
    // The toggle froze the clock at 1.0 and this second is lost; the second after the next toggle
    // brings it to 2.0.
    EXPECT_EQ(1.0f, RunningAfterASecond());
    Send(app, WM_COMMAND, MAKEWPARAM(CmdToggleAnimation, 1)); // the high word is not looked at
    EXPECT_TRUE(app.animating);
    EXPECT_EQ(2.0f, RunningAfterASecond());

    // A step while animating stops the clock; a second step adds a tenth.
    Send(app, WM_COMMAND, CmdStepOnce);
    EXPECT_FALSE(app.animating);
    EXPECT_TRUE(app.stepOnce);
    EXPECT_EQ(2.0f, RunningAfterASecond());
    Send(app, WM_COMMAND, CmdStepOnce);
    // The real second between the two steps adds nothing: only the step moves a stopped clock.
    EXPECT_EQ(2.1f, RunningAfterASecond());
}

TEST_F(MessagesTest, SizeMessagesSetTheSceneActiveFlag)
{
    // The first four kinds alternate between the two answers, starting from the TRUE of SetUp, so
    // each has to change the flag; the last only has to leave it set.
    const struct
    {
        WPARAM kind;
        BOOL active;
    } cases[] = { { SIZE_MINIMIZED, FALSE }, { SIZE_RESTORED, TRUE }, { SIZE_MAXHIDE, FALSE },
                  { SIZE_MAXIMIZED, TRUE }, { SIZE_MAXSHOW, TRUE } };
    for (const auto& c : cases)
    {
        Send(app, WM_SIZE, c.kind, MAKELPARAM(320, 200));
        EXPECT_EQ(c.active, app.sceneActive) << c.kind;
    }
}

TEST_F(MessagesTest, FullscreenSwallowsSystemCommandsAndHidesTheCursor)
{
    MINMAXINFO info = {};
    info.ptMinTrackSize.x = 5;
    info.ptMinTrackSize.y = 5;
    Send(app, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    EXPECT_EQ(100, info.ptMinTrackSize.x);
    EXPECT_EQ(100, info.ptMinTrackSize.y);
    EXPECT_EQ(TRUE, Send(app, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND));
    EXPECT_EQ(TRUE, Send(app, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND));

    // Windowed: all of these go on to the default handling.
    EXPECT_NE(TRUE, Send(app, WM_SETCURSOR));
    // The point has negative coordinates so that the default handling does not answer HTCLIENT.
    // Fullscreen, the same point must give HTCLIENT, which shows that the position is not looked
    // at.
    EXPECT_NE(HTCLIENT, Send(app, WM_NCHITTEST, 0, MAKELPARAM(-5, -5)));

    app.windowedMode = FALSE;
    EXPECT_EQ(HTCLIENT, Send(app, WM_NCHITTEST, 0, MAKELPARAM(-5, -5)));
    EXPECT_EQ(TRUE, Send(app, WM_SETCURSOR));
    for (WPARAM command : { SC_MOVE, SC_SIZE, SC_MAXIMIZE, SC_KEYMENU, SC_MONITORPOWER })
        EXPECT_EQ(TRUE, Send(app, WM_SYSCOMMAND, command)) << std::hex << command;
    // Only the exact codes are swallowed.
    EXPECT_NE(TRUE, Send(app, WM_SYSCOMMAND, SC_MOVE | 2));
    app.renderingEnabled = FALSE;
    EXPECT_NE(TRUE, Send(app, WM_SETCURSOR)) << "paused: the system cursor stays";
    app.windowedMode = TRUE;
}

TEST_F(MessagesTest, OnlyTheQuitKeyVariantEndsOnEscapeAndDestroy)
{
    MSG msg;
    // Empties the thread's queue first, since a message left by earlier code would be taken for
    // one posted by the handler.
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
    {
    }
    Send(app, WM_KEYDOWN, VK_ESCAPE);
    Send(app, WM_DESTROY);
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));

    Send(quitKeyApp, WM_KEYDOWN, 'A');
    EXPECT_FALSE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    Send(quitKeyApp, WM_KEYDOWN, VK_ESCAPE);
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_QUIT, msg.message);
    EXPECT_EQ(0u, msg.wParam);
    // The quit message of the Escape key was removed by the peek above, so the one found next can
    // only come from WM_DESTROY.
    Send(quitKeyApp, WM_DESTROY);
    ASSERT_TRUE(PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ((UINT)WM_QUIT, msg.message);
}

} // namespace
