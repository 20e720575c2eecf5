// Sealed decks: the skills a sealed-deck game hands each profession, drawn
// from the deck's seed.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr uint32_t SEALED_DECK_STANDARD_SIZE = 20;
// The profession argument that builds every profession and the common list.
constexpr uint32_t SEALED_DECK_ALL_PROFESSIONS = 11;
constexpr uint32_t CHAR_PROFESSION_NONE = 0;

// Appends the skills of the deck drawn from the seed for one profession
// (1..10), for all (11), or the common list alone (0). A seed of 0 appends
// nothing.
void ConstSealedDeckBuild(TArray<uint32_t>* deck, uint32_t seed, uint32_t size, uint32_t profession, bool noElite);
// Whether the standard-size deck of the seed gives the skill to that
// profession's part (its elite part with `elite`). A seed of 0 gives true.
bool ConstSealedDeckHasSkill(uint32_t skill, uint32_t seed, uint32_t profession, bool elite);
// A profession's elite and main shares of a deck of `size` (1..10).
uint32_t ConstSealedDeckGetEliteCount(uint32_t size, uint32_t profession);
uint32_t ConstSealedDeckGetMainCount(uint32_t size, uint32_t profession);
