/*
 * Checks the triangles that GmClock::BuildWedge writes for a countdown clock, as plain geometry
 * without any graphics set up. The main test lays a 40 by 40 grid of points over each rectangle
 * and compares two separate answers for each point: InTriangle says whether the wedge covers it,
 * SweepAngle whether the hand has still to reach it. The remaining tests fix where the vertices
 * start and end, the zero count when no time is left, and the fatal check on a reversed rectangle.
 */
#include "ui/game/controls/gmclock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gmclock_test {
namespace {

// The owners draw the clock over the unit square and scale it: the corner
// table's points are corners of squares only.
// The wedge against an independent reading of what it should cover: a
// point of the rectangle is covered when the hand, sweeping clockwise from
// 12 o'clock, has not yet reached it.
bool InTriangle(const GmClockVertex* t, float x, float y) {
    auto cross = [](const GmClockVertex& a, const GmClockVertex& b, float px, float py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    };
    // Each value is the signed side of one edge the point lies on. The point is outside only when
    // the signs are mixed, so either winding is accepted and a point on an edge (zero) counts as
    // covered.
    const float d0 = cross(t[0], t[1], x, y), d1 = cross(t[1], t[2], x, y), d2 = cross(t[2], t[0], x, y);
    const bool neg = d0 < 0 || d1 < 0 || d2 < 0, pos = d0 > 0 || d1 > 0 || d2 > 0;
    return !(neg && pos);
}

float SweepAngle(const MathRect& r, float x, float y) {
    const float dx = x - (r.x0 + r.x1) / 2, dy = y - (r.y0 + r.y1) / 2;
    // With dx as the first argument the angle is measured from the upward axis: a point straight
    // to the right (dy = 0) gives pi / 2, which is 3 o'clock.
    double a = std::atan2((double)dx, (double)dy);  // 0 at 12 o'clock, clockwise (y up)
    // atan2 gives negative angles for the left half; they move to pi..2 pi so that they compare
    // with the hand's angle.
    if (a < 0)
        a += 2 * M_PI;
    return (float)a;
}

TEST(GmClockWedge, CoversExactlyTheTimeNotYetPassed) {
    struct Case {
        const char* name;
        MathRect rect;
        float elapsed, total;
        uint32_t triangles;
    };
    // The count is one triangle for each corner still ahead plus one back to 12 o'clock. A quarter
    // gone (3 of 12) leaves three corners, so 4; a hand exactly on a corner has passed it, so 1.25
    // of 10 (45 degrees) gives 4 and 7 of 8 (315 degrees) gives 1.
    const Case cases[] = {
        {"at the start the whole square", {0, 0, 1, 1}, 0, 10, 5},
        {"an eighth gone: past the first corner", {0, 0, 1, 1}, 1.25f, 10, 4},
        {"half gone: the left half", {0, 0, 1, 1}, 5, 10, 3},
        {"just before the end", {0, 0, 1, 1}, 9.9f, 10, 1},
        {"a square off the origin", {10, 20, 74, 84}, 3, 12, 4},
        {"a large square near the end", {-40, -40, 40, 40}, 7, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmClockVertex v[GM_CLOCK_MAX_VERTICES];
        const uint32_t n = GmClock::BuildWedge(c.rect, c.elapsed, c.total, v);
        // Fatal on a mismatch, because the loops below read n vertices and the array is not
        // initialised.
        ASSERT_EQ(n, c.triangles * 3);
        for (uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(v[i].z, 0.0f);
            EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
            EXPECT_EQ(v[i].u, 0.5f);
            EXPECT_EQ(v[i].v, 0.5f);
            EXPECT_GE(v[i].x, c.rect.x0 - 1e-3f);
            EXPECT_LE(v[i].x, c.rect.x1 + 1e-3f);
            EXPECT_GE(v[i].y, c.rect.y0 - 1e-3f);
            EXPECT_LE(v[i].y, c.rect.y1 + 1e-3f);
        }
        const float theta = (float)(c.elapsed / c.total * 2 * M_PI);
        const float w = c.rect.x1 - c.rect.x0, h = c.rect.y1 - c.rect.y0;
        int wrong = 0;
        for (int iy = 0; iy < 40; ++iy) {
            for (int ix = 0; ix < 40; ++ix) {
                const float x = c.rect.x0 + (ix + 0.5f) / 40 * w, y = c.rect.y0 + (iy + 0.5f) / 40 * h;
                const float a = SweepAngle(c.rect, x, y);
                // Within 0.02 radians of either edge of the wedge, rounding could decide the
                // answer, so those points are not judged.
                if (std::fabs(a - theta) < 0.02f || a < 0.02f || a > 2 * M_PI - 0.02f)
                    continue;  // on the hand or the 12 o'clock line
                bool covered = false;
                for (uint32_t t = 0; t < n; t += 3)
                    covered = covered || InTriangle(v + t, x, y);
                wrong += covered != (a > theta);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(GmClockWedge, HalfWayRunsFromTheLowerEdgeBackToTwelve) {
    GmClockVertex v[GM_CLOCK_MAX_VERTICES];
    // Three triangles of three vertices. Vertex 1 is where the hand meets the lower edge, vertex 8
    // the last one, at the middle of the top edge; y grows upwards.
    ASSERT_EQ(GmClock::BuildWedge({0, 0, 1, 1}, 5, 10, v), 9u);
    EXPECT_NEAR(v[1].x, 0.5f, 1e-5f);
    EXPECT_NEAR(v[1].y, 0.0f, 1e-5f);
    EXPECT_NEAR(v[8].x, 0.5f, 1e-5f);
    EXPECT_NEAR(v[8].y, 1.0f, 1e-5f);
}

TEST(GmClockWedge, ACompleteSweepLeavesTheWedgeAsItWas) {
    GmClockVertex v[GM_CLOCK_MAX_VERTICES] = {};
    EXPECT_EQ(GmClock::BuildWedge({0, 0, 1, 1}, 10, 10, v), 0u);
    // With both times 0 the fraction elapsed / total has no value; the count must still be 0.
    EXPECT_EQ(GmClock::BuildWedge({0, 0, 1, 1}, 0, 0, v), 0u) << "no time at all";
}

TEST(GmClockWedge, AnInvalidRectangleIsFatal) {
    GmClockVertex v[GM_CLOCK_MAX_VERTICES];
    EXPECT_DEATH(GmClock::BuildWedge({1, 0, 0, 1}, 0, 1, v), "MathRectIsValid");
}

}  // namespace
}  // namespace gmclock_test
