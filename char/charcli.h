// The character client's receive operations for character records: each is
// driven by one server message. Ids from the server are checked here: a
// player, NPC or agent id of CHAR_MAX_ID or more, or a player id with class
// bits, is logged and changes nothing.
#pragma once

#include <cstdint>

#include "char/charcontext.h"

// UI broadcasts of these operations.
enum CharCliUiMsg : uint32_t {
    CHAR_UI_AGENT_NAME_CHANGED = 0x1000001e,  // {agent, name}
    CHAR_UI_ACCT_NAME_DATA_CREATED = 0x1000002a,  // the record
    CHAR_UI_ACCT_NAME_DATA_NAME = 0x1000002b,  // the record
    CHAR_UI_ACCT_NAME_DATA_VALUES = 0x1000002c,  // the record
    CHAR_UI_HIREABLE_REMOVED = 0x10000037,  // {agent}
    CHAR_UI_PLAYER_LINK_CHANGED = 0x10000048,  // the player id as the value
    CHAR_UI_PLAYER_TITLE = 0x10000064,  // {player, tier}
};

// 48, 49, 50. A second create, or a change before the create, is logged and
// dropped.
void CharCliAcctNameDataCreate(const char16_t* name, const uint32_t values[CHAR_ACCT_NAME_VALUES]);
void CharCliAcctNameDataSetName(const char16_t* name);
void CharCliAcctNameDataSetValues(const uint32_t values[CHAR_ACCT_NAME_VALUES]);

// 61: the agent leaves its ally row (and the mission's parties on a game
// map), the agent view's display, its agent info row and the hireable list.
void CharCliAgentDrop(uint32_t agent);
// 85, 86 (count at most MONSTER_COMPOSITE_MAX_DWORDS).
void CharCliNpcDefSet(uint32_t npc, const CharCliCharData& data, const char16_t* name);
void CharCliNpcDefSetComposite(uint32_t npc, uint32_t count, const uint32_t* words);
// 87, 88, 89.
void CharCliPlayerSetName(uint32_t player, const char16_t* name);
void CharCliPlayerAdd(uint32_t player, uint32_t agent, const CharCliCharData& data, const char16_t* name);
void CharCliPlayerRemove(uint32_t player);
// 90, 241.
void CharCliSetClientFlags(uint32_t flags);
void CharCliSetTeamToken(uint32_t token);
// 153, 154.
void CharCliAgentInfoSetValue(uint32_t agent, uint32_t value);
void CharCliAgentInfoSetName(uint32_t agent, const char16_t* name);
// 169: a second row for an agent changes nothing.
void CharCliAllySet(uint32_t agent, uint32_t partyValue, uint32_t npcClass);
// 173: an NPC id of 0 restores the character's own model. An agent that is
// not a known character is logged and dropped.
void CharCliAgentSetModel(uint32_t agent, uint32_t npc);
// 174: an empty text is stored as well; only the reset clears it.
void CharCliSetLocalName(const char16_t* name);
// 175, 176, 243.
void CharCliPlayerSetLinkValue(uint32_t player, uint32_t value);
void CharCliPlayerSetLinked(uint32_t player, uint32_t other);
void CharCliPlayerSetTitle(uint32_t player, uint32_t tier);
// 247: the agent leaves the per-agent stores.
void CharCliAgentRemove(uint32_t agent);
