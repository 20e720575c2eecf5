// The event system driven by hand: no workers, a test clock, and the
// scheduler called directly.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/evtapi.h"
#include "engine/event/evtint.h"

namespace {

// Atomic because the tests write it while TestClock reads it through the time source. Step is the
// usual way to move it, so time stands still between steps unless a test advances it.
std::atomic<uint32_t> g_clock;
uint32_t TestClock() {
    return g_clock.load();
}
int g_shutdowns;
void CountShutdown() {
    ++g_shutdowns;
}

// The handlers below append one line per event, and tests compare the whole list, so both a
// missing event and an extra or reordered one fail.
std::vector<std::string> g_log;
// Borrowed pointer, set by OnCreate and valid only until the context ends. Tests read it between
// the creating step and the step that handles the quit.
EvtContext* g_context;
std::vector<uint8_t> g_createData;
uint32_t g_createMode;
// Extra work for OnCreate, run inside the new context. It is a plain function pointer, so the
// lambdas assigned to it cannot capture; results have to go through the globals here. Set it
// before the step that runs the creation.
void (*g_onCreate)();

void Note(const std::string& text) {
    g_log.push_back(text);
}

// The payload is a bare 32-bit time step in milliseconds. It is copied out with memcpy, so no
// alignment is assumed.
void OnUpdate(const EventInfo* info, const void* payload) {
    uint32_t dt;
    memcpy(&dt, payload, 4);
    EXPECT_EQ(info->bytes, 4u);
    Note("update " + std::to_string(dt));
}
void OnRender(const EventInfo* info, const void*) {
    EXPECT_TRUE(info->extra);
    Note("render");
}
void OnQuit(const EventInfo*, const void*) {
    Note("quit");
}
// The payload is an EvtPostData header followed directly by post.bytes bytes of data, so the event
// size is the sum of both. The log shows code, channel, size: EvtPost(c, 3, 7, data, 3) gives
// "post 7/3/3".
void OnPost(const EventInfo* info, const void* payload) {
    EvtPostData post;
    memcpy(&post, payload, sizeof(post));
    EXPECT_EQ(info->bytes, sizeof(post) + post.bytes);
    Note("post " + std::to_string(post.code) + "/" + std::to_string(post.channel) + "/" +
         std::to_string(post.bytes));
}

// Runs inside the first scheduler call after Create, not inside Create itself. The four handlers
// have to be registered here, while the context is active, for later steps to log anything. The
// hook comes last, so it can add handlers on top of these.
void OnCreate(const EventInfo* info, const void* payload) {
    g_context = EventContextGetActive();
    g_createMode = info->mode;
    EvtCreateData create;
    memcpy(&create, payload, sizeof(create));
    EXPECT_EQ(info->bytes, sizeof(create) + create.bytes);
    EXPECT_EQ(create.ms, TimeGet());  // the context's time starts at creation
    auto* bytes = static_cast<const uint8_t*>(payload) + sizeof(create);
    g_createData.assign(bytes, bytes + create.bytes);
    EvtRegisterHandler(EVENT_UPDATE, OnUpdate, 0);
    EvtRegisterHandler(EVENT_RENDER, OnRender, 0);
    EvtRegisterHandler(EVENT_QUIT, OnQuit, 0);
    EvtRegisterHandler(EVENT_POST, OnPost, 0);
    Note("create");
    if (g_onCreate)
        g_onCreate();
}

// Quit state and contexts outlive a single test, so a test that creates a context also ends it,
// usually with EvtQuit and one more step. A context left behind would be run by the next test's
// steps.
struct EventFixture : testing::Test {
    // Copied when the fixture is constructed, before SetUp replaces any entry, so TearDown can put
    // the real table back.
    IoApi m_saved = *IoApiGet();
    void SetUp() override {
        EvtQuitResetForTests();
        g_shutdowns = 0;
        g_log.clear();
        g_context = nullptr;
        g_onCreate = nullptr;
        // Starts from the current table and replaces three entries, leaving the others as they
        // were. Shut-down requests are counted instead of carried out, and sleeping returns at
        // once.
        IoApi api = *IoApiGet();
        api.initialize = [] {};
        api.requestShutdown = CountShutdown;
        api.sleep = [](uint32_t) {};
        IoApiSet(api);
        g_clock = 0xFFFFF000u;  // the context meets a wrap
        ExeTimeSetSource(TestClock);
        // The tests count on a context being due again in the same millisecond: two Step(0) calls
        // in a row run it twice, the second with "update 0".
        EvtSetFrameRate(0);
    }
    void TearDown() override {
        ExeTimeSetSource(nullptr);
        IoApiSet(m_saved);
    }
    // Moves the clock, then makes one scheduler call as worker 1. In these tests the result is 0
    // when a context was run and 0xFFFFFFFF when none is left.
    static uint32_t Step(uint32_t ms) {
        g_clock += ms;
        return EvtSchedule(g_clock, 1);
    }
    // Only queues the context; OnCreate runs in a later step. The size includes the terminating
    // zero, 6 bytes, which lets a test read g_createData as a C string. The local array is gone by
    // then, so the data has to reach OnCreate as a copy.
    static void Create() {
        const char data[] = "hello";
        EvtContextCreate(OnCreate, sizeof(data), data, nullptr);
    }
};

TEST_F(EventFixture, CreateThenUpdateRenderAndQuit) {
    Create();
    EXPECT_EQ(PropContextGet(), nullptr);
    EXPECT_EQ(Step(0), 0u);
    EXPECT_EQ(std::string((const char*)g_createData.data()), "hello");
    EXPECT_EQ(g_createMode, EVENT_MODE_SOURCE);
    EXPECT_EQ(g_log, (std::vector<std::string>{"create"}));
    EXPECT_EQ(PropContextGet(), nullptr);  // cleared after the run
    g_log.clear();
    Step(0);     // dt 0 at the same millisecond
    Step(16);
    Step(1000000);  // a long stall is capped
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0", "render", "update 16", "render", "update 600000",
                                               "render"}));
    // Context time adds up the capped steps, 0 + 16 + 600000 = 600016, while the clock moved
    // 1000016. The clock also passed zero, being 4096 ms short of it at the start, so this holds
    // only with unsigned 32-bit arithmetic.
    EXPECT_EQ(g_context->time, g_context->startTime + 600016);
    g_log.clear();
    // Quit from outside: handlers see EVENT_QUIT once, then the context ends.
    EvtQuit();
    EXPECT_EQ(g_shutdowns, 0);
    EXPECT_EQ(Step(1), 0u);  // it met an interactive context in this call
    // The run that handles an outside quit delivers neither an update nor a render, unlike
    // EvtContextQuit, where the update and earlier posts still come first.
    EXPECT_EQ(g_log, (std::vector<std::string>{"quit"}));
    EXPECT_EQ(g_shutdowns, 1);  // the last context requested shut-down
    EXPECT_EQ(Step(1), 0xFFFFFFFFu);
}

TEST_F(EventFixture, QuitWithoutContextRequestsShutdownAtOnce) {
    EvtQuit();
    EXPECT_EQ(g_shutdowns, 1);
}

TEST_F(EventFixture, ContextQuitClosesTheQueue) {
    g_onCreate = [] {
        const char data[] = "abc";
        // Accepted and queued: events posted during creation wait for the next run, which is why
        // the first step below logs only "create".
        EXPECT_EQ(EvtPost(EventContextGetActive(), 3, 7, data, 3), 1u);
        EvtContextQuit();
        EXPECT_EQ(EvtPost(EventContextGetActive(), 3, 8, data, 3), 0u);
    };
    Create();
    Step(0);
    g_onCreate = nullptr;
    EXPECT_EQ(g_shutdowns, 0);
    Step(0);
    // The post before the quit and the quit itself are still dispatched; no
    // render follows in that run, and the context is gone after it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"create", "update 0", "post 7/3/3", "quit"}));
    EXPECT_EQ(g_shutdowns, 1);
}

TEST_F(EventFixture, ContextAfterQuitEndsAtOnce) {
    Create();
    Step(0);
    EvtQuit();
    Step(1);
    g_log.clear();
    Create();  // would never run: ends at once
    // One request came from the first context's end and the second from Create itself, since
    // quitting stays in force until SetUp resets it.
    EXPECT_EQ(g_shutdowns, 2);
    EXPECT_EQ(Step(1), 0xFFFFFFFFu);
    EXPECT_TRUE(g_log.empty());
}

// A context posted to while it runs is not run again in the same call.
void PostToSelf(const EventInfo*, const void*) {
    EvtPost(EventContextGetActive(), 1, 1, nullptr, 0);
    EvtContextWake(EventContextGetActive());
}

TEST_F(EventFixture, OneRunPerSchedulerCall) {
    // Priority 5 puts PostToSelf ahead of OnUpdate, yet the log shows the update first: the post
    // is queued and dispatched only after the update's handlers are done. A second run in the same
    // call would post again and log a second update.
    g_onCreate = [] { EvtRegisterHandler(EVENT_UPDATE, PostToSelf, 5); };
    Create();
    Step(0);
    g_onCreate = nullptr;
    g_log.clear();
    Step(1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 1", "post 1/1/0", "render"}));
    g_log.clear();
    Step(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0", "post 1/1/0", "render"}));
    EvtQuit();
    Step(1);
}

TEST_F(EventFixture, ContextStaysWithTheWorkerThatFirstRanIt) {
    Create();
    g_clock += 1;
    EXPECT_EQ(EvtSchedule(g_clock, 2), 0u);
    g_log.clear();
    EXPECT_EQ(EvtSchedule(g_clock, 1), 1u);  // belongs to the other worker
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(EvtSchedule(g_clock, 2), 0u);
    // The clock has not moved since worker 2 ran the creation, so the step is 0. The refused call
    // by worker 1 left no trace in it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0", "render"}));
    EvtQuit();
    // Has to be worker 2 again, because worker 1 would pass the context over and leave it alive.
    EvtSchedule(g_clock, 2);
}

// Handlers: priority order, stop, and changes during a dispatch.
std::vector<std::string> g_calls;
void HandlerLate(const EventInfo*, const void*) {
    g_calls.push_back("late");
}
void HandlerA(const EventInfo*, const void*) {
    g_calls.push_back("a");
}
// Changes the handler list from inside its own dispatch. HandlerLate has priority -5, below the
// current 0, so the same dispatch still reaches it; from the next one on, HandlerB is gone.
void HandlerB(const EventInfo*, const void*) {
    g_calls.push_back("b");
    EvtRegisterHandler(EVENT_APP_MESSAGE, HandlerLate, -5);  // behind the cursor: called now
    EvtUnregisterHandler(EVENT_APP_MESSAGE, HandlerB);     // removing itself is safe
}
void HandlerHigh(const EventInfo*, const void*) {
    g_calls.push_back("high");
}
void HandlerStop(const EventInfo* info, const void*) {
    g_calls.push_back("stop");
    *info->stop = 1;
}
// Counts calls of HandlerNested and is not lowered on return, so only the first call dispatches
// again and the recursion stops at depth two.
int g_depth;
void HandlerNested(const EventInfo*, const void*) {
    g_calls.push_back("nested");
    if (!g_depth++)
        EvtDispatchHandlers(EventContextGetActive(), 0, EVENT_APP_MESSAGE, 0, nullptr, nullptr);
}

TEST_F(EventFixture, HandlerOrderStopAndCursor) {
    g_onCreate = [] {
        EvtRegisterHandler(EVENT_APP_MESSAGE, HandlerA, 0);
        EvtRegisterHandler(EVENT_APP_MESSAGE, HandlerB, 0);
        EvtRegisterHandler(EVENT_APP_MESSAGE, HandlerHigh, 1);
        EvtContext* c = EventContextGetActive();
        EvtDispatchHandlers(c, 0, EVENT_APP_MESSAGE, 0, nullptr, nullptr);
        // Higher priority goes first, and equal priorities keep their registration order, hence
        // "a" before "b".
        EXPECT_EQ(g_calls, (std::vector<std::string>{"high", "a", "b", "late"}));
        g_calls.clear();
        EvtDispatchHandlers(c, 0, EVENT_APP_MESSAGE, 0, nullptr, nullptr);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"high", "a", "late"}));
        // A stop keeps lower priorities from the event.
        EvtRegisterHandler(EVENT_APP_MESSAGE, HandlerStop, 0);
        g_calls.clear();
        EvtDispatchHandlers(c, 0, EVENT_APP_MESSAGE, 0, nullptr, nullptr);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"high", "a", "stop"}));
        EvtUnregisterHandler(EVENT_APP_MESSAGE, HandlerStop);
        // A nested dispatch of the same id ends at the outer cursor.
        EvtRegisterHandler(EVENT_APP_MESSAGE, HandlerNested, 2);
        g_calls.clear();
        EvtDispatchHandlers(c, 0, EVENT_APP_MESSAGE, 0, nullptr, nullptr);
        // The inner dispatch calls "nested" again and then runs through the rest of the list. The
        // outer one has nothing left afterwards, so "high", "a" and "late" appear once, not twice.
        EXPECT_EQ(g_calls, (std::vector<std::string>{"nested", "nested", "high", "a", "late"}));
    };
    Create();
    Step(0);
    g_onCreate = nullptr;
    EvtQuit();
    Step(1);
}

// Context timers run on the context's own time.
std::vector<std::pair<uint32_t, float>> g_timers;
// Timers come straight to their own function, told apart by param. The stop pointer is null here,
// so a timer handler must not write through it as HandlerStop does.
void OnTimer(const EventInfo* info, const void* payload) {
    EXPECT_EQ(info->id, (uint32_t)EVENT_TIMER);
    EXPECT_EQ(info->stop, nullptr);
    EvtTimerData data;
    memcpy(&data, payload, sizeof(data));
    g_timers.emplace_back(data.param, data.elapsed);
    if (data.param == 1)
        EvtSetTimer(0.0f, OnTimer, 11);  // already due: fires in the same loop
}

TEST_F(EventFixture, TimersFireAtTheirContextTimes) {
    g_onCreate = [] {
        EvtSetTimer(0.0005f, OnTimer, 1);
        EvtSetTimer(1.5f, OnTimer, 2);
        EvtSetTimer(0.25f, OnTimer, 3);
        EvtSetTimer(0.1f, OnTimer, 4);
        EvtKillTimer(OnTimer, 4);
    };
    Create();
    Step(0);
    g_onCreate = nullptr;
    Step(0);
    // 0.0005 s is less than a millisecond and is due at 0 ms, so timer 1 fires in the first run
    // after creation with an elapsed time of 0.
    EXPECT_EQ(g_timers, (std::vector<std::pair<uint32_t, float>>{{1, 0.0f}, {11, 0.0f}}));
    g_timers.clear();
    Step(249);
    EXPECT_TRUE(g_timers.empty());
    Step(2);
    // At 249 ms the 250 ms timer is not due; at 251 ms it fires and reports the real 0.251 s, not
    // the requested 0.25. Timer 4, due at 100 ms, was killed and stays silent.
    EXPECT_EQ(g_timers, (std::vector<std::pair<uint32_t, float>>{{3, 0.251f}}));
    g_timers.clear();
    Step(1248);
    EXPECT_TRUE(g_timers.empty());
    Step(1);
    // 251 + 1248 = 1499 ms is one short of 1.5 s; the next millisecond fires it exactly on time.
    EXPECT_EQ(g_timers, (std::vector<std::pair<uint32_t, float>>{{2, 1.5f}}));
    EvtQuit();
    Step(1);
}

TEST_F(EventFixture, PostPayloadsAndChunks) {
    g_onCreate = [] {
        EvtContext* c = EventContextGetActive();
        std::vector<uint8_t> big(10000, 0x5A);
        EXPECT_EQ(EvtPost(c, 0, 1, big.data(), (uint32_t)big.size()), 1u);
        // The post needs 10000 bytes plus its 12-byte header, so the queue adds a chunk big enough
        // to hold it in one piece: 10240 is ten times 1024.
        EXPECT_EQ(c->queue.chunks.Tail()->capacity, 10240u);
        // Beyond the 16-bit size field: refused rather than cut.
        std::vector<uint8_t> huge(0x10000, 0);
        EXPECT_EQ(EvtPost(c, 0, 2, huge.data(), (uint32_t)huge.size()), 0u);
        // The 12-byte post header counts towards the size: 65523 + 12 = 65535 just fits in 16
        // bits, while one byte more, on the next line, is refused with 0.
        EXPECT_EQ(EvtPost(c, 0, 3, huge.data(), 0xFFFF - 12), 1u);
        EXPECT_EQ(EvtPost(c, 0, 4, huge.data(), 0xFFFF - 11), 0u);
    };
    Create();
    Step(0);
    g_onCreate = nullptr;
    g_log.clear();
    Step(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0", "post 1/0/10000", "post 3/0/65523", "render"}));
    EvtQuit();
    Step(1);
}

TEST_F(EventFixture, CompletionsOfALiveContextAreQueuedNotDispatched) {
    Create();
    Step(0);
    EvtPostCompletion(g_context, 5);
    EXPECT_FALSE(EvtQueueIsEmpty(&g_context->queue));
    g_log.clear();
    Step(0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update 0", "render"}));
    // The run takes the completion off the queue even though nothing about it reaches the log.
    EXPECT_TRUE(EvtQueueIsEmpty(&g_context->queue));
    EvtQuit();
    Step(1);
}

TEST_F(EventFixture, CrashSectionDescribesTheGameContext) {
    char text[64];
    EXPECT_FALSE(EvtCrashSection(text, sizeof(text)));  // no context on this thread
    g_onCreate = [] { EvtSetMapId(77); };
    Create();
    Step(0);
    g_onCreate = nullptr;
    // 12307000 ms in one step. The update is capped at 600000, but the section reports 03:25:07,
    // so its elapsed time does not come from the capped context time.
    Step(3 * 3600000 + 25 * 60000 + 7000);
    // The scheduler clears the thread's property context after a run, so code that looks up the
    // current context needs it set by hand. It is cleared again before the next scheduler call.
    PropContextSet(g_context->property);
    ASSERT_TRUE(EvtCrashSection(text, sizeof(text)));
    PropContextSet(nullptr);
    EXPECT_STREQ(text, "MapId: 77\r\nFlags: 0x41\r\nElapsedTime: 03:25:07\r\n");
    EvtQuit();
    Step(1);
}

// A playback context drops channel-0 posts and collects completions; the
// one it waits for wakes it.
TEST_F(EventFixture, PlaybackPostsAndCompletions) {
    Create();
    Step(0);
    g_context->flags |= EVT_FLAG_PLAYBACK;
    // Returns 1 like an accepted post although nothing is queued, so a caller cannot tell from the
    // result that it was dropped.
    EXPECT_EQ(EvtPost(g_context, 0, 1, nullptr, 0), 1u);
    EXPECT_TRUE(EvtQueueIsEmpty(&g_context->queue));
    EXPECT_EQ(EvtPost(g_context, 4, 1, nullptr, 0), 1u);
    EXPECT_FALSE(EvtQueueIsEmpty(&g_context->queue));
    g_context->awaitedCompletion = 9;
    // Puts the next run 500 ms ahead so that a wake shows: completion 3 leaves the time alone, and
    // completion 9, the awaited one, pulls it back to the present.
    g_context->schedule.m_time = g_clock + 500;
    EvtPostCompletion(g_context, 3);
    EXPECT_EQ(g_context->schedule.m_time, g_clock + 500);
    EvtPostCompletion(g_context, 9);
    EXPECT_EQ(g_context->schedule.m_time, g_clock.load());
    EXPECT_TRUE(BitArrayTest(&g_context->completionBits, 3));
    EXPECT_TRUE(BitArrayTest(&g_context->completionBits, 9));
    EXPECT_FALSE(BitArrayTest(&g_context->completionBits, 4));
    PropContextSet(g_context->property);
    EvtQuit();  // ignored inside a playback context
    PropContextSet(nullptr);
    EXPECT_EQ(g_shutdowns, 0);
    // Makes it an ordinary context again, so the quit that follows ends it and requests the
    // shut-down.
    g_context->flags &= ~EVT_FLAG_PLAYBACK;
    EvtQuit();
    Step(1);
    EXPECT_EQ(g_shutdowns, 1);
}

TEST_F(EventFixture, ProgrammingErrors) {
    Create();
    Step(0);
    // A current context is needed for the next checks, so that each call fails on its own bad
    // argument. It also makes Create fail, since a context may not be created from inside another.
    // EXPECT_DEATH runs each call in a child process, so this one's state survives.
    PropContextSet(g_context->property);
    EXPECT_DEATH(EvtRegisterHandler(EVENT_TIMER, OnQuit, 0), "id != EVENT_TIMER");
    EXPECT_DEATH(EvtRegisterHandler(EVENTS, OnQuit, 0), "id < EVENTS");
    EXPECT_DEATH(EvtRegisterHandler(EVENT_QUIT, nullptr, 0), "handler");
    EXPECT_DEATH(Create(), "!PropContextGet\\(\\)");
    // The remaining checks need no current context; EvtSetTimer fails for exactly that reason.
    // Worker id 0 is not a valid thread id.
    PropContextSet(nullptr);
    EXPECT_DEATH(EvtSchedule(0, 0), "threadId");
    EXPECT_DEATH(EvtSetTimer(1.0f, OnTimer, 0), "PropContextGet\\(\\)");
    EXPECT_DEATH(EvtPost(nullptr, 0, 0, nullptr, 0), "context");
    EvtQuit();
    Step(1);
}

}  // namespace
