// Recordings and playback: the recorded file read back by a Python struct
// reader, the reading of records, the checks a fed stream gets, the limit,
// the graphics binding's references, and playbacks of files made here byte
// by byte, which run on the worker back end as the program runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/os/exe/exeheap.h"
#include "base/os/ospath.h"
#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "engine/event/evtgr.h"
#include "engine/event/evtint.h"
#include "engine/event/evtos.h"
#include "engine/event/evtrec.h"
#include "tests/support/testevent.h"
#include "tests/support/testlog.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

std::mutex g_logLock;
std::vector<std::string> g_log;
std::atomic<EvtContext*> g_context;
void (*g_onCreate)();

void Note(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_log.push_back(line);
}
std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(g_logLock);
    return g_log;
}
size_t Count(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_logLock);
    size_t n = 0;
    for (const std::string& l : g_log)
        n += l == line;
    return n;
}

std::string Hex(const void* data, uint32_t bytes) {
    std::string out;
    char two[3];
    for (uint32_t i = 0; i < bytes; ++i) {
        snprintf(two, sizeof(two), "%02x", static_cast<const uint8_t*>(data)[i]);
        out += two;
    }
    return out;
}

void OnEvent(const EventInfo* info, const void* payload) {
    std::string line;
    switch (info->id) {
        case EVENT_UPDATE: line = "update " + std::to_string(ByteLoadU32(payload)); break;
        case EVENT_RENDER: line = "render"; break;
        case EVENT_QUIT: line = "quit"; break;
        case EVENT_POST: {
            EvtPostData post;
            memcpy(&post, payload, sizeof(post));
            line = "post " + std::to_string(post.code) + "/" + std::to_string(post.channel);
            break;
        }
        case EVENT_RENDER_MISMATCH:
            line = "mismatch " + Hex(payload, 8) + "|" + Hex(static_cast<const uint8_t*>(payload) + 8, 8);
            break;
        default: line = "event " + std::to_string(info->id); break;
    }
    Note(line + " " + std::to_string(info->mode));
}

void OnCreate(const EventInfo* info, const void*) {
    g_context = EventContextGetActive();
    for (uint32_t id : {EVENT_UPDATE, EVENT_RENDER, EVENT_QUIT, EVENT_POST, EVENT_RENDER_MISMATCH})
        EvtRegisterHandler(id, OnEvent, 0);
    Note("create " + std::to_string(info->mode));
    if (g_onCreate)
        g_onCreate();
}

std::u16string Wide(const std::string& native) {
    char16_t path[MAX_PATH];
    OsPathFromNative(native.c_str(), path, MAX_PATH);
    return path;
}

bool Exists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

// Records of a file made byte by byte.
struct FileBytes {
    std::vector<uint8_t> bytes;
    explicit FileBytes(uint32_t build = 37125, uint32_t magic = EVT_REC_MAGIC) {
        U32(magic);
        U32(build);
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    FileBytes& Fixed(uint32_t id, std::vector<uint8_t> payload, bool source = true) {
        bytes.push_back((uint8_t)(id | (source ? 0x80 : 0)));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    FileBytes& Word(uint32_t id, uint32_t value) {
        std::vector<uint8_t> p(4);
        ByteStoreU32(p.data(), value);
        return Fixed(id, p);
    }
    FileBytes& Variable(uint32_t id, std::vector<uint8_t> payload) {
        bytes.push_back((uint8_t)(id | 0x80));
        bytes.push_back((uint8_t)payload.size());
        bytes.push_back((uint8_t)(payload.size() >> 8));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    FileBytes& Create() { return Variable(EVENT_CREATE, Words({0x89ABCDEF, 0x01D80000, 1000, 0})); }
    FileBytes& Post(uint32_t code, uint32_t channel, const std::string& data) {
        std::vector<uint8_t> p = Words({code, channel, (uint32_t)data.size()});
        p.insert(p.end(), data.begin(), data.end());
        return Variable(EVENT_POST, p);
    }
    static std::vector<uint8_t> Words(std::vector<uint32_t> words) {
        std::vector<uint8_t> p(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i)
            ByteStoreU32(p.data() + 4 * i, words[i]);
        return p;
    }
    std::string Write(const std::string& path) const {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        return path;
    }
};

class RecordingTest : public testing::Test {
protected:
    std::string m_folder;
    void SetUp() override {
        g_log.clear();
        g_context = nullptr;
        g_onCreate = nullptr;
        m_folder = SharedTestFolder("TQ_EVTREC_DIR");
    }
    void TearDown() override { RemoveSharedTestFolder(m_folder); }
    std::string Path(const char* name) const { return m_folder + "/" + name; }
};

// A recorded run read back by Python's struct module: the header, then one
// record per applied event with its source bit and payload size; a post of
// 20 payload bytes takes 23 in the file.
TEST_F(RecordingTest, RecordedFileLayout) {
    EventDriver::ByHand();
    std::string file = Path("run.rec");
    const char data[] = "hello";
    EvtContextCreate(OnCreate, 5, data, Wide(file).c_str());
    EventDriver::Step(0);
    EventDriver::Step(16);
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EvtPost(g_context, 5, 9, bytes, 8);
    EvtPostCompletion(g_context, 7);
    EventDriver::Step(17);
    EvtQuit();
    EventDriver::Step(1);
    ASSERT_TRUE(Exists(file));
    std::string python = "/usr/bin/python3";
    std::string script =
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "magic, build = struct.unpack_from('<II', data, 0)\n"
        "print(hex(magic), build)\n"
        "sizes = [4,4,4,12,-1,4,0,16,0,0,4,4,28,8,8,-1,0,-1,12,12,-1,0,12,-1,4,12,12,0,24,24,\n"
        "         0,24,24,24,8,-1,0,8,0,8,4,8]\n"
        "at = 8\n"
        "while at < len(data):\n"
        "    head = data[at]; ident = head & 0x7f; start = at; at += 1\n"
        "    size = sizes[ident]\n"
        "    if size < 0:\n"
        "        size, = struct.unpack_from('<H', data, at); at += 2\n"
        "    at += size\n"
        "    print(ident, head >> 7, size, at - start)\n"
        "assert at == len(data)\n";
    std::string out;
    FILE* pipe = popen((python + " -c \"" + script + "\" '" + file + "'").c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << out;
    EXPECT_EQ(out,
              "0x65767472 37125\n"
              "4 1 21 24\n"
              "1 1 4 5\n2 1 4 5\n41 1 8 9\n"
              "1 1 4 5\n35 1 20 23\n40 1 4 5\n2 1 4 5\n41 1 8 9\n"
              "6 1 0 1\n");
}

// A context may be handed data that its recording must not keep (a
// password): the recording takes the stand-in it was given, the context the
// data itself.
std::string g_created;

void OnCreateKeep(const EventInfo* info, const void* payload) {
    g_context = EventContextGetActive();
    g_created.assign(static_cast<const char*>(payload) + sizeof(EvtCreateData), info->bytes - sizeof(EvtCreateData));
}

// Blocks the heap took back while they still held the live data.
std::atomic<int> g_freedHolding;

void LookAtFreed(const void* block, size_t bytes) {
    if (std::string_view(static_cast<const char*>(block), bytes).find("Wy3quill") != std::string_view::npos)
        ++g_freedHolding;
}

TEST_F(RecordingTest, TheRecordingTakesTheCreationDataMeantForIt) {
    EventDriver::ByHand();
    std::string file = Path("kept.rec");
    const char live[] = "pass=Wy3quill";
    const char kept[] = "pass=........";
    g_freedHolding = 0;
    ExeHeapSetFreeHook(LookAtFreed);
    EvtContextCreate(OnCreateKeep, sizeof(live), live, Wide(file).c_str(), kept);
    EventDriver::Step(0);
    EventDriver::Step(16);
    EvtQuit();
    EventDriver::Step(1);
    ExeHeapSetFreeHook(nullptr);
    EXPECT_EQ(g_created, std::string(live, sizeof(live)));
    // The event queue's chunk that carried the creation gave the data up
    // once its handler had run.
    EXPECT_EQ(g_freedHolding, 0);
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    std::string bytes;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;)
        bytes.append(chunk, n);
    fclose(f);
    EXPECT_NE(bytes.find(std::string(kept, sizeof(kept))), std::string::npos);
    EXPECT_EQ(bytes.find("Wy3quill"), std::string::npos);
}

// Records are read whole or not at all; an id beyond the table is logged.
TEST_F(RecordingTest, ReadingRecords) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool read;
        uint32_t id, size, consumed;
        bool source, logged;
    };
    const Case cases[] = {
        {"fixed, source", {0x81, 1, 0, 0, 0}, true, 1, 4, 5, true, false},
        {"no payload", {0x06}, true, 6, 0, 1, false, false},
        {"variable", {0x23, 2, 0, 7, 8, 9}, true, 35, 2, 5, false, false},
        {"fixed cut short", {0x01, 1, 0, 0}, false, 0, 0, 0, false, false},
        {"size cut short", {0x04, 3}, false, 0, 0, 0, false, false},
        {"payload cut short", {0x04, 3, 0, 1, 2}, false, 0, 0, 0, false, false},
        {"nothing", {}, false, 0, 0, 0, false, false},
        {"id 42", {0x2A, 0, 0, 0, 0}, false, 0, 0, 0, false, true},
        {"id 127 as a source", {0xFF}, false, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const uint8_t* start = c.bytes.data();
        const uint8_t* at = start;
        uint32_t id = 0, size = 0;
        bool source = false;
        const void* payload = c.bytes.empty() ? nullptr : EvtRecRead(&at, start + c.bytes.size(), &id, &size, &source);
        EXPECT_EQ(payload != nullptr, c.read);
        EXPECT_EQ((uint32_t)(at - start), c.consumed);
        EXPECT_EQ(LogCapture::Has("2:Event log file invalid"), c.logged);
        if (c.read) {
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(size, c.size);
            EXPECT_EQ(source, c.source);
            EXPECT_EQ(payload, start + c.consumed - c.size);
        }
    }
    FileBytes header;
    const uint8_t* at = header.bytes.data();
    uint32_t build = 0;
    EXPECT_EQ(EvtRecCheckHeader(&at, at + 8, &build), 1u);
    EXPECT_EQ(build, 37125u);
    FileBytes other(1);
    at = other.bytes.data();
    EXPECT_EQ(EvtRecCheckHeader(&at, at + 8, &build), 0u);
    EXPECT_EQ(build, 1u);
    at = other.bytes.data();
    EXPECT_EQ(EvtRecCheckHeader(&at, at + 7, &build), 0u);
}

// A stream fed to a context is checked record by record before anything is
// queued: the counts inside posts, creations and the input-method blocks
// must stay within their records; a bad record ends the feed there.
TEST_F(RecordingTest, FeedChecksEveryRecord) {
    EventDriver::ByHand();
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EventDriver::Step(0);
    EvtContext* context = g_context;
    auto ime = [](uint32_t id, std::vector<uint32_t> words, uint32_t extra) {
        std::vector<uint8_t> p = FileBytes::Words(words);
        p.resize(p.size() + extra, 0x41);
        FileBytes f;
        f.bytes.clear();
        f.Variable(id, p);
        return f.bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t consumed;  // of bytes: all but the bad or cut record
        uint32_t result;
        bool logged;
    };
    FileBytes good;
    good.bytes.clear();
    good.Word(EVENT_UPDATE, 16).Post(1, 2, "abcdefgh");
    const uint32_t goodBytes = (uint32_t)good.bytes.size();
    auto after = [&](std::vector<uint8_t> bad) {
        std::vector<uint8_t> all = good.bytes;
        all.insert(all.end(), bad.begin(), bad.end());
        return all;
    };
    std::vector<uint8_t> longPost = FileBytes::Words({1, 2, 9});
    longPost.resize(20);
    FileBytes postBytes;
    postBytes.bytes.clear();
    postBytes.Variable(EVENT_POST, longPost);
    FileBytes createBytes;
    createBytes.bytes.clear();
    createBytes.Variable(EVENT_CREATE, FileBytes::Words({1, 0, 1000, 1}));
    FileBytes timeless;
    timeless.bytes.clear();
    timeless.Variable(EVENT_CREATE, FileBytes::Words({0, 0, 1000, 0}));
    const Case cases[] = {
        {"good", good.bytes, goodBytes, 1, false},
        {"a cut last record waits", after({0x81, 1, 0}), goodBytes, 1, false},
        {"post count beyond its record", after(postBytes.bytes), goodBytes, 0, true},
        {"creation data beyond its record", after(createBytes.bytes), goodBytes, 0, true},
        {"creation without a time", after(timeless.bytes), goodBytes, 0, true},
        {"short post", after({0xA3, 4, 0, 1, 2, 3, 4}), goodBytes, 0, true},
        {"candidate strings within", after(ime(EVENT_IME_CANDIDATE_OPEN, {0, 0, 0, 0, 0, 0, 0, 6}, 6)),
         goodBytes + 3 + 38, 1, false},
        {"candidate strings beyond", after(ime(EVENT_IME_CANDIDATE_CHANGE, {0, 0, 0, 0, 0, 0, 0, 7}, 6)), goodBytes,
         0, true},
        {"reading beyond", after(ime(EVENT_IME_READING, {0, 0, 0, 0x10000}, 4)), goodBytes, 0, true},
        {"composition sizes add up", after(ime(EVENT_IME_COMPOSITION, {0, 0, 0, 0, 0, 0, 4, 2, 6}, 6)),
         goodBytes + 3 + 42, 1, false},
        {"composition sum wrong", after(ime(EVENT_IME_COMPOSITION, {0, 0, 0, 0, 0, 0, 4, 2, 5}, 6)), goodBytes, 0,
         true},
        {"composition sum wraps", after(ime(EVENT_IME_COMPOSITION, {0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 7, 6}, 6)),
         goodBytes, 0, true},
        {"id 42", after({0x2A}), goodBytes, 0, true},
        // A recorded quit is taken but not queued: it would close the stream.
        {"a recorded quit", after({0x86, 0x81, 16, 0, 0, 0}), goodBytes + 6, 1, false},
        {"after a recorded quit", good.bytes, goodBytes, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        uint32_t bytes = (uint32_t)c.bytes.size();
        EXPECT_EQ(EvtContextFeedStream(context, c.bytes.data(), &bytes), c.result);
        EXPECT_EQ(bytes, c.consumed);
        EXPECT_EQ(LogCapture::Has("2:Event log file invalid"), c.logged);
        // What was queued is exactly the records before the stop.
        EvtQueueReader reader;
        EvtQueueTake(&context->streamQueue, &reader);
        uint32_t id, size, records = 0;
        bool source;
        const void* payload;
        while (EvtQueueRead(&context->streamQueue, &reader, &id, &size, &source, &payload)) {
            EXPECT_TRUE(source);
            ++records;
        }
        EvtQueueEndRead(&context->streamQueue, &reader);
        EXPECT_EQ(records, c.consumed == goodBytes ? 2u : 3u);
    }
    EvtQuit();
    EventDriver::Step(1);
}

// A recording that would pass 0x500000 bytes is dropped whole: nothing is
// saved when the context ends.
TEST_F(RecordingTest, RecordingPastTheLimitIsDropped) {
    EventDriver::ByHand();
    std::string file = Path("big.rec");
    EvtContextCreate(OnCreate, 0, nullptr, Wide(file).c_str());
    EventDriver::Step(0);
    std::vector<uint8_t> block(60000, 0x5A);
    for (int i = 0; i < 88; ++i)
        EvtPost(g_context, 1, 1, block.data(), (uint32_t)block.size());
    EventDriver::Step(1);
    EXPECT_EQ(g_context.load()->recordFile[0], 0);
    EvtQuit();
    EventDriver::Step(1);
    EXPECT_FALSE(Exists(file));
}

// The recorder by hand: records go into chunks of 8192 bytes, or of the
// record's size rounded up to 1024 when larger; a record that would pass
// the limit is refused while one that reaches it exactly is kept; a
// payload that its 16-bit size cannot hold is refused; the saved file is
// the header and the records back to back.
TEST_F(RecordingTest, RecorderChunksLimitAndSave) {
    struct Step {
        uint32_t id, bytes;
        uint32_t written, chunks, lastCapacity, total;
    };
    const Step steps[] = {
        {EVENT_UPDATE, 4, 1, 1, 8192, 5},
        {EVENT_POST, 9000, 1, 2, 9216, 9008},   // 9003 bytes: a chunk of its own
        {EVENT_RENDER, 4, 1, 2, 9216, 9013},    // fits in what that chunk has left
        {EVENT_POST, 10984, 1, 3, 11264, 20000},  // exactly to the limit
        {EVENT_QUIT, 0, 0, 3, 11264, 20000},    // one byte over it
        {EVENT_POST, 0x10000, 0, 3, 11264, 20000},
    };
    std::vector<uint8_t> payload(0x10000, 0x5A);
    EvtRecorder recorder;
    recorder.limit = 20000;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.id) + " of " + std::to_string(s.bytes));
        EXPECT_EQ(EvtRecWrite(&recorder, s.id, s.bytes, payload.data(), false), s.written);
        uint32_t chunks = 0;
        for (EvtRecChunk* c = recorder.chunks.Head(); c; c = recorder.chunks.Next(c))
            ++chunks;
        EXPECT_EQ(chunks, s.chunks);
        EXPECT_EQ(recorder.chunks.Tail()->capacity, s.lastCapacity);
        EXPECT_EQ(recorder.total, s.total);
    }
    std::string file = Path("hand.rec");
    ASSERT_EQ(EvtRecSave(&recorder, Wide(file).c_str()), 1u);
    FILE* f = fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<uint8_t> saved(30000);
    saved.resize(fread(saved.data(), 1, saved.size(), f));
    fclose(f);
    ASSERT_EQ(saved.size(), 8u + 20000u);
    EXPECT_EQ(ByteLoadU32(saved.data()), EVT_REC_MAGIC);
    EXPECT_EQ(ByteLoadU32(saved.data() + 4), 37125u);
    // Each record where the one before it ends, chunk borders or not.
    const uint8_t* at = saved.data() + 8;
    const uint8_t* end = saved.data() + saved.size();
    for (uint32_t want : {EVENT_UPDATE, EVENT_POST, EVENT_RENDER, EVENT_POST}) {
        uint32_t id = 0, bytes = 0;
        bool source = true;
        ASSERT_TRUE(EvtRecRead(&at, end, &id, &bytes, &source));
        EXPECT_EQ(id, want);
        EXPECT_FALSE(source);
    }
    EXPECT_EQ(at, end);
    EXPECT_EQ(EvtRecSave(&recorder, Wide(Path("no such folder/x.rec")).c_str()), 0u);
    EvtRecClear(&recorder);
    EXPECT_EQ(recorder.total, 0u);
    EXPECT_TRUE(recorder.chunks.IsEmpty());
    EXPECT_DEATH(EvtRecWrite(&recorder, EVENT_IDS, 0, nullptr, false), "id < arrsize\\(s_sizeof\\)");
    EXPECT_DEATH(EvtRecWrite(&recorder, EVENT_UPDATE, 3, payload.data(), false),
                 "s_sizeof\\[id\\] == \\(unsigned\\)-1 \\|\\| s_sizeof\\[id\\] == bytes");
}

// The interactive context holds one reference to the graphics device while
// it lives; binding twice, a null device and a device that does not
// validate are programming errors.
TEST_F(RecordingTest, GraphicsBindingHoldsOneReference) {
    EventDriver::ByHand();
    static HGrDevice s_device;
    s_device = GrFakeDeviceCreate();
    EXPECT_DEATH(EvtGrRelease(), "s_grDevice");
    EXPECT_DEATH(EvtGrInitialize(nullptr), "device");
    GrFakeSetValidateResult(0);
    EXPECT_DEATH(EvtGrInitialize(s_device), "Failed to validate Gr device");
    GrFakeSetValidateResult(1);
    g_onCreate = [] { EvtGrInitialize(s_device); };
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EventDriver::Step(0);
    EXPECT_EQ(GrFakeDeviceRefCount(s_device), 2u);
    EXPECT_DEATH(EvtGrInitialize(s_device), "!s_grDevice");
    EvtQuit();
    EventDriver::Step(1);
    EXPECT_EQ(GrFakeDeviceRefCount(s_device), 1u);
    HandleClose(s_device);
}

class PlaybackTest : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        EventDriver::ByWorkers();
    }
};

// A file replayed through the dispatch: replayed events with their source
// bits, the context's own posts before the render, channel-0 posts
// dropped, a completion that came early not waited for, a render result
// that differs reported, the end of the file ending the event system.
TEST_F(PlaybackTest, ReplaysAFile) {
    FileBytes f;
    f.Create().Word(EVENT_UPDATE, 16).Post(3, 4, "ok").Word(EVENT_RENDER, 16);
    f.Fixed(EVENT_RENDER_RESULT, {1, 2, 3, 4, 5, 6, 7, 8}).Word(EVENT_COMPLETION, 3);
    f.Word(EVENT_UPDATE, 17).Word(EVENT_RENDER, 17).Fixed(EVENT_RENDER_RESULT, std::vector<uint8_t>(8, 0));
    f.Word(EVENT_INIT, 0).Fixed(EVENT_PLAYBACK_START, {}).Fixed(EVENT_QUIT, {});
    std::string file = f.Write(Path("hand.rec"));
    g_onCreate = [] {
        EvtPost(EventContextGetActive(), 0, 1, "x", 1);  // dropped
        EvtPost(EventContextGetActive(), 9, 2, nullptr, 0);
        EvtPostCompletion(EventContextGetActive(), 3);
    };
    EvtContextCreatePlayback(OnCreate, Wide(file).c_str());
    {
        EventDriver::Run run;
        ASSERT_TRUE(EventDriver::WaitForShutdowns(1)) << testing::PrintToString(Log());
    }
    EXPECT_EQ(Log(), (std::vector<std::string>{"create 3", "update 16 3", "post 3/4 3", "post 2/9 0", "render 3",
                                               "mismatch 0102030405060708|0000000000000000 0", "update 17 3",
                                               "render 3", "quit 0"}));
}

// A bad record in a played file ends the feeding there, once and with one
// log line: what came before it is replayed, nothing after it, and the
// playback then ends as at the end of the file.
TEST_F(PlaybackTest, BadRecordEndsTheFeed) {
    FileBytes f;
    f.Create().Word(EVENT_UPDATE, 16).Word(EVENT_RENDER, 16).Fixed(EVENT_RENDER_RESULT, std::vector<uint8_t>(8, 0));
    f.Variable(EVENT_POST, FileBytes::Words({1, 2, 9}));  // 9 data bytes counted, none held
    f.Word(EVENT_UPDATE, 17).Word(EVENT_RENDER, 17);
    std::string file = f.Write(Path("bad.rec"));
    LogCapture log;
    EvtContextCreatePlayback(OnCreate, Wide(file).c_str());
    {
        EventDriver::Run run;
        ASSERT_TRUE(EventDriver::WaitForShutdowns(1)) << testing::PrintToString(Log());
    }
    EXPECT_EQ(Log(), (std::vector<std::string>{"create 3", "update 16 3", "render 3", "quit 0"}));
    EXPECT_EQ(LogCapture::Count("2:Event log file invalid"), 1);
}

// A recorded completion holds the replay until the same completion reaches
// the playback context.
TEST_F(PlaybackTest, RecordedCompletionHoldsTheReplay) {
    FileBytes f;
    f.Create().Word(EVENT_UPDATE, 16).Word(EVENT_RENDER, 16).Fixed(EVENT_RENDER_RESULT, std::vector<uint8_t>(8, 0));
    f.Word(EVENT_COMPLETION, 7).Word(EVENT_UPDATE, 16).Word(EVENT_RENDER, 16);
    std::string file = f.Write(Path("hold.rec"));
    EvtContextCreatePlayback(OnCreate, Wide(file).c_str());
    EventDriver::Run run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Count("render 3") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Count("render 3"), 1u);
    // The context keeps running, held at the completion.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Count("render 3"), 1u);
    EXPECT_EQ(EventDriver::Shutdowns(), 0);
    EvtPostCompletion(g_context, 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Count("render 3"), 1u);
    EvtPostCompletion(g_context, 7);
    ASSERT_TRUE(EventDriver::WaitForShutdowns(1));
    EXPECT_EQ(Count("render 3"), 2u);
}

// Only the build that wrote a recording replays it. A file that cannot be
// replayed is the user's, so it is logged and the playback ends, nothing run.
void ExpectRefused(const std::string& path, const std::string& logged) {
    LogCapture log;
    EvtContextCreatePlayback(OnCreate, Wide(path).c_str());
    {
        EventDriver::Run run;
        ASSERT_TRUE(EventDriver::WaitForShutdowns(1)) << testing::PrintToString(Log());
    }
    EXPECT_EQ(Count("create 3"), 0u);
    int found = 0;
    for (const std::string& line : s_logged)
        found += line.rfind("2:", 0) == 0 && line.find(logged) != std::string::npos;
    EXPECT_EQ(found, 1) << logged << "\n" << testing::PrintToString(s_logged);
}

TEST_F(PlaybackTest, AFileOfAnotherBuildIsRefused) {
    ExpectRefused(FileBytes(37124).Create().Write(Path("other.rec")),
                  "other.rec': found 37124, expected 37125");
}

TEST_F(PlaybackTest, AFileThatIsNoRecordingIsRefused) {
    ExpectRefused(FileBytes(37125, 0x12345678).Write(Path("junk.rec")), "Invalid playback file '");
}

TEST_F(PlaybackTest, AMissingFileIsRefused) {
    ExpectRefused(Path("missing.rec"), "Failed to open playback file '");
}

TEST_F(PlaybackTest, PlaybackWithoutAHandlerIsTheProgramsFault) {
    EXPECT_DEATH(EvtContextCreatePlayback(nullptr, u"x"), "createHandler");
}

}  // namespace
