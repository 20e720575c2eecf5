// Questions the user interface, the agent view and the composite layer ask
// about characters: the controlled agent, names, the records behind a
// character, how it stands to the local player and whether it may be a
// skill's target. Pointers answered stay valid until the next message
// changes the record.
#pragma once

#include <cstdint>

#include "char/charcontext.h"

// Team tokens the client knows.
constexpr uint32_t CHAR_TEAM_NEUTRAL = 0x616e696d;
constexpr uint32_t CHAR_TEAM_NONCOMBAT_A = 0x6e6f6e63;
constexpr uint32_t CHAR_TEAM_NONCOMBAT_B = 0x6e6f6e6e;

enum CharRelation : uint32_t {
    CHAR_RELATION_SAME_TEAM = 1,
    CHAR_RELATION_NEUTRAL = 2,
    CHAR_RELATION_ENEMY = 3,
    CHAR_RELATION_SAME_TEAM_NPC = 4,
    CHAR_RELATION_SAME_TEAM_KIND5 = 5,
    CHAR_RELATION_NONCOMBAT = 6,
};
constexpr uint32_t CHAR_TARGET_TYPES = 20;
constexpr uint32_t CHAR_STATUS_DEAD = 0x10;

// The local player.
uint32_t CharCliAgentGetControlled();
const char16_t* CharCliGetLocalName();
uint32_t CharCliGetContextValueB();
uint32_t CharCliGetPartyFormation();
void CharCliGetControlledFaceDir(float out[2]);
uint32_t CharCliIsControlledEngaged();
uint32_t CharCliIsControlledBusy();
uint32_t CharCliLocalPlayerFlag11();
const CharCliAcctNameData* CharCliGetAccountNameData();

// Players. Ids with class bits are fatal where the id is asserted.
uint32_t CharCliPlayerGetAgentId(uint32_t player);
const CharCliCharData* CharCliGetPlayerData(uint32_t player);
// Coded; none beyond the rows and for ids with class bits.
const char16_t* CharCliGetPlayerName(uint32_t player);
const char16_t* CharCliGetPlayerPlainName(uint32_t player);
const char16_t* CharCliGetPlayerPlainName2(uint32_t player);
uint32_t CharCliFindPlayerByName(const char16_t* name);
// The record of the player's link; none beyond the rows.
const CharCliPlayerLink* CharCliGetPlayerLinkedData(uint32_t player);
uint32_t CharCliGetPlayerTitleTier(uint32_t player);

// Agents: the agent must be a known character (fatal otherwise) unless
// stated. A class whose row the client does not hold answers a row of zeros.
const char16_t* CharCliGetAgentName(uint32_t agent);  // any agent
const CharCliCharData* CharCliGetCharData(uint32_t agent);
const CharCliCharData* CharCliGetCharDataTrue(uint32_t agent);
const CharCliCharData* CharCliGetCharDataOfClass(uint32_t classId);
uint32_t CharCliGetLevel(uint32_t agent);
uint32_t CharCliGetAgentNpcComposite(uint32_t agent);
// Steps from *index; 1 with the next composite word its mask lets through,
// 0 at the end of the list (or at once for players).
uint32_t CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* composite);
// What the composites read of characters (their character source).
struct CompositeCharacterSource;
const CompositeCharacterSource* CharCliGetCompositeSource();
uint32_t CharCliGetAgentAppearance(uint32_t agent);
uint32_t CharCliGetAgentInfoParams(uint32_t agent, uint32_t id);
uint32_t CharCliGetAgentInfoValue(uint32_t agent, uint32_t id);
const CharCliNpcDef* CharCliGetNpcDefOfAlly(uint32_t agent);
uint32_t CharCliIsAlly(uint32_t agent);
uint32_t CharCliGetRelation(uint32_t agent);
uint32_t CharCliIsFriendlyRelation(uint32_t kind);
// 0 for a target that is not a known character.
uint32_t CharCliIsValidTarget(uint32_t targetType, uint32_t targetAgent);
uint32_t CharCliSummaryMakeSlot(uint32_t slot, uint32_t value);
uint32_t CharCliSummaryGetSlot(uint32_t slot, uint32_t appearance);
