// The guild rows of the game channel, the guild records and the own
// guild's messages.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "comm/commcli.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "guild/guildint.h"
#include "mission/cli/mscliapi.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgfield.h"

namespace {

// Describes guild messages as rows of field codes, registers them on the game channel, and applies
// incoming records to the shared guild context. A record passes from OnRecord, which looks up its
// size, to GuildMsgHandle, which offers it to the roster and alliance handlers before its own
// switch. Handlers check a record, change the context and then broadcast, so listeners find the
// new state in place. GuildCliRegisterMessages must run before records arrive, because it fills
// the size table. A guild needs a record from message 287 or 288 before messages that join it or
// change its values take effect.
constexpr uint32_t U8 = MSG_INT(1);
constexpr uint32_t U16 = MSG_INT(2);
constexpr uint32_t U32 = MSG_INT(4);
constexpr uint32_t KEY = MSG_BYTES(GUILD_KEY_BYTES);
constexpr uint32_t NAME = MSG_STRING(GUILD_NAME_CHARS);
// The 6 must match the GuildReadText<6> calls that read a tag; otherwise the fields after it would
// be read from the wrong offset.
constexpr uint32_t TAG = MSG_STRING(6);
constexpr uint32_t MEMBER = MSG_STRING(GUILD_MEMBER_CHARS);
constexpr uint32_t TEXT = MSG_STRING(GUILD_TEXT_CHARS);
constexpr uint32_t MOTD = MSG_STRING(GUILD_MOTD_CHARS);

// The MOTD's chat line: author and text.
constexpr uint32_t TEXT_MOTD_LINE = 532;
constexpr uint32_t CHAT_CHANNEL_GUILD = 10;

// Each array starts with the message id, followed by one code per field in the order the fields
// are read. s185 therefore has two entries: the id and one U32.
#define ROW(n, ...) const uint32_t n[] = {__VA_ARGS__}
ROW(s177, 177, U32, MEMBER);
ROW(s178, 178, U32, MEMBER);
ROW(s179, 179, U32, NAME, U8);
ROW(s180, 180, U32, KEY, U8);
ROW(s181, 181, U32, KEY, U8);
ROW(s182, 182, U32, MEMBER);
ROW(s183, 183, U32, U16);
ROW(s184, 184, U32, MEMBER);
ROW(s185, 185, U32);
ROW(s186, 186, U32);
ROW(s187, 187, U32, MEMBER);
ROW(s188, 188, U32, MOTD);
ROW(s189, 189, U32, U8, NAME);

ROW(r277, 277, U16, KEY, U8, U32);
ROW(r278, 278, KEY);
ROW(r279, 279, U16, KEY, U8);
ROW(r280, 280);
ROW(r281, 281, U16, U8, U8, U32, NAME, TAG, U8, U8, U8, U8, U8, U16, U8);
ROW(r282, 282, U32, U8);
ROW(r283, 283);
ROW(r284, 284, U8);
ROW(r285, 285, U16, U32);
ROW(r286, 286, U32, TEXT);
// 287 and 288 are both read by OnGuild, so their common fields keep one order. 288 adds a U8 after
// the first U8, for the territory, and three U32 before the last U8, for the status values. In
// both, the cape is the run of five U8, one U16 and one U8.
ROW(r287, 287, U16, KEY, NAME, TAG, U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U8);
ROW(r288, 288, U16, KEY, NAME, TAG, U8, U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U32, U32, U32, U8);
ROW(r289, 289, U16, U8, U32);
ROW(r290, 290, KEY, NAME, TAG, MEMBER, U32, U32, U8);
ROW(r291, 291, KEY, U8);
ROW(r292, 292, U16, U32);
ROW(r293, 293, U16, U8);
ROW(r294, 294, MEMBER, MEMBER, MEMBER, TEXT, U32, U32, U32, U32, U8);
ROW(r295, 295, MEMBER);
ROW(r296, 296, MEMBER);
ROW(r297, 297, MEMBER);
ROW(r298, 298, U32, TEXT);
ROW(r299, 299, U32, U32);
ROW(r300, 300, U8);
ROW(r301, 301, U16);
ROW(r302, 302, MOTD, MEMBER);
ROW(r303, 303, U16, U32);
ROW(r304, 304);
ROW(r305, 305, U32, U8);
ROW(r306, 306, U32);
ROW(r307, 307);
#undef ROW

constexpr uint32_t FIRST_RECV = 277;
constexpr uint32_t LAST_RECV = 307;
// Record sizes by id minus FIRST_RECV: 31 entries for 277 to 307, with 288 at index 11.
// Registration writes here without a bounds check, so a new receive row outside the range needs
// FIRST_RECV or LAST_RECV moved too.
uint32_t s_recordBytes[LAST_RECV - FIRST_RECV + 1];

int OnRecord(const void* record, void*) {
    const uint32_t id = ByteLoadU32(record);
    // An id outside the range has no size entry, so the reader is given just the 4 bytes of the id
    // itself.
    const uint32_t bytes = id >= FIRST_RECV && id <= LAST_RECV ? s_recordBytes[id - FIRST_RECV] : 4;
    return GuildMsgHandle(id, record, bytes);
}

#define SEND(n) {s##n, (uint32_t)std::size(s##n)}
const MsgSendRow s_sendRows[] = {SEND(177), SEND(178), SEND(179), SEND(180), SEND(181), SEND(182), SEND(183),
                                 SEND(184), SEND(185), SEND(186), SEND(187), SEND(188), SEND(189)};
#undef SEND
#define RECV(n) {r##n, (uint32_t)std::size(r##n), OnRecord}
const MsgRecvRow s_recvRows[] = {
    RECV(277), RECV(278), RECV(279), RECV(280), RECV(281), RECV(282), RECV(283), RECV(284), RECV(285), RECV(286),
    RECV(287), RECV(288), RECV(289), RECV(290), RECV(291), RECV(292), RECV(293), RECV(294), RECV(295), RECV(296),
    RECV(297), RECV(298), RECV(299), RECV(300), RECV(301), RECV(302), RECV(303), RECV(304), RECV(305), RECV(306),
    RECV(307)};
#undef RECV

// Reads 32 bits for each value although the rows declare U8 and U16, as the other integer reads in
// these handlers do: the row's width is not the width in the record.
void ReadCape(ByteReader* reader, uint32_t* cape) {
    for (uint32_t i = 0; i < GUILD_CAPE_VALUES; ++i)
        cape[i] = reader->U32();
}

// Index 0 is refused before the lookup, because GuildFind would answer it with the own guild and a
// message could then change the wrong record. Callers must stop on null; the warning is already
// logged.
GuildClient::Guild* NeedRecord(GuildCliContext* context, uint32_t id, uint32_t guildIndex) {
    GuildClient::Guild* guild = guildIndex ? GuildFind(context, guildIndex) : nullptr;
    if (!guild)
        LogMsg(LOG_WARNING, "Guild message %u: guild %u has no record, dropped", id, guildIndex);
    return guild;
}

void Rekey(GuildCliContext* context, GuildClient::Guild* guild, const uint8_t* key) {
    // The record sits under its old key unless a later guild took that key.
    auto it = context->guildsByKey.find(GuildKeyOf(guild->key));
    if (it != context->guildsByKey.end() && it->second == guild)
        context->guildsByKey.erase(it);
    // The old key was needed for the lookup above, so it may be overwritten only now.
    memcpy(guild->key, key, GUILD_KEY_BYTES);
    // If another record held this key, the map now leads to this one. The other record still
    // carries the key in its own field, hence the owner check above when that record is rekeyed
    // later.
    context->guildsByKey[GuildKeyOf(key)] = guild;
}

// Messages 287 (short) and 288 (long).
void OnGuild(GuildCliContext* context, uint32_t id, ByteReader* reader) {
    const uint32_t index = reader->U32();
    uint8_t key[GUILD_KEY_BYTES];
    reader->Bytes(key, GUILD_KEY_BYTES);
    char16_t name[GUILD_NAME_CHARS], tag[GUILD_TAG_CHARS];
    GuildReadText<GUILD_NAME_CHARS>(reader, name, GUILD_NAME_CHARS);
    GuildReadText<6>(reader, tag, GUILD_TAG_CHARS);
    const bool detail = id == 288;
    const uint32_t stage = reader->U32();
    // A short record has no territory field, so nothing may be read for it; an extra read would
    // shift the cape and all that follows.
    const uint32_t territory = detail ? reader->U32() : GUILD_TERRITORY_NONE;
    uint32_t cape[GUILD_CAPE_VALUES];
    ReadCape(reader, cape);
    const uint32_t faction = reader->U32();
    const uint32_t points = reader->U32();
    uint32_t status3 = 0, status2 = 0, status1 = 0;
    if (detail) {
        status3 = reader->U32();
        status2 = reader->U32();
        status1 = reader->U32();
    }
    const uint32_t flagByte = reader->U32();
    // Index 0 names the own guild in every query: no record may sit there.
    if (!index) {
        LogMsg(LOG_WARNING, "Guild message %u: guild index 0 dropped", id);
        return;
    }
    // Index 5 in an empty table makes six slots, with 0 to 4 left null. Growing moves the owning
    // pointers and not the records, so the pointers in guildsByKey stay valid. The slot reference
    // below must be taken after this step.
    if (index >= context->guilds.size())
        context->guilds.resize(index + 1);
    std::unique_ptr<GuildClient::Guild>& slot = context->guilds[index];
    if (!slot) {
        slot = std::make_unique<GuildClient::Guild>();
        memset(slot.get(), 0, sizeof(GuildClient::Guild));
        // The first record for a slot may be a short one, which carries no territory, so the slot
        // starts out with the "none" value.
        slot->territory = GUILD_TERRITORY_NONE;
    } else if (!detail && memcmp(slot->key, key, GUILD_KEY_BYTES)) {
        // The slot now describes another guild.
        slot->flags = 0;
        // A short record does not carry these values, so those of the previous guild would
        // otherwise remain. A long record needs no such reset, since it overwrites them below.
        slot->status1 = slot->status2 = 0;
        slot->territory = GUILD_TERRITORY_NONE;
    }
    GuildClient::Guild* guild = slot.get();
    guild->stage = stage;
    guild->faction = faction;
    guild->factionPoints = points;
    guild->index = index;
    memcpy(guild->cape, cape, sizeof(cape));
    StrCopy(guild->name, name, GUILD_NAME_CHARS);
    StrCopy(guild->tag, tag, GUILD_TAG_CHARS);
    guild->status3 = status3;
    if (detail) {
        // Assigned, not or-ed: a long record replaces the old flags. A short record for the same
        // guild leaves GUILD_FLAG_DETAILED set, along with the detail values it does not carry.
        guild->flags = GUILD_FLAG_DETAILED;
        guild->status1 = status1;
        guild->status2 = status2;
        guild->territory = territory;
    }
    if (flagByte & 1)
        guild->flags |= GUILD_FLAG_MSG_0;
    if (flagByte & 2)
        guild->flags |= GUILD_FLAG_MSG_1;
    // Must come after the slot is chosen and compared, because guild->key holds the old key until
    // here.
    Rekey(context, guild, key);
    if (guild->flags & GUILD_FLAG_MSG_1)
        context->flaggedGuild = index;
    GuildAllianceLinkRecord(context, guild);
    GuildBroadcast(detail ? GUILD_UI_GUILD_DETAIL : GUILD_UI_GUILD, {index, (uintptr_t)guild});
}

void OnJoined(GuildCliContext* context, ByteReader* reader) {
    const uint32_t index = reader->U32();
    uint8_t key[GUILD_KEY_BYTES];
    reader->Bytes(key, GUILD_KEY_BYTES);
    const uint32_t rank = reader->U32();
    // The record and the rank are both checked before the context is touched, so a dropped message
    // leaves the previous membership as it was.
    GuildClient::Guild* guild = NeedRecord(context, 279, index);
    if (!guild)
        return;
    if (rank >= GUILD_RANKS) {
        LogMsg(LOG_WARNING, "Guild message 279: rank %u dropped", rank);
        return;
    }
    context->ownGuild = index;
    memcpy(context->ownKey, key, GUILD_KEY_BYTES);
    context->rank = rank;
    // Invitations of this kind go without a removal message for each one; GUILD_UI_JOINED below is
    // the only broadcast made here.
    GuildInvitationsRemoveKind(context, GUILD_INVITE_KIND_MEMBER, false);
    StrCopy(context->ownMemberName, MissionCliGetCharName(), GUILD_MEMBER_CHARS);
    // Gets nothing but the context, so the own index, key and rank are stored there first.
    GuildAllianceSetOwn(context);
    GuildBroadcast(GUILD_UI_JOINED, {(uintptr_t)guild->name, (uintptr_t)guild->tag, guild->cape[0], guild->cape[1],
                                     guild->cape[2], guild->cape[3], guild->cape[4], guild->cape[5], guild->cape[6]});
}

// Messages 280 and 304: the own guild is gone.
void OnLeft(GuildCliContext* context, bool cleared) {
    // Clears what belongs to the own guild. The records in guilds and guildsByKey are not erased
    // here, so other guilds can still be looked up.
    memset(context->ownKey, 0, sizeof(context->ownKey));
    context->ownGuild = 0;
    context->hallMap = GUILD_HALL_NONE;
    context->motd[0] = 0;
    context->motdAuthor[0] = 0;
    context->rank = 0;
    GuildAllianceClear(context);
    GuildHistoryClear(context);
    GuildRosterClear(context);
    // Message 304 also drops the transfer value and the invitations. Message 280 keeps both and
    // takes the character's name afresh.
    if (cleared) {
        context->transferValue = 0;
        GuildInvitationsClear(context);
    } else {
        StrCopy(context->ownMemberName, MissionCliGetCharName(), GUILD_MEMBER_CHARS);
    }
    FrameBroadcastMsg(GUILD_UI_RESET, 0, 0);
}

// A literal of a coded text holds no character below STRING_CHAR_FIRST:
// the server's text shows those as replacement characters.
void Printable(char16_t* dest, const char16_t* text, uint32_t chars) {
    uint32_t i = 0;
    // Stops one short of chars to leave room for the terminator: with chars 4, "abcdef" becomes
    // "abc". Each character is replaced one for one, so the result is never longer than the text.
    for (; i + 1 < chars && text[i]; ++i)
        dest[i] = text[i] < STRING_CHAR_FIRST ? u'\uFFFD' : text[i];
    dest[i] = 0;
}

// The context keeps the text as received, and only the copies for the chat line pass through
// Printable. An empty message prints no chat line but is still broadcast, so listeners learn that
// it was emptied.
void OnMotd(GuildCliContext* context, ByteReader* reader) {
    GuildReadText<GUILD_MOTD_CHARS>(reader, context->motd, GUILD_MOTD_CHARS);
    GuildReadText<GUILD_MEMBER_CHARS>(reader, context->motdAuthor, GUILD_MEMBER_CHARS);
    if (context->motd[0]) {
        char16_t text[GUILD_MOTD_CHARS], author[GUILD_MEMBER_CHARS];
        Printable(text, context->motd, GUILD_MOTD_CHARS);
        Printable(author, context->motdAuthor, GUILD_MEMBER_CHARS);
        const char16_t* line = TextMakeCodedV(TEXT_MOTD_LINE, TEXT_PARAM_STR1, author, TEXT_PARAM_STR1 + 1, text,
                                              TEXT_PARAM_END);
        // The server's text inside a coded one: the chat window refuses
        // what does not decode, so it is checked here first.
        if (line && TextValidateCoded(line))
            CommCliDisplayText(CHAT_CHANNEL_GUILD, line);
        else
            LogMsg(LOG_WARNING, "Guild message 302: the message of the day does not make a chat line");
    }
    GuildBroadcast(GUILD_UI_MOTD, {(uintptr_t)context->motd, (uintptr_t)GuildCliGetMotdAuthor()});
}

// Messages 285, 289, 292, 293 and 303: one value of a guild's record.
void OnValue(GuildCliContext* context, uint32_t id, ByteReader* reader) {
    const uint32_t index = reader->U32();
    const uint32_t value = reader->U32();
    // Only row 289 has a third field; the other rows end after the value.
    const uint32_t points = id == 289 ? reader->U32() : 0;
    GuildClient::Guild* guild = NeedRecord(context, id, index);
    if (!guild)
        return;
    // Index 0 was refused by NeedRecord, so this is false while ownGuild is 0, that is, without a
    // guild. The record is updated for any guild, but apart from the stage a change is announced
    // only for the own one.
    const bool own = index == context->ownGuild;
    switch (id) {
        case 285:
            guild->status3 = value;
            if (own)
                GuildBroadcast(GUILD_UI_STATUS3, {value});
            break;
        case 289:
            guild->faction = value;
            guild->factionPoints = points;
            if (own)
                GuildBroadcast(GUILD_UI_FACTION, {value, points});
            break;
        case 292:
            guild->status1 = value;
            if (own)
                GuildBroadcast(GUILD_UI_STATUS1, {value});
            break;
        case 293:
            guild->stage = value;
            GuildBroadcast(GUILD_UI_STAGE, {index, value});
            break;
        case 303:
            guild->status2 = value;
            if (own)
                GuildBroadcast(GUILD_UI_STATUS2, {value});
            break;
    }
}

}  // namespace

int GuildMsgHandle(uint32_t id, const void* record, uint32_t bytes) {
    ByteReader reader(record, bytes);
    // Skips the id, which leaves the reader at the first field for whichever handler takes the
    // message.
    reader.U32();
    GuildCliContext* context = GuildCliGetContext();
    // The handlers share one reader, so one that declines an id must not have read from it. The
    // switch below relies on standing at the first field.
    if (GuildRosterHandle(context, id, &reader) || GuildAllianceHandle(context, id, &reader))
        return 1;
    switch (id) {
        case 279:
            OnJoined(context, &reader);
            break;
        case 280:
            OnLeft(context, false);
            break;
        case 283:
            context->dataComplete = 1;
            FrameBroadcastMsg(GUILD_UI_DATA_COMPLETE, 0, 0);
            break;
        case 284: {
            const uint32_t rank = reader.U32();
            if (rank >= GUILD_RANKS) {
                LogMsg(LOG_WARNING, "Guild message 284: rank %u dropped", rank);
                break;
            }
            context->rank = rank;
            GuildBroadcast(GUILD_UI_RANK, {rank});
            break;
        }
        case 285:
        case 289:
        case 292:
        case 293:
        case 303:
            OnValue(context, id, &reader);
            break;
        case 287:
        case 288:
            OnGuild(context, id, &reader);
            break;
        case 301:
            context->hallMap = reader.U32();
            GuildBroadcast(GUILD_UI_HALL, {context->hallMap});
            break;
        case 302:
            OnMotd(context, &reader);
            break;
        case 304:
            OnLeft(context, true);
            break;
        case 305: {
            // Read in a statement of its own so that the fields are taken in row order: the
            // request id, then the U8.
            const uint32_t requestId = reader.U32();
            GuildBroadcast(GUILD_UI_ERROR, {requestId, reader.U32()});
            break;
        }
        case 306: {
            const uint32_t value = reader.U32();
            // The value only rises, or returns to 0. With 5 held, 3 is ignored, 9 replaces it and
            // 0 resets it.
            if (!value || value > context->transferValue)
                context->transferValue = value;
            break;
        }
        case 307:
            FrameBroadcastMsg(GUILD_UI_NOTICE, 0, 0);
            break;
        default:
            LogMsg(LOG_WARNING, "Guild message %u dropped", id);
            break;
    }
    return 1;
}

void GuildCliRegisterMessages() {
    const uint32_t recvMax = MsgChannelMaxFieldBytes(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, true);
    // The sizes are filled in before the channel learns of the rows, so OnRecord finds them from
    // the first record on.
    for (const MsgRecvRow& row : s_recvRows)
        s_recordBytes[row.codes[0] - FIRST_RECV] = MsgDefGetRecordBytes(row.codes, row.count, recvMax);
    MsgChannelRegister(MSG_CHANNEL_GAME, MSG_SIDE_CLIENT, s_sendRows, (uint32_t)std::size(s_sendRows), s_recvRows,
                       (uint32_t)std::size(s_recvRows));
}
