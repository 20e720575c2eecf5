/*
 * Works out where one frame goes inside a rectangle of free space and takes the space it used off
 * that rectangle. FrameApplyMargins does the work: it settles the size, then the position,
 * optionally moves the frame, and then shrinks the margins. Placing and measuring are the same
 * path with `apply` on or off, so a parent can run the same calls for both. The caller's margins
 * carry the state from one child to the next, which makes the order of the calls part of the
 * layout.
 */
#include "engine/frame/frmargin.h"

#include <algorithm>

namespace {

// Zero width or height is valid, since margins that are used up collapse to that.
bool Valid(const FrameRect* r) {
    return r->x0 <= r->x1 && r->y0 <= r->y1;
}

}  // namespace

void FrameApplyMargins(FrameId frameId, uint32_t marginsFlags, FrameRect* margins, FrameMarginsParams* params,
                       int apply) {
    // Stands in for missing params, so the code below can read and write p freely; the results are
    // then dropped.
    FrameMarginsParams empty = {};
    FrameMarginsParams* p = params ? params : &empty;
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(margins, "margins");
    ASSERTMSG(!margins || Valid(margins), "MathRectIsValid(*margins)");
    ASSERTMSG(p->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
              "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    if (!frameId || !margins)
        return;
    const uint32_t mask = p->inputMask;
    // A given width replaces the margins' width as the limit for measuring, so the height is
    // measured for the width the caller asked for.
    float availW = (mask & FrameMarginsParams::INPUT_WIDTH) ? p->width : margins->x1 - margins->x0;
    float availH = (mask & FrameMarginsParams::INPUT_HEIGHT) ? p->height : margins->y1 - margins->y0;
    bool fixedW = (marginsFlags & FRAME_MARGINS_FILL_X) || (mask & FrameMarginsParams::INPUT_WIDTH);
    bool fixedH = (marginsFlags & FRAME_MARGINS_FILL_Y) || (mask & FrameMarginsParams::INPUT_HEIGHT);
    Coord2f measured = {0, 0};
    // Measuring is skipped when neither axis depends on it.
    if (!fixedW || !fixedH) {
        Coord2f maximum = {availW, availH};
        FrameMeasure(&measured, frameId, &maximum);
    }
    float w;
    // The first match decides: fill, fixed, maximum, minimum, then the measured width. With a
    // width of 100, a measured 140 becomes 100 under the maximum and stays 140 under the minimum.
    if (marginsFlags & FRAME_MARGINS_FILL_X)
        w = margins->x1 - margins->x0;
    else if (mask & FrameMarginsParams::INPUT_WIDTH)
        w = p->width;
    else if (mask & FrameMarginsParams::INPUT_MAX_WIDTH)
        w = std::min(p->width, measured.x);
    else if (mask & FrameMarginsParams::INPUT_MIN_WIDTH)
        w = std::max(p->width, measured.x);
    else
        w = measured.x;
    float h;
    if (marginsFlags & FRAME_MARGINS_FILL_Y)
        h = margins->y1 - margins->y0;
    else if (mask & FrameMarginsParams::INPUT_HEIGHT)
        h = p->height;
    else if (mask & FrameMarginsParams::INPUT_MAX_HEIGHT)
        h = std::min(p->height, measured.y);
    else if (mask & FrameMarginsParams::INPUT_MIN_HEIGHT)
        h = std::max(p->height, measured.y);
    else
        h = measured.y;
    float x = 0, y = 0;
    // In margins from 10 to 110, a width of 40 goes to 10 with X0, to 70 with X1 and to 40 when
    // centred.
    if (marginsFlags & (FRAME_MARGINS_X0 | FRAME_MARGINS_FILL_X))
        x = margins->x0;
    else if (marginsFlags & FRAME_MARGINS_X1)
        x = margins->x1 - w;
    else if (marginsFlags & FRAME_MARGINS_CENTER)
        x = margins->x0 + 0.5f * ((margins->x1 - margins->x0) - w);
    else
        FATAL("No horizontal placement flags were specified.");
    // The centre flag serves both axes but yields to an edge flag, so X0 with CENTER means at the
    // left and centred vertically.
    if (marginsFlags & (FRAME_MARGINS_Y0 | FRAME_MARGINS_FILL_Y))
        y = margins->y0;
    else if (marginsFlags & FRAME_MARGINS_Y1)
        y = margins->y1 - h;
    else if (marginsFlags & FRAME_MARGINS_CENTER)
        y = margins->y0 + 0.5f * ((margins->y1 - margins->y0) - h);
    else
        FATAL("No vertical placement flags were specified.");
    if (apply) {
        Coord2f point = {x, y}, size = {w, h};
        FrameSetPosition(frameId, &point, &size);
    }
    // A filled axis leaves nothing over, so its margins collapse to their midpoint: 0 to 100
    // becomes 50 to 50. Otherwise X0 or X1 must be set, as FrameMarginsShrink asserts an edge.
    if (marginsFlags & FRAME_MARGINS_CONSUME_X) {
        if (marginsFlags & FRAME_MARGINS_FILL_X)
            margins->x0 = margins->x1 = 0.5f * (margins->x0 + margins->x1);
        else
            FrameMarginsShrink(w, marginsFlags & (FRAME_MARGINS_X0 | FRAME_MARGINS_X1), margins);
    }
    if (marginsFlags & FRAME_MARGINS_CONSUME_Y) {
        if (marginsFlags & FRAME_MARGINS_FILL_Y)
            margins->y0 = margins->y1 = 0.5f * (margins->y0 + margins->y1);
        else
            FrameMarginsShrink(h, marginsFlags & (FRAME_MARGINS_Y0 | FRAME_MARGINS_Y1), margins);
    }
    // Written in measuring calls too; FrameMeasureMargins reads the placed size from here.
    p->x = x;
    p->y = y;
    p->placedWidth = w;
    p->placedHeight = h;
}

void FramePlaceInMargins(FrameId frameId, uint32_t marginsFlags, FrameRect* margins, FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    FrameApplyMargins(frameId, marginsFlags, margins, params, 1);
}

void FrameMeasureMargins(FrameId frameId, uint32_t marginsFlags, FrameRect* margins, Coord2f* occupiedDims,
                         FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(occupiedDims, "occupiedDims");
    if (!margins || !occupiedDims)
        return;
    // The placed size is needed below even if the caller passed no params, so a local set is
    // handed on instead of null.
    FrameMarginsParams empty = {};
    FrameMarginsParams* p = params ? params : &empty;
    FrameApplyMargins(frameId, marginsFlags, margins, p, 0);
    // Sizes add up along a consumed axis, and the largest counts on the other. Children of 30 by
    // 20 and 50 by 10 that consume only Y occupy 50 by 30.
    if (marginsFlags & FRAME_MARGINS_CONSUME_X)
        occupiedDims->x += p->placedWidth;
    else
        occupiedDims->x = std::max(occupiedDims->x, p->placedWidth);
    if (marginsFlags & FRAME_MARGINS_CONSUME_Y)
        occupiedDims->y += p->placedHeight;
    else
        occupiedDims->y = std::max(occupiedDims->y, p->placedHeight);
}

void FrameShrinkMargins(float distance, uint32_t marginsFlags, FrameRect* margins, Coord2f* occupiedDims) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(occupiedDims, "occupiedDims");
    if (!margins || !occupiedDims)
        return;
    // The occupied size grows by how far the edges really moved, not by `distance`. With y from 0
    // to 30, shrinking Y0 by 50 adds only 30.
    FrameRect old = *margins;
    FrameMarginsShrink(distance, marginsFlags, margins);
    occupiedDims->x += (old.x1 - margins->x1) + (margins->x0 - old.x0);
    occupiedDims->y += (old.y1 - margins->y1) + (margins->y0 - old.y0);
}

void FrameMarginsShrink(float distance, uint32_t marginsFlags, FrameRect* margins) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(marginsFlags & FRAME_MARGINS_EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    if (!margins)
        return;
    // Edges move one after another, each stopped by the other's current place. Shrinking 0 to 10
    // by 8 on both Y edges moves y0 to 8, and y1 then stops at 8.
    if (marginsFlags & FRAME_MARGINS_Y0)
        margins->y0 = std::min(margins->y0 + distance, margins->y1);
    if (marginsFlags & FRAME_MARGINS_X0)
        margins->x0 = std::min(margins->x0 + distance, margins->x1);
    if (marginsFlags & FRAME_MARGINS_X1)
        margins->x1 = std::max(margins->x1 - distance, margins->x0);
    if (marginsFlags & FRAME_MARGINS_Y1)
        margins->y1 = std::max(margins->y1 - distance, margins->y0);
}
