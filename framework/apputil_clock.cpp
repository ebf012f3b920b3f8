/*
 * Keeps one process-wide clock whose running time can be halted, stepped and resumed. The first
 * call of AppUtil_Clock settles whether the counter or the millisecond source is read, and that
 * choice holds until a source is installed again. Each command then works from one reading, live
 * or held at the stop time, and compares it with the base and last values or updates them. The two
 * branches apply the same rules in ticks and in seconds, so a change to one belongs in the other.
 */
#include "apputil.h"

namespace {

BOOL PlatformFrequency(LARGE_INTEGER* frequency) { return QueryPerformanceFrequency(frequency); }
BOOL PlatformCounter(LARGE_INTEGER* counter) { return QueryPerformanceCounter(counter); }
DWORD PlatformMilliseconds() { return timeGetTime(); }

const ClockSource platformSource = { PlatformFrequency, PlatformCounter, PlatformMilliseconds };

// A time value is counter ticks with the counter, seconds with the fall-back;
// the source is chosen once, so only one member is ever used.
struct ClockState
{
    const ClockSource* source;
    BOOL sourceChosen;
    BOOL usingCounter;
    LONGLONG ticksPerSecond;
    BOOL stopped;
    LONGLONG baseTicks, stopTicks, lastTicks;
    double baseSeconds, stopSeconds, lastSeconds;
};

// The clock begins stopped with a stop time of 0, so a first ClockStart makes the base 0 + (now -
// 0) and running time begins at zero.
ClockState clock = { &platformSource, FALSE, FALSE, 0, TRUE, 0, 0, 0, 0.0, 0.0, 0.0 };

} // namespace

void AppUtil_ClockUseSource(const ClockSource* source)
{
    // Only the pointer is kept, so an installed source must stay alive as long as the clock uses
    // it.
    clock = ClockState{ source != NULL ? source : &platformSource, FALSE, FALSE, 0, TRUE, 0, 0, 0, 0.0, 0.0, 0.0 };
}

FLOAT AppUtil_Clock(ClockCommand command)
{
    if (!clock.sourceChosen)
    {
        LARGE_INTEGER frequency;
        frequency.QuadPart = 0;
        clock.usingCounter = clock.source->queryFrequency(&frequency);
        // A frequency of zero would divide every reading by zero: no counter.
        if (clock.usingCounter && frequency.QuadPart <= 0)
            clock.usingCounter = FALSE;
        if (clock.usingCounter)
            clock.ticksPerSecond = frequency.QuadPart;
        clock.sourceChosen = TRUE;
    }

    if (command < ClockReset || command > ClockDelta)
        return -1.0f;

    // A held stop time answers for the other commands, but ClockStart needs a live reading to
    // measure the pause and ClockNow reports live time even while stopped.
    const BOOL frozenReading = command != ClockStart && command != ClockNow;

    if (clock.usingCounter)
    {
        LONGLONG now;
        if (clock.stopTicks != 0 && frozenReading)
            now = clock.stopTicks;
        else
        {
            LARGE_INTEGER counter;
            counter.QuadPart = 0;
            clock.source->queryCounter(&counter);
            now = counter.QuadPart;
        }
        const double frequency = (double)clock.ticksPerSecond;
        switch (command)
        {
        case ClockReset:
            clock.baseTicks = clock.lastTicks = now;
            clock.stopTicks = 0;
            clock.stopped = FALSE;
            return 0.0f;
        case ClockStart:
            // Moves the base forward by the length of the pause: base 100, stop 300 and a start at
            // 500 give base 300, so running time is 200 before and after.
            if (clock.stopped)
                clock.baseTicks += now - clock.stopTicks;
            clock.stopTicks = 0;
            clock.lastTicks = now;
            clock.stopped = FALSE;
            return 0.0f;
        case ClockStop:
            // A second stop changes nothing, which keeps the first stop time and the steps added
            // to it.
            if (!clock.stopped)
            {
                clock.stopTicks = clock.lastTicks = now;
                clock.stopped = TRUE;
            }
            return 0.0f;
        case ClockStep:
            // On a stopped clock this moves the held reading on by a tenth of a second, for
            // example 1,000,000 ticks at 10,000,000 per second.
            clock.stopTicks += clock.ticksPerSecond / 10;
            return 0.0f;
        case ClockNow:
            return (FLOAT)((double)now / frequency);
        case ClockRunningTime:
            return (FLOAT)((double)(now - clock.baseTicks) / frequency);
        case ClockDelta:
        {
            const double delta = (double)(now - clock.lastTicks) / frequency;
            clock.lastTicks = now;
            return (FLOAT)delta;
        }
        }
        return -1.0f;
    }

    double now;
    if (clock.stopSeconds != 0.0 && frozenReading)
        now = clock.stopSeconds;
    else
        now = (double)clock.source->milliseconds() * 0.001;
    switch (command)
    {
    case ClockReset:
        clock.baseSeconds = clock.lastSeconds = now;
        clock.stopSeconds = 0.0;
        clock.stopped = FALSE;
        return 0.0f;
    case ClockStart:
        if (clock.stopped)
            clock.baseSeconds += now - clock.stopSeconds;
        clock.stopSeconds = 0.0;
        clock.lastSeconds = now;
        clock.stopped = FALSE;
        return 0.0f;
    case ClockStop:
        if (!clock.stopped)
        {
            clock.stopSeconds = clock.lastSeconds = now;
            clock.stopped = TRUE;
        }
        return 0.0f;
    case ClockStep:
        clock.stopSeconds += (double)0.1f;
        return 0.0f;
    case ClockNow:
        return (FLOAT)now;
    case ClockRunningTime:
        return (FLOAT)(now - clock.baseSeconds);
    case ClockDelta:
    {
        const double delta = now - clock.lastSeconds;
        clock.lastSeconds = now;
        return (FLOAT)delta;
    }
    }
    return -1.0f;
}
