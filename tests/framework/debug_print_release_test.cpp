// The release build of the framework (this test's variant, without
// DEBUG_BUILD) formats and writes nothing for a debug print.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "apputil.h"
#include "win32/kernel.h"

namespace {

TEST(DebugPrintRelease, WritesNothing)
{
    int written = 0;
    velpin::win32::SetDebugOutputSink([&](std::string_view) { ++written; });
    AppUtil_DebugPrint("%s", "text");
    velpin::win32::SetDebugOutputSink(nullptr);
    EXPECT_EQ(written, 0);
}

}  // namespace
