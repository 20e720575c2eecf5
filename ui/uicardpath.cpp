/*
 * Works out where a row of cards stands on a curved path and how far the row may scroll.
 * UiCardViewFit gives the view width that UiCardPathBuild needs for the path's points. A card's
 * index and the scroll offset then become a path position in UiCardPathPos, and UiCardPathEval
 * turns a position within 0 to 1 into a place and a direction. The functions keep no state; the
 * caller holds the points and the scroll.
 */
#include "ui/uicardpath.h"

#include <cmath>

#include "base/rtl/rtlassert.h"

void UiCardViewFit(const UiCardSelectParams& params, float w, float h, float* viewWidth, float* fov) {
    float aspect = (w > 0.0f && h > 0.0f) ? w / h : 1.0f;
    // The view shows at least 1.2 card heights. With height 1, aspect 1 keeps the width of 2,
    // while aspect 2 would show a height of only 1, so the width becomes 2.4. The factor 0.3836635
    // is half of 1 over the eye distance, so at width 2 both branches give the same angle, about
    // 1.309.
    float span = 1.2f * params.height;
    if (2.0f / aspect > span) {
        *viewWidth = 2.0f;
        *fov = UI_CARD_FOV_WIDE;
    } else {
        *viewWidth = aspect * span;
        *fov = 2.0f * std::atan(0.3836635f * *viewWidth);
    }
}

uint32_t UiCardPathPointCount(const UiCardSelectParams& params) {
    ASSERTMSG(params.visibleCards >= 2, "m_params.visibleCards >= 2");
    return params.visibleCards - 1;
}

void UiCardPathBuild(const UiCardSelectParams& params, float viewWidth, Coord3f* points) {
    uint32_t count = UiCardPathPointCount(params);
    // The ends lie half a card beyond the view's edges, so a card there is just out of sight.
    float e = 0.5f * params.width + 0.5f * viewWidth;
    float f = e * (params.farZ - params.nearZ);
    if (count == 1) {
        // One point has no ends: it takes the curve's middle.
        points[0] = {0.0f, 0.0f, f + params.nearZ};
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        float g = 3.14159265f * (float)k / (float)(count - 1);
        points[k] = {-e * std::cos(g), 0.0f, f * std::sin(g) + params.nearZ};
    }
}

void UiCardPathEval(const Coord3f* points, uint32_t count, float t, Coord3f* position, Coord3f* tangent) {
    ASSERTMSG(t >= 0.0f && t <= 1.0f, "t >= 0.0f && t <= 1.0f");
    ASSERT(count > 0);
    float b = t * (float)(count - 1);
    // The segment after the point t falls on, or the last one: with i1 the
    // ceiling of b, a t right on a point would take a segment from that point
    // to itself, whose tangent leans towards the previous point only, and a
    // card standing there would turn aside.
    uint32_t i0 = (uint32_t)std::floor(b);
    if (count > 1 && i0 > count - 2)
        i0 = count - 2;
    uint32_t i1 = count > 1 ? i0 + 1 : i0;
    ASSERTMSG(i0 < count, "i0 < count");
    ASSERTMSG(i1 < count, "i1 < count");
    // The end points stand in for their missing neighbours. With a single point all four are the
    // same and the tangent is zero, which the caller has to handle.
    const Coord3f& p0 = points[i0 == 0 ? i0 : i0 - 1];
    const Coord3f& p1 = points[i0];
    const Coord3f& p2 = points[i1];
    const Coord3f& p3 = points[i1 + 1 < count ? i1 + 1 : i1];
    float u = b - (float)i0;
    auto axis = [&](float Coord3f::*c, float* pos, float* tan) {
        float a3 = 0.5f * (-(p0.*c) + 3.0f * (p1.*c) - 3.0f * (p2.*c) + (p3.*c));
        float a2 = 0.5f * (2.0f * (p0.*c) - 5.0f * (p1.*c) + 4.0f * (p2.*c) - (p3.*c));
        float a1 = 0.5f * ((p2.*c) - (p0.*c));
        float a0 = p1.*c;
        *pos = ((a3 * u + a2) * u + a1) * u + a0;
        *tan = (3.0f * a3 * u + 2.0f * a2) * u + a1;
    };
    axis(&Coord3f::x, &position->x, &tangent->x);
    axis(&Coord3f::y, &position->y, &tangent->y);
    axis(&Coord3f::z, &position->z, &tangent->z);
}

// Centres the row on 0.5 with neighbours 1 / (visibleCards - 1) apart: three cards with
// visibleCards 5 and no scroll stand at 0.25, 0.5 and 0.75.
float UiCardPathPos(int32_t index, uint32_t cards, uint32_t visibleCards, float scroll) {
    float span = (float)(visibleCards - 1);
    float n = (float)cards;
    return 0.5f - (n - 1.0f) * 0.5f / span + (float)index / span + scroll;
}

float UiCardScrollLimit(uint32_t cards, uint32_t visibleCards) {
    float n = (float)cards;
    float v = (float)visibleCards;
    // Ten cards with visibleCards 6 give (4.5 - 1) / 5 = 0.7.
    float limit = ((n - 1.0f) * 0.5f - (v * 0.5f - 2.0f)) / (v - 1.0f);
    if (limit < 0.0f || n <= v - 2.0f)
        return 0.0f;
    return limit;
}

float UiCardEdgeScroll(float mouseX, uint32_t visibleCards, float seconds) {
    // The speed grows with the square of the distance past 0.75: at the very edge k is 1, halfway
    // there it is 0.5 and the row moves at a quarter of the speed. At the left edge the offset
    // grows, at the right it shrinks.
    float rate = 8.0f / (float)visibleCards * seconds;
    if (mouseX < -0.75f) {
        float k = (-0.75f - mouseX) * 4.0f;
        return k * k * rate;
    }
    if (mouseX > 0.75f) {
        float k = (mouseX - 0.75f) * 4.0f;
        return -k * k * rate;
    }
    return 0.0f;
}

int32_t UiCardStepEnabled(const bool* enabled, uint32_t count, int32_t start, int32_t step) {
    if (!count)
        return -1;
    int32_t n = (int32_t)count;
    // Brings a start outside the row back into it: -1 of 4 becomes 3. The start itself is tried
    // last, so it is returned when it alone is enabled.
    int32_t i = ((start % n) + n) % n;
    for (int32_t tries = 0; tries < n; ++tries) {
        i = (i + step + n) % n;
        if (enabled[i])
            return i;
    }
    return -1;
}
