/*
 * Keeps the effect ids of an instance sorted, packs them into the key its material set is found
 * by, and turns instance flags and colours into the words the graphics side takes. Adding and
 * removing both find their spot by the descending order, so an array changed by other means must
 * keep that order. The functions hold no state of their own.
 */
#include "engine/model/mdlmtlkey.h"

#include <cmath>

namespace {

// The first place whose id is not greater than id.
uint32_t Place(const uint8_t ids[MODEL_MAX_EFFECT_IDS], uint8_t id) {
    // Answers 4, one past the end, when all four ids are greater.
    uint32_t i = 0;
    while (i < MODEL_MAX_EFFECT_IDS && ids[i] > id)
        ++i;
    return i;
}

uint32_t Channel(float v) {
    double scaled = (double)v * 255.0;
    // The test is written as a negation so that NaN, which fails both comparisons, is caught too.
    // Values above 1 wrap and do not saturate: 1.5 gives 382, whose low byte is 126.
    if (!(scaled > -2147483649.0 && scaled < 2147483648.0))
        return 0;
    return (uint32_t)(int32_t)scaled & 0xFF;
}

}  // namespace

bool ModelEffectIdsAdd(uint8_t ids[MODEL_MAX_EFFECT_IDS], uint8_t id) {
    uint32_t at = Place(ids, id);
    if (at >= MODEL_MAX_EFFECT_IDS || ids[at] == id)
        return false;
    // Moves from the end so that no id is overwritten before it is copied. In a full set the
    // smallest falls out: 9, 7, 5, 2 with 6 added becomes 9, 7, 6, 5.
    for (uint32_t i = MODEL_MAX_EFFECT_IDS - 1; i > at; --i)
        ids[i] = ids[i - 1];
    ids[at] = id;
    return true;
}

bool ModelEffectIdsRemove(uint8_t ids[MODEL_MAX_EFFECT_IDS], uint8_t id) {
    uint32_t at = Place(ids, id);
    if (!id || at >= MODEL_MAX_EFFECT_IDS || ids[at] != id)
        return false;
    for (uint32_t i = at; i + 1 < MODEL_MAX_EFFECT_IDS; ++i)
        ids[i] = ids[i + 1];
    ids[MODEL_MAX_EFFECT_IDS - 1] = 0;
    return true;
}

uint32_t ModelEffectIdsKey(const uint8_t ids[MODEL_MAX_EFFECT_IDS]) {
    return (uint32_t)ids[0] | ((uint32_t)ids[1] << 8) | ((uint32_t)ids[2] << 16) | ((uint32_t)ids[3] << 24);
}

uint32_t ModelMtlCreationFlags(uint32_t instanceFlags, int32_t forcedBasic) {
    uint32_t flags = 0;
    if (!(instanceFlags & MODEL_FLAG_MATERIALS_TESTED) && !forcedBasic)
        flags |= 2;
    if (instanceFlags & MODEL_FLAG_40)
        flags |= 0x1000;
    if (instanceFlags & MODEL_FLAG_80)
        flags |= 0x100;
    if (instanceFlags & MODEL_FLAG_100)
        flags |= 0x800;
    return flags;
}

uint32_t ModelColorFromParam(const float rgb[3]) {
    return 0xFF000000u | (Channel(rgb[0]) << 16) | (Channel(rgb[1]) << 8) | Channel(rgb[2]);
}

uint32_t ModelComplexityColor(uint32_t n) {
    if (n > 15)
        n = 15;
    uint32_t r, g, b;
    // The three ramps meet at their ends: 0 is white, 3 gives red and blue 102, 5 is pure green, 8
    // gives red 153, 10 is yellow, 13 gives green 102 and 15 is red.
    if (n < 6) {
        r = b = 255 - 51 * n;
        g = 255;
    } else if (n <= 10) {
        r = 51 * (n - 5);
        g = 255;
        b = 0;
    } else {
        r = 255;
        g = 255 - 51 * (n - 10);
        b = 0;
    }
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}
