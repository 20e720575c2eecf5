// The mission module's messages on the game channel: the definitions of
// both directions and the handlers of the server's messages.
#include <cstring>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "char/charcontext.h"
#include "const/constmusic.h"
#include "const/constprog.h"
#include "engine/agent/agent.h"
#include "engine/map/map.h"
#include "engine/sound/sndapi.h"
#include "engine/text/textapi.h"
#include "guild/guildgame.h"
#include "item/cli/itemcli.h"
#include "lang/langapi.h"
#include "mission/cli/mscliint.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "party/cli/partycli.h"

namespace {

// Client to server.
enum : uint32_t {
    // Declares the layouts of the mission messages in both directions, registers them with the
    // game channel and handles what the server sends. Registration also works out each record's
    // size, which the reader class needs, so it must come before any record is handled. A handler
    // reads its fields in wire order, checks the ids, then updates the thread's context,
    // broadcasts to the interface or calls another part of the mission client. The ready answer
    // waits for two events that can come in either order, and map loading ends in an answer that
    // depends on whether a listener took the map.
    MSG_MANIFEST_DONE = 134,
    MSG_READY_MODE = 135,
    MSG_SERVER_ANSWER = 136,
    MSG_NEW_CHARACTER = 137,
    MSG_MAP_NOT_TAKEN = 138,
    MSG_MAP_TAKEN = 142,
    MSG_READY = 143,
    MSG_TEXT_LANGUAGE = 146,
    MSG_DATA_LANGUAGE = 147,
};

constexpr uint32_t PREF_TEXT_LANGUAGE = 10;
constexpr uint32_t PREF_DATA_LANGUAGE = 11;
// Highest language value sent. A larger preference becomes 0 in the ready message, while
// SetLanguage ignores a larger value altogether.
constexpr uint32_t LANGUAGE_MAX = 10;
constexpr uint32_t COLOUR_GREEN = 0xFF00FF00;
constexpr uint32_t COLOUR_RED = 0xFFFF0000;
constexpr uint32_t COLOUR_WHITE = 0xFFFFFFFF;
constexpr uint32_t PLAYER_CLASS_BITS = 0xF0000000;

// One file for each of the six arguments of MapEnvStartFireworks, in order; the repeated ids fill
// separate arguments.
const uint32_t s_fireworkFiles[] = {158346, 277110, 33265, 277110, 277110, 158358};

// ---------------------------------------------------------------------------
// Definitions

#define ROW(name, ...) const uint32_t name[] = {__VA_ARGS__}

// Each row starts with its message id and goes on with one code per field. Senders lay out their
// records by these rows, so a changed row needs the same change in the code that fills the record.
ROW(s134, 134);
ROW(s135, 135);
ROW(s136, 136);
ROW(s137, 137, 0x1417, 0x805);
ROW(s138, 138);
ROW(s139, 139, 0x204, 0x104);
ROW(s140, 140, 0x404);
ROW(s141, 141);
ROW(s142, 142, 0x1005);
ROW(s143, 143, 0x104, 0x104);
ROW(s144, 144, 0x700b, 0x6);
ROW(s145, 145, 0x204);
ROW(s146, 146, 0x104);
ROW(s147, 147, 0x104);
ROW(s148, 148, 0x404, 0x204, 0x104);

const MsgSendRow s_sendRows[] = {
    {s134, std::size(s134)}, {s135, std::size(s135)}, {s136, std::size(s136)}, {s137, std::size(s137)},
    {s138, std::size(s138)}, {s139, std::size(s139)}, {s140, std::size(s140)}, {s141, std::size(s141)},
    {s142, std::size(s142)}, {s143, std::size(s143)}, {s144, std::size(s144)}, {s145, std::size(s145)},
    {s146, std::size(s146)}, {s147, std::size(s147)}, {s148, std::size(s148)},
};
// Catches a row that was declared but not listed, or the reverse.
static_assert(std::size(s_sendRows) == 15);

// Handlers read the same fields in the same order. Text capacities must agree too: the rows with
// 0x7a17 are read as 122 units, those with 0x8017 as 128 and those with 0x10017 as 256.
ROW(r365, 365, 0x104);
ROW(r366, 366);
ROW(r367, 367);
ROW(r368, 368, 0x404, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204,
    0x204, 0x204, 0x204, 0x204, 0x404, 0x104, 0x104, 0x404, 0x104);
ROW(r369, 369, 0x404);
ROW(r370, 370, 0x404);
ROW(r371, 371, 0x404, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204,
    0x204, 0x204, 0x204, 0x204, 0x404, 0x104, 0x104, 0x404, 0x104);
ROW(r372, 372, 0x404, 0x204, 0x104, 0x4017);
ROW(r373, 373, 0x404, 0x204);
ROW(r374, 374, 0x404, 0x204, 0x104, 0x4017);
ROW(r375, 375, 0x204, 0x4017, 0x617, 0x204, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204, 0x104, 0x104, 0x104, 0x104,
    0x204, 0x204, 0x404, 0x404, 0x404, 0x104);
ROW(r376, 376, 0x404, 0x204, 0x104);
ROW(r377, 377, 0x104);
ROW(r378, 378);
ROW(r379, 379, 0x104, 0x104, 0x104, 0x104);
ROW(r380, 380, 0x1417);
ROW(r381, 381);
ROW(r382, 382, 0x404);
ROW(r383, 383, 0x7a17, 0x104, 0x404, 0x404);
ROW(r384, 384, 0x404);
ROW(r385, 385, 0x7a17, 0x104);
ROW(r386, 386, 0x8017, 0x404);
ROW(r387, 387, 0x8017, 0x10017);
ROW(r388, 388, 0x8017, 0x404);
ROW(r389, 389);
ROW(r390, 390, 0x404);
ROW(r391, 391, 0x1005, 0x1417, 0x204, 0x4000b, 0x6);
ROW(r392, 392);
ROW(r393, 393);
ROW(r394, 394, 0x404);
ROW(r395, 395, 0x104);
ROW(r396, 396, 0x204);
ROW(r397, 397);
ROW(r398, 398, 0x204, 0x204, 0x404);
ROW(r399, 399, 0x104, 0x404);
ROW(r400, 400, 0x204);
ROW(r401, 401, 0x204, 0x104, 0x104, 0x104, 0x404, 0x4017, 0x80c, 0x1417);
ROW(r402, 402, 0x204, 0x104);
ROW(r403, 403, 0x104);
ROW(r404, 404, 0x404, 0x12, 0x204, 0x104, 0x104, 0x805);
ROW(r405, 405, 0x4000b, 0x6);
ROW(r406, 406, 0x104, 0x204, 0x404);
ROW(r407, 407, 0x104);
ROW(r408, 408, 0x50, 0x204, 0x104, 0x404, 0x104, 0x104);
ROW(r409, 409, 0x404, 0x404);
ROW(r410, 410, 0x204);
ROW(r411, 411, 0x7a17);
ROW(r412, 412, 0x404, 0x204, 0x204, 0x104, 0x104, 0x104, 0x20c, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104,
    0x204, 0x104, 0x3017);
ROW(r413, 413);
ROW(r414, 414, 0x100c, 0x204, 0x404);
ROW(r415, 415, 0x104, 0x7a17, 0x7a17, 0x104, 0x404, 0x404, 0x404, 0x404);
ROW(r416, 416, 0x104);
ROW(r417, 417, 0x104, 0x104, 0x404, 0x404, 0x404, 0x404);
ROW(r418, 418, 0x104, 0x7a17, 0x7a17);
ROW(r419, 419, 0x50, 0x204, 0x104, 0x404, 0x104, 0x104, 0x404, 0x12, 0x204, 0x104, 0x104, 0x1417, 0x805);
ROW(r420, 420, 0x1805, 0x404, 0x104, 0x204, 0x104, 0x404);
ROW(r421, 421, 0x104, 0x104, 0x404, 0x7a17, 0x404, 0x7a17, 0x404, 0x104, 0x104);
ROW(r422, 422, 0x104);
ROW(r423, 423, 0x104, 0x404);
ROW(r424, 424, 0x104, 0x404);
ROW(r425, 425, 0x104);
ROW(r426, 426, 0x404);
ROW(r427, 427, 0x204, 0x404, 0x404, 0x1417);
ROW(r428, 428, 0x204, 0x404, 0x104, 0x104, 0x104, 0x1417);
ROW(r429, 429, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x404, 0x404, 0x2017, 0x617);
ROW(r430, 430, 0x7a17);
ROW(r431, 431, 0x404);
ROW(r432, 432, 0x204, 0x104, 0x404);

#undef ROW

// ---------------------------------------------------------------------------
// Reading a record: one 32-bit slot per number, texts and bytes inline.

constexpr uint32_t FIRST_ID = 365;
constexpr uint32_t LAST_ID = 432;
// Record sizes by message id minus 365, filled by MissionCliRegisterMessages. They stay zero until
// then, which would leave Fields nothing to read.
uint32_t s_recordBytes[LAST_ID - FIRST_ID + 1];

// A cursor over one received record, bounded by that message's registered size. Each call moves
// forward, so fields must be taken in row order, and one that isn't needed still has to be read.
class Fields {
public:
    // The id picks the size and must lie in 365 to 432, since it indexes the table directly. It is
    // then skipped, so the first read gives the first real field.
    explicit Fields(const void* record)
        : m_reader(record, s_recordBytes[ByteLoadU32(record) - FIRST_ID]) {
        m_reader.U32();
    }
    uint32_t U32() { return m_reader.U32(); }
    float F32() { return m_reader.F32(); }
    const uint8_t* Bytes(uint32_t n) { return m_reader.Take(n); }
    // The string in a buffer of `units` (terminated whatever the wire held).
    template <size_t N>
    void Str(char16_t (&out)[N], uint32_t units) {
        // The units must match the row's capacity, as the next field starts after them. The last
        // unit is overwritten by the terminator, so 122 units hold at most 121 characters.
        ASSERT(units <= N);
        m_reader.Utf16(out, units);
        out[units - 1] = 0;
    }
    bool Ok() const { return m_reader.Ok(); }

private:
    ByteReader m_reader;
};

MissionCliContext* Ctx() {
    return MissionCliGetContext();
}

// Mission ids index the version table and the mask, so a value of 877 or more has to be stopped
// here. The message number serves only the log.
bool ValidMap(uint32_t map, uint32_t msg) {
    if (map < MISSION_NONE)
        return true;
    LogMsg(LOG_WARNING, "Mission message %u: map %u dropped", msg, map);
    return false;
}

// A map file must have an archive name.
bool ValidMapFile(uint32_t mapFile, uint32_t msg) {
    // MissionCliLoadMap asserts the same range, so the handlers turn away a bad id before it gets
    // there.
    if (mapFile && mapFile <= FILE_ID_MAX_NAMED)
        return true;
    LogMsg(LOG_WARNING, "Mission message %u: map file %u dropped", msg, mapFile);
    return false;
}

bool ValidPlayer(uint32_t player, uint32_t msg) {
    if (player < MISSION_PLAYER_IDS && !(player & PLAYER_CLASS_BITS))
        return true;
    LogMsg(LOG_WARNING, "Mission message %u: player %u dropped", msg, player);
    return false;
}

// Accepts a message without using it. Handlers here return 1 even when they drop a record.
int OnIgnore(const void*, void*) {
    return 1;
}

// The clock, the progress bars and the feats.
constexpr uint32_t CLOCK_TEXT_UNITS = 122;
constexpr uint32_t FEAT_TEXT_UNITS = 64;
constexpr uint32_t FEAT_SUB_TEXT_UNITS = 20;

int OnClockRemove(const void*, void*) {
    MissionCliClockRemove();
    return 1;
}

int OnClockValue(const void* record, void*) {
    Fields f(record);
    const uint32_t value = f.U32();
    // Messages 382 and 384 have the same single field; the first corrects the clock, the second
    // stops it.
    if (ByteLoadU32(record) == 382)
        MissionCliClockCorrect(value);
    else
        MissionCliClockStop(value);
    return 1;
}

int OnClockStart(const void* record, void*) {
    Fields f(record);
    char16_t text[CLOCK_TEXT_UNITS];
    f.Str(text, CLOCK_TEXT_UNITS);
    // Fields are read into locals first because C++ does not fix the order in which arguments are
    // evaluated. A call may contain one read at most, and that must be the last field.
    const uint32_t flags = f.U32();
    const uint32_t elapsed = f.U32();
    MissionCliClockStart(text, flags, elapsed, f.U32());
    return 1;
}

int OnClockText(const void* record, void*) {
    Fields f(record);
    char16_t text[CLOCK_TEXT_UNITS];
    f.Str(text, CLOCK_TEXT_UNITS);
    MissionCliClockSetText(text, f.U32());
    return 1;
}

int OnFeat(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    const uint32_t smallValue = f.U32();
    const uint32_t b = f.U32();
    const uint32_t index = f.U32();
    const uint32_t value = f.U32();
    char16_t text[FEAT_TEXT_UNITS];
    f.Str(text, FEAT_TEXT_UNITS);
    uint32_t count = f.U32();
    // Clamped before the loop, since the count sizes the reads into two fixed local arrays.
    if (count > MISSION_FEAT_SUB_TEXTS)
        count = MISSION_FEAT_SUB_TEXTS;
    char16_t subs[MISSION_FEAT_SUB_TEXTS][FEAT_SUB_TEXT_UNITS];
    const char16_t* pointers[MISSION_FEAT_SUB_TEXTS];
    for (uint32_t i = 0; i < count; ++i) {
        f.Str(subs[i], FEAT_SUB_TEXT_UNITS);
        // The pointers refer to this function's stack, so they are valid only during the call
        // below. Entries from count on are not set.
        pointers[i] = subs[i];
    }
    MissionCliFeatAdd(a, smallValue, b, index, value, text, count, pointers);
    return 1;
}

int OnFeatsDone(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    MissionCliFeatComplete(a, f.U32());
    return 1;
}

int OnProgressAdd(const void* record, void*) {
    Fields f(record);
    const uint32_t id = f.U32();
    char16_t text[CLOCK_TEXT_UNITS];
    char16_t tooltip[CLOCK_TEXT_UNITS];
    f.Str(text, CLOCK_TEXT_UNITS);
    f.Str(tooltip, CLOCK_TEXT_UNITS);
    const uint32_t style = f.U32();
    const float rate = f.F32();
    const float value = f.F32();
    const uint32_t display1 = f.U32();
    MissionCliProgressCreate(id, text, tooltip, style, rate, value, display1, f.U32());
    return 1;
}

int OnProgressRemove(const void* record, void*) {
    Fields f(record);
    MissionCliProgressRemove(f.U32());
    return 1;
}

int OnProgressValues(const void* record, void*) {
    Fields f(record);
    const uint32_t id = f.U32();
    const uint32_t style = f.U32();
    const float rate = f.F32();
    const float value = f.F32();
    const uint32_t display1 = f.U32();
    MissionCliProgressSetValues(id, style, rate, value, display1, f.U32());
    return 1;
}

int OnProgressTexts(const void* record, void*) {
    Fields f(record);
    const uint32_t id = f.U32();
    char16_t text[CLOCK_TEXT_UNITS];
    char16_t tooltip[CLOCK_TEXT_UNITS];
    f.Str(text, CLOCK_TEXT_UNITS);
    f.Str(tooltip, CLOCK_TEXT_UNITS);
    MissionCliProgressSetTexts(id, text, tooltip);
    return 1;
}

int OnPlayerFlags(const void* record, void*) {
    Fields f(record);
    const uint32_t bits = f.U32();
    MissionCliContext* context = Ctx();
    // The observer flag is left alone; it comes from the map description instead.
    context->playerFlags &= ~(PLAYER_FLAG_1 | PLAYER_FLAG_2 | PLAYER_FLAG_GAME_MASTER);
    // The wire bits do not line up with the stored flags: 1, 2 and 4 become 0x1, 0x4 and 0x8. A
    // wire value of 6 is stored as 0xC.
    if (bits & 1)
        context->playerFlags |= PLAYER_FLAG_1;
    if (bits & 2)
        context->playerFlags |= PLAYER_FLAG_2;
    if (bits & 4)
        context->playerFlags |= PLAYER_FLAG_GAME_MASTER;
    // Compared each time the flags arrive. A mismatch is logged and passed to the agents, and the
    // message is still processed.
    if (!MapPathIsInSync()) {
        LogMsg(LOG_ERROR,
               "Client pathing data out of sync with server.  You may observe your character 'warping' during "
               "movement.");
        AgentSetPathDataMismatch();
    }
    MissionCliBroadcast(MISSION_UI_PLAYER_FLAGS, 0);
    return 1;
}

int OnTextEnd(const void* record, void*) {
    MissionCliContext* context = Ctx();
    const uint32_t id = ByteLoadU32(record);
    std::u16string text;
    // Takes the text that message 430 collected and leaves the buffer empty, so the next text
    // starts afresh even if a listener reacts during the broadcast.
    text.swap(context->textBuffer);
    // Message 377 has a flag that picks green or red for a notice; 378 has no field and sends the
    // plain text.
    if (id == 377) {
        Fields f(record);
        const uint32_t flag = f.U32();
        GameNoticeRecord notice = {text.c_str(), nullptr, 0, -1.0f, flag ? COLOUR_GREEN : COLOUR_RED};
        MissionCliBroadcast(MISSION_UI_NOTICE, (uintptr_t)&notice);
    } else {
        MissionCliBroadcast(MISSION_UI_TEXT, (uintptr_t)text.c_str());
    }
    return 1;
}

int OnTextAppend(const void* record, void*) {
    Fields f(record);
    char16_t piece[122];
    f.Str(piece, 122);
    MissionCliContext* context = Ctx();
    const size_t units = StrLen(piece);
    // The piece that would pass 32768 units is dropped whole; what was collected before it stays
    // and is still shown at the end.
    if (context->textBuffer.size() + units > MISSION_TEXT_MAX_UNITS) {
        LogMsg(LOG_WARNING, "Mission text beyond %u units dropped", MISSION_TEXT_MAX_UNITS);
        return 1;
    }
    context->textBuffer.append(piece, units);
    return 1;
}

int OnMasks(const void* record, void*) {
    Fields f(record);
    MissionCliContext* context = Ctx();
    // The wire order is A, B, C, D, unlike the order of the members in the context. All four are
    // stored before the broadcast.
    context->maskA = f.U32();
    context->maskB = f.U32();
    context->maskC = f.U32();
    context->maskD = f.U32();
    MissionCliBroadcast(MISSION_UI_MASKS, 0);
    return 1;
}

int OnCharName(const void* record, void*) {
    Fields f(record);
    f.Str(Ctx()->charName, MISSION_CHAR_NAME_UNITS);
    return 1;
}

int OnConfig(const void* record, void*) {
    Fields f(record);
    const uint32_t id = ByteLoadU32(record);
    char16_t name[128];
    f.Str(name, 128);
    // Message 387 carries a text and fills table 2; 386 and 388 carry a number for tables 1 and 3.
    // Only table 3 is read by MissionCliGetConfigValue.
    if (id == 387) {
        char16_t text[256];
        f.Str(text, 256);
        MissionCliSetConfig(Ctx(), 2, name, 0, text);
    } else {
        MissionCliSetConfig(Ctx(), id == 386 ? 1 : 3, name, f.U32(), nullptr);
    }
    return 1;
}

int OnNoticeValue(const void* record, void*) {
    Fields f(record);
    Ctx()->noticeValue = f.U32();
    return 1;
}

int On391(const void* record, void*) {
    Fields f(record);
    struct {
        uint32_t values[4];
        const char16_t* name;
        uint32_t value;
        uint32_t bytes;
        const uint8_t* data;
    } out = {};
    const uint8_t* id = f.Bytes(16);
    for (uint32_t i = 0; id && i < 4; ++i)
        out.values[i] = ByteLoadU32(id + 4 * i);
    char16_t name[20];
    f.Str(name, 20);
    out.name = name;
    out.value = f.U32();
    out.bytes = f.U32();
    // The data field takes its full 1024 bytes in the record whatever the count says; only the
    // first out.bytes of them are meaningful. The pointer leads into the record, so listeners can
    // use it only during the broadcast.
    out.data = f.Bytes(1024);
    if (!f.Ok() || out.bytes > 1024)
        return 1;
    MissionCliBroadcast(MISSION_UI_RECORD_391, (uintptr_t)&out);
    return 1;
}

int OnMode(const void*, void*) {
    MissionCliContext* context = Ctx();
    // Both flags are set together: this message stands in for a map description, and the mode flag
    // makes the answer 135 instead of 143.
    context->flags |= MISSION_FLAG_MAP_DESCRIBED | MISSION_FLAG_MODE;
    MissionCliSendReady(context);
    return 1;
}

int OnServerQuery(const void*, void*) {
    MissionCliSendEmpty(MSG_SERVER_ANSWER);
    MissionCliBroadcast(MISSION_UI_SERVER_QUERY, 0);
    return 1;
}

int OnValueUi(const void* record, void*) {
    Fields f(record);
    const uint32_t id = ByteLoadU32(record);
    uint32_t value = f.U32();
    if (id == 403) {
        // The second number is 1 only for a wire value of 2; anything else gives 0.
        const uint32_t pair[2] = {0, value == 2 ? 1u : 0u};
        MissionCliBroadcast(MISSION_UI_VALUE_403, (uintptr_t)pair);
        return 1;
    }
    MissionCliBroadcast(id == 394 ? MISSION_UI_VALUE_394 : MISSION_UI_VALUE_395, (uintptr_t)&value);
    return 1;
}

int OnManifestNext(const void*, void*) {
    MissionCliContext* context = Ctx();
    // In an outpost this starts or continues the exchange of manifests and mask, but not for an
    // observer. The reconnect refresh below runs on each kind of map.
    if (context->map == MISSION_MAP_OUTPOST && !(context->playerFlags & PLAYER_FLAG_OBSERVER))
        MissionCliSendMissionMask();
    MissionCliStartReconnectRefresh();
    return 1;
}

int OnFade(const void* record, void*) {
    Fields f(record);
    const uint32_t a = f.U32();
    const uint32_t b = f.U32();
    const uint32_t ms = f.U32();
    // The wire has milliseconds, the fade takes seconds: 2500 becomes 2.5.
    MapEnvFade(a, b, (float)ms / 1000.0f);
    return 1;
}

int OnGameNotice(const void* record, void*) {
    Fields f(record);
    const uint32_t type = f.U32();
    const uint32_t token = f.U32();
    MissionCliNotifyGameEvent(Ctx(), type, token);
    return 1;
}

int OnRedirect(const void* record, void*) {
    Fields f(record);
    const uint32_t mission = f.U32();
    if (!ValidMap(mission, 400))
        return 1;
    // The flag is 1 for a party map and goes into the lookup of the game type. A result of
    // GAME_TYPES means no type fits, and then no request is made.
    const uint32_t flag = MissionCliIsPartyMap(mission) ? 1 : 0;
    const uint32_t gameType = MissionCliGetGameType(mission, flag);
    if (gameType == GAME_TYPES) {
        LogMsg(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", (int)mission, (int)flag);
        return 1;
    }
    MissionCliRequestMap(gameType, mission, -3, 0, (uint32_t)-1);
    return 1;
}

int OnMapChange(const void* record, void*) {
    Fields f(record);
    const uint32_t mapFile = f.U32();
    const float x = f.F32();
    const float y = f.F32();
    // Not used, but read so that the angle comes from the right place.
    f.U32();  // plane
    const uint32_t angle = f.U32();
    const uint32_t value = f.U32();
    const uint8_t* time = f.Bytes(8);
    // Checked before anything is stored, so a short record or a bad map file leaves the context
    // and the characters untouched.
    if (!f.Ok() || !ValidMapFile(mapFile, 404))
        return 1;
    MissionCliContext* context = Ctx();
    // Server time minus local time. The unsigned difference is cast to signed, so it is negative
    // when the local clock is ahead. Adding it to the local time gives the server's.
    context->serverTimeOffset = (int64_t)(ByteLoadU64(time) - TimeGetFileTime());
    // The connection stays, but the characters of the old map must not
    // name or ally the agents of the new one.
    CharCliContextReset();
    // The wire angle splits a full turn into 255 steps: 0 is 0, 255 is two pi and 128 is about
    // 3.154 radians. The final 1 asks MissionCliLoadMap to confirm a taken map with message 142.
    MissionCliLoadMap(context, mapFile, x, y, (float)(2 * angle) * 3.1415927f / 255.0f, value, 1);
    return 1;
}

int OnManifestData(const void* record, void*) {
    Fields f(record);
    const uint32_t bytes = f.U32();
    // The field is 1024 bytes in each record; the count tells how many of them to append.
    const uint8_t* data = f.Bytes(1024);
    if (f.Ok() && bytes <= 1024)
        MissionCliManifestData(Ctx(), data, bytes);
    return 1;
}

int OnManifestEnd(const void* record, void*) {
    Fields f(record);
    const uint32_t type = f.U32();
    const uint32_t mission = f.U32();
    const uint32_t value = f.U32();
    MissionCliContext* context = Ctx();
    const bool valid = ValidMap(mission, 406);
    // ValidMap has already logged a bad mission, so this reports only the two other causes. A map
    // kind of MISSION_MAPS means that no map has been described yet.
    if (valid && (type >= MANIFEST_TYPES || context->map == MISSION_MAPS))
        LogMsg(LOG_WARNING, "Mission manifest of type %u on map kind %u dropped", type, context->map);
    if (!valid || type >= MANIFEST_TYPES || context->map == MISSION_MAPS) {
        // The manifest ends here all the same.
        context->download.phases[0].clear();
        // Without this reset, leftover bytes or the dropped mark would carry over into the next
        // manifest.
        context->download.phases[1].clear();
        context->download.phase = MANIFEST_PHASE_NONE;
        context->download.dropped = false;
        return 1;
    }
    MissionCliEndManifest(context, type, mission, value);
    return 1;
}

int OnManifestPhase(const void* record, void*) {
    Fields f(record);
    MissionCliManifestPhase(Ctx(), f.U32());
    return 1;
}

// Messages 408 and 419: the map the player is on.
struct MapDescription {
    // The six fields that open both messages; 419 goes on with the map file, the position, the
    // name and the time.
    uint32_t player;
    uint32_t map;
    uint32_t kind;
    uint32_t district;
    uint32_t language;
    uint32_t observing;
};

// Reads all six fields before checking any, so the cursor stands at the right place for the fields
// that follow in message 419.
bool ReadMapDescription(Fields* f, uint32_t msg, MapDescription* d) {
    d->player = f->U32();
    d->map = f->U32();
    d->kind = f->U32();
    d->district = f->U32();
    d->language = f->U32();
    d->observing = f->U32();
    if (!ValidPlayer(d->player, msg) || !ValidMap(d->map, msg))
        return false;
    if (d->kind >= MISSION_MAPS) {
        LogMsg(LOG_WARNING, "Mission message %u: map kind %u dropped", msg, d->kind);
        return false;
    }
    return true;
}

// Must run before TakeObserving and MissionCliLoadMap, which both use the map id and kind stored
// here.
void TakeMapDescription(MissionCliContext* context, const MapDescription& d) {
    context->playerId = d.player;
    context->mapId = d.map;
    context->map = d.kind;
    context->district = (int32_t)d.district;
    context->districtLanguage = d.language;
}

// An observer's own map is not overwritten: playerMapId and playerMap keep the last map described
// without observing, while mapId and map follow the one being watched.
void TakeObserving(MissionCliContext* context, const MapDescription& d) {
    if (d.observing) {
        context->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        context->playerMapId = context->mapId;
        context->playerMap = context->map;
    }
}

int OnMapDescription(const void* record, void*) {
    Fields f(record);
    MapDescription d;
    if (!ReadMapDescription(&f, 408, &d))
        return 1;
    MissionCliContext* context = Ctx();
    TakeMapDescription(context, d);
    TakeObserving(context, d);
    // One of the two conditions for the ready message. MissionCliSendReady does nothing yet if the
    // connection isn't done.
    context->flags |= MISSION_FLAG_MAP_DESCRIBED;
    MissionCliSendReady(context);
    return 1;
}

int OnMapEntered(const void* record, void*) {
    Fields f(record);
    MapDescription d;
    if (!ReadMapDescription(&f, 419, &d))
        return 1;
    const uint32_t mapFile = f.U32();
    const float x = f.F32();
    const float y = f.F32();
    f.U32();  // plane
    const uint32_t angle = f.U32();
    const uint32_t value = f.U32();
    char16_t name[MISSION_CHAR_NAME_UNITS];
    f.Str(name, MISSION_CHAR_NAME_UNITS);
    const uint8_t* time = f.Bytes(8);
    // The description is stored only after the whole record has been checked, so a bad map file
    // does not leave a half-entered map.
    if (!f.Ok() || !ValidMapFile(mapFile, 419))
        return 1;
    MissionCliContext* context = Ctx();
    TakeMapDescription(context, d);
    context->serverTimeOffset = (int64_t)(ByteLoadU64(time) - TimeGetFileTime());
    StrCopy(context->charName, name, MISSION_CHAR_NAME_UNITS);
    TakeObserving(context, d);
    // The last argument is 0, unlike in OnMapChange: a map that is taken gets no message 142 here.
    MissionCliLoadMap(context, mapFile, x, y, (float)(2 * angle) * 3.1415927f / 255.0f, value, 0);
    return 1;
}

int OnServerValue(const void* record, void*) {
    Fields f(record);
    const float value = f.F32();
    GcSetServerPerf(value, f.U32());
    return 1;
}

int OnMusic(const void* record, void*) {
    Fields f(record);
    ConstMusicSituation music;
    // An unknown situation leaves the music as it is.
    if (ConstMusicGetSituation(f.U32(), &music))
        SndMusicSetState(music.state, (int32_t)music.argument);
    return 1;
}

int OnText411(const void* record, void*) {
    Fields f(record);
    char16_t text[122];
    f.Str(text, 122);
    MissionCliBroadcast(MISSION_UI_TEXT_411, (uintptr_t)text);
    return 1;
}

int OnVersions(const void* record, void*) {
    Fields f(record);
    const uint32_t count = f.U32();
    // The arrays below hold 16 pairs, so a larger count drops the message.
    if (count > 16)
        return 1;
    uint32_t missions[16];
    uint32_t versions[16];
    for (uint32_t i = 0; i < count; ++i) {
        missions[i] = f.U32();
        versions[i] = f.U32();
        // One bad mission drops the whole list, as MissionCliOnVersions asserts on each id. A
        // count of zero is valid and leads to the mask, or to the next request if some are still
        // queued.
        if (!ValidMap(missions[i], 414))
            return 1;
    }
    if (f.Ok())
        MissionCliOnVersions(Ctx(), count, missions, versions);
    return 1;
}

int OnConnect420(const void* record, void*) {
    Fields f(record);
    uint8_t server[MISSION_SERVER_BYTES] = {};
    if (const uint8_t* bytes = f.Bytes(MISSION_SERVER_BYTES))
        MemCopy(server, bytes, MISSION_SERVER_BYTES);
    const uint32_t gameValue = f.U32();
    // The value is narrowed to a signed byte first, so 253 on the wire becomes -3. That value
    // leaves the current territory unchanged.
    const int32_t territory = (int8_t)(uint8_t)f.U32();
    const uint32_t map = f.U32();
    const uint32_t kindFlag = f.U32();
    const uint32_t value = f.U32();
    if (!ValidMap(map, 420))
        return 1;
    if (territory != -3)
        GcSetCurrentTerritory((uint32_t)territory);
    MissionCliContext* context = Ctx();
    // While another connect is under way, this one is only stored. A second message in that time
    // replaces the first, so the latest target wins.
    if (context->flags & MISSION_FLAG_CONNECT_PENDING) {
        context->flags |= MISSION_FLAG_DEFERRED;
        MissionConnect& deferred = context->deferredConnect;
        deferred.gameValue = gameValue;
        deferred.map = map;
        deferred.kindFlag = kindFlag;
        MemCopy(deferred.server, server, MISSION_SERVER_BYTES);
        deferred.value = value;
        // Taken now, at the time of the message, and kept with the deferred connect.
        deferred.guildValue = GuildCliGetConnectValue();
        deferred.secondValue = 0;
        return 1;
    }
    MissionCliConnect(gameValue, map, kindFlag, server, value, 0, 1);
    return 1;
}

int OnScoreSet(const void* record, void*) {
    Fields f(record);
    const uint32_t index = f.U32();
    MsnScoreRecord r;
    r.flags = f.U32();
    r.duration = f.U32();
    char16_t text[122];
    f.Str(text, 122);
    // The record borrows this function's text buffers, so its pointers end with this call.
    r.text = text;
    r.value = f.U32();
    char16_t second[122];
    f.Str(second, 122);
    r.secondText = second;
    r.secondValue = f.U32();
    r.small[0] = f.U32();
    r.small[1] = f.U32();
    // The index is checked before the table is touched, and a short record changes nothing.
    if (!f.Ok() || index >= SCORE_INDEXES)
        return 1;
    Ctx()->scores.Set(index, r, TimeGet());
    struct {
        uint32_t index;
        const MsnScoreRecord* record;
    } out = {index, &r};
    MissionCliBroadcast(MISSION_UI_SCORE_SET, (uintptr_t)&out);
    return 1;
}

int OnScoreRemove(const void* record, void*) {
    Fields f(record);
    uint32_t index = f.U32();
    // Listeners hear of a removal only if the table held that score.
    if (Ctx()->scores.Remove(index))
        MissionCliBroadcast(MISSION_UI_SCORE_REMOVED, (uintptr_t)&index);
    return 1;
}

int OnScoreCount(const void* record, void*) {
    Fields f(record);
    // Counting is timed by the local clock at arrival, as in OnScoreSet.
    Ctx()->scores.StartCounting(f.U32(), TimeGet());
    return 1;
}

int OnScoreStop(const void* record, void*) {
    Fields f(record);
    const uint32_t index = f.U32();
    Ctx()->scores.Stop(index, f.U32());
    return 1;
}

int OnFireworks(const void* record, void*) {
    Fields f(record);
    const uint32_t kind = f.U32();
    // Kinds 0 and 1 both start the fireworks and are passed on; 2 stops them, and any other value
    // is ignored.
    if (kind <= 1) {
        char16_t names[std::size(s_fireworkFiles)][3];
        const char16_t* pointers[std::size(s_fireworkFiles)];
        for (uint32_t i = 0; i < std::size(s_fireworkFiles); ++i) {
            FileIdToName(s_fireworkFiles[i], names[i]);
            pointers[i] = names[i];
        }
        MapEnvStartFireworks(pointers[0], pointers[1], pointers[2], pointers[3], pointers[4], pointers[5], kind);
    } else if (kind == 2) {
        MapEnvStopFireworks();
    }
    return 1;
}

int OnSummary(const void* record, void*) {
    Fields f(record);
    ItemCliReleaseNotices();
    Ctx()->summaryValue = f.U32();
    return 1;
}

int OnPartyAccount(const void* record, void*) {
    Fields f(record);
    const uint32_t partyId = f.U32();
    const uint32_t first = f.U32();
    const uint32_t second = f.U32();
    char16_t name[TEAM_NAME_UNITS];
    f.Str(name, TEAM_NAME_UNITS);
    TeamParty* party = Ctx()->teams.Find(partyId);
    // The party must have come with message 428 first and carry the account flag. Otherwise the
    // details have no owner and are dropped.
    if (!party || !(party->flags & TEAM_PARTY_FLAG_ACCOUNT)) {
        LogMsg(LOG_WARNING, "Mission message 427: party %u dropped", partyId);
        return 1;
    }
    // Created at the first message for this party; later ones overwrite the same object.
    if (!party->accountInfo)
        party->accountInfo = std::make_unique<TeamAccountInfo>();
    party->accountInfo->first = first;
    party->accountInfo->second = second;
    StrCopy(party->accountInfo->name, name, TEAM_NAME_UNITS);
    return 1;
}

int OnPartyAdded(const void* record, void*) {
    Fields f(record);
    const uint32_t partyId = f.U32();
    const uint32_t token = f.U32();
    const uint32_t flags = f.U32();
    const uint32_t colour = f.U32();
    const uint32_t value = f.U32();
    char16_t name[TEAM_NAME_UNITS];
    f.Str(name, TEAM_NAME_UNITS);
    // A party id that is already held is refused and the existing entry stays.
    if (!Ctx()->teams.Add(partyId, token, flags, colour, value, name))
        LogMsg(LOG_WARNING, "Mission message 428: party %u already held", partyId);
    return 1;
}

int OnPartyGuild(const void* record, void*) {
    Fields f(record);
    const uint32_t partyId = f.U32();
    uint32_t values[TEAM_GUILD_VALUES];
    // All fields are read before the party is looked up, so the loop must take exactly the number
    // of values in row 429.
    for (uint32_t& value : values)
        value = f.U32();
    const uint32_t first = f.U32();
    const uint32_t second = f.U32();
    char16_t name[TEAM_GUILD_NAME_UNITS];
    f.Str(name, TEAM_GUILD_NAME_UNITS);
    char16_t tag[6];
    f.Str(tag, 6);
    TeamParty* party = Ctx()->teams.Find(partyId);
    // The same rule as for accounts, with the guild flag: the party must be known and marked as a
    // guild's.
    if (!party || !(party->flags & TEAM_PARTY_FLAG_GUILD)) {
        LogMsg(LOG_WARNING, "Mission message 429: party %u dropped", partyId);
        return 1;
    }
    if (!party->guildInfo)
        party->guildInfo = std::make_unique<TeamGuildInfo>();
    TeamGuildInfo& info = *party->guildInfo;
    MemCopy(info.values, values, sizeof(values));
    info.first = first;
    info.second = second;
    StrCopy(info.name, name, TEAM_GUILD_NAME_UNITS);
    StrCopy(info.tag, tag, TEAM_GUILD_TAG_UNITS);
    return 1;
}

int OnDistrict(const void* record, void*) {
    Fields f(record);
    const uint32_t district = f.U32();
    Ctx()->district = (int32_t)district;
    // The district itself is passed, not a pointer to it as in most of the other broadcasts here.
    MissionCliBroadcast(MISSION_UI_DISTRICT, district);
    return 1;
}

int On432(const void* record, void*) {
    Fields f(record);
    uint32_t values[3];
    for (uint32_t& value : values)
        value = f.U32();
    MissionCliBroadcast(MISSION_UI_VALUE_432, (uintptr_t)values);
    return 1;
}

#define RECV(n, handler) {r##n, std::size(r##n), handler}

// Pairs each row with its handler. Several ids share a handler, which then tells them apart by the
// id at the start of the record.
const MsgRecvRow s_recvRows[] = {
    RECV(365, OnPlayerFlags), RECV(366, MissionCliOnTourneyBegin), RECV(367, MissionCliOnTourneyEnd),
    RECV(368, MissionCliOnTourneyRecord), RECV(369, MissionCliOnTourneyRemove), RECV(370, MissionCliOnTourneyReset),
    RECV(371, MissionCliOnTourneyRecord), RECV(372, MissionCliOnTourneyEntry), RECV(373, MissionCliOnTourneyEntry),
    RECV(374, MissionCliOnTourneyEntry), RECV(375, MissionCliOnTourneyMatch), RECV(376, MissionCliOnTourneyStage), RECV(377, OnTextEnd), RECV(378, OnTextEnd), RECV(379, OnMasks),
    RECV(380, OnCharName), RECV(381, OnClockRemove), RECV(382, OnClockValue), RECV(383, OnClockStart), RECV(384, OnClockValue),
    RECV(385, OnClockText), RECV(386, OnConfig), RECV(387, OnConfig), RECV(388, OnConfig), RECV(389, OnIgnore),
    RECV(390, OnNoticeValue), RECV(391, On391), RECV(392, OnMode), RECV(393, OnServerQuery), RECV(394, OnValueUi),
    RECV(395, OnValueUi), RECV(396, OnIgnore), RECV(397, OnManifestNext), RECV(398, OnFade),
    RECV(399, OnGameNotice), RECV(400, OnRedirect), RECV(401, OnFeat), RECV(402, OnFeatsDone), RECV(403, OnValueUi),
    RECV(404, OnMapChange), RECV(405, OnManifestData), RECV(406, OnManifestEnd), RECV(407, OnManifestPhase),
    RECV(408, OnMapDescription), RECV(409, OnServerValue), RECV(410, OnMusic), RECV(411, OnText411),
    RECV(412, MissionCliOnObserveEntry), RECV(413, MissionCliOnObserveCommit), RECV(414, OnVersions), RECV(415, OnProgressAdd), RECV(416, OnProgressRemove),
    RECV(417, OnProgressValues), RECV(418, OnProgressTexts), RECV(419, OnMapEntered), RECV(420, OnConnect420),
    RECV(421, OnScoreSet), RECV(422, OnScoreRemove), RECV(423, OnScoreCount), RECV(424, OnScoreStop),
    RECV(425, OnFireworks), RECV(426, OnSummary), RECV(427, OnPartyAccount), RECV(428, OnPartyAdded),
    RECV(429, OnPartyGuild), RECV(430, OnTextAppend), RECV(431, OnDistrict), RECV(432, On432),
};
// One row for each id from 365 to 432, 68 in all. This checks the number only, not that the ids
// differ.
static_assert(std::size(s_recvRows) == LAST_ID - FIRST_ID + 1);

#undef RECV

// The party of the local player among the parties of the game.
const TeamParty* OwnParty(const MissionCliContext* context) {
    return context->teams.Find(PartyCliGetPartyId());
}

// Colours 1 to 7 have a table entry; 0 and anything above 7 fall back to green.
uint32_t PartyColour(const TeamParty* party) {
    if (!party->colour)
        return COLOUR_GREEN;
    uint32_t colour = COLOUR_GREEN;
    if (party->colour <= 7)
        colour = ConstColorGetArgbLight(party->colour);
    return colour;
}

}  // namespace

void MissionCliRegisterMessages() {
    // The sizes are filled in before the channel knows the handlers, so that no record can arrive
    // while its size is still zero.
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0] - FIRST_ID] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, std::size(s_sendRows), s_recvRows,
                       std::size(s_recvRows));
}

// For handlers in other files, which can't see the table. The id is asserted to be one of the
// received messages.
uint32_t MissionCliRecordBytes(const void* record) {
    const uint32_t id = ByteLoadU32(record);
    ASSERT(id >= FIRST_ID && id <= LAST_ID);
    return s_recordBytes[id - FIRST_ID];
}

void MissionCliSend(uint32_t bytes, const void* record) {
    MissionCliNet().send(bytes, record);
}

void MissionCliSendEmpty(uint32_t id) {
    MissionCliSend(sizeof(id), &id);
}

void MissionCliSendReady(MissionCliContext* context) {
    // The connection and the map description can finish in either order. Each side calls this, and
    // the call that finds both flags set sends the answer.
    const uint32_t both = MISSION_FLAG_CONNECT_DONE | MISSION_FLAG_MAP_DESCRIBED;
    if ((context->flags & both) != both)
        return;
    // A server that describes its map twice gets one answer.
    if (context->readySent) {
        LogMsg(LOG_WARNING, "Mission ready already sent on map %u", context->mapId);
        return;
    }
    context->readySent = true;
    // In this mode the answer has no fields, so the language preferences are not read.
    if (context->flags & MISSION_FLAG_MODE) {
        LogMsg(LOG_NOTE, "Mission ready (%u) on map %u", MSG_READY_MODE, context->mapId);
        MissionCliSendEmpty(MSG_READY_MODE);
        return;
    }
    const uint32_t text = MissionCliNet().prefValue(PREF_TEXT_LANGUAGE);
    const uint32_t data = MissionCliNet().prefValue(PREF_DATA_LANGUAGE);
    // A value outside the accepted range is sent as 0: a text language above 10 or equal to 7, or
    // a data language above 10 or not known to LangIsValid. A text preference of 12, for example,
    // goes out as 0.
    const uint32_t record[3] = {
        MSG_READY,
        text <= LANGUAGE_MAX && text != 7 ? text : 0,
        data <= LANGUAGE_MAX && LangIsValid((LanguageId)data) ? data : 0,
    };
    LogMsg(LOG_NOTE, "Mission ready (%u) on map %u", MSG_READY, context->mapId);
    MissionCliSend(sizeof(record), record);
}

void MissionCliSendNewCharacter(const char16_t* name, const uint8_t value[8]) {
    ASSERT(name && value);
    // Sized as row 137 lays it out: the id, the name at its full width, then eight bytes. The
    // value therefore always starts at the same offset, however short the name is.
    uint8_t record[4 + 2 * MISSION_CHAR_NAME_UNITS + 8] = {};
    ByteStoreU32(record, MSG_NEW_CHARACTER);
    char16_t copy[MISSION_CHAR_NAME_UNITS];
    StrCopy(copy, name, MISSION_CHAR_NAME_UNITS);
    for (uint32_t i = 0; i < MISSION_CHAR_NAME_UNITS; ++i)
        ByteStoreU16(record + 4 + 2 * i, copy[i]);
    MemCopy(record + 4 + 2 * MISSION_CHAR_NAME_UNITS, value, 8);
    MissionCliSend(sizeof(record), record);
}

// Shared by both language setters. The server is told only while connected, but the mask is
// cleared either way, so that the change also counts for the next connection.
static void SetLanguage(uint32_t id, uint32_t language) {
    if (language > LANGUAGE_MAX)
        return;
    MissionCliContext* context = MissionCliGetContext();
    if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
        const uint32_t record[2] = {id, language};
        MissionCliSend(sizeof(record), record);
    }
    MissionCliInvalidateMask(context);
}

void MissionCliSetTextLanguage(uint32_t language) {
    SetLanguage(MSG_TEXT_LANGUAGE, language);
}

void MissionCliSetDataLanguage(uint32_t language) {
    SetLanguage(MSG_DATA_LANGUAGE, language);
}

// Offers the map to the listeners and answers by what they leave in result. The context must
// already hold the new map's id and kind, as both go into the load record.
void MissionCliLoadMap(MissionCliContext* context, uint32_t mapFile, float x, float y, float angle, uint32_t value,
                       uint32_t report) {
    ASSERT(mapFile && mapFile <= FILE_ID_MAX_NAMED);
    // Two units and the terminator, which is why the file id has to be in the named range.
    char16_t name[3];
    FileIdToName(mapFile, name);
    uint32_t result = 0;
    // Listeners report back through the pointer to result; it stays 0 if nobody takes the map.
    MapLoadRecord load = {name, context->mapId, context->map, x, y, angle, value, &result};
    MissionCliBroadcast(MISSION_UI_MAP_LOAD, (uintptr_t)&load);
    if (result) {
        if (report) {
            uint8_t record[4 + MISSION_CHAR_ID_BYTES];
            ByteStoreU32(record, MSG_MAP_TAKEN);
            GcGetCharId(record + 4);
            MissionCliSend(sizeof(record), record);
        }
        return;
    }
    uint32_t lowest = 0;
    uint32_t highest = 0;
    // When nobody took the map, the files at both ends of its id range are deleted from the
    // archive before the server is told. The comparison avoids deleting one id twice when both
    // ends are the same.
    if (ArchiveGetFileIdRange(nullptr, mapFile, &lowest, &highest)) {
        if (lowest)
            ArchiveDeleteFile(nullptr, lowest);
        if (highest && highest != lowest)
            ArchiveDeleteFile(nullptr, highest);
    }
    MissionCliSendEmpty(MSG_MAP_NOT_TAKEN);
}

// Turns an event into a notice: it finds the party, picks the text by the viewer's side, settles
// the colour and broadcasts. Events with no text for this viewer end without a notice.
void MissionCliNotifyGameEvent(MissionCliContext* context, uint32_t type, uint32_t teamToken) {
    // The types index a table of 18 rows; type 13 has an empty row there just to keep the later
    // ones in place.
    if (type > 17 || type == 13)
        return;
    // A token of 0 means an event without a party and goes on; a token that matches no party ends
    // it.
    const TeamParty* party = teamToken ? context->teams.FindByToken(teamToken, 0) : nullptr;
    if (teamToken && !party)
        return;
    const bool observer = (context->playerFlags & PLAYER_FLAG_OBSERVER) != 0;
    const TeamParty* own = OwnParty(context);
    // Compared by team token, not by party, so parties of the same team share the wording for
    // their own side.
    const bool mine = party && own && own->teamToken == party->teamToken;
    uint32_t colour;
    // An observer sees the party's colour. A player sees green for the own team and red for
    // others, and an event without a party is green for an observer and red for a player. Some
    // types override this below.
    if (observer && party)
        colour = PartyColour(party);
    else
        colour = mine || observer ? COLOUR_GREEN : COLOUR_RED;
    const uint32_t colourName = party && party->colour && party->colour <= 7 ? ConstColorGetNameTextId(party->colour)
                                                                           : MISSION_TEXT_ID_NO_PARTY;

    // Per type: texts for observer, own team, other team (0 none; with T
    // marks a text that names the party's colour).
    struct Row {
        uint32_t observer;
        bool observerT;
        uint32_t own;
        uint32_t other;
        bool otherT;
    };
    // Type 4 as an example: the own team gets 2636 without a colour name, while an observer and
    // the other team both get 2638 with it.
    static const Row s_rows[18] = {
        {0, false, 2628, 0, false},         {0, false, 2629, 0, false},          {2632, true, 2630, 2631, false},
        {54520, true, 37712, 54519, false}, {2638, true, 2636, 2638, true},      {2635, true, 2633, 2634, false},
        {2640, true, 2639, 0, false},       {2641, false, 2641, 2641, false},    {2642, false, 2642, 2642, false},
        {2645, true, 2643, 2644, false},    {28139, false, 28139, 28139, false}, {54747, true, 54746, 54745, false},
        {58608, false, 58608, 58608, false}, {0, false, 0, 0, false},            {2646, false, 2646, 2646, false},
        {2647, false, 2647, 2647, false},   {2649, true, 2648, 0, false},        {2651, true, 2650, 0, false},
    };
    const Row& row = s_rows[type];
    uint32_t textId = 0;
    bool withT = false;
    bool ownText = false;
    // An observer with no text of its own falls through to the player's choice, so types 0 and 1
    // can still reach the other rows.
    if (observer && row.observer) {
        textId = row.observer;
        withT = row.observerT;
    } else if (mine) {
        textId = row.own;
        ownText = true;
    } else {
        textId = row.other;
        withT = row.otherT;
    }
    // This is where one-sided events end: type 0 has a text for the own team only, so others see
    // nothing.
    if (!textId)
        return;
    switch (type) {
        case 0:
        case 1:
            colour = COLOUR_RED;
            break;
        case 6:
            if (ownText)
                colour = COLOUR_RED;
            break;
        case 7:
        case 8:
        case 14:
        case 15:
            colour = COLOUR_WHITE;
            break;
        case 11:
        case 12:
            // Reversed from the usual colours: red for the own side, green for the opponents and
            // white for an observer.
            colour = ownText ? COLOUR_RED : observer ? COLOUR_WHITE : COLOUR_GREEN;
            break;
        default:
            break;
    }
    const char16_t* text;
    // The colour's name is itself a coded text, nested as a parameter of the outer one.
    if (withT)
        text = TextMakeCodedV(textId, TEXT_PARAM_CODED1, TextMakeCoded(colourName), TEXT_PARAM_END);
    else
        text = TextMakeCoded(textId);
    const char16_t* second = nullptr;
    if (type == 14) {
        second = TextMakeCoded(2653);
    } else if ((type == 16 || type == 17) && ownText) {
        // The region is asked for only with a valid map id; without one it counts as 0, which
        // gives no second line.
        const uint32_t region = context->mapId < MISSION_NONE ? MissionCliGetMapRegionType() : 0;
        // The number shown is the value last received with message 390.
        if (region != 0 && region != 3 && region != 16)
            second = TextMakeCodedV(2652, TEXT_PARAM_NUM1, context->noticeValue, TEXT_PARAM_END);
    }
    GameNoticeRecord notice = {text, second, 0, -1.0f, colour};
    MissionCliBroadcast(MISSION_UI_NOTICE, (uintptr_t)&notice);
}
