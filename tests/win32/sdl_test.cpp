// The demo in a real window (run under Xvfb by the test command).
#include <gtest/gtest.h>

#include "../display_skip.h"

#include <cstdlib>

#include "subprocess.h"

namespace {

using velpin::test::Run;
using velpin::test::TempFolder;

// Starts the demo program as a child process through Run, picking the SDL backend with environment
// settings, then checks the exit code and searches the captured debug output and stderr for
// expected text. Each test makes its own temporary folder, which is the child's working directory
// and holds the files its output is read back from.
TEST(SdlBackend, DemoRunsInARealWindowUntilTheFrameCountClosesIt) {
  SKIP_WITHOUT_DISPLAY();
  TempFolder folder;
  const auto r = velpin::test::Run(VELPIN_DEMO_PATH, {{"VELPIN_BACKEND", "sdl"}, {"VELPIN_FRAMES", "10"}}, folder.path());
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.debugOutput.find("frame 1 "), std::string::npos) << r.debugOutput;
  EXPECT_NE(r.debugOutput.find("WM_CLOSE"), std::string::npos);
  EXPECT_NE(r.debugOutput.find("quit 0 frames=10\n"), std::string::npos) << r.debugOutput;
}

TEST(SdlBackend, ScriptedEventsReachTheRealWindowToo) {
  SKIP_WITHOUT_DISPLAY();
  TempFolder folder;
  const std::string script = folder.Write("script.txt", "2 resize 300 200\n3 keydown M\n4 keydown ESCAPE\n");
  const auto r = velpin::test::Run(VELPIN_DEMO_PATH, {{"VELPIN_BACKEND", "sdl"}, {"VELPIN_INPUT", script}}, folder.path());
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // lParam packs the height above the width: 200 is 0xC8 and 300 is 0x12C, which together give
  // 0xC8012C.
  EXPECT_NE(r.debugOutput.find("WM_SIZE wParam=0x0 lParam=0xC8012C"), std::string::npos) << r.debugOutput;
  EXPECT_NE(r.debugOutput.find("quit 0"), std::string::npos);
  // A scripted run has nobody to click: the box is printed and answered.
  EXPECT_NE(r.stderrText.find("[message box] caption: Velpin demo | icon: information\nA message box\nof two lines\n"
                              "[end of message box]\n"),
            std::string::npos)
      << r.stderrText;
  EXPECT_NE(r.debugOutput.find("box answered 1"), std::string::npos);
}

}  // namespace
