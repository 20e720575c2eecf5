// Value types and handles shared by every part of the graphics core and by
// its callers.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"

// What a matrix holds, so that products and inverses can take short cuts.
constexpr uint32_t GR_MATRIX_ROTATION = 0x1;
constexpr uint32_t GR_MATRIX_SCALE = 0x2;
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4;
constexpr uint32_t GR_MATRIX_SHEAR = 0x8;
constexpr uint32_t GR_MATRIX_ORTHOGRAPHIC = 0x10;

// A 3 x 4 affine matrix stored row by row; points are column vectors, column
// 3 is the translation and the missing fourth row is 0, 0, 0, 1.
struct GrMatrix {
    float m[3][4];
    uint32_t flags;
};

// Centre, sphere radius and box half extents around the same centre. A
// radius of 0 marks an empty bound.
struct GrBound {
    Coord3f center;
    float m_sphereRadius;
    Coord3f m_boxExtent;
};

// A rectangle of pixels; x1 and y1 are exclusive.
struct GrRect {
    uint32_t x0, y0, x1, y1;
};

DECLARE_HANDLE(HGrDevice);
DECLARE_HANDLE(HGrPerfGraph);
DECLARE_HANDLE(HGrTexture);

// Access keys of the graphics handles.
constexpr uint32_t GR_KEY_DEVICE = HandleKey("grdv");
constexpr uint32_t GR_KEY_TEXTURE = HandleKey("grtx");
constexpr uint32_t GR_KEY_PERF_GRAPH = HandleKey("grpg");
constexpr uint32_t GR_KEY_MODEL = HandleKey("grmd");
