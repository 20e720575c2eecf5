// The character client's API over skill bars and the skill inventory: the
// slot queries, the player's edits and the use of a skill from the local
// player's bar, which checks the map, the controlled character, the
// recharge and the account's access to the skill's campaign first.
#pragma once

#include <cstdint>

// Queries: a slot above 7 is fatal, and so is agent 0 outside a synthetic
// context.
uint32_t CharCliSkillbarGetSkill(uint32_t agent, uint32_t slot, uint32_t* skill, uint32_t* copy);
uint32_t CharCliSkillbarGetAdrenaline(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillbarIsToggledOff(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillbarIsPending(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillbarIsActive(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillbarGetRecharge(uint32_t agent, uint32_t slot);
uint32_t CharCliSkillInvEnum(uint32_t* iterator, uint32_t* skill, uint32_t* copies);
uint32_t CharCliGetSkillCopies(uint32_t skill);
// The next skill after *index whose row is a player skill of the campaign
// and profession; 0 when none is left.
uint32_t CharCliSkillFindNext(uint32_t campaign, uint32_t profession, uint32_t* index, uint32_t* skill);

uint32_t CharCliSkillbarSetSkill(uint32_t agent, uint32_t slot, uint32_t skill, uint32_t copy);
uint32_t CharCliSkillbarLoadAll(uint32_t agent, uint32_t count, const uint32_t* skills);
void CharCliSkillbarSwap(uint32_t agent, uint32_t first, uint32_t second);
void CharCliSkillbarUseSkillOnTarget(uint32_t agent, uint32_t slot, uint32_t target);
void CharCliSkillbarToggleSkill(uint32_t agent, uint32_t slot);
void CharCliSkillbarUseSkill(uint32_t agent, uint32_t slot);

// Refusals of a skill use without a controlled character, and for an
// empty slot or an agent without a bar.
constexpr uint32_t CHAR_SKILL_USE_NO_CHARACTER = 1;
constexpr uint32_t CHAR_SKILL_USE_EMPTY = 1;
// On an outpost, whose map kind 0 would read as a request sent.
constexpr uint32_t CHAR_SKILL_USE_OUTPOST = 0x80000000;
// 0 when the request went out; else the map kind (no map), the outpost's
// refusal, 1
// without a controlled character, non-zero for a dead one, non-zero for an
// empty slot, the recharge time left, or the campaign bit the account lacks
// (1 on the maps that skip the check) for a skill the account may not use
// or of a type that cannot be used from the bar.
uint32_t CharCliSkillbarUseSkillChecked(uint32_t agent, uint32_t slot, uint32_t target, uint32_t value);

// 213: the inventory's replacement, then its broadcast.
void CharCliSkillReplace(uint32_t target, uint32_t source, int32_t copy);
