/*
 * Grows and fades a streak's strip of quads in plain memory, without graphics calls. Init sets the
 * rates and the starting edge and has to succeed before the first step. Each step lowers the alpha
 * of the segments, puts dark ones on a free list, works out how many segments the age calls for,
 * and writes the missing ones up to the attach points' present places. Freed slots are filled
 * first, so a segment's index says nothing about its age; the last index links one quad to the
 * next.
 */
#include "agentview/avstreakribbon.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"

namespace {

constexpr float kTexturePerSegment = 0.1f;

// Attach points come from model files: one that is not a number on every
// axis is treated as gone, like the one at infinity.
bool Finite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The box only grows; fading does not shrink it. Init starts it inside out, so the first point
// sets both corners.
void Extend(AvStreakRibbon* r, const Coord3f& p) {
    ASSERTMSG(p.x != HUGE_VALF, "position.x != (float)HUGE_VAL");
    r->boundsMin = {std::min(r->boundsMin.x, p.x), std::min(r->boundsMin.y, p.y), std::min(r->boundsMin.z, p.z)};
    r->boundsMax = {std::max(r->boundsMax.x, p.x), std::max(r->boundsMax.y, p.y), std::max(r->boundsMax.z, p.z)};
}

// Writes one quad as two triangles, with the new edge in slots 4 and 5, where the next call picks
// it up. An f below 1 lies on the curve towards the present points; 1 is those points at full
// alpha.
void Write(AvStreakRibbon* r, AvStreakSegment* s, float f, const Coord3f now[2]) {
    // Previous edge: the last segment's new edge, else the stored points.
    Coord3f prevA = r->previous[0], prevB = r->previous[1];
    uint32_t alphaA = r->alpha, alphaB = r->alpha;
    if (r->last >= 0) {
        const AvStreakSegment& l = r->segments[(size_t)r->last];
        prevA = l[4].pos;
        alphaA = l[4].alpha;
        prevB = l[5].pos;
        alphaB = l[5].alpha;
    }
    Coord3f newA = now[0], newB = now[1];
    uint32_t newAlphaA = r->alpha, newAlphaB = r->alpha;
    if (f != 1.0f) {
        MathVecSpline3(f, &r->older[0], &r->previous[0], &now[0], &newA);
        MathVecSpline3(f, &r->older[1], &r->previous[1], &now[1], &newB);
        // A curve through huge places can leave the floats: such a
        // segment ends at the point itself.
        if (!Finite(newA))
            newA = now[0];
        if (!Finite(newB))
            newB = now[1];
        // Alpha climbs from the last edge's faded value towards full: with 200 full, 100 left and
        // f at 0.5, the new edge gets 150.
        newAlphaA = MathRoundU(f * ((float)r->alpha - (float)alphaA) + (float)alphaA);
        newAlphaB = MathRoundU(f * ((float)r->alpha - (float)alphaB) + (float)alphaB);
    }
    // Counts segments made, not slots, so the texture runs on evenly over reused slots: 0 to 0.1,
    // then 0.1 to 0.2.
    const float u0 = (float)r->created * kTexturePerSegment, u1 = u0 + kTexturePerSegment;
    const AvStreakVertex v0 = {prevB, alphaB, u0, 0}, v1 = {prevA, alphaA, u0, 1}, v2 = {newA, newAlphaA, u1, 1},
                         v5 = {newB, newAlphaB, u1, 0};
    *s = {v0, v1, v2, v0, v2, v5};
    Extend(r, newA);
    Extend(r, newB);
}

}  // namespace

bool AvStreakRibbonInit(AvStreakRibbon* r, uint32_t maxSegments, float lifetime, uint32_t alpha, float duration,
                        const Coord3f points[2]) {
    if (!maxSegments || !(lifetime > 0) || !(duration > 0) || !points || !Finite(points[0]) || !Finite(points[1]))
        return false;
    duration = std::min(duration, AV_STREAK_MAX_DURATION);
    // A duration too short for its rate to be a number (server attack
    // times) shows nothing.
    if (!std::isfinite((float)maxSegments / duration))
        return false;
    *r = AvStreakRibbon{};
    r->maxSegments = maxSegments;
    r->lifetime = lifetime;
    r->alpha = alpha;
    r->createRate = (float)maxSegments / duration;
    r->fadeRate = (float)alpha / lifetime;
    r->older[0] = r->previous[0] = points[0];
    r->older[1] = r->previous[1] = points[1];
    r->last = -1;
    r->boundsMin = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    r->boundsMax = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    return true;
}

bool AvStreakRibbonStep(AvStreakRibbon* r, float seconds, AvStreakPoints points, void* user) {
    bool finished = true;
    r->written.clear();
    // A long frame fades everything; the rounding's range ends well above.
    const uint32_t b = MathRoundU(std::min(seconds * r->fadeRate, 255.0f));
    for (uint32_t i = 0; i < r->segments.size(); ++i) {
        AvStreakSegment& s = r->segments[i];
        for (AvStreakVertex& v : s)
            v.alpha = v.alpha > b ? v.alpha - b : 0;
        // The newer edge is never fainter than the older, so once its two corners are dark the
        // whole quad is.
        if (s[2].alpha || s[5].alpha) {
            finished = false;
        } else if (!r->freed[i]) {
            // Dead segments are freed once: a second entry would hand the
            // same quad to two new segments.
            r->freed[i] = true;
            r->freeList.push_back(i);
            // A freed slot can be overwritten, so Write must no longer join to it; the next
            // segment starts from the stored points.
            if (r->last == (int32_t)i)
                r->last = -1;
        }
    }
    // The first segment may fall due only after several frames, and an empty ribbon must last
    // until then.
    if (!r->created)
        finished = false;
    r->age += seconds;
    ASSERTMSG(r->age >= 0.0f, "m_age >= 0.0f");
    ASSERTMSG(r->createRate >= 0.0f, "m_createRate >= 0.0f");
    // At 30 segments over 2 seconds the rate is 15, so an age of 0.5 calls for 7. The cap precedes
    // the cast to keep a great age in range.
    const uint32_t target = (uint32_t)std::floor(std::min(r->age * r->createRate, (float)r->maxSegments));
    if (r->created < target) {
        Coord3f now[2];
        if (!points(user, now) || !Finite(now[0]) || !Finite(now[1]))
            return true;
        if (r->segments.empty()) {
            Extend(r, now[0]);
            Extend(r, now[1]);
        }
        finished = false;
        const uint32_t n = target - r->created;
        const float e = 1.0f / (float)n;
        for (uint32_t i = 1; i <= n; ++i) {
            // The last fraction is exactly 1 because Write compares with 1 and a rounded product
            // could miss it. Three owed segments get 1/3, 2/3 and 1.
            const float f = i == n ? 1.0f : (float)i * e;
            uint32_t index;
            if (!r->freeList.empty()) {
                index = r->freeList.back();
                r->freeList.pop_back();
                r->freed[index] = false;
            } else {
                index = (uint32_t)r->segments.size();
                r->segments.emplace_back();
                r->freed.push_back(false);
            }
            Write(r, &r->segments[index], f, now);
            r->written.push_back(index);
            ++r->created;
            r->last = (int32_t)index;
        }
        r->older[0] = r->previous[0];
        r->older[1] = r->previous[1];
        r->previous[0] = now[0];
        r->previous[1] = now[1];
    }
    return finished;
}
