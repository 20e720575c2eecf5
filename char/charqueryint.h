// Pieces the character queries and target rules share.
#pragma once

#include <cstdint>

#include "char/charcontext.h"

class CharBase;

// The object of an agent that must be a known character (fatal otherwise).
CharBase* CharCliRequireChar(uint32_t agent);
// The rows a class names; classes of the other kind, or beyond the rows,
// give a row of zeros (NPC) or none (player).
const CharCliNpcDef* CharCliNpcDefOfClass(uint32_t classId);
const CharCliPlayer* CharCliPlayerOfClass(uint32_t classId);
// The relation of a character whose own class has the data; grows the
// agent info rows to cover the agent.
uint32_t CharCliRelationOf(uint32_t agent, const CharBase* character, const CharCliCharData* data);
