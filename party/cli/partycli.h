// The party client: the client's copy of the own party and the other
// parties of the map, the invitations between them, the battles of the
// battle guide, the party's entry requests and the party search listings.
// Its record lives in property slot 19; the game server fills it (messages
// 433-484) and every change is broadcast to the frames.
#pragma once

#include <cstdint>
#include <vector>

// UI messages (FrameBroadcastMsg; the first argument points at the payload).
enum PartyUiMsg : uint32_t {
    PARTY_UI_OWN_PARTY = 0x10000112,         // PartyUiPair {party as sent, leader}
    PARTY_UI_ASSIST = 0x10000113,            // PartyUiAssist
    PARTY_UI_BATTLES = 0x10000114,           // none
    PARTY_UI_BATTLE_RESULT = 0x10000115,     // PartyUiCode
    PARTY_UI_BATTLE_GUIDE = 0x10000116,      // {open}
    PARTY_UI_RESULT = 0x10000117,            // PartyUiCode
    PARTY_UI_MODE = 0x10000118,              // {mode}
    PARTY_UI_HENCHMAN_ADDED = 0x10000119,    // PartyUiHenchman
    PARTY_UI_HENCHMAN_REMOVED = 0x1000011a,  // PartyUiPair {party, agent}
    PARTY_UI_HENCHMEN_CLEARED = 0x1000011b,  // {party}
    PARTY_UI_HERO_ADDED = 0x1000011c,        // PartyUiHero
    PARTY_UI_HERO_REMOVED = 0x1000011d,      // {party, agent, owner as sent, owner as held}
    PARTY_UI_INVITE_IN = 0x1000011e,         // {party}
    PARTY_UI_INVITE_OUT = 0x1000011f,        // {party}
    PARTY_UI_LEADER = 0x10000120,            // none
    PARTY_UI_PLAYER_ADDED = 0x10000121,      // PartyUiPlayer
    PARTY_UI_PLAYER_PRESENT = 0x10000122,  // PartyUiPlayer
    PARTY_UI_PLAYER_FLAG2_CLEARED = 0x10000123,
    PARTY_UI_PLAYER_ABSENT = 0x10000124,
    PARTY_UI_PLAYER_FLAG2_SET = 0x10000125,
    PARTY_UI_PLAYER_REMOVED = 0x10000126,    // PartyUiPair {party, player}
    PARTY_UI_PLAYER_CHECKED = 0x10000127,    // PartyUiPlayer
    PARTY_UI_MEMBERSHIP_LOCK = 0x10000128,   // {locked}
    PARTY_UI_ENABLED = 0x10000129,           // none
    PARTY_UI_CANCEL_RESULT = 0x1000012a,     // PartyUiCode
    PARTY_UI_STATUS = 0x1000012b,            // PartyUiStatus
    PARTY_UI_OPTIONS = 0x1000012c,           // const std::vector<uint32_t>* (the option values)
    PARTY_UI_REDIRECT = 0x1000012d,          // none
    PARTY_UI_ENTERING = 0x1000012e,          // {entering}
    PARTY_UI_INVITE_ENDED = 0x1000012f,      // PartyUiPair {party, how}
    PARTY_UI_PARTY_VALUE = 0x10000130,       // PartyUiPair {party, value}
    PARTY_UI_SEARCH_ADDED = 0x10000131,      // const PartySearchEntry*
    PARTY_UI_SEARCH_OWN = 0x10000132,        // {search id}
    PARTY_UI_SEARCH_REMOVED = 0x10000133,    // {search id}
    PARTY_UI_SEARCH_CHANGED = 0x10000134,    // PartyUiSearchChange
    PARTY_UI_SEARCH_REQUESTED_BY = 0x10000135,  // {from}
    PARTY_UI_SEARCH_REQUEST_ENDED = 0x10000136, // {search id}
    PARTY_UI_SEARCH_REQUESTED = 0x10000137,     // {to}
    PARTY_UI_ENTRY_RESULT = 0x10000138,      // PartyUiEntryResult
    PARTY_UI_NOTICE = 0x1000013c,            // PartyUiCode {n, text or null}
};

// How an invitation ended (PARTY_UI_INVITE_ENDED).
enum : uint32_t {
    PARTY_INVITE_OUT_REMOVED = 1,
    PARTY_INVITE_IN_REMOVED = 0,
    PARTY_INVITE_IN_ENDED = 2,
    PARTY_INVITE_OUT_ENDED = 3,
};

// State flags.
enum : uint32_t {
    PARTY_FLAG_GUIDE_PENDING = 1u << 0,
    PARTY_FLAG_CANCEL_PENDING = 1u << 1,
    PARTY_FLAG_ENTRY_PENDING = 1u << 2,
    PARTY_FLAG_STATUS = 1u << 3,
    PARTY_FLAG_MODE = 1u << 4,
    PARTY_FLAG_REDIRECT = 1u << 5,
    PARTY_FLAG_GUIDE_OPEN = 1u << 6,
    PARTY_FLAG_LEADER = 1u << 7,
    PARTY_FLAG_ENABLED = 1u << 8,
    PARTY_FLAGS_PENDING = PARTY_FLAG_GUIDE_PENDING | PARTY_FLAG_CANCEL_PENDING | PARTY_FLAG_ENTRY_PENDING,
};

// Result codes the client gives itself; the server sends 0-79.
enum : uint32_t {
    PARTY_RESULT_PENDING = 2,
    PARTY_RESULT_STATE = 42,
    PARTY_RESULT_NOT_LEADER = 55,
    PARTY_RESULT_ALLOWED = 80,
    PARTY_RESULT_CODES = 80,
    PARTY_NOTICE_TEXTS = 8,
};

constexpr uint32_t PARTY_CHAT_CHANNEL = 10;
constexpr uint32_t PARTY_NAME_UNITS = 20;
constexpr uint32_t PARTY_BATTLE_NAME_UNITS = 32;
constexpr uint32_t PARTY_ENTER_TEXT_UNITS = 64;
constexpr uint32_t PARTY_STATUS_TEXT_UNITS = 122;
constexpr uint32_t PARTY_ENTRY_FINAL = 3;

// Player flags.
enum : uint32_t {
    PARTY_PLAYER_PRESENT = 1u << 0,
    PARTY_PLAYER_CHECKED = 1u << 1,
    PARTY_PLAYER_FLAG2 = 1u << 2,
};

struct PartyCliPlayer {
    uint32_t playerId;
    uint32_t assistTarget;  // agent, 0: none
    uint32_t flags;
};
struct PartyCliHenchman {
    uint32_t agentId;
    char16_t name[PARTY_NAME_UNITS];
    uint32_t a;
    uint32_t b;
};
struct PartyCliHero {
    uint32_t agentId;
    uint32_t ownerPlayerId;
    uint32_t a;
    uint32_t zero[2];
    uint32_t b;
};
enum : uint32_t { PARTY_MEMBER_PLAYER = 0, PARTY_MEMBER_AGENT = 1 };
struct PartyCliMember {
    uint32_t position;
    uint32_t kind;
    uint32_t id;
};
struct PartyBattle {
    uint32_t battleId;
    uint32_t type;
    char16_t name[PARTY_BATTLE_NAME_UNITS];
    uint32_t value;
    uint32_t count;
    uint32_t tournamentId;  // 0: none
};

// Broadcast payloads.
struct PartyUiPair {
    uint32_t party;
    uint32_t value;
};
struct PartyUiAssist {
    uint32_t player;
    uint32_t target;
    uint32_t cleared;
};
struct PartyUiCode {
    uint32_t code;
    const char16_t* text;
};
struct PartyUiEntryResult {
    uint32_t code;
    uint32_t eight;
    const char16_t* text;
};
struct PartyUiStatus {
    const char16_t* text;
    uint32_t flag;
    uint32_t number;
};
struct PartyUiHenchman {
    uint32_t party;
    const PartyCliHenchman* henchman;
};
struct PartyUiHero {
    uint32_t party;
    const PartyCliHero* hero;
};
struct PartyUiPlayer {
    uint32_t party;
    const PartyCliPlayer* player;
};
struct PartyUiHeroRemoved {
    uint32_t party;
    uint32_t agent;
    uint32_t ownerSent;
    uint32_t ownerHeld;
};

struct PartyCliContext;

// Slot 19's creator and destroyer, and their registration.
void PartyContextRegister();
PartyCliContext* PartyCliContextCreate();
void PartyCliContextDestroy(PartyCliContext* context);
// The party rows of the game channel (ids 150-176 out, 433-484 in); once
// at start-up, after the mission rows and before the trade rows.
void PartyCliRegisterMessages();
// Leaving a map: every party, battle and listing goes, without broadcasts.
void PartyCliReset();

// Queries (party: the index, 0 = the own party).
uint32_t PartyCliGetPartyId();
bool PartyCliIsLeader();
bool PartyCliGetMode();
bool PartyCliIsBattleGuideOpen();
bool PartyCliIsPartyEnabled();
bool PartyCliIsMembershipLocked();
bool PartyCliIsEnteringMission();
bool PartyCliIsEntryFinal();
uint32_t PartyCliGetPartySize(uint32_t party);
const PartyCliPlayer* PartyCliGetPartyPlayer(uint32_t party, uint32_t n);
bool PartyCliFindPlayer(uint32_t party, uint32_t playerId, uint32_t* slot);
uint32_t PartyCliGetHenchmanCount(uint32_t party);
const PartyCliHenchman* PartyCliGetHenchman(uint32_t party, uint32_t n);
bool PartyCliFindHenchman(uint32_t party, uint32_t agentId, uint32_t* slot);
uint32_t PartyCliGetHeroCount(uint32_t party);
const PartyCliHero* PartyCliGetHero(uint32_t party, uint32_t n);
bool PartyCliFindHero(uint32_t party, uint32_t agentId, uint32_t* owner);
uint32_t PartyCliGetTeamAgentCount(uint32_t party);
const uint32_t* PartyCliGetTeamAgent(uint32_t party, uint32_t n);
const PartyCliMember* PartyCliGetMember(uint32_t party, uint32_t n);
const PartyCliMember* PartyCliFindMemberByAgent(uint32_t party, uint32_t agentId);
const PartyCliMember* PartyCliFindMemberByPlayer(uint32_t party, uint32_t playerId);
uint32_t PartyCliGetPartyValue(uint32_t party);
bool PartyCliIsPlayerChecked(uint32_t party, uint32_t playerId);
void PartyCliGetIncomingInvites(std::vector<uint32_t>* parties);
void PartyCliGetOutgoingInvites(std::vector<uint32_t>* parties);
bool PartyCliIsPlayerInvited(uint32_t playerId);
const PartyCliPlayer* PartyCliGetAssistPlayer(uint32_t n);
const PartyBattle* PartyCliGetBattle(uint32_t battleId);
const PartyBattle* PartyCliNextBattle(uint32_t* cursor);
const std::vector<uint32_t>& PartyCliGetOptionValues();
// Non-zero when the agent is a henchman or hero of that party, or the
// player one of its players (the character client's target marks).
uint32_t PartyCliGetJoinRequest(uint32_t party, uint32_t agentId);
uint32_t PartyCliGetInviteRequest(uint32_t party, uint32_t playerId);

// Actions: each sends its message when the state allows it.
void PartyCliOpenBattleGuide();
void PartyCliCloseBattleGuide();
void PartyCliRequestOptionList();
void PartyCliSetMode(uint32_t value);
void PartyCliAcceptInvite(uint32_t party);
void PartyCliCancelInvite(uint32_t party);
void PartyCliDeclineInvite(uint32_t party);
void PartyCliInviteAgent(uint32_t agentId);
void PartyCliInvitePlayer(uint32_t playerId);
void PartyCliInviteByName(const char16_t* name);
void PartyCliLeave();
void PartyCliCancelEnterMission();
void PartyCliEnterBattle(uint32_t battleId, const char16_t* text);
void PartyCliEnterTournament(uint32_t tournamentId);
void PartyCliEnterMission(uint32_t option);
void PartyCliEnterMap(uint32_t mapId, uint32_t value, uint32_t option);
void PartyCliAcceptRedirect();
void PartyCliKickHenchman(uint32_t agentId);
void PartyCliKickPlayer(uint32_t playerId);
void PartyCliSetChecked(uint32_t value);
void PartyCliTravelKind0(const uint32_t key[4], bool value);
void PartyCliTravelKind1(uint32_t mapId, int32_t territory, uint32_t district, uint8_t language, bool value);
void PartyCliTravelKind2(bool value);

// Records go out on the game connection unless a test watches them (null:
// the connection again).
using PartySendObserver = void (*)(uint32_t bytes, const void* record);
void PartyCliSetSendObserver(PartySendObserver observer);

// Other modules' calls.
void PartyCliSetPlayerAssist(uint32_t playerId, uint32_t target);
void PartyCliAddTeamAgent(uint32_t party, uint32_t agentId);
void PartyCliRemoveTeamAgent(uint32_t party, uint32_t agentId);

// The coded text of a result code (text 2599 for codes the table lacks)
// and of a notice index (null beyond the table); temporary buffers.
const char16_t* PartyCliResultText(uint32_t code);
const char16_t* PartyCliNoticeText(uint32_t n);
