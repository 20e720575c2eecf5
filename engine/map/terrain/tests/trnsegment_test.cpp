// Segment and line queries against brute force: rays by Moller-Trumbore over
// every full-resolution triangle (and the floor plane), lines by the
// crossings of every displayed triangle's edges; then the edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/map/terrain/tests/trnqueryfixture.h"
#include "engine/map/terrain/trnquery.h"

namespace {

// Every cell's two triangles, as the full-resolution surface.
std::vector<TrnTri> CellTriangles(const TerrainInstance* t) {
    std::vector<TrnTri> out;
    for (uint32_t r = 0; r < t->dims.y; ++r)
        for (uint32_t c = 0; c < t->dims.x; ++c)
            TrnCellTris(t, c, r, &out);
    return out;
}

// The first hit from above along start + s dir, 0 <= s <= reach, in double;
// -1 when none. The floor counts inside the map rectangle.
double BruteRay(const TerrainInstance* t, const std::vector<TrnTri>& tris, const Coord3f& start, const Coord3f& dir,
                double reach) {
    double best = -1;
    const double o[3] = {start.x, start.y, start.z}, d[3] = {dir.x, dir.y, dir.z};
    for (const TrnTri& tri : tris) {
        double a[3] = {tri.v[0].x, tri.v[0].y, tri.v[0].z};
        double e1[3] = {tri.v[1].x - a[0], tri.v[1].y - a[1], tri.v[1].z - a[2]};
        double e2[3] = {tri.v[2].x - a[0], tri.v[2].y - a[1], tri.v[2].z - a[2]};
        // The upward normal has a negative z whichever way the corners run.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        if (n[2] > 0)
            n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
        if (n[0] * d[0] + n[1] * d[1] + n[2] * d[2] > 0)
            continue;
        double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::fabs(det) < 1e-12)
            continue;
        double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
        double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        if (u < 0 || u > 1)
            continue;
        double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
        double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        if (v < 0 || u + v > 1)
            continue;
        double at = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
        if (at >= 0 && at <= reach && (best < 0 || at < best))
            best = at;
    }
    if ((t->loadFlags & TRN_LOAD_FLOOR) && d[2] > 0) {
        double at = -o[2] / d[2];
        double x = o[0] + at * d[0], y = o[1] + at * d[1];
        const MathRect& m = t->mapRect;
        if (at >= 0 && at <= reach && x >= m.x0 && x < m.x1 && y >= m.y0 && y < m.y1 && (best < 0 || at < best))
            best = at;
    }
    return best;
}

struct RayCase {
    const char* name;
    uint32_t flags;
    uint32_t seed;
};

class TrnRayTest : public ::testing::TestWithParam<RayCase> {};

// Hit or miss agree, and the distance within 0.05 units and 1e-5 of it.
TEST_P(TrnRayTest, EqualsBruteForceOverTheCells) {
    const RayCase& rc = GetParam();
    TerrainInstance* t = TrnHillTerrain(2, 2, rc.seed, rc.flags);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    std::vector<TrnTri> tris = CellTriangles(t);
    std::mt19937 rng(rc.seed);
    const MathRect& m = t->mapRect;
    std::uniform_real_distribution<float> px(m.x0 - 800, m.x1 + 800), py(m.y0 - 800, m.y1 + 800),
        pz(-1500, 600), unit(-1, 1), reach(100, 9000);
    uint32_t hits = 0, misses = 0;
    for (int i = 0; i < 400; ++i) {
        Coord3f start = {px(rng), py(rng), pz(rng)};
        Coord3f dir = {unit(rng), unit(rng), i % 5 == 0 ? unit(rng) : std::fabs(unit(rng)) + 0.05f};
        float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        dir = {dir.x / len, dir.y / len, dir.z / len};
        float distance = reach(rng), asked = distance;
        uint32_t hit = TrnQuerySegment(t, start, dir, &distance);
        double expected = BruteRay(t, tris, start, dir, asked);
        std::string what = std::string(rc.name) + " ray " + std::to_string(i);
        if (expected < 0) {
            EXPECT_EQ(hit, 0u) << what << " hit at " << distance;
            EXPECT_EQ(distance, asked) << what;
            ++misses;
            continue;
        }
        ++hits;
        ASSERT_EQ(hit, 1u) << what << " missed, brute force at " << expected;
        EXPECT_NEAR(distance, expected, 0.05 + 1e-5 * expected) << what;
    }
    // The cases cover both answers.
    EXPECT_GT(hits, 100u);
    EXPECT_GT(misses, 50u);
    TrnDestroy(t);
}

INSTANTIATE_TEST_SUITE_P(Terrains, TrnRayTest,
                         ::testing::Values(RayCase{"hills", 0, 4}, RayCase{"hills on a floor", TRN_LOAD_FLOOR, 6}),
                         [](const auto& info) { return std::to_string(info.index); });

// The displayed surface's height at (x, y): the triangle holding it.
bool SurfaceZ(const std::vector<TrnTri>& tris, double x, double y, double* z) {
    for (const TrnTri& tri : tris) {
        if (!TrnPointInTri({x, y}, tri, 1e-3))
            continue;
        const Coord3f &a = tri.v[0], &b = tri.v[1], &c = tri.v[2];
        double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        double det = ux * vy - uy * vx;
        if (det == 0)
            continue;
        double s = ((x - a.x) * vy - (y - a.y) * vx) / det, r = (ux * (y - a.y) - uy * (x - a.x)) / det;
        *z = a.z + s * uz + r * vz;
        return true;
    }
    return false;
}

struct LinePoint {
    double t, z;
};

// Every crossing of the segment with a displayed triangle's edge, by t.
std::vector<LinePoint> BruteCrossings(const std::vector<TrnTri>& tris, Coord2f p0, Coord2f p1) {
    std::vector<LinePoint> out;
    double rx = (double)p1.x - p0.x, ry = (double)p1.y - p0.y;
    for (const TrnTri& tri : tris) {
        for (int k = 0; k < 3; ++k) {
            const Coord3f& a = tri.v[k];
            const Coord3f& b = tri.v[(k + 1) % 3];
            double ex = (double)b.x - a.x, ey = (double)b.y - a.y;
            double c = ex * ry - ey * rx;
            if (std::fabs(c) < 1e-9)
                continue;
            double qx = p0.x - a.x, qy = p0.y - a.y;
            double s = (qx * ry - qy * rx) / c, at = (qx * ey - qy * ex) / c;
            if (s >= 0 && s <= 1 && at >= 0 && at <= 1)
                out.push_back({at, a.z + s * ((double)b.z - a.z)});
        }
    }
    std::sort(out.begin(), out.end(), [](const LinePoint& a, const LinePoint& b) { return a.t < b.t; });
    return out;
}

// The profile's z at parameter t, between the vertices around it.
double ProfileZ(const std::vector<LinePoint>& profile, double t) {
    for (size_t i = 1; i < profile.size(); ++i) {
        if (t <= profile[i].t) {
            double span = profile[i].t - profile[i - 1].t;
            double f = span > 0 ? (t - profile[i - 1].t) / span : 0;
            return profile[i - 1].z + f * (profile[i].z - profile[i - 1].z);
        }
    }
    return profile.back().z;
}

// On random lines over the hills: every vertex lies on the line and on the
// displayed surface; every crossing of a displayed edge is on the profile
// within 2 units of height (the walk steps one unit past each crossing, so
// crossings closer than that merge); the profile starts at the line's start
// and ends within 4.2 units of its end (it stops once less than sqrt(10)
// units remain past the last crossing).
TEST(TrnLine, EqualsBruteForceOverTheDisplayedMesh) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 5);
    TrnBuildAround(t, TrnChunkCentre(t, 0, 0));
    std::vector<TrnTri> tris = TrnDisplayedTriangles(t);
    std::mt19937 rng(21);
    const MathRect& m = t->mapRect;
    std::uniform_real_distribution<float> px(m.x0 + 1, m.x1 - 1), py(m.y0 + 1, m.y1 - 1);
    for (int i = 0; i < 60; ++i) {
        Coord2f p0 = {px(rng), py(rng)}, p1 = {px(rng), py(rng)};
        std::string what = "line " + std::to_string(i);
        TArray<Coord3f> got;
        ASSERT_EQ(TrnQueryLine(t, p0, p1, &got), 1u) << what;
        double rx = (double)p1.x - p0.x, ry = (double)p1.y - p0.y, len = std::sqrt(rx * rx + ry * ry);
        std::vector<LinePoint> profile;
        for (uint32_t k = 0; k < got.Count(); ++k) {
            const Coord3f& v = got[k];
            double along = ((v.x - p0.x) * rx + (v.y - p0.y) * ry) / (len * len);
            double off = std::fabs((v.x - p0.x) * ry - (v.y - p0.y) * rx) / len;
            EXPECT_LT(off, 0.02) << what << " vertex " << k << " off the line";
            double z;
            ASSERT_TRUE(SurfaceZ(tris, v.x, v.y, &z)) << what << " vertex " << k;
            // The start is the highest point within a unit of it.
            if (k == 0) {
                z = INFINITY;
                for (const TrnTri& tri : tris)
                    z = std::fmin(z, TrnTriDiskMinZ(tri, v.x, v.y, 1.0));
            }
            EXPECT_NEAR(v.z, z, 0.02) << what << " vertex " << k;
            if (!profile.empty()) {
                EXPECT_GE(along, profile.back().t - 1e-6) << what << " vertex " << k << " goes back";
            }
            profile.push_back({along, v.z});
        }
        ASSERT_GE(profile.size(), 2u) << what;
        EXPECT_LT(profile.front().t * len, 0.01) << what;
        EXPECT_LT((1 - profile.back().t) * len, 4.2) << what;
        for (const LinePoint& c : BruteCrossings(tris, p0, p1)) {
            if (c.t * len < 2 || c.t > profile.back().t)
                continue;
            EXPECT_NEAR(ProfileZ(profile, c.t), c.z, 2.0) << what << " crossing at " << c.t * len;
        }
    }
    TrnDestroy(t);
}

// 2 x 2 chunks of hills whose top-left corner is (origin, origin).
TerrainInstance* HillsAt(float origin) {
    TerrainInstance* t = TrnCreate({origin, origin - 6144, origin + 6144, origin}, 0);
    for (uint32_t r = 0; r <= 64; ++r)
        for (uint32_t c = 0; c <= 64; ++c)
            t->mapMgr.heights.At(c, r) = TrnHillHeight(c, r, 9);
    TrnMapComputeAllBounds(&t->mapMgr);
    return t;
}

// Lines along the grid's rows, columns and diagonals run on triangle edges
// and through vertices, on a map near the origin and on one far from it: the
// profile is the displayed surface all along (from the first crossing: the
// start is the highest point within a unit) and ends at the line's end, also
// where that lies in the first triangle of a chunk the line has just entered.
TEST(TrnLine, FollowsTheSurfaceAlongEdgesAndThroughVertices) {
    struct Case {
        const char* name;
        float c0, r0, c1, r1;  // in samples
    };
    const Case cases[] = {
        {"along a row into the next chunk", 2, 10, 60, 10},
        {"along a column", 10, 2, 10, 60},
        {"along the cells' diagonals", 40, 2, 2, 40},
        {"along the diagonals, the far chunks", 62, 20, 20, 62},
        {"across the diagonals", 2, 2, 60, 60},
        {"ending just inside the next chunk", 57.9084f, 39.6255f, 57.9084f, 31.6255f},
    };
    for (float origin : {1000.0f, -250000.0f}) {
        TerrainInstance* t = HillsAt(origin);
        const MathRect rect = t->mapRect;
        TrnBuildAround(t, TrnChunkCentre(t, 1, 0));
        std::vector<TrnTri> tris = TrnDisplayedTriangles(t);
        for (const Case& c : cases) {
            std::string what = std::string(c.name) + " at " + std::to_string((int)origin);
            const Coord2f p0 = {rect.x0 + 96 * c.c0, rect.y1 - 96 * c.r0};
            const Coord2f p1 = {rect.x0 + 96 * c.c1, rect.y1 - 96 * c.r1};
            TArray<Coord3f> got;
            ASSERT_EQ(TrnQueryLine(t, p0, p1, &got), 1u) << what;
            double rx = (double)p1.x - p0.x, ry = (double)p1.y - p0.y, len = std::sqrt(rx * rx + ry * ry);
            std::vector<LinePoint> profile;
            for (uint32_t k = 0; k < got.Count(); ++k) {
                double along = ((got[k].x - p0.x) * rx + (got[k].y - p0.y) * ry) / (len * len);
                ASSERT_TRUE(profile.empty() || along >= profile.back().t - 1e-6) << what << " vertex " << k;
                profile.push_back({along, got[k].z});
            }
            ASSERT_GE(profile.size(), 3u) << what;
            EXPECT_LT((1 - profile.back().t) * len, 0.05) << what;
            for (double d = std::fmax(2.0, profile[1].t * len + 1); d <= len; d += 3) {
                double z;
                if (!SurfaceZ(tris, p0.x + rx * d / len, p0.y + ry * d / len, &z))
                    continue;
                ASSERT_NEAR(ProfileZ(profile, d / len), z, 0.05) << what << " at " << d;
            }
        }
        TrnDestroy(t);
    }
}

// Along the rows, columns and diagonals, and two across for one down (in
// samples: x right, rows down), which passes through every other corner.
const int kGridDirs[16][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1}, {1, 1},  {-1, -1}, {1, -1}, {-1, 1},
                              {2, 1}, {-2, 1}, {2, -1}, {-2, -1}, {1, 2}, {-1, 2},  {1, -2}, {-1, -2}};

// Lines along the grid's directions through the corner that four chunks
// share, and through chunk corners on the map's four edges (coming from off
// the map, or running along the edge): the walk goes on into the far chunk,
// whichever neighbour the tie at the corner rounds to, so the profile follows
// the surface across the corner and reaches the line's end (within the
// rounding of float positions far from the origin).
TEST(TrnLine, CrossesTheChunksCornerToItsEnd) {
    for (float origin : {1000.0f, -90000.0f, -250000.0f}) {
        TerrainInstance* t = HillsAt(origin);
        const MathRect rect = t->mapRect;
        TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
        std::vector<TrnTri> tris = TrnDisplayedTriangles(t);
        const int corners[5][2] = {{32, 32}, {0, 32}, {32, 0}, {64, 32}, {32, 64}};
        for (int i = 0; i < 5 * 16; ++i) {
            const int* corner = corners[i / 16];
            const int* d = kGridDirs[i % 16];
            for (int k : {1, 6, 15}) {
                const int j = 16 - k;
                const int c1 = corner[0] + j * d[0], r1 = corner[1] + j * d[1];
                // The end on the map.
                if (c1 < 0 || c1 > 64 || r1 < 0 || r1 > 64)
                    continue;
                const Coord2f p0 = {rect.x0 + 96.0f * (float)(corner[0] - k * d[0]),
                                    rect.y1 - 96.0f * (float)(corner[1] - k * d[1])};
                const Coord2f p1 = {rect.x0 + 96.0f * (float)c1, rect.y1 - 96.0f * (float)r1};
                const std::string what = "(" + std::to_string(d[0]) + ", " + std::to_string(d[1]) + ") from " +
                                         std::to_string(k) + " before (" + std::to_string(corner[0]) + ", " +
                                         std::to_string(corner[1]) + ") at " + std::to_string((int)origin);
                TArray<Coord3f> got;
                ASSERT_EQ(TrnQueryLine(t, p0, p1, &got), 1u) << what;
                const double rx = (double)p1.x - p0.x, ry = (double)p1.y - p0.y, len = std::sqrt(rx * rx + ry * ry);
                std::vector<LinePoint> profile;
                for (uint32_t v = 0; v < got.Count(); ++v) {
                    const double along = ((got[v].x - p0.x) * rx + (got[v].y - p0.y) * ry) / (len * len);
                    ASSERT_TRUE(profile.empty() || along >= profile.back().t - 1e-6) << what << " vertex " << v;
                    profile.push_back({along, got[v].z});
                }
                // One sample past a corner on the map's edge the line may
                // run along one drawn edge: its start and its end.
                ASSERT_GE(profile.size(), j == 1 ? 2u : 3u) << what;
                // The end lies on the surface (the flat fallback's does not).
                const Coord3f& last = got[got.Count() - 1];
                double zEnd;
                ASSERT_TRUE(SurfaceZ(tris, last.x, last.y, &zEnd)) << what;
                EXPECT_NEAR(last.z, zEnd, 0.05) << what;
                EXPECT_LT((1 - profile.back().t) * len, 0.5) << what;
                // Around the corner, which lies k / 16 of the way along (from
                // the first crossing: the start is the highest point within a
                // unit).
                for (double f = -0.04; f <= 0.0401; f += 0.01) {
                    const double at = k / 16.0 + f;
                    double z;
                    if (at * len < std::fmax(2.0, profile[1].t * len + 1) ||
                        !SurfaceZ(tris, p0.x + rx * at, p0.y + ry * at, &z))
                        continue;
                    EXPECT_NEAR(ProfileZ(profile, at), z, 0.05) << what << " at " << at * len;
                }
            }
        }
        TrnDestroy(t);
    }
}

// Rays from samples along the rows, columns and diagonals run on the cells'
// edges and through their corners, where a hit lies on two triangles' common
// boundary; rays two cells across for one down pass through every other
// corner. They meet the ground as brute force does, near the origin and far
// from it, whichever way the walk's ties round.
TEST(TrnSegment, RaysAlongTheGridEqualBruteForce) {
    for (float origin : {1000.0f, -90000.0f, -250000.0f}) {
        TerrainInstance* t = HillsAt(origin);
        std::vector<TrnTri> tris = CellTriangles(t);
        std::mt19937 rng(5);
        // Starts a few samples off the map too: those rays come in on the
        // map's edges at cell corners.
        std::uniform_int_distribution<int> sample(-8, 72);
        uint32_t hits = 0;
        for (int i = 0; i < 640; ++i) {
            const int* d = kGridDirs[i % 16];
            // One draw per statement: compilers order arguments differently.
            const int sc = sample(rng);
            const int sr = sample(rng);
            const Coord2f start = {origin + 96.0f * (float)sc, origin - 96.0f * (float)sr};
            Coord3f dir = {(float)d[0], (float)-d[1], 0.05f + 0.1f * (float)(i % 7)};
            const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            dir = {dir.x / len, dir.y / len, dir.z / len};
            float distance = 20000;
            const Coord3f from = {start.x, start.y, -700};
            const uint32_t hit = TrnQuerySegment(t, from, dir, &distance);
            const double expected = BruteRay(t, tris, from, dir, 20000);
            const std::string what = "ray " + std::to_string(i) + " at " + std::to_string((int)origin);
            if (hit != (expected >= 0 ? 1u : 0u)) {
                ADD_FAILURE() << what << ": hit " << hit << " at " << distance << ", brute force " << expected;
                continue;
            }
            if (hit) {
                EXPECT_NEAR(distance, expected, 0.05 + 1e-5 * expected) << what;
            }
            hits += hit;
        }
        EXPECT_GT(hits, 200u);
        TrnDestroy(t);
    }
}

TEST(TrnSegment, EdgeCases) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 4);
    const MathRect& m = t->mapRect;
    Coord3f s = TrnSamplePoint(t, 20, 20);
    float cx = s.x + 30, cy = s.y - 20;  // inside the cell's first triangle
    Coord3f tl = TrnSamplePoint(t, 20, 20), tr = TrnSamplePoint(t, 21, 20), bl = TrnSamplePoint(t, 20, 21);
    // Height of (TL, TR, BL) at (cx, cy): the plane through them.
    float ground = tl.z + (cx - tl.x) / 96.0f * (tr.z - tl.z) + (tl.y - cy) / 96.0f * (bl.z - tl.z);
    const Coord3f down = {0, 0, 1}, up = {0, 0, -1};
    struct Case {
        const char* name;
        Coord3f start, dir;
        float distance;
        uint32_t hit;
        float expected;  // the distance after
    };
    const Case cases[] = {
        {"vertical ray down", {cx, cy, ground - 500}, down, 1000, 1, 500},
        {"vertical ray on a chunk's top edge", {cx, m.y1 - 3072, -2000}, down, 5000, 1, -1},
        {"too short", {cx, cy, ground - 500}, down, 400, 0, 400},
        {"going up from below", {cx, cy, ground + 500}, up, 1000, 0, 1000},
        {"leaving the map", {m.x1 - 100, cy, -5000}, {1, 0, 0}, 30000, 0, 30000},
        {"entering the map", {m.x0 - 500, cy, ground - 200}, {0.6f, 0, 0.8f}, 30000, 1, -1},
        {"cut to 40,000", {m.x0 - 50000, cy, ground - 0.75f * 50500}, {0.8f, 0, 0.6f}, 100000, 0, 100000},
        {"not a number", {NAN, cy, ground - 500}, down, 1000, 0, 1000},
        {"direction not a number", {cx, cy, ground - 500}, {0, NAN, 1}, 1000, 0, 1000},
        {"distance not a number", {cx, cy, ground - 500}, down, NAN, 0, NAN},
        {"no distance", {cx, cy, ground - 500}, down, 0, 0, 0},
    };
    std::vector<TrnTri> tris = CellTriangles(t);
    for (const Case& c : cases) {
        float d = c.distance;
        EXPECT_EQ(TrnQuerySegment(t, c.start, c.dir, &d), c.hit) << c.name;
        if (c.expected >= 0)
            EXPECT_NEAR(d, c.expected, 0.01) << c.name;
        else if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(d)) << c.name;
        else
            EXPECT_NEAR(d, BruteRay(t, tris, c.start, c.dir, c.distance), 0.05) << c.name;
    }
    float at = 5;
    EXPECT_EQ(TrnQuerySegmentT(t, {cx, cy, 0}, {cx, cy, 0}, &at), 0u);
    EXPECT_EQ(at, 0.0f);
    EXPECT_EQ(TrnQuerySegmentT(t, {cx, cy, ground - 100}, {cx, cy, ground + 100}, &at), 1u);
    EXPECT_NEAR(at, 0.5f, 1e-4);
    EXPECT_DEATH(TrnQuerySegment(nullptr, s, down, &at), "terrain");
    TrnDestroy(t);

    // The floor at z = 0 over ground below it: met first, and only inside the
    // map rectangle.
    TerrainInstance* low = TrnCreate({0, 0, 3072, 3072}, TRN_LOAD_FLOOR);
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 32; ++c)
            low->mapMgr.heights.At(c, r) = 250.0f;
    TrnMapComputeAllBounds(&low->mapMgr);
    float d = 1000;
    EXPECT_EQ(TrnQuerySegment(low, {1000, 1000, -300}, down, &d), 1u);
    EXPECT_NEAR(d, 300, 0.01);
    // Going out of the map it meets the floor beyond the rectangle only.
    const float k = 0.70710678f;
    d = 10000;
    EXPECT_EQ(TrnQuerySegment(low, {3000, 1000, -2000}, {k, 0, k}, &d), 0u);
    EXPECT_EQ(d, 10000);
    // Without the flag the ground below is met.
    low->loadFlags = 0;
    d = 1000;
    EXPECT_EQ(TrnQuerySegment(low, {1000, 1000, -300}, down, &d), 1u);
    EXPECT_NEAR(d, 550, 0.01);
    TrnDestroy(low);

    // An empty terrain stands at -100 everywhere, met by a segment that
    // never reaches z = 0.
    TerrainInstance* empty = TrnCreate({0, 0, 3072, 3072}, 0);
    d = 250;
    EXPECT_EQ(TrnQuerySegment(empty, {500, 500, -300}, down, &d), 1u);
    EXPECT_NEAR(d, 200, 0.01);
    TrnDestroy(empty);
}

TEST(TrnLine, EdgeCases) {
    // Flat ground at 5: the start, the crossings of the cells' edges at 5,
    // the end.
    TerrainInstance* flat = TrnCreate({0, 0, 6144, 6144}, 0);
    for (uint32_t r = 0; r <= 64; ++r)
        for (uint32_t c = 0; c <= 64; ++c)
            flat->mapMgr.heights.At(c, r) = 5.0f;
    TrnMapComputeAllBounds(&flat->mapMgr);
    TrnBuildAround(flat, {1536, 4608});
    std::vector<TrnTri> tris = TrnDisplayedTriangles(flat);
    const Coord2f p0 = {150, 6000}, p1 = {2900, 4700};
    TArray<Coord3f> got;
    ASSERT_EQ(TrnQueryLine(flat, p0, p1, &got), 1u);
    std::vector<LinePoint> crossings = BruteCrossings(tris, p0, p1);
    ASSERT_GE(got.Count(), 2u);
    EXPECT_EQ(got[0].x, p0.x);
    EXPECT_EQ(got[0].y, p0.y);
    EXPECT_NEAR(got[got.Count() - 1].x, p1.x, 0.01);
    EXPECT_NEAR(got[got.Count() - 1].y, p1.y, 0.01);
    for (uint32_t i = 0; i < got.Count(); ++i)
        EXPECT_EQ(got[i].z, 5.0f) << i;
    // Crossings of a shared edge are one vertex.
    std::vector<double> distinct;
    for (const LinePoint& c : crossings)
        if (distinct.empty() || (c.t - distinct.back()) * std::hypot(p1.x - p0.x, p1.y - p0.y) > 1.0)
            distinct.push_back(c.t);
    EXPECT_EQ(got.Count(), distinct.size() + 2);

    // From outside, the profile starts where the line enters the map.
    TArray<Coord3f> entering;
    ASSERT_EQ(TrnQueryLine(flat, {-500, 5000}, {700, 5600}, &entering), 1u);
    ASSERT_GE(entering.Count(), 2u);
    EXPECT_EQ(entering[0].x, 0.0f);
    EXPECT_NEAR(entering[0].y, 5250.0f, 0.01);
    EXPECT_EQ(entering[0].z, 5.0f);
    EXPECT_NEAR(entering[entering.Count() - 1].x, 700.0f, 0.01);

    // Appended after what the array holds.
    TArray<Coord3f> more;
    more.Add({1, 2, 3});
    ASSERT_EQ(TrnQueryLine(flat, p0, p1, &more), 1u);
    EXPECT_EQ(more.Count(), got.Count() + 1);

    struct Case {
        const char* name;
        Coord2f p0, p1;
    };
    const Case flatEnds[] = {
        {"off the map", {-500, -500}, {-100, 7000}},
        {"not a number", {NAN, 100}, {300, 300}},
        {"end not a number", {100, 100}, {300, INFINITY}},
        {"no length", {100, 100}, {100, 100}},
    };
    for (const Case& c : flatEnds) {
        TArray<Coord3f> out;
        TrnQueryLine(flat, c.p0, c.p1, &out);
        ASSERT_EQ(out.Count(), 2u) << c.name;
        EXPECT_EQ(out[0].z, 0.0f) << c.name;
        EXPECT_EQ(out[1].z, 0.0f) << c.name;
        EXPECT_EQ(out[1].x, c.p1.x) << c.name;
    }
    TArray<Coord3f> out;
    EXPECT_EQ(TrnQueryLine(flat, {-500, -500}, {-100, 7000}, &out), 0u);
    EXPECT_DEATH(TrnQueryLine(flat, p0, p1, nullptr), "lineVertices");
    TrnDestroy(flat);
}

}  // namespace

namespace {

// Positions from far off (ten million units), beyond any, infinite or tiny: answered without a fault, lines
// always with at least their two ends, every vertex a number.
TEST(TrnSegment, ExtremeInputsAnswerSafely) {
    TerrainInstance* t = TrnHillTerrain(2, 2, 3, TRN_LOAD_FLOOR);
    TrnBuildAround(t, TrnChunkCentre(t, 1, 1));
    const float big = 1e7f, huge = 3e38f;
    const Coord2f ends[][2] = {
        {{-big, 2000}, {big, 2000}},   {{3000, -big}, {3000, big}},  {{-huge, -huge}, {huge, huge}},
        {{-INFINITY, 0}, {3000, 2000}}, {{3000, 2000}, {3000, 2000.0001f}}, {{1e-40f, 1e-40f}, {4000, 3000}},
    };
    // The first two cross the map from far off: a whole profile over it.
    for (const auto& e : ends) {
        TArray<Coord3f> out;
        uint32_t walked = TrnQueryLine(t, e[0], e[1], &out);
        ASSERT_GE(out.Count(), 2u);
        if (&e - ends < 2) {
            EXPECT_EQ(walked, 1u);
            EXPECT_GT(out.Count(), 40u) << e[0].x;
            EXPECT_LT(std::fmin(std::fabs(out[0].x - t->mapRect.x0), std::fabs(out[0].y - t->mapRect.y0)), 0.01)
                << out[0].x << " " << out[0].y;
        }
        for (uint32_t i = 0; i < out.Count(); ++i)
            EXPECT_TRUE(std::isfinite(out[i].z)) << e[0].x << " " << i;
        const Coord3f from = {e[0].x, e[0].y, -5000}, to = {e[1].x, e[1].y, 5000};
        float at = 0;
        if (TrnQuerySegmentT(t, from, to, &at)) {
            EXPECT_GE(at, 0.0f);
            EXPECT_LE(at, 1.0f);
        }
        const Coord3f dir = {0.6f, 0.0f, 0.8f};
        float d = huge;
        if (TrnQuerySegment(t, from, dir, &d)) {
            EXPECT_LE(d, 40000.0f);
        }
    }
    TrnDestroy(t);
}

}  // namespace
