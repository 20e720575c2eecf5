// Colour helpers: RGB <-> HSL on floats from 0 to 1, and byte-colour means.
#pragma once

#include <cstdint>

// `colors` holds `count` (at least 1) colours of three byte channels; each
// channel of `result` is that channel's mean, rounded up.
void ColorAverageRgb(uint32_t count, const uint8_t* colors, uint8_t* result);

void ColorHslToRgb(float hue, float saturation, float lightness, float* red, float* green, float* blue);
void ColorRgbToHsl(float red, float green, float blue, float* hue, float* saturation, float* lightness);
