// Colour records: byte records, streak colours and the seven named colours.
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constdataint.h"
#include "const/constprog.h"

namespace {

// Unpacks byte colour records into floats, packs and unpacks guild colour pairs, and looks up
// named and guild colours. Named checks an id for all the named-colour getters, even those that
// read another table. For guild colours a packed value is split first, and its two parts then
// index the guild table.
constexpr float PI = 3.14159265358979f;
// One hundredth of a full turn in radians, so a streak's hue byte counts hundredths of a turn.
constexpr float STREAK_HUE = 0.06283186f;

struct NamedColor {
    uint32_t argb;
    uint32_t light;
};

// Each light colour lies halfway to white.
const NamedColor s_colors[CONST_COLORS] = {
    {0, 0},
    {0xFF0000FF, 0xFF8080FF},  // blue
    {0xFFFF0000, 0xFFFF8080},  // red
    {0xFFFFFF00, 0xFFFFFF80},  // yellow
    {0xFF00FFFF, 0xFF80FFFF},  // cyan
    {0xFFFF00FF, 0xFFFF80FF},  // magenta
    {0xFF00FF00, 0xFF80FF80},  // green
    {0xFF808080, 0xFFC0C0C0},  // grey
};

// Id 0 has a row in the table but is refused, so valid ids run from 1 to CONST_COLORS - 1.
const NamedColor& Named(uint32_t colorId) {
    ASSERTMSG(colorId && colorId < CONST_COLORS, "colorId");
    return s_colors[colorId];
}

}  // namespace

ConstColorFloats ConstColorByteUnpack(const uint8_t record[5]) {
    ASSERT(record);
    ConstColorFloats out;
    // Byte 128 is the neutral point and gives 0; the ends give about -0.502 and 0.498.
    out.value[0] = ((float)record[0] - 128.0f) / 255.0f;
    // Byte 64 gives 1.0, and 255 gives just under 4.
    out.value[1] = (float)record[1] * 4.0f / 256.0f;
    // Spreads 256 steps over a full turn in radians: byte 64 gives a quarter turn, PI / 2.
    out.value[2] = (float)record[2] * 2.0f * PI / 256.0f;
    out.value[3] = (float)record[3] * 4.0f / 256.0f;
    // Byte 128 gives 1.0 here, half the range of elements 1 and 3.
    out.value[4] = (float)record[4] * 2.0f / 256.0f;
    return out;
}

void ConstColorStreakUnpack(const int8_t bytes[3], float* hue, float* scale1, float* scale2) {
    ASSERT(bytes && hue && scale1 && scale2);
    int32_t h = bytes[0];
    // Tests the sign bit. Adding 100 adds one full turn, so -25 becomes 75, the same angle written
    // as a positive one.
    if ((uint8_t)bytes[0] & 0x80)
        h += 100;
    *hue = (float)h * STREAK_HUE;
    *scale1 = 1.0f + (float)bytes[1] * 0.01f;
    *scale2 = 1.0f + (float)bytes[2] * 0.01f;
}

uint32_t ConstColorGetArgb(uint32_t colorId) {
    return Named(colorId).argb;
}

uint32_t ConstColorGetArgbLight(uint32_t colorId) {
    return Named(colorId).light;
}

uint32_t ConstColorGetNameTextId(uint32_t colorId) {
    // Called only for its range check; the result is not needed.
    Named(colorId);
    return s_colorNameRows[colorId];
}

const uint8_t* ConstColorGetData(uint32_t colorId) {
    Named(colorId);
    return s_colorRecordRows[colorId];
}

// Colour is the high digit and brightness the low one. With 16 brightness steps, colour 3 and
// brightness 5 give 3 * 16 + 5 = 53.
uint32_t ConstColorGuildPack(uint32_t color, uint32_t brightness) {
    ASSERTMSG(color < COLOR_COUNT_GUILD, "color < COLOR_COUNT_GUILD");
    ASSERTMSG(brightness < COLOR_COUNT_GUILD_BRIGHTNESS, "brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    return color * COLOR_COUNT_GUILD_BRIGHTNESS + brightness;
}

// Reverses ConstColorGuildPack: 53 / 16 gives colour 3 and 53 % 16 gives brightness 5.
void ConstColorGuildUnpack(uint32_t packed, uint32_t* color, uint32_t* brightness) {
    ASSERT(color && brightness);
    ASSERTMSG(packed < COLOR_COUNT_GUILD * COLOR_COUNT_GUILD_BRIGHTNESS, "packed < 256");
    *color = packed / COLOR_COUNT_GUILD_BRIGHTNESS;
    *brightness = packed % COLOR_COUNT_GUILD_BRIGHTNESS;
}

const uint8_t* ConstColorGuildGetData(uint32_t color, uint32_t brightness) {
    ASSERTMSG(color < COLOR_COUNT_GUILD, "color < COLOR_COUNT_GUILD");
    ASSERTMSG(brightness < COLOR_COUNT_GUILD_BRIGHTNESS, "brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    return s_guildColorRows[color][brightness];
}

const uint8_t* ConstColorGuildGetPacked(uint32_t packed) {
    uint32_t color, brightness;
    ConstColorGuildUnpack(packed, &color, &brightness);
    return ConstColorGuildGetData(color, brightness);
}
