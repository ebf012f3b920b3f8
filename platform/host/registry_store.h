// The registry's backing store: a text file that a person can read and edit,
// read once at start-up and rewritten whole, atomically, on every change.
//
//   # comment (a line whose first non-blank is '#' or ';')
//   [HKEY_LOCAL_MACHINE\Software\Graphics SDK]
//   "SDK Samples Path" = sz:"\home\me\sdk"
//   "Count" = dword:0x0000002A
//   @ = hex(3):01,02,ff
//
// A section names a key by its root and path. A value line is NAME = DATA:
// NAME is "text" ('""' stands for one quote), @ for the unnamed value, or
// hex:HH,... for a name holding control characters. DATA is sz:"text" or
// expand_sz:"text" (the text and a terminating NUL), dword:N (decimal or 0x
// hexadecimal), hex:HH,... (binary) or hex(TYPE):HH,... (any type, the exact
// bytes); a '#' after the data starts a comment. A section header holding
// control characters is written [hex:HH,...].
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velpin::host {

struct StoredValue {
  std::string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

struct StoredKey {
  std::string root;                // "HKEY_LOCAL_MACHINE", ...
  std::vector<std::string> parts;  // the path below the root
  std::vector<StoredValue> values;
};

// The store's text; false with "FILE(LINE): error: MESSAGE" in *error.
// Sections naming the same key (without regard to case) are merged.
bool ParseRegistryStore(std::string_view text, std::string_view fileName, std::vector<StoredKey>* keys,
                        std::string* error);
std::string FormatRegistryStore(const std::vector<StoredKey>& keys);

// A missing file is an empty store; one that cannot be read or parsed is an
// error (the one line in *error).
// The largest store that is read; a bigger file is refused as unreadable.
inline constexpr std::size_t kMaxRegistryStoreBytes = 16u << 20;

bool ReadRegistryStore(const std::string& path, std::vector<StoredKey>* keys, std::string* error);
// Writes a temporary file beside path, flushes it to disk and renames it over
// path, so that a reader sees the old store or the new one, never a part.
// Creates path's folder when missing. On failure the old store stays.
bool WriteRegistryStore(const std::string& path, const std::vector<StoredKey>& keys, std::string* error);

// The root names a section may start with.
bool IsRegistryRootName(std::string_view name);

}  // namespace velpin::host
