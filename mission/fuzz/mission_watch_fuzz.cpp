// The observable-game and tournament messages (366-376, 412, 413) through
// MsgConnReceive in encrypted mode with a known key, mixed with the user
// interface's requests, after a script that puts the client in an outpost
// with a tournament list, an entry, a stage and a list of games. Input: a
// first byte that sets the size of the received blocks, then segments
// {u8 tag, u16 length, bytes}: tags 0-12 carry the fields of messages 366-376,
// 412 and 413 (in that order); 13 asks for a stage {u32 tournament, u16
// stage}, 14 to watch {u32 key}, 15 for the list of games, 16 lets {u16 ms}
// and as many seconds pass, 17 refreshes the notice and 18 sets the party's
// answers {u8 bits}.
#include <vector>

#include "account/cli/acctcli.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/byteio.h"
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
#include "mission/cli/mscliobserve.h"
#include "mission/cli/msclitourn.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "party/cli/partycli.h"
#include "tests/support/testarchive.h"
#include "trade/tradecli.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

// The first two bytes are the record's type and its whole length. The key starts at byte 2, which
// is where the entry point's own cipher takes it from.
const uint8_t KEY_RECORD[2 + MSG_HANDSHAKE_KEY_BYTES] = {
    MSG_HANDSHAKE_SERVER_KEY, 2 + MSG_HANDSHAKE_KEY_BYTES, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20};
// The tag is the index: tag 0 gives 366, tag 11 gives 412 and tag 12 gives 413. A message added
// here moves the end of the range, so the tags below, which start at 13, have to move too.
const uint16_t MESSAGES[] = {366, 367, 368, 369, 370, 371, 372, 373, 374, 375, 376, 412, 413};
constexpr uint8_t TAG_STAGE = 13, TAG_WATCH = 14, TAG_LIST = 15, TAG_TIME = 16, TAG_NOTICE = 17, TAG_PARTY = 18;

EvtContext* s_context;
uint32_t s_clock = 1000;
uint32_t s_unix = 1800000000;
// Bit 1 answers isEntryFinal, 2 isEnteringMission and 4 isLeader; 5 therefore means a final entry
// and a leader.
uint32_t s_party;

void OnCreate(const EventInfo*, const void*) {
    s_context = EventContextGetActive();
}

// Stands in for the network: nothing is sent, and the calls with a result answer 0. The entries
// are matched to MissionNetOps by position alone.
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

// Also matched by position. The lambdas read the statics at each call, so a change made by a time
// or party segment counts from the next question on.
const MissionTourneyHooks s_hooks = {
    [] { return s_unix; }, [] { return (s_party & 1) != 0; }, [] { return (s_party & 2) != 0; },
    [] { return (s_party & 4) != 0; }};

// Runs once per process. The contexts put in the slots here serve every input, except the mission
// client's, which the entry point replaces after each one.
void Setup() {
    IoApi api = *IoApiGet();
    api.initialize = [] {};
    api.requestShutdown = [] {};
    IoApiSet(api);
    ExeTimeSetSource([] { return s_clock; });
    EvtSetFrameRate(0);
    EvtContextCreate(OnCreate, 0, nullptr, nullptr);
    EvtSchedule(s_clock, 1);
    // OnCreate must have run by now, because the slots below are set in this context's property.
    CHECK(s_context);
    // Static because only its address is handed over, and it has to outlive this call.
    static const FileArchiveApi s_memoryApi = TestArchiveApi();
    FileSetArchiveApi(&s_memoryApi);
    int error = 0;
    HArchive archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    CHECK(archive);
    ArchiveSetDefault(archive);
    FrameCreateRoot();
    MissionCliRegisterMessages();
    MissionCliSetNet(&s_quiet);
    MissionCliSetTourneyHooks(&s_hooks);
    PropContextSet(s_context->property);
    TextSetStringCount(TEXT_STRING_IDS, ConstTextGetSecurityTable());
    PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
    // The game's close reaches the account, item, guild and trade clients.
    PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    PropSet(PROP_SLOT_ITEM, ItemCliContextCreate());
    PropSet(PROP_SLOT_GUILD, GuildCliContextCreate());
    PropSet(PROP_SLOT_TRADE, TradeCliContextCreate());
    // The game's close hands a cut-scene back; a game notice asks for the
    // own party.
    PropSet(PROP_SLOT_CINEMATIC, CineCliContextCreate());
    PropSet(PROP_SLOT_PARTY, PartyCliContextCreate());
    PropContextSet(nullptr);
}

// Builds messages in little-endian order; each call returns the object so that fields can be
// chained. Messages follow one another with no length in front, so a field of the wrong width
// would shift all that comes after it.
struct Wire {
    std::vector<uint8_t> bytes;
    Wire& U8(uint32_t v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    // U8 keeps the low byte only, so 408 (0x198) goes out as 98 01.
    Wire& U16(uint32_t v) { return U8(v).U8(v >> 8); }
    Wire& U32(uint32_t v) { return U16(v).U16(v >> 16); }
    // A count of units, then the units with no terminator: "LW" takes 2 + 4 = 6 bytes.
    Wire& Str(const char16_t* text) {
        uint32_t n = 0;
        while (text[n])
            ++n;
        U16(n);
        for (uint32_t i = 0; i < n; ++i)
            U16(text[i]);
        return *this;
    }
    Wire& Tourney(uint32_t msg, uint32_t id, uint32_t kind, uint32_t state, uint32_t offset) {
        U16(msg).U32(id).U8(kind).U32(59860).U32(0).U32(30).U32(0).U32(0).U32(offset);
        U8(1).U8(0).U8(3).U8(0).U8(1);
        for (int i = 0; i < 5; ++i)
            U16(0);
        return U32(0).U8(0).U8(0).U32(0).U8(state);
    }
    // The fields go in the order of TournamentMatch. The index is not among them; the client
    // numbers the matches itself, and CheckTables verifies that.
    Wire& Match(uint32_t first, const char16_t* name) {
        U16(375).U16(first).Str(name).Str(u"LW").U16(0xFFFF);
        for (int i = 0; i < 4; ++i)
            U8(i);
        U16(1).U16(2);
        for (int i = 0; i < 4; ++i)
            U8(i);
        return U16(3).U16(4).U32(5).U32(6).U32(7).U8(8);
    }
};

// An outpost where tournaments are noticed, a list with an entry and a
// stage, and two games to watch.
std::vector<uint8_t> WatchScript() {
    uint32_t map = 0;
    // Stops at the last map if none has type 4, so the index stays within the table.
    while (map < MISSIONS - 1 && ConstMissionGetClientData(map)[MISSION_WORD_REGION_TYPE] != 4)
        ++map;
    Wire w;
    w.U16(408).U32(5).U16(map).U8(0).U32(2).U8(0).U8(0);
    w.U16(366);
    // The records go between a begin (366) and an end (367). 4095 is the highest id below
    // MISSION_TOURNEY_IDS and so tries the last slot.
    w.Tourney(368, 3, 1, 2, 600).Tourney(368, 12, 0, 1, 1200).Tourney(368, 4095, 1, 3, 60);
    w.U16(367);
    w.U16(372).U32(3).U16(7).U8(4).Str(u"Lantern Wardens");
    w.U16(372).U32(4095).U16(1).U8(12).Str(u"Harbour Watch");
    // A match names no tournament or stage. The 376 after them does: it files both under
    // tournament 3, stage 1, so it has to come last.
    w.Match(1, u"Lantern Wardens").Match(2, u"Harbour Watch");
    w.U16(376).U32(3).U16(1).U8(2);
    // One 412 is one game; the two runs below are its sides.
    w.U16(412).U32(9001).U16(1).U16(0).U8(0).U8(0).U8(0).U8(2);
    w.U8(1).U8(3).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U8(0).Str(u"Lantern Wardens");
    w.U8(2).U8(5).U8(0).U8(0).U8(0).U8(0).U8(0).U16(0).U8(0).Str(u"Harbour Watch");
    w.U16(413);
    return w.bytes;
}

// Encrypts the bytes and hands them over in blocks of piece bytes, or in one block if piece is 0:
// 10 bytes with piece 4 arrive as 4, 4 and 2. The cipher's state runs on from call to call, so
// data must be fed in the order it is encrypted.
void Feed(MsgConn* conn, Rc4State* cipher, const uint8_t* data, size_t bytes, size_t piece, bool* alive) {
    // A copy, because the cipher works in place and the fuzzer's input must not be changed.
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

// What the user interface reads holds together.
void CheckTables() {
    uint32_t index = 0;
    uint32_t count = 0;
    while (const TournamentRecord* record = MissionCliNextTournament(&index)) {
        // The walk leaves index one past the record found: id 12 leaves 13.
        CHECK(record->id < MISSION_TOURNEY_IDS && record->id + 1 == index);
        CHECK(MissionCliGetTournament(record->id) == record);
        // Only stages 0 to 3 are looked at; the script's own stage is 1.
        for (uint32_t stage = 0; stage < 4; ++stage) {
            const uint32_t matches = MissionCliGetTournamentMatchCount(record->id, stage);
            for (uint32_t n = 0; n < matches; ++n) {
                const TournamentMatch* match = MissionCliGetTournamentMatch(record->id, stage, n);
                CHECK(match && match->index == n + 1);
                // A zero in the last unit proves that each text ends within its array.
                CHECK(!match->name[MISSION_TOURNEY_NAME_UNITS - 1] && !match->tag[MISSION_TOURNEY_TAG_UNITS - 1]);
            }
            CHECK(!MissionCliGetTournamentMatch(record->id, stage, matches));
        }
        ++count;
    }
    // The kept count must agree with the number of records the walk met.
    CHECK(count == MissionCliGetTournamentCount());
    for (const TournamentEntry& entry : MissionCliGetContext()->tournaments.entries)
        CHECK(entry.key < MISSION_TOURNEY_IDS && !entry.name[MISSION_TOURNEY_NAME_UNITS - 1]);
    for (uint32_t n = 0; n < MissionCliGetObserveCount(); ++n) {
        const MissionObserveGame* game = MissionCliGetObserveEntry(n);
        CHECK(game && game->sideCount <= MISSION_OBSERVE_SIDES);
        CHECK(MissionCliFindObserveEntry(game->gameKey) == game);
        for (uint32_t side = 0; side < game->sideCount; ++side)
            CHECK(game->sides[side].name);
    }
    CHECK(!MissionCliGetObserveEntry(MissionCliGetObserveCount()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    // The static's initializer runs Setup on the first input only.
    static const bool s_ready = (Setup(), true);
    (void)s_ready;
    PropContextSet(s_context->property);
    s_party = 0;
    MsgConn* conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, nullptr, 0, nullptr, 0, nullptr);
    bool alive = true;
    if (!MsgConnReceive(conn, KEY_RECORD, sizeof(KEY_RECORD), nullptr))
        alive = false;
    // The key record went in plain; everything from here on is encrypted with the same key.
    Rc4State cipher;
    MsgCipherInit(&cipher, KEY_RECORD + 2, MSG_HANDSHAKE_KEY_BYTES);
    const std::vector<uint8_t> script = WatchScript();
    Feed(conn, &cipher, script.data(), script.size(), 0, &alive);
    // The script is fixed, so a trap here means that it no longer fits the client's handlers, not
    // that the input found something.
    CHECK(alive && MissionCliGetTournamentCount() == 3 && MissionCliGetObserveCount() == 1);
    CHECK(MissionCliGetTournamentMatchCount(3, 1) == 2);

    size_t pos = 1;
    while (pos + 3 <= size) {
        const uint8_t tag = data[pos];
        size_t n = data[pos + 1] | (data[pos + 2] << 8);
        pos += 3;
        // A length beyond the input is cut to what is left: 500 with 20 bytes remaining becomes
        // 20.
        if (n > size - pos)
            n = size - pos;
        ByteReader r(data + pos, n);
        if (tag < std::size(MESSAGES)) {
            if (alive) {
                Wire w;
                w.U16(MESSAGES[tag]);
                w.bytes.insert(w.bytes.end(), data + pos, data + pos + n);
                Feed(conn, &cipher, w.bytes.data(), w.bytes.size(), data[0], &alive);
            }
        } else if (tag == TAG_STAGE) {
            // Read into a local first, since C++ does not fix the order in which call arguments
            // are evaluated.
            const uint32_t tournament = r.U32();
            MissionCliRequestTournamentStage(tournament, r.U16());
        } else if (tag == TAG_WATCH) {
            MissionCliObserveGame(r.U32());
        } else if (tag == TAG_LIST) {
            MissionCliRequestObserveList();
        } else if (tag == TAG_TIME) {
            // The same number counts as milliseconds on one clock and as seconds on the other:
            // 5000 passes the 2 s limit on stage requests and also moves a notice's countdown by
            // 5000 s.
            const uint32_t ms = r.U16();
            s_clock += ms;
            s_unix += ms;
        } else if (tag == TAG_NOTICE) {
            MissionCliRefreshTournamentNotice();
        } else if (tag == TAG_PARTY) {
            s_party = r.U8();
        }
        pos += n;
        TextBuffersRelease();
    }
    CheckTables();

    MsgConnDestroy(conn, false, 0);
    // The close goes through the other clients' slots, so it must come while the property context
    // is still set.
    const uint32_t closed[1] = {0};
    MissionCliOnGameEvent(31, (const uint8_t*)closed, sizeof(closed));
    MissionCliContextDestroy(MissionCliGetContext());
    // A fresh mission context keeps this input's tables out of the next one.
    PropSet(PROP_SLOT_MISSION, MissionCliContextCreate());
    TextBuffersRelease();
    PropContextSet(nullptr);
    return 0;
}
