// The probe in a real window (the SDL backend, on the test command's Xvfb): the
// window opens at its size, frames are presented and the close is orderly.
#include "probe_runner.h"

#include <gtest/gtest.h>

#include "../display_skip.h"

#include <stdlib.h>

namespace {

TEST(SdlWindow, ProbeOpensPresentsAndClosesInARealWindow)
{
    SKIP_WITHOUT_DISPLAY();
    ProbeEnvironment env;
    env.Set("VELPIN_BACKEND", "sdl");
    env.Set("VELPIN_FRAMES", "20");
    env.Set("PROBE_QUIET_FRAMES", "1");
    const ProbeRun run = env.Run(ProbePath("framework_probe"));
    ASSERT_EQ(0, run.exitCode) << run.output;
    EXPECT_TRUE(run.Has("startup 0x00000000")) << run.output;
    EXPECT_EQ(1u, run.Starting("window title=Probe ").size()) << run.output;
    EXPECT_TRUE(run.Has("runloop 0 frames=20")) << run.output;
    EXPECT_TRUE(run.Has("hook ShutdownScene")) << run.output;
}

} // namespace
