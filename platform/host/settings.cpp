/*
 * Turns the VELPIN_ environment variables into one Settings object that the process then shares.
 * GetSettings runs ParseSettings once over the real environment, then prepares the capture folder,
 * and passes a failure of either to FatalSetting. ParseSettings itself reports errors through a
 * string and a false return, so it can run against a made-up environment. It still reads the input
 * script from disk through ReadSettingFile.
 */
#include "host/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velpin::host {
namespace {

// The whole text must be decimal digits: from_chars takes no leading space or sign, and "12a" is
// refused because parsing ends before the text does. A number beyond 64 bits is refused through
// ec. On failure *out is left untouched.
bool ParseUnsigned(std::string_view text, std::uint64_t* out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

}  // namespace

bool ReadSettingFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why) {
  if (path.empty()) {
    *why = "empty file name";
    return false;
  }
  // Opened without blocking, so that a FIFO cannot hold the start-up; only a
  // regular file is read, and no more of it than maxBytes.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == EISDIR ? "a folder, not a file" : std::strerror(errno);
    return false;
  }
  struct stat st {};
  // The check is made on the open descriptor, not the path, so it describes the very file that is
  // read below even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) *why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) *why = "a folder, not a file";
  else if (!S_ISREG(st.st_mode)) *why = "not a regular file (a device, FIFO or socket)";
  else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) *why = "larger than " + std::to_string(maxBytes) + " bytes";
  // A non-empty *why marks a refusal by the chain above, so the caller must pass in an empty
  // string; leftover text would make a good file fail.
  ok = ok && why->empty();
  std::string data;
  while (ok) {
    char chunk[65536];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = std::string("read error: ") + std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else if (data.size() + static_cast<std::size_t>(got) > maxBytes) {
      *why = "larger than " + std::to_string(maxBytes) + " bytes";  // it grew while being read
      ok = false;
    } else {
      data.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  // *text changes only on success; a partly read file is dropped.
  if (ok) *text = std::move(data);
  return ok;
}

std::string EscapeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the cast, a byte such as 0xE9 would be negative where char is signed, and would
    // print as FFFFFFE9 instead of E9.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7F) {
      // Room for the backslash, the x, two digits and the terminator. A backslash in the input
      // passes through unchanged, so the result is for reading, not for decoding.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}

// Values are collected in a local Settings and moved to *out at the end, so a failure leaves *out
// as it was. The first bad setting stops the parse. A null from lookup means unset and keeps the
// default, which differs from an empty value.
bool ParseSettings(EnvLookup lookup, Settings* out, std::string* error) {
  Settings s;
  auto get = [&](const char* name) -> const char* {
    const char* v = lookup(name);
    return v;
  };

  if (const char* v = get("VELPIN_BACKEND")) {
    const std::string_view b(v);
    if (b == "sdl") s.backend = BackendKind::Sdl;
    else if (b == "headless") s.backend = BackendKind::Headless;
    else {
      *error = "VELPIN_BACKEND: unknown backend '" + std::string(b) + "' (expected sdl or headless)";
      return false;
    }
  }

  if (const char* v = get("VELPIN_FRAMES")) {
    std::uint64_t n = 0;
    // Zero is refused because closeAfterFrames uses 0 for "never".
    if (!ParseUnsigned(v, &n) || n == 0) {
      *error = "VELPIN_FRAMES: expected a frame count of 1 or more, found '" + std::string(v) + "'";
      return false;
    }
    s.closeAfterFrames = n;
  }

  const char* capture = get("VELPIN_CAPTURE");
  const char* captureFrames = get("VELPIN_CAPTURE_FRAMES");
  if (capture != nullptr) {
    if (*capture == '\0') {
      *error = "VELPIN_CAPTURE: expected a folder name, found an empty value";
      return false;
    }
    s.captureDir = capture;
    // Without a list of frames, every frame is wanted; with one, only captureFrames counts.
    s.captureAll = captureFrames == nullptr;
  }
  if (captureFrames != nullptr) {
    if (capture == nullptr) {
      *error = "VELPIN_CAPTURE_FRAMES: set without VELPIN_CAPTURE (the folder to write the frames into)";
      return false;
    }
    std::string_view list(captureFrames);
    // Takes one item per pass: "3, 1,3" gives 3, 1, 3, which ends as {1, 3}. An empty item fails
    // to parse, so an empty value or a trailing comma is an error.
    while (true) {
      const size_t comma = list.find(',');
      std::string_view item = list.substr(0, comma);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      std::uint64_t n = 0;
      if (!ParseUnsigned(item, &n) || n == 0) {
        *error = "VELPIN_CAPTURE_FRAMES: expected frame numbers of 1 or more separated by commas, found '" +
                 std::string(item) + "' in '" + captureFrames + "'";
        return false;
      }
      s.captureFrames.push_back(n);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    std::sort(s.captureFrames.begin(), s.captureFrames.end());
    // unique drops only neighbouring duplicates, so the sort has to come first.
    s.captureFrames.erase(std::unique(s.captureFrames.begin(), s.captureFrames.end()), s.captureFrames.end());
  }

  if (const char* v = get("VELPIN_CLOCK")) {
    const std::string_view c(v);
    constexpr std::string_view prefix = "virtual:";
    bool ok = false;
    if (c.substr(0, prefix.size()) == prefix) {
      const std::string number(c.substr(prefix.size()));
      char* end = nullptr;
      // strtod reports a range error only through errno and never clears it, so an older error
      // would otherwise reject a good number.
      errno = 0;
      const double seconds = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
      // A step below the counter's tick would leave the counter standing still.
      ok = !number.empty() && end == number.c_str() + number.size() && errno == 0 && std::isfinite(seconds) &&
           seconds >= kMinClockStepSeconds && seconds <= 3600.0;
      if (ok) {
        s.virtualClock = true;
        s.virtualStepSeconds = seconds;
      }
    }
    if (!ok) {
      *error = "VELPIN_CLOCK: expected virtual:SECONDS with SECONDS from 0.0000001 (the counter's tick) to 3600 "
               "(e.g. virtual:0.02), found '" + std::string(c) + "'";
      return false;
    }
  }

  if (const char* v = get("VELPIN_INPUT")) {
    s.inputFile = v;
    std::string text, why;
    // An empty value needs no check of its own here, as ReadSettingFile refuses an empty path.
    if (!ReadSettingFile(s.inputFile, kMaxScriptBytes, &text, &why)) {
      *error = "VELPIN_INPUT: cannot read the input script '" + s.inputFile + "': " + why;
      return false;
    }
    std::string scriptError;
    if (!ParseInputScript(text, s.inputFile, &s.input, &scriptError)) {
      *error = "VELPIN_INPUT: " + scriptError;
      return false;
    }
  }

  if (const char* v = get("VELPIN_DEBUG_OUTPUT")) {
    if (*v == '\0') {
      *error = "VELPIN_DEBUG_OUTPUT: expected a file name, found an empty value";
      return false;
    }
    s.debugOutputFile = v;
  }

  if (const char* v = get("VELPIN_REGISTRY")) {
    if (*v == '\0') {
      *error = "VELPIN_REGISTRY: expected a file name, found an empty value";
      return false;
    }
    s.registryFile = v;
  } else {
    // The user's configuration folder: XDG_CONFIG_HOME when it is an absolute
    // path, else ~/.config.
    const char* config = get("XDG_CONFIG_HOME");
    const char* home = get("HOME");
    // A relative or unset folder falls through to HOME; if that is not absolute either,
    // registryFile stays empty.
    if (config != nullptr && config[0] == '/') s.registryFile = std::string(config) + "/velpin/registry.txt";
    else if (home != nullptr && home[0] == '/') s.registryFile = std::string(home) + "/.config/velpin/registry.txt";
  }

  *out = std::move(s);
  return true;
}

void FatalSetting(std::string_view message) {
  std::fflush(stdout);
  const std::string line = EscapeBytes(message);
  std::fprintf(stderr, "velpin: %s\n", line.c_str());
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers and need not flush streams, hence the explicit
  // flushes above.
  std::_Exit(2);
}

const Settings& GetSettings() {
  // The language runs this initialiser once, even with several threads calling. Nothing called
  // from inside it may call GetSettings, since re-entering a static's initialisation is undefined.
  static const Settings settings = [] {
    Settings s;
    std::string error;
    if (!ParseSettings([](const char* name) -> const char* { return std::getenv(name); }, &s, &error))
      FatalSetting(error);
    if (!s.captureDir.empty() && !PrepareCaptureFolder(s.captureDir, &error)) FatalSetting("VELPIN_CAPTURE: " + error);
    return s;
  }();
  return settings;
}

}  // namespace velpin::host
