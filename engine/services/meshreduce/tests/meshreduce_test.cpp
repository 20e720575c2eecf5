/*
 * Tests the adjacency builder and both reducers on small hand-made meshes and on generated height
 * fields. A field is filled on construction, its adjacency is built from the same vertex and index
 * arrays, and both go to a reducer that appends surviving triangles to a vector. That vector still
 * indexes the field's own vertices, so the checks look corners up there to measure height error,
 * area and which vertices remain. The final test runs meshoptimizer on the same input to give the
 * error figures a yardstick.
 */
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "engine/gr/grfvf.h"
#include "engine/services/meshreduce/meshreduce.h"
#include "engine/services/meshreduce/meshreduceadj.h"

namespace {

// Position and one texture pair per vertex.
struct Vert {
    // The position has to come first: the adjacency builder reads three floats at the start of
    // each stride.
    float x, y, z, u, v;
};
// Describes the layout of Vert to the reducers, so the two have to change together.
constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

// A height field of n x n vertices over [0, n-1]^2, two triangles a cell.
struct Grid {
    uint32_t n;
    std::vector<Vert> verts;
    std::vector<uint16_t> indices;

    // The size has to be at least 2, since texture coordinates divide by n - 1, and at most 256,
    // since n * n vertices are numbered in 16 bits.
    Grid(uint32_t size, float (*height)(float, float)) : n(size) {
        for (uint32_t j = 0; j < n; ++j)
            for (uint32_t i = 0; i < n; ++i)
                verts.push_back({(float)i, (float)j, height((float)i, (float)j), i / (float)(n - 1),
                                 j / (float)(n - 1)});
        for (uint32_t j = 0; j + 1 < n; ++j)
            for (uint32_t i = 0; i + 1 < n; ++i) {
                uint16_t a = (uint16_t)(j * n + i), b = (uint16_t)(a + 1), c = (uint16_t)(a + n), d = (uint16_t)(c + 1);
                // Both triangles wind counter-clockwise seen from +z, giving positive signed
                // areas. The diagonal runs d to a in the first and a to d in the second; the
                // builder finds neighbours by looking up the reversed edge. With n = 9 the first
                // cell gives 0, 1, 10 and 0, 10, 9.
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
    MeshReduceAdjacency Adjacency() const {
        MeshReduceAdjacency adj;
        // Grid points lie at least 1 apart, so a tolerance of 0.1 welds none of them, and the
        // field has no shared groups.
        MeshReduceBuildAdjacency(sizeof(Vert), (uint32_t)verts.size(), verts.data(), (uint32_t)indices.size(),
                                 indices.data(), 0.1f, &adj);
        return adj;
    }
    // The largest height difference between the field's vertices and the
    // reduced surface above them.
    float Error(const std::vector<uint16_t>& reduced) const {
        float worst = 0;
        for (const Vert& p : verts) {
            // Stays infinite when no triangle covers the vertex, so a hole in the reduced surface
            // fails any finite bound on the result.
            float best = INFINITY;
            for (size_t t = 0; t + 2 < reduced.size(); t += 3) {
                const Vert &a = verts[reduced[t]], &b = verts[reduced[t + 1]], &c = verts[reduced[t + 2]];
                // Twice the signed area of the triangle projected onto the xy plane, and the
                // divisor of the weights below. A triangle that projects to almost nothing is
                // skipped.
                float d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
                if (std::fabs(d) < 1e-9f)
                    continue;
                float l1 = ((b.y - c.y) * (p.x - c.x) + (c.x - b.x) * (p.y - c.y)) / d;
                float l2 = ((c.y - a.y) * (p.x - c.x) + (a.x - c.x) * (p.y - c.y)) / d;
                float l3 = 1 - l1 - l2;
                // The small negative margin keeps vertices lying exactly on an edge from being
                // lost to rounding in the triangles on both sides.
                if (l1 < -1e-4f || l2 < -1e-4f || l3 < -1e-4f)
                    continue;
                // Where several triangles cover the vertex, the one nearest in height counts.
                best = std::min(best, std::fabs(l1 * a.z + l2 * b.z + l3 * c.z - p.z));
            }
            worst = std::max(worst, best);
        }
        return worst;
    }
};

float Flat(float, float) {
    return 0;
}
float Hill(float x, float y) {
    // Heights stay within -3 and 3, which is where the bound of the last test comes from.
    return 3.0f * std::sin(x * 0.4f) * std::cos(y * 0.3f);
}

std::set<uint16_t> Used(const std::vector<uint16_t>& list) {
    return std::set<uint16_t>(list.begin(), list.end());
}

TEST(MeshReduceAdjacency, WeldsSeamCopiesAndFindsNeighbours) {
    // Two triangles over one edge; the second uses copies of the shared
    // corners (other texture coordinates).
    std::vector<Vert> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 0, 0, 0.5f, 0},
                           {0, 1, 0, 0, 0.5f}, {1, 1, 0, 1, 1}};
    std::vector<uint16_t> idx = {0, 1, 2, 3, 5, 4};
    MeshReduceAdjacency adj;
    MeshReduceBuildAdjacency(sizeof(Vert), 6, v.data(), 6, idx.data(), 0.1f, &adj);
    // By vertex number no edge has a reversed partner: triangle 0 has 1 -> 2, but triangle 1 has 4
    // -> 3. Welding 1 with 3 and 2 with 4 makes these two opposite.
    EXPECT_EQ(adj.adjacent, std::vector<uint32_t>(6, MESHREDUCE_NONE));
    EXPECT_EQ(adj.weldedAdjacent[1], 1u);  // slot 1 of triangle 0: 1 -> 2
    EXPECT_EQ(adj.weldedAdjacent[5], 0u);  // slot 2 of triangle 1: 4 -> 3
    EXPECT_EQ(adj.weldedAdjacent[0], MESHREDUCE_NONE);
    // Groups in creation order, the latest member first.
    EXPECT_EQ(adj.sharedGroups, (std::vector<uint16_t>{2, 3, 1, 2, 4, 2}));
}

TEST(MeshReduce, NothingBelowAZeroLimitOrWhenEverythingIsPinned) {
    Grid g(8, Hill);
    MeshReduceAdjacency adj = g.Adjacency();
    std::vector<uint16_t> out;
    MeshReduceToCost(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(), g.indices.data(), 0,
                     nullptr, &adj, 0.0f, 100, 100, &out);
    // Compares the order as well: with no collapse the triangles come out exactly as they went in.
    EXPECT_EQ(out, g.indices);
    std::vector<uint16_t> all(g.verts.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = (uint16_t)i;
    // The reducers append, so the earlier result has to go before the vector is used again. The
    // huge limit below leaves pinning as the only thing that holds collapses back.
    out.clear();
    MeshReduceToCost(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(), g.indices.data(),
                     (uint32_t)all.size(), all.data(), &adj, 1e30f, 100, 100, &out);
    EXPECT_EQ(out, g.indices);
}

TEST(MeshReduce, FlatFieldShrinksAndPinnedVerticesStayPut) {
    Grid g(9, Flat);
    MeshReduceAdjacency adj = g.Adjacency();
    // Vertex 40 is row 4, column 4 of the 9 x 9 field, its centre; 0 and 8 are the ends of the
    // first row.
    std::vector<uint16_t> pinned = {40, 0, 8};
    std::vector<uint16_t> out;
    MeshReduceToCost(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(), g.indices.data(),
                     (uint32_t)pinned.size(), pinned.data(), &adj, 0.5f, 100, 100, &out);
    ASSERT_EQ(out.size() % 3, 0u);
    EXPECT_LT(out.size(), g.indices.size());
    EXPECT_GT(out.size(), 0u);
    // Every corner is an input vertex, and a pinned vertex keeps its place
    // in every triangle that survives.
    std::set<uint16_t> input = Used(g.indices);
    for (uint16_t i : out)
        EXPECT_TRUE(input.count(i));
    EXPECT_TRUE(Used(out).count(40));
    // A flat field stays flat and covers the same square.
    EXPECT_LT(g.Error(out), 1e-4f);
    float area = 0;
    for (size_t t = 0; t < out.size(); t += 3) {
        const Vert &a = g.verts[out[t]], &b = g.verts[out[t + 1]], &c = g.verts[out[t + 2]];
        // Signed areas add up to the area inside the outline, 8 x 8 = 64 here. Overlapping folds
        // cancel out, so the sum guards the border and not the winding of single triangles.
        area += 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    EXPECT_NEAR(area, 64.0f, 1e-3f);
}

TEST(MeshReduce, PinnedVerticesNeverMove) {
    Grid g(10, Hill);
    MeshReduceAdjacency adj = g.Adjacency();
    std::vector<uint16_t> pinned;
    for (uint16_t i = 0; i < g.verts.size(); i += 7)
        pinned.push_back(i);
    std::vector<uint16_t> out;
    MeshReduceByCollapses(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(),
                          g.indices.data(), (uint32_t)pinned.size(), pinned.data(), &adj, 40, 100, 100, &out);
    EXPECT_LT(out.size(), g.indices.size());
    // A pinned vertex is never collapsed away: each one is still a corner.
    std::set<uint16_t> used = Used(out);
    for (uint16_t p : pinned)
        EXPECT_TRUE(used.count(p)) << p;
    // Pinning the border of a bumpy field keeps its outline: the reduced
    // surface still covers the whole square.
    std::vector<uint16_t> border;
    for (uint16_t i = 0; i < g.verts.size(); ++i) {
        uint32_t x = i % g.n, y = i / g.n;
        if (x == 0 || y == 0 || x == g.n - 1 || y == g.n - 1)
            border.push_back(i);
    }
    out.clear();
    // Asks for (162 - 20) / 2 = 71 collapses, though only 64 of the 100 vertices are off the
    // border. The reducer therefore has to stop early instead of touching a pinned vertex.
    MeshReduceByCollapses(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(),
                          g.indices.data(), (uint32_t)border.size(), border.data(), &adj, 20, 100, 100, &out);
    float area = 0;
    for (size_t t = 0; t < out.size(); t += 3) {
        const Vert &a = g.verts[out[t]], &b = g.verts[out[t + 1]], &c = g.verts[out[t + 2]];
        area += 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    EXPECT_NEAR(area, 81.0f, 1e-3f);
    used = Used(out);
    for (uint16_t p : border)
        EXPECT_TRUE(used.count(p)) << p;
}

TEST(MeshReduce, CollapseCountFollowsTheTarget) {
    Grid g(12, Hill);
    MeshReduceAdjacency adj = g.Adjacency();
    uint32_t triangles = (uint32_t)g.indices.size() / 3;
    std::vector<uint16_t> out;
    MeshReduceByCollapses(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(),
                          g.indices.data(), 0, nullptr, &adj, triangles / 2, 100, 100, &out);
    // Each interior collapse removes two triangles.
    EXPECT_LE(out.size() / 3, triangles);
    // The field has 242 triangles and the target is 121, so at most 60 collapses are made. At two
    // triangles each that leaves 122; a collapse along the border removes just one and leaves
    // more, hence no tight upper bound.
    EXPECT_GE(out.size() / 3, triangles / 2 - 2);
    EXPECT_LT(out.size() / 3, triangles);
}

TEST(MeshReduce, TwinTrianglesShareAFaceButBothSurvive) {
    std::vector<Vert> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    std::vector<uint16_t> idx = {0, 1, 2, 0, 1, 2};
    MeshReduceAdjacency adj;
    // Both triangles run their edges in the same direction, so neither is found as the other's
    // neighbour.
    MeshReduceBuildAdjacency(sizeof(Vert), 3, v.data(), 6, idx.data(), 0.1f, &adj);
    std::vector<uint16_t> out;
    MeshReduceToCost(FVF, 3, v.data(), 6, idx.data(), 0, nullptr, &adj, 0.0f, 100, 100, &out);
    EXPECT_EQ(out, idx);
}

// The error left at a few triangle counts, beside the independent
// simplifier's, for a reader of the test log; both must stay within the
// field's height.
TEST(MeshReduce, ErrorBesideAnIndependentSimplifier) {
    Grid g(24, Hill);
    MeshReduceAdjacency adj = g.Adjacency();
    uint32_t triangles = (uint32_t)g.indices.size() / 3;
    for (uint32_t target : {triangles * 3 / 4, triangles / 2, triangles / 4}) {
        std::vector<uint16_t> ours;
        MeshReduceByCollapses(FVF, (uint32_t)g.verts.size(), g.verts.data(), (uint32_t)g.indices.size(),
                              g.indices.data(), 0, nullptr, &adj, target, 100, 100, &ours);
        // meshoptimizer takes 32-bit indices, and its output buffer is sized for the worst case,
        // the full input count.
        std::vector<uint32_t> in(g.indices.begin(), g.indices.end()), theirs32(in.size());
        float theirError = 0;
        // The target is an index count, not a triangle count, taken from our result so that both
        // are compared at a similar size. It may stop above that target, which is why its own
        // count is printed.
        size_t n = meshopt_simplify(theirs32.data(), in.data(), in.size(), &g.verts[0].x, g.verts.size(),
                                    sizeof(Vert), (size_t)(ours.size()), 1.0f, 0, &theirError);
        std::vector<uint16_t> theirs(theirs32.begin(), theirs32.begin() + n);
        float a = g.Error(ours), b = g.Error(theirs);
        printf("triangles %zu: error %.4f; meshoptimizer at %zu triangles: %.4f\n", ours.size() / 3, a, n / 3, b);
        // Also fails if any vertex of the field is left uncovered, as the error is then infinite.
        EXPECT_LT(a, 3.0f);
        EXPECT_LT(b, 3.0f);
    }
}

}  // namespace
