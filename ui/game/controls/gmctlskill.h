// What the skill card, progress and statistic controls ask of the skill
// table, the skill helpers and the tooltips above them; the program installs
// the real ones (ui/game/default), tests their own. A null entry answers
// nothing (false, 0, an empty text, no tooltip).
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// The costs and times of a skill's row.
struct GmCtlSkillStats {
    int32_t energy;       // the energy table's cost of the row's index
    uint32_t adrenaline;  // 25 per strike
    float activation;     // seconds
    uint32_t recharge;    // seconds; GM_CTL_SKILL_RECHARGE_NONE none
    uint32_t upkeep;      // GM_CTL_SKILL_UPKEEP_ENERGY: energy upkeep
    uint32_t sacrifice;   // health sacrifice
    uint32_t stat9;       // the statistic-9 byte
    uint32_t flags;
    uint32_t attribute;
    uint32_t title;
    uint32_t nameText;
};

constexpr uint32_t GM_CTL_SKILL_RECHARGE_NONE = 0x7FFFFFFF;
constexpr uint32_t GM_CTL_SKILL_UPKEEP_ENERGY = 0x20000;
constexpr uint32_t GM_CTL_SKILL_FLAG_STAT9 = 0x1;

struct GmCtlSkillServices {
    // False: the id is past the table.
    bool (*stats)(uint32_t skill, GmCtlSkillStats* out);
    // Coded texts in the thread's temporary buffers.
    const char16_t* (*formatSeconds)(float seconds);
    // The description at the agent's attribute rank; with agent 0 over the
    // whole range.
    const char16_t* (*description)(uint32_t skill, uint32_t agent);
    bool (*isAvailable)(uint32_t skill);
    // Tooltips: a fixed coded text; the skill tooltip over the whole rank
    // range.
    void (*setTextTip)(FrameId frame, const char16_t* codedText);
    void (*setSkillTip)(FrameId frame, uint32_t skill);
};
void GmCtlSkillSetServices(const GmCtlSkillServices* services);
const GmCtlSkillServices& GmCtlSkillGetServices();
