// Quitting from a terminal: each signal reaches the procedure on a thread of
// its own, and none does once shut-down has stopped them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/os/osquitsignal.h"

namespace {

std::atomic<int> s_calls;
std::atomic<bool> s_inside;
std::atomic<bool> s_release;

void CountQuit() {
    s_inside = true;
    while (!s_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s_calls.fetch_add(1);
    s_inside = false;
}

bool WaitFor(const std::atomic<bool>& flag, bool value) {
    for (int i = 0; i < 2000 && flag != value; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag == value;
}

TEST(OsQuitSignals, EachSignalQuitsUntilStoppedAndStopWaitsForTheCallUnderWay) {
    ASSERT_TRUE(OsQuitSignalsInstall(CountQuit));
    EXPECT_FALSE(OsQuitSignalsInstall(CountQuit));  // once only

    s_release = true;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        int before = s_calls;
        ASSERT_EQ(raise(sig), 0);  // the process goes on
        for (int i = 0; i < 2000 && s_calls == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(s_calls, before + 1);
    }

    // A call under way when shut-down begins: the stop returns only after it.
    s_release = false;
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(WaitFor(s_inside, true));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        OsQuitSignalsStop();
        stopped = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(stopped);
    s_release = true;
    stopper.join();
    EXPECT_FALSE(s_inside);
    int calls = s_calls;
    EXPECT_EQ(calls, 3);

    // Afterwards signals are taken and dropped: no call, and no ending.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_EQ(raise(SIGINT), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(s_calls, calls);
}

// The start holds the signals before the procedure is in; an install that
// fails must not leave them held, or the process could no longer be ended.
TEST(OsQuitSignalsDeathTest, AFailedInstallLeavesTheSignalsToEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OsQuitSignalsHold();
            // No descriptor left for the install's pipe.
            int lowest = dup(0);
            close(lowest);
            rlimit limit;
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = (rlim_t)lowest;
            setrlimit(RLIMIT_NOFILE, &limit);
            if (OsQuitSignalsInstall(CountQuit))
                _exit(2);
            raise(SIGTERM);
            _exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
