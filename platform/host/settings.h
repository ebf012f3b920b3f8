// The harness's settings, read once from the environment on first use. A bad
// value ends the program with one line on standard error naming the setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_script.h"

namespace velpin::host {

enum class BackendKind { Auto, Sdl, Headless };

struct Settings {
  BackendKind backend = BackendKind::Auto;
  std::uint64_t closeAfterFrames = 0;  // 0: never
  std::string captureDir;              // empty: no capture
  bool captureAll = false;
  std::vector<std::uint64_t> captureFrames;  // sorted, unique, 1-based
  bool virtualClock = false;
  double virtualStepSeconds = 0.0;
  std::string inputFile;
  std::vector<ScriptEvent> input;  // sorted by tick, then file order
  std::string debugOutputFile;
  std::string registryFile;  // the registry's store; empty: none (no home folder)
};

// The smallest step of VELPIN_CLOCK: one tick of the performance counter.
constexpr double kMinClockStepSeconds = 1e-7;

// The settings, parsed once; a bad value ends the process (FatalSetting).
// The capture folder is created and checked for writing here, at start-up.
const Settings& GetSettings();

// Reads a file named by a setting: a regular file only (a folder, FIFO or
// device is refused, and nothing blocks), at most maxBytes. False with the
// reason in *why.
bool ReadSettingFile(const std::string& path, std::size_t maxBytes, std::string* text, std::string* why);

// Control and non-ASCII bytes written as \xHH: a line that quotes outside
// input stays one plain line.
std::string EscapeBytes(std::string_view text);

// Creates the capture folder when missing and checks that files can be
// created in it; false with the reason in *error.
bool PrepareCaptureFolder(const std::string& folder, std::string* error);

// Prints "velpin: <message>" on standard error and ends the process with
// exit code 2.
[[noreturn]] void FatalSetting(std::string_view message);

// Parses a settings set from an explicit environment (tests); returns false
// with the one-line message in *error instead of ending the process.
using EnvLookup = const char* (*)(const char* name);
bool ParseSettings(EnvLookup lookup, Settings* out, std::string* error);

}  // namespace velpin::host
