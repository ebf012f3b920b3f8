// The clock behind the performance counter and the millisecond timers: the
// host's monotonic clock, or the harness's virtual clock that advances only
// at ticks.
#pragma once

#include <cstdint>

namespace velpin::host {

// Counter ticks per second, both clocks.
constexpr std::int64_t kCounterFrequency = 10'000'000;

// Counter value now; never 0, far above one second from the start.
std::int64_t CounterNow();
// Milliseconds of the same clock.
std::uint64_t MillisecondsNow();

// The tick count: idle passes of the message loop so far.
std::uint64_t CurrentTick();
// One idle pass: advances the tick, and the virtual clock by its step.
void AdvanceTick();
// Jumps forward to the given tick (a wait that would otherwise block).
void JumpToTick(std::uint64_t tick);

}  // namespace velpin::host
