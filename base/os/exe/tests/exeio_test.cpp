#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exeerror.h"
#include "base/os/exe/exefatal.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/exe/w9x/w9xthread.h"
#include "base/os/osstr.h"
#include "base/rtl/log.h"

namespace {

std::vector<std::u16string> g_lines;
void CaptureSink(int, const char16_t* text) {
    g_lines.push_back(text);
}

TEST(ExeIo, ErrorCodesFollowTheTable) {
    struct Case {
        uint32_t win32;
        unsigned result;
        bool logged;
    } cases[] = {{0, 0, false},   {2, 2, false},    {3, 3, false},    {53, 3, false}, {1351, 3, false},
                 {5, 4, false},   {80, 4, false},   {183, 4, false},  {32, 5, false}, {87, 3, true}};
    ASSERT_TRUE(LogSinkInstall(CaptureSink));
    for (const Case& c : cases) {
        g_lines.clear();
        EXPECT_EQ(IoErrorFromWin32(c.win32), c.result) << c.win32;
        EXPECT_EQ(g_lines.size(), c.logged ? 1u : 0u) << c.win32;
    }
    EXPECT_EQ(g_lines.at(0), u"Unexpected Win32 error [0x57]");
    LogSinkRemove(CaptureSink);
}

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
