// The local player's heroes: the pool (one row per hero the server reports)
// and the active rows of heroes brought into the world, tied to their
// agents. Server messages change both; the party, hero commander and
// mercenary windows read them through the character client's hero API.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "char/charcontext.h"

constexpr uint32_t HERO_UNUSED = 0;
constexpr uint32_t CHAR_AI_MODES = 3;
constexpr uint32_t CHAR_HERO_VALUES = 5;
constexpr uint32_t CHAR_HERO_PARTS = 5;
constexpr uint32_t CHAR_HERO_NAME_UNITS = 20;
constexpr uint32_t CHAR_HERO_FLAG_DISABLED = 0x1;
// Look words: the model's file id, then the item's variant byte.
constexpr uint32_t CHAR_HERO_LOOK_FILE_MASK = 0xffffff;
constexpr uint32_t CHAR_HERO_LOOK_VARIANT_SHIFT = 24;
// The value message 120 replaces.
constexpr uint32_t CHAR_HERO_VALUE_SET = 3;

struct CharHeroData {
    uint32_t hero;
    uint32_t agent;  // of the active hero; 0 while not active
    uint32_t level;
    uint32_t values[CHAR_HERO_VALUES];
    uint32_t flags;
    uint32_t mercenarySource;  // 0: an ordinary hero, without name and looks
    // File id in the low 24 bits, the item's variant byte above.
    uint32_t appearance[CHAR_HERO_PARTS];
    uint32_t colours[CHAR_HERO_PARTS];
    char16_t name[CHAR_HERO_NAME_UNITS];
};
static_assert(sizeof(CharHeroData) == 120);

struct CharHeroActive {
    uint32_t hero;
    uint32_t agent;
    uint32_t inventory;
    uint32_t aiMode;
    CharCliPosition flagPoint;  // x and y +infinity while not flagged
    uint32_t target;  // locked target agent, 0 none
};
static_assert(sizeof(CharHeroActive) == 36);

struct CharHeroPool {
    TArray<CharHeroActive> active{7};  // sorted by agent
    TArray<CharHeroData> data{2};  // sorted by hero
};

// UI broadcasts of the pool.
enum CharHeroUiMsg : uint32_t {
    CHAR_UI_HERO_ACTIVATED = 0x10000038,  // active row
    CHAR_UI_HERO_ADDED = 0x10000039,  // pool row
    CHAR_UI_HERO_AI_MODE = 0x1000003a,  // active row
    CHAR_UI_HERO_DEACTIVATED = 0x1000003b,  // copy of the removed active row
    CHAR_UI_HERO_DISABLED = 0x1000003c,  // pool row
    CHAR_UI_HERO_ENABLED = 0x1000003d,  // pool row
    CHAR_UI_HERO_VALUE = 0x1000003e,  // pool row
    CHAR_UI_HERO_TARGET = 0x1000003f,  // active row
    CHAR_UI_HERO_FLAGGED = 0x1000009e,  // {agent, x, y, plane, word}
};

// What message 114 or 115 carries. The short form has no source, looks or
// name (zeros and none).
struct CharHeroDataIn {
    uint32_t hero;
    uint32_t level;
    uint32_t values[CHAR_HERO_VALUES];
    uint32_t disabled;
    uint32_t mercenarySource;
    uint32_t appearance[CHAR_HERO_PARTS];
    uint32_t colours[CHAR_HERO_PARTS];
    const char16_t* name;
};

// Every operation below works on the current context's pool and does
// nothing without a context. Inconsistent server values are logged and
// change nothing.
// 114, 115. Hero ids outside 1 to HEROES - 1 name no row of the hero table
// and are dropped.
void HeroDataAdd(const CharHeroDataIn& in);
// 113: a hero the pool does not hold, agent 0 or one of CHAR_MAX_ID or
// more, or an AI mode of CHAR_AI_MODES or more is dropped.
void HeroActivate(uint32_t hero, uint32_t agent, uint32_t inventory, uint32_t aiMode);
// 116; HeroRemoveAgent (247) is the same without a log for an agent that is
// no hero.
void HeroDeactivate(uint32_t agent);
void HeroRemoveAgent(uint32_t agent);
// 97, 98, 101; an AI mode of CHAR_AI_MODES or more is dropped.
void HeroSetAiMode(uint32_t agent, uint32_t mode);
void HeroSetTarget(uint32_t agent, uint32_t target);
void CommandMoveToPoint(uint32_t agent, const CharCliPosition& point);
// 117, 118, 120.
void HeroDisable(uint32_t hero);
void HeroEnable(uint32_t hero);
void HeroSetValue(uint32_t hero, uint32_t value);
// Agent event kind 37: the level of the agent's active hero.
void HeroSetLevel(uint32_t agent, uint32_t level);
// Source 0 clears the looks; otherwise the hero takes the looks of the
// local player's equipment and its name.
void HeroSetMercenary(uint32_t hero, uint32_t source);

// Queries; none without a context. Enumerations start at 0.
const CharHeroActive* HeroActiveEnum(uint32_t* iterator);
const CharHeroData* HeroDataEnum(uint32_t* iterator);
const CharHeroActive* HeroActiveFind(uint32_t agent);
const CharHeroData* HeroDataFind(uint32_t hero);
uint32_t HeroIsDisabled(uint32_t hero);

// The context's reset and destruction.
void HeroPoolReset(CharHeroPool* pool);
