// Geometry queries: the triangles under a disk or a quad against brute
// force over the displayed triangles (exact distances and separating axes
// in double precision), the content hash, the size limit of a geometry set,
// and the ground normals on planes and at the edges of the terrain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/rtl/log.h"
#include "tests/support/testlog.h"
#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnquery.h"

namespace {

using Key = std::tuple<float, float, float, float, float, float, float, float, float>;

// A triangle by its corners, whatever their order.
Key KeyOf(const Coord3f* v) {
    std::array<std::tuple<float, float, float>, 3> c = {
        std::tuple{v[0].x, v[0].y, v[0].z}, std::tuple{v[1].x, v[1].y, v[1].z}, std::tuple{v[2].x, v[2].y, v[2].z}};
    std::sort(c.begin(), c.end());
    return std::tuple_cat(c[0], c[1], c[2]);
}

std::vector<Key> Collected() {
    const TArray<Coord3f>& v = TrnGeoVertices();
    std::vector<Key> out;
    for (uint32_t i = 0; i + 2 < v.Count(); i += 3)
        out.push_back(KeyOf(&v[i]));
    return out;
}

// Every triangle clearly meeting the shape is collected; every triangle
// collected meets it or nearly so. `gap` < 0 inside, > 0 apart.
template <class Gap>
uint32_t ExpectTriangles(const std::vector<TrnTri>& tris, Gap gap, const std::string& what) {
    std::vector<Key> got = Collected();
    std::vector<Key> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << what << ": a triangle twice";
    uint32_t clear = 0;
    for (const TrnTri& tri : tris) {
        double g = gap(tri);
        bool in = std::binary_search(sorted.begin(), sorted.end(), KeyOf(tri.v));
        if (g < -0.01) {
            ++clear;
            EXPECT_TRUE(in) << what << ": missing a triangle " << g << " inside";
        } else if (g > 0.01) {
            EXPECT_FALSE(in) << what << ": a triangle " << g << " away";
        }
    }
    return clear;
}

// Apart (> 0) or overlapping (< 0) boxes.
double BoxGap(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1) {
    return std::fmax(std::fmax(bx0 - ax1, ax0 - bx1), std::fmax(by0 - ay1, ay0 - by1));
}

struct TriBox {
    double x0, y0, x1, y1;
};
TriBox BoxOf(const TrnTri& t) {
    TriBox b = {1e300, 1e300, -1e300, -1e300};
    for (const Coord3f& v : t.v)
        b = {std::fmin(b.x0, v.x), std::fmin(b.y0, v.y), std::fmax(b.x1, v.x), std::fmax(b.y1, v.y)};
    return b;
}

// Inside a slot without record a cell goes whole when its square meets the
// disk's bounding square; elsewhere a triangle when it meets the disk.
double DiskGap(const TrnTri& tri, float x, float y, float r, bool cells) {
    if (!cells)
        return TrnTriDist({x, y}, tri) - r;
    TriBox b = BoxOf(tri);
    return BoxGap(b.x0, b.y0, b.x1, b.y1, x - r, y - r, x + r, y + r);
}

// Separating-axis gap between a triangle and a convex quad in the plane.
double QuadGap(const TrnTri& tri, const TrnQuad& q, bool cells) {
    std::vector<TrnD2> a = {{tri.v[0].x, tri.v[0].y}, {tri.v[1].x, tri.v[1].y}, {tri.v[2].x, tri.v[2].y}};
    if (cells) {
        TriBox b = BoxOf(tri);
        a = {{b.x0, b.y1}, {b.x1, b.y1}, {b.x1, b.y0}, {b.x0, b.y0}};
    }
    std::vector<TrnD2> b;
    for (const Coord2f& p : q.p)
        b.push_back({p.x, p.y});
    double best = -1e300;
    for (const auto* poly : {&a, &b}) {
        for (size_t i = 0; i < poly->size(); ++i) {
            TrnD2 p0 = (*poly)[i], p1 = (*poly)[(i + 1) % poly->size()];
            double nx = p1.y - p0.y, ny = p0.x - p1.x, len = std::sqrt(nx * nx + ny * ny);
            nx /= len, ny /= len;
            double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
            for (TrnD2 p : a)
                amin = std::fmin(amin, p.x * nx + p.y * ny), amax = std::fmax(amax, p.x * nx + p.y * ny);
            for (TrnD2 p : b)
                bmin = std::fmin(bmin, p.x * nx + p.y * ny), bmax = std::fmax(bmax, p.x * nx + p.y * ny);
            best = std::fmax(best, std::fmax(bmin - amax, amin - bmax));
        }
    }
    return best;
}

struct GeoFixture {
    TerrainInstance* t;
    std::vector<TrnTri> tris;
    bool released;
    explicit GeoFixture(uint32_t release) : released(release != 0) {
        t = TrnHillTerrain(4, 4, 7);
        TrnBuildAround(t, TrnChunkCentre(t, 0, 1));
        if (release)
            TrnReleaseRect(t, {2, 2, 3, 3});
        tris = TrnDisplayedTriangles(t);
    }
    ~GeoFixture() { TrnDestroy(t); }
    // Whether a triangle lies in the released chunk (2, 2).
    bool InCells(const TrnTri& tri) const {
        float cx = (tri.v[0].x + tri.v[1].x + tri.v[2].x) / 3, cy = (tri.v[0].y + tri.v[1].y + tri.v[2].y) / 3;
        return released && cx > t->mapRect.x0 + 6144 && cx < t->mapRect.x0 + 9216 && cy < t->mapRect.y1 - 6144 &&
               cy > t->mapRect.y1 - 9216;
    }
};

class TrnGeoQueryTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TrnGeoQueryTest, DiskTrianglesEqualBruteForce) {
    GeoFixture f(GetParam());
    std::mt19937 rng(21 + GetParam());
    std::uniform_real_distribution<float> px(f.t->mapRect.x0 - 100, f.t->mapRect.x1 + 100),
        py(f.t->mapRect.y0 - 100, f.t->mapRect.y1 + 100), radius(0.5f, 900.0f);
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed = 0, inside = 0;
    for (int i = 0; i < 50; ++i) {
        float x = px(rng), y = py(rng), r = radius(rng);
        TrnQueryDiskGeoset(f.t, {x, y, r}, &geoset, &hash, &changed);
        ASSERT_EQ(changed, 1u);
        inside += ExpectTriangles(f.tris, [&](const TrnTri& tri) { return DiskGap(tri, x, y, r, f.InCells(tri)); },
                        "disk " + std::to_string(i));
        EXPECT_EQ(geoset != nullptr, hash != 0);
    }
    EXPECT_GT(inside, 1000u);
    HandleCloseSafe(geoset);
}

TEST_P(TrnGeoQueryTest, QuadTrianglesEqualBruteForce) {
    GeoFixture f(GetParam());
    std::mt19937 rng(5 + GetParam());
    std::uniform_real_distribution<float> px(f.t->mapRect.x0, f.t->mapRect.x1), py(f.t->mapRect.y0, f.t->mapRect.y1),
        half(1.0f, 700.0f), angle(0.0f, 6.2831853f);
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed = 0, inside = 0;
    for (int i = 0; i < 40; ++i) {
        float x = px(rng), y = py(rng), w = half(rng), h = half(rng), a = angle(rng);
        float c = std::cos(a), s = std::sin(a);
        // Clockwise with y up: top-left, top-right, bottom-right, bottom-left.
        const float corners[4][2] = {{-w, h}, {w, h}, {w, -h}, {-w, -h}};
        TrnQuad q;
        for (int k = 0; k < 4; ++k)
            q.p[k] = {x + c * corners[k][0] - s * corners[k][1], y + s * corners[k][0] + c * corners[k][1]};
        TrnQueryQuadGeoset(f.t, q, &geoset, &hash, &changed);
        inside += ExpectTriangles(f.tris, [&](const TrnTri& tri) { return QuadGap(tri, q, f.InCells(tri)); },
                                  "quad " + std::to_string(i));
    }
    EXPECT_GT(inside, 1000u);
    HandleCloseSafe(geoset);
}

INSTANTIATE_TEST_SUITE_P(Slots, TrnGeoQueryTest, ::testing::Values(0u, 1u));

TEST(TrnGeoQuery, HashRadiusZeroAndChunksOutsideTheActiveRectangle) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 4);
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed = 7;
    Coord2f at = TrnChunkCentre(t, 0, 0);
    // No camera yet: no active chunks, nothing answered.
    TrnQueryDiskGeoset(t, {at.x, at.y, 200}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_FALSE(geoset);
    TrnBuildAround(t, at);
    TrnQueryDiskGeoset(t, {at.x, at.y, 200}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    ASSERT_TRUE(geoset);
    HGrGeoset first = geoset;
    TrnQueryDiskGeoset(t, {at.x, at.y, 200}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(geoset, first);
    TrnQueryDiskGeoset(t, {at.x + 10, at.y, 200}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    TrnQueryDiskGeoset(t, {at.x, at.y, 0}, &geoset, &hash, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(hash, 0u);
    EXPECT_FALSE(geoset);
    // A quad given counter-clockwise holds no point: only triangles its
    // edges cross (or that hold its first point) are collected, none wholly
    // inside it.
    TrnQuad cw = {{{at.x - 300, at.y + 300}, {at.x + 300, at.y + 300}, {at.x + 300, at.y - 300}, {at.x - 300, at.y - 300}}};
    TrnQuad ccw = {{cw.p[3], cw.p[2], cw.p[1], cw.p[0]}};
    TrnQueryQuadGeoset(t, cw, &geoset, &hash, &changed);
    uint32_t all = TrnGeoVertices().Count();
    TrnQueryQuadGeoset(t, ccw, &geoset, &hash, &changed);
    uint32_t rim = TrnGeoVertices().Count();
    EXPECT_GT(rim, 0u);
    EXPECT_LT(rim, all);
    const TArray<Coord3f>& v = TrnGeoVertices();
    for (uint32_t i = 0; i < v.Count(); ++i) {
        // Every collected triangle reaches the rim of the square.
        bool nearRim = false;
        for (uint32_t k = i - i % 3; k < i - i % 3 + 3; ++k)
            nearRim = nearRim || std::fabs(std::fabs(v[k].x - at.x) - 300) <= 96 || std::fabs(std::fabs(v[k].y - at.y) - 300) <= 96;
        EXPECT_TRUE(nearRim) << i;
    }
    TrnQuad inverted = {{{NAN, 0}, {0, 0}, {0, 0}, {0, 0}}};
    TrnQueryQuadGeoset(t, inverted, &geoset, &hash, &changed);
    EXPECT_FALSE(geoset);
    TrnDestroy(t);
}

// A slot without record gives two triangles a cell, TL TR BL BR TR BL.
TEST(TrnGeoQuery, CellsOfAnEmptySlotInOrder) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 4);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    TrnReleaseRect(t, {1, 1, 2, 2});
    Coord3f tl = TrnSamplePoint(t, 40, 40);
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed;
    TrnQueryDiskGeoset(t, {tl.x + 48, tl.y - 48, 10}, &geoset, &hash, &changed);
    const TArray<Coord3f>& v = TrnGeoVertices();
    ASSERT_EQ(v.Count(), 6u);
    const Coord3f want[6] = {tl, TrnSamplePoint(t, 41, 40), TrnSamplePoint(t, 40, 41), TrnSamplePoint(t, 41, 41),
                             TrnSamplePoint(t, 41, 40), TrnSamplePoint(t, 40, 41)};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, want[i].x) << i;
        EXPECT_EQ(v[i].y, want[i].y) << i;
        EXPECT_EQ(v[i].z, want[i].z) << i;
    }
    HandleCloseSafe(geoset);
    TrnDestroy(t);
}

// A set of 16,384 vertices or more cannot be indexed in 16 bits: the query
// logs it and answers nothing, closing the old set.
TEST(TrnGeoQuery, TooManyVerticesGiveTheEmptyResult) {
    uint32_t quality = TrnPrefGet(TRN_PREF_TEX_QUALITY);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, 2);
    TerrainInstance* t = TrnHillTerrain(2, 2, 4);
    TrnPrefApply(t);
    Coord2f at = TrnChunkCentre(t, 0, 0);
    TrnBuildAround(t, at);
    HGrGeoset geoset = nullptr;
    uint32_t hash = 0, changed;
    TrnQueryDiskGeoset(t, {at.x, at.y, 300}, &geoset, &hash, &changed);
    ASSERT_TRUE(geoset);
    {
        LogCapture log;
        // All four chunks are near the eye, in full detail: 2048 triangles each.
        TrnQueryDiskGeoset(t, {t->mapRect.x0 + 3072, t->mapRect.y1 - 3072, 3000}, &geoset, &hash, &changed);
    }
    EXPECT_GE(TrnGeoVertices().Count(), TRN_GEOSET_MAX_VERTICES);
    EXPECT_FALSE(geoset);
    EXPECT_EQ(hash, 0u);
    EXPECT_EQ(changed, 1u);
    ASSERT_FALSE(s_logged.empty());
    TrnDestroy(t);
    TrnPrefSet(TRN_PREF_TEX_QUALITY, quality);
}

TEST(TrnGroundNormal, PlanesAndEdges) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> slope(-1.5f, 1.5f), radius(0.0f, 400.0f);
    for (int i = 0; i < 60; ++i) {
        float gx = slope(rng), gy = slope(rng);
        TerrainInstance* t = TrnCreate({0, 0, 96 * 64, 96 * 64}, 0);
        for (uint32_t r = 0; r <= 64; ++r)
            for (uint32_t c = 0; c <= 64; ++c)
                t->mapMgr.heights.At(c, r) = 10.0f + gx * 96.0f * (float)c + gy * (6144.0f - 96.0f * (float)r);
        float len = std::sqrt(gx * gx + gy * gy + 1);
        std::uniform_real_distribution<float> spot(100.0f, 6000.0f);
        Coord2f p = {spot(rng), spot(rng)};
        Coord3f tri, disk;
        TrnQueryTriangleNormal(t, p, &tri);
        TrnQueryGroundNormal(t, {p.x, p.y, radius(rng)}, &disk);
        for (const Coord3f& n : {tri, disk}) {
            // The disk's average is normalised with the fast square root.
            EXPECT_NEAR(n.x, gx / len, 5e-3) << i;
            EXPECT_NEAR(n.y, gy / len, 5e-3) << i;
            EXPECT_NEAR(n.z, -1 / len, 5e-3) << i;
        }
        TrnDestroy(t);
    }
    TerrainInstance* t = TrnHillTerrain(2, 2, 8);
    const MathRect& m = t->mapRect;
    Coord3f n;
    struct Off {
        float x, y, r;
    } offs[] = {{m.x0 - 1, m.y1 - 500, 0}, {m.x1 + 1, m.y1 - 500, 0}, {m.x0 + 500, m.y1 + 1, 0},
                {NAN, m.y1 - 500, 0},      {m.x0 + 5, INFINITY, 300}, {m.x0 - 900, m.y1 + 900, 500},
                {m.x0 + 500, m.y1 - 500, NAN}, {m.x0 + 500, m.y1 - 500, INFINITY}};
    for (const Off& o : offs) {
        n = {1, 2, 3};
        TrnQueryGroundNormal(t, {o.x, o.y, o.r}, &n);
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, -1.0f);
    }
    // Radius below a cell: the triangle under the centre.
    Coord3f a, b;
    TrnQueryGroundNormal(t, {m.x0 + 777, m.y1 - 555, 50}, &a);
    TrnQueryTriangleNormal(t, {m.x0 + 777, m.y1 - 555}, &b);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    // The corners of the terrain have normals too (from the samples inside).
    TrnQueryGroundNormal(t, {m.x0, m.y1, 300}, &a);
    EXPECT_LT(a.z, 0.0f);
    EXPECT_DEATH(TrnQueryGroundNormal(t, {0, 0, -1}, &n), "circle.radius >= 0");
    TrnDestroy(t);
}

// The triangle under a point is chosen across the TL-BR diagonal, though
// cells are cut along TR-BL: one raised corner shows which.
TEST(TrnGroundNormal, TriangleChoiceAcrossTheOtherDiagonal) {
    TerrainInstance* t = TrnCreate({0, 0, 96 * 32, 96 * 32}, 0);
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 32; ++c)
            t->mapMgr.heights.At(c, r) = 0.0f;
    t->mapMgr.heights.At(5, 5) = -96.0f;  // TL of cell (5, 5) is higher
    float x0 = 96.0f * 5, y0 = 3072.0f - 96.0f * 5;
    Coord3f n;
    // fy < fx (right of TL-BR): the triangle TR BR BL, level.
    TrnQueryTriangleNormal(t, {x0 + 60, y0 - 10}, &n);
    EXPECT_EQ(n.z, -1.0f);
    // fy > fx but fx + fy > 96 (right of TR-BL): still TL TR BL, tilted.
    TrnQueryTriangleNormal(t, {x0 + 50, y0 - 80}, &n);
    EXPECT_NEAR(n.x, 1 / std::sqrt(3.0f), 1e-5);
    EXPECT_NEAR(n.y, -1 / std::sqrt(3.0f), 1e-5);
    TrnDestroy(t);
}

}  // namespace
