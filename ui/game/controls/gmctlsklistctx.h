// The skill list groups' open and closed states per character of the
// player's party (the player's own and each hero), kept across windows and
// regroupings until the game's interface context resets (each map change).
// Attribute groups of the deck builder open while the character has points
// in the attribute. Every change is broadcast so that all open lists of the
// same character, owner kind and grouping follow.
#pragma once

#include <cstdint>

struct SkillListContext {
    // User 0 the controlled character, 1 + h the hero with index h.
    static constexpr uint32_t SKILL_LIST_USERS = 39;
};

// 1 expanded, 0 collapsed; 1 for an agent that is no user.
uint32_t SkillListContextGetGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode);
void SkillListContextToggleGroupState(uint32_t agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode);
// An attribute of the agent changed.
void SkillListContextUpdateAttribute(uint32_t agent, uint32_t attribute);
void SkillListContextInitAgent(uint32_t agent);
// The controlled character and every hero of the party.
void SkillListContextCreateForParty();
// A hero joined a party; only the local player's heroes count.
void SkillListContextOnHeroJoined(uint32_t agent, uint32_t ownerPlayerId);
void SkillListContextClearAll();
// The records a user holds (0 for an unknown user), for the tests.
uint32_t SkillListContextRecordCount(uint32_t user);

// The game view's part: at its creation the party is evaluated and the
// view registers for the character client's attribute and the party's hero
// broadcasts, which it hands here (true: the message was one of them).
constexpr uint32_t SKILL_LIST_CONTEXT_UI_ATTRIBUTE_REMOVED = 0x1000002D;  // {agent, attribute}
constexpr uint32_t SKILL_LIST_CONTEXT_UI_ATTRIBUTE_CHANGED = 0x10000030;  // {agent, const uint32_t* entry}
constexpr uint32_t SKILL_LIST_CONTEXT_UI_HERO_JOINED = 0x1000011C;  // {party, const uint32_t* {agent, owner}}
void SkillListContextAttachView(uint32_t frame);
bool SkillListContextOnUiMessage(uint32_t msg, uintptr_t first);
