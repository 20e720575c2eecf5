// The guild client: what the game server says about guilds, kept in
// property slot 15. Guild indexes are the server's slots of the client's
// table; every query taking one treats 0 as the own guild.
#pragma once

#include <cstdint>

constexpr uint32_t GUILD_RANKS = 6;
constexpr uint32_t GUILD_RANK_LEADER = 5;
constexpr uint32_t GUILD_HALL_NONE = 877;
constexpr uint32_t GUILD_FACTION_NONE = 4;
constexpr uint32_t GUILD_TERRITORY_NONE = 7;
constexpr uint32_t GUILD_NAME_CHARS = 32;
constexpr uint32_t GUILD_TAG_CHARS = 5;
constexpr uint32_t GUILD_MEMBER_CHARS = 20;
constexpr uint32_t GUILD_TEXT_CHARS = 64;
constexpr uint32_t GUILD_MOTD_CHARS = 256;
constexpr uint32_t GUILD_CAPE_VALUES = 7;
constexpr uint32_t GUILD_KEY_BYTES = 16;

constexpr uint32_t GUILD_FLAG_ALLIED = 1u << 0;
constexpr uint32_t GUILD_FLAG_DETAILED = 1u << 1;
constexpr uint32_t GUILD_FLAG_MSG_0 = 1u << 2;
constexpr uint32_t GUILD_FLAG_MSG_1 = 1u << 3;

constexpr uint32_t GUILD_INVITE_KIND_ALLIANCE = 0;
constexpr uint32_t GUILD_INVITE_KIND_GUEST = 1;
constexpr uint32_t GUILD_INVITE_KIND_MEMBER = 2;
constexpr uint32_t GUILD_INVITE_KINDS = 3;

constexpr uint32_t GUILD_ALLIANCE_STATE_MEMBER = 2;
constexpr uint32_t GUILD_ALLIANCE_STATE_LEADER = 3;

constexpr uint32_t GUILD_ERROR_NO_INVITATION = 17;
constexpr uint32_t GUILD_ERROR_NOT_PERMITTED = 25;

// UI messages (FrameBroadcastMsg): the first argument points at the payload,
// an array of uintptr_t words (values and pointers alike).
enum GuildUiMsg : uint32_t {
    GUILD_UI_ALLIANCE_ADDED = 0x100000c6,     // {entry*}
    GUILD_UI_ALLIANCE_REMOVED = 0x100000c7,   // {guild index}
    GUILD_UI_ALLIANCE_CLEARED = 0x100000c8,   // none
    GUILD_UI_JOINED = 0x100000c9,             // {name*, tag*, 7 cape values}
    GUILD_UI_RESET = 0x100000ca,              // none
    GUILD_UI_LOCATIONS = 0x100000cb,          // none
    GUILD_UI_DATA_COMPLETE = 0x100000cc,      // none
    GUILD_UI_RANK = 0x100000cd,               // {rank}
    GUILD_UI_GUILD_DETAIL = 0x100000ce,       // {guild index, record*}
    GUILD_UI_GUILD = 0x100000cf,              // {guild index, record*}
    GUILD_UI_STATUS3 = 0x100000d0,            // {status3}
    GUILD_UI_EVENT = 0x100000d1,              // {event*}
    GUILD_UI_FACTION = 0x100000d2,            // {faction, points}
    GUILD_UI_INVITATION_ADDED = 0x100000d3,   // {invitation*}
    GUILD_UI_INVITATION_REMOVED = 0x100000d4, // {slot}
    GUILD_UI_STAGE = 0x100000d5,              // {guild index, stage}
    GUILD_UI_MEMBER_ADDED = 0x100000d6,       // {member*}
    GUILD_UI_MEMBER_REMOVED = 0x100000d7,     // {slot}
    GUILD_UI_MEMBER_UPDATED = 0x100000d8,     // {member*, previous time, previous status}
    GUILD_UI_HALL = 0x100000d9,               // {hall map}
    GUILD_UI_MOTD = 0x100000da,               // {motd*, author*}
    GUILD_UI_STATUS1 = 0x100000db,            // {status1}
    GUILD_UI_STATUS2 = 0x100000dc,            // {status2}
    GUILD_UI_ERROR = 0x100000dd,              // {request id, error}
    GUILD_UI_NOTICE = 0x100000de,             // none
};

namespace GuildClient {
struct Guild {
    uint8_t key[GUILD_KEY_BYTES];
    uint32_t index;
    uint32_t status1;
    uint32_t stage;
    char16_t name[GUILD_NAME_CHARS];
    uint32_t status2;
    uint32_t faction;
    uint32_t factionPoints;
    uint32_t status3;
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t flags;
    uint32_t cape[GUILD_CAPE_VALUES];
    uint32_t territory;
};
}  // namespace GuildClient

struct GuildCliMember {
    char16_t name[GUILD_MEMBER_CHARS];
    char16_t charName[GUILD_MEMBER_CHARS];
    char16_t otherName[GUILD_MEMBER_CHARS];
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t valueA;
    uint32_t time;
    uint32_t valueB;
    uint32_t rank;
    uint32_t status;
    uint32_t slot;
};

struct GuildCliInvitation {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    char16_t inviter[GUILD_NAME_CHARS];
    uint32_t secondValue;
    uint32_t time;
    uint32_t firstValue;
    uint32_t slot;
    uint32_t kind;
    uint8_t key[GUILD_KEY_BYTES];
};

struct GuildCliEvent {
    uint32_t value;
    char16_t text[GUILD_TEXT_CHARS];
    uint32_t index;
};

struct GuildCliAllianceEntry {
    uint32_t guildIndex;
    uint32_t value;
    uint32_t state;
    uint8_t key[GUILD_KEY_BYTES];
};

struct GuildCliLocationHolder {
    uint32_t value;
    uint32_t side;
    uint32_t value2;
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t cape[GUILD_CAPE_VALUES];
    uint32_t location;
};

struct GuildCliContext;

// Slot 15's creator and destroyer, and their registration.
void GuildContextRegister();
GuildCliContext* GuildCliContextCreate();
void GuildCliContextDestroy(GuildCliContext* context);
// The guild rows of the game channel (177-189 out, 277-307 in).
void GuildCliRegisterMessages();

// The mission client's calls as the game connection comes and goes.
void GuildCliOnGameConnect();
void GuildCliOnGameDisconnect();
// Everything cleared, then GUILD_UI_RESET.
void GuildCliReset();

// Guild records by index (0 = own guild); each answers its default when
// the index has no record.
const GuildClient::Guild* GuildCliGetGuild(uint32_t guildIndex);
const char16_t* GuildCliGetGuildName(uint32_t guildIndex);
const char16_t* GuildCliGetGuildTag(uint32_t guildIndex);
uint32_t GuildCliGetGuildStage(uint32_t guildIndex);
const uint32_t* GuildCliGetGuildCape(uint32_t guildIndex);
void GuildCliGetGuildFaction(uint32_t guildIndex, uint32_t* faction, uint32_t* points);
// The vendor pages' name for it.
inline void GuildCliGetFaction(uint32_t guildIndex, uint32_t* faction, uint32_t* points) {
    GuildCliGetGuildFaction(guildIndex, faction, points);
}
uint32_t GuildCliGetGuildStatus1(uint32_t guildIndex);
uint32_t GuildCliGetGuildStatus2(uint32_t guildIndex);
uint32_t GuildCliGetGuildStatus3(uint32_t guildIndex);
uint32_t GuildCliGetGuildTerritory(uint32_t guildIndex);
bool GuildCliIsGuildAllied(uint32_t guildIndex);
bool GuildCliIsGuildHallOwner(uint32_t guildIndex);

uint32_t GuildCliGetOwnGuild();
const uint8_t* GuildCliGetOwnGuildKey();
uint32_t GuildCliGetRank();
const char16_t* GuildCliGetOwnMemberName();
const char16_t* GuildCliGetMotd();
const char16_t* GuildCliGetMotdAuthor();
uint32_t GuildCliGetHallMap();
uint32_t GuildCliGetFlaggedGuild();
bool GuildCliIsDataComplete();
// Passed with each map transfer request.
uint32_t GuildCliGetTransferValue();

// Requests; each checks the own rank first and answers GUILD_UI_ERROR
// without traffic when it is too low. Name requests take 177, 178, 182,
// 184 or 187.
void GuildCliSendNameRequest(uint32_t msgId, uint32_t requestId, const char16_t* memberName);
void GuildCliInvite(uint32_t requestId, const char16_t* name, uint32_t kind);
void GuildCliInviteAccept(uint32_t requestId, uint32_t slot);
void GuildCliInviteDecline(uint32_t requestId, uint32_t slot);
void GuildCliAllianceGuildRequest(uint32_t requestId, uint32_t guildIndex);
void GuildCliLeave(uint32_t requestId);
void GuildCliAllianceLeave(uint32_t requestId);
void GuildCliSetMotd(uint32_t requestId, const char16_t* text);
void GuildCliInviteCancel(uint32_t requestId, uint32_t kind, const char16_t* name);

// Roster, invitations and history.
const GuildCliMember* GuildCliGetMember(uint32_t slot);
const GuildCliMember* GuildCliMemberEnum(uint32_t* slot);
uint32_t GuildCliGetMemberCount();
const GuildCliInvitation* GuildCliGetInvitation(uint32_t slot);
const GuildCliInvitation* GuildCliInvitationEnum(uint32_t* slot);
uint32_t GuildCliGetInvitationCount(uint32_t kind);
const uint8_t* GuildCliGetInvitationKey(uint32_t slot);
const GuildCliEvent* GuildCliGetEvent(uint32_t index);

// Alliance and location holders.
const GuildCliAllianceEntry* GuildCliAllianceEnum(const GuildCliAllianceEntry* previous);
uint32_t GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeader();
uint32_t GuildCliGetAllianceState(uint32_t guildIndex);
const uint8_t* GuildCliGetAllianceGuildKey(uint32_t guildIndex);
void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points);
const GuildCliLocationHolder* GuildCliFindLocationHolder(uint32_t location);
uint32_t GuildCliGetLocationValue();
