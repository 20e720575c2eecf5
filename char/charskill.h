// Skill bars and the local player's skill inventory: a bar of eight slots per
// agent with adrenaline, recharge, activation, switched-off slots and the
// skill copies awaiting the server, and the skills the player owns with
// their copies. Server messages drive almost everything; every change is
// broadcast to the skill-bar interface.
//
// Values from the server are checked here: an agent id of CHAR_MAX_ID or
// more, a slot above 7, a skill id of SKILLS or more, a copy index above
// CHAR_SKILL_MAX_COPY, and the other cases noted below are logged and change
// nothing. Skill 0 names no copy on a bar.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t CHAR_SKILL_SLOTS = 8;
// No slot is active.
constexpr uint32_t CHAR_SKILL_NO_ACTIVE = 8;
constexpr uint32_t CHAR_SKILL_RECHARGE_DISABLED = 0xffffffff;
// What a disabled slot answers for its recharge.
constexpr uint32_t CHAR_SKILL_RECHARGE_LEFT_DISABLED = 0x7fffffff;
// Longest recharge kept, in milliseconds: below the disabled answer, so an
// end time always reads back as the time left.
constexpr uint64_t CHAR_SKILL_RECHARGE_MAX_MS = 0x7ffffffe;
// Copies of one skill the inventory holds at most.
constexpr uint32_t CHAR_SKILL_MAX_COPIES = 255;
// Copy indices above this cannot form a pending key.
constexpr uint32_t CHAR_SKILL_MAX_COPY = 0xffff;

// UI broadcasts.
enum CharSkillUiMsg : uint32_t {
    CHAR_UI_SKILL_COPY_ADDED = 0x10000051,      // {skill, copy index, -1}
    CHAR_UI_SKILL_REPLACED = 0x10000054,        // the target skill as the value
    CHAR_UI_SKILL_ADRENALINE_GAIN = 0x10000058, // {agent, 25.0f}
    CHAR_UI_SKILL_ADRENALINE = 0x10000059,      // {agent}
    CHAR_UI_SKILL_TOGGLED = 0x1000005a,         // {agent, slot, on}
    CHAR_UI_SKILL_PENDING = 0x1000005b,         // {agent, skill, copy, 1 or 0}
    CHAR_UI_SKILL_ACTIVE = 0x1000005c,          // {agent, skill, copy, 1 or 0}
    CHAR_UI_SKILL_RECHARGE = 0x1000005d,        // CharSkillUiRecharge
    CHAR_UI_SKILL_SLOTS = 0x1000005e,           // {agent} or {agent, slot, skill, copy}
    CHAR_UI_SKILL_OWNED_BITS = 0x1000005f,      // none
    CHAR_UI_SKILL_COPY_REMOVED = 0x10000060,    // {skill, copy index}
    CHAR_UI_SKILLBAR_RESET = 0x10000061,        // the bar value as the value
};

struct CharSkillUiRecharge {
    uint32_t agent;
    uint32_t skill;
    uint32_t copy;
    float total;
    float remaining;
};

struct CharSkillSlot {
    uint32_t adrenaline;
    uint32_t shownAdrenaline;
    // TimeGet milliseconds; 0 ready, CHAR_SKILL_RECHARGE_DISABLED disabled.
    uint32_t rechargeEnd;
    uint32_t skill;  // 0: empty
    uint32_t copy;
};

struct CharSkillPending {
    uint32_t key;  // skill << 16 | copy
    uint32_t refCount;
};

struct CharHotKeyState {
    uint32_t agent = 0;
    CharSkillSlot hotKey[CHAR_SKILL_SLOTS]{};
    uint32_t toggledOff = 0;
    TArray<CharSkillPending> pending;
    uint32_t activeSlot = CHAR_SKILL_NO_ACTIVE;
};

struct CharSkillCopies {
    uint32_t skill;
    uint32_t copies;
};

// The skill store and inventory of a character context.
struct CharSkills {
    // Sorted by agent.
    TArray<CharHotKeyState*> states{1};
    // Agents whose shown adrenaline is still to catch up, in arrival order.
    TArray<uint32_t> adrenalineUpdate;
    TArray<uint32_t> knownBits;
    TArray<uint32_t> ownedBits;
    // Sorted by skill; skills held more than once.
    TArray<CharSkillCopies> copies{32};

    ~CharSkills() { Reset(); }
    void Reset();
};

// Made with the character context.
CharSkills* CharSkillsCreate();
void CharSkillsDestroy(CharSkills* skills);

// Queries; 0 (or none) for an agent without a bar. A slot above 7 is fatal.
// SkillBarGetSlot answers 1 when the agent has a bar.
uint32_t SkillBarGetSlot(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
uint32_t SkillBarGetShownAdrenaline(uint32_t agent, uint32_t slot);
uint32_t SkillBarIsToggledOff(uint32_t agent, uint32_t slot);
uint32_t SkillBarIsActive(uint32_t agent, uint32_t slot);
uint32_t SkillBarIsPending(uint32_t agent, uint32_t slot);
// 0 ready (an end that has passed is cleared), CHAR_SKILL_RECHARGE_LEFT_DISABLED
// when disabled, else the milliseconds left.
uint32_t SkillBarGetRechargeLeft(uint32_t agent, uint32_t slot);
uint32_t SkillInvGetCopies(uint32_t skill);
// The next owned skill from *iterator on; 0 with skill and copies 0 at the
// end.
uint32_t SkillInvEnum(uint32_t* iterator, uint32_t* skill, uint32_t* copies);

// The player's edits. SetSlot and Load are refused (0) on a map other than
// an outpost unless the context is synthetic, and for skills past the table
// (and, for SetSlot, copies past CHAR_SKILL_MAX_COPY); 1 when done.
uint32_t SkillBarSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
uint32_t SkillBarLoad(uint32_t agent, uint32_t count, const uint32_t* skills);
void SkillBarSwap(uint32_t agent, uint32_t first, uint32_t second);
void SkillBarUseOnTarget(uint32_t agent, uint32_t slot, uint32_t target);
void SkillBarToggle(uint32_t agent, uint32_t slot);
void SkillBarPendingAdd(uint32_t agent, uint32_t skill, uint32_t copy);

// Server-driven.
void SkillBarSetToggled(uint32_t agent, uint32_t slot, uint32_t on);
void SkillBarSetToggledAll(uint32_t agent, uint32_t bits);
// A copy not on the bar is dropped.
void SkillBarSetActive(uint32_t agent, uint32_t skill, uint32_t copy);
void SkillBarClearActive(uint32_t agent);
void SkillBarAdrenalineGain(uint32_t agent, uint32_t amount);
// Runs from the agent view's queue after the events before the gain.
void SkillBarAdrenalineShow();
void SkillBarAdrenalineReset(uint32_t agent);
void SkillBarAdrenalineSet(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t value);
void SkillBarSkillUsed(uint32_t agent, uint32_t skill, uint32_t copy);
void SkillBarServerSetSlot(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
void SkillBarServerSetAll(uint32_t agent, uint32_t count, const uint32_t* skills, const uint32_t* copies,
                          uint32_t create);
void SkillBarPendingRelease(uint32_t agent, uint32_t skill, uint32_t copy);
// Seconds are held at CHAR_SKILL_RECHARGE_MAX_MS; NaN and negative totals
// and times count as 0.
void SkillBarRechargeStart(uint32_t agent, uint32_t skill, uint32_t copy, uint32_t seconds);
void SkillBarRechargeEnd(uint32_t agent, uint32_t skill, uint32_t copy);
void SkillBarRechargeDisable(uint32_t agent, uint32_t skill, uint32_t copy);
void SkillBarRechargeSet(uint32_t agent, uint32_t skill, uint32_t copy, float total, float seconds);
void SkillBarRemove(uint32_t agent);
// The controlled agent's slots holding the source copy take the target
// (copy 0); later copies of the source move down one.
void SkillBarReplaceSkill(uint32_t target, uint32_t source, uint32_t copy);
// Preloads the models of the skill's effects through the installed call
// (the model module's ModelPreload in the program); none installed, nothing.
using CharSkillPreloadProc = uint32_t (*)(const char16_t* fileName);
void CharSkillSetPreload(CharSkillPreloadProc preload);
void SkillPreloadEffects(uint32_t skill);

// Inventory. Bits of skill 0 and of ids of SKILLS or more are not kept.
void SkillInvSetKnownBits(uint32_t bytes, const uint8_t* data);
void SkillInvSetOwnedBits(uint32_t bytes, const uint8_t* data);
// Copies are held at CHAR_SKILL_MAX_COPIES; 0 copies are dropped.
void SkillInvAddCopies(uint32_t skill, uint32_t copies);
void SkillInvSetCopies(uint32_t skill, uint32_t copies);
void SkillInvRemove(uint32_t skill);
// Dropped when target and source are the same, the target already has a
// row, or the source lacks the copy. 1 when done.
uint32_t SkillInvReplace(uint32_t target, uint32_t source, int32_t copy);
