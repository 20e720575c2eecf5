/*
 * Steps a single event context from the test thread: each step moves a fake clock and schedules
 * the context once. Work that must run inside the context is queued and picked up by its update
 * handler, while a second handler records posted messages for later checks. Posts reported by the
 * network layer raise a counter under a lock, which lets a waiting test sleep in real time until
 * something new arrives. The context lasts for the whole process, but the archive, log capture and
 * peer belong to one test, so teardown stops the network layer before releasing them.
 */
#include "net/gamelib/tests/gctest.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/os/exe/exeio.h"
#include "base/os/osstr.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/gr/fake/grperffake.h"
#include "net/gamelib/gctrans.h"
#include "engine/event/evtint.h"
#include "param/param.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlogsink.h"
#include "ui/fake/uirootfake.h"

// The socket back end's own stop: these tests run no workers, so the
// operation table's destroy would leave the socket thread running.
void W9xSocketStop();

namespace {

using Clock = std::chrono::steady_clock;

// Registered by address in SetUp, so it has to outlive every test.
const FileArchiveApi s_memoryApi = TestArchiveApi();
HArchive s_archive;

// ------------------------------------------------------------ context

std::atomic<uint32_t> s_clock{0xFFFF0000u};  // meets a wrap early
// From its start value the clock has 65536 ms to go before it wraps to 0.
uint32_t TestClock() {
    return s_clock.load();
}

// Set by OnCreate and cleared at the end of the process; a null value means there is no context to
// step.
EvtContext* s_context;
std::vector<std::function<void()>> s_actions;
std::vector<SpiedPost> s_spied;

std::mutex s_postLock;
std::condition_variable s_posted;
uint32_t s_posts;

// A counter rather than a flag lets a waiter compare against its own earlier reading, so a post
// that came before the wait is not lost.
void NotePost() {
    std::lock_guard<std::mutex> guard(s_postLock);
    ++s_posts;
    s_posted.notify_all();
}

// The list is swapped out first, so an action may queue another without disturbing the loop; the
// new one waits for the next update.
void RunActions(const EventInfo*, const void*) {
    std::vector<std::function<void()>> actions;
    actions.swap(s_actions);
    for (auto& action : actions)
        action();
}

void SpyPosts(const EventInfo* info, const void* payload) {
    EvtPostData post;
    memcpy(&post, payload, sizeof(post));
    const uint8_t* data = (const uint8_t*)payload + sizeof(post);
    // A message whose announced length exceeds the event's own bytes is left unrecorded, which
    // keeps the copy within the payload.
    if (info->bytes >= sizeof(post) + post.bytes)
        s_spied.push_back({post.code, post.channel, Bytes(data, data + post.bytes)});
}

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
    EvtRegisterHandler(EVENT_UPDATE, RunActions, 100);
    EvtRegisterHandler(EVENT_POST, SpyPosts, 100);
    UiRootFakeInstall();
}

void RunContext(uint32_t ms) {
    s_clock += ms;
    EvtSchedule(s_clock, 1);
}

// One context for the whole process: an interactive context that ends
// stops the event system for good.
class ContextEnvironment : public testing::Environment {
public:
    void TearDown() override {
        if (!s_context)
            return;
        // The quit request must run inside the context, so it goes through the queue: the first
        // pass executes it and the second gives the context another turn to finish.
        s_actions.push_back([] { EvtContextQuit(); });
        RunContext(0);
        RunContext(0);
        s_context = nullptr;
        ExeTimeSetSource(nullptr);
        // Without workers the operation table's destroy leaves these.
        W9xSocketStop();
        ExeLookupShutdown(EXE_EXIT_TIMEOUT_MS);
    }
};

// Registered during static initialisation, before the tests run. The test framework owns the
// object and deletes it.
testing::Environment* const s_environment = testing::AddGlobalTestEnvironment(new ContextEnvironment);

void EnsureContext() {
    if (s_context)
        return;
    // No worker threads: the test thread is the context's worker.
    IoApi api = *IoApiGet();
    // Works on a copy of the current table, so the entries other than these two keep their
    // behaviour. It is installed before the context is created.
    api.initialize = [] {};
    api.requestShutdown = [] {};
    IoApiSet(api);
    ExeTimeSetSource(TestClock);
    EvtSetFrameRate(0);
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    RunContext(0);
    ASSERT_TRUE(s_context);
}

}  // namespace

void TestArchivePut(uint32_t fileId, uint8_t stream, const Bytes& bytes) {
    int error = 0;
    HFile file = FileOpenArchive(s_archive, fileId, stream, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

bool TestArchiveGet(uint32_t fileId, uint8_t stream, Bytes* bytes) {
    return TestArchiveRead(s_archive, fileId, stream, bytes);
}

std::vector<std::string> LoggedLines() {
    return LogCaptureAllLines();
}

bool Logged(const std::string& line) {
    return LogCaptureAllCount(line) > 0;
}

int LoggedCount(const std::string& line) {
    return LogCaptureAllCount(line);
}

int LoggedContaining(const std::string& text) {
    return LogCaptureAllContaining(text);
}

// Answers 0 when fewer than four bytes remain at the offset, so check the size where a real 0
// matters.
uint32_t LoadU32(const Bytes& bytes, size_t offset) {
    uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        memcpy(&value, bytes.data() + offset, 4);
    return value;
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

uint32_t ZlibCrc(const Bytes& bytes) {
    return (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size());
}

// The flag stays set after the call, so a later lookup builds the same name that Startup
// overrides.
std::string AuthHostName() {
    ParamSetFlag(PARAM_FLAG_FQDN, 1);
    char16_t wide[128];
    GcConnAuthHostName(wide, 128);
    char narrow[256];
    OsStrToNarrow(narrow, wide, sizeof(narrow));
    return narrow;
}

void GcTest::SetUp() {
    EnsureContext();
    LogCaptureAllClear();
    ASSERT_TRUE(LogCaptureAllInstall());
    // Must come before ArchiveOpen, so that the path below is opened in memory.
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    s_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(s_archive);
    ArchiveSetDefault(s_archive);
    GrPerfFakeReset();
    ClearRecords();
    GcConnSetPostHook(NotePost);
}

void GcTest::TearDown() {
    // The network layer goes first, while its peer and archive still exist.
    if (m_started)
        Shutdown();
    m_peer.Kill();
    GcConnSetPostHook(nullptr);
    ExeLookupClearOverrides();
    // These settings belong to the process and would otherwise carry over into the next test.
    InContext([] {
        GcSetAuthServer(u"");
        GcSetLanguage(0);
    });
    HandleClose(s_archive);
    s_archive = nullptr;
    FileSetArchiveApi(nullptr);
    LogCaptureAllRemove();
}

void GcTest::Step(uint32_t ms) {
    RunContext(ms);
}

void GcTest::InContext(const std::function<void()>& fn) {
    s_actions.push_back(fn);
    RunContext(0);
    // The function has run by the time this returns, so callers may capture locals by reference. A
    // queue that is not empty means the update did not happen.
    EXPECT_TRUE(s_actions.empty());
}

bool GcTest::PumpUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint32_t seen;
        {
            std::lock_guard<std::mutex> guard(s_postLock);
            // Read before the step: a post that arrives during it then differs from this value,
            // and the wait below returns at once.
            seen = s_posts;
        }
        // Each round moves the test clock by 20 ms, whereas the timeout is measured in real time.
        RunContext(20);
        // The condition is evaluated on the test thread between passes, not inside the context.
        if (done())
            return true;
        // Messages the context posted to itself run at its next step, and
        // queued sends leave at a later frame.
        MsgQueue* sends = GcGetSendQueue();
        if (!EvtQueueIsEmpty(&s_context->queue) || (sends && MsgQueueGetTimeToFlush(sends) != HUGE_VALF))
            continue;
        std::unique_lock<std::mutex> lock(s_postLock);
        if (!s_posted.wait_until(lock, deadline, [&] { return s_posts != seen; })) {
            // Released before stepping, since a post made during the step calls NotePost, which
            // takes the same lock and would deadlock. This last step handles whatever came in at
            // the deadline.
            lock.unlock();
            RunContext(20);
            return done();
        }
    }
}

// With the default step, 1500000 ms becomes steps of 600000, 600000 and 300000. Zero does not run
// the context at all.
void GcTest::Advance(uint32_t ms, uint32_t step) {
    while (ms) {
        const uint32_t n = ms < step ? ms : step;
        RunContext(n);
        ms -= n;
    }
}

void GcTest::StartPeer(const std::string& script, const std::vector<std::string>& options) {
    ASSERT_TRUE(m_peer.Start(script, options)) << script;
}

void GcTest::Startup(uint16_t port, bool lookup) {
    if (lookup) {
        NetAddress loopback;
        ASSERT_TRUE(ExeAddrParse(&loopback, u"127.0.0.1", 1));
        // Set before GcStartup, so the name is already mapped when the first lookup asks for it.
        // The port given to the parser is a filler, as the ip alone is used.
        ExeLookupOverride(AuthHostName().c_str(), loopback.ip);
    }
    InContext([port] { EXPECT_EQ(GcStartup(port), 1u); });
    m_started = true;
}

void GcTest::Shutdown() {
    InContext([] { GcShutdown(); });
    m_started = false;
    // No connection may be left once the shutdown has returned.
    EXPECT_EQ(GcConnGetOutstanding(), 0u);
}

int GcTest::Finish() {
    // Shutdown clears the flag, so TearDown will not stop the layer a second time.
    if (m_started)
        Shutdown();
    return m_peer.Wait();
}

// Log lines are kept; SetUp clears those separately.
void GcTest::ClearRecords() {
    UiRootFakeClear();
    s_spied.clear();
}

const std::vector<SpiedPost>& GcTest::Spied() {
    return s_spied;
}

uint32_t GcTest::SpiedCount(uint32_t code) {
    uint32_t n = 0;
    for (const SpiedPost& post : s_spied)
        n += post.code == code;
    return n;
}

uint32_t GcTest::UiCount(uint32_t code) {
    return UiRootFakeCount(code);
}

Bytes GcTest::UiData(uint32_t code, uint32_t n) {
    for (const UiRootFakePost& post : UiRootFakePosts()) {
        // The counter drops on matching codes alone, so n = 1 skips one match and returns the
        // second. Too few matches give empty data, the same as a post that carried none.
        if (post.code == code && !n--)
            return post.data;
    }
    return {};
}

uint32_t GcTest::ContextTimerCount() {
    return s_context->timers.Count();
}

int32_t GcTest::AuthStatus() {
    int32_t status = 0;
    InContext([&] { status = GcAuthGetStatus(nullptr); });
    return status;
}

bool GcTest::WaitAuthStatus(int32_t status) {
    return PumpUntil([&] { return GcAuthGetStatus(nullptr) == status; });
}
