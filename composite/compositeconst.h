// What the composites read from the constant tables, behind names of their
// own: the constant headers and the model headers both name the blit
// texture count, so no source can include both.
#pragma once

#include <cstdint>

// The component a composite type paints, 8 for none or a type past the
// table.
uint32_t CompositeTypeComponent(uint32_t type);

// Item dyes: whether a dye leaves the texture as it is, and the five
// adjustment values of one.
bool CompositeDyeIsIdentity(uint32_t dye, uint32_t flags);
void CompositeDyeUnpack(uint32_t dye, uint32_t flags, uint32_t tint, float values[5]);

// Costume sets: the body set a composite id keys (0 for none) and its
// piece for a profession; likewise the head sets.
uint32_t CompositeCostumeFindBodySet(uint32_t compositeId);
uint32_t CompositeCostumeGetBodyPiece(uint32_t set, uint32_t piece, uint32_t profession);
uint32_t CompositeCostumeFindHatSet(uint32_t compositeId);
uint32_t CompositeCostumeGetHatPiece(uint32_t set, uint32_t profession);

// The colour records of the hair and skin choices (index as the choice
// tables give it); kind 0 hair, 1 skin.
const uint8_t* CompositeColorChoiceRecord(uint32_t kind, uint32_t index);

// Team and guild colours; false for a value the tables do not hold.
bool CompositeTeamColorValues(uint32_t teamColor, float lowerBrightness, float values[5]);
uint32_t CompositeTeamColorArgb(uint32_t teamColor);
bool CompositeGuildColorValues(uint32_t packed, float values[5]);

// A cape style's base and pattern textures, a detail style's texture and an
// emblem's texture (0 for none).
void CompositeCapeTextures(uint32_t capeStyle, uint32_t* base, uint32_t* pattern);
uint32_t CompositeCapeDetail(uint32_t detailStyle);
uint32_t CompositeGuildEmblem(uint32_t emblem);

// The race whose skeleton shows a profession's items on their own: that of
// the profession's chapter (race 0 without one).
uint32_t CompositeProfessionRace(uint32_t profession);
