// The small rules of an instance's materials: its set of effect ids and the
// key they make, the creation flags its instance flags give, and the colours
// it is tinted with.
#pragma once

#include <cstdint>

#include "engine/model/mdlflags.h"

constexpr uint32_t MODEL_NUM_TEX_BLITIDS = 6;
constexpr uint32_t MODEL_MAX_EFFECT_IDS = 4;

// Keys of the material sets that are not effect keys.
constexpr int32_t MODEL_MTL_KEY_FADE = 1;
constexpr int32_t MODEL_MTL_KEY_IMPOSTOR = 2;
constexpr int32_t MODEL_MTL_KEY_MIP_TINT = -1;
constexpr int32_t MODEL_MTL_KEY_FLAT = -2;

// Effect ids are kept descending, 0 for an empty place. Adding an id that
// is there, or that would fall past the fourth, and removing one that is
// not there change nothing; both answer whether the set changed.
bool ModelEffectIdsAdd(uint8_t ids[MODEL_MAX_EFFECT_IDS], uint8_t id);
bool ModelEffectIdsRemove(uint8_t ids[MODEL_MAX_EFFECT_IDS], uint8_t id);
// The ids in bytes 0 to 3 of a little-endian word.
uint32_t ModelEffectIdsKey(const uint8_t ids[MODEL_MAX_EFFECT_IDS]);

// The material creation flags an instance's flags give, with the count of
// forced basic materials.
uint32_t ModelMtlCreationFlags(uint32_t instanceFlags, int32_t forcedBasic);

// An instance colour (red, green, blue as 0 to 1) as an opaque ARGB word:
// each channel the low byte of value x 255 cut towards zero. Values beyond
// a 32-bit count (and NaN) count as 0.
uint32_t ModelColorFromParam(const float rgb[3]);
// The colour of display mode 2 for a model of n drawn submodels: white to
// green to yellow to red as n grows to 15.
uint32_t ModelComplexityColor(uint32_t drawnCount);
