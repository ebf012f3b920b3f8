// The harness seen from outside: the demo run headless as a child process
// with input scripts, the virtual clock, captures and bad settings.
#include <gtest/gtest.h>

#include "png_reader.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

using velpin::test::Lines;
using velpin::test::Run;
using velpin::test::RunResult;
using velpin::test::TempFolder;

// One message line of the demo with its two parameters as numbers. The fields are unsigned and 64
// bits wide, so an lParam with bit 31 set, such as 0xC01E0001, compares equal to its unsigned
// literal and does not turn negative.
struct Logged {
  std::string name;
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
};

// The demo's message lines ("WM_X wParam=0x.. lParam=0x..") in order.
std::vector<Logged> Messages(const RunResult& r) {
  std::vector<Logged> out;
  for (const std::string& line : Lines(r.debugOutput)) {
    // Given position 0, rfind can match at the start of the line and nowhere else, so a line that
    // merely mentions WM_ further on is passed over.
    if (line.rfind("WM_", 0) != 0) continue;
    Logged m;
    m.name = line.substr(0, line.find(' '));
    const size_t w = line.find("wParam=0x"), l = line.find("lParam=0x");
    // A line without both parameters is dropped here, before the substr calls: npos + 9 would wrap
    // round to a small offset and a number would be read from the wrong place.
    if (w == std::string::npos || l == std::string::npos) continue;
    // The prefix "wParam=0x" is 9 characters long. stoull reads base 16 and stops at the first
    // character that is no digit, so "WM_KEYDOWN wParam=0x41 lParam=0x1E0001" gives 0x41 here,
    // ended by the blank, and 0x1E0001 below.
    m.wParam = std::stoull(line.substr(w + 9), nullptr, 16);
    m.lParam = std::stoull(line.substr(l + 9), nullptr, 16);
    out.push_back(m);
  }
  return out;
}

// The order of arrival is kept, so an index into the result counts messages of that name alone:
// downs[1] is the second WM_KEYDOWN of the run, whatever came between.
std::vector<Logged> Named(const std::vector<Logged>& all, const std::string& name) {
  std::vector<Logged> out;
  for (const Logged& m : all)
    if (m.name == name) out.push_back(m);
  return out;
}

// "frame N counter=C" lines: the counter of each frame, frames from 1.
std::vector<long long> FrameCounters(const RunResult& r) {
  std::vector<long long> counters;
  for (const std::string& line : Lines(r.debugOutput)) {
    // The blank after "frame" matters: without it the prefix would also match a line that begins
    // with "frames".
    if (line.rfind("frame ", 0) != 0) continue;
    // "counter=" has 8 characters and the number after it is decimal, unlike the message
    // parameters.
    counters.push_back(std::stoll(line.substr(line.find("counter=") + 8)));
  }
  return counters;
}

// Runs the demo with the headless backend and, if a script is given, writes it into the folder and
// names it in VELPIN_INPUT. The folder belongs to the caller, whose tests go on to read the
// result; env is taken by value, so the additions stay local to this run.
RunResult RunDemo(const TempFolder& folder, const std::string& script,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
  env.emplace_back("VELPIN_BACKEND", "headless");
  // An empty script means that VELPIN_INPUT is not passed at all, which differs from passing an
  // empty file name.
  if (!script.empty()) env.emplace_back("VELPIN_INPUT", folder.Write("script.txt", script));
  return velpin::test::Run(VELPIN_DEMO_PATH, env, folder.path());
}

// The demo's window: 640 x 480 client, placed at (26, 26) with a 4-pixel
// frame and a 19-pixel caption, so its client origin is (30, 49) on screen.
constexpr int kClientX = 30, kClientY = 49;

// Follows one script through all its input kinds. The number at the start of a script line is the
// tick at which it is due, and the last line presses Escape, after which the demo is expected to
// end with 0.
TEST(Harness, KeyboardAndMouseFromTheScriptArriveWithCodesFlagsAndCoordinates) {
  TempFolder folder;
  const RunResult r = RunDemo(folder,
                              "# keys, auto-repeat and characters\n"
                              "1 keydown A\n"
                              "1 keydown A 2   # two auto-repeats\n"
                              "2 keyup a\n"
                              "2 char z\n"
                              "3 mousemove 10 20\n"
                              "3 buttondown left 10 20\n"
                              "4 mousemove 700 30     # outside the client area, while captured\n"
                              "4 buttonup left 700 30\n"
                              "5 buttondown right 900 30  # outside, no capture: not delivered\n"
                              "5 wheel -240\n"
                              "6 keydown VK_ESCAPE\n");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const auto all = Messages(r);

  const auto downs = Named(all, "WM_KEYDOWN");
  // Four is the least that the indexes 0 to 3 below need: one press of A, its two auto-repeats and
  // Escape.
  ASSERT_GE(downs.size(), 4u);
  EXPECT_EQ(downs[0].wParam, 0x41u);
  // In lParam the low word is the repeat count and bits 16 to 23 are the scan code, 0x1E for the A
  // key. Bit 30 tells whether the key was already down, so the first press has it clear and the
  // two repeats have it set.
  EXPECT_EQ(downs[0].lParam, 0x001E0001u);  // repeat count 1, scan code, not previously down
  EXPECT_EQ(downs[1].lParam, 0x401E0001u);  // auto-repeat: previous-state bit
  EXPECT_EQ(downs[2].lParam, 0x401E0001u);
  EXPECT_EQ(downs[3].wParam, 0x1Bu);
  const auto ups = Named(all, "WM_KEYUP");
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].wParam, 0x41u);
  // A key-up has bit 30 (the key was down) and bit 31 (it is being released) both set: 0x80000000
  // + 0x40000000 + 0x001E0001 = 0xC01E0001.
  EXPECT_EQ(ups[0].lParam, 0xC01E0001u);

  // TranslateMessage makes 'a' of each key-down; the script's char comes as it is.
  std::string chars;
  for (const Logged& m : Named(all, "WM_CHAR")) chars += static_cast<char>(m.wParam);
  EXPECT_EQ(chars, "aaaz\x1B");  // Escape has its character too

  const auto moves = Named(all, "WM_MOUSEMOVE");
  // Two script lines move the pointer. The second lies at x = 700, outside the 640-pixel client
  // area, and still arrives because the left button went down inside and the mouse is captured.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].wParam, 0u);
  // Mouse positions are packed with y in the high word and x in the low word, so (10, 20) becomes
  // 0x0014000A.
  EXPECT_EQ(moves[0].lParam, (20u << 16) | 10u);
  EXPECT_EQ(moves[1].wParam, 0x1u);  // MK_LBUTTON held
  EXPECT_EQ(moves[1].lParam, (30u << 16) | 700u);
  const auto lDown = Named(all, "WM_LBUTTONDOWN");
  ASSERT_EQ(lDown.size(), 1u);
  EXPECT_EQ(lDown[0].wParam, 0x1u);
  EXPECT_EQ(lDown[0].lParam, (20u << 16) | 10u);
  const auto lUp = Named(all, "WM_LBUTTONUP");
  ASSERT_EQ(lUp.size(), 1u);
  // wParam describes the buttons after the event, so the left button's own release reports none
  // held, while its press above reports MK_LBUTTON.
  EXPECT_EQ(lUp[0].wParam, 0u);
  EXPECT_EQ(lUp[0].lParam, (30u << 16) | 700u);
  // By tick 5 the left button is up and the capture is gone, so a press at x = 900 belongs to no
  // part of the client area and must not reach the window.
  EXPECT_TRUE(Named(all, "WM_RBUTTONDOWN").empty());
  EXPECT_FALSE(Named(all, "WM_SETCURSOR").empty());

  const auto wheel = Named(all, "WM_MOUSEWHEEL");
  ASSERT_EQ(wheel.size(), 1u);
  // The high word of wParam holds the wheel's turn as a signed 16-bit number. -240 is stored as
  // 0xFF10, and the cast to short brings the sign back. The wheel line of the script names no
  // position, so the one expected below comes from the right press before it: although that was
  // not delivered, it moved the pointer to (900, 30), which is (930, 79) on screen.
  EXPECT_EQ(static_cast<short>(wheel[0].wParam >> 16), -240);
  // Screen coordinates of the pointer's last place.
  EXPECT_EQ(wheel[0].lParam, (static_cast<std::uint64_t>(30 + kClientY) << 16) | (900 + kClientX));
}

// Minimising stops the frames, so time has to be carried on by the wait for the next message. With
// a step of one second per tick, the logged counters show whether the clock went straight to the
// restore or crept there.
TEST(Harness, MinimiseAndRestoreWithTheVirtualClockJumpingOverTheWait) {
  TempFolder folder;
  // Ticks of a second: the demo logs every frame then.
  const RunResult r = RunDemo(folder, "5 minimise\n50 restore\n52 keydown ESCAPE\n", {{"VELPIN_CLOCK", "virtual:1"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const auto sizes = Named(Messages(r), "WM_SIZE");
  // The entries are read by index below, so the creation message has to be counted although its
  // values are not checked.
  ASSERT_EQ(sizes.size(), 3u);  // creation, minimise, restore
  EXPECT_EQ(sizes[1].wParam, 1u);  // SIZE_MINIMIZED
  EXPECT_EQ(sizes[1].lParam, 0u);
  EXPECT_EQ(sizes[2].wParam, 0u);  // SIZE_RESTORED with the size from before
  EXPECT_EQ(sizes[2].lParam, (480u << 16) | 640u);

  // Frames 1 to 4 render at ticks 1 to 4; the minimised loop waits in
  // GetMessageA, which jumps to the restore at tick 50; frames 5 and 6 follow.
  constexpr long long kOrigin = 10'000'000'000LL, kStep = 10'000'000;  // 1000 s and 1 s at 10 MHz
  // Frame 4 logs 10,040,000,000 and frame 5 logs 10,500,000,000: 46 seconds of virtual time pass
  // between two frames that follow each other. Comparing the whole vector also proves that no
  // frame was drawn while the window was minimised.
  const std::vector<long long> expected = {kOrigin + kStep,      kOrigin + 2 * kStep,  kOrigin + 3 * kStep,
                                           kOrigin + 4 * kStep,  kOrigin + 50 * kStep, kOrigin + 51 * kStep};
  EXPECT_EQ(FrameCounters(r), expected);
}

TEST(Harness, TheDemoLogsAFrameLineOnceASecond) {
  TempFolder folder;
  const RunResult r = RunDemo(folder, "", {{"VELPIN_CLOCK", "virtual:0.25"}, {"VELPIN_FRAMES", "10"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // Frames 1, 5 and 9: four ticks of a quarter second apart.
  constexpr long long kOrigin = 10'000'000'000LL, kTick = 2'500'000;
  // The first frame is at tick 1, not 0, so its counter is 10,002,500,000. The next lines come
  // 10,000,000 counts later each time, one second at 10 MHz: 10,012,500,000 and 10,022,500,000.
  EXPECT_EQ(FrameCounters(r), (std::vector<long long>{kOrigin + kTick, kOrigin + 5 * kTick, kOrigin + 9 * kTick}));
  // The log shows three frame lines although ten frames ran, so the total is checked from the line
  // written at the end.
  EXPECT_NE(r.debugOutput.find("quit 0 frames=10\n"), std::string::npos) << r.debugOutput;
}

// A scripted resize has to look like a user's drag: enter, size, exit. The second request, 10 x
// 10, is below what the window allows and must be raised to the minimum, not refused.
TEST(Harness, ScriptedResizeIsBracketedAndHeldToTheMinimumTrackSize) {
  TempFolder folder;
  const RunResult r = RunDemo(folder, "3 resize 320 200\n4 resize 10 10\n6 keydown ESCAPE\n");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const auto all = Messages(r);
  std::vector<std::string> bracket;
  std::vector<std::uint64_t> sizes;
  for (const Logged& m : all) {
    if (m.name == "WM_ENTERSIZEMOVE" || m.name == "WM_EXITSIZEMOVE") bracket.push_back(m.name);
    // The WM_SIZE sent at creation comes before the first WM_ENTERSIZEMOVE, while bracket is still
    // empty, and is left out by that test. Later sizes are recorded even if they fall outside a
    // bracket, so a stray one would spoil the expected order.
    if (m.name == "WM_SIZE" && !bracket.empty()) {
      bracket.push_back(m.name);
      sizes.push_back(m.lParam);
    }
  }
  const std::vector<std::string> expected = {"WM_ENTERSIZEMOVE", "WM_SIZE", "WM_EXITSIZEMOVE",
                                             "WM_ENTERSIZEMOVE", "WM_SIZE", "WM_EXITSIZEMOVE"};
  EXPECT_EQ(bracket, expected);
  ASSERT_EQ(sizes.size(), 2u);
  // 320 x 200 is above the minimum and is taken as the client size unchanged. The next one follows
  // from the frame: 200 - 2 * 4 = 192 wide and 150 - 19 - 2 * 4 = 123 high.
  EXPECT_EQ(sizes[0], (200u << 16) | 320u);
  // The demo's minimum track size is 200 x 150 outer: 192 x 123 of client.
  EXPECT_EQ(sizes[1], (123u << 16) | 192u);
}

TEST(Harness, CloseButtonGoesThroughSysCommandToCloseAndDestroy) {
  TempFolder folder;
  const RunResult r = RunDemo(folder, "3 close\n");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::vector<std::string> order;
  for (const Logged& m : Messages(r))
    if (m.name == "WM_SYSCOMMAND" || m.name == "WM_CLOSE" || m.name == "WM_DESTROY" || m.name == "WM_NCDESTROY")
      order.push_back(m.name + (m.name == "WM_SYSCOMMAND" ? "/" + std::to_string(m.wParam) : ""));
  // 61536 is 0xF060, SC_CLOSE, written in decimal because std::to_string made the text. The order
  // shows that the window is destroyed as a result of WM_CLOSE, and that WM_NCDESTROY is the last
  // of the four.
  const std::vector<std::string> expected = {"WM_SYSCOMMAND/61536", "WM_CLOSE", "WM_DESTROY", "WM_NCDESTROY"};
  EXPECT_EQ(order, expected);
  EXPECT_NE(r.debugOutput.find("quit 0"), std::string::npos);
}

TEST(Harness, AltF4IsASystemKeyThatCloses) {
  TempFolder folder;
  const RunResult r = RunDemo(folder, "2 keydown MENU\n2 keydown F4\n");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::vector<std::string> order;
  // Plain WM_KEYDOWN is collected as well, although none is expected, so that a key delivered as
  // an ordinary one would show up in the comparison. Bit 29 of lParam is the context code, set
  // while Alt is down.
  for (const Logged& m : Messages(r))
    if (m.name == "WM_SYSKEYDOWN" || m.name == "WM_KEYDOWN" || m.name == "WM_SYSCOMMAND" || m.name == "WM_CLOSE")
      order.push_back(m.name + "/" + std::to_string(m.wParam) + ((m.lParam >> 29) & 1 ? "+alt" : ""));
  // 18 is VK_MENU and 115 is VK_F4. MENU is never released in the script, so it still counts as
  // held when F4 comes at the same tick. The two messages that follow are no key messages and
  // carry no +alt.
  const std::vector<std::string> expected = {"WM_SYSKEYDOWN/18+alt", "WM_SYSKEYDOWN/115+alt", "WM_SYSCOMMAND/61536",
                                             "WM_CLOSE/0"};
  EXPECT_EQ(order, expected);
}

// The three moves are due at the same tick, so they all wait when the demo next asks for messages.
// One WM_MOUSEMOVE with the last position, (3, 4), stands for them.
TEST(Harness, PointerMovesWaitingInTheQueueMergeIntoTheLatest) {
  TempFolder folder;
  const RunResult r = RunDemo(folder, "2 mousemove 1 1\n2 mousemove 2 2\n2 mousemove 3 4\n3 keydown ESCAPE\n");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const auto moves = Named(Messages(r), "WM_MOUSEMOVE");
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].lParam, (4u << 16) | 3u);
}

TEST(Harness, HeadlessWaitWithNothingLeftToArriveEndsWithOneLine) {
  TempFolder folder;
  const RunResult r = RunDemo(folder, "2 minimise\n");
  // The demo is minimised and the script has nothing more to bring, so the wait could never end.
  // Exit code 3 sets this apart from the 2 that bad settings give.
  EXPECT_EQ(r.exitCode, 3);
  const auto lines = Lines(r.stderrText);
  ASSERT_EQ(lines.size(), 1u) << r.stderrText;
  EXPECT_EQ(lines[0].rfind("velpin: GetMessageA would wait forever", 0), 0u) << lines[0];
}

TEST(Harness, FramesEndTheProgramAndCaptureWritesTheAskedFrames) {
  TempFolder folder;
  // The folder is not created here; the run has to make it.
  const std::string captures = folder.path() + "/shots";
  // The list is out of order on purpose of the check: 3,1 must give the same two pictures as 1,3.
  // Frames 2 and 4 are drawn too but leave no file.
  const RunResult r = RunDemo(folder, "", {{"VELPIN_FRAMES", "4"}, {"VELPIN_CAPTURE", captures},
                                           {"VELPIN_CAPTURE_FRAMES", "3,1"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.debugOutput.find("quit 0 frames=4\n"), std::string::npos) << r.debugOutput;
  EXPECT_FALSE(std::filesystem::exists(captures + "/frame-000002.png"));
  EXPECT_FALSE(std::filesystem::exists(captures + "/frame-000004.png"));
  for (const unsigned frame : {1u, 3u}) {
    char name[64];
    // The number is padded to six digits, so frame 3 is looked for as /frame-000003.png.
    std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
    int w = 0, h = 0;
    unsigned char* pixels = velpin::test::LoadPngPixels((captures + name).c_str(), &w, &h, 3);
    ASSERT_NE(pixels, nullptr) << name;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The demo's ramp: red (x + frame) & 255, green y & 255, blue 0x80.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {300, 7}, {639, 479}}) {
      // Pixels lie row by row, three bytes each. With w = 640, the pixel (300, 7) starts at byte
      // (7 * 640 + 300) * 3 = 14340.
      const unsigned char* p = pixels + (static_cast<size_t>(y) * w + x) * 3;
      // The sample points are chosen so that the ramps wrap round: in frame 3, x = 300 gives 303 &
      // 255 = 47 and x = 639 gives 130, and y = 479 gives 223. Since red depends on the frame
      // number, a picture saved under the wrong number fails here.
      EXPECT_EQ(p[0], static_cast<unsigned char>((x + frame) & 0xFF)) << name << " " << x << "," << y;
      EXPECT_EQ(p[1], static_cast<unsigned char>(y & 0xFF));
      EXPECT_EQ(p[2], 0x80);
    }
    velpin::test::FreePngPixels(pixels);
  }
}

TEST(Harness, WinMainGetsTheArgumentsAfterTheProgramName) {
  TempFolder folder;
  const RunResult r = velpin::test::Run(VELPIN_DEMO_PATH, {{"VELPIN_BACKEND", "headless"}, {"VELPIN_FRAMES", "1"}}, folder.path(),
                          {"-x", "two words"});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // The program's own path must not appear, and the argument with a blank is put in quotes again
  // so that it can be told from two arguments. The inner quotes are logged as they are, without
  // escapes.
  EXPECT_NE(r.debugOutput.find("start command-line=\"-x \"two words\"\""), std::string::npos) << r.debugOutput;
}

TEST(Harness, BadSettingsEndTheProgramWithOneLineNamingThem) {
  // One bad setting per case. An empty value with a script means that the value is the path of
  // that script, which is not known until the file is written in the loop.
  struct Case {
    std::string name, value, script, expectedStart;
  };
  // The list 1,2 is well formed, but its case names no VELPIN_CAPTURE, and that alone is enough
  // for a refusal.
  const std::vector<Case> cases = {
      {"VELPIN_BACKEND", "vulkan", "", "velpin: VELPIN_BACKEND: unknown backend 'vulkan'"},
      {"VELPIN_FRAMES", "0", "", "velpin: VELPIN_FRAMES:"},
      {"VELPIN_FRAMES", "12x", "", "velpin: VELPIN_FRAMES:"},
      {"VELPIN_CLOCK", "virtual:abc", "", "velpin: VELPIN_CLOCK:"},
      {"VELPIN_CLOCK", "realtime", "", "velpin: VELPIN_CLOCK:"},
      {"VELPIN_CAPTURE_FRAMES", "1,2", "", "velpin: VELPIN_CAPTURE_FRAMES:"},
      {"VELPIN_INPUT", "", "1 keydown A\n2 keydown NOSUCHKEY\n", "velpin: VELPIN_INPUT: "},
      {"VELPIN_INPUT", "", "# fine\n\n3 wibble 4\n", "velpin: VELPIN_INPUT: "},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    std::vector<std::pair<std::string, std::string>> env = {{"VELPIN_BACKEND", "headless"}};
    // The backend is itself the setting under test here, so the usual headless entry is taken out
    // first and the name is not given twice.
    if (c.name == "VELPIN_BACKEND") env.clear();
    if (!c.value.empty()) env.emplace_back(c.name, c.value);
    std::string script;
    if (!c.script.empty()) {
      script = folder.Write("bad.txt", c.script);
      env.emplace_back("VELPIN_INPUT", script);
    }
    const RunResult r = velpin::test::Run(VELPIN_DEMO_PATH, env, folder.path());
    EXPECT_EQ(r.exitCode, 2) << c.name << "=" << c.value;
    const auto lines = Lines(r.stderrText);
    ASSERT_EQ(lines.size(), 1u) << r.stderrText;
    EXPECT_EQ(lines[0].rfind(c.expectedStart, 0), 0u) << lines[0];
    if (!c.script.empty()) {
      // FILE:LINE of the first bad line.
      const std::string at = script + ":" + (c.script.find("NOSUCHKEY") != std::string::npos ? "2" : "3") + ":";
      EXPECT_NE(lines[0].find(at), std::string::npos) << lines[0];
    }
    EXPECT_EQ(r.debugOutput.find("start"), std::string::npos) << "WinMain must not run";
  }
}

// Settings that name files, folders and the display, and values that quote
// odd bytes: each is refused before WinMain with one line naming the setting
// and exit code 2, or the program runs.
TEST(Harness, SettingsThatNameFilesAndFoldersAreCheckedAtStartUp) {
  // One folder serves all the cases, which therefore share the plain file, the FIFO and the
  // scripts made here.
  TempFolder folder;
  const std::string plain = folder.Write("plain.txt", "not a folder\n");
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Refused at once rather than waiting for a reader that never comes.
  const std::string fifoLine =
      "velpin: VELPIN_DEBUG_OUTPUT: cannot open '" + fifo + "' for writing: a FIFO that nothing reads";
  std::string crowded;
  // The loop runs from 0 to 1000 inclusive and so writes 1001 events, all due at tick 3.
  for (int i = 0; i <= 1000; ++i) crowded += "3 char a\n";
  const std::string crowdedScript = folder.Write("crowded.txt", crowded);
  const std::string bellScript = folder.Write("bell.txt", "1 keydown \x07\xC3\xA9\n");
  using Env = std::vector<std::pair<std::string, std::string>>;
  // expectedStart is a bare pointer, and one case points into fifoLine, so that string has to live
  // as long as the table. At 10 MHz a counter tick is 0.0000001 seconds: that step is the smallest
  // the clock can show and works, while 1e-15 would never move it. The capture cases that ask for
  // frame 1000 of a three-frame run prove that the folder is checked at the start, not at the
  // first picture.
  struct Case {
    const char* what;
    Env env;
    const char* expectedStart;  // empty: the run works
  } cases[] = {
      {"a clock step below the counter's tick", {{"VELPIN_CLOCK", "virtual:1e-15"}}, "velpin: VELPIN_CLOCK: "},
      {"a clock step of one counter tick", {{"VELPIN_CLOCK", "virtual:0.0000001"}, {"VELPIN_FRAMES", "3"}}, ""},
      {"too many events at one tick", {{"VELPIN_INPUT", crowdedScript}},
       "velpin: VELPIN_INPUT: "},
      {"an input script that is a folder", {{"VELPIN_INPUT", folder.path()}},
       "velpin: VELPIN_INPUT: cannot read the input script"},
      {"an input script that never ends", {{"VELPIN_INPUT", "/dev/zero"}},
       "velpin: VELPIN_INPUT: cannot read the input script '/dev/zero': not a regular file"},
      {"an input script that is a FIFO", {{"VELPIN_INPUT", fifo}},
       "velpin: VELPIN_INPUT: cannot read the input script"},
      {"a debug output that is a FIFO nothing reads", {{"VELPIN_DEBUG_OUTPUT", fifo}}, fifoLine.c_str()},
      {"a debug output that is a folder", {{"VELPIN_DEBUG_OUTPUT", folder.path()}},
       "velpin: VELPIN_DEBUG_OUTPUT: cannot open '"},
      {"a capture folder that is a file", {{"VELPIN_CAPTURE", plain}, {"VELPIN_CAPTURE_FRAMES", "1000"}, {"VELPIN_FRAMES", "3"}},
       "velpin: VELPIN_CAPTURE: '"},
      {"a capture folder that cannot be made", {{"VELPIN_CAPTURE", plain + "/frames"}, {"VELPIN_FRAMES", "3"}},
       "velpin: VELPIN_CAPTURE: cannot create the folder"},
      {"a capture folder that cannot be written", {{"VELPIN_CAPTURE", "/proc/self"}, {"VELPIN_CAPTURE_FRAMES", "1000"}, {"VELPIN_FRAMES", "3"}},
       "velpin: VELPIN_CAPTURE: cannot write into the folder '/proc/self'"},
      {"a new capture folder with no frame to write", {{"VELPIN_CAPTURE", folder.path() + "/new/frames"},
                                                       {"VELPIN_CAPTURE_FRAMES", "1000"}, {"VELPIN_FRAMES", "3"}}, ""},
      {"sdl without a display", {{"VELPIN_BACKEND", "sdl"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       "velpin: VELPIN_BACKEND: sdl: cannot open the display"},
      {"sdl on a driver that shows nothing", {{"VELPIN_BACKEND", "sdl"}, {"SDL_VIDEODRIVER", "offscreen"}},
       "velpin: VELPIN_BACKEND: sdl: cannot open the display"},
      {"control and non-ASCII bytes in a value", {{"VELPIN_FRAMES", "1\x07\xC3\xA9"}},
       "velpin: VELPIN_FRAMES: expected a frame count of 1 or more, found '1\\x07\\xC3\\xA9'"},
      {"control and non-ASCII bytes in a script", {{"VELPIN_INPUT", bellScript}},
       "velpin: VELPIN_INPUT: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Env env = c.env;
    bool backendNamed = false;
    for (const auto& [name, value] : env) backendNamed |= name == "VELPIN_BACKEND";
    // The sdl cases bring their own backend; the others run headless.
    if (!backendNamed) env.emplace_back("VELPIN_BACKEND", "headless");
    // Output left by an earlier case that ran could be taken for this one's and make the check for
    // "start" fail. Removing a file that is not there is no error.
    std::filesystem::remove(folder.path() + "/debug-output.txt");
    const RunResult r = velpin::test::Run(VELPIN_DEMO_PATH, env, folder.path());
    // Each case that is meant to work sets VELPIN_FRAMES to 3, hence the fixed count in the
    // closing line.
    if (*c.expectedStart == '\0') {
      EXPECT_EQ(r.exitCode, 0) << r.stderrText;
      EXPECT_NE(r.debugOutput.find("quit 0 frames=3\n"), std::string::npos) << r.debugOutput;
      continue;
    }
    EXPECT_EQ(r.exitCode, 2);
    const auto lines = Lines(r.stderrText);
    ASSERT_EQ(lines.size(), 1u) << r.stderrText;
    EXPECT_EQ(lines[0].rfind(c.expectedStart, 0), 0u) << lines[0];
    // The message must be printable ASCII throughout, so a byte 0x07 from the setting has to
    // appear as the four characters \x07. Where char is signed, 0xC3 is negative and fails the
    // first comparison; where it is unsigned, it fails the second.
    for (const char ch : lines[0]) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "raw byte in " << lines[0];
    EXPECT_EQ(r.debugOutput.find("start"), std::string::npos) << "WinMain must not run";
  }
  // The run that asked for frame 1000 wrote no picture, yet both levels of its folder were made at
  // start-up.
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/new/frames"));
  EXPECT_FALSE(std::filesystem::exists(plain + "/frames"));
}

}  // namespace
