/*
 * Turns one packed row of constants into a streak class's fields.
 */
#include "agentview/avstreakclass.h"

#include <bit>

#include "const/constgame.h"
#include "const/constprog.h"

AvStreakClass AvStreakClassGet(uint32_t index) {
    // {segments, lifetime bits, texture, hue | saturation << 8 | value << 16 | alpha << 24}
    const uint32_t* row = ConstStreakGetClass(index);
    AvStreakClass c;
    c.segments = row[0];
    c.lifetime = std::bit_cast<float>(row[1]);
    c.textureFileId = row[2];
    // The three adjustment bytes are signed, so 0xF0 reads as -16, while alpha, the top byte,
    // stays unsigned.
    const int8_t hsv[3] = {(int8_t)(row[3] & 0xFF), (int8_t)(row[3] >> 8 & 0xFF), (int8_t)(row[3] >> 16 & 0xFF)};
    ConstColorStreakUnpack(hsv, &c.hue, &c.saturation, &c.value);
    c.alpha = (uint8_t)(row[3] >> 24);
    return c;
}
