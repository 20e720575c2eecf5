// What a player's appearance word selects: race, sex and profession whose
// assets exist (substituting others when they do not), the skeleton, face,
// hairstyle, body parts and colour choices, and the model's scale.
#pragma once

#include <cstdint>

struct CompositeAppearance {
    uint32_t face;        // slot 0
    uint32_t hairColor;   // slot 1
    uint32_t hairStyle;   // slot 2
    uint32_t profession;  // slot 3
    uint32_t race;        // slot 4
    uint32_t height;      // slot 5
    uint32_t sex;         // slot 6
    uint32_t skin;        // slot 7
};
CompositeAppearance CompositeAppearanceUnpack(uint32_t word);

// Creation flag bit 0: the alternative skeleton (type 2).
constexpr uint32_t COMPOSITE_PLAYER_ALT_SKELETON = 0x1;
constexpr uint32_t COMPOSITE_PLAYER_RACES = 3;

struct CompositeChoice {
    uint32_t race, sex, profession;
    uint32_t skeletonId, skeletonGeometry;
    uint32_t faceId, hairStyleId;
    // Base components 3, 4, 5 and 6: the first ids of types 3, 5, 6 and 4.
    uint32_t bodyId[4];
    // Index of the chosen record in the colour choice tables.
    uint32_t hairColor, skinColor;
};

// True when every asset of the combination exists; with log the first
// missing one is logged.
bool CompositeValidateAssets(uint32_t flags, uint32_t race, uint32_t sex, uint32_t profession, bool log);
// The first combination with assets, from the appearance's own on: the
// race stepped first, then the sex, then the profession. False when none
// has them (the data is unusable).
bool CompositeChoose(uint32_t flags, const CompositeAppearance& appearance, CompositeChoice* choice);
// The player model's scale for a profession, sex and height slot.
float CompositePlayerScale(uint32_t profession, uint32_t sex, uint32_t height);
// A non-player character's scale from its variation word's top byte.
float CompositeVariationScale(uint32_t percent);
