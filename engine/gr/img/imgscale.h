// Resampling of "ARGB 8888" images with a cubic filter; rows packed top-down.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// Sharpness is the cubic's parameter a (0.5 Catmull-Rom). Exactly half of a
// power-of-two size takes the halving filter, any other size the general one.
void ImgScale(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims, float sharpness);
void ImgScaleCubic(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims, float sharpness);
void ImgScaleHalve(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims, float sharpness);
