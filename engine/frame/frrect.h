// Frame rectangles: each frame's placement rule (anchors and margins against
// its parent's client rectangle), its size limits and the window, client and
// clip rectangles that one layout pass per rendered frame computes from them.
// Coordinates are frame units, x to the right and y upwards, (0, 0) at the
// bottom-left corner of the screen.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/frame/frapi.h"

constexpr uint32_t FRAME_ANCHOR_DEFAULT = 0x1;
constexpr uint32_t FRAME_ANCHOR_LEFT = 0x2;
constexpr uint32_t FRAME_ANCHOR_BOTTOM = 0x4;
constexpr uint32_t FRAME_ANCHOR_RIGHT = 0x8;
constexpr uint32_t FRAME_ANCHOR_TOP = 0x10;

// The placement rule: which edges keep their distance to the parent's edges,
// and the four margins whose meaning the anchors give.
struct FramePosition {
    uint32_t anchors;
    float left, bottom, right, top;
};

// Messages of the layout.
constexpr uint32_t FRAME_MSG_CLIENT_INSETS = 19;    // second: FrameInsets* (zeroed)
constexpr uint32_t FRAME_MSG_HIT_TEST_CLIENT = 20;  // first: FrameHitTestMsg*
constexpr uint32_t FRAME_MSG_HIT_TEST_WINDOW = 21;  // first: FrameHitTestMsg*
constexpr uint32_t FRAME_MSG_PLACED = 48;           // first: FramePlacedMsg*
constexpr uint32_t FRAME_MSG_LAYOUT = 51;           // first: FrameLayoutMsg*
constexpr uint32_t FRAME_MSG_MEASURE = 52;          // first: FrameMeasureMsg*

constexpr uint32_t FRAME_NOTIFY_LAYOUT_UPDATED = 4;

// {x0, y0, x1, y1}: y0 is the bottom edge.
struct FrameRect {
    float x0, y0, x1, y1;
};

// The widths of a border on the left, bottom, right and top (the x0, y0, x1
// and y1 sides): a frame's non-client border, a nine-part border's corners.
struct FrameInsets {
    float left, bottom, right, top;
};

// A point relative to the client (20) or window (21) origin; the procedure
// may rewrite the result (0: not hit).
struct FrameHitTestMsg {
    float x, y, width, height;
    int32_t* result;
};

// The window rectangle relative to the parent's client origin.
struct FramePlacedMsg {
    float x, y, width, height, parentWidth, parentHeight;
};

// The new client size and the window rectangle relative to the client origin.
struct FrameLayoutMsg {
    float width, height;
    float x0, y0, x1, y1;
};

// The preferred client size within the available one.
struct FrameMeasureMsg {
    float width, height;
    Coord2f* size;
};

// Placement. Each setter only queues the frame for the next layout pass.
void FrameSetPositionFlags(FrameId frameId, const Coord2f* point, const Coord2f* size, uint32_t anchors);
void FrameSetPosition(FrameId frameId, const Coord2f* point, const Coord2f* size);
void FrameMoveTo(FrameId frameId, const Coord2f* point);
void FrameSetAnchors(FrameId frameId, const FramePosition* position);
void FrameGetPosition(FrameId frameId, FramePosition* position);
// A negative size counts as 1.
void FrameSetWidth(FrameId frameId, float width);
void FrameSetHeight(FrameId frameId, float height);
void FrameSetSize(FrameId frameId, const Coord2f* size);
// 0 means no limit (maximum) or the form's value (minimum).
void FrameSetMinSize(FrameId frameId, int32_t width, int32_t height);
void FrameSetMaxSize(FrameId frameId, int32_t width, int32_t height);
Coord2f* FrameGetMinSize(Coord2f* size, FrameId frameId);
// The offset of every child (a scroll position), in whole units.
void FrameSetScroll(FrameId frameId, const Coord2f* offset);
// The next pass lays the frame's contents out again (message 51).
void FrameInvalidateLayout(FrameId frameId);
// Propagates a change of the frame's layout to its parent (styles 0x100,
// 0x200) and tells the frame and its parent (notification 4).
void FrameUpdateLayout(FrameId frameId);

// Measuring: the preferred window size within a maximum; a maximum of (0, 0)
// gives the natural size.
Coord2f* FrameMeasure(Coord2f* size, FrameId frameId, const Coord2f* maximum);
Coord2f* FrameGetNaturalSize(Coord2f* size, FrameId frameId);

// Queries.
FrameInsets* FrameGetClientRect(FrameInsets* insets, FrameId frameId);
FrameRect* FrameGetClipRect(FrameRect* rect, FrameId frameId);
// The window's position relative to the parent's client origin, its size,
// the parent's client size (the screen size for the root) and the anchors;
// every output may be null. Frame 0 is the root.
void FrameGetLayout(FrameId frameId, Coord2f* position, Coord2f* size, Coord2f* parentSize, uint32_t* anchors);
Coord2f* FrameGetScreenSize(Coord2f* size);
// From one frame's client coordinates to another's (0: the root).
Coord2f* FrameMapPoint(Coord2f* out, FrameId srcFrameId, const Coord2f* point, FrameId dstFrameId);
// From -1..1 across the client rectangle to client coordinates.
Coord2f* FrameMapNormalizedPoint(Coord2f* out, FrameId frameId, const Coord2f* point);
// The perspective projection of models drawn in the frame.
void FrameSetProjection(FrameId frameId, float fov, float zFar, uint32_t perspectiveType);

// Whole screen pixels.
float FrameSnapToPixel(float distance);
FrameRect* FrameSnapRect(FrameRect* out, const FrameRect* rect);
Coord2f* FrameSnapPoint(Coord2f* out, const Coord2f* point);

// The layout pass, once per rendered frame before drawing.
void FrameLayoutRun();
// Every frame placed anew (language, interface scale and screen changes).
void FrameRelayoutAll();
