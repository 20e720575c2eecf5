// The card carousel's geometry: the curved path its cards ride on, where
// each card sits along it, the view that shows it, the row's scroll limits
// and the arrow keys' stepping over enabled cards. No graphics here, so the
// figures can be checked on their own.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// The create parameter of a carousel (six 32-bit words).
struct UiCardSelectParams {
    float width;         // card width in view units
    float height;        // card height in view units
    float nearZ;         // depth of the path's ends
    float farZ;          // depth reference of the path's middle
    float labelScale;    // 1.0 keeps labels at frame text size
    uint32_t visibleCards;  // card positions along the path, at least 2
};

// Eye distance of the carousel's camera, looking at the origin along +z.
constexpr float UI_CARD_EYE_Z = -1.3032253f;
constexpr float UI_CARD_FOV_WIDE = 1.3089970f;  // 75 degrees

// How wide the view is at depth 0 and its horizontal field of view, for a
// frame of w x h frame units.
void UiCardViewFit(const UiCardSelectParams& params, float w, float h, float* viewWidth, float* fov);

// The path's visibleCards - 1 points for a view of that width: a half
// ellipse from left to right whose middle lies further away than its ends.
// With a single point (two card positions) it stands in the middle.
uint32_t UiCardPathPointCount(const UiCardSelectParams& params);
void UiCardPathBuild(const UiCardSelectParams& params, float viewWidth, Coord3f* points);

// Position and tangent at t (0..1) on the Catmull-Rom curve through the
// points; t outside 0..1 is the caller's error.
void UiCardPathEval(const Coord3f* points, uint32_t count, float t, Coord3f* position, Coord3f* tangent);

// Path position of card `index` of `cards` at the row's scroll offset; on
// the path when 0 <= t <= 1. Indices may lie outside the row (a reference
// position for scrolling).
float UiCardPathPos(int32_t index, uint32_t cards, uint32_t visibleCards, float scroll);
inline bool UiCardIsOnPath(float t) {
    return t >= 0.0f && t <= 1.0f;
}

// The farthest the row may scroll either way; 0 when all cards fit.
float UiCardScrollLimit(uint32_t cards, uint32_t visibleCards);

// Edge scrolling: how far the row moves in `seconds` with the mouse at x
// (-1..1 across the frame); 0 inside the middle half.
float UiCardEdgeScroll(float mouseX, uint32_t visibleCards, float seconds);

// The next enabled card from `start` stepping by +1 or -1 with wrap-around,
// at most `count` steps; -1 when none is enabled.
int32_t UiCardStepEnabled(const bool* enabled, uint32_t count, int32_t start, int32_t step);
