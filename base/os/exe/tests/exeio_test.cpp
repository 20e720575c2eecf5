#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exefatal.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/exe/w9x/w9xthread.h"
#include "base/os/osstr.h"
#include "base/rtl/log.h"

namespace {

// A shut-down request stands until a run takes it: made before the back end
// is initialised (a death test starts a fresh process), or before a later
// initialise (every file open makes one).
TEST(ExeIoDeathTest, ShutdownRequestStandsUntilARunTakesIt) {
    EXPECT_EXIT(
        {
            alarm(10);
            ExeRequestShutdown();
            ExeInitialize();
            ExeRun();
            ExeRequestShutdown();
            ExeInitialize();
            ExeRun();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A run takes the request: the next one waits for a request of its own.
TEST(ExeIo, RunTakesTheRequest) {
    ExeInitialize();
    ExeRequestShutdown();
    ExeRun();
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        ExeRun();
        returned = true;
    });
    ExeSleep(50);
    EXPECT_FALSE(returned.load());
    ExeRequestShutdown();
    runner.join();
    EXPECT_TRUE(returned.load());
}

TEST(ExeIo, SecondInitializeStartsNoMoreWorkers) {
    ExeInitialize();
    ExeInitialize();
    for (int i = 0; i < 500 && ExePerfCounterGet(IOPERF_THREADS_STARTED) < 2; ++i)
        ExeSleep(2);
    ExeSleep(20);
    EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_STARTED), 2u);
    EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_RUNNING), 2u);
}

TEST(ExeIoDeathTest, CounterIdOutOfRange) {
    EXPECT_DEATH(ExePerfCounterGet(NUM_IOPERF_COUNTERS), "id < NUM_IOPERF_COUNTERS");
}

TEST(ExeIoDeathTest, ReservedSlotIsAProgrammingError) {
    EXPECT_DEATH(IoApiGet()->reserved5(), "Not implemented");
}

TEST(ExeIoDeathTest, FatalFormatsItsMessage) {
    EXPECT_DEATH(ExeFatal("WSAStartup %#x", 0x2b), "WSAStartup 0x2b");
}

// A synchronous back end: no threads; shutdown and run only count.
int g_initCount;
void SyncInit() {
    ++g_initCount;
}
void SyncDestroy(uint32_t) {}
void SyncSleep(uint32_t) {}

TEST(ExeIo, TableCanBeReplaced) {
    IoApi api = *IoApiGet();
    api.initialize = SyncInit;
    api.destroy = SyncDestroy;
    api.sleep = SyncSleep;
    IoApiSet(api);
    ExeInitialize();
    ExeInitialize();
    EXPECT_EQ(g_initCount, 2);
    EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_STARTED), 0u);
}

}  // namespace
