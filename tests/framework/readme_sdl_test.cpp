// The readme launcher in a desktop session (run under Xvfb by the test
// command): the shell hands the document to the desktop's opener, here a
// stand-in xdg-open that records its arguments, as one argument and never
// through a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../win32/subprocess.h"

namespace {

namespace fs = std::filesystem;

TEST(ReadmeDesktop, TheOpenerGetsTheAbsolutePathAsItsOnlyArgument)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no display";
    velpin::test::TempFolder temp;
    const std::string base = fs::canonical(temp.path()).string();
    const std::string record = base + "/opener-arguments.txt";
    fs::create_directories(base + "/bin");
    {
        std::ofstream opener(base + "/bin/xdg-open");
        opener << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".part'\nmv '" << record << ".part' '"
               << record << "'\n";
    }
    fs::permissions(base + "/bin/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (base + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);

    // A folder whose name a shell would act on, deep enough that the search
    // stays inside the temporary folder.
    const std::string folder = base + "/top/-x a;$(touch PWNED)'q";
    fs::create_directories(folder);
    const std::string program = folder + "/Fresnel";
    fs::copy_file(VELPIN_HELPERS_PROBE, program);
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(folder + "/readme.txt") << "text";

    const velpin::test::RunResult run = velpin::test::Run(
        program, {{"VELPIN_BACKEND", "sdl"}, {"VELPIN_REGISTRY", base + "/registry.txt"}}, base, {"readme"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.stderrText.find("[message box]"), std::string::npos) << run.stderrText;
    // The opener runs on its own, after the call has returned.
    for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(velpin::test::ReadFile(record), "1\n" + folder + "/readme.txt\n");
    EXPECT_FALSE(fs::exists(base + "/PWNED"));
    EXPECT_FALSE(fs::exists(base + "/top/PWNED"));
    EXPECT_FALSE(fs::exists(folder + "/PWNED"));
}

}  // namespace
