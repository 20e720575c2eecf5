// Colour adjustment of level chains by a 3 x 4 colour matrix: rows for blue,
// green and red, each (weight of blue, of green, of red, offset in 8-bit
// channel units).
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// Each builder composes its step after what the matrix did before.
void ImgAdjMatrixIdentity(float matrix[12]);
// Contrast pivots about 128; a shift of 1.0 moves a channel by 256.
void ImgAdjMatrixBalance(float blueShift, float greenShift, float redShift, float contrast, float matrix[12]);
void ImgAdjMatrixBrightness(float brightness, float contrast, float matrix[12]);
void ImgAdjMatrixChannels(float blueScale, float greenScale, float redScale, float matrix[12]);
// Hue turns colours about grey, saturation scales the distance from grey and
// value the grey level.
void ImgAdjMatrixHsv(float hue, float saturation, float value, float matrix[12]);

// Transforms `levels` levels in place. The format must be a colour or
// luminance format with a colour-matrix object.
void ImgAdjust(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, const float matrix[12]);
