/*
 * Runs the file client under test control, with a clock moved by hand and an event context whose
 * queue is read here instead of being dispatched. FcHarnessSetUp creates the context, and the
 * functions that read its queue or enter it work only from then until FcHarnessTearDown.
 * Completions and posts gather in two lists that grow until ClearCompletions. The remaining
 * helpers point server names at loopback and open, close and fill archives.
 */
#include "net/filecli/tests/fcharness.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>

#include "base/os/exe/exeaddr.h"
#include "base/os/exe/exetime.h"
#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/evtint.h"
#include "net/filecli/fcsrvint.h"

namespace {

// 0xFFFF0000 is 65536 ms short of the wrap, so advancing by 70000 leaves the clock at 4464.
// Atomic, so a thread reading the time while a test advances it sees a whole value.
std::atomic<uint32_t> s_clock{0xFFFF0000u};  // meets a wrap early
uint32_t TestClock() {
    return s_clock.load();
}

// Set by OnCreate and null again after teardown; the code below uses it without a check.
EvtContext* s_context;
std::vector<uint32_t> s_completions;
std::vector<uint32_t> s_notifies;

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

// The context never runs its queue: completions and posts are read here.
void DrainQueue() {
    // Everything queued is consumed, and events matching neither test below are dropped.
    EvtQueueReader reader;
    EvtQueueTake(&s_context->queue, &reader);
    uint32_t id, bytes;
    bool source;
    const void* payload;
    while (EvtQueueRead(&s_context->queue, &reader, &id, &bytes, &source, &payload)) {
        const uint8_t* p = static_cast<const uint8_t*>(payload);
        if (id == EVENT_COMPLETION && bytes >= 4) {
            s_completions.push_back(ByteLoadU32(p));
        } else if (id == EVENT_POST && bytes >= sizeof(EvtPostData) + 4) {
            // The payload is a header followed by the data. Copying the header out avoids relying
            // on the payload's alignment, and only posts with code 0, channel 0 and exactly four
            // data bytes are kept.
            EvtPostData post;
            memcpy(&post, p, sizeof(post));
            if (!post.code && !post.channel && post.bytes == 4)
                s_notifies.push_back(ByteLoadU32(p + sizeof(post)));
        }
    }
    EvtQueueEndRead(&s_context->queue, &reader);
}

// Widens one char to one UTF-16 unit, so it is meant for ASCII paths.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

void FcHarnessSetUp(const IoApi* sockets) {
    IoApi real = *IoApiGet();
    IoApi api = sockets ? *sockets : real;
    // No workers while the context is made: it must run only when the
    // caller says so.
    api.initialize = [] {};
    IoApiSet(api);
    ExeTimeSetSource(TestClock);
    EvtSetFrameRate(0);
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    // Scheduling is driven by hand here, and the idle procedure is then removed so that later
    // passes happen only on an explicit call.
    EvtSchedule(s_clock, 1);
    ExeIdleProcRemove(EvtSchedule);
    // The real initialize must be back in place before ExeInitialize, also when the caller
    // supplied its own socket functions.
    api.initialize = real.initialize;
    IoApiSet(api);
    ExeInitialize();
}

void FcHarnessTearDown() {
    InContext([] { EvtContextQuit(); });
    // With the idle procedure gone, this pass has to be made by hand after the quit request.
    EvtSchedule(s_clock, 1);
    s_context = nullptr;
}

uint32_t TestNow() {
    return s_clock.load();
}

void AdvanceClock(uint32_t ms) {
    s_clock += ms;
}

// Leaves no context active afterwards instead of restoring the previous one, so calls must not be
// nested.
void InContext(const std::function<void()>& fn) {
    PropContextSet(s_context->property);
    fn();
    PropContextSet(nullptr);
}

// Calls the quit handlers directly, leaving the context itself for FcHarnessTearDown.
void QuitClientContext() {
    InContext([] { EvtDispatchHandlers(s_context, 0, EVENT_QUIT, 0, nullptr, nullptr); });
}

// The reference is to the live list: a later drain may add to it and invalidate iterators.
const std::vector<uint32_t>& Completions() {
    DrainQueue();
    return s_completions;
}

const std::vector<uint32_t>& NotifyPosts() {
    DrainQueue();
    return s_notifies;
}

bool Completed(uint32_t sequence) {
    for (uint32_t n : Completions()) {
        if (n == sequence)
            return true;
    }
    return false;
}

void ClearCompletions() {
    // Draining first keeps events already queued from showing up after the clear.
    DrainQueue();
    s_completions.clear();
    s_notifies.clear();
}

void MapServerNames() {
    for (uint32_t i = 0; i < FCSRV_HOSTS; ++i) {
        char16_t name[128];
        FcSrvHostName(i, 0, name, 128);
        std::string narrow;
        for (const char16_t* p = name; *p; ++p)
            narrow.push_back((char)*p);
        // The last octet is 2 + i, so host 0 ends in 2 and every host has an address of its own.
        in_addr address{};
        inet_pton(AF_INET, ("127.0.0." + std::to_string(2 + i)).c_str(), &address);
        ExeLookupOverride(narrow.c_str(), address.s_addr);
    }
}

HArchive OpenArchiveFile(const std::string& path) {
    std::u16string wide = Wide(path);
    HArchive archive = nullptr;
    int error = 0;
    // A failed open is retried up to 1000 times with a short sleep; after that the result is null
    // and the default archive is left alone.
    for (int i = 0; i < 1000 && !archive; ++i) {
        archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (!archive)
            ExeSleep(1);
    }
    if (archive)
        ArchiveSetDefault(archive);
    return archive;
}

bool CloseArchiveFile(HArchive archive, const std::string& path) {
    HandleClose(archive);
    char16_t full[MAX_PATH];
    if (!PathFromString(full, Wide(path).c_str(), MAX_PATH))
        return false;
    // Closing the handle may not finish the file at once, so this polls until no object has the
    // full path. The lock is released before each sleep so other threads can enter the file layer.
    for (int i = 0; i < 5000; ++i) {
        {
            FileLayerScope lock;
            if (!IoObjectFind(full))
                return true;
        }
        ExeSleep(1);
    }
    return false;
}

void WritePortProfile(CIoObject* archive, uint32_t port) {
    std::string text = "[File]\r\nClientPort=" + std::to_string(port) + "\r\n[Other]\r\nKeep=yes\r\n";
    // The text is written as little-endian UTF-16: the byte order mark, then each ASCII character
    // followed by a zero byte.
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    for (char c : text) {
        bytes.push_back((uint8_t)c);
        bytes.push_back(0);
    }
    uint32_t opened = 0;
    ArchiveFileWrite(archive, 1, 0, bytes.data(), (uint32_t)bytes.size(), false, &opened);
    ArchiveFileClose(archive, 1, 0, &opened);
}
