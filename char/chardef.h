// Character definitions: what a class id says of a character's look and
// kind, and the per-character variation of that look.
#pragma once

#include <cstdint>

// The record of a definition: the model and its skin texture (file ids, 0
// none), the definition flags, the profession and the default level.
struct CharCliCharDef {
    uint32_t modelFile;
    uint32_t skinFile;
    uint32_t flags;
    uint32_t profession;
    uint8_t level;
};

// Definition ids from CHAR_CLASS_MONSTER_BASE up index the NPC definitions
// the server sent (word 0 of their data the model, word 1 the skin); the
// client holds no definitions below them. An id naming no record the
// client holds is logged and answers false with a zeroed record.
bool CharCliGetCharDef(uint32_t definition, CharCliCharDef* def);

// The variation word of a character: byte 0 hue, byte 1 saturation, byte 2
// brightness shift (signed), byte 3 scale in percent. It is the composite
// word of its NPC data (the agent's own when the server sent one); 0 for an
// agent that is no known character.
uint32_t CharCliCharacterGetVariation(uint32_t agent);
