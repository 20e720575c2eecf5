// A child's size measured within what its parent offers; no child is 0 x 0.
#pragma once

#include "engine/frame/frrect.h"

inline Coord2f UiCtlMeasureChild(FrameId child, float width, float height) {
    Coord2f size = {0, 0};
    if (!child)
        return size;
    const Coord2f most = {width, height};
    FrameMeasure(&size, child, &most);
    return size;
}
