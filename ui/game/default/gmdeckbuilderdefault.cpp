/*
 * Feeds the deck builder with skills, professions, attribute points, heroes and map facts. Much of
 * it is asked while the dialog opens, when the server may not have sent everything, so the helpers
 * test that the state is there before they read it and answer false until then. Skills reach the
 * builder by three ways: the bar, the learned skills and the account's unlocks. The sealed deck is
 * drawn from a seed instead.
 */
#include "ui/game/default/gmdeckbuilderdefault.h"

#include "account/cli/acctcli.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/prop.h"
#include "char/charattrib.h"
#include "char/charattribapi.h"
#include "char/charheroapi.h"
#include "char/charquery.h"
#include "char/charskill.h"
#include "char/charskillapi.h"
#include "comm/commcli.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "const/constsealed.h"
#include "mission/cli/mscliapi.h"
#include "pref/prapi.h"

// The constant tables' program header redefines a model constant that the
// view's unity batch already holds; this is all the builder needs of it.
bool ConstMapIsSkillVariantMapA(uint32_t mapId);

namespace {

// The character client answers CHAR_PROFESSIONS for an agent the server has
// not described.
bool Professions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    // The character client's state hangs on this property slot, so it is tested before any query
    // that relies on it.
    if (!agent || !PropGet(PROP_SLOT_CHAR))
        return false;
    *primary = CharCliGetPrimaryProfession(agent);
    *secondary = CharCliGetSecondaryProfession(agent);
    // The primary profession alone decides. A primary of 0 still counts as described, and the
    // secondary may be any value the client gives.
    return *primary != CHAR_PROFESSIONS;
}

// Writes at most max agents and returns how many. The enumeration advances index itself and ends
// the loop with null, so index must start at 0 and not be changed here.
uint32_t HeroAgents(uint32_t* agents, uint32_t max) {
    uint32_t index = 0, count = 0;
    while (count < max)
        if (const CharHeroActive* hero = CharCliHeroEnum(&index))
            agents[count++] = hero->agent;
        else
            break;
    return count;
}

// The hero data's word 7: its fifth value.
bool HeroDataFlag(uint32_t agent) {
    const CharHeroActive* active = agent ? CharCliHeroGetByAgent(agent) : nullptr;
    // Two steps: the agent leads to its active hero, and the hero's id to the data. An agent who
    // is no active hero answers false.
    const CharHeroData* data = active ? CharCliHeroGetData(active->hero) : nullptr;
    return data && data->values[4] != 0;
}

bool AttribPoints(uint32_t agent, int32_t* points, int32_t* total) {
    // Asked as the dialog opens, before the server sent the attributes.
    if (!agent || !AttribHasState(agent))
        return false;
    *points = CharCliGetAttribPoints(agent);
    *total = CharCliGetAttribPointsMax(agent);
    return true;
}

bool SkillRow(uint32_t skill, GmDeckSkillRow* out) {
    // Ids run up to SKILLS - 1, and the row must not be fetched for others; out is then left
    // unchanged.
    if (skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    out->profession = ConstSkillGetProfession(row);
    out->flags = row[SKILL_WORD_FLAGS];
    out->linked = row[SKILL_WORD_LINKED];
    out->nameText = row[SKILL_WORD_NAME];
    // The table holds no title skills yet.
    out->title = false;
    return true;
}

bool BarSkill(uint32_t agent, uint32_t slot, uint32_t* skill) {
    uint32_t copy = 0;
    // The tests run from left to right, so the client is never asked about agent 0 or a slot past
    // the bar. The second result is required by the call but not used.
    return agent && slot < CHAR_SKILL_SLOTS && CharCliSkillbarGetSkill(agent, slot, skill, &copy) != 0;
}

// The iterator belongs to the caller and carries the place between calls; false ends the walk.
bool LearnedSkills(uint32_t* iterator, uint32_t* skill, uint32_t* copies) {
    return CharCliSkillInvEnum(iterator, skill, copies) != 0;
}

bool UnlockedSkills(TArray<uint32_t>* out) {
    // An account whose unlocks have not arrived answers false, which keeps it apart from one with
    // nothing unlocked: that answers true and adds no skill.
    if (!PropGet(PROP_SLOT_ACCOUNT) || !AccountCliUnlocksReceived())
        return false;
    const CBitArray* bits = nullptr;
    AccountCliGetSkillUnlocks(&bits);
    if (!bits)
        return false;
    // Skills are appended in rising order of id, behind whatever out already holds, as it is not
    // emptied here.
    for (uint32_t skill = 0; skill < SKILLS; ++skill)
        if (BitArrayTest(bits, skill))
            out->Add(skill);
    return true;
}

// The table's decks carry no campaigns: every profession's part is drawn.
void SealedDeck(uint32_t seed, uint32_t size, const uint32_t*, TArray<uint32_t>* out) {
    // The unnamed third argument is ignored, so a choice of campaigns does not change the deck.
    ConstSealedDeckBuild(out, seed, size, SEALED_DECK_ALL_PROFESSIONS, false);
}

GmDeckBuilderServices Build() {
    GmDeckBuilderServices s = {};
    s.mapKind = MissionCliGetMap;
    s.mapId = MissionCliGetMapId;
    s.mapCategory = MissionCliGetMapCategory;
    s.mapFlags = MissionCliGetMapFlags;
    s.mapRegionType = MissionCliGetMapRegionType;
    s.sealedMap = ConstMapIsSkillVariantMapA;
    s.controlledAgent = CharCliAgentGetControlled;
    s.heroAgents = HeroAgents;
    s.heroDataFlag = HeroDataFlag;
    s.professions = Professions;
    s.professionsUnlocked = CharCliGetProfessionsUnlocked;
    s.setSecondaryProfession = CharCliSetSecondaryProfession;
    s.professionText = [](uint32_t profession) {
        // The builder's own count of professions is the limit here, and 0 means no text.
        return profession < GM_DECK_PROFESSIONS ? ConstCharGetProfessionText(profession) : 0u;
    };
    s.agentName = CharCliGetAgentName;
    s.attribPoints = AttribPoints;
    s.skillRow = SkillRow;
    s.barSkill = BarSkill;
    s.learnedSkills = LearnedSkills;
    s.unlockedSkills = UnlockedSkills;
    s.sealedDeck = SealedDeck;
    s.prefFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    // The flag is stored as exactly 1 or 0.
    s.setPrefFlag = [](uint32_t flag, bool value) { PrefSetFlag(flag, value ? 1 : 0); };
    s.prefValue = PrefGetValue;
    s.chatText = CommCliDisplayText;
    return s;
}

// Building the table stores functions and calls none of the clients, so it does not depend on
// their being started.
const GmDeckBuilderServices s_default = Build();

}  // namespace

const GmDeckBuilderServices& GmDeckBuilderServicesDefault() {
    return s_default;
}

void GmDeckBuilderServicesInstallDefault() {
    GmDeckBuilderSetServices(&s_default);
}
