#include "ui/game/default/gmskilldefault.h"

#include <cstring>

#include "agentview/avmanager.h"
#include "agentview/avselect.h"
#include "char/charattribapi.h"
#include "char/charheroapi.h"
#include "char/charquery.h"
#include "char/charskillapi.h"
#include "const/constgame.h"
#include "const/constsealed.h"
#include "mission/cli/mscliapi.h"
#include "pref/prapi.h"
#include "ui/game/gmchat.h"

// The constant tables' program header redefines a model constant that the
// view's unity batch already holds; these two are all the skills need of it.
bool ConstMapIsSkillVariantMapA(uint32_t mapId);
bool ConstMapIsSkillVariantMapB(uint32_t mapId);

namespace {

constexpr uint32_t SKILL_MAP_CATEGORY_5 = 5;
// Maps of this region type bar elite skills unless the row's upper number
// is ELITES_OPEN_HIGH.
constexpr uint32_t ELITES_BARRED_REGION_TYPE = 1;
constexpr uint32_t ELITES_OPEN_HIGH = 20;

bool MapBarsElites() {
    const uint32_t map = MissionCliGetMapId();
    if (map >= MISSIONS)
        return false;
    const uint32_t* row = ConstMissionGetClientData(map);
    return ConstMissionGetRegionType(row) == ELITES_BARRED_REGION_TYPE &&
           row[MISSION_WORD_PARTY_HIGH] != ELITES_OPEN_HIGH;
}

// The table's row: its campaign, activation (ms), the three value pairs and
// the description where its own layout keeps them. It has no title, combo
// or target kind, nor a concise description: every skill reads as one
// without a title (so no title standing is asked for), used without a
// target, its one description both ways.
bool SkillRow(uint32_t skill, GmSkillRow* out) {
    if (skill >= SKILLS)
        return false;
    const uint32_t* row = ConstSkillGetData(skill);
    *out = {};
    out->type = row[SKILL_WORD_TYPE];
    out->flags = row[SKILL_WORD_FLAGS];
    out->campaign = row[SKILL_WORD_CAMPAIGN];
    out->profession = ConstSkillGetProfession(row);
    out->attribute = ConstSkillGetAttribute(row);
    out->title = GM_SKILL_NO_TITLE;
    out->linked = row[SKILL_WORD_LINKED];
    out->activation = (float)row[SKILL_WORD_ACTIVATION] / 1000.0f;
    for (uint32_t n = 0; n < 3; ++n) {
        out->values[n][0] = (int32_t)row[SKILL_WORD_VALUES + 2 * n];
        out->values[n][1] = (int32_t)row[SKILL_WORD_VALUES + 2 * n + 1];
    }
    out->conciseText = row[SKILL_WORD_DESC];
    out->fullText = row[SKILL_WORD_DESC];
    out->nameText = row[SKILL_WORD_NAME];
    return true;
}

bool IsHeroAgent(uint32_t agent) {
    uint32_t index = 0;
    while (const CharHeroActive* hero = CharCliHeroEnum(&index))
        if (hero->agent == agent)
            return true;
    return false;
}

GmSkillServices BuildSkillServices() {
    GmSkillServices s = {};
    s.row = SkillRow;
    s.prefFlag = [](uint32_t flag) { return PrefGetFlag(flag) != 0; };
    s.prefValue = PrefGetValue;
    s.mapIsCategory5 = [] { return MissionCliGetMapCategory() == SKILL_MAP_CATEGORY_5; };
    s.attributeNameText = ConstAttribGetNameTextId;
    s.titleNameText = [](uint32_t title) { return ConstTitleGetClientData(title)[1]; };
    s.attributeRank = [](uint32_t agent, uint32_t attribute, int32_t* rank) {
        // An agent whose attributes the server has not sent has no rank.
        if (!AttribHasState(agent) || attribute >= CHAR_ATTRIBS)
            return false;
        const CharAttribEntry* entry = CharCliGetAttrib(agent, attribute);
        if (!entry)
            return false;
        *rank = (int32_t)entry->value;
        return true;
    };
    s.isHero = IsHeroAgent;
    s.controlledAgent = CharCliAgentGetControlled;
    s.mapId = MissionCliGetMapId;
    s.mapFlags = MissionCliGetMapFlags;
    s.mapBarsElites = MapBarsElites;
    s.variantMapA = ConstMapIsSkillVariantMapA;
    s.variantMapB = ConstMapIsSkillVariantMapB;
    s.primaryProfession = CharCliGetPrimaryProfession;
    s.sealedDeckHas = ConstSealedDeckHasSkill;
    s.accessModeB = [] { return MissionCliGetModeFlag() != 0 || CharCliLocalPlayerFlag11() != 0; };
    s.accessMaskB = MissionCliGetAccessMaskB;
    s.unlockedChapters = MissionCliGetUnlockedChapters;
    s.barSkill = [](uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy) {
        return CharCliSkillbarGetSkill(agent, slot, skill, copy) != 0;
    };
    s.manualTarget = AvSelectGetManualAgent;
    s.autoTarget = AvSelectGetAutoAgent;
    s.agentValid = [](uint32_t agent) { return ManagerFindAgent(agent) != nullptr; };
    s.selectAgent = AvSelectSetAgent;
    s.useChecked = CharCliSkillbarUseSkillChecked;
    s.chatLinkKeyDown = GmChatIsLinkKeyDown;
    return s;
}

const GmSkillServices s_skillDefault = BuildSkillServices();

}  // namespace

const GmSkillServices& GmSkillServicesDefault() {
    return s_skillDefault;
}

void GmSkillServicesInstallDefault() {
    GmSkillSetServices(&s_skillDefault);
}
