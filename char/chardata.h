// Character rules shared with the server: the appearance word, attribute
// point costs, the experience steps that award skill points and trainer
// prices.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_APPEARANCE_SLOTS = 8;
constexpr uint32_t CHAR_ATTRIB_LEVELS = 13;
constexpr uint32_t CHAR_SKILL_PRICES = 21;

enum CharAppearanceSlot : uint32_t {
    CHAR_APPEARANCE_SLOT_CHOICE0 = 0,
    CHAR_APPEARANCE_SLOT_CHOICE1 = 1,
    CHAR_APPEARANCE_SLOT_CHOICE2 = 2,
    CHAR_APPEARANCE_SLOT_PROFESSION = 3,
    CHAR_APPEARANCE_SLOT_CAMPAIGN = 4,
    CHAR_APPEARANCE_SLOT_CHOICE5 = 5,
    CHAR_APPEARANCE_SLOT_SEX = 6,
    CHAR_APPEARANCE_SLOT_CHOICE7 = 7,
};

// The value masked to the slot's width and shifted into place; words
// combine by OR.
uint32_t CharDataAppearanceMake(uint32_t slot, uint32_t value);
uint32_t CharDataAppearanceGet(uint32_t slot, uint32_t appearance);

// Points returned when an attribute drops from `level` (0 at level 0).
int32_t CharDataAttribGetRefund(uint32_t level);
// Points needed to raise an attribute from `level`; -1 at the top level.
int32_t CharDataAttribGetCost(uint32_t level);

// The experience at which step `step` begins (wider than 32 bits for the
// highest steps).
uint64_t CharDataExperienceGetSkillRequirement(uint64_t step);
// The bounds of the step that holds the experience; the high bound stops at
// 0xFFFFFFFF for the last steps a 32-bit value reaches.
void CharDataExperienceGetSkillRange(uint32_t experience, uint32_t* low, uint32_t* high);

// A trainer's price for the next skill, by the number already learned.
uint32_t CharDataGetSkillPrice(uint32_t learned);
