// Collision outlines: the chunk as conversion reads it, what a client map
// keeps, and the vertices and edges handed to the path build.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/collision/collapi.h"
#include "engine/map/tests/maptestbytes.h"

namespace {

struct Point {
    int32_t x, y;
    uint8_t value;
};

std::vector<uint8_t> Chunk(const std::vector<std::vector<Point>>& shapes, int total = -1, uint8_t version = 0) {
    uint32_t held = 0;
    for (const auto& s : shapes)
        held += (uint32_t)s.size();
    MapTestBytes b;
    b.U32(COLLISION_SIGNATURE).U8(version).U16((uint16_t)shapes.size()).U16(total < 0 ? held : total);
    for (const auto& s : shapes) {
        b.U8((uint8_t)s.size());
        for (const Point& p : s)
            b.I32(p.x).I32(p.y).U8(p.value);
    }
    return b.out;
}

Collision* Parse(const std::vector<uint8_t>& bytes) {
    return CollisionImport((uint32_t)bytes.size(), bytes.data(), 1);
}

TEST(Collision, ParsesShapesInOrder) {
    Collision* c = Parse(Chunk({{{-5, 7, 1}, {10, -20, 0}}, {{3, 4, 2}}}));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->shapes.Count(), 2u);
    ASSERT_EQ(c->points.Count(), 3u);
    EXPECT_EQ(c->shapes[0]->index, 0u);
    EXPECT_EQ(c->shapes[0]->count, 2u);
    EXPECT_EQ(c->shapes[0]->first, 0u);
    EXPECT_EQ(c->shapes[1]->index, 1u);
    EXPECT_EQ(c->shapes[1]->first, 2u);
    EXPECT_EQ(c->shapes[1]->one, 1u);
    EXPECT_EQ(c->points[0].x, -5.0f);
    EXPECT_EQ(c->points[1].y, -20.0f);
    EXPECT_EQ(c->points[2].value, 2u);
    CollisionDestroy(c);

    Collision* none = Parse(Chunk({}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->shapes.Count(), 0u);
    CollisionDestroy(none);
}

TEST(Collision, AClientMapIsNotParsed) {
    const uint8_t junk[3] = {1, 2, 3};
    for (const std::vector<uint8_t>& bytes : {Chunk({{{1, 1, 1}}}), std::vector<uint8_t>(junk, junk + 3)}) {
        Collision* c = CollisionImport((uint32_t)bytes.size(), bytes.data(), 0);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->shapes.Count(), 0u);
        EXPECT_EQ(c->points.Count(), 0u);
        CollisionDestroy(c);
    }
}

TEST(Collision, BadChunksFail) {
    std::vector<uint8_t> truncated = Chunk({{{1, 2, 0}, {3, 4, 0}}});
    truncated.pop_back();
    std::vector<uint8_t> badSignature = Chunk({});
    badSignature[0] ^= 1;
    std::vector<uint8_t> shortHeader = Chunk({});
    shortHeader.resize(8);
    const std::vector<uint8_t> cases[] = {
        Chunk({{{1, 2, 0}, {3, 4, 0}}, {{5, 6, 0}}}, 2),  // more points than the total
        truncated,
        badSignature,
        Chunk({}, -1, 1),
        shortHeader,
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Parse(cases[i]), nullptr) << i;
}

TEST(Collision, PathBuildVerticesAndEdges) {
    Collision* c = Parse(Chunk({{{0, 0, 0}, {10, 0, 1}, {10, 10, 0}, {0, 10, 2}}, {{50, 50, 3}}}));
    ASSERT_TRUE(c);
    TArray<CollisionPathVertex> vertices;
    TArray<CollisionPathPoint> edges;
    CollisionAddToPathBuild(c, &vertices, &edges);
    struct Want {
        float x, y;
        uint32_t flags;
        uint16_t edge;
    };
    const Want want[] = {
        {0, 0, 0, 0},
        {10, 0, 0xc, 0x8000},
        {10, 10, 0, 0},
        {0, 10, 0x14 | 2, 0x8001},
        {50, 50, 0xc | 0x14 | 2, 0x8002},
    };
    ASSERT_EQ(vertices.Count(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(vertices[i].x, want[i].x) << i;
        EXPECT_EQ(vertices[i].y, want[i].y) << i;
        EXPECT_EQ(vertices[i].flags, want[i].flags) << i;
        EXPECT_EQ(vertices[i].edge, want[i].edge) << i;
        EXPECT_EQ(vertices[i].zero[0] | vertices[i].zero[1] | vertices[i].pad, 0u) << i;
    }
    // Each opened edge is closed by the next point; one opened by a shape's
    // last point closes on that shape's first.
    const CollisionPathPoint wantEdges[] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}, {50, 50}, {50, 50}};
    ASSERT_EQ(edges.Count(), std::size(wantEdges));
    for (size_t i = 0; i < std::size(wantEdges); ++i) {
        EXPECT_EQ(edges[i].x, wantEdges[i].x) << i;
        EXPECT_EQ(edges[i].y, wantEdges[i].y) << i;
    }
    CollisionDestroy(c);

    CollisionAddToPathBuild(nullptr, &vertices, &edges);
    EXPECT_EQ(vertices.Count(), std::size(want));
    static_assert(sizeof(CollisionPathVertex) == 24);
}

}  // namespace
