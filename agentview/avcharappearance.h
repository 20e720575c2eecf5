// A player composite's visible equipment entries, as the character client
// holds them for an agent.
#pragma once

#include <cstdint>

#include "composite/compositeobj.h"
#include "engine/agent/agent.h"
#include "agentview/avcharsource.h"
#include "engine/model/mdlinst.h"

constexpr uint32_t CHAR_VIEW_APPEARANCE_ENTRIES = 5;
// Entry 2 names a model file, linked at its own attach id once loaded.
constexpr uint32_t CHAR_VIEW_APPEARANCE_MODEL_ENTRY = 2;
constexpr uint8_t CHAR_VIEW_APPEARANCE_DEFAULT_TINT = 43;

struct CharViewAppearanceEntry {
    uint32_t id;  // composite id (entry 2: model file id)
    uint16_t dye;
    uint8_t tint;
};
// The entry's packed word (low 16 bits the id, high 16 bits the tint) and
// value (the dye): false for an entry without an id.
bool CharViewAppearanceEntryOf(uint32_t packed, uint32_t value, CharViewAppearanceEntry* out);

// Puts the agent's five entries on its player composite and model.
void CharViewDressAppearance(const CharViewSource& source, AgentId agent, HComposite composite, HModel model, const float position[3]);

// Test seam: where the entries go into the composite (CompositeSetItem
// when null).
using CharViewAppearanceSetItem = void (*)(HCompositePlayer composite, uint32_t id, uint16_t dye, uint8_t tint);
void CharViewSetAppearanceSetItem(CharViewAppearanceSetItem proc);
