#include "host/settings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velpin::host {
namespace {

bool ParseUnsigned(std::string_view text, std::uint64_t* out) {
  if (text.empty()) return false;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = value;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* text, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    *why = "read error";
    return false;
  }
  *text = buffer.str();
  return true;
}

}  // namespace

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
    s.captureAll = captureFrames == nullptr;
  }
  if (captureFrames != nullptr) {
    if (capture == nullptr) {
      *error = "VELPIN_CAPTURE_FRAMES: set without VELPIN_CAPTURE (the folder to write the frames into)";
      return false;
    }
    std::string_view list(captureFrames);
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
    s.captureFrames.erase(std::unique(s.captureFrames.begin(), s.captureFrames.end()), s.captureFrames.end());
  }

  if (const char* v = get("VELPIN_CLOCK")) {
    const std::string_view c(v);
    constexpr std::string_view prefix = "virtual:";
    bool ok = false;
    if (c.substr(0, prefix.size()) == prefix) {
      const std::string number(c.substr(prefix.size()));
      char* end = nullptr;
      errno = 0;
      const double seconds = number.empty() ? 0.0 : std::strtod(number.c_str(), &end);
      ok = !number.empty() && end == number.c_str() + number.size() && errno == 0 && std::isfinite(seconds) &&
           seconds > 0.0 && seconds <= 3600.0;
      if (ok) {
        s.virtualClock = true;
        s.virtualStepSeconds = seconds;
      }
    }
    if (!ok) {
      *error = "VELPIN_CLOCK: expected virtual:SECONDS with SECONDS above 0 and at most 3600 (e.g. virtual:0.02), "
               "found '" + std::string(c) + "'";
      return false;
    }
  }

  if (const char* v = get("VELPIN_INPUT")) {
    s.inputFile = v;
    std::string text, why;
    if (s.inputFile.empty() || !ReadWholeFile(s.inputFile, &text, &why)) {
      *error = "VELPIN_INPUT: cannot read the input script '" + s.inputFile + "': " +
               (s.inputFile.empty() ? std::string("empty file name") : why);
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
    if (config != nullptr && config[0] == '/') s.registryFile = std::string(config) + "/velpin/registry.txt";
    else if (home != nullptr && home[0] == '/') s.registryFile = std::string(home) + "/.config/velpin/registry.txt";
  }

  *out = std::move(s);
  return true;
}

void FatalSetting(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "velpin: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(2);
}

const Settings& GetSettings() {
  static const Settings settings = [] {
    Settings s;
    std::string error;
    if (!ParseSettings([](const char* name) -> const char* { return std::getenv(name); }, &s, &error))
      FatalSetting(error);
    return s;
  }();
  return settings;
}

}  // namespace velpin::host
