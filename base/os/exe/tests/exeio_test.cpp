#include <gtest/gtest.h>
#include <pthread.h>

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

TEST(ExeIo, ShutdownBeforeRunReturnsAtOnce) {
    ExeInitialize();
    ExeRequestShutdown();
    ExeRun();  // must not block
    SUCCEED();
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
