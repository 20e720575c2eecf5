// The debug display's shapes from collision data: hull faces against
// qhull's half-space intersection, and the path quads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <array>
#include <sstream>
#include <string>

#include "engine/model/mdldebughull.h"

namespace {

size_t Triangles(const std::vector<float>& planes) {
    ModelHullFaces f;
    ModelDebugHullFaces(planes.data(), (uint32_t)(planes.size() / 4), &f);
    return f.indices.size() / 3;
}

// A tetrahedron around the origin: inside is n.p + d < 0.
std::vector<float> Tetrahedron(float scale) {
    const float k = 1.0f / std::sqrt(3.0f);
    std::vector<float> p = {k, k, k, -10, -k, -k, k, -10, -k, k, -k, -10, k, -k, -k, -10};
    for (float& v : p)
        v *= scale;
    return p;
}

TEST(ModelDebugHull, FacesOfTetrahedraAndExcludedPlanes) {
    EXPECT_EQ(Triangles(Tetrahedron(1)), 4u);
    // Planes of another length are the same planes.
    ModelHullFaces unit, long3;
    std::vector<float> a = Tetrahedron(1), b = Tetrahedron(3);
    ModelDebugHullFaces(a.data(), 4, &unit);
    ModelDebugHullFaces(b.data(), 4, &long3);
    ASSERT_EQ(unit.positions.size(), long3.positions.size());
    for (size_t i = 0; i < unit.positions.size(); ++i)
        EXPECT_NEAR(unit.positions[i], long3.positions[i], 1e-3f);
    for (size_t i = 0; i < long3.normals.size(); i += 3)
        EXPECT_NEAR(std::hypot(long3.normals[i], long3.normals[i + 1], long3.normals[i + 2]), 1.0f, 1e-5f);
    // x < 0 and x > 10 exclude each other: neither leaves a face; a plane
    // without a direction is left out.
    EXPECT_EQ(Triangles({1, 0, 0, 0, -1, 0, 0, 10}), 0u);
    EXPECT_EQ(Triangles({0, 0, 0, 5}), 0u);
    // A single plane is its whole square, two triangles.
    EXPECT_EQ(Triangles({0, 0, 1, 0}), 2u);
    // A plane given twice, at another length, is one face.
    std::vector<float> twice = Tetrahedron(1);
    twice.insert(twice.end(), {3 * twice[0], 3 * twice[1], 3 * twice[2], 3 * twice[3]});
    EXPECT_EQ(Triangles(twice), 4u);
}

// qhull's intersection of half-spaces (n.p + d <= 0) about an interior
// point: its vertices and the indices of the half-spaces that bound it.
struct Qhull {
    std::vector<float> vertices;
    std::vector<int> facets;
};

std::string RunQhalf(const std::string& options, const std::vector<float>& planes, const float interior[3]) {
    const std::string in = testing::TempDir() + "qhalf-in-" + std::to_string(getpid());
    {
        std::ofstream f(in);
        f.precision(9);
        f << "3 1\n" << interior[0] << " " << interior[1] << " " << interior[2] << "\n4\n" << planes.size() / 4 << "\n";
        for (size_t i = 0; i < planes.size(); i += 4)
            f << planes[i] << " " << planes[i + 1] << " " << planes[i + 2] << " " << planes[i + 3] << "\n";
    }
    FILE* pipe = popen(("qhalf " + options + " < '" + in + "'").c_str(), "r");
    std::string text;
    if (!pipe)
        return text;
    char buffer[4096];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, got);
    const int status = pclose(pipe);
    std::remove(in.c_str());
    return status == 0 ? text : std::string();
}

Qhull Qhalf(const std::vector<float>& planes, const float interior[3]) {
    Qhull q;
    std::istringstream points(RunQhalf("Fp", planes, interior));
    int dim = 0, count = 0;
    points >> dim >> count;
    EXPECT_EQ(dim, 3);
    q.vertices.resize(3 * (size_t)std::max(count, 0));
    for (float& v : q.vertices)
        points >> v;
    std::istringstream extreme(RunQhalf("Fx", planes, interior));
    extreme >> count;
    q.facets.resize((size_t)std::max(count, 0));
    for (int& k : q.facets)
        extreme >> k;
    return q;
}

// Random tangent planes around a random centre (with the six of a box, so
// that the hull is bounded) against qhull: the same vertices, and a face on
// each plane qhull keeps, on no other, once. Some sets repeat a plane, at
// another length or exactly, or add one that bounds nothing.
TEST(ModelDebugHull, HullsEqualQhullsHalfSpaceIntersection) {
    if (system("command -v qhalf >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "qhalf (qhull-bin) is not installed";
    std::mt19937 random(72);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> distance(50, 100), place(-500, 500);
    std::uniform_real_distribution<float> length(0.25f, 4.0f);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const float centre[3] = {round ? place(random) : 0, round ? place(random) : 0, round ? place(random) : 0};
        // A plane n.p + d = 0 at distance r from the centre, facing out.
        std::vector<float> planes;
        auto add = [&](const float n[3], float r) {
            const float d = -(n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2]) - r;
            planes.insert(planes.end(), {n[0], n[1], n[2], d});
        };
        for (int axis = 0; axis < 6; ++axis) {
            float n[3] = {};
            n[axis / 2] = axis % 2 ? -1.0f : 1.0f;
            add(n, 120.0f);
        }
        for (int k = 0; k < 12; ++k) {
            float n[3] = {normal(random), normal(random), normal(random)};
            const float l = std::hypot(n[0], n[1], n[2]);
            for (float& c : n)
                c /= l;
            add(n, distance(random));
        }
        if (round % 3 == 1) {
            // The first random plane again, and one wholly outside the box.
            planes.insert(planes.end(), planes.begin() + 24, planes.begin() + 28);
            const float n[3] = {0.6f, 0.0f, 0.8f};
            add(n, 400.0f);
        }
        const Qhull theirs = Qhalf(planes, centre);
        ASSERT_FALSE(theirs.vertices.empty());
        ASSERT_FALSE(theirs.facets.empty());

        // Ours take the planes at other lengths: the same half-spaces.
        std::vector<float> scaled = planes;
        for (size_t i = 0; i < scaled.size(); i += 4) {
            const float l = length(random);
            for (int c = 0; c < 4; ++c)
                scaled[i + c] *= l;
        }
        if (round % 3 == 2)  // the last plane twice, exactly
            scaled.insert(scaled.end(), scaled.end() - 4, scaled.end());
        ModelHullFaces ours;
        ModelDebugHullFaces(scaled.data(), (uint32_t)(scaled.size() / 4), &ours);
        auto near = [](const float* a, const float* b) {
            return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]) < 0.05f;
        };
        const size_t count = theirs.vertices.size() / 3;
        for (size_t k = 0; k < count; ++k) {
            bool found = false;
            for (size_t v = 0; v < ours.positions.size() && !found; v += 3)
                found = near(&theirs.vertices[3 * k], &ours.positions[v]);
            EXPECT_TRUE(found) << "qhull vertex " << k;
        }
        for (size_t v = 0; v < ours.positions.size(); v += 3) {
            bool found = false;
            for (size_t k = 0; k < count && !found; ++k)
                found = near(&theirs.vertices[3 * k], &ours.positions[v]);
            EXPECT_TRUE(found) << "our vertex " << v / 3;
        }
        // Faces: each triangle fan starts at its face's first vertex; its
        // plane is the normal through that vertex.
        std::vector<size_t> firsts;
        for (size_t t = 0; t < ours.indices.size(); t += 3)
            if (firsts.empty() || firsts.back() != ours.indices[t])
                firsts.push_back(ours.indices[t]);
        EXPECT_EQ(firsts.size(), theirs.facets.size());
        std::vector<int> matched;
        for (size_t first : firsts) {
            const float* n = &ours.normals[3 * first];
            const float* p = &ours.positions[3 * first];
            int plane = -1;
            for (int k : theirs.facets) {
                const float* q = &planes[4 * (size_t)k];
                const float l = std::hypot(q[0], q[1], q[2]);
                const float m[3] = {q[0] / l, q[1] / l, q[2] / l};
                const float side = (m[0] * p[0] + m[1] * p[1] + m[2] * p[2]) + q[3] / l;
                if (near(n, m) && std::fabs(side) < 0.05f)
                    plane = k;
            }
            EXPECT_NE(plane, -1) << "our face at vertex " << first;
            matched.push_back(plane);
        }
        std::sort(matched.begin(), matched.end());
        EXPECT_EQ(std::unique(matched.begin(), matched.end()) - matched.begin(), (ptrdiff_t)matched.size())
            << "a plane has two faces";
    }
}

std::vector<uint8_t> Records(const std::vector<std::array<float, 5>>& points) {
    // Each: flags, kind, x, y, z.
    std::vector<uint8_t> out;
    for (const auto& p : points) {
        uint8_t r[16] = {0, (uint8_t)p[0], (uint8_t)p[1], 0};
        for (int c = 0; c < 3; ++c)
            memcpy(r + 4 + 4 * c, &p[2 + c], 4);
        out.insert(out.end(), r, r + 16);
    }
    return out;
}

TEST(ModelDebugHull, PathChainsBecomeWallsStripsAndSquares) {
    // A chain of three kind-0 points, a lone point, a kind-1 pair, and a
    // dangling start at the end.
    std::vector<uint8_t> r = Records({{0, 0, 0, 0, 0},
                                      {0, 0, 100, 0, 0},
                                      {MODEL_SHAPE_CHAIN_END, 0, 100, 50, -10},
                                      {MODEL_SHAPE_LONE, 0, 7, 8, 9},
                                      {0, 1, 0, 0, 0},
                                      {MODEL_SHAPE_CHAIN_END, 1, 0, 30, 0},
                                      {0, 0, 1, 1, 1}});
    ModelDebugPaths p;
    EXPECT_TRUE(ModelDebugPathQuads(r.data(), r.size() / 16, &p));
    EXPECT_EQ(p.walls[0].indices.size(), 12u);
    EXPECT_EQ(p.walls[1].indices.size(), 6u);
    EXPECT_EQ(p.flat[0].indices.size(), 12u);
    EXPECT_EQ(p.flat[1].indices.size(), 6u);
    EXPECT_EQ(p.flat[2].indices.size(), 6u);
    // The first wall: a 100 below and above, at the points.
    const std::vector<float>& w = p.walls[0].positions;
    EXPECT_EQ(std::vector<float>(w.begin(), w.begin() + 12),
              (std::vector<float>{0, 0, -100, 0, 0, 100, 100, 0, 100, 100, 0, -100}));
    // Kind 1: 25 below, none above.
    EXPECT_EQ(p.walls[1].positions[2], -25.0f);
    EXPECT_EQ(p.walls[1].positions[5], 0.0f);
    // Strips 10 either side across the segment.
    const std::vector<float>& f = p.flat[0].positions;
    EXPECT_EQ(std::vector<float>(f.begin(), f.begin() + 6), (std::vector<float>{0, -10, 0, 0, 10, 0}));
    EXPECT_EQ(p.flat[1].positions[0], 5.0f);
    // The lone point's square of side 40.
    EXPECT_EQ(std::vector<float>(p.flat[2].positions.begin(), p.flat[2].positions.begin() + 3),
              (std::vector<float>{-13, -12, 9}));
    ModelDebugPaths none;
    EXPECT_FALSE(ModelDebugPathQuads(r.data(), 6, &none));
}

}  // namespace
