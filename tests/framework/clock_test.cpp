// The application clock against a scripted time source: the counter at a
// frequency that makes tenths truncate, and the millisecond fall-back.
#include "apputil.h"

#include <gtest/gtest.h>

namespace {

// 1000003 ticks a second: a tenth truncates to 100000 ticks, not 100000.3.
const LONGLONG Frequency = 1000003;
// The scripted time. Advance moves ticks and milliseconds together, and SetUp puts them back for
// each test.
LONGLONG ticks = 0;
DWORD milliseconds = 0;
int counterReads = 0;

BOOL FakeFrequency(LARGE_INTEGER* f) { f->QuadPart = Frequency; return TRUE; }
// A failing frequency query is what selects the millisecond path.
BOOL NoCounter(LARGE_INTEGER* f) { f->QuadPart = 0; return FALSE; }
BOOL FakeCounter(LARGE_INTEGER* c) { ++counterReads; c->QuadPart = ticks; return TRUE; }
DWORD FakeMilliseconds() { return milliseconds; }

const ClockSource counterSource = { FakeFrequency, FakeCounter, FakeMilliseconds };
// The counter function stays in place here so that any use of it would show in counterReads.
const ClockSource fallbackSource = { NoCounter, FakeCounter, FakeMilliseconds };

class ClockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Far above one second, like the platform's counter origin.
        ticks = 5000 * Frequency;
        milliseconds = 5000000;
        counterReads = 0;
        // Tests expect zero running time at their first start, so installing a source must carry
        // nothing over from the test before.
        AppUtil_ClockUseSource(&counterSource);
    }
    void TearDown() override { AppUtil_ClockUseSource(NULL); }

    static void Advance(double seconds)
    {
        // The cast truncates: Advance(0.5) adds 500001 ticks, not 500001.5, which is exactly the
        // Frequency / 2 the tests compare with.
        ticks += (LONGLONG)(seconds * (double)Frequency);
        milliseconds += (DWORD)(seconds * 1000.0);
    }
    // Divides in double and narrows once at the end; the tests compare the clock's floats with
    // this for exact equality.
    static FLOAT Seconds(LONGLONG t) { return (FLOAT)((double)t / (double)Frequency); }
};

TEST_F(ClockTest, RunningTimeCountsFromTheFirstStartAndDeltaMeasuresFromIt)
{
    EXPECT_EQ(0.0f, AppUtil_Clock(ClockStart));
    EXPECT_EQ(0.0f, AppUtil_Clock(ClockRunningTime));
    Advance(0.5);
    EXPECT_EQ(Seconds(Frequency / 2), AppUtil_Clock(ClockRunningTime));
    // Still the full half second, so reading the running time did not move the point the delta is
    // measured from. Reading the delta does move it: the next reading is only the quarter second
    // added since.
    EXPECT_EQ(Seconds(Frequency / 2), AppUtil_Clock(ClockDelta));
    Advance(0.25);
    EXPECT_EQ(Seconds(Frequency / 4), AppUtil_Clock(ClockDelta));
}

TEST_F(ClockTest, StopFreezesRunningTimeAndDeltaWhileNowStaysLive)
{
    AppUtil_Clock(ClockStart);
    Advance(1.0);
    AppUtil_Clock(ClockStop);
    const FLOAT frozen = AppUtil_Clock(ClockRunningTime);
    Advance(3.0);
    AppUtil_Clock(ClockStop); // a second stop keeps the first moment
    Advance(3.0);
    // Six seconds have passed since the first stop, three of them after the second, and none of
    // them count.
    EXPECT_EQ(frozen, AppUtil_Clock(ClockRunningTime));
    EXPECT_EQ(0.0f, AppUtil_Clock(ClockDelta));
    EXPECT_EQ(Seconds(ticks), AppUtil_Clock(ClockNow));

    // Frozen readings need no source query at all.
    const int reads = counterReads;
    AppUtil_Clock(ClockRunningTime);
    AppUtil_Clock(ClockDelta);
    EXPECT_EQ(reads, counterReads);
}

TEST_F(ClockTest, StepsAddTruncatedTenthsOnceAndStartResumesFromThem)
{
    AppUtil_Clock(ClockStart);
    Advance(2.0);
    AppUtil_Clock(ClockStop);
    const LONGLONG frozen = 2 * Frequency;
    AppUtil_Clock(ClockStep);
    AppUtil_Clock(ClockStep);
    // Frozen at 2000006 ticks, plus two steps of 100000, gives 2200006. Truncating the sum of two
    // tenths instead would give the same here only because the lost fractions stay below one tick.
    const LONGLONG stepped = frozen + 2 * (Frequency / 10);
    EXPECT_EQ(Seconds(stepped), AppUtil_Clock(ClockRunningTime));
    EXPECT_EQ(Seconds(2 * (Frequency / 10)), AppUtil_Clock(ClockDelta));
    // The first reading used up both steps.
    EXPECT_EQ(0.0f, AppUtil_Clock(ClockDelta));

    Advance(10.0); // stopped span: left out
    AppUtil_Clock(ClockStart);
    EXPECT_EQ(Seconds(stepped), AppUtil_Clock(ClockRunningTime));
    EXPECT_EQ(0.0f, AppUtil_Clock(ClockDelta));
    Advance(1.0);
    EXPECT_EQ(Seconds(stepped + Frequency), AppUtil_Clock(ClockRunningTime));
}

TEST_F(ClockTest, StartOnARunningClockOnlyRestartsTheDelta)
{
    AppUtil_Clock(ClockStart);
    Advance(1.0);
    AppUtil_Clock(ClockStart);
    // The running time is still one second: a second start does not move its origin.
    EXPECT_EQ(Seconds(Frequency), AppUtil_Clock(ClockRunningTime));
    EXPECT_EQ(0.0f, AppUtil_Clock(ClockDelta));
}

TEST_F(ClockTest, ResetOnAStoppedClockRunsAgainFromTheStopMoment)
{
    AppUtil_Clock(ClockStart);
    Advance(1.0);
    AppUtil_Clock(ClockStop);
    Advance(5.0);
    AppUtil_Clock(ClockReset);
    // The frozen moment was the reset's current time: 5 s since the stop count.
    EXPECT_EQ(Seconds(5 * Frequency), AppUtil_Clock(ClockRunningTime));
    // The reading moves on from 5 s to 6 s, which shows that the reset also ended the stop.
    Advance(1.0);
    EXPECT_EQ(Seconds(6 * Frequency), AppUtil_Clock(ClockRunningTime));
}

TEST_F(ClockTest, ValuesThatAreNoCommandReturnMinusOneAndChangeNothing)
{
    AppUtil_Clock(ClockStart);
    Advance(1.0);
    for (INT command : { 7, -1, 1000 })
        EXPECT_EQ(-1.0f, AppUtil_Clock((ClockCommand)command)) << command;
    // The delta still spans the whole second, so none of the rejected values moved its origin.
    EXPECT_EQ(Seconds(Frequency), AppUtil_Clock(ClockDelta));
}

TEST_F(ClockTest, MillisecondFallBackStepsBySinglePrecisionTenth)
{
    AppUtil_ClockUseSource(&fallbackSource);
    AppUtil_Clock(ClockStart);
    Advance(1.5);
    EXPECT_EQ(1.5f, AppUtil_Clock(ClockRunningTime));
    AppUtil_Clock(ClockStop);
    AppUtil_Clock(ClockStep);
    // The second term is 0.1f widened to double. Using 0.1 would describe a different step.
    const double expected = 1.5 + 0.10000000149011612;
    EXPECT_EQ((FLOAT)expected, AppUtil_Clock(ClockRunningTime));
    EXPECT_EQ((FLOAT)(expected - 1.5), AppUtil_Clock(ClockDelta));
    EXPECT_EQ((FLOAT)(milliseconds * 0.001), AppUtil_Clock(ClockNow));
    // The fall-back must work from milliseconds alone.
    EXPECT_EQ(0, counterReads);
}

} // namespace
