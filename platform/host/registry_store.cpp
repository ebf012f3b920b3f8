/*
 * Converts between the registry's text form and a list of keys with typed values, and loads and
 * saves that text. Reading goes from ReadRegistryStore to ParseRegistryStore, which takes the text
 * line by line and hands key lines to ParseKeyPath and value lines to ParseName and ParseData.
 * Writing goes the other way, from WriteRegistryStore through FormatRegistryStore to KeyHeader,
 * FormatName and FormatData. The two directions are a pair: whatever a formatting function writes,
 * its parsing counterpart must read back to the same bytes, so a change to one side needs the
 * matching change on the other.
 */
#include "host/registry_store.h"
#include "host/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

namespace velpin::host {
namespace {

// Spelled in upper case because ParseKeyPath compares them with a folded name; a root added here
// in mixed case would not match there.
constexpr std::string_view kRoots[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                       "HKEY_CURRENT_CONFIG"};
// The registry's own type numbers, the ones with a readable form in the file; other types go
// through hex(TYPE).
constexpr std::uint32_t kSz = 1, kExpandSz = 2, kBinary = 3, kDword = 4;
// kMaxDepth counts the parts below the root, and kMaxData is checked byte by byte while
// hexadecimal data is read.
constexpr size_t kMaxPart = 255, kMaxDepth = 512, kMaxData = 1024 * 1024;

// Key and value names are compared in this form but stored as written. The cast matters:
// std::toupper is undefined for a negative char other than EOF.
std::string Fold(std::string_view s) {
  std::string f(s);
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
// Tells whether a text can stand in the file as it is. Bytes from 0x80 up pass, so UTF-8 names
// stay readable; tabs and line ends do not.
bool Clean(std::string_view s) {
  for (char c : s)
    if (IsControl(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "HH,HH,..." (blanks allowed around the commas); empty is no bytes.
bool ParseHexBytes(std::string_view s, std::vector<std::uint8_t>* out, std::string* why) {
  out->clear();
  s = Trim(s);
  if (s.empty()) return true;
  while (true) {
    s = TrimLeft(s);
    // The size test comes first so that s[1] exists. A trailing comma ends here too: after "01,"
    // nothing is left, and that is an error, not an empty byte.
    if (s.size() < 2 || HexDigit(s[0]) < 0 || HexDigit(s[1]) < 0) {
      *why = "expected two hexadecimal digits per byte, separated by commas";
      return false;
    }
    out->push_back(static_cast<std::uint8_t>(HexDigit(s[0]) * 16 + HexDigit(s[1])));
    // Checked after each byte, so the list grows at most one byte past the limit before the text
    // is refused.
    if (out->size() > kMaxData) {
      *why = "a value of more than 1 MiB";
      return false;
    }
    s = TrimLeft(s.substr(2));
    if (s.empty()) return true;
    if (s.front() != ',') {
      *why = "expected a comma between the bytes";
      return false;
    }
    s.remove_prefix(1);
  }
}

// Reads decimal or 0x hexadecimal: "0x2A" gives 42, and "010" is decimal 10. A sign is refused,
// since from_chars takes none for an unsigned type. *out is written on success alone.
bool ParseNumber(std::string_view s, std::uint64_t limit, std::uint64_t* out) {
  int base = 10;
  // A bare "0x" does not count as a prefix; it is then read as decimal, stops at the 'x' and fails
  // the whole-text test below.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size() || v > limit) return false;
  *out = v;
  return true;
}

// A quoted text at the start of s; '""' is one quote. *rest gets what follows.
bool ParseQuoted(std::string_view s, std::string* out, std::string_view* rest, std::string* why) {
  out->clear();
  if (s.empty() || s.front() != '"') {
    *why = "expected a text in double quotes";
    return false;
  }
  size_t i = 1;
  while (true) {
    if (i >= s.size()) {
      *why = "the text has no closing double quote";
      return false;
    }
    // A quote must be looked at together with its successor before it may end the text: "a""b" in
    // quotes yields a"b, and the scan goes on behind the pair.
    if (s[i] == '"') {
      if (i + 1 < s.size() && s[i + 1] == '"') {
        out->push_back('"');
        i += 2;
        continue;
      }
      *rest = s.substr(i + 1);
      return true;
    }
    if (IsControl(static_cast<unsigned char>(s[i]))) {
      *why = "a control character in a quoted text (write the value as hex)";
      return false;
    }
    out->push_back(s[i++]);
  }
}

// The inverse of ParseQuoted. The caller checks Clean first, because control characters would be
// copied here but refused on reading.
std::string Quote(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string HexBytes(const std::uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Two digits and a comma per byte; {1, 2, 255} becomes "01,02,ff".
  out.reserve(size * 3);
  for (size_t i = 0; i < size; ++i) {
    if (i > 0) out += ',';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// A key's root and path from a section's content; the root's spelling made canonical.
bool ParseKeyPath(std::string_view path, StoredKey* key, std::string* why) {
  // Views into path, so path must outlive the loop; the parts that are kept are copied into key at
  // the end.
  std::vector<std::string_view> parts;
  while (true) {
    const size_t slash = path.find('\\');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  const std::string root = Fold(parts.front());
  key->root.clear();
  for (std::string_view r : kRoots)
    if (root == r) key->root = r;
  if (key->root.empty()) {
    *why = "unknown root key '" + std::string(parts.front()) +
           "' (expected HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS or HKEY_CURRENT_CONFIG)";
    return false;
  }
  // The root is one of the parts but not a level, hence the minus one.
  if (parts.size() - 1 > kMaxDepth) {
    *why = "a key more than 512 levels deep";
    return false;
  }
  key->parts.clear();
  for (size_t i = 1; i < parts.size(); ++i) {
    // An empty part comes from a doubled or trailing backslash, as in "HKEY_USERS\A\", which
    // splits into the root, "A" and "".
    if (parts[i].empty() || parts[i].size() > kMaxPart) {
      *why = "a key name must have 1 to 255 characters";
      return false;
    }
    key->parts.emplace_back(parts[i]);
  }
  return true;
}

// What precedes a '#' comment at the end of a value line (the text after a
// closing quote, or all of a number's or bytes' data).
std::string_view Uncommented(std::string_view s) { return Trim(s.substr(0, s.find('#'))); }

bool ParseData(std::string_view s, StoredValue* value, std::string* why) {
  s = Trim(s);
  // The first colon ends the type, so colons inside a quoted text do no harm.
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) {
    *why = "expected TYPE:DATA after '=' (sz, expand_sz, dword, hex or hex(TYPE))";
    return false;
  }
  const std::string type = Fold(Trim(s.substr(0, colon)));
  const std::string_view data = TrimLeft(s.substr(colon + 1));
  if (type == "SZ" || type == "EXPAND_SZ") {
    std::string text;
    std::string_view rest;
    if (!ParseQuoted(data, &text, &rest, why)) return false;
    // The comment is cut from what follows the closing quote, not from the whole line, so a '#'
    // inside the text stays part of it.
    if (!Uncommented(rest).empty()) {
      *why = "unexpected text after the closing double quote";
      return false;
    }
    value->type = type == "SZ" ? kSz : kExpandSz;
    value->data.assign(text.begin(), text.end());
    // The terminating NUL is part of the stored data: sz:"" gives one byte, not none. FormatData
    // relies on it to choose the quoted form.
    value->data.push_back(0);
    return true;
  }
  if (type == "DWORD") {
    std::uint64_t v = 0;
    if (!ParseNumber(Uncommented(data), 0xFFFFFFFFu, &v)) {
      *why = "expected a number from 0 to 0xFFFFFFFF after dword:";
      return false;
    }
    value->type = kDword;
    // Lowest byte first, whatever the host's byte order: 0x0000002A is stored as 2A 00 00 00.
    value->data = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                   static_cast<std::uint8_t>(v >> 24)};
    return true;
  }
  if (type == "HEX") {
    value->type = kBinary;
    return ParseHexBytes(Uncommented(data), &value->data, why);
  }
  // The size test asks for at least one character between the parentheses. "HEX(3)" has six
  // characters, and substr(4, 6 - 5) is "3".
  if (type.size() > 5 && type.compare(0, 4, "HEX(") == 0 && type.back() == ')') {
    std::uint64_t t = 0;
    if (!ParseNumber(std::string_view(type).substr(4, type.size() - 5), 0xFFFFFFFFu, &t)) {
      *why = "expected a type number from 0 to 0xFFFFFFFF in hex(TYPE)";
      return false;
    }
    value->type = static_cast<std::uint32_t>(t);
    return ParseHexBytes(Uncommented(data), &value->data, why);
  }
  *why = "unknown value type '" + std::string(Trim(s.substr(0, colon))) + "' (expected sz, expand_sz, dword, hex or hex(TYPE))";
  return false;
}

// NAME at the start of s; *rest gets what follows it.
bool ParseName(std::string_view s, std::string* name, std::string_view* rest, std::string* why) {
  // The caller must pass a non-empty line, since front() is read at once; ParseRegistryStore skips
  // blank lines before it gets here.
  if (s.front() == '@') {
    // The unnamed value is the one with an empty name, so @ and "" mean the same value and count
    // as duplicates of each other.
    name->clear();
    *rest = s.substr(1);
    return true;
  }
  if (s.front() == '"') return ParseQuoted(s, name, rest, why);
  if (s.size() >= 4 && Fold(s.substr(0, 4)) == "HEX:") {
    // The '=' ends the bytes, as it cannot occur among hexadecimal digits. Without one, all the
    // rest is read as bytes and the caller reports the missing '='.
    const size_t eq = s.find('=');
    std::vector<std::uint8_t> bytes;
    if (!ParseHexBytes(s.substr(4, eq == std::string_view::npos ? std::string_view::npos : eq - 4), &bytes, why))
      return false;
    name->assign(bytes.begin(), bytes.end());
    *rest = eq == std::string_view::npos ? std::string_view() : s.substr(eq);
    return true;
  }
  *why = "expected a [key] or a value line NAME = TYPE:DATA (NAME in double quotes, or @)";
  return false;
}

std::string FormatName(std::string_view name) {
  if (name.empty()) return "@";
  if (!Clean(name)) return "hex:" + HexBytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  return Quote(name);
}

// Chooses the most readable form that gives back the same type and bytes, with plain hexadecimal
// as the last resort.
std::string FormatData(const StoredValue& v) {
  const size_t n = v.data.size();
  // The quoted form stands for a text and exactly one NUL at its end. A type 1 value of the bytes
  // 61 00 00 has a second one and is written as hex(1):61,00,00.
  if ((v.type == kSz || v.type == kExpandSz) && n >= 1 && v.data.back() == 0) {
    const std::string_view text(reinterpret_cast<const char*>(v.data.data()), n - 1);
    if (text.find('\0') == std::string_view::npos && Clean(text))
      return std::string(v.type == kSz ? "sz:" : "expand_sz:") + Quote(text);
  }
  // A dword of another length cannot be written as a number without losing its size; it goes out
  // as hex(4) below.
  if (v.type == kDword && n == 4) {
    char buffer[24];
    // The top byte is widened to unsigned before the shift, as 0x80 or more shifted by 24 would
    // not fit an int.
    std::snprintf(buffer, sizeof buffer, "dword:0x%08X",
                  static_cast<unsigned>(v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                                        (static_cast<std::uint32_t>(v.data[3]) << 24)));
    return buffer;
  }
  const std::string bytes = HexBytes(v.data.data(), n);
  if (v.type == kBinary) return "hex:" + bytes;
  return "hex(" + std::to_string(v.type) + "):" + bytes;
}

// The inverse of ParseKeyPath. In the hex form the bytes cover the whole path, root and
// backslashes included, because the reader decodes first and splits afterwards.
std::string KeyHeader(const StoredKey& key) {
  std::string path = key.root;
  for (const std::string& part : key.parts) path += "\\" + part;
  if (!Clean(path))
    return "[hex:" + HexBytes(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()) + "]";
  return "[" + path + "]";
}

}  // namespace

// Compares exactly, unlike a section header in the file: "hkey_users" is no root name here.
bool IsRegistryRootName(std::string_view name) {
  for (std::string_view r : kRoots)
    if (name == r) return true;
  return false;
}

bool ParseRegistryStore(std::string_view text, std::string_view fileName, std::vector<StoredKey>* keys,
                        std::string* error) {
  // Filled apart from *keys, which is replaced only after the last line was accepted; a failed
  // parse leaves the caller's list as it was.
  std::vector<StoredKey> out;
  std::map<std::string, size_t> byPath;  // folded root and path -> index in out
  // Runs parallel to out: both grow together, and one index serves both. The map is used as a set,
  // its bool has no meaning.
  std::vector<std::map<std::string, bool>> names;  // folded value names per key
  // Index of the section that value lines belong to; -1 before the first one.
  long current = -1;
  size_t lineNumber = 0;
  auto fail = [&](const std::string& why) {
    *error = std::string(fileName) + "(" + std::to_string(lineNumber) + "): error: " + why;
    return false;
  };
  while (!text.empty() || lineNumber == 0) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Accepts files with CR LF line ends; left in place, the CR would count as a control character
    // or stray text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An editor's byte-order mark would otherwise read as a line that is
    // neither a key nor a value, with nothing visible to show why.
    if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF")
      return fail("the file starts with a UTF-8 byte-order mark (bytes EF BB BF); save it without one");
    line = TrimLeft(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;

    if (line.front() == '[') {
      line = Trim(line);
      // "[]" has two characters and names nothing. A comment after the bracket is refused as well,
      // since ']' must be the last character.
      if (line.back() != ']' || line.size() < 3) return fail("a key line must end with ']' and name a key");
      std::string path(line.substr(1, line.size() - 2));
      // As in a quoted text: control characters are written as hex, so that
      // what the file shows is the key's whole name.
      if (!Clean(path)) return fail("a control character in a key line (write the key as [hex:HH,...])");
      if (path.size() >= 4 && Fold(path.substr(0, 4)) == "HEX:") {
        std::vector<std::uint8_t> bytes;
        std::string why;
        if (!ParseHexBytes(std::string_view(path).substr(4), &bytes, &why)) return fail(why);
        // From here on path may hold control characters, which is why the Clean test stands before
        // the decoding.
        path.assign(bytes.begin(), bytes.end());
      }
      StoredKey key;
      std::string why;
      if (!ParseKeyPath(path, &key, &why)) return fail(why);
      std::string folded = key.root;
      for (const std::string& part : key.parts) folded += "\\" + Fold(part);
      // emplace keeps an existing entry, so a section given again leads back to the first one,
      // whose spelling stays. out.size() is the index the new key gets below.
      auto [it, added] = byPath.emplace(folded, out.size());
      if (added) {
        out.push_back(std::move(key));
        names.emplace_back();
      }
      current = static_cast<long>(it->second);
      continue;
    }

    std::string name, why;
    std::string_view rest;
    if (!ParseName(line, &name, &rest, &why)) return fail(why);
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return fail("expected '=' after the value's name");
    if (current < 0) return fail("a value before the first [key] line");
    StoredValue value;
    value.name = name;
    if (!ParseData(rest.substr(1), &value, &why)) return fail(why);
    // Names are compared folded, also across repeated sections of one key: "Count" and "COUNT"
    // clash.
    if (!names[current].emplace(Fold(name), true).second)
      return fail("the value " + FormatName(name) + " is given twice in this key");
    out[current].values.push_back(std::move(value));
  }
  *keys = std::move(out);
  return true;
}

// Keeps the given order of keys and values. A key without values still gets its header, so it
// survives a save and a load.
std::string FormatRegistryStore(const std::vector<StoredKey>& keys) {
  std::string out =
      "# The registry of the Velpin platform layer. Rewritten whole on every change;\n"
      "# it may be edited by hand while no program runs (see README.md).\n";
  for (const StoredKey& key : keys) {
    out += "\n" + KeyHeader(key) + "\n";
    for (const StoredValue& v : key.values) out += FormatName(v.name) + " = " + FormatData(v) + "\n";
  }
  return out;
}

bool ReadRegistryStore(const std::string& path, std::vector<StoredKey>* keys, std::string* error) {
  // Emptied first, so the caller has an empty list after a failure, too.
  keys->clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;  // no store yet: an empty registry
  // The same reader as every other file a setting names: without blocking
  // (a FIFO cannot hold the start-up), regular files only, of bounded size.
  std::string text;
  std::string why;
  if (!ReadSettingFile(path, kMaxRegistryStoreBytes, &text, &why)) {
    *error = path + "(0): error: cannot read the registry store: " + why;
    return false;
  }
  return ParseRegistryStore(text, path, keys, error);
}

bool WriteRegistryStore(const std::string& path, const std::vector<StoredKey>& keys, std::string* error) {
  // The whole text is built before the disk is touched.
  const std::string text = FormatRegistryStore(keys);
  // A store that is a symbolic link stays one: the file it names is replaced,
  // beside itself, so that the rename stays on one file system.
  std::error_code ec;
  std::string file = path;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) file = resolved.string();
  }
  const std::filesystem::path target(file);
  // The result in ec is not looked at: if the folder is still missing, mkstemp fails next and
  // gives the reason.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  std::string temp = file + ".tmp-XXXXXX";
  // mkstemp fills in the X's within temp, so temp holds the real name for the rename and the
  // unlink below.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = path + ": cannot write the registry store: " + std::strerror(errno);
    return false;
  }
  // The store keeps the permissions a new file of the user gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  size_t written = 0;
  bool ok = true;
  // write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
  // repeated.
  while (ok && written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  // Kept now because the calls that follow may overwrite errno before the message is built.
  int saved = errno;
  // Must come before the rename: otherwise, after a crash, the new name could stand for contents
  // that had not reached the disk.
  ok = ok && ::fsync(fd) == 0;
  if (!ok) saved = errno;
  // Runs after an earlier failure as well, so the descriptor is not leaked; the first error is the
  // one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), file.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    *error = path + ": cannot write the registry store: " + std::strerror(saved);
  }
  return ok;
}

}  // namespace velpin::host
