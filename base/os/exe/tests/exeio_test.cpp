#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exefatal.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/exe/w9x/w9xthread.h"
#include "base/os/osstr.h"
#include "base/rtl/log.h"
#include "tests/support/testprocess.h"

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
    TestInFreshProcess([&] {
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
    });
}

// Runs ExeRun on a thread; true when it returned within the time.
bool RunReturnsWithin(uint32_t ms) {
    std::atomic<bool> returned{false};
    std::thread runner([&] {
        ExeRun();
        returned = true;
    });
    for (uint32_t i = 0; i < ms / 5 && !returned.load(); ++i)
        ExeSleep(5);
    bool result = returned.load();
    if (!result) {
        ExeRequestShutdown();  // let it go
    }
    runner.join();
    return result;
}

// A file open or connect on another thread between the request and the main
// thread's run must not take the request back.
TEST(ExeIo, InitializeKeepsAPendingShutdownRequest) {
    TestInFreshProcess([&] {
        ExeInitialize();
        ExeRequestShutdown();
        ExeInitialize();
        EXPECT_TRUE(RunReturnsWithin(2000));
    });
}

TEST(ExeIo, NothingStartsAfterDestroy) {
    TestInFreshProcess([&] {
        ExeInitialize();
        for (int i = 0; i < 500 && ExePerfCounterGet(IOPERF_THREADS_RUNNING) < 2; ++i)
            ExeSleep(2);
        IoApiGet()->destroy(5000);
        ExeInitialize();
        ExeSleep(50);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_STARTED), 2u);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_RUNNING), 0u);
    });
}

// After the exit handler, a call that needs the layer fails instead of
// starting workers that nothing would stop.
void AfterExitHandler() {
    uint32_t id = 77;
    NetAddress address{};
    ExeAddrParse(&address, u"127.0.0.1:9", 0);
    uint32_t error = ExeSocketConnect(&id, &address, [](IoSocket*, uint32_t, void*, uint32_t*) { return 1; }, 0,
                                      nullptr, 0, 0, 0, 0, 0xFFFF, 0xFFFF);
    fprintf(stderr, "after exit: error %u id %u started %u running %u\n", error, id,
            ExePerfCounterGet(IOPERF_THREADS_STARTED), ExePerfCounterGet(IOPERF_THREADS_RUNNING));
    fflush(stderr);
    _exit(3);
}

TEST(ExeIoDeathTest, CallsAfterTheExitHandlerFail) {
    EXPECT_EXIT(
        {
            atexit(AfterExitHandler);  // runs after the layer's handler, registered later
            ExeInitialize();
            for (int i = 0; i < 500 && ExePerfCounterGet(IOPERF_THREADS_RUNNING) < 2; ++i)
                ExeSleep(2);
            exit(0);
        },
        testing::ExitedWithCode(3), "after exit: error 10093 id 0 started 2 running 0");
}

TEST(ExeIo, SecondInitializeStartsNoMoreWorkers) {
    TestInFreshProcess([&] {
        ExeInitialize();
        ExeInitialize();
        for (int i = 0; i < 500 && ExePerfCounterGet(IOPERF_THREADS_STARTED) < 2; ++i)
            ExeSleep(2);
        ExeSleep(20);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_STARTED), 2u);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_RUNNING), 2u);
    });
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
    TestInFreshProcess([&] {
        IoApi api = *IoApiGet();
        api.initialize = SyncInit;
        api.destroy = SyncDestroy;
        api.sleep = SyncSleep;
        IoApiSet(api);
        ExeInitialize();
        ExeInitialize();
        EXPECT_EQ(g_initCount, 2);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_STARTED), 0u);
    });
}

}  // namespace
