// The guild client's record, its queries, its lifecycle and its requests.
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "guild/guildint.h"
#include "net/gamelib/gcapi.h"
#include "net/msg/msgconn.h"

namespace {

// Keeps the guild client's context in a property slot, looks up guild records, clears state as
// connections come and go, and sends requests to the server. A request is assembled as bytes in a
// Record and goes to the game connection, or to this observer when one is set. Requests that need
// a rank pass Permitted first, which broadcasts an error when the rank is too low. Queries find
// records through GuildFind, where index 0 means the own guild, and fall back to a default without
// one.
GuildSendObserver s_observer;

void* ContextCreate() {
    return GuildCliContextCreate();
}

void ContextDestroy(void* context) {
    GuildCliContextDestroy(static_cast<GuildCliContext*>(context));
}

// An unpacked record: the id, then the fields in their slots.
class Record {
public:
    // The id is written on construction, so it leads the bytes. The order of the chained calls is
    // the field order of the message.
    explicit Record(uint32_t id) { U32(id); }
    Record& U32(uint32_t value) {
        uint8_t b[4];
        ByteStoreU32(b, value);
        m_bytes.insert(m_bytes.end(), b, b + 4);
        return *this;
    }
    // Writes a field of fixed size whatever the text's length: 20 units take 40 bytes, low byte of
    // a unit first. A null text gives a field of zeros.
    Record& Text(const char16_t* text, uint32_t units) {
        std::vector<char16_t> field(units, 0);
        if (text)
            StrCopy(field.data(), text, units);
        for (char16_t unit : field) {
            m_bytes.push_back((uint8_t)unit);
            m_bytes.push_back((uint8_t)(unit >> 8));
        }
        return *this;
    }
    Record& Bytes(const uint8_t* bytes, uint32_t count) {
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        return *this;
    }
    // A set observer takes the bytes in place of the connection. They belong to the Record, so an
    // observer has to copy what it wants to keep.
    void Send() const {
        if (s_observer) {
            s_observer((uint32_t)m_bytes.size(), m_bytes.data());
            return;
        }
        // Without a game connection there is no server to ask.
        if (MsgConn* conn = GcGetGameConnection())
            MsgConnSendStruct(conn, (uint32_t)m_bytes.size(), m_bytes.data());
    }

private:
    std::vector<uint8_t> m_bytes;
};

// A higher rank includes the lower ones, so 5 passes a demand for 4. A refusal is broadcast with
// the request id, and the caller then sends nothing.
bool Permitted(uint32_t requestId, uint32_t rank) {
    if (GuildCliGetContext()->rank >= rank)
        return true;
    GuildBroadcast(GUILD_UI_ERROR, {requestId, GUILD_ERROR_NOT_PERMITTED});
    return false;
}

// The slot is resolved here, and the server is told the invitation's key and kind instead. A slot
// without an invitation gives an error and no message.
void InvitationAnswer(uint32_t msgId, uint32_t requestId, uint32_t slot) {
    const GuildCliInvitation* invitation = GuildCliGetInvitation(slot);
    if (!invitation) {
        GuildBroadcast(GUILD_UI_ERROR, {requestId, GUILD_ERROR_NO_INVITATION});
        return;
    }
    Record(msgId).U32(requestId).Bytes(invitation->key, GUILD_KEY_BYTES).U32(invitation->kind).Send();
}

// The key map leads to the same records, so it is emptied together with the table.
void ClearGuilds(GuildCliContext* context) {
    context->guilds.clear();
    context->guildsByKey.clear();
}

}  // namespace

void GuildContextRegister() {
    PropRegister(PROP_SLOT_GUILD, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_GUILD, ContextDestroy);
}

GuildCliContext* GuildCliContextCreate() {
    return new GuildCliContext;
}

void GuildCliContextDestroy(GuildCliContext* context) {
    delete context;
}

GuildCliContext* GuildCliGetContext() {
    GuildCliContext* context = static_cast<GuildCliContext*>(PropGet(PROP_SLOT_GUILD));
    ASSERTMSG(context, "GuildCliContext");
    return context;
}

// Index 0 becomes the own guild first and is tested again because it stays 0 when there is none.
// With ownGuild 12, index 0 looks in slot 12. A slot past the table or an empty one gives null.
GuildClient::Guild* GuildFind(GuildCliContext* context, uint32_t guildIndex) {
    if (!guildIndex)
        guildIndex = context->ownGuild;
    if (!guildIndex || guildIndex >= context->guilds.size())
        return nullptr;
    return context->guilds[guildIndex].get();
}

// The payload lives until this call returns, so receivers must not keep the pointer. A message
// without words passes 0.
void GuildBroadcast(uint32_t msg, std::initializer_list<uintptr_t> words) {
    std::vector<uintptr_t> payload(words);
    FrameBroadcastMsg(msg, payload.empty() ? 0 : (uintptr_t)payload.data(), 0);
}

void GuildCliSetSendObserver(GuildSendObserver observer) {
    s_observer = observer;
}

// ---------------------------------------------------------------------------
// Lifecycle

void GuildCliOnGameConnect() {
    GuildCliContext* context = GuildCliGetContext();
    context->ownGuild = 0;
    context->rank = 0;
}

void GuildCliOnGameDisconnect() {
    GuildCliContext* context = GuildCliGetContext();
    context->ownGuild = 0;
    context->rank = 0;
    // Alliance entries outlive the guild records here, so their indexes are zeroed; their keys
    // link them again later.
    GuildAllianceDisconnect(context);
    ClearGuilds(context);
    LogMsg(LOG_NOTE, "Guild client: game closed, guild records cleared");
}

void GuildCliReset() {
    GuildCliContext* context = GuildCliGetContext();
    context->ownMemberName[0] = 0;
    context->dataComplete = 0;
    context->ownGuild = 0;
    context->transferValue = 0;
    context->rank = 0;
    context->hallMap = GUILD_HALL_NONE;
    context->motd[0] = 0;
    context->motdAuthor[0] = 0;
    memset(context->ownKey, 0, sizeof(context->ownKey));
    // This broadcasts before the reset is complete. ownGuild is already 0, so a receiver asking
    // for the own guild gets defaults.
    GuildAllianceClear(context);
    GuildHistoryClear(context);
    ClearGuilds(context);
    GuildInvitationsClear(context);
    GuildRosterClear(context);
    context->memberUpdate.reset();
    // Goes out after the clearing, so receivers that query again find the emptied state.
    FrameBroadcastMsg(GUILD_UI_RESET, 0, 0);
    LogMsg(LOG_NOTE, "Guild client: reset");
}

// ---------------------------------------------------------------------------
// Queries

const GuildClient::Guild* GuildCliGetGuild(uint32_t guildIndex) {
    return GuildFind(GuildCliGetContext(), guildIndex);
}

const char16_t* GuildCliGetGuildName(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->name : nullptr;
}

const char16_t* GuildCliGetGuildTag(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->tag : nullptr;
}

uint32_t GuildCliGetGuildStage(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->stage : 0;
}

// A cape is given from stage 20 up; at 19 the result is null whatever the record's cape values
// are.
const uint32_t* GuildCliGetGuildCape(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild && guild->stage >= 20 ? guild->cape : nullptr;
}

void GuildCliGetGuildFaction(uint32_t guildIndex, uint32_t* faction, uint32_t* points) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    *faction = guild ? guild->faction : GUILD_FACTION_NONE;
    *points = guild ? guild->factionPoints : 0;
}

uint32_t GuildCliGetGuildStatus1(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->status1 : 0;
}

uint32_t GuildCliGetGuildStatus2(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->status2 : 0;
}

uint32_t GuildCliGetGuildStatus3(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->status3 : 0;
}

uint32_t GuildCliGetGuildTerritory(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild ? guild->territory : GUILD_TERRITORY_NONE;
}

// Reads the flag that the alliance messages and GuildAllianceLinkRecord keep on the record,
// without searching the alliance list.
bool GuildCliIsGuildAllied(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild && (guild->flags & GUILD_FLAG_ALLIED);
}

bool GuildCliIsGuildHallOwner(uint32_t guildIndex) {
    const GuildClient::Guild* guild = GuildCliGetGuild(guildIndex);
    return guild && (guild->flags & GUILD_FLAG_MSG_0);
}

uint32_t GuildCliGetOwnGuild() {
    return GuildCliGetContext()->ownGuild;
}

const uint8_t* GuildCliGetOwnGuildKey() {
    return GuildCliGetContext()->ownKey;
}

uint32_t GuildCliGetRank() {
    return GuildCliGetContext()->rank;
}

// An empty name gives null here, while GuildCliGetMotd gives an empty string for an empty message.
const char16_t* GuildCliGetOwnMemberName() {
    const GuildCliContext* context = GuildCliGetContext();
    return context->ownMemberName[0] ? context->ownMemberName : nullptr;
}

const char16_t* GuildCliGetMotd() {
    return GuildCliGetContext()->motd;
}

// An author stored beside an empty message is hidden.
const char16_t* GuildCliGetMotdAuthor() {
    const GuildCliContext* context = GuildCliGetContext();
    return context->motd[0] ? context->motdAuthor : u"";
}

// Needs the own guild's record at stage 40 or more; at 39, or without the record, the answer is
// GUILD_HALL_NONE whatever hallMap holds.
uint32_t GuildCliGetHallMap() {
    GuildCliContext* context = GuildCliGetContext();
    const GuildClient::Guild* own = GuildFind(context, 0);
    return own && own->stage >= 40 ? context->hallMap : GUILD_HALL_NONE;
}

uint32_t GuildCliGetFlaggedGuild() {
    return GuildCliGetContext()->flaggedGuild;
}

bool GuildCliIsDataComplete() {
    return GuildCliGetContext()->dataComplete != 0;
}

uint32_t GuildCliGetTransferValue() {
    return GuildCliGetContext()->transferValue;
}

// ---------------------------------------------------------------------------
// Requests

void GuildCliSendNameRequest(uint32_t msgId, uint32_t requestId, const char16_t* memberName) {
    uint32_t rank;
    // The id picks the rank: 177 and 178 need the leader's 5, the other three need 4. An id
    // outside these five is not sent.
    switch (msgId) {
        case 177:
        case 178:
            rank = GUILD_RANK_LEADER;
            break;
        case 182:
        case 184:
        case 187:
            rank = 4;
            break;
        default:
            ASSERTMSG(false, "name request id");
            return;
    }
    if (Permitted(requestId, rank))
        Record(msgId).U32(requestId).Text(memberName, GUILD_MEMBER_CHARS).Send();
}

// An alliance invitation needs the leader's rank, guest and member invitations rank 4. The name
// comes before the kind in the message.
void GuildCliInvite(uint32_t requestId, const char16_t* name, uint32_t kind) {
    ASSERTMSG(kind < GUILD_INVITE_KINDS, "kind < GUILD_INVITE_KINDS");
    if (Permitted(requestId, kind == GUILD_INVITE_KIND_ALLIANCE ? GUILD_RANK_LEADER : 4))
        Record(179).U32(requestId).Text(name, GUILD_NAME_CHARS).U32(kind).Send();
}

void GuildCliInviteAccept(uint32_t requestId, uint32_t slot) {
    InvitationAnswer(180, requestId, slot);
}

void GuildCliInviteDecline(uint32_t requestId, uint32_t slot) {
    InvitationAnswer(181, requestId, slot);
}

// Sends the low 16 bits of the index, so 0x10003 goes out as 3. An index of 0 is sent as it is and
// not turned into the own guild.
void GuildCliAllianceGuildRequest(uint32_t requestId, uint32_t guildIndex) {
    if (Permitted(requestId, GUILD_RANK_LEADER))
        Record(183).U32(requestId).U32(guildIndex & 0xffff).Send();
}

void GuildCliLeave(uint32_t requestId) {
    Record(185).U32(requestId).Send();
}

// A guild without allies counts as its own leader, and without a guild both sides are 0, so these
// cases also return with neither a request nor an error message.
void GuildCliAllianceLeave(uint32_t requestId) {
    // The leading guild cannot leave its own alliance.
    if (GuildCliGetContext()->ownGuild == GuildCliGetAllianceLeader())
        return;
    Record(186).U32(requestId).Send();
}

void GuildCliSetMotd(uint32_t requestId, const char16_t* text) {
    if (Permitted(requestId, 4))
        Record(188).U32(requestId).Text(text, GUILD_MOTD_CHARS).Send();
}

// Here the kind comes before the name, the reverse of GuildCliInvite.
void GuildCliInviteCancel(uint32_t requestId, uint32_t kind, const char16_t* name) {
    ASSERTMSG(kind < GUILD_INVITE_KINDS, "kind < GUILD_INVITE_KINDS");
    if (Permitted(requestId, 4))
        Record(189).U32(requestId).U32(kind).Text(name, GUILD_NAME_CHARS).Send();
}
