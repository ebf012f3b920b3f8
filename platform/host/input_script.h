// The input script of VELPIN_INPUT: one event per line at a tick number.
// The format is described in README.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/backend.h"

namespace velpin::host {

struct ScriptEvent {
  std::uint64_t tick = 0;
  Event event;
  int line = 0;
};

// Limits of a script, so that no script can make the program take memory or
// time without bound: events of one tick (a key-down with a COUNT counts as
// COUNT events), events of the whole script, and the bytes read of the file.
constexpr std::size_t kMaxEventsPerTick = 1000;
constexpr std::size_t kMaxScriptEvents = 100000;
constexpr std::size_t kMaxScriptBytes = 16u << 20;

// Parses the whole text; on the first bad line returns false with
// "NAME:LINE: what is wrong" in *error.
bool ParseInputScript(std::string_view text, std::string_view name, std::vector<ScriptEvent>* out,
                      std::string* error);

// The virtual-key code of a key name ("A", "7", "ESCAPE", "VK_F1", "0x41",
// "65"); -1 when the name is unknown or the code is not below 256.
int ParseVirtualKey(std::string_view name);

}  // namespace velpin::host
