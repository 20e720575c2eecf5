// The texture adjustments of the colour table and of item dyes, apart from
// the model headers (the constant tables name some of the same limits).
#pragma once

#include <cstdint>

// The five GrTextureAdjust values of a named colour; false for an id the
// table does not hold (0 is none).
bool AvColorAdjustment(uint32_t colourId, float out[5]);
// Those of an item's dye; false for the identity dye.
bool AvItemDyeAdjustment(uint16_t dye, uint32_t itemFlags, uint8_t tint, float out[5]);
