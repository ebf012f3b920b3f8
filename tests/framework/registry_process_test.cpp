// The registry value helpers across processes: what one run of the helpers
// probe writes, the next reads back from the registry's store on disk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../win32/subprocess.h"

namespace {
// Values written by one process are read by the next through the registry's
// store on disk.
TEST(RegistryStore, ValuesOutliveTheProcessThatWroteThem)
{
    velpin::test::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::vector<std::pair<std::string, std::string>> env = {{"VELPIN_BACKEND", "headless"},
                                                                  {"VELPIN_REGISTRY", temp.path() + "/registry"}};
    const velpin::test::RunResult before = velpin::test::Run(VELPIN_HELPERS_PROBE, env, temp.path(), {"read"});
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_EQ(before.debugOutput, "no key\n");
    const velpin::test::RunResult write = velpin::test::Run(VELPIN_HELPERS_PROBE, env, temp.path(), {"write"});
    ASSERT_EQ(write.exitCode, 0) << write.stderrText;
    const velpin::test::RunResult read = velpin::test::Run(VELPIN_HELPERS_PROBE, env, temp.path(), {"read"});
    EXPECT_EQ(read.exitCode, 0) << read.stderrText;
    EXPECT_EQ(read.debugOutput,
              "from the first process|2.500000|1234567|{0A1B2C3D-00EF-ABCD-01FE-0BC0009AFF10}|1|0 0 0 0 0\n");
}

}  // namespace
