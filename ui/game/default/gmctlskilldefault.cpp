/*
 * Gives the skill controls their numbers, descriptions and tooltips. Statistics are put together
 * from two sources, the row of the skill helpers and the raw skill table. The tooltip calls attach
 * either plain text or a skill card to a frame, and the finished table of calls is constant once
 * built.
 */
#include "ui/game/default/gmctlskilldefault.h"

#include "base/rtl/str.h"
#include "const/constgame.h"
#include "engine/frame/frtip.h"
#include "ui/game/default/gmskilldefault.h"
#include "ui/game/gmskill.h"
#include "ui/game/gmtipskill.h"
#include "ui/uitip.h"

namespace {

constexpr uint32_t ADRENALINE_MASK = 0xFFFF;

// The skill helpers' reading of the table's row, with the costs and the
// recharge (s) that only these controls show; the table holds no upkeep,
// sacrifice or statistic 9, so no skill shows those.
bool CtlSkillStats(uint32_t skill, GmCtlSkillStats* out) {
    GmSkillRow row = {};
    // This goes first because it decides whether the skill exists; the raw table is read only
    // after it succeeds. The other table is fetched at each call and not while this one is built,
    // so the order in which the two are initialised does not matter.
    if (!GmSkillServicesDefault().row(skill, &row))
        return false;
    const uint32_t* costs = ConstSkillGetData(skill);
    *out = {};
    out->energy = ConstSkillGetEnergy(costs[SKILL_WORD_ENERGY]);
    // Just the low 16 bits are the cost: 0x00020064 gives 100.
    out->adrenaline = costs[SKILL_WORD_ADRENALINE] & ADRENALINE_MASK;
    out->activation = row.activation;
    out->recharge = costs[SKILL_WORD_RECHARGE];
    out->flags = row.flags;
    out->attribute = row.attribute;
    out->title = row.title;
    out->nameText = row.nameText;
    return true;
}

const char16_t* CtlSkillDescription(uint32_t skill, uint32_t agent) {
    // Without an agent there is no rank to work the description out for.
    if (!agent)
        return GmSkillGetDescription(skill);
    return GmSkillGetDescriptionAtRank(skill, GmSkillGetAttributeRank(skill, agent));
}

void CtlSkillTextTip(FrameId frame, const char16_t* text) {
    // The size is in bytes and includes the closing zero: three characters make (3 + 1) * 2 = 8.
    FrameSetTip(frame, 0, UiTipTextProc, text, (uint32_t)((StrLen(text) + 1) * sizeof(char16_t)));
}

void CtlSkillSkillTip(FrameId frame, uint32_t skill) {
    // Skill 0 stands for an empty place, so a tip left from an earlier skill is taken away.
    if (!skill) {
        FrameKillTip(frame);
        return;
    }
    const TipSkillMsgCreate create = {skill, 0, GM_TIP_SKILL_POWER_RANGE, 0, 0};
    FrameSetTip(frame, 0, GmTipSkillProc, &create, sizeof(create));
}

GmCtlSkillServices BuildCtlSkillServices() {
    GmCtlSkillServices s = {};
    s.stats = CtlSkillStats;
    s.formatSeconds = GmSkillFormatSeconds;
    s.description = CtlSkillDescription;
    s.isAvailable = GmSkillIsAvailable;
    s.setTextTip = CtlSkillTextTip;
    s.setSkillTip = CtlSkillSkillTip;
    return s;
}

const GmCtlSkillServices s_ctlSkillDefault = BuildCtlSkillServices();

}  // namespace

const GmCtlSkillServices& GmCtlSkillServicesDefault() {
    return s_ctlSkillDefault;
}

void GmCtlSkillServicesInstallDefault() {
    GmCtlSkillSetServices(&s_ctlSkillDefault);
}
