// The output device leaves the process's signals alone: a test run or a
// player's shell that sends SIGTERM ends the program; a machine without a
// sound device gets no output device and nothing on the standard error
// stream.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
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

// ALSA with a configuration that names no card, as on a machine without
// one: its library would print each failed probe.
TEST(PlatSndOutputDeathTest, NoDeviceFailsWithoutWritingToStandardError) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string config = std::string(tmp ? tmp : "/tmp") + "/platsdlout-no-card.conf";
    std::FILE* file = std::fopen(config.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
            static PlatSndMixer mixer;
            std::_Exit(PlatSndOutputOpen(&mixer) ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "^$");
    GTEST_FLAG_SET(death_test_style, style);
    std::remove(config.c_str());
}

}  // namespace
