// How strongly the sun lights each height sample: the normal of the four
// faces around the sample against the light direction (cos e, 0, sin e).
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/map/terrain/trn.h"

// The light direction of a sun elevation: TrnLightDirection (trn.h).

// The intensity byte of one sample from its own height and its four
// neighbours' (up is the row before, down the row after).
uint8_t TrnSampleIntensity(float up, float left, float centre, float right, float down, const Coord3f& light);

// Intensities of a rectangle of heights in rows of dims.x; a neighbour
// beyond the rectangle takes the centre's height.
void TrnIntensityRect(const Coord2u& dims, const Coord3f& light, const float* heights, uint8_t* out);

// The whole terrain at conversion: heights as little-endian f32 in chunk
// order (32 x 32 blocks, rows of blocks), intensities appended in the same
// order.
void TrnComputeIntensity(Coord2u dims, const Coord3f& light, const uint8_t* heightBytes,
                         TArray<uint8_t>* out);
