// libFuzzer target: any bytes as an input script are parsed or refused with
// one message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<velpin::host::ScriptEvent> events;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!velpin::host::ParseInputScript(text, "fuzz", &events, &error) && error.empty()) __builtin_trap();
  return 0;
}
