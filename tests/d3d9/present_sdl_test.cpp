// The same frame in a real SDL window (run under Xvfb by the test script).
#include <gtest/gtest.h>

#include "../display_skip.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "png_reader.h"

namespace {

TEST(PresentSdl, FrameInARealWindow) {
  SKIP_WITHOUT_DISPLAY();
  const auto dir = std::filesystem::temp_directory_path() / ("d3d9_present_sdl" + std::to_string(::getpid()));
  // A directory left by an earlier process with the same id could hold an old frame-000001.png,
  // which would then pass for this run's capture.
  std::filesystem::remove_all(dir);
  const std::string command = "VELPIN_BACKEND=sdl VELPIN_CAPTURE='" + dir.string() +
                              "' VELPIN_CAPTURE_FRAMES=1 '" D3D9_PRESENT_PROBE "' 2>&1";
  std::string output;
  int status = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) output += buffer;
    status = ::pclose(p);
  }
  // This has to come before the status assertion: a missing backend also ends with a non-zero
  // status, and only the text, which reaches output through 2>&1, tells it from a real failure.
  if (status != 0 && output.find("SDL backend is not built yet") != std::string::npos)
    GTEST_SKIP() << "this build has no SDL backend";
  ASSERT_EQ(status, 0) << output;
  int w = 0, h = 0;
  unsigned char* img = velpin::test::LoadPngPixels((dir / "frame-000001.png").string().c_str(), &w, &h, 3);
  ASSERT_NE(img, nullptr) << output;
  EXPECT_EQ(img[0], 0);
  EXPECT_EQ(img[2], 0x80);
  // Row 15, column 20 lies inside the red rectangle (x 10..29, y 10..19), at three bytes per
  // pixel.
  const unsigned char* red = img + (static_cast<std::size_t>(15) * w + 20) * 3;
  EXPECT_EQ(red[0], 0xFF);
  EXPECT_EQ(red[2], 0);
  velpin::test::FreePngPixels(img);
  std::filesystem::remove_all(dir);
}

}  // namespace
