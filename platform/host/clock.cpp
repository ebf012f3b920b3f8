#include "host/clock.h"

#include <cmath>
#include <ctime>

#include "host/settings.h"

namespace velpin::host {
namespace {

// Both clocks start 1000 seconds up, so that a program comparing against a
// zero counter or waiting for its first whole second never sees the origin.
constexpr std::int64_t kOrigin = 1000 * kCounterFrequency;

std::uint64_t tickCount = 0;

std::int64_t HostCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return kOrigin + static_cast<std::int64_t>(ts.tv_sec) * kCounterFrequency + ts.tv_nsec / 100;
}

}  // namespace

std::int64_t CounterNow() {
  const Settings& s = GetSettings();
  if (!s.virtualClock) return HostCounter();
  const double ticks = static_cast<double>(tickCount) * s.virtualStepSeconds * static_cast<double>(kCounterFrequency);
  return kOrigin + static_cast<std::int64_t>(std::llround(ticks));
}

std::uint64_t MillisecondsNow() {
  return static_cast<std::uint64_t>(CounterNow() / (kCounterFrequency / 1000));
}

std::uint64_t CurrentTick() { return tickCount; }

void AdvanceTick() { ++tickCount; }

void JumpToTick(std::uint64_t tick) {
  if (tick > tickCount) tickCount = tick;
}

}  // namespace velpin::host
