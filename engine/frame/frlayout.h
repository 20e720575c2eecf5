// Anchor layout: a frame's list of layout items, each placing one child
// (by child code) in one of nine regions of the frame's client area or next
// to a child placed before it, with spacing, filling and size rules. The
// layout pass runs the items after placing the frame; measuring a frame that
// gives no size of its own asks them how much room the children need.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

// Layout flags.
constexpr uint32_t FRAME_LAYOUT_ABOVE = 0x1;      // above the sibling
constexpr uint32_t FRAME_LAYOUT_RIGHT_OF = 0x2;   // right of the sibling
constexpr uint32_t FRAME_LAYOUT_LEFT_OF = 0x4;    // left of the sibling
constexpr uint32_t FRAME_LAYOUT_BELOW = 0x8;      // below the sibling
constexpr uint32_t FRAME_LAYOUT_BAND = 0x10;      // the sibling widened to its region's band first
constexpr uint32_t FRAME_LAYOUT_GAP = 0x20;       // a gap of text style 0's height
constexpr uint32_t FRAME_LAYOUT_BOTTOM = 0x40;    // bottom row; bottom edges aligned
constexpr uint32_t FRAME_LAYOUT_CENTER = 0x80;    // centred on the sibling
constexpr uint32_t FRAME_LAYOUT_LEFT = 0x100;     // left column; left edges aligned
constexpr uint32_t FRAME_LAYOUT_RIGHT = 0x200;    // right column; right edges aligned
constexpr uint32_t FRAME_LAYOUT_TOP = 0x400;      // top row; top edges aligned
constexpr uint32_t FRAME_LAYOUT_REGION = 0x800;   // in a region of the frame, not beside a sibling
constexpr uint32_t FRAME_LAYOUT_FILL_WIDTH = 0x10000;
constexpr uint32_t FRAME_LAYOUT_FILL_HEIGHT = 0x20000;
constexpr uint32_t FRAME_LAYOUT_MEASURE_NO_HEIGHT = 0x40000;
constexpr uint32_t FRAME_LAYOUT_MEASURE_NO_WIDTH = 0x80000;
constexpr uint32_t FRAME_LAYOUT_SIBLING_SIZE = 0x100000;
constexpr uint32_t FRAME_LAYOUT_SIBLING_MAX = 0x200000;
constexpr uint32_t FRAME_LAYOUT_SIBLING_MIN = 0x400000;
constexpr uint32_t FRAME_LAYOUT_VALUES_MAX = 0x800000;
constexpr uint32_t FRAME_LAYOUT_VALUES_MIN = 0x1000000;
constexpr uint32_t FRAME_LAYOUT_VALUES_OFFSET = 0x2000000;
constexpr uint32_t FRAME_LAYOUT_SKIP_INVISIBLE = 0x4000000;

// Sibling code of the item placed just before.
constexpr int32_t FRAME_LAYOUT_PREVIOUS = -1;

// Appends an item for the child (the first item of a frame always takes a
// region), then propagates and queues the frame's layout.
void FrameAddLayout(FrameId frameId, int32_t childCode, uint32_t flags, int32_t siblingCode);
