// Item colours: the packed five-component form and the dye mix of up to
// four item colours.
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "const/constprog.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr uint32_t DYE_MAX_COLORS = 4;
constexpr uint32_t DYE_FIRST_COLOR = 1;
constexpr uint32_t DYE_LAST_COLOR = 13;
constexpr uint32_t DYE_SINGLE_MAX = 15;
constexpr int32_t DYE_CONTRAST_RAISE = 10;  // round(9.6)

// One bit field of a packed colour and the float range it spans. The five fields fill bits 0 to 15
// without overlap.
struct Component {
    uint32_t bits, shift;
    float min, max;
};

const Component s_components[5] = {
    {2, 14, -0.25f, 0.0f}, {2, 12, 0.5f, 1.25f}, {5, 7, 0.0f, 2.0f * PI}, {5, 2, 0.0f, 2.214f}, {2, 0, 1.0f, 1.3f},
};

const ConstColorFloats IDENTITY = {{0.0f, 1.0f, 0.0f, 1.0f, 1.0f}};

// Gives the size of one field step, with the top code landing on max. For 2 bits over -0.25 to 0
// that is 0.25 / 3, about 0.083.
float InverseScale(const Component& c) {
    const float scale = (float)((1u << c.bits) - 1) / (c.max - c.min);
    return 1.0f / scale;
}

// An unknown material becomes 1, which keeps the bound assert in ConstItemGetColorMaterial from
// firing.
uint32_t Material(uint32_t material) {
    return material < ITEM_MATERIALS ? material : 1;
}

}  // namespace

// The flag decides how the value is read: a dye mix is neutral when it holds no nibbles at all, a
// plain packed colour only when it equals the identity constant.
bool ConstItemColorIsIdentity(uint32_t packed, uint32_t flags) {
    return (flags & ITEM_COLOR_FLAG_DYE_MIX) ? packed == 0 : packed == ITEM_COLOR_IDENTITY;
}

ConstColorFloats ConstItemColorDyeMix(uint32_t packed, uint32_t material) {
    ASSERTMSG(packed != 0, "packed != ITEM_COLOR_IDENTITY");
    material = Material(material);
    // The colours held: at most four nibbles, each an item colour 1..13;
    // anything else in the value names no colour.
    uint32_t colors[DYE_MAX_COLORS];
    uint32_t count = 0;
    if (packed <= DYE_SINGLE_MAX) {
        if (packed >= DYE_FIRST_COLOR && packed <= DYE_LAST_COLOR)
            colors[count++] = packed;
    } else {
        for (uint32_t n = 0; n < DYE_MAX_COLORS; ++n) {
            // Nibbles are read from the lowest up. 0x0E31 yields colours 1 and 3; the 14 and the 0
            // are skipped.
            const uint32_t color = (packed >> (4 * n)) & 0xF;
            if (color >= DYE_FIRST_COLOR && color <= DYE_LAST_COLOR)
                colors[count++] = color;
        }
    }
    // ConstColorMix asserts on a count of 0 and divides by it, so this exit must come first.
    if (!count)
        return IDENTITY;
    uint8_t records[DYE_MAX_COLORS][5];
    for (uint32_t i = 0; i < count; ++i)
        memcpy(records[i], ConstItemGetColorMaterial(colors[i], material), 5);
    uint8_t mixed[5];
    ConstColorMix(records, count, mixed);
    return ConstColorByteUnpack(mixed);
}

void ConstColorMix(const uint8_t (*records)[5], uint32_t count, uint8_t mixed[5]) {
    ASSERT(records && count && mixed);
    if (count == 1) {
        // A single record is copied unchanged and so does not get the contrast raise that mixes
        // get.
        memcpy(mixed, records[0], 5);
        return;
    }
    // Brightness and contrast are means; hue, saturation and value blend as
    // vectors around the hue circle.
    int32_t brightness = 0, contrast = 0;
    float x = 0, y = 0, value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = records[i];
        brightness += record[0];
        contrast += record[1];
        const float hue = (float)record[2] * 2.0f * PI / 256.0f;
        // Saturation is the vector's length, so strong colours pull the hue harder and opposite
        // hues cancel out.
        x += std::cos(hue) * record[3];
        y += std::sin(hue) * record[3];
        value += record[4];
    }
    mixed[0] = (uint8_t)(brightness / (int32_t)count);
    // A mean contrast of 250 becomes 260 and is capped at 255, since the byte cast would otherwise
    // wrap it to 4.
    const int32_t raised = contrast / (int32_t)count + DYE_CONTRAST_RAISE;
    mixed[1] = (uint8_t)(raised > 255 ? 255 : raised);
    float hue = std::atan2(y, x);
    if (hue < 0)
        hue += 2.0f * PI;
    // A hue just below the full circle can round to 256, which the mask wraps to 0.
    mixed[2] = (uint8_t)((int32_t)std::lround(hue * 256.0f / (2.0f * PI)) & 0xFF);
    const float saturation = std::sqrt(x * x + y * y) / (float)count;
    mixed[3] = (uint8_t)(saturation > 255.0f ? 255 : std::lround(saturation));
    mixed[4] = (uint8_t)std::lround(value / (float)count);
}

ConstColorFloats ConstItemColorUnpack(uint32_t packed, uint32_t flags, uint32_t material) {
    if (flags & ITEM_COLOR_FLAG_DYE_MIX)
        return packed ? ConstItemColorDyeMix(packed, material) : IDENTITY;
    ConstColorFloats out;
    for (uint32_t i = 0; i < std::size(s_components); ++i) {
        const Component& c = s_components[i];
        const uint32_t field = (packed >> c.shift) & ((1u << c.bits) - 1);
        // For the first field, code 3 gives 3 x 0.083 - 0.25 = 0, the top of its range.
        out.value[i] = (float)field * InverseScale(c) + c.min;
    }
    return out;
}
