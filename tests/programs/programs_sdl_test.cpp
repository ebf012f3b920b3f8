// Velpin102 in a real window (SDL backend, on the test command's own Xvfb):
// with the virtual clock it must present the frame the headless runs present.
#include <gtest/gtest.h>

#include "../display_skip.h"

#include <cstdlib>

#include "program_harness.h"
#include "quad_geometry.h"

using namespace programs;

TEST(Velpin102Window, PresentsTheQuadAndTheStatusLines)
{
    SKIP_WITHOUT_DISPLAY();
    RunFolder folder(fs::path(VELPIN_EXAMPLES_DIR) / "Velpin102");
    RunResult run = folder.Run(VELPIN102_EXE, {{"VELPIN_BACKEND", "sdl"},
                                               {"VELPIN_CLOCK", "virtual:0.017453292519943295"},
                                               {"VELPIN_FRAMES", "3"},
                                               {"VELPIN_CAPTURE_FRAMES", "2"}});
    EXPECT_FALSE(run.timedOut);
    ASSERT_EQ(run.exitCode, 0) << run.standardError;

    Image frame = LoadPng(folder.Frame(2));
    ASSERT_TRUE(frame.Valid());
    // Frame 2 at 2 degrees a tick of 1.5 radians a second: 3 degrees.
    QuadCheck check = CheckQuad(frame, ProjectedQuad(3.0 * M_PI / 180.0, frame.width, frame.height));
    EXPECT_EQ(check.wrong, 0) << "first wrong pixel " << check.firstWrong;
    EXPECT_GT(check.inside, 20000);
    EXPECT_GT(CountYellow(frame, 0, 20), 30);
    EXPECT_GT(CountYellow(frame, 20, 40), 30);
}
