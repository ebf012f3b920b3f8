// libFuzzer target: any bytes as a machine description are parsed or refused
// with one "FILE(LINE): error: ..." line, never a crash; an accepted machine
// has between 1 and 16 adapters, each with a description.
#include "d3d9/machine.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velpin::d3d9::Machine machine;
  std::string error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!velpin::d3d9::ParseMachine(text, "fuzz.machine", &machine, &error)) {
    if (error.rfind("fuzz.machine(", 0) != 0 || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  if (machine.adapters.empty() || machine.adapters.size() > 16) __builtin_trap();
  for (const velpin::d3d9::AdapterDesc& a : machine.adapters) {
    if (a.description.empty()) __builtin_trap();
  }
  return 0;
}
