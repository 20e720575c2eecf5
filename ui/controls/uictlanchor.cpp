// Which screen edges a window keeps its distance to.
#include "ui/controls/uictlplace.h"

uint32_t UiGetAnchorFlags(const float point[2], const float size[2], const float screen[2], bool keepEdge) {
    // The near edge of each axis (left, then the first edge of y) and the
    // far one; with y upwards these are the frame system's anchor bits.
    constexpr uint32_t NEAR_BITS[2] = {0x2, 0x4}, FAR_BITS[2] = {0x8, 0x10};
    uint32_t flags = 0;
    for (int axis = 0; axis < 2; ++axis) {
        const float nearEdge = point[axis] < 0 ? -point[axis] : point[axis];
        float farEdge = point[axis] + size[axis] - screen[axis];
        farEdge = farEdge < 0 ? -farEdge : farEdge;
        float centre = point[axis] + size[axis] / 2 - screen[axis] / 2;
        centre = centre < 0 ? -centre : centre;
        if (!keepEdge && centre < nearEdge && centre < farEdge)
            continue;
        flags |= farEdge < nearEdge ? FAR_BITS[axis] : NEAR_BITS[axis];
    }
    return flags;
}
