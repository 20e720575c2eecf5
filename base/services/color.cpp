/*
 * Averages byte colours and converts between RGB and HSL, with hue as a fraction of a full turn.
 * Going to RGB, one ramp function is sampled at three hues a third of a turn apart; going back,
 * the largest channel selects which third the hue is measured from. Greys leave both conversions
 * early.
 */
#include "base/services/color.h"

#include "base/rtl/rtlassert.h"

namespace {

// Six decimals, as the game's colour tables were made with.
constexpr float ONE_THIRD = 0.333333f;
constexpr float TWO_THIRDS = 0.666666f;

// Over one turn the value climbs from p to q in the first sixth, holds q until one half, falls
// back by two thirds and then stays at p. The single wrap needs t between -1 and 2.
float Channel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float value;
    if (6.0f * t < 1.0f)
        value = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        value = q;
    else if (3.0f * t < 2.0f)
        value = p + (q - p) * (TWO_THIRDS - t) * 6.0f;
    else
        value = p;
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

}  // namespace

void ColorAverageRgb(uint32_t count, const uint8_t* colors, uint8_t* result) {
    ASSERT(count >= 1);
    ASSERT(colors);
    ASSERT(result);
    for (uint32_t channel = 0; channel < 3; ++channel) {
        // Rounding the mean of the complements down rounds the mean up.
        uint64_t sum = 0;
        // For 10 and 11 the complements 245 and 244 sum to 489, which halves to 244, and 255 - 244
        // gives 11.
        for (uint32_t i = 0; i < count; ++i)
            sum += 255u - colors[i * 3 + channel];
        result[channel] = (uint8_t)(255u - sum / count);
    }
}

void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green, float* blue) {
    ASSERT(red && green && blue);
    if (saturation == 0.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    float q = lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    float p = 2.0f * lightness - q;
    *red = Channel(p, q, hue + ONE_THIRD);
    *green = Channel(p, q, hue);
    *blue = Channel(p, q, hue - ONE_THIRD);
}

void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation, float* lightness) {
    ASSERT(hue && saturation && lightness);
    float max = red > green ? red : green;
    max = blue > max ? blue : max;
    float min = red < green ? red : green;
    min = blue < min ? blue : min;
    *lightness = (max + min) / 2.0f;
    // Greys must return here, since d below would be zero and is a divisor.
    if (max == min) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    float d = max - min;
    *saturation = *lightness < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    // Red 1, green 0.5 and blue 0 give r = 0.5, g = 0.583 and b = 0.667, so the hue is b - g =
    // 0.083, a twelfth of a turn.
    float r = (d / 2.0f + (max - red) / 6.0f) / d;
    float g = (d / 2.0f + (max - green) / 6.0f) / d;
    float b = (d / 2.0f + (max - blue) / 6.0f) / d;
    float h;
    if (red == max)
        h = b - g;
    else if (green == max)
        h = ONE_THIRD + r - b;
    else
        h = TWO_THIRDS + g - r;
    if (h < 0.0f)
        h += 1.0f;
    else if (h > 1.0f)
        h -= 1.0f;
    *hue = h;
}
