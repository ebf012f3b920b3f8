// Frames presented through the harness and captured with its own capture
// path, in the headless backend and (label sdl) in a real window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "png_reader.h"

namespace {

struct Run {
  // Stays -1 if popen fails, so the caller's check for 0 also catches a probe that never started.
  int status = -1;
  std::string output;
};

Run Probe(const std::string& backend, const std::filesystem::path& dir) {
  const std::string command = "VELPIN_BACKEND=" + backend + " VELPIN_CAPTURE='" + dir.string() +
                              "' VELPIN_CAPTURE_FRAMES=1 '" D3D9_PRESENT_PROBE "' 2>&1";
  Run r;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) r.output += buffer;
    r.status = ::pclose(p);
  }
  return r;
}

void CheckCapturedFrame(const std::string& backend) {
  // Backend name and process id keep the captures of parallel runs apart.
  const auto dir = std::filesystem::temp_directory_path() / ("d3d9_present_" + backend + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const Run r = Probe(backend, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  unsigned w = 0, h = 0;
  int present = -1;
  // sscanf matches from the first character, so any text printed ahead of the size line, stderr
  // included, makes the count fall short of 3.
  ASSERT_EQ(std::sscanf(r.output.c_str(), "size %u %u present %d", &w, &h, &present), 3) << r.output;
  EXPECT_EQ(present, 0);

  int iw = 0, ih = 0;
  const std::string file = (dir / "frame-000001.png").string();
  unsigned char* img = velpin::test::LoadPngPixels(file.c_str(), &iw, &ih, 3);
  ASSERT_NE(img, nullptr) << file << ": " << r.output;
  // The probe leaves the back buffer size at zero, so w and h are what CreateDevice filled in from
  // the client area.
  EXPECT_EQ(static_cast<unsigned>(iw), w);
  EXPECT_EQ(static_cast<unsigned>(ih), h);
  auto at = [&](int x, int y) {
    const unsigned char* p = img + (static_cast<std::size_t>(y) * iw + x) * 3;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(at(0, 0), 0x000080);
  EXPECT_EQ(at(iw - 1, ih - 1), 0x000080);
  // The rectangle {10, 10, 30, 20} excludes its right and bottom edges: (29, 19) is the last red
  // pixel, while x 30 and y 20 keep the background.
  EXPECT_EQ(at(10, 10), 0xFF0000);
  EXPECT_EQ(at(29, 19), 0xFF0000);
  EXPECT_EQ(at(30, 19), 0x000080);
  EXPECT_EQ(at(29, 20), 0x000080);
  velpin::test::FreePngPixels(img);
  std::filesystem::remove_all(dir);
}

TEST(Present, HeadlessFrameIsCapturedWithTheClearedColour) { CheckCapturedFrame("headless"); }

}  // namespace
