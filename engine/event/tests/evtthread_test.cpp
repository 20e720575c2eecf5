// The event system on the worker back end: real threads, real clock.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/exeheap.h"
#include "base/os/exe/exeio.h"
#include "base/os/ospath.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtint.h"
#include "tests/support/testevent.h"

namespace {

std::atomic<EvtContext*> g_context;
std::thread::id g_contextThread;
std::atomic<bool> g_otherThread;
int g_updates;
uint32_t g_quitAfter = 20;
std::vector<uint8_t> g_data;

void CheckThread() {
    if (g_contextThread == std::thread::id())
        g_contextThread = std::this_thread::get_id();
    else if (g_contextThread != std::this_thread::get_id())
        g_otherThread = true;
}

void OnUpdate(const EventInfo*, const void*) {
    CheckThread();
    if (++g_updates == (int)g_quitAfter)
        EvtQuit();
}

void OnQuit(const EventInfo*, const void*) {
    CheckThread();
}

void OnCreate(const EventInfo*, const void* payload) {
    CheckThread();
    EvtCreateData create;
    memcpy(&create, payload, sizeof(create));
    auto* bytes = static_cast<const uint8_t*>(payload) + sizeof(create);
    g_data.assign(bytes, bytes + create.bytes);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    g_context = EventContextGetActive();
}

// Each test starts on the worker back end with no context run yet.
struct EventThreads : testing::Test {
    void SetUp() override {
        EventDriver::Begin();
        g_contextThread = std::thread::id();
        g_otherThread = false;
        g_updates = 0;
        g_quitAfter = 20;
        g_data.clear();
        g_context = nullptr;
    }
};

TEST_F(EventThreads, ContextRunsOnOneWorkerUntilQuit) {
    ASSERT_EQ(PropContextGet(), nullptr);
    const uint8_t data[] = {1, 2, 3, 4, 5};
    EvtContextCreate(OnCreate, sizeof(data), data, nullptr);
    ExeRun();  // returns once the last context ended
    EXPECT_EQ(g_data, std::vector<uint8_t>(data, data + sizeof(data)));
    EXPECT_EQ(g_updates, 20);
    EXPECT_FALSE(g_otherThread.load());
    EXPECT_NE(g_contextThread, std::this_thread::get_id());
}

// Posts from four threads arrive complete and in each thread's order.
constexpr uint32_t POSTERS = 4;
constexpr uint32_t POSTS = 3000;
uint32_t g_next[POSTERS];
uint32_t g_received;
std::atomic<bool> g_badPost;

void OnPost(const EventInfo*, const void* payload) {
    CheckThread();
    EvtPostData post;
    memcpy(&post, payload, sizeof(post));
    uint32_t body[2];
    if (post.bytes != sizeof(body) || post.channel >= POSTERS) {
        g_badPost = true;
        return;
    }
    memcpy(body, static_cast<const uint8_t*>(payload) + sizeof(post), sizeof(body));
    if (post.code != body[0] || body[0] != g_next[post.channel]++ || body[1] != ~post.code)
        g_badPost = true;
    if (++g_received == POSTERS * POSTS)
        EvtQuit();
}

void OnCreatePosts(const EventInfo* info, const void* payload) {
    OnCreate(info, payload);
    g_quitAfter = 0xFFFFFFFF;
    EvtRegisterHandler(EVENT_POST, OnPost, 0);
}

TEST_F(EventThreads, PostsFromFourThreadsArriveInOrder) {
    EvtContextCreate(OnCreatePosts, 0, nullptr, nullptr);
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < POSTERS; ++t) {
        posters.emplace_back([t] {
            while (!g_context.load())
                std::this_thread::yield();
            for (uint32_t i = 0; i < POSTS; ++i) {
                uint32_t body[2] = {i, ~i};
                while (!EvtPost(g_context.load(), t, i, body, sizeof(body)))
                    ADD_FAILURE() << "post refused";
            }
        });
    }
    ExeRun();
    for (auto& p : posters)
        p.join();
    EXPECT_EQ(g_received, POSTERS * POSTS);
    EXPECT_FALSE(g_badPost.load());
    EXPECT_FALSE(g_otherThread.load());
}

// Posters read the context's flags while its own thread sets others of them
// (ThreadSanitizer finds a plain word racing here).
std::atomic<uint32_t> g_flagPosts;

void OnUpdateFlags(const EventInfo*, const void*) {
    EvtDisablePacing();
}

void OnPostFlags(const EventInfo*, const void*) {
    if (g_flagPosts.fetch_add(1) + 1 == 2000)
        EvtQuit();
}

void OnCreateFlags(const EventInfo*, const void*) {
    EvtRegisterHandler(EVENT_UPDATE, OnUpdateFlags, 0);
    EvtRegisterHandler(EVENT_POST, OnPostFlags, 0);
    g_context = EventContextGetActive();
}

TEST_F(EventThreads, PostingReadsFlagsTheContextWrites) {
    EvtContextCreate(OnCreateFlags, 0, nullptr, nullptr);
    std::thread poster([] {
        while (!g_context.load())
            std::this_thread::yield();
        for (uint32_t i = 0; i < 2000; ++i) {
            EXPECT_TRUE(EvtPost(g_context.load(), 0, i, nullptr, 0));
            if (i % 16 == 0)
                std::this_thread::yield();
        }
    });
    ExeRun();
    poster.join();
    EXPECT_EQ(g_flagPosts.load(), 2000u);
}

// The sanitizers call these on every allocation and release; without a
// sanitizer there is no hook and the exhausted-heap case is skipped.
extern "C" __attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
extern "C" __attribute__((weak)) void __sanitizer_print_stack_trace();

// Once the heap is gone, its use on the crashing thread ends the child with
// 5: the report and the section that the context gives must do without it.
// (Other threads would block or fail on their own; they are not the report.)
std::atomic<bool> g_heapGone{false};
pthread_t g_crashingThread;
void HeapUsed(const char* what) {
    if (!g_heapGone.load() || !pthread_equal(pthread_self(), g_crashingThread))
        return;
    if (write(STDERR_FILENO, what, strlen(what)) < 0) {
    }
    if (__sanitizer_print_stack_trace)
        __sanitizer_print_stack_trace();
    _exit(5);
}
void MallocAfterExhaustion(const volatile void*, size_t) {
    HeapUsed("allocation after the heap ran out\n");
}
void FreeAfterExhaustion(const volatile void*) {
    HeapUsed("release after the heap ran out\n");
}

// Crashes inside an update handler: the report that each writes describes
// the game's context.
void OnUpdateAssert(const EventInfo*, const void*) {
    EvtSetMapId(42);
    ASSERTMSG(false, "probe assertion in an update");
}

void OnUpdateOutOfMemory(const EventInfo*, const void*) {
    EvtSetMapId(43);
    g_crashingThread = pthread_self();
    __sanitizer_install_malloc_and_free_hooks(MallocAfterExhaustion, FreeAfterExhaustion);
    g_heapGone = true;
    MemOutOfMemory("heap.cpp", 12);
}

EvtHandler g_crashHandler;
void OnCreateCrash(const EventInfo*, const void*) {
    EvtRegisterHandler(EVENT_UPDATE, g_crashHandler, 0);
}

std::string ReadCrashLog() {
    char16_t folder[260];
    ErrDumpGetFolder(folder, 260);
    char native[1024];
    if (!OsPathToNative(folder, native, sizeof(native)))
        return {};
    // The log grows with every run in the test home: read it whole, not by character.
    std::ifstream file(std::string(native) + "/Kelvasti.log", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return std::move(text).str();
}

// Runs a context whose update handler crashes; checks the report it wrote.
void ExpectGameContextSection(EvtHandler handler, const char* expression, const char* mapLine) {
    size_t before = ReadCrashLog().size();
    g_crashHandler = handler;
    EXPECT_EXIT(
        {
            EvtContextCreate(OnCreateCrash, 0, nullptr, nullptr);
            ExeRun();
        },
        testing::ExitedWithCode(1), expression);
    std::string log = ReadCrashLog();
    ASSERT_GT(log.size(), before);
    log = log.substr(before);
    size_t crash = log.find(std::string("Assertion: ") + expression + "\r\n");
    ASSERT_NE(crash, std::string::npos);
    size_t section = log.find(
        std::string("*--> Game Context <--*\r\n") + mapLine + "\r\nFlags: 0x41\r\nElapsedTime: 00:00:0", crash);
    EXPECT_NE(section, std::string::npos) << log.substr(crash, 400);
}

TEST(EventThreadsDeathTest, CrashInAContextRunWritesTheGameContext) {
    ExpectGameContextSection(OnUpdateAssert, "probe assertion in an update", "MapId: 42");
}

// The section is written from the crashing thread's own memory, so a report
// of an exhausted heap still has it.
TEST(EventThreadsDeathTest, GameContextSectionNeedsNoHeap) {
    if (!__sanitizer_install_malloc_and_free_hooks)
        GTEST_SKIP() << "no allocator hooks without a sanitizer";
    ExpectGameContextSection(OnUpdateOutOfMemory, "Out of memory", "MapId: 43");
}

// A module destroyed after the event context (a lower slot) that crashes:
// its report must not read the context that is already gone.
void* ProbeSlotCreate() {
    static int s_probe;
    return &s_probe;
}
void ProbeSlotDestroy(void*) {
    ASSERTMSG(false, "probe destroyer after the context");
}
void OnCreateQuit(const EventInfo*, const void*) {
    EvtContextQuit();
}

TEST(EventThreadsDeathTest, CrashAfterTheContextIsGoneHasNoGameContext) {
    size_t before = ReadCrashLog().size();
    EXPECT_EXIT(
        {
            PropRegister(PROP_SLOT_AGENT, ProbeSlotCreate);
            PropRegisterDestroy(PROP_SLOT_AGENT, ProbeSlotDestroy);
            EvtContextCreate(OnCreateQuit, 0, nullptr, nullptr);
            ExeRun();       // returns once the context is gone
            ExeSleep(10000);  // while the worker reports
        },
        testing::ExitedWithCode(1), "probe destroyer after the context");
    std::string log = ReadCrashLog();
    ASSERT_GT(log.size(), before);
    log = log.substr(before);
    size_t crash = log.find("Assertion: probe destroyer after the context\r\n");
    ASSERT_NE(crash, std::string::npos);
    // Tests running beside this one append their own reports to the log.
    size_t next = log.find("*--> Crash <--*", crash);
    std::string report = log.substr(crash, next == std::string::npos ? next : next - crash);
    EXPECT_EQ(report.find("*--> Game Context <--*"), std::string::npos);
}

// With a cap of 60 frames per second, frames start at least 16 666 us apart.
std::vector<uint64_t> g_frameStamps;

void OnUpdateFrames(const EventInfo*, const void*) {
    g_frameStamps.push_back(EventContextGetActive()->frameStamp);
    if (g_frameStamps.size() == 12)
        EvtQuit();
}

void OnCreateFrames(const EventInfo*, const void*) {
    EvtSetFrameRate(60);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdateFrames, 0);
}

TEST_F(EventThreads, FrameCapPacesTheFrames) {
    EvtContextCreate(OnCreateFrames, 0, nullptr, nullptr);
    uint64_t start = ExePerfCounterValue();
    ExeRun();
    double seconds = (double)(ExePerfCounterValue() - start) / (double)ExePerfCounterFrequency();
    ASSERT_EQ(g_frameStamps.size(), 12u);
    for (size_t i = 1; i < g_frameStamps.size(); ++i) {
        uint64_t us = (g_frameStamps[i] - g_frameStamps[i - 1]) * 1000000 / ExePerfCounterFrequency();
        EXPECT_GE(us, 16666u) << i;
    }
    EXPECT_GE(seconds, 12 * 0.016666);
}

// Frames nobody can see come at most at the unseen rate, whatever the cap;
// once seen again the cap alone paces them.
void OnUpdateUnseen(const EventInfo*, const void*) {
    g_frameStamps.push_back(EventContextGetActive()->frameStamp);
    if (g_frameStamps.size() == 4)
        EvtSetUnseenFrameRate(0);
    if (g_frameStamps.size() == 10)
        EvtQuit();
}

void OnCreateUnseen(const EventInfo*, const void*) {
    EvtSetFrameRate(60);
    EvtSetUnseenFrameRate(10);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdateUnseen, 0);
}

TEST_F(EventThreads, UnseenFramesComeAtTheUnseenRate) {
    g_frameStamps.clear();
    EvtContextCreate(OnCreateUnseen, 0, nullptr, nullptr);
    ExeRun();
    EvtSetUnseenFrameRate(0);
    EvtSetFrameRate(0);
    ASSERT_EQ(g_frameStamps.size(), 10u);
    std::vector<uint64_t> us;
    for (size_t i = 1; i < g_frameStamps.size(); ++i)
        us.push_back((g_frameStamps[i] - g_frameStamps[i - 1]) * 1000000 / ExePerfCounterFrequency());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_GE(us[i], 100000u) << i;
    for (size_t i = 3; i < us.size(); ++i)
        EXPECT_GE(us[i], 16666u) << i;
    g_frameStamps.clear();
}

// Between capped frames the workers wait on their events: the process
// spends little processor time per frame, however long the frames last.
uint32_t g_idleFrames;

void OnUpdateIdle(const EventInfo*, const void*) {
    if (++g_idleFrames == 90)
        EvtQuit();
}

void OnCreateIdle(const EventInfo*, const void*) {
    EvtSetFrameRate(60);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdateIdle, 0);
}

uint64_t ProcessCpuMicroseconds() {
    rusage use;
    getrusage(RUSAGE_SELF, &use);
    return (uint64_t)(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000000 + use.ru_utime.tv_usec +
           use.ru_stime.tv_usec;
}

TEST_F(EventThreads, CappedFramesLeaveTheProcessorIdleBetweenThem) {
    g_idleFrames = 0;
    EvtContextCreate(OnCreateIdle, 0, nullptr, nullptr);
    uint64_t before = ProcessCpuMicroseconds();
    ExeRun();
    uint64_t spent = ProcessCpuMicroseconds() - before;
    EvtSetFrameRate(0);
    ASSERT_EQ(g_idleFrames, 90u);
    // A frame period is 16,666 us; the worker sleeps until each frame is
    // due, in one wait, rather than in steps and spinning.
    EXPECT_LT(spent / 90, 1000u) << spent << " us over 90 frames";
}

}  // namespace

namespace {

// Two contexts bound to different workers: the idle role passes between the
// workers, so both keep running.
std::atomic<int> g_runs[3];
std::atomic<bool> g_wrongWorker;
thread_local uint32_t t_boundTo;

void OnUpdateBound(const EventInfo*, const void*) {
    uint32_t worker = EventContextGetActive()->worker;
    if (t_boundTo && t_boundTo != worker)
        g_wrongWorker = true;
    t_boundTo = worker;
    if (++g_runs[worker] == 30 && g_runs[3 - worker].load() >= 30)
        EvtQuit();
    else if (g_runs[worker] > 30 && g_runs[3 - worker].load() >= 30)
        EvtQuit();
}

template <uint32_t Worker>
void OnCreateBound(const EventInfo*, const void*) {
    EventContextGetActive()->worker = Worker;
    EvtRegisterHandler(EVENT_UPDATE, OnUpdateBound, 0);
}

TEST_F(EventThreads, ContextsBoundToDifferentWorkersBothRun) {
    std::thread guard([] {
        for (int i = 0; i < 1000 && (g_runs[1].load() < 30 || g_runs[2].load() < 30); ++i)
            ExeSleep(10);
        if (g_runs[1].load() < 30 || g_runs[2].load() < 30) {
            fprintf(stderr, "starved: %d %d\n", g_runs[1].load(), g_runs[2].load());
            std::_Exit(1);
        }
    });
    EvtContextCreate(OnCreateBound<1>, 0, nullptr, nullptr);
    EvtContextCreate(OnCreateBound<2>, 0, nullptr, nullptr);
    ExeRun();
    guard.join();
    EXPECT_GE(g_runs[1].load(), 30);
    EXPECT_GE(g_runs[2].load(), 30);
    EXPECT_FALSE(g_wrongWorker.load());
}

}  // namespace
