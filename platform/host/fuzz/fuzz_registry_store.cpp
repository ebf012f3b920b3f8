// libFuzzer target: any bytes as a registry store are parsed or refused with
// one "FILE(LINE): error:" line, never a crash; what parses is written again
// and reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/registry_store.h"

namespace {

bool Same(const std::vector<velpin::host::StoredKey>& a, const std::vector<velpin::host::StoredKey>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].root != b[i].root || a[i].parts != b[i].parts || a[i].values.size() != b[i].values.size()) return false;
    for (size_t j = 0; j < a[i].values.size(); ++j)
      if (a[i].values[j].name != b[i].values[j].name || a[i].values[j].type != b[i].values[j].type ||
          a[i].values[j].data != b[i].values[j].data)
        return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<velpin::host::StoredKey> keys;
  std::string error;
  if (!velpin::host::ParseRegistryStore(text, "fuzz", &keys, &error)) {
    if (error.rfind("fuzz(", 0) != 0 || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  // Sections that name one key are merged on reading, so the written store
  // holds each key once and reads back as it was written.
  const std::string written = velpin::host::FormatRegistryStore(keys);
  std::vector<velpin::host::StoredKey> back;
  if (!velpin::host::ParseRegistryStore(written, "fuzz", &back, &error) || !Same(keys, back)) __builtin_trap();
  return 0;
}
