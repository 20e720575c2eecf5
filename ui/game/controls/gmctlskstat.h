// The skill statistic: a small icon and one of a skill's costs or times
// (energy, adrenaline, activation, recharge, upkeep, sacrifice) with a
// tooltip naming it. Skill cards, skill list rows and the skill tooltip
// show their rows of them.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;
enum : uint32_t {
    GM_CTL_SKILL_STAT_0 = 0,
    GM_CTL_SKILL_STAT_ADRENALINE = 1,
    GM_CTL_SKILL_STAT_2 = 2,
    GM_CTL_SKILL_STAT_ENERGY = 3,
    GM_CTL_SKILL_STAT_SACRIFICE = 4,
    GM_CTL_SKILL_STAT_ACTIVATION = 5,
    GM_CTL_SKILL_STAT_RECHARGE = 6,
    GM_CTL_SKILL_STAT_UPKEEP = 7,
    GM_CTL_SKILL_STAT_8 = 8,
    GM_CTL_SKILL_STAT_9 = 9,
};

enum : int32_t {
    GM_CTL_SKILL_STAT_CHILD_ICON = 0,
    GM_CTL_SKILL_STAT_CHILD_VALUE = 1,
};

constexpr uint32_t GM_CTL_SKILL_STAT_ART = 9131;
constexpr uint32_t GM_CTL_SKILL_STAT_ART_IMAGES = 11;

struct GmCtlSkStatCreate {
    uint32_t skill;
    uint32_t type;  // GM_CTL_SKILL_STAT_*
};

struct GmCtlSkillStats;
// Whether a skill with those costs and times has the statistic to show (the
// types no window shows, 0, 2 and 8, never).
bool GmCtlSkStatShown(const GmCtlSkillStats& stats, uint32_t type);

// The statistic's icon image, tooltip text and coded value text (in the
// thread's temporary buffers); false for a skill the table does not hold.
uint32_t GmCtlSkStatIcon(uint32_t type);
uint32_t GmCtlSkStatTipText(uint32_t type);
const char16_t* GmCtlSkStatValueText(uint32_t skill, uint32_t type);

// Create parameter: const GmCtlSkStatCreate*.
int32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
