// Pieces that the effects share: their random numbers, random ranges and
// colour ramps.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grtypes.h"

// A random quantity, passed as {min, max} and kept as {min, span}.
struct GrRange {
    float min;
    float span;
};

// The effects' generator: integers 0 to 32767. Tests seed it to replay a
// scene.
uint32_t IGrFxRandom();
void IGrFxRandomSeed(uint32_t seed);

// A {min, max} pair from a model file: finite, min <= max. Logs and answers
// false otherwise, naming what.
bool IGrFxRangeCheck(const float minMax[2], const char* what);
GrRange IGrFxRangeFrom(const float minMax[2]);
bool IGrFxRangeIsZero(const GrRange& range);
// min + r * span / 32767 with a fresh r; min without drawing when span is 0.
float IGrFxRangeDraw(const GrRange& range);
// Zero for (0, 0); a point of the ball of radius span for min 0; otherwise a
// random direction times a length drawn from the range.
Coord3f IGrFxRangeVector(const GrRange& range);
// The range vector, turned to the side of normal.
Coord3f IGrFxHemisphereVector(const GrRange& range, const Coord3f& normal);
// random * 2 / 32767 - 1.
float IGrFxRandomSigned();

// The colour of a ramp of count keys at age t: each byte mixed between the
// keys around t, truncated.
uint32_t IGrFxRampColor(uint32_t count, const float* times, const uint32_t* colors, float t);

// The point p moved back through m; model transforms may scale unevenly or
// shear, where the rigid inverse does not serve.
Coord3f IGrFxInversePoint(const GrMatrix* m, const Coord3f& p);

// The 24-byte vertex of clouds, lightning and streaks: position, ARGB
// colour, one texture coordinate pair.
constexpr uint32_t GR_FX_VERTEX_FVF = 0x109;
constexpr uint32_t GR_FX_VERTEX_BYTES = 24;
// Writes one vertex at p and answers the place of the next.
uint8_t* IGrFxWriteVertex(uint8_t* p, const Coord3f& pos, uint32_t color, float u, float v);
