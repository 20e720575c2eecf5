#include "mission/tests/mstest.h"

#include <atomic>
#include <cstring>

#include "account/cli/acctcli.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "cinematic/cinecli.h"
#include "comm/commcli.h"
#include "composite/data/compositedata.h"
#include "const/constgame.h"
#include "engine/event/evtint.h"
#include "engine/frame/frapi.h"
#include "engine/map/envlater.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "guild/guildint.h"
#include "item/cli/itemcli.h"
#include "net/msg/msgchannel.h"
#include "party/cli/partycli.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlogsink.h"
#include "trade/tradecli.h"

// These are static because the recorders are plain function pointers without a fixture instance to
// write to. SetUp empties them, so values last for one test only.
std::vector<Bytes> MissionTest::s_sent;
std::vector<SentRequest> MissionTest::s_requests;
uint32_t MissionTest::s_homeRequests;
std::vector<SentConnect> MissionTest::s_connects;
std::vector<uint32_t> MissionTest::s_cancels;
uint32_t MissionTest::s_disconnects;
std::vector<std::pair<std::vector<uint32_t>, uint32_t>> MissionTest::s_queued;
std::vector<uint32_t> MissionTest::s_whenDone;
uint32_t MissionTest::s_removed;
uint32_t MissionTest::s_downloadCancels;
uint32_t MissionTest::s_loadingScreen;
uint32_t MissionTest::s_prefText;
uint32_t MissionTest::s_prefData;

namespace {

const FileArchiveApi s_memoryApi = TestArchiveApi();
HArchive s_archive;
// The clock starts 0x10000 ticks before the 32-bit wrap, so a test that steps 65536 ms in total
// reaches 0. It is not reset between tests and only moves forward.
std::atomic<uint32_t> s_clock{0xFFFF0000u};
EvtContext* s_context;
MsgChannel* s_channel;

uint32_t TestClock() {
    return s_clock.load();
}

// Runs as the context's create handler, with the new context active. That is the moment to keep
// its pointer and fill the property slots that In later exposes.
void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
    PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
    PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    PropSet(PROP_SLOT_TRADE, TradeCliContextCreate());
    PropSet(PROP_SLOT_GUILD, GuildCliContextCreate());
    PropSet(PROP_SLOT_PARTY, PartyCliContextCreate());
    PropSet(PROP_SLOT_CINEMATIC, CineCliContextCreate());
    MissionCliRegisterEvents();
}

class ContextEnvironment : public testing::Environment {
public:
    void TearDown() override {
        // The channel is null when no test in the run used this fixture.
        if (s_channel)
            MsgChannelRelease(s_channel);
        s_channel = nullptr;
    }
};
// GoogleTest takes ownership of the environment and deletes it, so nothing here may do so.
testing::Environment* const s_environment = testing::AddGlobalTestEnvironment(new ContextEnvironment);

// Does its work once per process; later calls return at the first check. The time source is set
// before the context is created, and the messages are registered before the channel is acquired.
void EnsureContext() {
    if (s_context)
        return;
    // Starts from a copy of the current table, so only the two replaced entries change.
    IoApi api = *IoApiGet();
    api.initialize = [] {};
    api.requestShutdown = [] {};
    IoApiSet(api);
    ExeTimeSetSource(TestClock);
    EvtSetFrameRate(0);
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EvtSchedule(s_clock, 1);
    // OnCreate must have run by now, since it is what sets s_context.
    ASSERT_TRUE(s_context);
    FrameCreateRoot();
    MissionCliRegisterMessages();
    PartyCliRegisterMessages();
    uint32_t largest = 0;
    s_channel = MsgChannelAcquire(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, &largest);
    ASSERT_TRUE(s_channel);
}

// The entries are positional and must stay in the member order of MissionNetOps. Buffers are
// copied into the records, so tests can read them after the caller's memory is gone. Function
// pointers passed in are dropped and never called; only the list number or a count is kept.
const MissionNetOps s_recorders = {
    [](uint32_t gameType, uint32_t map, uint32_t value, uint32_t territory, const char16_t*, const uint8_t*,
       const uint8_t extra[16], uint32_t secondValue) {
        MissionTest::s_requests.push_back({gameType, map, value, territory, secondValue, Bytes(extra, extra + 16)});
    },
    [] { ++MissionTest::s_homeRequests; },
    [](uint32_t gameValue, uint32_t map, const uint8_t server[MISSION_SERVER_BYTES], uint32_t value,
       uint32_t guildValue, uint32_t secondValue) {
        MissionTest::s_connects.push_back(
            {gameValue, map, value, guildValue, secondValue, Bytes(server, server + MISSION_SERVER_BYTES)});
    },
    [](uint32_t kind) { MissionTest::s_cancels.push_back(kind); },
    [] { ++MissionTest::s_disconnects; },
    [](uint32_t bytes, const void* record) {
        MissionTest::s_sent.emplace_back((const uint8_t*)record, (const uint8_t*)record + bytes);
    },
    [](uint32_t count, const uint32_t* ids, uint32_t flags) {
        MissionTest::s_queued.push_back({std::vector<uint32_t>(ids, ids + count), flags});
    },
    [](void (*)(), uint32_t list) { MissionTest::s_whenDone.push_back(list); },
    [](void (*)()) { ++MissionTest::s_removed; },
    [] { ++MissionTest::s_downloadCancels; },
    [] { return MissionTest::s_loadingScreen; },
    [](uint32_t pref) { return pref == 10 ? MissionTest::s_prefText : pref == 11 ? MissionTest::s_prefData : 0u; },
};

}  // namespace

void MissionTest::SetUp() {
    EnsureContext();
    LogCaptureAllClear();
    ASSERT_TRUE(LogCaptureAllInstall());
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    s_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(s_archive);
    ArchiveSetDefault(s_archive);
    s_sent.clear();
    s_requests.clear();
    s_homeRequests = 0;
    s_connects.clear();
    s_cancels.clear();
    s_disconnects = 0;
    s_queued.clear();
    s_whenDone.clear();
    s_removed = 0;
    s_downloadCancels = 0;
    s_loadingScreen = 0;
    s_prefText = 0;
    s_prefData = 0;
    // The recorders go in before the contexts are rebuilt, so a network call made during the
    // rebuild would be recorded too.
    MissionCliSetNet(&s_recorders);
    EnvShowReset();
    PathTestMapReset();
    CompositeDataClear();
    // Each context is destroyed and replaced in its slot, so client state does not leak from one
    // test to the next although the event context survives.
    In([] {
        CineCliContextDestroy(CineCliGetContext());
        PropSet(PROP_SLOT_CINEMATIC, CineCliContextCreate());
        MissionCliContextDestroy(static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION)));
        PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
        AccountCliContextDestroy(static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT)));
        PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
        ItemCliContextDestroy(static_cast<ItemCliContext*>(PropGet(PROP_SLOT_ITEM)));
        PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
        TradeCliContextDestroy(static_cast<TradeCliContext*>(PropGet(PROP_SLOT_TRADE)));
        PropSet(PROP_SLOT_TRADE, TradeCliContextCreate());
        GuildCliContextDestroy(static_cast<GuildCliContext*>(PropGet(PROP_SLOT_GUILD)));
        PropSet(PROP_SLOT_GUILD, GuildCliContextCreate());
        PartyCliContextDestroy(static_cast<PartyCliContext*>(PropGet(PROP_SLOT_PARTY)));
        PropSet(PROP_SLOT_PARTY, PartyCliContextCreate());
    });
    // Created after the rebuild, so it holds only broadcasts made from here on.
    m_ui = std::make_unique<BroadcastRecorder>(std::initializer_list<uint32_t>{
        MISSION_UI_MASKS, MISSION_UI_NOTICE, MISSION_UI_PLAYER_FLAGS, MISSION_UI_SERVER_QUERY,
        MISSION_UI_RECORD_391, MISSION_UI_VALUE_394, MISSION_UI_MAP_LOAD, MISSION_UI_VALUE_395,
        MISSION_UI_VALUE_403, MISSION_UI_VALUE_432, MISSION_UI_TEXT, MISSION_UI_TEXT_411, MISSION_UI_SCORE_SET,
        MISSION_UI_SCORE_REMOVED, MISSION_UI_DISTRICT, MISSION_UI_GAME_CLOSED, MISSION_UI_CONNECT,
        MISSION_UI_GAME_RESULT, MISSION_UI_SKILL_FILES});
}

void MissionTest::TearDown() {
    // A reconnect refresh that a test started stops with its connection.
    bool refreshing = false;
    // The flag is read inside In, but the event is posted outside it, while the recorders and
    // archive are still in place for its handlers.
    In([&] { refreshing = (Ctx()->flags & MISSION_FLAG_RECONNECT_REFRESH) != 0; });
    if (refreshing)
        PostEvent(31, Rec(0).bytes());
    m_ui.reset();
    MissionCliSetNet(nullptr);
    HandleClose(s_archive);
    s_archive = nullptr;
    FileSetArchiveApi(nullptr);
    LogCaptureAllRemove();
}

// Ends by setting the property context to null, not to the previous one, so calls must not nest:
// the outer function would go on without a context.
void MissionTest::In(const std::function<void()>& fn) {
    PropContextSet(s_context->property);
    fn();
    PropContextSet(nullptr);
}

// Advances the clock and then runs the scheduler. Step(0) handles pending work without time
// passing.
void MissionTest::Step(uint32_t ms) {
    s_clock += ms;
    EvtSchedule(s_clock, 1);
}

int MissionTest::Deliver(const Rec& rec) {
    Bytes record = rec.bytes();
    uint32_t id;
    memcpy(&id, record.data(), 4);
    const MsgRecvRow* row = MsgChannelGetRecvMsg(s_channel, id);
    // EXPECT is used because ASSERT needs a void function; the explicit return below keeps a
    // missing row from being dereferenced.
    EXPECT_TRUE(row && row->dispatch) << id;
    if (!row || !row->dispatch)
        return 0;
    // Zero padding to the full buffer size lets a handler read fields that the test left out.
    record.resize(MSG_MAX_BUFFER_SIZE, 0);
    int answer = 0;
    In([&] { answer = row->dispatch(record.data(), nullptr); });
    return answer;
}

void MissionTest::PostEvent(uint32_t kind, const Bytes& data) {
    // The record's first word is the result or reason (Rec(0) holds just that).
    EvtPost(s_context, 0, kind, data.data(), (uint32_t)data.size());
    Step(0);
}

// The fixed fields take 4 + 12 + 40 + 4 = 60 bytes, so server must be exactly 24 bytes to reach
// the expected 84.
Bytes MissionTest::TravelResult(uint32_t result, uint32_t gameType, uint32_t map, uint32_t value,
                                const Bytes& server) {
    Rec rec(result);
    rec.U32(gameType).U32(map).U32(value).Zero(40).Raw(server).U32(0);
    Bytes bytes = rec.bytes();
    EXPECT_EQ(bytes.size(), 84u);
    return bytes;
}

Bytes MissionTest::ConnectResult(uint32_t result) {
    Rec rec(result);
    rec.Zero(44);
    return rec.bytes();
}

// Rebuilds only the mission and account contexts in the middle of a test. Three lists are emptied
// afterwards; the other lists and counters keep what they had.
void MissionTest::SetUpContextAgain() {
    In([] {
        MissionCliContextDestroy(static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION)));
        PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
        AccountCliContextDestroy(static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT)));
        PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    });
    s_sent.clear();
    s_requests.clear();
    s_connects.clear();
}

// Valid only inside In, because PropGet reads the current property context.
MissionCliContext* MissionTest::Ctx() {
    return static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION));
}

std::vector<uint32_t> MissionTest::SentIds() {
    std::vector<uint32_t> ids;
    for (const Bytes& record : s_sent) {
        uint32_t id = 0;
        // Each record is expected to begin with its 4-byte message id; memcpy avoids an unaligned
        // read from the byte buffer.
        memcpy(&id, record.data(), 4);
        ids.push_back(id);
    }
    return ids;
}

void MissionTest::PutFile(uint32_t fileId, const Bytes& bytes) {
    int error = 0;
    // Truncating means a shorter second write leaves no tail of the first.
    HFile file = FileOpenArchive(s_archive, fileId, 0, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, bytes.data(), (uint32_t)bytes.size());
    HandleClose(file);
}

bool MissionTest::GetFile(uint32_t fileId, Bytes* bytes) {
    return TestArchiveRead(s_archive, fileId, 0, bytes);
}

bool MissionTest::HasFile(uint32_t fileId) {
    Bytes bytes;
    return GetFile(fileId, &bytes);
}

std::vector<std::string> MissionTest::Logged() {
    return LogCaptureAllLines();
}

int MissionTest::LoggedContaining(const std::string& text) {
    return LogCaptureAllContaining(text);
}

// Returns the lowest matching map, or MISSIONS when there is none, which is not a valid map index.
uint32_t MissionTest::MapOfRegion(uint32_t regionType) {
    for (uint32_t map = 0; map < MISSIONS; ++map) {
        if (ConstMissionGetClientData(map)[MISSION_WORD_REGION_TYPE] == regionType)
            return map;
    }
    return MISSIONS;
}

// Message 408 names the player, map and kind first; event 30 then reports a connect result of 0
// with the rest of its record zeroed.
void MissionTest::EnterMap(uint32_t map, uint32_t kind, uint32_t player) {
    Deliver(Rec(408).U32(player).U32(map).U32(kind).U32(3).U32(0).U32(0));
    PostEvent(30, ConnectResult(0));
}
