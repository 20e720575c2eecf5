// The character client's API over professions, attributes and buffs for the
// windows: queries that forward to the stores and the player's commands.
// Attribute ids and agents without an attribute state are the caller's own
// values: out of range is fatal.
#pragma once

#include <cstdint>

#include "char/charattrib.h"
#include "char/charbuff.h"

// Professions; CHAR_PROFESSIONS (none) and 0 for an agent without a row.
uint32_t CharCliGetPrimaryProfession(uint32_t agent);
uint32_t CharCliGetSecondaryProfession(uint32_t agent);
uint32_t CharCliGetProfessionsUnlocked(uint32_t agent);
void CharCliSetSecondaryProfession(uint32_t agent, uint32_t profession);

// Attributes of an agent with a state; iterators start at 0.
const CharAttribEntry* CharCliAttribEnum(uint32_t agent, uint32_t* iterator);
const CharAttribEntry* CharCliGetAttrib(uint32_t agent, uint32_t attrib);
int32_t CharCliGetAttribPoints(uint32_t agent);
int32_t CharCliGetAttribPointsMax(uint32_t agent);
void CharCliAttribDecrease(uint32_t agent, uint32_t attrib);
void CharCliAttribIncrease(uint32_t agent, uint32_t attrib);
// Sends at most CHAR_MAX_ATTRIB_LOAD pairs; nothing changes here until the
// server answers.
void CharCliAttribLoad(uint32_t agent, uint32_t count, const uint32_t* attribs, const uint32_t* ranks);

// Buffs; none at the end or for an agent without buffs.
const BuffSource* CharCliBuffSourceEnum(uint32_t agent, uint32_t* iterator);
const BuffTarget* CharCliBuffTargetEnum(uint32_t agent, uint32_t* iterator);
