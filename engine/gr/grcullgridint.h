// One row of the culling grid from the footprint's lines, for tests.
#pragma once

#include <cstdint>

#include "engine/gr/grcullgrid.h"

// a x + b y + c <= 0 inside; (a, b) of unit length, a not 0.
struct GrCullLine {
    float a, b, c;
};

// {first column, end column} of the strip yLow..yHigh inside the lines and
// minX..maxX.
void IGrCullGridRow(const GrCullLine* lines, uint32_t lineCount, float minX, float maxX, float yLow, float yHigh,
                    float invStepX, int32_t entry[2]);
