// The harness's settings and input scripts, parsed without the environment.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <sys/stat.h>

#include "host/input_script.h"
#include "host/settings.h"
#include "subprocess.h"

namespace {

using velpin::host::EventType;
using velpin::host::ParseInputScript;
using velpin::host::ParseSettings;
using velpin::host::ParseVirtualKey;
using velpin::host::ScriptEvent;
using velpin::host::Settings;

// Takes the place of the process environment for ParseSettings. A test that parses assigns the
// whole map, so no setting is carried over from an earlier one.
std::map<std::string, std::string> environment;
// Returns null for a name that is not set, as getenv does. The pointer leads into the map and
// holds only until environment is assigned again.
const char* Lookup(const char* name) {
  auto it = environment.find(name);
  return it == environment.end() ? nullptr : it->second.c_str();
}

TEST(Settings, GoodValuesAreReadExactly) {
  environment = {{"VELPIN_BACKEND", "headless"}, {"VELPIN_FRAMES", "12"}, {"VELPIN_CAPTURE", "out"},
                 {"VELPIN_CAPTURE_FRAMES", "30, 1,30"}, {"VELPIN_CLOCK", "virtual:0.02"}};
  Settings s;
  std::string error;
  ASSERT_TRUE(ParseSettings(Lookup, &s, &error)) << error;
  EXPECT_EQ(s.backend, velpin::host::BackendKind::Headless);
  EXPECT_EQ(s.closeAfterFrames, 12u);
  // The list "30, 1,30" comes out sorted, without the duplicate and with the blank ignored.
  EXPECT_EQ(s.captureFrames, (std::vector<std::uint64_t>{1, 30}));
  EXPECT_FALSE(s.captureAll);
  EXPECT_TRUE(s.virtualClock);
  EXPECT_DOUBLE_EQ(s.virtualStepSeconds, 0.02);
}

TEST(Settings, BadValuesAreRefusedNamingTheSetting) {
  // An empty value counts as bad, not as unset. For the clock, a missing, negative, non-numeric,
  // overflowing (1e400) or tiny step is refused; 0.00000009, or 90 ns, is still too small.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
      {{{"VELPIN_BACKEND", "SDL"}}, "VELPIN_BACKEND:"},
      {{{"VELPIN_FRAMES", "-1"}}, "VELPIN_FRAMES:"},
      {{{"VELPIN_FRAMES", ""}}, "VELPIN_FRAMES:"},
      {{{"VELPIN_CAPTURE", "d"}, {"VELPIN_CAPTURE_FRAMES", "1,,2"}}, "VELPIN_CAPTURE_FRAMES:"},
      {{{"VELPIN_CAPTURE", "d"}, {"VELPIN_CAPTURE_FRAMES", "0"}}, "VELPIN_CAPTURE_FRAMES:"},
      {{{"VELPIN_CAPTURE", ""}}, "VELPIN_CAPTURE:"},
      {{{"VELPIN_CLOCK", "virtual:"}}, "VELPIN_CLOCK:"},
      {{{"VELPIN_CLOCK", "virtual:-0.5"}}, "VELPIN_CLOCK:"},
      {{{"VELPIN_CLOCK", "virtual:nan"}}, "VELPIN_CLOCK:"},
      {{{"VELPIN_CLOCK", "virtual:1e400"}}, "VELPIN_CLOCK:"},
      {{{"VELPIN_CLOCK", "virtual:1e-15"}}, "VELPIN_CLOCK:"},
      {{{"VELPIN_CLOCK", "virtual:0.00000009"}}, "VELPIN_CLOCK:"},
      {{{"VELPIN_INPUT", "/dev/zero"}}, "VELPIN_INPUT:"},
      {{{"VELPIN_INPUT", "/tmp"}}, "VELPIN_INPUT:"},
      {{{"VELPIN_INPUT", "/nonexistent/script.txt"}}, "VELPIN_INPUT:"},
      {{{"VELPIN_DEBUG_OUTPUT", ""}}, "VELPIN_DEBUG_OUTPUT:"},
  };
  for (const auto& [env, prefix] : cases) {
    environment = env;
    Settings s;
    std::string error;
    EXPECT_FALSE(ParseSettings(Lookup, &s, &error)) << prefix;
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the setting's name.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(InputScript, EventsKeepTheirTicksAndFileOrder) {
  std::vector<ScriptEvent> events;
  std::string error;
  // Sorting by tick puts "close" at 20 last although it is written first, while the two events at
  // tick 5 keep their order in the file. Names may be in any case, as in "Middle" and "RESIZE".
  ASSERT_TRUE(ParseInputScript("# header\n\n20 close\n5 keydown 0x41 3  # three\n5 wheel 120\n"
                               "7 buttondown Middle -4 9\n8 RESIZE 640 480\n9 char 0x7A\n",
                               "s.txt", &events, &error))
      << error;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].tick, 5u);
  EXPECT_EQ(events[0].event.type, EventType::KeyDown);
  EXPECT_EQ(events[0].event.value, 0x41);
  EXPECT_EQ(events[0].event.count, 3);
  EXPECT_EQ(events[1].event.type, EventType::Wheel);
  // The wheel line gives no coordinates, and the event has to say so rather than pass for one at
  // 0, 0.
  EXPECT_FALSE(events[1].event.hasPosition);
  EXPECT_EQ(events[2].event.value, velpin::host::kMiddleButton);
  EXPECT_EQ(events[2].event.x, -4);
  EXPECT_EQ(events[3].event.type, EventType::Resize);
  EXPECT_EQ(events[4].event.value, 'z');
  EXPECT_EQ(events[5].event.type, EventType::Close);
  EXPECT_EQ(events[5].line, 3);
}

TEST(InputScript, AMalformedLineNamesItsFileAndLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 keydown A\nx keydown A\n", "s.txt:2:"},
      {"1 keydown NOPE\n", "s.txt:1: unknown key"},
      {"1 keydown A 0\n", "s.txt:1:"},
      {"1 fly\n", "s.txt:1: unknown event"},
      {"1\n", "s.txt:1: missing event"},
      {"1 mousemove 10\n", "s.txt:1: usage"},
      {"1 mousemove 10 99999\n", "s.txt:1: Y must be"},
      {"1 buttondown side 1 2\n", "s.txt:1: unknown button"},
      {"1 close now\n", "s.txt:1: usage"},
      {"-3 close\n", "s.txt:1: expected a tick"},
      {"1 char ab\n", "s.txt:1:"},
      {std::string("1 close\n2 keydown A\0\n", 20), "s.txt:2:"},
  };
  for (const auto& [text, prefix] : cases) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(ParseInputScript(text, "s.txt", &events, &error)) << text;
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
  }
}

// At most kMaxEventsPerTick events at one tick (a key-down counts its
// repeats) and kMaxScriptEvents in all; the line that goes over is named.
TEST(InputScript, EventsPerTickAndPerScriptAreLimited) {
  auto lines = [](std::size_t count, const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line;
    return text;
  };
  std::vector<ScriptEvent> events;
  std::string error;
  const std::size_t perTick = velpin::host::kMaxEventsPerTick;
  // Exactly the limit is still accepted; one more event at the tick is not.
  EXPECT_TRUE(ParseInputScript(lines(perTick, "4 char a\n"), "s.txt", &events, &error)) << error;
  EXPECT_EQ(events.size(), perTick);
  // The same tick on lines far apart, and key-down repeats.
  EXPECT_FALSE(ParseInputScript(lines(perTick / 2, "4 char a\n") + "5 close\n" + lines(perTick / 2, "4 char b\n") +
                                    "4 char c\n",
                                "s.txt", &events, &error));
  EXPECT_EQ(error, "s.txt:" + std::to_string(perTick + 2) + ": more than 1000 events at tick 4 (a key-down counts its repeats)");
  EXPECT_FALSE(ParseInputScript("7 keydown A 1000\n7 keyup A\n", "s.txt", &events, &error));
  EXPECT_EQ(error.rfind("s.txt:2: more than 1000 events at tick 7", 0), 0u) << error;

  std::string many;
  // The <= gives one event more than allowed. Each has a tick of its own, so only the limit for
  // the whole script can be reached.
  for (std::size_t i = 0; i <= velpin::host::kMaxScriptEvents; ++i) many += std::to_string(i) + " char a\n";
  EXPECT_FALSE(ParseInputScript(many, "s.txt", &events, &error));
  EXPECT_EQ(error, "s.txt:" + std::to_string(velpin::host::kMaxScriptEvents + 1) + ": more than 100000 events in the script");
}

TEST(Settings, ReadSettingFileTakesOnlyARegularFileOfBoundedSize) {
  velpin::test::TempFolder folder;
  const std::string file = folder.Write("ok.txt", "12345");
  std::string text, why;
  // The bound is inclusive: 5 bytes pass with a limit of 5 and fail with 4.
  EXPECT_TRUE(velpin::host::ReadSettingFile(file, 5, &text, &why)) << why;
  EXPECT_EQ(text, "12345");
  EXPECT_FALSE(velpin::host::ReadSettingFile(file, 4, &text, &why));
  EXPECT_EQ(why, "larger than 4 bytes");
  const std::string fifo = folder.path() + "/fifo";
  // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::pair<std::string, std::string> refused[] = {
      {folder.path(), "a folder, not a file"},
      {fifo, "not a regular file (a device, FIFO or socket)"},
      {"/dev/zero", "not a regular file (a device, FIFO or socket)"},
      {folder.path() + "/missing", "No such file or directory"},
      {"", "empty file name"},
  };
  for (const auto& [path, reason] : refused) {
    // Cleared so that the reason of the previous path cannot stand in for a missing one.
    why.clear();
    EXPECT_FALSE(velpin::host::ReadSettingFile(path, 100, &text, &why)) << path;
    EXPECT_EQ(why, reason) << path;
  }
}

TEST(Settings, EscapeBytesQuotesControlAndNonAsciiBytes) {
  // The literal is split because 'b' would extend \x07. The two bytes of a UTF-8 letter are
  // escaped one by one, and the backslash stays single, so the result is for reading and cannot be
  // turned back with certainty.
  EXPECT_EQ(velpin::host::EscapeBytes(std::string("a\x07" "b\tc\r\n\x7F\xC3\xA9 ok\\")),
            "a\\x07b\\x09c\\x0D\\x0A\\x7F\\xC3\\xA9 ok\\");
  // The length keeps the zero byte, which a plain C string would end at.
  EXPECT_EQ(velpin::host::EscapeBytes(std::string("nul\0", 4)), "nul\\x00");
}

TEST(InputScript, KeyNamesGiveThePlatformsVirtualKeyCodes) {
  // Case and a VK_ prefix make no difference. A single digit names its key, so "7" is 0x37 and "0"
  // is '0', while "65" is read as a number. Values above 255 and unknown names give -1.
  const std::vector<std::pair<std::string, int>> cases = {
      {"a", 0x41},      {"Q", 0x51},      {"7", 0x37},        {"ESCAPE", 0x1B}, {"vk_escape", 0x1B},
      {"PRIOR", 0x21},  {"PageDown", 0x22}, {"HOME", 0x24},   {"END", 0x23},    {"LEFT", 0x25},
      {"DOWN", 0x28},   {"NUMPAD2", 0x62}, {"VK_NUMPAD9", 0x69}, {"F1", 0x70},  {"F24", 0x87},
      {"0x57", 0x57},   {"65", 65},        {"F25", -1},       {"256", -1},      {"0", '0'},
      {"", -1},         {"SHIFTY", -1},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(ParseVirtualKey(name), code) << name;
}

}  // namespace
