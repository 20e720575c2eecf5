// What every skill window shares: a skill's coded description (type line,
// attribute or title line, numbers over a range of ranks), the text naming
// its type, the rank its numbers are worked out at, whether it may be used
// here and now, the use of a skill-bar slot with the choice of target, and
// seconds written in quarters.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

// The fields of a skill's row the helpers read.
struct GmSkillRow {
    uint32_t type;
    uint32_t flags;
    uint32_t campaign;  // 0 none
    uint32_t attackCompat;
    uint32_t profession;
    uint32_t attribute;  // GM_SKILL_NO_ATTRIBUTE none
    uint32_t title;      // GM_SKILL_NO_TITLE none
    uint32_t combo;      // combo state the skill provides
    uint32_t targetKind;  // 0: used without a target
    uint32_t linked;
    float activation;  // seconds
    // The three numbers of the description {at rank 0, at rank 15}.
    int32_t values[3][2];
    uint32_t conciseText;
    uint32_t fullText;
    uint32_t nameText;
};

constexpr uint32_t GM_SKILL_NO_ATTRIBUTE = 51;
constexpr uint32_t GM_SKILL_NO_TITLE = 48;
constexpr uint32_t GM_SKILL_MAX_RANK = 15;
constexpr uint32_t GM_SKILL_UNTITLED_MAX_RANK = 12;
constexpr uint32_t GM_SKILL_HOTKEYS = 8;

constexpr uint32_t SKILLFLAG_TOUCH = 0x2;
constexpr uint32_t SKILLFLAG_ELITE = 0x4;
constexpr uint32_t SKILLFLAG_HALF_RANGE = 0x8;
constexpr uint32_t SKILLFLAG_MAP_RESTRICTED_A = 0x80000;
constexpr uint32_t SKILLFLAG_MAP_RESTRICTED_B = 0x2000000;
constexpr uint32_t SKILLFLAG_LINKED = 0x400000;
constexpr uint32_t SKILLFLAG_VARIANT = 0x800000;

// Preference flag of concise descriptions; preference value of the sealed
// deck's seed.
constexpr uint32_t GM_SKILL_PREF_CONCISE = 50;
constexpr uint32_t GM_SKILL_PREF_SEALED_SEED = 34;

// Text ids: no type line (also the empty text), and the text of data that
// has none.
constexpr uint32_t GM_SKILL_TEXT_NONE = 1;
constexpr uint32_t GM_SKILL_TEXT_UNKNOWN = 3;

// A title's standing as the character client keeps it.
struct GmSkillTitleRank {
    uint32_t rank;
    uint32_t divisor;
    bool tenths;  // the rank counts tenths
};

// What the helpers ask of the skill table, the preferences, the character,
// mission and agent-view clients; the program installs the real ones
// (ui/game/default), tests their own. A null entry answers nothing (false,
// 0).
struct GmSkillServices {
    bool (*row)(uint32_t skill, GmSkillRow* out);
    bool (*prefFlag)(uint32_t flag);
    uint32_t (*prefValue)(uint32_t value);
    bool (*mapIsCategory5)();
    uint32_t (*attributeNameText)(uint32_t attribute);
    uint32_t (*titleNameText)(uint32_t title);
    // Ranks: the agent's current rank in an attribute (false: none); a hero;
    // the controlled agent; the player's standing in a title (false: none).
    bool (*attributeRank)(uint32_t agent, uint32_t attribute, int32_t* rank);
    bool (*isHero)(uint32_t agent);
    uint32_t (*controlledAgent)();
    bool (*titleRank)(uint32_t title, GmSkillTitleRank* out);
    // Availability: the current map, its flags, whether its row bars elite
    // skills; the skill variant maps; the controlled agent's primary
    // profession; the sealed decks; the account's campaign masks.
    uint32_t (*mapId)();
    uint32_t (*mapFlags)();
    bool (*mapBarsElites)();
    bool (*variantMapA)(uint32_t map);
    bool (*variantMapB)(uint32_t map);
    uint32_t (*primaryProfession)(uint32_t agent);
    bool (*sealedDeckHas)(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
    bool (*accessModeB)();
    uint32_t (*accessMaskB)();
    uint32_t (*unlockedChapters)();
    // Use: the bar's slot (false when empty), the chat-link key, the
    // selections, whether an agent exists and fits a skill's target kind,
    // the manual selection's change and the character client's checked use.
    bool (*barSkill)(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
    bool (*chatLinkKeyDown)();
    uint32_t (*manualTarget)();
    uint32_t (*autoTarget)();
    bool (*agentValid)(uint32_t agent);
    bool (*targetFits)(uint32_t skill, uint32_t user, uint32_t target);
    void (*selectAgent)(uint32_t agent);
    uint32_t (*useChecked)(uint32_t agent, uint32_t slot, uint32_t target, uint32_t chatLink);
};
void GmSkillSetServices(const GmSkillServices* services);
const GmSkillServices& GmSkillGetServices();

// Coded texts in the thread's temporary buffers (until the next
// TextBuffersRelease).
const char16_t* GmSkillFormatDescription(uint32_t skill, uint32_t fromRank, uint32_t toRank, bool concise);
const char16_t* GmSkillGetDescription(uint32_t skill);
const char16_t* GmSkillGetDescriptionAtRank(uint32_t skill, uint32_t rank);
// One number of a description: plain when it does not scale with the rank.
void GmSkillFormatNumberRange(TArray<char16_t>* out, int32_t start, int32_t end, uint32_t fromRank,
                              uint32_t toRank);
// The rank range of a full description: 0..15 for a title skill, else 0..12.
uint32_t GmSkillDescriptionMaxRank(uint32_t skill);

uint32_t GmSkillGetTypeText(uint32_t skill, bool plain);
const char16_t* GmSkillGetTypeTextConcise(uint32_t skill);
// By type alone, and for attack skills; the flags already filtered.
uint32_t GmSkillGetTypeTextByType(uint32_t skill, uint32_t type, uint32_t flags);
uint32_t GmSkillGetAttackTypeText(uint32_t skill, uint32_t attackCompat, uint32_t combo, uint32_t flags);
const char16_t* GmSkillGetAttributeText(uint32_t skill);
uint32_t GmSkillGetAttributeRank(uint32_t skill, uint32_t agent);
float GmSkillGetTimeSeconds(uint32_t skill);
bool GmSkillIsAvailable(uint32_t skill);
void GmSkillUseHotkey(uint32_t agent, uint32_t hotkey);
const char16_t* GmSkillFormatSeconds(float seconds);
