/*
 * Checks named threads and their records, the deadlock report with its watchdog, and the work
 * queue with its two workers. The tests steer threads through flags: a thread or work item spins
 * on g_release or on its object's gate until the test lets it go, and counters or the recorded
 * order show what happened meanwhile. A work item goes in through WorkQueueAdd and reaches its
 * object through the WorkObjectOps table, to be run or, when destroy gives up on it, abandoned.
 * Flags, report procedure and counters belong to the process, so many tests run in a process of
 * their own.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <iterator>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/exe/w9x/w9xthread.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/log.h"
#include "tests/support/testprocess.h"

namespace {

std::atomic<bool> g_release;
char g_systemName[32];
std::u16string g_recordName;

// Not the id itself: 1 when the record's id is the one the kernel gives the running thread, else
// 0.
uint32_t g_recordTid;
// Has to run on the new thread, because pthread_self and gettid speak of their caller. The results
// go into plain globals, which the test reads only after it has waited for the thread's end.
uint32_t NameProc(ExeThreadRecord* record) {
    pthread_getname_np(pthread_self(), g_systemName, sizeof(g_systemName));
    g_recordName = record->name;
    g_recordTid = record->threadId == (uint32_t)gettid() ? 1 : 0;
    return 0;
}

TEST(ExeThread, NameIsTruncatedToFifteenCharacters) {
    TestInFreshProcess([&] {
        // Of the twenty letters A to T, A to O stay, in the record as well as in the system's
        // name, which Linux limits to 16 bytes with the terminator.
        ExeThreadHandle* handle = ThreadCreate(NameProc, nullptr, u"ABCDEFGHIJKLMNOPQRST");
        ThreadWaitAndClose(handle);
        EXPECT_EQ(g_recordName, u"ABCDEFGHIJKLMNO");
        EXPECT_STREQ(g_systemName, "ABCDEFGHIJKLMNO");
        EXPECT_EQ(g_recordTid, 1u);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_RUNNING), 0u);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_STARTED), 1u);
    });
}

// Stays in the thread list until g_release is set, so a test must clear the flag before it creates
// the thread.
uint32_t HoldProc(ExeThreadRecord*) {
    while (!g_release.load())
        ExeSleep(1);
    return 0;
}

void CountThreads(const ExeThreadRecord* record, void* param) {
    if (std::u16string(record->name) == u"Holder")
        ++*static_cast<int*>(param);
}

TEST(ExeThread, ListedWhileRunningAndShutdownWithoutReport) {
    g_release = false;
    ExeThreadHandle* handle = ThreadCreate(HoldProc, nullptr, u"Holder");
    int listed = 0;
    ThreadsForEach(CountThreads, &listed);
    EXPECT_EQ(listed, 1);
    // A wait that times out returns false and leaves the handle open for another wait.
    EXPECT_FALSE(ThreadWait(handle, 10));
    g_release = true;
    EXPECT_TRUE(ThreadWait(handle, EXE_INFINITE));
    ThreadClose(handle);
    // CountThreads adds to the number it finds, so the second count has to start from 0 again.
    listed = 0;
    ThreadsForEach(CountThreads, &listed);
    EXPECT_EQ(listed, 0);
    ThreadsShutdown(1000);  // nothing left: returns without a report
}

// A report that shows what it was asked for and ends the test's child.
void WriteName(const ExeThreadRecord* record, void*) {
    // UTF-8 needs at most three bytes for one UTF-16 unit, so a name of full length fits.
    char name[THREAD_NAME_CHARS * 3];
    OsStrToNarrow(name, record->name, sizeof(name));
    fprintf(stderr, "Thread: %s\n", name);
}
// _exit runs no exit handlers, which could wait for the very threads being reported. The process
// ending here is also what gives the death tests their exit code 1.
void TestReport(const char* reason) {
    fprintf(stderr, "Deadlock report: %s\n", reason);
    ThreadsForEach(WriteName, nullptr);
    fflush(stderr);
    _exit(1);
}

// The thread is never released, so the 200 ms run out and ThreadsShutdown calls the report. The
// pattern spans lines with (.|\n)* because reason and thread name are printed on separate ones.
TEST(ExeThreadDeathTest, ThreadThatNeverEndsIsReportedAtShutdown) {
    EXPECT_EXIT(
        {
            ThreadsSetDeadlockReport(TestReport);
            g_release = false;
            ThreadCreate(HoldProc, nullptr, u"Holder");
            ThreadsShutdown(200);
        },
        testing::ExitedWithCode(1), "Deadlock on shutdown(.|\n)*Thread: Holder");
}

// If no report comes during the sleep, the child reaches the end of the statement without exiting,
// and the death test fails.
TEST(ExeThreadDeathTest, SignalAsksForADeadlockReport) {
    EXPECT_EXIT(
        {
            ThreadsSetDeadlockReport(TestReport);
            DeadlockWatchdogStart(WATCHDOG_ENABLE_KEYS, 0);
            raise(SIGUSR2);
            ExeSleep(5000);
        },
        testing::ExitedWithCode(1), "Deadlock report requested");
}

std::atomic<int> g_keyAsks;
// Claims that the keys are down whenever it is asked. The count lets a test show that it was not
// asked at all.
bool KeysDown() {
    ++g_keyAsks;
    return true;
}

TEST(ExeThreadDeathTest, KeyCombinationAsksForADeadlockReport) {
    EXPECT_EXIT(
        {
            ThreadsSetDeadlockReport(TestReport);
            DeadlockWatchdogSetKeyProc(KeysDown);
            DeadlockWatchdogStart(WATCHDOG_ENABLE_KEYS, 0);
            ExeSleep(8000);  // the watchdog looks every 5 seconds
        },
        testing::ExitedWithCode(1), "Deadlock report requested");
}

// The program's report is the crash log's "Check Deadlock" of every named
// thread; the process goes on after it.
TEST(ExeThread, DefaultReportWritesTheCrashLog) {
    TestInFreshProcess([&] {
        g_release = false;
        ExeThreadHandle* handle = ThreadCreate(HoldProc, nullptr, u"DlkProbe");
        uint32_t tid = 0;
        for (int i = 0; i < 500 && !tid; ++i) {
            // The callback keeps the id of the last record it is shown, which is the probe's as
            // long as no other named thread runs here. An id of 0 means that there is none yet, so
            // the loop asks again.
            ThreadsForEach([](const ExeThreadRecord* r, void* p) { *static_cast<uint32_t*>(p) = r->threadId; }, &tid);
            ExeSleep(2);
        }
        ASSERT_NE(tid, 0u);
        ThreadsDeadlockReport("Deadlock on shutdown");
        g_release = true;
        ThreadWaitAndClose(handle);
        char16_t folder[260];
        ErrDumpGetFolder(folder, 260);
        char native[1024];
        ASSERT_TRUE(OsPathToNative(folder, native, sizeof(native)));
        std::ifstream file(std::string(native) + "/Kelvasti.log", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();  // the shared log is large: not by character
        std::string log = std::move(text).str();
        // The thread id in the heading picks out this thread's section in a log that other runs
        // write to as well.
        char heading[64];
        snprintf(heading, sizeof(heading), "*--> DlkProbeThread %#x <--*", (unsigned)tid);
        size_t at = log.find(heading);
        ASSERT_NE(at, std::string::npos);
        // Searches backwards from the heading: the title of the report must stand before the
        // thread's section.
        EXPECT_NE(log.rfind("Check Deadlock", at), std::string::npos);
    });
}

std::atomic<int> g_reports;
void CountReport(const char*) {
    ++g_reports;
}

TEST(ExeThread, WatchdogPermissionCanBeWithdrawn) {
    TestInFreshProcess([&] {
        ThreadsSetDeadlockReport(CountReport);
        DeadlockWatchdogSetKeyProc(KeysDown);
        DeadlockWatchdogStart(WATCHDOG_ENABLE_KEYS, 0);
        // The first argument grants permissions, the second takes them away, so this call undoes
        // the one before it.
        DeadlockWatchdogStart(0, WATCHDOG_ENABLE_KEYS);
        raise(SIGUSR2);  // not allowed now: no report, and no key query
        ExeSleep(200);
        EXPECT_EQ(g_reports.load(), 0);
        // KeysDown would have said yes, so even one query could have led to a report.
        EXPECT_EQ(g_keyAsks.load(), 0);
        // Allowed again, the same request is answered.
        DeadlockWatchdogStart(WATCHDOG_ENABLE_KEYS, 0);
        raise(SIGUSR2);
        for (int i = 0; i < 500 && !g_reports.load(); ++i)
            ExeSleep(10);
        EXPECT_EQ(g_reports.load(), 1);
        ThreadsShutdown(1000);
        ThreadsSetDeadlockReport(nullptr);
    });
}

std::atomic<bool> g_inReport{false};
// g_inReport tells the test that the watchdog is inside the report; a shut-down begun earlier
// would not meet a stuck one.
void StuckReport(const char*) {
    g_inReport = true;
    for (;;)
        ExeSleep(1000);
}

// A watchdog that never comes back from a report holds shut-down up no
// longer than its time.
TEST(ExeThreadDeathTest, ShutdownDoesNotWaitForAStuckWatchdog) {
    // Should the shut-down hang after all, the alarm kills the child by a signal, and the expected
    // exit code 0 is missed.
    EXPECT_EXIT(
        {
            alarm(20);
            ThreadsSetDeadlockReport(StuckReport);
            DeadlockWatchdogStart(WATCHDOG_ENABLE_KEYS, 0);
            raise(SIGUSR2);
            while (!g_inReport.load())
                ExeSleep(1);
            ThreadsShutdown(300);
            fprintf(stderr, "shut down\n");
            _exit(0);
        },
        testing::ExitedWithCode(0), "shut down");
}

// Work queue. A gate object lets a test hold the worker inside an item.
struct TestObject : WorkObject {
    // Guards order, which both workers append to.
    CritSect lock;
    std::atomic<int> destroyed{0};
    std::string order;
    std::atomic<bool> gate{true};
};

void ObjDestroy(WorkObject* object, int) {
    ++static_cast<TestObject*>(object)->destroyed;
}
// Entered with the work lock held, which it must leave. The object's lock is taken first: until
// then no other worker can take the next item, so one object's items pass this point in queue
// order. Leaving the work lock first would let 'b' overtake 'a'.
void ObjRun(WorkObject* object, void* request, CritSect* workLock, uint32_t) {
    auto* obj = static_cast<TestObject*>(object);
    CritSectEnter(&obj->lock);
    CritSectLeave(workLock);
    // The request is a character carried in the pointer's value and is never dereferenced.
    obj->order += (char)(uintptr_t)request;
    CritSectLeave(&obj->lock);
    // Waits with both locks released, so that the other worker can go on and the test can read
    // order while this item is held.
    while (!obj->gate.load())
        ExeSleep(1);
}
void ObjFinish(WorkObject*, void*) {}
std::vector<std::pair<uint32_t, char>> g_abandoned;  // id and request
// Takes the place of ObjRun for an item that is given up at exit. The text it returns names the
// object in the log line, which then speaks of a "probe item".
const char* ObjAbandon(WorkObject*, void* request, uint32_t id) {
    g_abandoned.push_back({id, (char)(uintptr_t)request});
    return "probe";
}
const WorkObjectOps s_ops = {ObjDestroy, ObjRun, ObjFinish, ObjAbandon};

TEST(WorkQueue, ItemsRunInOrderAndCanBeAwaited) {
    TestInFreshProcess([&] {
        ExeInitialize();
        TestObject obj;
        obj.ops = &s_ops;
        // The test's own reference. Queued items hold further ones, and while this one stays the
        // count cannot reach 0, so ObjDestroy is not called.
        obj.refs = 1;
        obj.gate = false;
        // With two workers and the gate shut, at most 'a' and 'b' are taken, and 'c' stays in the
        // queue.
        uint32_t first = WorkQueueAdd(&obj, (void*)'a');
        uint32_t second = WorkQueueAdd(&obj, (void*)'b');
        uint32_t third = WorkQueueAdd(&obj, (void*)'c');
        EXPECT_EQ(second, first + 1);
        EXPECT_EQ(third, first + 2);
        EXPECT_EQ(ExeWaitForItem(third, 0), 0u);   // queued: at once 0
        EXPECT_EQ(ExeWaitForItem(first, 20), 0u);  // held at the gate
        obj.gate = true;
        EXPECT_EQ(ExeWaitForItem(third, 5000), 1u);
        EXPECT_EQ(ExeWaitForItem(third, 0), 1u);  // already done
        EXPECT_EQ(ExeWaitForItem(first, 5000), 1u);  // items may finish out of order
        EXPECT_EQ(ExeWaitForItem(123456, 0), 1u);  // never queued
        {
            CritSectScope scope(&obj.lock);
            // Both workers take items, but one object's items start in queue order.
            EXPECT_EQ(obj.order, "abc");
        }
        // A wait for an item may end shortly before the worker drops that item's reference, so the
        // count gets about a second to come down.
        for (int i = 0; i < 500 && obj.refs.load() != 1; ++i)
            ExeSleep(2);
        EXPECT_EQ(obj.refs.load(), 1u);
        EXPECT_EQ(obj.destroyed.load(), 0);
    });
}

TEST(WorkQueue, DestroyDrainsTheQueueFirst) {
    TestInFreshProcess([&] {
        ExeInitialize();
        auto* obj = new TestObject;
        obj->ops = &s_ops;
        obj->refs = 1;
        obj->gate = false;  // no item ends before the queue holds the last references
        for (char c = 'a'; c < 'k'; ++c)
            WorkQueueAdd(obj, (void*)(uintptr_t)c);
        // Leaves the queued items as the sole holders, so the last of them to finish takes the
        // count to 0 and causes the one ObjDestroy call. That merely counts, which is why the test
        // still deletes the object.
        obj->refs.fetch_sub(1);
        obj->gate = true;
        IoApiGet()->destroy(5000);
        EXPECT_EQ(obj->order, "abcdefghij");
        EXPECT_EQ(obj->destroyed.load(), 1);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_RUNNING), 0u);
        delete obj;
    });
}

// Items that take a while without holding the work lock, so that both
// workers run them and destroy's checks are not held up by a worker waiting
// for the object.
void SlowRun(WorkObject* object, void* request, CritSect* workLock, uint32_t) {
    auto* obj = static_cast<TestObject*>(object);
    CritSectLeave(workLock);
    ExeSleep(40);
    // Taken for the append alone. Two workers finish in either order, so the test sorts the
    // letters before it compares them.
    CritSectScope scope(&obj->lock);
    obj->order += (char)(uintptr_t)request;
}
const WorkObjectOps s_slowOps = {ObjDestroy, SlowRun, ObjFinish, ObjAbandon};

TEST(WorkQueue, DestroyKeepsDrainingWhileItemsComplete) {
    TestInFreshProcess([&] {
        ExeInitialize();
        auto* obj = new TestObject;
        obj->ops = &s_slowOps;
        obj->refs = 1;
        std::string expected;
        for (char c = 'a'; c < 'a' + 20; ++c) {
            WorkQueueAdd(obj, (void*)(uintptr_t)c);
            expected += c;
        }
        obj->refs.fetch_sub(1);
        // Ten rounds of 40 ms make about 400 ms against a bound of 200: the bound limits how long
        // the queue may stand still, not the whole drain.
        IoApiGet()->destroy(200);  // 20 items of 40 ms on two workers: beyond the bound, but never standing still
        std::string done = obj->order;
        std::sort(done.begin(), done.end());
        EXPECT_EQ(done, expected);
        EXPECT_TRUE(g_abandoned.empty());
        EXPECT_EQ(obj->destroyed.load(), 1);
        EXPECT_EQ(ExePerfCounterGet(IOPERF_THREADS_RUNNING), 0u);
        delete obj;
    });
}

std::vector<std::string> g_lines;
void KeepLine(int, const char16_t* text) {
    char narrow[LOG_MAX_CHARS];
    OsStrToNarrow(narrow, text, sizeof(narrow));
    g_lines.push_back(narrow);
}
TEST(WorkQueue, QueueStandingStillAtExitCompletesTheRestWithAnError) {
    TestInFreshProcess([&] {
        g_reports = 0;
        ThreadsSetDeadlockReport(CountReport);
        ExeInitialize();
        static TestObject obj;  // outlives the test: hung workers still hold it
        obj.ops = &s_ops;
        obj.refs = 1;
        obj.gate = false;
        uint32_t ids[4];
        for (int i = 0; i < 4; ++i)
            ids[i] = WorkQueueAdd(&obj, (void*)(uintptr_t)('a' + i));
        // A worker hangs at the gate in 'a' (the other may take 'b' and hang too);
        // the rest never starts.
        auto started = [&] {
            // ObjRun appends its letter before it stops at the gate, so the length of order is the
            // number of items started.
            CritSectScope scope(&obj.lock);
            return obj.order.size();
        };
        for (int i = 0; i < 1000 && !started(); ++i)
            ExeSleep(2);
        ASSERT_GE(started(), 1u);
        // 2 is neither of the answers, 0 and 1, seen from ExeWaitForItem, so it would show a wait
        // that has not returned.
        std::atomic<uint32_t> waited{2};
        std::thread waiter([&] { waited = ExeWaitForItem(ids[3], 10000); });
        ExeSleep(20);
        LogSinkInstall(KeepLine);
        IoApiGet()->destroy(200);
        LogSinkRemove(KeepLine);
        waiter.join();
        // Read again, because the second worker may have taken 'b' since the first look. With 2
        // hung, 'c' and 'd' are abandoned under ids[2] and ids[3]; with 1 hung, 'b' is abandoned
        // too.
        const size_t hung = started();
        ASSERT_LE(hung, 2u);
        EXPECT_EQ(waited.load(), 1u);  // woken by the error completion
        ASSERT_EQ(g_abandoned.size(), 4 - hung);
        for (size_t i = 0; i < g_abandoned.size(); ++i)
            EXPECT_EQ(g_abandoned[i], std::make_pair(ids[hung + i], (char)('a' + hung + i)));
        // Abandoned items have given up their references: with 2 hung the count is 3.
        EXPECT_EQ(obj.refs.load(), 1 + hung);  // the opener's and the hung items'
        size_t logged = 0;
        for (const std::string& line : g_lines)
            if (line.find("probe item") != std::string::npos && line.find("not run at exit") != std::string::npos)
                ++logged;
        EXPECT_EQ(logged, 4 - hung);
        EXPECT_EQ(g_reports.load(), 1);  // the hung workers
        // Lets the hung workers finish and drop their references. The test's own one remains, so
        // the object is still not destroyed.
        obj.gate = true;
        for (int i = 0; i < 1000 && ExePerfCounterGet(IOPERF_THREADS_RUNNING); ++i)
            ExeSleep(2);
        EXPECT_EQ(obj.refs.load(), 1u);
        EXPECT_EQ(obj.destroyed.load(), 0);
    });
}

// What destroy sets stays set, so work queued later stops at an assertion instead of waiting for
// workers that have ended.
TEST(WorkQueueDeathTest, QueuingAfterDestroyIsAProgrammingError) {
    ExeInitialize();
    IoApiGet()->destroy(5000);
    TestObject obj;
    obj.ops = &s_ops;
    obj.refs = 1;
    EXPECT_DEATH(WorkQueueAdd(&obj, (void*)'a'), "s_destroying");
}

std::atomic<bool> g_hang{false};
// Hangs a worker outside any work item, so the queue is empty and destroy finds just a thread that
// does not end.
uint32_t HangingIdle(uint32_t, uint32_t) {
    while (g_hang.load())
        ExeSleep(1);
    return EXE_INFINITE;
}

TEST(WorkQueueDeathTest, HungWorkerEndsInADeadlockReport) {
    EXPECT_EXIT(
        {
            ThreadsSetDeadlockReport(TestReport);
            g_hang = true;
            ExeIdleProcAdd(HangingIdle);
            std::thread([] { ExeRun(); }).detach();  // wakes a worker, which hangs
            ExeSleep(50);
            IoApiGet()->destroy(200);
        },
        testing::ExitedWithCode(1), "Deadlock report: Deadlock on shutdown(.|\n)*W9xWorker");
}

// The idle role: one worker at a time runs the idle procedures; answering 0
// keeps the role, and the other worker serves the queue meanwhile.
std::atomic<int> g_idleCalls;
std::atomic<uint32_t> g_roleWorker;
std::atomic<bool> g_twoAtOnce;
std::atomic<int> g_inIdle;
uint32_t RoleIdle(uint32_t, uint32_t worker) {
    // A second worker inside at the same moment would raise the count to 2.
    if (++g_inIdle > 1)
        g_twoAtOnce = true;
    uint32_t expected = 0;
    // 0 means that no worker has had the role yet. The first caller puts its number in; for later
    // calls the exchange fails and the number stays.
    g_roleWorker.compare_exchange_strong(expected, worker);
    if (g_roleWorker.load() != worker)
        g_twoAtOnce = true;  // the role changed hands although it answered 0
    ++g_idleCalls;
    --g_inIdle;
    ExeSleep(1);
    return 0;
}

TEST(WorkQueue, IdleRoleStaysWithOneWorkerWhileTheOtherServesTheQueue) {
    TestInFreshProcess([&] {
        // Added before the workers start, so the role is there to take from the beginning.
        ExeIdleProcAdd(RoleIdle);
        ExeInitialize();
        TestObject obj;
        obj.ops = &s_ops;
        obj.refs = 1;
        std::thread waker([] { ExeRun(); });
        uint32_t id = WorkQueueAdd(&obj, (void*)'x');
        // One worker is kept by RoleIdle, which answers 0 every time, so the item can finish only
        // if the other one serves the queue.
        EXPECT_EQ(ExeWaitForItem(id, 5000), 1u);
        for (int i = 0; i < 1000 && g_idleCalls.load() < 50; ++i)
            ExeSleep(2);
        EXPECT_GE(g_idleCalls.load(), 50);
        EXPECT_FALSE(g_twoAtOnce.load());
        // Removed before destroy, as it would otherwise go on occupying a worker.
        ExeIdleProcRemove(RoleIdle);
        // ExeRun on the waker thread returns on this request; without it the join would not end.
        ExeRequestShutdown();
        waker.join();
        IoApiGet()->destroy(5000);
    });
}

}  // namespace
