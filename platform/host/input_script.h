// The input script of VELPIN_INPUT: one event per line at a tick number.
// The format is described in README.md.
#pragma once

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

// Parses the whole text; on the first bad line returns false with
// "NAME:LINE: what is wrong" in *error.
bool ParseInputScript(std::string_view text, std::string_view name, std::vector<ScriptEvent>* out,
                      std::string* error);

// The virtual-key code of a key name ("A", "7", "ESCAPE", "VK_F1", "0x41",
// "65"); -1 when the name is unknown or the code is not below 256.
int ParseVirtualKey(std::string_view name);

}  // namespace velpin::host
