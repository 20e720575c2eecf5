// Collision outlines: the chunk as conversion reads it, what a client map
// keeps, and the vertices and edges handed to the path build.
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/collision/collapi.h"
#include "engine/map/mappath.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/tests/maptestbytes.h"

namespace {

// Holds whole numbers because the chunk stores signed 32-bit coordinates; the floats that the
// tests compare with are made by the import.
struct Point {
    int32_t x, y;
    uint8_t value;
};

// Writes the signature, version byte, shape count and total point count, then for each shape a
// count byte and 9 bytes per point. One shape of two points takes 9 + 1 + 2 * 9 = 28 bytes. A
// negative total stands for the real sum, while any other is written as given, so a case can claim
// fewer points than follow. The count byte limits a shape to 255 points.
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

// Passes 1 as the last argument, which makes the import read the outlines; with 0 it returns an
// empty object. The result is the caller's to destroy, and null means the chunk was refused.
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
    // All shapes share one point array, so the second shape starts at 2, right after the two
    // points of the first.
    EXPECT_EQ(c->shapes[1]->index, 1u);
    EXPECT_EQ(c->shapes[1]->first, 2u);
    EXPECT_EQ(c->shapes[1]->one, 1u);
    EXPECT_EQ(c->points[0].x, -5.0f);
    EXPECT_EQ(c->points[1].y, -20.0f);
    EXPECT_EQ(c->points[2].value, 2u);
    CollisionDestroy(c);

    // A chunk with a header and no shapes is valid: it gives an empty object, not null.
    Collision* none = Parse(Chunk({}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->shapes.Count(), 0u);
    CollisionDestroy(none);
}

// With 0 as the last argument the content does not matter: a good chunk and three junk bytes, too
// few even for the signature, both give an empty object rather than null.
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
    // Each case breaks one thing only, so a null result points at the one check concerned. Here
    // the value byte of the last point is missing.
    std::vector<uint8_t> truncated = Chunk({{{1, 2, 0}, {3, 4, 0}}});
    truncated.pop_back();
    std::vector<uint8_t> badSignature = Chunk({});
    badSignature[0] ^= 1;
    std::vector<uint8_t> shortHeader = Chunk({});
    // A header takes 4 + 1 + 2 + 2 = 9 bytes, so 8 cut the total point count in half.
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
    // Bit 0 of a point's value gives 0xc, bit 1 gives 0x14, and the last point of a shape adds 2.
    // The value 3 on a shape's only point therefore gives all three. Edge ids count up from 0x8000
    // across shapes, one per point with value bits, even when both bits are set; other points have
    // 0.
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
        // The OR is zero only if all three fields are, so one check covers both spare words and
        // the padding.
        EXPECT_EQ(vertices[i].zero[0] | vertices[i].zero[1] | vertices[i].pad, 0u) << i;
    }
    // Each opened edge is closed by the next point; one opened by a shape's
    // last point closes on that shape's first.
    const CollisionPathPoint wantEdges[] = {{10, 0}, {10, 10}, {0, 10}, {0, 0}, {50, 50}, {50, 50}};
    // Edge n has its ends at 2n and 2n + 1, so three edges make six points. The shape of a single
    // point closes on itself, which gives 50, 50 twice.
    ASSERT_EQ(edges.Count(), std::size(wantEdges));
    for (size_t i = 0; i < std::size(wantEdges); ++i) {
        EXPECT_EQ(edges[i].x, wantEdges[i].x) << i;
        EXPECT_EQ(edges[i].y, wantEdges[i].y) << i;
    }
    CollisionDestroy(c);

    // The arrays still hold the five vertices from above, so an unchanged count shows that null
    // neither adds nor clears.
    CollisionAddToPathBuild(nullptr, &vertices, &edges);
    EXPECT_EQ(vertices.Count(), std::size(want));
    static_assert(sizeof(CollisionPathVertex) == 24);
}

// The records the path build walks: the outlines' vertices as polylines of
// the terrain's map, an edge a one-way portal within it keyed by its id.
TEST(Collision, OutlinesAreThePathBuildsFirstRecords) {
    struct Want {
        float x, y;
        uint32_t flags;
        uint16_t key;
    };
    // Lists the records one shape after another, and the portal points in pairs: where a gate
    // opens, then where it closes.
    struct Case {
        const char* name;
        std::vector<std::vector<Point>> shapes;
        std::vector<Want> records;
        std::vector<Coord2f> portalPoints;
    };
    // Flags and keys follow the same rules as in the test above: 2 ends a shape, 0xc and 0x14 come
    // from the value bits, and keys start at 0x8000. In the last case the gate at 30, 20 is opened
    // by its shape's last point, so it closes back on 20, 20.
    const Case cases[] = {
        {"no shapes", {}, {}, {}},
        {"an open wall", {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}}, {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 2, 0}}, {}},
        {"a gate in a closed room",
         {{{0, 0, 0}, {40, 0, 1}, {40, 40, 0}, {0, 40, 0}, {0, 0, 0}}},
         {{0, 0, 0, 0}, {40, 0, 0xc, 0x8000}, {40, 40, 0, 0}, {0, 40, 0, 0}, {0, 0, 2, 0}},
         {{40, 0}, {40, 40}}},
        {"gates of both ways in two shapes, the last closing on the first",
         {{{0, 0, 2}, {5, 5, 0}}, {{20, 20, 0}, {30, 20, 1}}},
         {{0, 0, 0x14, 0x8000}, {5, 5, 2, 0}, {20, 20, 0, 0}, {30, 20, 0xc | 2, 0x8001}},
         {{0, 0}, {5, 5}, {30, 20}, {20, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Collision* collision = Parse(Chunk(c.shapes));
        ASSERT_TRUE(collision);
        std::vector<PathVertexRecord> records;
        std::vector<Coord2f> portalPoints;
        MapPathGatherRecords(collision, nullptr, &records, &portalPoints);
        // The outlines can go before the checks, since the records and portal points are plain
        // numbers held in the test's own vectors.
        CollisionDestroy(collision);
        ASSERT_EQ(records.size(), c.records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].x, c.records[i].x) << i;
            EXPECT_EQ(records[i].y, c.records[i].y) << i;
            EXPECT_EQ(records[i].z, 0.0f) << i;
            // Both map fields are 0, so a gate leads back into the map it starts in.
            EXPECT_EQ(records[i].map, 0u) << i;
            EXPECT_EQ(records[i].flags, c.records[i].flags) << i;
            EXPECT_EQ(records[i].pairKey, c.records[i].key) << i;
            EXPECT_EQ(records[i].pairMap, 0u) << i;
        }
        ASSERT_EQ(portalPoints.size(), c.portalPoints.size());
        for (size_t i = 0; i < portalPoints.size(); ++i) {
            EXPECT_EQ(portalPoints[i].x, c.portalPoints[i].x) << i;
            EXPECT_EQ(portalPoints[i].y, c.portalPoints[i].y) << i;
        }
    }
    std::vector<PathVertexRecord> records;
    std::vector<Coord2f> portalPoints;
    MapPathGatherRecords(nullptr, nullptr, &records, &portalPoints);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(portalPoints.empty());
}

// A closed outline walls its inside off the terrain's path map: a walk
// towards it stops on it, and its inside is no ground.
TEST(Collision, AClosedOutlineWallsOffTheGround) {
    // The first corner comes again as the last point, which closes the square. No point has value
    // bits, so there is no gate through it.
    Collision* collision = Parse(Chunk({{{300, 300, 0}, {600, 300, 0}, {600, 600, 0}, {300, 600, 0}, {300, 300, 0}}}));
    ASSERT_TRUE(collision);
    std::vector<PathVertexRecord> records;
    const auto corner = [](float x, float y, uint32_t flags) { return PathVertexRecord{x, y, 0, 0, flags, 0, 0}; };
    // The edge of the ground, a square of 960 units, goes in ahead of the outline. It is closed
    // the same way, its first corner repeated with the end flag.
    for (const PathVertexRecord& r : {corner(0, 0, 0), corner(960, 0, 0), corner(960, 960, 0), corner(0, 960, 0),
                                      corner(0, 0, PATH_VERTEX_END)})
        records.push_back(r);
    std::vector<Coord2f> portalPoints;
    MapPathGatherRecords(collision, nullptr, &records, &portalPoints);
    CollisionDestroy(collision);
    PathBloatInputs in;
    PathDataAddSegments(records, &in.segments, &in.portals, &in.seeds);
    in.propTable = {0xFFFF};
    MapTestBytes stripped;
    stripped.U32(PATH_CHUNK_MAGIC).U8(PATH_CHUNK_VERSION).U32(1).U8(7).U16(1).F32(100).F32(100);
    stripped.U8(14).U32(0).U8(0).U8(255);
    std::vector<uint8_t> bloated;
    ASSERT_EQ(PathBloat(stripped.out.data(), stripped.out.size(), in, {0, 0, 960, 960}, nullptr, &bloated), 1u);
    const uint32_t guid[4] = {1, 2, 3, 4};
    PathState* path = PathImport(guid, (uint32_t)bloated.size(), bloated.data(), nullptr);
    ASSERT_TRUE(path);
    // The first position lies left of the square, the second in its middle, so one is ground and
    // the other is not.
    EXPECT_EQ(PathIsPositionOnMap(path, {100, 450, 0, nullptr}), 1u);
    EXPECT_EQ(PathIsPositionOnMap(path, {450, 450, 0, nullptr}), 0u);
    PathPoint points[4];
    uint32_t count = 0;
    // Going from x = 100 in the direction of +x, the walk meets the left side at x = 300 with y
    // still 450. One point is expected there, within a unit.
    PathWalk(path, {100, 450, 0, nullptr}, {1, 0}, 800, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 300.0f, 1.0f);
    EXPECT_NEAR(points[0].y, 450.0f, 1.0f);
    PathDestroy(path);
}

}  // namespace
