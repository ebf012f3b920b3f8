// System helpers of the framework (AppUtil_ prefix): the application clock.
#pragma once

#include <windows.h>

// Commands of AppUtil_Clock; the values are fixed, callers may store them.
enum ClockCommand : INT
{
    ClockReset = 0,
    ClockStart = 1,
    ClockStop = 2,
    ClockStep = 3,
    ClockNow = 4,
    ClockRunningTime = 5,
    ClockDelta = 6,
};

// The one process-wide clock. Seconds for ClockNow, ClockRunningTime and
// ClockDelta, 0.0 for the other commands, -1.0 for a value that is no command.
FLOAT AppUtil_Clock(ClockCommand command);

// Where the clock reads time. The default reads the platform's performance
// counter and timeGetTime; a test installs its own source to drive the clock
// deterministically or to force the millisecond fall-back (a frequency query
// that returns FALSE).
struct ClockSource
{
    BOOL (*queryFrequency)(LARGE_INTEGER* frequency);
    BOOL (*queryCounter)(LARGE_INTEGER* counter);
    DWORD (*milliseconds)();
};

// Installs a source (null: the platform's) and returns the clock to the state
// of a fresh process: stopped, nothing read, the source not yet chosen.
void AppUtil_ClockUseSource(const ClockSource* source);
