/*
 * Answers what the skill lists ask about skills, titles, professions, heroes, attributes and
 * preferences. Most helpers here are thin guards: they test an id against the size of its table
 * before the lookup and answer 0 or false beyond it, so a list may ask about an id that does not
 * exist. The helpers hold no state of their own, and the table that collects them is built once
 * and installed by address.
 */
#include "ui/game/default/gmctlsklistdefault.h"

#include "char/charattribapi.h"
#include "char/charheroapi.h"
#include "char/charquery.h"
#include "const/constgame.h"
#include "const/constprog.h"
#include "engine/frame/frtip.h"
#include "mission/cli/mscliapi.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmtipskill.h"

namespace {

// Title ids run from 0 to 47; SkListTitleText answers 0 from 48 on.
constexpr uint32_t TITLE_ROWS = 48;

// The table holds no combo or weapon requirement words yet: type groups
// take 0 for both.
bool SkListSkillInfo(uint32_t skill, GmCtlSkListSkillInfo* out) {
    // Tested before the lookup, as the row is read through a bare pointer; out is left alone on
    // failure.
    if (skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    *out = {};
    out->profession = ConstSkillGetProfession(row);
    out->chapter = row[SKILL_WORD_CAMPAIGN];
    out->type = row[SKILL_WORD_TYPE];
    out->elite = ConstSkillIsElite(row);
    return true;
}

// A skill outside the table takes 0 seconds.
float SkListTimeSeconds(uint32_t skill) { return skill < SKILLS ? GmSkillGetTimeSeconds(skill) : 0.0f; }

uint32_t SkListTitleText(uint32_t title) { return title < TITLE_ROWS ? ConstTitleGetClientData(title)[1] : 0; }

uint32_t SkListChapterLabel(uint32_t chapter) { return chapter < CHAPTERS ? ConstChapterGetLabelTextId(chapter) : 0; }

uint32_t SkListProfessionName(uint32_t profession) {
    // CHAR_PROFESSIONS, the answer for an agent not known, fails this test too and so gets no
    // name.
    return profession < CHAR_PROFESSIONS ? ConstCharGetProfessionText(profession) : 0;
}

// The character client answers CHAR_PROFESSIONS for an agent it knows no
// professions of; 0 is none as well.
bool SkListProfessions(uint32_t agent, uint32_t* primary, uint32_t* secondary) {
    *primary = CharCliGetPrimaryProfession(agent);
    *secondary = CharCliGetSecondaryProfession(agent);
    // Both outputs are written even when the answer is false, so they may hold 0 or
    // CHAR_PROFESSIONS and need this same test before they serve as an index.
    auto known = [](uint32_t profession) { return profession != 0 && profession < CHAR_PROFESSIONS; };
    // One known profession is enough: a primary with a secondary of 0 still answers true.
    return known(*primary) || known(*secondary);
}

void SkListSkillTip(FrameId frame, uint32_t skill, uint32_t agent) {
    // An empty or impossible skill removes the tip that the frame may still carry from its last
    // use.
    if (!skill || skill >= SKILLS) {
        FrameKillTip(frame);
        return;
    }
    // With an agent the card is given that agent and no range flag; without one it is asked for
    // the range of power instead.
    const TipSkillMsgCreate create = {skill, 0, agent ? 0u : GM_TIP_SKILL_POWER_RANGE, agent, 0};
    FrameSetTip(frame, 0, GmTipSkillProc, &create, sizeof(create));
}

uint32_t SkListPrefValue(uint32_t id) { return id < PREF_VALUES ? PrefGetValue(id) : 0; }

void SkListSetPrefValue(uint32_t id, uint32_t value) {
    // An id past the end is dropped without a word to the caller.
    if (id < PREF_VALUES)
        PrefSetValue(id, value);
}

bool SkListPrefFlag(uint32_t id) { return id < PREF_FLAGS && PrefGetFlag(id) != 0; }

bool SkListHeroOfAgent(uint32_t agent, uint32_t* hero) {
    // Agent 0 is never looked up, and hero is written only when the agent is an active hero.
    const CharHeroActive* active = agent ? CharCliHeroGetByAgent(agent) : nullptr;
    if (!active)
        return false;
    *hero = active->hero;
    return true;
}

uint32_t SkListAttributeValue(uint32_t agent, uint32_t attribute) {
    // The game view asks as it opens, before the server has sent the
    // character's attributes, and about heroes the party names.
    if (!AttribHasState(agent) || attribute >= CHAR_ATTRIBS)
        return 0;
    const CharAttribEntry* entry = CharCliGetAttrib(agent, attribute);
    // An attribute the agent has no entry for reads as 0, like one at rank 0.
    return entry ? entry->value : 0;
}

uint32_t SkListHeroAgents(uint32_t* agents, uint32_t max) {
    // The enumeration moves index on by itself, while count is the number written. With three
    // heroes and room for two, two are written and 2 is returned, so a result equal to max does
    // not tell whether there were more.
    uint32_t index = 0, count = 0;
    while (count < max)
        if (const CharHeroActive* hero = CharCliHeroEnum(&index))
            agents[count++] = hero->agent;
        else
            break;
    return count;
}

GmCtlSkListServices BuildSkListServices() {
    GmCtlSkListServices s = {};
    s.skillInfo = SkListSkillInfo;
    s.timeSeconds = SkListTimeSeconds;
    s.attributeText = GmSkillGetAttributeText;
    s.typeTextConcise = GmSkillGetTypeTextConcise;
    s.titleText = SkListTitleText;
    s.chapterLabel = SkListChapterLabel;
    s.professionName = SkListProfessionName;
    s.professions = SkListProfessions;
    s.setSkillTip = SkListSkillTip;
    s.prefValue = SkListPrefValue;
    s.setPrefValue = SkListSetPrefValue;
    s.prefFlag = SkListPrefFlag;
    // The map is looked up at each call, so the answer follows a change of map.
    s.mapIsSealed = [] { return ConstMapIsSkillVariantMapA(MissionCliGetMapId()); };
    s.controlledAgent = CharCliAgentGetControlled;
    s.heroOfAgent = SkListHeroOfAgent;
    s.attributeValue = SkListAttributeValue;
    s.heroAgents = SkListHeroAgents;
    s.localPlayerId = MissionCliGetPlayerId;
    return s;
}

const GmCtlSkListServices s_skListDefault = BuildSkListServices();

}  // namespace

const GmCtlSkListServices& GmCtlSkListServicesDefault() {
    return s_skListDefault;
}

void GmCtlSkListServicesInstallDefault() {
    GmCtlSkListSetServices(&s_skListDefault);
}
