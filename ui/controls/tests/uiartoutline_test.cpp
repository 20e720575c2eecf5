// The outline builder's band against polygons written out here: its
// triangles lie between the outer and the inner outline, cover the band
// once (their areas add up to the band's), and are wound as the frame
// system winds its quads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/fake/frame/grframefake.h"
#include "tests/support/testlog.h"
#include "ui/controls/uiart.h"

namespace uiartoutlinetest {
namespace {

using Polygon = std::vector<Coord2f>;

// Twice the signed area (counter-clockwise positive).
double SignedArea2(const Coord2f& a, const Coord2f& b, const Coord2f& c) {
    // Each difference is taken in double, so thin triangles keep their sign. For (0,0), (0,1),
    // (1,0) it gives 0 * 0 - 1 * 1 = -1: clockwise comes out negative.
    return ((double)b.x - a.x) * ((double)c.y - a.y) - ((double)b.y - a.y) * ((double)c.x - a.x);
}

// Shoelace sum over the edges, the index wrapping so that the last point joins the first. The
// absolute value makes the winding irrelevant; the 10 x 6 square gives 120 / 2 = 60.
double Area(const Polygon& p) {
    double twice = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Coord2f& a = p[i];
        const Coord2f& b = p[(i + 1) % p.size()];
        twice += (double)a.x * b.y - (double)b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

// Even-odd crossing test.
bool Inside(const Polygon& p, const Coord2f& q) {
    bool in = false;
    // j trails i by one point and starts at the last, so the closing edge is tested first.
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        const Coord2f& a = p[i];
        const Coord2f& b = p[j];
        // The first half holds only when the edge's ends lie on different sides of q.y. A
        // horizontal edge fails it, so the division never sees a zero height.
        if ((a.y > q.y) != (b.y > q.y) && q.x < (b.x - a.x) * (q.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

struct Band {
    std::vector<Coord2f> vertices;
    std::vector<uint16_t> indices;
};

// The vertices' positions and the panel's texture coordinates read back.
Band Read(HGrGeoset geoset, Coord2f size) {
    const GrFakeGeoset* g = GrFakeGeosetOf(geoset);
    EXPECT_EQ(g->fvf, GR_FVF_POSITION | GR_FVF_TEXCOORD0);
    Band band;
    // Five floats make a vertex: x, y, z, then the two texture coordinates.
    for (size_t v = 0; v + 5 <= g->vertices.size(); v += 5) {
        const float* f = &g->vertices[v];
        EXPECT_EQ(f[2], 0.0f);
        // Positions outside the panel give coordinates outside 0 to 1: x = -1 on a panel 4 wide
        // expects -0.25.
        EXPECT_FLOAT_EQ(f[3], f[0] / size.x);
        // The art's top row along the panel's top, as on a frame's quads.
        EXPECT_FLOAT_EQ(f[4], (size.y - f[1]) / size.y);
        band.vertices.push_back({f[0], f[1]});
    }
    band.indices = g->indices;
    return band;
}

// Mirrored corners are computed in float, so 10 - 1.2f need not equal the literal 8.8f bit for
// bit.
bool Near(const Coord2f& a, const Coord2f& b) {
    return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f;
}

TEST(UiArtOutline, TheBandLiesBetweenItsOutlinesAndCoversThemOnce) {
    struct Case {
        const char* what;
        Coord2f size;
        Polygon outer, inner;            // the lower-left corner's points
        Polygon outerShape, innerShape;  // the whole outlines, written out
    };
    // The builder gets one corner and mirrors it to the other three. On the 10 x 6 panel the
    // bevel's (1, 0) reappears as (9, 0), (9, 6) and (1, 6).
    const Case cases[] = {
        {"square corners", {10, 6}, {{0, 0}}, {{1, 1}},
         {{0, 0}, {10, 0}, {10, 6}, {0, 6}}, {{1, 1}, {9, 1}, {9, 5}, {1, 5}}},
        {"bevelled corners", {10, 6}, {{0, 1}, {1, 0}}, {{0.5f, 1.2f}, {1.2f, 0.5f}},
         {{0, 1}, {1, 0}, {9, 0}, {10, 1}, {10, 5}, {9, 6}, {1, 6}, {0, 5}},
         {{0.5f, 1.2f}, {1.2f, 0.5f}, {8.8f, 0.5f}, {9.5f, 1.2f}, {9.5f, 4.8f}, {8.8f, 5.5f}, {1.2f, 5.5f},
          {0.5f, 4.8f}}},
        {"an outline outside the panel", {4, 4}, {{-1, 0}, {-0.7f, -0.7f}, {0, -1}}, {{0, 0.5f}, {0.2f, 0.2f}, {0.5f, 0}},
         {{-1, 0}, {-0.7f, -0.7f}, {0, -1}, {4, -1}, {4.7f, -0.7f}, {5, 0}, {5, 4}, {4.7f, 4.7f}, {4, 5}, {0, 5},
          {-0.7f, 4.7f}, {-1, 4}},
         {{0, 0.5f}, {0.2f, 0.2f}, {0.5f, 0}, {3.5f, 0}, {3.8f, 0.2f}, {4, 0.5f}, {4, 3.5f}, {3.8f, 3.8f},
          {3.5f, 4}, {0.5f, 4}, {0.2f, 3.8f}, {0, 3.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGrGeoset geoset = UiArtBuildOutline(c.size, (uint32_t)c.outer.size(), c.outer.data(), c.inner.data());
        ASSERT_TRUE(geoset);
        const Band band = Read(geoset, c.size);
        // Its corners are the outlines' and nothing else.
        ASSERT_EQ(band.vertices.size(), c.outerShape.size() + c.innerShape.size());
        // The count already matches and the listed points are distinct, so finding each of them
        // leaves no room for a stray vertex.
        for (const Polygon* shape : {&c.outerShape, &c.innerShape})
            for (const Coord2f& p : *shape)
                EXPECT_TRUE(std::any_of(band.vertices.begin(), band.vertices.end(),
                                        [&](const Coord2f& v) { return Near(v, p); }))
                    << p.x << ", " << p.y;
        // The loop reads three indices at a time and would run past the end on a remainder.
        ASSERT_EQ(band.indices.size() % 3, 0u);
        double covered = 0;
        for (size_t t = 0; t < band.indices.size(); t += 3) {
            // Checked before the lookups below, which do no bounds check of their own.
            ASSERT_LT(*std::max_element(&band.indices[t], &band.indices[t] + 3), band.vertices.size());
            const Coord2f& a = band.vertices[band.indices[t]];
            const Coord2f& b = band.vertices[band.indices[t + 1]];
            const Coord2f& d = band.vertices[band.indices[t + 2]];
            const double twice = SignedArea2(a, b, d);
            // Clockwise with y up, as the frame system's quads.
            EXPECT_LT(twice, 0) << "triangle " << t / 3;
            covered += -twice / 2;
            // The centre test places each triangle in the band, and the area sum catches gaps and
            // overlaps. For the square corners the sum must be 60 - 32 = 28.
            const Coord2f centre = {(a.x + b.x + d.x) / 3, (a.y + b.y + d.y) / 3};
            EXPECT_TRUE(Inside(c.outerShape, centre) && !Inside(c.innerShape, centre)) << "triangle " << t / 3;
        }
        EXPECT_NEAR(covered, Area(c.outerShape) - Area(c.innerShape), 1e-3);
        HandleClose(geoset);
    }
}

TEST(UiArtOutline, NoPointsOrTooManyBuildNothing) {
    const Coord2f point = {0, 0};
    LogCapture log;
    EXPECT_EQ(UiArtBuildOutline({4, 4}, 0, &point, &point), nullptr);
    // The points all coincide, so only their count can decide the outcome. The same array serves
    // the accepted call below, with a count one lower.
    std::vector<Coord2f> many(UI_ART_OUTLINE_MAX_POINTS + 1, point);
    EXPECT_EQ(UiArtBuildOutline({4, 4}, (uint32_t)many.size(), many.data(), many.data()), nullptr);
    HGrGeoset most = UiArtBuildOutline({4, 4}, UI_ART_OUTLINE_MAX_POINTS, many.data(), many.data());
    EXPECT_TRUE(most) << "the most points a 16-bit index reaches";
    HandleClose(most);
}

// One pointer is null at a time and the pattern names it, so a check on the wrong argument does
// not pass.
TEST(UiArtOutlineDeathTest, MissingPointsAreFatal) {
    const Coord2f point = {0, 0};
    EXPECT_DEATH(UiArtBuildOutline({4, 4}, 1, nullptr, &point), "outer");
    EXPECT_DEATH(UiArtBuildOutline({4, 4}, 1, &point, nullptr), "inner");
}

}  // namespace
}  // namespace uiartoutlinetest
