// Moves between game servers: requests for a game server, connections to
// one, the results the network layer posts (event 35), the cleanup of every
// game module when the connection ends, and the reconnect record that lets
// a client restarted within ten minutes return to the game it left.
#include "base/rtl/byteio.h"
#include "base/rtl/crc.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/product.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "account/cli/acctcli.h"
#include "char/charcontext.h"
#include "cinematic/cinecli.h"
#include "comm/commcli.h"
#include "download/download.h"
#include "engine/event/evtapi.h"
#include "engine/map/map.h"
#include "guild/guildgame.h"
#include "item/cli/itemcli.h"
#include "mission/cli/mscliint.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gccompat.h"
#include "net/msg/msgconn.h"
#include "party/cli/partycli.h"
#include "pref/prapi.h"
#include "trade/tradecli.h"

namespace {

constexpr uint32_t KIND_REQUEST_RESULT = 29;
constexpr uint32_t KIND_CONNECT_RESULT = 30;
constexpr uint32_t KIND_CLOSED = 31;
constexpr uint32_t RESULT_CANCELLED = 1;
constexpr uint32_t RESULT_NO_SERVER = 20;
constexpr uint32_t CLOSE_REASON_LOST = 7;
constexpr uint32_t TRANS_GAME_REQUEST = 15;
constexpr uint32_t TRANS_GAME_CONNECT = 16;
constexpr float REFRESH_SECONDS = 60.0f;
constexpr uint8_t RECONNECT_VERSION = 1;
// Everything before the checksum: version 1, four words 16, server 24, two words 8, character id
// 16, minutes 4, together 69. A change to the fields in MissionCliFormatReconnect changes this
// number too.
constexpr uint32_t RECONNECT_CRC_BYTES = 69;

MissionCliContext* Ctx() {
    return MissionCliGetContext();
}

// Reads the fields one by one, so the 24 bytes need no alignment. Family, port and ip take the
// first 8; the reserved bytes follow.
NetAddress AddressOf(const uint8_t server[MISSION_SERVER_BYTES]) {
    ByteReader reader(server, MISSION_SERVER_BYTES);
    NetAddress address;
    address.family = reader.U16();
    address.port = reader.U16();
    address.ip = reader.U32();
    reader.Bytes(address.reserved, sizeof(address.reserved));
    return address;
}

void RealRequest(uint32_t gameType, uint32_t map, uint32_t value, uint32_t territory, const char16_t* name,
                 const uint8_t charId[MISSION_CHAR_ID_BYTES], const uint8_t extra[16], uint32_t secondValue) {
    GcRequestGameServer(gameType, map, value, territory, name, charId, extra, secondValue);
}

void RealConnect(uint32_t gameValue, uint32_t map, const uint8_t server[MISSION_SERVER_BYTES], uint32_t value,
                 uint32_t guildValue, uint32_t secondValue) {
    const NetAddress address = AddressOf(server);
    GcConnectGameServer(gameValue, map, &address, value, guildValue, secondValue);
}

// Without a game connection the record is dropped and the caller isn't told.
void RealSend(uint32_t bytes, const void* record) {
    if (MsgConn* conn = GcGetGameConnection())
        MsgConnSendStruct(conn, bytes, record);
}

// Initialised by position, so the order here must follow the members of MissionNetOps.
const MissionNetOps s_realNet = {RealRequest,          GcRequestDefaultGameServer, RealConnect,
                                 GcCancel,             GcDisconnectGame,           RealSend,
                                 DownloadQueueFiles,   DownloadCallWhenDone,       DownloadRemoveCallback,
                                 DownloadCancelRequests, ITrackIsLoadingScreenActive, PrefGetValue};
const MissionNetOps* s_net = &s_realNet;

// Sets itself again after each write. The record's minutes thus stay recent through a long game,
// and the time allowed for a return counts from the last write, not from the start of the game.
void RefreshReconnect(const EventInfo*, const void*) {
    MissionCliWriteReconnectRecord();
    EvtSetTimer(REFRESH_SECONDS, RefreshReconnect, 0);
}

// Takes the three game results out of all posted events. The kind is the first word, the record's
// size the word at offset 8, and the record itself follows the EvtPostData header.
void OnPosted(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EvtPostData))
        return;
    const uint8_t* post = static_cast<const uint8_t*>(payload);
    const uint32_t kind = ByteLoadU32(post);
    if (kind != KIND_REQUEST_RESULT && kind != KIND_CONNECT_RESULT && kind != KIND_CLOSED)
        return;
    // A context made without the mission client takes no part.
    if (!PropGet(PROP_SLOT_MISSION))
        return;
    const uint32_t bytes = ByteLoadU32(post + 8);
    // The size check at the top keeps this subtraction from wrapping. Comparing this way round
    // also avoids an addition that a huge byte count could overflow.
    if (bytes > info->bytes - sizeof(EvtPostData))
        return;
    MissionCliOnGameEvent(kind, post + sizeof(EvtPostData), bytes);
}

// Returns false for a missing, damaged or expired record, and then leaves connect and charId as
// they were.
bool ReadReconnect(MissionConnect* connect, uint8_t charId[MISSION_CHAR_ID_BYTES]) {
    int error = 0;
    HFile file = FileOpenArchive(nullptr, MISSION_RECONNECT_FILE, 0, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    // The parser copies what it needs out of the locked data, so it has to run before the unlock.
    const bool valid = data && MissionCliParseReconnect((const uint8_t*)data, bytes, TimeGetMinutes(), connect, charId);
    FileUnlock(file, data);
    HandleClose(file);
    return valid;
}

// Ends a request for a game server: success goes straight on to MissionCliConnect, a missing
// server may start one fallback request, a cancel ends quietly, and other results go to the user
// interface.
void OnRequestResult(MissionCliContext* context, ByteReader* reader) {
    // Cleared before the record is checked, so that even a dropped record leaves no request
    // pending.
    context->flags &= ~(MISSION_FLAG_REQUEST_PENDING | MISSION_FLAG_REQUEST_CANCEL);
    const uint32_t result = reader->U32();
    const uint32_t gameValue = reader->U32();
    const uint32_t map = reader->U32();
    const uint32_t value = reader->U32();
    reader->Seek(56);
    const uint8_t* server = reader->Take(MISSION_SERVER_BYTES);
    const uint32_t serverValue = reader->U32();
    (void)serverValue;
    // One check covers all the reads above; neither server nor the values are used before it.
    if (!reader->Ok()) {
        LogMsg(LOG_WARNING, "Game server request result of %u bytes dropped", (unsigned)reader->Size());
        return;
    }
    if (result == 0) {
        if (map >= MISSION_NONE) {
            LogMsg(LOG_WARNING, "Game server request result: map %u dropped", map);
            return;
        }
        const uint32_t kindFlag = MissionCliIsPartyMap(map) ? 1 : 0;
        // The leave mark that MissionCliRequestLeave stored travels on as the connection's
        // secondValue.
        MissionCliConnect(gameValue, map, kindFlag, server, value, context->request.leave, 1);
        return;
    }
    // Falls back to game type 1 on map 0. The fallback is itself of kind 3 with map 0, so if it
    // finds no server either, this test fails and the result reaches the user interface instead of
    // looping.
    if (result == RESULT_NO_SERVER && (context->request.kind == 2 || context->request.map != 0)) {
        MissionCliRequestMap(1, 0, -3, 0, (uint32_t)-1);
        return;
    }
    if (result == RESULT_CANCELLED)
        return;
    struct {
        uint32_t result;
        uint32_t server[6];
        uint32_t value;
    } out = {result, {}, value};
    // The 24 server bytes go out as six words. They lie inside a byte record, so they are loaded
    // bytewise rather than through a cast.
    for (uint32_t i = 0; i < 6; ++i)
        out.server[i] = ByteLoadU32(server + 4 * i);
    MissionCliBroadcast(MISSION_UI_GAME_RESULT, (uintptr_t)&out);
}

void OnConnectResult(MissionCliContext* context, ByteReader* reader) {
    context->flags &= ~(MISSION_FLAG_CONNECT_PENDING | MISSION_FLAG_CONNECT_CANCEL);
    const uint32_t result = reader->U32();
    reader->Seek(12);
    struct {
        uint32_t result;
        uint32_t values[6];
        uint32_t zero;
    } out = {result, {}, 0};
    for (uint32_t& v : out.values)
        v = reader->U32();
    // Unlike a short request result, a short record here isn't dropped: the values are zeroed
    // together and the result is still reported.
    if (!reader->Ok())
        MemZero(out.values, sizeof(out.values));
    if (result == 0) {
        // The modules are told once per connection. The flag stays set until
        // MissionCliDisconnectCleanup clears it.
        if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
            LogMsg(LOG_ERROR, "Game connected a second time without a close");
        } else {
            context->playerFlags |= PLAYER_FLAG_CONNECTED;
            AccountCliOnGameConnect();
            GuildCliOnGameConnected();
            MissionCliBuildSkillFiles(context);
        }
    }
    MissionCliBroadcast(MISSION_UI_GAME_RESULT, (uintptr_t)&out);
    // A connect that was put off while this one was running starts now, after this result has been
    // reported. The flag goes first, or the next result would start it again, and d is a copy, so
    // handlers called by MissionCliConnect can't change its arguments midway. The ready notice is
    // left to the new connection.
    if (context->flags & MISSION_FLAG_DEFERRED) {
        context->flags &= ~MISSION_FLAG_DEFERRED;
        const MissionConnect d = context->deferredConnect;
        MissionCliConnect(d.gameValue, d.map, d.kindFlag, d.server, d.value, d.secondValue, 1);
        return;
    }
    // Set for a failed connection as well as a successful one.
    context->flags |= MISSION_FLAG_CONNECT_DONE;
    MissionCliSendReady(context);
}

void OnClosed(MissionCliContext* context, ByteReader* reader) {
    uint32_t reason = reader->U32();
    context->flags |= MISSION_FLAG_CONNECT_DONE;
    // A lost connection during a refreshed game stamps the record with the current minute, so the
    // time to return runs from the loss. Other closes delete it. This has to read the refresh flag
    // before the block below clears it.
    if (reason == CLOSE_REASON_LOST && (context->flags & MISSION_FLAG_RECONNECT_REFRESH))
        MissionCliWriteReconnectRecord();
    else
        MissionCliDeleteReconnectRecord();
    if (context->flags & MISSION_FLAG_RECONNECT_REFRESH) {
        context->flags &= ~MISSION_FLAG_RECONNECT_REFRESH;
        // A timer left running would write the record again after it was deleted.
        EvtKillTimer(RefreshReconnect, 0);
    }
    // The reason itself: the game frame takes it as the request's result.
    MissionCliBroadcast(MISSION_UI_GAME_CLOSED, reason);
    // Cleanup follows the broadcast, so receivers can still read the state of the game that ended.
    if (context->playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliDisconnectCleanup(context);
}

}  // namespace

const MissionNetOps& MissionCliNet() {
    return *s_net;
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null restores the real network
// functions.
void MissionCliSetNet(const MissionNetOps* ops) {
    s_net = ops ? ops : &s_realNet;
}

// Resets the modules that hold state of the game. OnClosed and MissionCliDisconnect both test the
// connected flag before calling; clearing it here keeps the second of them from cleaning up the
// same connection again.
void MissionCliDisconnectCleanup(MissionCliContext* context) {
    MissionCliCancelManifest();
    MissionCliReset();
    AccountCliOnGameDisconnect();
    CineCliOnGameDisconnect();
    CommCliReset();
    PartyCliReset();
    CharCliContextReset();
    ItemCliReset();
    GuildCliResetGame();
    TradeCliReset();
    context->playerFlags &= ~PLAYER_FLAG_CONNECTED;
}

// The reader is bounded by bytes, so each handler detects a short record through Ok. Other kinds
// are ignored.
void MissionCliOnGameEvent(uint32_t kind, const uint8_t* record, uint32_t bytes) {
    MissionCliContext* context = Ctx();
    ByteReader reader(record, bytes);
    switch (kind) {
        case KIND_REQUEST_RESULT:
            OnRequestResult(context, &reader);
            break;
        case KIND_CONNECT_RESULT:
            OnConnectResult(context, &reader);
            break;
        case KIND_CLOSED:
            OnClosed(context, &reader);
            break;
        default:
            break;
    }
}

// Only whether arg is null counts; it is neither read nor kept. MissionCliRetryRequest relies on
// this and passes any non-null pointer.
void MissionCliRequestLeave(const void* arg) {
    MissionCliContext* context = Ctx();
    context->flags |= MISSION_FLAG_REQUEST_PENDING;
    // Starts from a fresh request, since MissionCliRetryRequest and the fallback in
    // OnRequestResult would otherwise act on fields left from an earlier kind.
    context->request = MissionRequest{};
    context->request.kind = 1;
    context->request.leave = arg ? 1 : 0;
    MissionCliNet().requestDefaultGameServer();
}

// Stores the values as words for a retry and sends them as 16 bytes. They must not point into the
// context's own request, which is reset before they are copied.
void MissionCliRequestGameType(uint32_t gameType, const uint32_t values[4]) {
    ASSERT(values);
    MissionCliContext* context = Ctx();
    context->flags |= MISSION_FLAG_REQUEST_PENDING;
    context->request = MissionRequest{};
    context->request.kind = 2;
    context->request.gameType = gameType;
    MemCopy(context->request.values, values, sizeof(context->request.values));
    uint8_t extra[16];
    for (uint32_t i = 0; i < 4; ++i)
        ByteStoreU32(extra + 4 * i, values[i]);
    MissionCliNet().requestGameServer(gameType, 0, 0, (uint32_t)-3, context->charName, context->charId, extra,
                                      (uint32_t)-1);
}

void MissionCliRequestMap(uint32_t gameType, uint32_t map, int32_t territory, uint32_t value, uint32_t secondValue) {
    // Only the low five bits are the type that is checked; the whole value is sent. 0x21 is
    // checked as 1 and still goes out as 0x21.
    if ((gameType & 0x1F) >= GAME_TYPES) {
        LogMsg(LOG_ERROR, "RedirectMission: %d %08x", (int)map, gameType);
        ASSERTMSG((gameType & 0x1F) < GAME_TYPES, "gameType < GAME_TYPES");
    }
    MissionCliContext* context = Ctx();
    context->flags |= MISSION_FLAG_REQUEST_PENDING;
    context->request = MissionRequest{};
    context->request.kind = 3;
    context->request.gameType = gameType;
    context->request.map = map;
    context->request.territory = territory;
    context->request.value = value;
    context->request.secondValue = secondValue;
    const uint8_t none[16] = {};
    // The signed territory keeps its bits in the cast: -3 is sent as 0xFFFFFFFD, the same value
    // MissionCliRequestGameType sends.
    MissionCliNet().requestGameServer(gameType, map, value, (uint32_t)territory, context->charName, context->charId,
                                      none, secondValue);
}

void MissionCliRetryRequest() {
    // A copy is needed: the calls below reset the context's request before they store their
    // arguments, and request.values is passed by pointer.
    const MissionRequest request = Ctx()->request;
    switch (request.kind) {
        case 1:
            MissionCliRequestLeave(request.leave ? &request : nullptr);
            break;
        case 2:
            MissionCliRequestGameType(request.gameType, request.values);
            break;
        case 3:
            MissionCliRequestMap(request.gameType, request.map, request.territory, request.value,
                                 request.secondValue);
            break;
        default:
            break;
    }
}

// The cancel flags keep a repeated call from cancelling twice. The pending flags stay set until
// the result arrives and its handler clears both.
void MissionCliCancelRequests() {
    MissionCliContext* context = Ctx();
    if ((context->flags & MISSION_FLAG_REQUEST_PENDING) && !(context->flags & MISSION_FLAG_REQUEST_CANCEL)) {
        context->flags |= MISSION_FLAG_REQUEST_CANCEL;
        MissionCliNet().cancel(TRANS_GAME_REQUEST);
    }
    if ((context->flags & MISSION_FLAG_CONNECT_PENDING) && !(context->flags & MISSION_FLAG_CONNECT_CANCEL)) {
        context->flags |= MISSION_FLAG_CONNECT_CANCEL;
        MissionCliNet().cancel(TRANS_GAME_CONNECT);
    }
}

// Cancels a running connect but leaves a pending request alone. The modules aren't reset here;
// OnClosed does that when the close is reported.
void MissionCliLeaveGameServer() {
    MissionCliContext* context = Ctx();
    if ((context->flags & MISSION_FLAG_CONNECT_PENDING) && !(context->flags & MISSION_FLAG_CONNECT_CANCEL)) {
        context->flags |= MISSION_FLAG_CONNECT_CANCEL;
        MissionCliNet().cancel(TRANS_GAME_CONNECT);
    }
    MissionCliNet().disconnectGame();
}

void MissionCliConnect(uint32_t gameValue, uint32_t map, uint32_t kindFlag, const uint8_t server[MISSION_SERVER_BYTES],
                       uint32_t value, uint32_t secondValue, uint32_t announce) {
    ASSERT(server);
    MissionCliContext* context = Ctx();
    // 1 when the player stands in the outpost of the very map whose party game is being joined: on
    // outpost map 5, a connect to map 5 with kindFlag 1. From a game map, or without a created
    // map, it is 0.
    const uint32_t same =
        MapIsCreated() && map == context->mapId && context->map == MISSION_MAP_OUTPOST && kindFlag == 1 ? 1 : 0;
    const uint32_t notice[3] = {map, same, announce};
    // Sent before the connect record changes, so a receiver that calls MissionCliGetGameServer
    // still gets the previous server. announce only travels in this notice and doesn't alter the
    // connection.
    MissionCliBroadcast(MISSION_UI_CONNECT, (uintptr_t)notice);
    context->flags |= MISSION_FLAG_CONNECT_PENDING;
    // Each connection owes its own ready notice.
    context->readySent = false;
    MissionConnect& connect = context->connect;
    connect.gameValue = gameValue;
    connect.map = map;
    connect.kindFlag = kindFlag;
    MemCopy(connect.server, server, MISSION_SERVER_BYTES);
    connect.value = value;
    // Fetched at the moment of connecting rather than passed in, so a reconnect also uses the
    // guild module's current value.
    connect.guildValue = GuildCliGetConnectValue();
    connect.secondValue = secondValue;
    EvtSetMapId(map);
    // Comes last, so that connect and the pending flag are complete before a result can arrive.
    MissionCliNet().connectGameServer(gameValue, map, server, value, connect.guildValue, secondValue);
}

void MissionCliGetGameServer(uint8_t out[MISSION_SERVER_BYTES]) {
    ASSERT(out);
    MemCopy(out, Ctx()->connect.server, MISSION_SERVER_BYTES);
}

void MissionCliRegisterEvents() {
    EvtRegisterHandler(EVENT_POST, OnPosted, 0);
}

void MissionCliDisconnect() {
    // Unregistered first, so events posted during the cleanup no longer reach this module.
    EvtUnregisterHandler(EVENT_POST, OnPosted);
    MissionCliContext* context = Ctx();
    if (context->playerFlags & PLAYER_FLAG_CONNECTED)
        MissionCliDisconnectCleanup(context);
    MissionCliDeleteReconnectRecord();
}

// Writes the record at once, so it exists during the first minute too. A timer already running is
// killed first, or two would go on refreshing side by side.
void MissionCliStartReconnectRefresh() {
    MissionCliContext* context = Ctx();
    if (context->flags & MISSION_FLAG_RECONNECT_REFRESH)
        EvtKillTimer(RefreshReconnect, 0);
    context->flags |= MISSION_FLAG_RECONNECT_REFRESH;
    MissionCliWriteReconnectRecord();
    EvtSetTimer(REFRESH_SECONDS, RefreshReconnect, 0);
}

// Fills the record in the order MissionCliParseReconnect reads it; the two must change together,
// along with RECONNECT_VERSION.
void MissionCliFormatReconnect(const MissionConnect& connect, const uint8_t charId[MISSION_CHAR_ID_BYTES],
                               uint32_t minutes, uint8_t record[RECONNECT_RECORD_BYTES]) {
    ByteWriter writer(record, RECONNECT_RECORD_BYTES);
    writer.U8(RECONNECT_VERSION);
    writer.U32(ProductGetBuild());
    writer.U32(connect.gameValue);
    writer.U32(connect.map);
    writer.U32(connect.kindFlag);
    writer.Bytes(connect.server, MISSION_SERVER_BYTES);
    writer.U32(connect.value);
    writer.U32(connect.secondValue);
    writer.Bytes(charId, MISSION_CHAR_ID_BYTES);
    writer.U32(minutes);
    // Covers the bytes already written to record, so it must stay the last field.
    writer.U32(Crc32(0, record, RECONNECT_CRC_BYTES));
    ASSERT(writer.Ok() && writer.Offset() == RECONNECT_RECORD_BYTES);
}

// Writes connect and charId only once every check has passed, so a refused record leaves the
// caller's data alone.
bool MissionCliParseReconnect(const uint8_t* data, uint32_t bytes, uint32_t minutes, MissionConnect* connect,
                              uint8_t charId[MISSION_CHAR_ID_BYTES]) {
    ASSERT(connect && charId);
    if (!data || bytes != RECONNECT_RECORD_BYTES)
        return false;
    ByteReader reader(data, bytes);
    const uint8_t version = reader.U8();
    const uint32_t build = reader.U32();
    // guildValue isn't in the record; MissionCliConnect fetches it anew.
    MissionConnect c;
    c.gameValue = reader.U32();
    c.map = reader.U32();
    c.kindFlag = reader.U32();
    reader.Bytes(c.server, MISSION_SERVER_BYTES);
    c.value = reader.U32();
    c.secondValue = reader.U32();
    uint8_t id[MISSION_CHAR_ID_BYTES];
    reader.Bytes(id, sizeof(id));
    const uint32_t written = reader.U32();
    const uint32_t crc = reader.U32();
    // The build is part of the check: a record written by a different build is refused even when
    // its checksum is right.
    if (!reader.AtEnd() || version != RECONNECT_VERSION || build != ProductGetBuild() ||
        crc != Crc32(0, data, RECONNECT_CRC_BYTES))
        return false;
    // The first test refuses a record from the future, as after the clock was set back, and keeps
    // the subtraction from wrapping. With a limit of 10, a record written at minute 1000 is
    // accepted up to 1010 and refused at 999 and 1011.
    if (minutes < written || minutes - written > RECONNECT_MAX_MINUTES)
        return false;
    if (c.map >= MISSION_NONE)
        return false;
    *connect = c;
    MemCopy(charId, id, MISSION_CHAR_ID_BYTES);
    return true;
}

void MissionCliWriteReconnectRecord() {
    MissionCliContext* context = Ctx();
    // Where no return is offered, an older record is deleted as well, or it would lead back to an
    // earlier game.
    if (!context->connect.kindFlag || (context->flags & MISSION_FLAG_MODE)) {
        MissionCliDeleteReconnectRecord();
        return;
    }
    uint8_t record[RECONNECT_RECORD_BYTES];
    MissionCliFormatReconnect(context->connect, context->charId, TimeGetMinutes(), record);
    int error = 0;
    if (HFile file = FileOpenArchive(nullptr, MISSION_RECONNECT_FILE, 0, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE,
                                     &error)) {
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
    } else {
        // A failure is only logged; while the refresh timer runs, the next write tries again.
        LogMsg(LOG_WARNING, "Reconnect record not written (%d)", error);
    }
}

// Returns 1 once the connect has been started; whether it succeeded comes later through
// OnConnectResult. The character isn't compared here, which is what
// MissionCliReconnectRecordMatches is for.
uint32_t MissionCliReconnect() {
    MissionConnect connect;
    uint8_t charId[MISSION_CHAR_ID_BYTES];
    if (!ReadReconnect(&connect, charId))
        return 0;
    // Must precede the connect, which reads its guild value from this module.
    GuildCliReset();
    MissionCliConnect(connect.gameValue, connect.map, connect.kindFlag, connect.server, connect.value,
                      connect.secondValue, 0);
    return 1;
}

// Also 0 when the record is missing, damaged or expired, not just when it belongs to another
// character.
uint32_t MissionCliReconnectRecordMatches(const uint8_t id[MISSION_CHAR_ID_BYTES]) {
    ASSERT(id);
    MissionConnect connect;
    uint8_t charId[MISSION_CHAR_ID_BYTES];
    return ReadReconnect(&connect, charId) && !MemCompare(charId, id, MISSION_CHAR_ID_BYTES) ? 1 : 0;
}

// Fills out in either case; 24 zero bytes mean there is no usable record.
void MissionCliGetReconnectServer(uint8_t out[MISSION_SERVER_BYTES]) {
    ASSERT(out);
    MissionConnect connect;
    uint8_t charId[MISSION_CHAR_ID_BYTES];
    if (ReadReconnect(&connect, charId))
        MemCopy(out, connect.server, MISSION_SERVER_BYTES);
    else
        MemZero(out, MISSION_SERVER_BYTES);
}

void MissionCliDeleteReconnectRecord() {
    ArchiveDeleteFile(nullptr, MISSION_RECONNECT_FILE);
}
