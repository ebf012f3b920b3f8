// The display tests (label sdl) open real windows. Under the test command
// they always have a display (scripts/test.sh gives them their own Xvfb);
// run alone without one, they skip and say why.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define SKIP_WITHOUT_DISPLAY()                                                                         \
    do                                                                                                 \
    {                                                                                                  \
        const char* display_ = std::getenv("DISPLAY");                                                 \
        if (display_ == nullptr || *display_ == '\0')                                                  \
            GTEST_SKIP() << "no DISPLAY: this test opens a real window; scripts/test.sh runs it on an" \
                            " Xvfb display of its own";                                                \
    } while (0)
