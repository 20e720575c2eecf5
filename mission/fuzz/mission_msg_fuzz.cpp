// The mission messages (365-432) through MsgConnReceive in encrypted mode
// with a known key, and the network layer's results (event-35 kinds 29-31),
// after a script that puts the client on a game map with parties. Input: a
// first byte that sets the size of the received blocks, then segments
// {u8 tag, u16 length, bytes}: an even tag carries game server bytes, an odd
// one the record of event kind 29 + (tag / 2) % 3.
#include <vector>

#include "account/cli/acctcli.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "cinematic/cinecli.h"
#include "const/constgame.h"
#include "engine/event/evtint.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "guild/guildcli.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliint.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "party/cli/partycli.h"
#include "tests/support/testarchive.h"
#include "trade/tradecli.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};

EvtContext* s_context;
uint32_t s_clock = 1000;

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

const MissionNetOps s_quiet = {
    [](uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*, const uint8_t*, const uint8_t*, uint32_t) {},
    [] {},
    [](uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [] {},
    [](uint32_t, const void*) {},
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
    [] {},
    [] { return 0u; },
    [](uint32_t) { return 0u; },
};

void Setup() {
    IoApi api = *IoApiGet();
    api.initialize = [] {};
    api.requestShutdown = [] {};
    IoApiSet(api);
    ExeTimeSetSource([] { return s_clock; });
    EvtSetFrameRate(0);
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EvtSchedule(s_clock, 1);
    CHECK(s_context);
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    CHECK(archive);
    ArchiveSetDefault(archive);
    FrameCreateRoot();
    MissionCliRegisterMessages();
    MissionCliSetNet(&s_quiet);
    PropContextSet(s_context->property);
    TextSetStringCount(TEXT_STRING_IDS, ConstTextGetSecurityTable());
    PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
    // The game's close tells the account client, which lives in its slot.
    PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    // 426 and the game's close reach the item client.
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    // The game's start and close reach the guild and trade clients.
    PropSet(PROP_SLOT_GUILD, GuildCliContextCreate());
    PropSet(PROP_SLOT_TRADE, TradeCliContextCreate());
    // The game's close resets the party client.
    PropSet(PROP_SLOT_PARTY, PartyCliContextCreate());
    // The game's close hands a cut-scene back.
    PropSet(PROP_SLOT_CINEMATIC, CineCliContextCreate());
    PropContextSet(nullptr);
}

struct Wire {
    std::vector<uint8_t> bytes;
    Wire& U8(uint32_t v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    Wire& Str(const char16_t* text) {
        uint32_t n = 0;
        while (text[n])
            ++n;
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(text[i]);
        return *this;
    }
};

// A game map, its parties and a score timer.
std::vector<uint8_t> MapScript() {
    uint32_t map = 0;
    while (map < MISSIONS - 1 && ConstMissionGetClientData(map)[MISSION_WORD_REGION_TYPE] != 5)
        ++map;
    Wire w;
    w.U16(408).U32(5).U16(map).U8(1).U32(2).U8(0).U8(0);
    w.U16(428).U16(1).U32(70).U8(1).U8(2).U8(3).Str(u"North");
    w.U16(428).U16(2).U32(71).U8(2).U8(0).U8(3).Str(u"South");
    w.U16(427).U16(1).U32(1).U32(2).Str(u"Acct");
    w.U16(421).U8(1).U8(2).U32(5000).Str(u"Red").U32(1).Str(u"Blue").U32(2).U8(0).U8(0);
    return w.bytes;
}

void Feed(MsgConn* conn, Rc4State* cipher, const uint8_t* data, size_t bytes, size_t piece, bool* alive) {
    std::vector<uint8_t> wire(data, data + bytes);
    MsgCipherProcess(cipher, wire.data(), wire.data(), (uint32_t)wire.size());
    if (!piece)
        piece = bytes ? bytes : 1;
    for (size_t pos = 0; *alive && pos < bytes; pos += piece) {
        const size_t n = bytes - pos < piece ? bytes - pos : piece;
        if (!MsgConnReceive(conn, wire.data() + pos, (uint32_t)n, nullptr))
            *alive = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    static const bool s_ready = (Setup(), true);
    (void)s_ready;
    PropContextSet(s_context->property);
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
    bool alive = true;
    if (!MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr))
        alive = false;
    Rc4State cipher;
    MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    const std::vector<uint8_t> script = MapScript();
    Feed(conn, &cipher, script.data(), script.size(), 0, &alive);
    std::vector<uint8_t> connected(48, 0);
    MissionCliOnGameEvent(30, connected.data(), (uint32_t)connected.size());
    CHECK(MissionCliGetMap() == MISSION_MAP_GAME && MissionCliGetPartyCount() == 2);

    size_t pos = 1;
    while (pos + 3 <= size) {
        const uint8_t tag = data[pos];
        size_t n = data[pos + 1] | (data[pos + 2] << 8);
        pos += 3;
        if (n > size - pos)
            n = size - pos;
        if (tag & 1)
            MissionCliOnGameEvent(29 + (tag >> 1) % 3, data + pos, (uint32_t)n);
        else if (alive)
            Feed(conn, &cipher, data + pos, n, data[0], &alive);
        pos += n;
    }
    // What the user interface reads stays in range.
    CHECK(MissionCliGetMapId() <= MISSIONS);
    CHECK(MissionCliGetMap() <= MISSION_MAPS);
    if (MissionCliGetMap() == MISSION_MAP_GAME) {
        for (uint32_t party = 0; party < 8; ++party) {
            MissionCliGetPartyName(party);
            MissionCliGetPartySecondValue(party);
        }
    }
    MissionCliGetMapRegionType();
    MissionCliGetScoreTime(1);

    MsgConnDestroy(conn, false, 0);
    const uint32_t closed[1] = {0};
    MissionCliOnGameEvent(31, (const uint8_t*)closed, sizeof(closed));
    MissionCliContextDestroy(MissionCliGetContext());
    PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
    TextBuffersRelease();
    PropContextSet(nullptr);
    return 0;
}
