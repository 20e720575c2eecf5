// Margin placement: a parent lays its children out by hand in a margins
// rectangle, the free space left inside it. Each child is measured, placed
// against an edge (or centred, or stretched) and may consume the space it
// took, so that the next child goes into what is left.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"

constexpr uint32_t FRAME_MARGINS_Y0 = 0x1;
constexpr uint32_t FRAME_MARGINS_CENTER = 0x2;
constexpr uint32_t FRAME_MARGINS_X0 = 0x4;
constexpr uint32_t FRAME_MARGINS_X1 = 0x8;
constexpr uint32_t FRAME_MARGINS_Y1 = 0x10;
constexpr uint32_t FRAME_MARGINS_FILL_X = 0x20;
constexpr uint32_t FRAME_MARGINS_FILL_Y = 0x40;
constexpr uint32_t FRAME_MARGINS_CONSUME_X = 0x80;
constexpr uint32_t FRAME_MARGINS_CONSUME_Y = 0x100;
constexpr uint32_t FRAME_MARGINS_EDGE_FLAGS = 0x1D;

struct FrameMarginsParams {
    static constexpr uint32_t INPUT_WIDTH = 0x1;
    static constexpr uint32_t INPUT_MAX_WIDTH = 0x2;
    static constexpr uint32_t INPUT_MIN_WIDTH = 0x4;
    static constexpr uint32_t INPUT_HEIGHT = 0x8;
    static constexpr uint32_t INPUT_MAX_HEIGHT = 0x10;
    static constexpr uint32_t INPUT_MIN_HEIGHT = 0x20;
    static constexpr uint32_t INPUT_ILLEGAL_BIT_FIRST = 0x40;

    uint32_t inputMask;
    float width, height;  // in
    float x, y;           // out: the placed position
    float placedWidth, placedHeight;  // out
};

// Computes the placement in the margins (in/out, shrunk by what is consumed);
// with `apply` the frame is placed there. params may be null.
void FrameApplyMargins(FrameId frameId, uint32_t marginsFlags, FrameRect* margins, FrameMarginsParams* params,
                       int apply);
void FramePlaceInMargins(FrameId frameId, uint32_t marginsFlags, FrameRect* margins, FrameMarginsParams* params);
// The placement without applying it; the occupied size grows by what the
// frame takes.
void FrameMeasureMargins(FrameId frameId, uint32_t marginsFlags, FrameRect* margins, Coord2f* occupiedDims,
                         FrameMarginsParams* params);
void FrameShrinkMargins(float distance, uint32_t marginsFlags, FrameRect* margins, Coord2f* occupiedDims);
// Moves the edges of the flags inwards, never past each other.
void FrameMarginsShrink(float distance, uint32_t marginsFlags, FrameRect* margins);
