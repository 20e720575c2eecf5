// The output device leaves the process's signals alone: a test run or a
// player's shell that sends SIGTERM ends the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/sound/platmixer.h"

namespace {

TEST(PlatSndOutputDeathTest, SigtermStillEndsTheProcessWhileTheDeviceIsOpen) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            static PlatSndMixer mixer;
            if (!PlatSndOutputOpen(&mixer))
                std::_Exit(3);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
