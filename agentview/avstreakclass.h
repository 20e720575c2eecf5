// A streak class row of the constant tables, unpacked.
#pragma once

#include <cstdint>

struct AvStreakClass {
    uint32_t segments;
    float lifetime;
    uint32_t textureFileId;
    // The texture's adjustment: hue in radians, saturation and value scales.
    float hue, saturation, value;
    uint8_t alpha;
};

AvStreakClass AvStreakClassGet(uint32_t index);
