// Queries over the character records.
#include "char/charquery.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "char/charbase.h"
#include "char/chardata.h"
#include "char/charheroapi.h"
#include "char/charqueryint.h"
#include "const/constgame.h"
#include "engine/agent/agent.h"
#include "engine/text/textapi.h"
#include "mission/cli/mscliapi.h"

namespace {

constexpr uint32_t TEXT_ID_UNKNOWN_AGENT = 3;
constexpr uint32_t ENGAGED_MS = 2500;
// Word of a hero table row holding its name's text id.
constexpr uint32_t CONST_HERO_NAME_TEXT = 3;

// Rows a class names but the client does not hold read as zeros.
const CharCliCharData s_zeroData{};
const CharCliNpcDef s_zeroNpc;

// For queries that cannot work without the character client; CharCliGetPlayerName fetches the
// context itself because it has to tolerate a missing one.
CharCliContext* Ctx() {
    CharCliContext* context = CharCliContextGet();
    ASSERT(context);
    return context;
}

// Catches a class id passed where a bare player id belongs.
void AssertPlayerId(uint32_t player) {
    ASSERTMSG(!(player & CHAR_CLASS_BASE_MASK), "!(playerId & CHAR_CLASS_BASE_MASK)");
}

// Gives null for an agent beyond the rows; callers then fall back to the class data or to 0.
const CharCliAgentInfo* InfoRow(CharCliContext* context, uint32_t agent) {
    return agent < context->agentInfoArray.Count() ? &context->agentInfoArray[agent] : nullptr;
}

// A display class of 0 means the character shows its true class.
uint32_t DisplayClass(const CharBase* character) {
    return character->m_displayClass ? character->m_displayClass : character->m_class;
}

}  // namespace

// For agents that must be characters: agent 0, an unknown agent or another kind of object is
// fatal. The definition is checked before the cast, since the object is only a CharBase under that
// definition.
CharBase* CharCliRequireChar(uint32_t agent) {
    uint32_t def = 0;
    uintptr_t object = 0;
    const uint32_t result = agent ? AgentGetDefObject(agent, &def, &object) : 0;
    ASSERT(result);
    ASSERTMSG(def == TQ_AGENTDEF_CHAR, "targetDef == TQ_AGENTDEF_CHAR");
    ASSERT(object);
    return reinterpret_cast<CharBase*>(object);
}

// Never returns null: another kind of class, or an index beyond the rows, yields the zero row. The
// index is what remains above the base, so CHAR_CLASS_MONSTER_BASE + 7 reads row 7.
const CharCliNpcDef* CharCliNpcDefOfClass(uint32_t classId) {
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return &s_zeroNpc;
    CharCliContext* context = Ctx();
    const uint32_t npc = classId - CHAR_CLASS_MONSTER_BASE;
    return npc < context->npcDefArray.Count() ? &context->npcDefArray[npc] : &s_zeroNpc;
}

// Unlike CharCliNpcDefOfClass this can return null, which CharCliGetAgentName uses to tell players
// from other characters.
const CharCliPlayer* CharCliPlayerOfClass(uint32_t classId) {
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_PLAYER_BASE)
        return nullptr;
    CharCliContext* context = Ctx();
    const uint32_t player = classId - CHAR_CLASS_PLAYER_BASE;
    return player < context->playerArray.Count() ? &context->playerArray[player] : nullptr;
}

uint32_t CharCliAgentGetControlled() {
    const uint32_t player = MissionCliGetPlayerId();
    if (!player)
        return 0;
    // A bad id is logged and answered with 0 here, before it can be used to pick a player row.
    if (player & CHAR_CLASS_BASE_MASK || player >= CHAR_MAX_ID) {
        LogMsg(LOG_ERROR, "Char: local player id %#x out of range", player);
        return 0;
    }
    return CharCliPlayerRow(Ctx(), player).agent;
}

const char16_t* CharCliGetLocalName() {
    return CharCliTextGet(Ctx()->localNameOverride);
}

uint32_t CharCliGetContextValueB() {
    return Ctx()->contextValueB;
}

uint32_t CharCliGetPartyFormation() {
    return Ctx()->partyFormationValue;
}

// Without a controlled character the direction is the zero vector, so callers cannot count on unit
// length.
void CharCliGetControlledFaceDir(float out[2]) {
    const CharBase* character = Ctx()->playerControlledChar;
    out[0] = character ? character->m_faceDir[0] : 0.0f;
    out[1] = character ? character->m_faceDir[1] : 0.0f;
}

// True for 2500 ms after the recorded time: with 10000 recorded, 12499 still counts and 12500 does
// not. A recorded time of 0 means there was none.
uint32_t CharCliIsControlledEngaged() {
    const CharBase* character = Ctx()->playerControlledChar;
    if (!character || !character->m_eventSourceMs)
        return 0;
    return AgentGetSyncTime() - character->m_eventSourceMs < ENGAGED_MS;
}

// Returns the flag bit itself rather than 1, so test it against zero.
uint32_t CharCliIsControlledBusy() {
    const CharBase* character = Ctx()->playerControlledChar;
    return character ? character->m_flags & CHAR_BASE_FLAG_BUSY : 0;
}

uint32_t CharCliLocalPlayerFlag11() {
    CharCliContext* context = Ctx();
    const uint32_t player = context->controlledPlayerId;
    if (!player)
        return 0;
    return (CharCliPlayerRow(context, player).charData.charFlags & CHAR_FLAG_LOCAL11) != 0;
}

const CharCliAcctNameData* CharCliGetAccountNameData() {
    return Ctx()->acctNameData;
}

uint32_t CharCliPlayerGetAgentId(uint32_t player) {
    AssertPlayerId(player);
    return CharCliPlayerRow(Ctx(), player).agent;
}

const CharCliCharData* CharCliGetPlayerData(uint32_t player) {
    AssertPlayerId(player);
    return &CharCliPlayerRow(Ctx(), player).charData;
}

const char16_t* CharCliGetPlayerName(uint32_t player) {
    // Chat texts carry player ids from the server: class bits answer none,
    // and so does a context without the character client.
    CharCliContext* context = CharCliContextGet();
    if (!context || (player & CHAR_CLASS_BASE_MASK))
        return nullptr;
    // The override replaces the local player's display name. The test for a nonzero id keeps
    // player 0 from matching while the mission has no local player id.
    if (player && player == MissionCliGetPlayerId() && context->localNameOverride.Count())
        return context->localNameOverride.Ptr();
    if (player >= context->playerArray.Count())
        return nullptr;
    return CharCliTextGet(context->playerArray[player].displayName);
}

// Reads the row's name field, not displayName, and disregards the local override. Class bits are
// fatal here, where CharCliGetPlayerName answers null.
const char16_t* CharCliGetPlayerPlainName(uint32_t player) {
    AssertPlayerId(player);
    CharCliContext* context = Ctx();
    if (player >= context->playerArray.Count())
        return nullptr;
    return CharCliTextGet(context->playerArray[player].name);
}

const char16_t* CharCliGetPlayerPlainName2(uint32_t player) {
    return CharCliGetPlayerPlainName(player);
}

uint32_t CharCliFindPlayerByName(const char16_t* name) {
    CharCliContext* context = Ctx();
    if (!name || context->playerArray.Count() <= 1)
        return 0;
    // Starts at 1 because 0 is the answer for no match; if two rows hold the same name, the lower
    // id wins.
    for (uint32_t player = 1; player < context->playerArray.Count(); ++player) {
        const char16_t* own = CharCliTextGet(context->playerArray[player].name);
        if (own && StrCmp(own, name) == 0)
            return player;
    }
    return 0;
}

const CharCliPlayerLink* CharCliGetPlayerLinkedData(uint32_t player) {
    AssertPlayerId(player);
    CharCliContext* context = Ctx();
    // The agents' player ids are the server's: one beyond the rows has none.
    if (player >= context->playerArray.Count())
        return nullptr;
    // The link returned is that of the player this row points to, not the row's own; a
    // linkedPlayer of 0 gives the link of row 0.
    const uint32_t linked = context->playerArray[player].linkedPlayer;
    return &context->playerArray[linked].link;
}

// Does not assert on the id: one beyond the rows gives 0.
uint32_t CharCliGetPlayerTitleTier(uint32_t player) {
    CharCliContext* context = Ctx();
    return player < context->playerArray.Count() ? context->playerArray[player].title : 0;
}

// Tries the sources from the most specific to the most general: the local override, the agent's
// own info name, the hero table, then the player or NPC row of its class. An empty override or
// info name counts as absent and passes on to the next. An agent with no character object gets the
// unknown-agent text.
const char16_t* CharCliGetAgentName(uint32_t agent) {
    CharCliContext* context = Ctx();
    if (agent && agent == CharCliAgentGetControlled() && context->localNameOverride.Count())
        return context->localNameOverride.Ptr();
    if (const CharCliAgentInfo* info = InfoRow(context, agent); info && info->name.Count())
        return info->name.Ptr();
    if (const CharHeroActive* hero = CharCliHeroGetByAgent(agent)) {
        // The pool takes only heroes the hero table has.
        ASSERTMSG(hero->hero, "hero->hero");
        return TextMakeCoded(ConstHeroGetClientData(hero->hero)[CONST_HERO_NAME_TEXT]);
    }
    const CharBase* character = CharBaseFind(agent);
    if (!character)
        return TextMakeCoded(TEXT_ID_UNKNOWN_AGENT);
    // Uses the true class, not the display class, so a character shown as something else keeps its
    // name.
    if (const CharCliPlayer* row = CharCliPlayerOfClass(character->m_class))
        return CharCliTextGet(row->displayName);
    return CharCliTextGet(CharCliNpcDefOfClass(character->m_class)->name);
}

// Never returns null: a class without a row, or of an unhandled kind, reads as all zeros.
const CharCliCharData* CharCliGetCharDataOfClass(uint32_t classId) {
    switch (classId & CHAR_CLASS_BASE_MASK) {
        case CHAR_CLASS_MONSTER_BASE:
            return &CharCliNpcDefOfClass(classId)->charData;
        case CHAR_CLASS_PLAYER_BASE:
            if (const CharCliPlayer* row = CharCliPlayerOfClass(classId))
                return &row->charData;
            return &s_zeroData;
        default:
            // The class comes from the server's create message.
            return &s_zeroData;
    }
}

// Describes what the character is shown as; CharCliGetCharDataTrue ignores the display class.
const CharCliCharData* CharCliGetCharData(uint32_t agent) {
    return CharCliGetCharDataOfClass(DisplayClass(CharCliRequireChar(agent)));
}

const CharCliCharData* CharCliGetCharDataTrue(uint32_t agent) {
    return CharCliGetCharDataOfClass(CharCliRequireChar(agent)->m_class);
}

// A nonzero level in the agent's info row wins over that of the displayed class.
uint32_t CharCliGetLevel(uint32_t agent) {
    const CharBase* character = CharCliRequireChar(agent);
    const CharCliAgentInfo* info = InfoRow(Ctx(), agent);
    if (info && info->level)
        return info->level;
    return CharCliGetCharDataOfClass(DisplayClass(character))->level;
}

uint32_t CharCliGetAgentNpcComposite(uint32_t agent) {
    const uint32_t classId = DisplayClass(CharCliRequireChar(agent));
    if ((classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        const CharCliAgentInfo* info = InfoRow(Ctx(), agent);
        // The agent's own value counts only if its top byte is set: 0x01000000 is taken, while
        // 0x00FFFFFF shifts to 0 and falls back to the class data.
        if (info && (info->composite >> 24))
            return info->composite;
    }
    return CharCliGetCharDataOfClass(classId)->composite;
}

// Steps through the composite list of a character displayed as an NPC. Start with *index at 0 and
// call until it returns 0; for any other kind of class it returns 0 at once.
uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* composite) {
    ASSERT(index && composite);
    const CharBase* character = CharCliRequireChar(agent);
    const uint32_t classId = DisplayClass(character);
    if ((classId & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return 0;
    const TArray<uint32_t>& list = CharCliNpcDefOfClass(classId)->composite;
    while (*index < list.Count()) {
        // Advanced before the mask test, so a hidden entry is not met again.
        const uint32_t at = (*index)++;
        *composite = list[at];
        // A set bit hides its entry: with three entries and mask 2, the calls give entries 0 and
        // 2, then end. Entry 33 shares bit 1 because of the modulo. A hidden entry has already
        // been written to *composite, so callers may use that value only when 1 is returned.
        if (!(character->m_kind13Value & (1u << (at % 32))))
            return 1;
    }
    return 0;
}

uint32_t CharCliGetAgentAppearance(uint32_t agent) {
    const CharCliAgentInfo* info = InfoRow(Ctx(), agent);
    return info ? info->appearance : 0;
}

uint32_t CharCliGetAgentInfoParams(uint32_t agent, uint32_t id) {
    // The id indexes the row's part arrays, so it is checked even for an agent that has no row.
    ASSERT(id < CHAR_AGENT_INFO_PARTS);
    const CharCliAgentInfo* info = InfoRow(Ctx(), agent);
    return info ? info->partModel[id] : 0;
}

uint32_t CharCliGetAgentInfoValue(uint32_t agent, uint32_t id) {
    ASSERT(id < CHAR_AGENT_INFO_PARTS);
    const CharCliAgentInfo* info = InfoRow(Ctx(), agent);
    return info ? info->partValue[id] : 0;
}

// Null means the agent is no ally; an ally whose class has no NPC row still gets the zero row.
const CharCliNpcDef* CharCliGetNpcDefOfAlly(uint32_t agent) {
    const CharCliAlly* display = CharCliAllyFind(Ctx(), agent);
    if (!display)
        return nullptr;
    return CharCliNpcDefOfClass(display->npcClass);
}

uint32_t CharCliIsAlly(uint32_t agent) {
    return CharCliAllyFind(Ctx(), agent) != nullptr;
}

uint32_t CharCliRelationOf(uint32_t agent, const CharBase* character, const CharCliCharData* data) {
    CharCliContext* context = Ctx();
    CharCliAgentInfoRow(context, agent);
    const uint32_t token = AgentGetTeamToken(agent);
    // The team decides first and the character flags matter only within the player's own team. The
    // neutral and noncombat tokens are therefore tested only when they differ from the player's.
    if (token != context->playerTeamToken) {
        if (token == CHAR_TEAM_NEUTRAL)
            return CHAR_RELATION_NEUTRAL;
        if (token == CHAR_TEAM_NONCOMBAT_A || token == CHAR_TEAM_NONCOMBAT_B)
            return CHAR_RELATION_NONCOMBAT;
        return CHAR_RELATION_ENEMY;
    }
    // The order settles characters with several flags: a team flag beats CHAR_FLAG_KIND6, which
    // beats CHAR_FLAG_KIND5.
    if (character->IsPlayer() || data->charFlags & (CHAR_FLAG_TEAM_A | CHAR_FLAG_TEAM_B))
        return CHAR_RELATION_SAME_TEAM;
    if (data->charFlags & CHAR_FLAG_KIND6)
        return CHAR_RELATION_NONCOMBAT;
    if (data->charFlags & CHAR_FLAG_KIND5)
        return CHAR_RELATION_SAME_TEAM_KIND5;
    return CHAR_RELATION_SAME_TEAM_NPC;
}

// Passes the data of the true class, so a display class does not alter the relation.
uint32_t CharCliGetRelation(uint32_t agent) {
    const CharBase* character = CharCliRequireChar(agent);
    return CharCliRelationOf(agent, character, CharCliGetCharDataOfClass(character->m_class));
}

// Everything but an enemy counts as friendly, neutral and noncombat characters included.
uint32_t CharCliIsFriendlyRelation(uint32_t kind) {
    return kind != CHAR_RELATION_ENEMY;
}

uint32_t CharCliSummaryMakeSlot(uint32_t slot, uint32_t value) {
    return CharDataAppearanceMake(slot, value);
}

uint32_t CharCliSummaryGetSlot(uint32_t slot, uint32_t appearance) {
    return CharDataAppearanceGet(slot, appearance);
}
