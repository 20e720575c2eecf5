// The mission client's record: creation, reset and the queries of the
// current map, the player, the account masks and the parties of the game.
#include "mission/cli/mscliapi.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "const/constgame.h"
#include "engine/frame/frapi.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliint.h"
#include "net/gamelib/gcaccount.h"

namespace {

constexpr uint32_t TEXT_ID_ACCOUNT_PARTY = 8;
constexpr uint32_t TEXT_ID_GUILD_PARTY = 2654;
constexpr uint32_t TEXT_ID_PARTY = 2656;

void* ContextCreate() {
    return MissionCliContextCreate();
}

void ContextDestroy(void* value) {
    MissionCliContextDestroy(static_cast<MissionCliContext*>(value));
}

// Fills the four masks in one go from the account's content and access masks, so a getter that
// finds its own mask unset brings the others up to date as well.
void ComputeMasks(MissionCliContext* context) {
    MsnTeamComputeAccessMasks(GcGetAccountContentMask(), GcGetAccountAccessMask(), &context->maskA, &context->maskB,
                              &context->maskC, &context->maskD);
}

// The current map's row word; 0 without a map (the row accessor would
// assert, and the map id came from the server).
uint32_t CurrentRowWord(ConstMissionWord word) {
    const MissionCliContext* context = MissionCliGetContext();
    if (context->mapId >= MISSION_NONE)
        return 0;
    return MissionCliRowWord(context->mapId, word);
}

// The party queries below go through this check, so a caller must know that a game map is current
// before asking. MissionCliValidateTeam does not use it and can be asked on other maps.
MissionCliContext* GameContext() {
    MissionCliContext* context = MissionCliGetContext();
    ASSERTMSG(context->map == MISSION_MAP_GAME, "context->map == MISSION_MAP_GAME");
    return context;
}

// A literal parameter holds no control words; a name from the server may.
std::u16string Literal(const char16_t* text, uint32_t units) {
    // Reads stop at the terminator or after `units` characters, whichever comes first, so a name
    // that fills its field without a terminator is not overrun.
    std::u16string out;
    for (uint32_t i = 0; i < units && text[i]; ++i) {
        if (text[i] >= STRING_CHAR_FIRST)
            out.push_back(text[i]);
    }
    // A name that is empty, or that held nothing but control words, becomes one space, so the
    // literal passed on is not empty.
    if (out.empty())
        out.push_back(u' ');
    return out;
}

}  // namespace

void MissionContextRegister() {
    PropRegister(PROP_SLOT_MISSION, ContextCreate);
    PropRegisterDestroy(PROP_SLOT_MISSION, ContextDestroy);
}

// MissionCliReset finds its context through the property slot, so the new one is put there for the
// length of the call and the former value is then restored. The caller gets a context that is not
// yet current and has to set the slot itself.
MissionCliContext* MissionCliContextCreate() {
    MissionCliContext* context = new MissionCliContext;
    MissionCliContext* previous = static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION));
    PropSet(PROP_SLOT_MISSION, context);
    MissionCliReset();
    PropSet(PROP_SLOT_MISSION, previous);
    return context;
}

// Frees the record only; the property slot is left as it is.
void MissionCliContextDestroy(MissionCliContext* context) {
    delete context;
}

void MissionCliSendPendingReady() {
    MissionCliSendReady(MissionCliGetContext());
}

// The lookup is made afresh on each call, so the result follows whichever context the slot holds.
// A context must be set first, or the assert fires.
MissionCliContext* MissionCliGetContext() {
    MissionCliContext* context = static_cast<MissionCliContext*>(PropGet(PROP_SLOT_MISSION));
    ASSERT(context);
    return context;
}

void MissionCliBroadcast(uint32_t msg, uintptr_t first, uintptr_t second) {
    FrameBroadcastMsg(msg, first, second);
}

// The id must name a real row. Ids that may be MISSION_NONE have to be tested before the call, as
// CurrentRowWord and MissionCliGetGameType do.
uint32_t MissionCliRowWord(uint32_t mapId, ConstMissionWord word) {
    ASSERT(mapId < MISSION_NONE);
    return ConstMissionGetClientData(mapId)[word];
}

// Makes no test of its own: an id of MISSION_NONE or above reaches the assert in
// MissionCliRowWord.
bool MissionCliIsPartyMap(uint32_t mapId) {
    return MsnTeamIsPartyRegion(MissionCliRowWord(mapId, MISSION_WORD_REGION_TYPE));
}

// Works on the current context. The player id, player map id, character id, account name and
// access masks are not assigned here; the masks have their own reset in
// MissionCliResetAccessMasks.
void MissionCliReset() {
    MissionCliContext* context = MissionCliGetContext();
    context->charName[0] = 0;
    context->download.mission = MISSION_NONE;
    context->download.phase = MANIFEST_PHASE_NONE;
    context->download.dropped = false;
    context->download.type = MANIFEST_TYPES;
    context->flags = 0;
    context->readySent = false;
    context->district = -1;
    context->districtLanguage = MISSION_DISTRICT_LANGUAGE_NONE;
    // From here until a map is set, CurrentRowWord answers 0 instead of reading a row.
    context->mapId = MISSION_NONE;
    context->map = MISSION_MAPS;
    context->observeTable.Clear();
    context->observeRequestTime = 0;
    context->playerFlags = 0;
    context->serverTimeOffset = 0;
    context->summaryValue = 0;
    context->textBuffer.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back too.
    context->textBuffer.shrink_to_fit();
    context->teams.Clear();
    context->scores.Clear();
    context->tournaments.Clear();
    MissionCliDisplaysReset(&context->displays);
}

uint32_t MissionCliGetMap() {
    return MissionCliGetContext()->map;
}

uint32_t MissionCliGetMapId() {
    return MissionCliGetContext()->mapId;
}

uint32_t MissionCliGetPlayerMapId() {
    return MissionCliGetContext()->playerMapId;
}

int32_t MissionCliGetDistrict() {
    return MissionCliGetContext()->district;
}

uint32_t MissionCliGetDistrictLanguage() {
    return MissionCliGetContext()->districtLanguage;
}

uint32_t MissionCliGetPlayerId() {
    return MissionCliGetContext()->playerId;
}

// Like the flag queries after it, this turns the masked bit into exactly 1 or 0, so callers don't
// depend on the bit's position.
uint32_t MissionCliIsConnected() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_CONNECTED) ? 1 : 0;
}

uint32_t MissionCliGetPlayerFlag2() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_2) ? 1 : 0;
}

uint32_t MissionCliIsGameMaster() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_GAME_MASTER) ? 1 : 0;
}

uint32_t MissionCliIsObserver() {
    return (MissionCliGetContext()->playerFlags & PLAYER_FLAG_OBSERVER) ? 1 : 0;
}

uint32_t MissionCliGetModeFlag() {
    return (MissionCliGetContext()->flags & MISSION_FLAG_MODE) ? 1 : 0;
}

// Either bit is enough: a request under way and a connection under way both count as pending.
uint32_t MissionCliIsGameRequestPending() {
    return (MissionCliGetContext()->flags & (MISSION_FLAG_REQUEST_PENDING | MISSION_FLAG_CONNECT_PENDING)) ? 1 : 0;
}

uint32_t MissionCliGetMapFlags() {
    return CurrentRowWord(MISSION_WORD_FLAGS);
}

uint32_t MissionCliGetMapRegionType() {
    return CurrentRowWord(MISSION_WORD_REGION_TYPE);
}

uint32_t MissionCliGetMapCategory() {
    return CurrentRowWord(MISSION_WORD_CATEGORY);
}

uint32_t MissionCliIsMapClass5() {
    const MissionCliContext* context = MissionCliGetContext();
    // Tested here as well as in CurrentRowWord, because the 0 returned there would otherwise be
    // handed to MsnTeamIsClass5 as if it were a real class.
    if (context->mapId >= MISSION_NONE)
        return 0;
    return MsnTeamIsClass5(CurrentRowWord(MISSION_WORD_CLASS)) ? 1 : 0;
}

// GAME_TYPES is the answer when there is no mission, so a caller must check for it before using
// the result as an index.
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t flag) {
    if (mission >= MISSION_NONE)
        return GAME_TYPES;
    return MsnTeamGetGameType(flag, MissionCliRowWord(mission, MISSION_WORD_REGION_TYPE));
}

// Goes by the account's own territory, whereas MissionCliIsTerritoryOpen goes by the current one;
// the two can differ.
uint32_t MissionCliIsHomeTerritoryAsian() {
    return MsnTeamIsAsianTerritory((int32_t)GcGetAccountTerritory()) ? 1 : 0;
}

// Without a map id the region type and flags are passed as 0, and the rule is still asked.
uint32_t MissionCliIsTerritoryOpen() {
    const MissionCliContext* context = MissionCliGetContext();
    return MsnTeamIsTerritoryOpen((int32_t)GcGetCurrentTerritory(), context->map,
                                  CurrentRowWord(MISSION_WORD_REGION_TYPE), CurrentRowWord(MISSION_WORD_FLAGS));
}

uint64_t MissionCliGetServerTime() {
    // The sum is unsigned, so a negative offset works by wrapping: -5 becomes 2^64 - 5, and adding
    // it gives a time 5 units earlier. The offset must be in the units of TimeGetFileTime.
    return TimeGetFileTime() + (uint64_t)MissionCliGetContext()->serverTimeOffset;
}

uint32_t MissionCliGetSummaryValue() {
    return MissionCliGetContext()->summaryValue;
}

// Joins masks A and C. Testing A alone is enough, since ComputeMasks and
// MissionCliResetAccessMasks both write the four masks together.
uint32_t MissionCliGetUnlockedChapters() {
    MissionCliContext* context = MissionCliGetContext();
    if (context->maskA == MISSION_MASKS_UNSET)
        ComputeMasks(context);
    return context->maskA | context->maskC;
}

uint32_t MissionCliGetAccessMaskA() {
    MissionCliContext* context = MissionCliGetContext();
    if (context->maskA == MISSION_MASKS_UNSET)
        ComputeMasks(context);
    return context->maskA;
}

uint32_t MissionCliGetAccessMaskB() {
    MissionCliContext* context = MissionCliGetContext();
    if (context->maskB == MISSION_MASKS_UNSET)
        ComputeMasks(context);
    return context->maskB;
}

// The masks are kept once computed, so a change in the account's masks shows only after this call;
// the next getter then computes them again.
void MissionCliResetAccessMasks() {
    MissionCliContext* context = MissionCliGetContext();
    context->maskA = context->maskB = context->maskC = context->maskD = MISSION_MASKS_UNSET;
}

// The array size in the parameter is not enforced by the language: the caller must supply
// MISSION_CHAR_ID_BYTES readable bytes. They are copied, so the source need not outlive the call.
void MissionCliSetCharId(const uint8_t id[MISSION_CHAR_ID_BYTES]) {
    ASSERT(id);
    MemCopy(MissionCliGetContext()->charId, id, MISSION_CHAR_ID_BYTES);
}

// Points into the context, so the bytes change with the next MissionCliSetCharId and the pointer
// ends with the context.
const uint8_t* MissionCliGetCharId() {
    return MissionCliGetContext()->charId;
}

void MissionCliSetCharName(const char16_t* name) {
    ASSERT(name);
    StrCopy(MissionCliGetContext()->charName, name, MISSION_CHAR_NAME_UNITS);
}

const char16_t* MissionCliGetCharName() {
    return MissionCliGetContext()->charName;
}

// Unlike the character name, this one is not emptied by MissionCliReset.
void MissionCliSetAccountName(const char16_t* name) {
    ASSERT(name);
    StrCopy(MissionCliGetContext()->accountName, name, MISSION_ACCOUNT_NAME_UNITS);
}

const char16_t* MissionCliGetAccountName() {
    return MissionCliGetContext()->accountName;
}

// Tries the account record, then the guild record, then the party's own name. The text is built in
// the context's single partyNameText, so a second call reuses that storage; copy the first result
// if both names are needed.
const char16_t* MissionCliGetPartyName(uint32_t partyId) {
    MissionCliContext* context = GameContext();
    const TeamParty* party = context->teams.Find(partyId);
    TArray<char16_t>* text = &context->partyNameText;
    if (!party)
        return TextMakeCodedInArray(text, MISSION_TEXT_ID_NO_PARTY);
    // A party whose record the server never sent shows its own name.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->accountInfo) {
        const std::u16string name = Literal(party->accountInfo->name, TEAM_NAME_UNITS);
        return TextMakeCodedInArrayV(text, TEXT_ID_ACCOUNT_PARTY, TEXT_PARAM_STR1, name.c_str(), TEXT_PARAM_END);
    }
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guildInfo) {
        const std::u16string name = Literal(party->guildInfo->name, TEAM_GUILD_NAME_UNITS);
        const std::u16string tag = Literal(party->guildInfo->tag, TEAM_GUILD_TAG_UNITS);
        return TextMakeCodedInArrayV(text, TEXT_ID_GUILD_PARTY, TEXT_PARAM_STR1, name.c_str(), TEXT_PARAM_STR1 + 1,
                                     tag.c_str(), TEXT_PARAM_END);
    }
    const std::u16string name = Literal(party->name, TEAM_NAME_UNITS);
    return TextMakeCodedInArrayV(text, TEXT_ID_PARTY, TEXT_PARAM_STR1, name.c_str(), TEXT_PARAM_END);
}

// 0 stands for an unknown party, and can't be told apart from a party whose colour is 0.
uint32_t MissionCliGetPartyValue(uint32_t partyId) {
    const TeamParty* party = GameContext()->teams.Find(partyId);
    return party ? party->colour : 0;
}

// Uses the same order as MissionCliGetPartyName: a party flagged as account but lacking that
// record still falls through to the guild test, and 0 is left when neither applies.
uint32_t MissionCliGetPartyAccountInfo(uint32_t partyId) {
    const TeamParty* party = GameContext()->teams.Find(partyId);
    if (!party)
        return 0;
    // The record comes in a message of its own, which a server may leave out.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->accountInfo)
        return party->accountInfo->first;
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guildInfo)
        return party->guildInfo->first;
    return 0;
}

// Chooses the record just as MissionCliGetPartyAccountInfo does but returns its second field, so a
// change to the choice belongs in both.
uint32_t MissionCliGetPartyInfoValue(uint32_t partyId) {
    const TeamParty* party = GameContext()->teams.Find(partyId);
    if (!party)
        return 0;
    // The record comes in a message of its own, which a server may leave out.
    if ((party->flags & TEAM_PARTY_FLAG_ACCOUNT) && party->accountInfo)
        return party->accountInfo->second;
    if ((party->flags & TEAM_PARTY_FLAG_GUILD) && party->guildInfo)
        return party->guildInfo->second;
    return 0;
}

// Tests TEAM_PARTY_FLAG_GUILD_INFO, not the TEAM_PARTY_FLAG_GUILD used for names. The pointer
// leads into the party's own record and must not be kept once that record is replaced or the teams
// are cleared.
const uint32_t* MissionCliGetPartyGuildInfo(uint32_t partyId) {
    const TeamParty* party = GameContext()->teams.Find(partyId);
    if (!party || !(party->flags & TEAM_PARTY_FLAG_GUILD_INFO) || !party->guildInfo)
        return nullptr;
    return party->guildInfo->values;
}

// An unknown party gives 7 here, not the 0 of the neighbouring queries.
uint32_t MissionCliGetPartySecondValue(uint32_t partyId) {
    const TeamParty* party = GameContext()->teams.Find(partyId);
    return party ? party->secondValue : 7;
}

uint32_t MissionCliGetPartyCount() {
    return GameContext()->teams.Count();
}

// The result is a party id, with 0 when FindByToken has no match for this token and n.
uint32_t MissionCliGetTeamParty(uint32_t teamToken, uint32_t n) {
    const TeamParty* party = GameContext()->teams.FindByToken(teamToken, n);
    return party ? party->partyId : 0;
}

void MissionCliFillPartyList(TArray<uint32_t>* array) {
    ASSERT(array);
    const MissionCliContext* context = GameContext();
    array->SetCount(array->Count() + context->teams.Count(), array->Count());
    // The list receives team tokens, not party ids, and nothing here removes repeats: two parties
    // with the same token add it twice.
    for (const TeamParty* party : context->teams.Walk())
        array->Add(party->teamToken);
}

uint32_t MissionCliValidateTeam(uint32_t teamToken) {
    return MissionCliGetContext()->teams.FindByToken(teamToken, 0) ? 1 : 0;
}

// Scores are measured against the local TimeGet clock, not the adjusted time of
// MissionCliGetServerTime.
uint32_t MissionCliGetScoreTime(uint32_t index) {
    return MissionCliGetContext()->scores.GetTime(index, TimeGet());
}
