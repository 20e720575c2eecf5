// Occluders: the world's chunk, gathers through the sphere tree against a
// scan of every plane whatever the insertion order, the range's edge, and
// the chunks refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/map/occluders/occluders.h"
#include "engine/map/tests/maptestbytes.h"
#include "engine/map/tests/maptestwriter.h"
#include "tests/support/testlog.h"

namespace {

struct Plane {
    uint32_t id;
    std::vector<Coord3f> points;
};

// Writes the layout OccludersImport reads: signature at byte 0, version at 4, plane tag at 8,
// plane count at 9, the first plane at 11 and the end tag last. BadChunksFail changes bytes by
// these offsets.
std::vector<uint8_t> Chunk(const std::vector<Plane>& planes) {
    MapTestBytes b;
    b.U32(OCCLUDERS_SIGNATURE).U32(OCCLUDERS_VERSION).U8(0).U16((uint16_t)planes.size());
    for (const Plane& p : planes) {
        b.U8((uint8_t)p.points.size()).U32(p.id);
        for (const Coord3f& c : p.points)
            b.F32(c.x).F32(c.y).F32(c.z);
    }
    b.U8(255);
    return b.out;
}

Occluders* Import(const std::vector<uint8_t>& bytes) {
    return OccludersImport((uint32_t)bytes.size(), bytes.data());
}

// A multiset leaves the tree's order out of the comparison but still shows a plane gathered twice.
std::multiset<uint32_t> Gathered(Occluders* occluders, const Coord3f& view) {
    std::vector<const OccluderPlane*> planes;
    OccludersGatherPlanes(occluders, view, &planes);
    std::multiset<uint32_t> ids;
    for (const OccluderPlane* p : planes)
        ids.insert(p->id);
    return ids;
}

TEST(Occluders, TheWorldsPlanes) {
    std::vector<uint8_t> chunk = MapTestWorldChunk("occluders");
    Occluders* occluders = Import(chunk);
    ASSERT_TRUE(occluders);
    ASSERT_EQ(occluders->planes.Count(), 2u);
    EXPECT_EQ(occluders->planes[0]->id, 7u);
    EXPECT_EQ(occluders->planes[0]->centre.x, -800.0f);
    EXPECT_EQ(occluders->planes[0]->centre.z, -200.0f);
    EXPECT_EQ(occluders->planes[1]->points.Count(), 3u);
    std::vector<Coord3f> points;
    EXPECT_EQ(OccludersGather(occluders, {0, 0, 0}, &points), 2u);
    // Four points of the first plane and three of the second. The first plane inserted takes the
    // root's slot 0, so its points come first.
    EXPECT_EQ(points.size(), 7u);
    EXPECT_EQ(points[0].x, -1000.0f);
    OccludersDestroy(occluders);
}

TEST(Occluders, GathersMatchAScanInAnyOrder) {
    // The fixed seed makes a failing layout and probe come up again on the next run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coord(-100000, 100000);
    for (int layout = 0; layout < 10; ++layout) {
        std::vector<Plane> planes(1 + random() % 200);
        for (uint32_t i = 0; i < planes.size(); ++i) {
            Coord3f c = {coord(random), coord(random), coord(random) / 20};
            // A square of 100 by 100 in x and z. The id is the index before shuffling, so it names
            // the same plane in both trees.
            planes[i] = {i, {c, {c.x + 100, c.y, c.z}, {c.x + 100, c.y, c.z - 100}, {c.x, c.y, c.z - 100}}};
        }
        // The insertion order decides which planes sit at the top and how the radii grow, so the
        // two trees differ while their gathers must not.
        std::vector<Plane> shuffled = planes;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        Occluders* a = Import(Chunk(planes));
        Occluders* b = Import(Chunk(shuffled));
        ASSERT_TRUE(a && b);
        for (int probe = 0; probe < 30; ++probe) {
            Coord3f view = {coord(random), coord(random), 0};
            std::multiset<uint32_t> scan;
            for (const OccluderPlane* p : a->planes) {
                float dx = p->centre.x - view.x, dy = p->centre.y - view.y, dz = p->centre.z - view.z;
                // 4e8 is the range of 20000 squared. The scan visits each plane without pruning,
                // so a branch wrongly cut off shows up as a missing id.
                if ((double)dx * dx + (double)dy * dy + (double)dz * dz <= 4e8)
                    scan.insert(p->id);
            }
            EXPECT_EQ(Gathered(a, view), scan) << layout << " " << probe;
            EXPECT_EQ(Gathered(b, view), scan) << layout << " " << probe;
        }
        OccludersDestroy(a);
        OccludersDestroy(b);
    }
}

TEST(Occluders, ThePlaneAtTheRangesEdgeIsGathered) {
    const float side = 20000.0f;
    // Plane 1's centre averages to (20000, 0, 0), so its squared distance equals the squared range
    // and only a comparison that includes equality keeps it. Plane 2's centre, at 20050, lies just
    // outside.
    Occluders* occluders = Import(Chunk({{1, {{side, -5, 5}, {side, 5, 5}, {side, 5, -5}, {side, -5, -5}}},
                                         {2, {{side + 50, 0, 0}, {side + 50, 1, 0}, {side + 50, 1, 1}}}}));
    ASSERT_TRUE(occluders);
    EXPECT_EQ(Gathered(occluders, {0, 0, 0}), std::multiset<uint32_t>{1});
    OccludersDestroy(occluders);
}

TEST(Occluders, NoPlanesGatherNothing) {
    for (Occluders* occluders : {OccludersCreate(), Import(Chunk({}))}) {
        ASSERT_TRUE(occluders);
        // Starts with a leftover point, to show that the gather clears the vector even when it
        // finds nothing.
        std::vector<Coord3f> points = {{1, 2, 3}};
        EXPECT_EQ(OccludersGather(occluders, {0, 0, 0}, &points), 0u);
        EXPECT_TRUE(points.empty());
        OccludersDestroy(occluders);
    }
}

TEST(Occluders, PlanesOfFewerThanThreePointsAreLeftOut) {
    LogCapture log;
    // The two short planes come first, so plane 3 is read correctly only if their bytes were
    // consumed before they were dropped.
    Occluders* occluders = Import(Chunk({{1, {}}, {2, {{0, 0, 0}, {1, 0, 0}}}, {3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}));
    ASSERT_TRUE(occluders);
    ASSERT_EQ(occluders->planes.Count(), 1u);
    EXPECT_EQ(occluders->planes[0]->id, 3u);
    EXPECT_TRUE(LogCapture::Has("2:Occluder 1 has 0 points; ignored"));
    OccludersDestroy(occluders);
}

TEST(Occluders, PlanesWithPointsThatAreNoNumbersAreLeftOut) {
    // Such a plane's centre is no number: in the tree it would hide every
    // plane inserted below it from the gather.
    LogCapture log;
    const float far = 50000.0f;
    // Were plane 2 kept, planes 1 and 2 would fill the root. Each comparison with plane 2's NaN
    // distance is false, so planes 5, 3 and 4 would all go to slot 1 below it, and the range test
    // there would fail from every view. Left out, planes 1 and 3 fill the root and 4 goes below 3.
    Occluders* occluders = Import(Chunk({{1, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}},
                                         {2, {{NAN, 0, 0}, {10, 0, 0}, {0, 10, 0}}},
                                         {5, {{INFINITY, 0, 0}, {-INFINITY, 0, 0}, {0, 10, 0}}},
                                         {3, {{far, 0, 0}, {far + 10, 0, 0}, {far, 10, 0}}},
                                         {4, {{far, 100, 0}, {far + 10, 100, 0}, {far, 110, 0}}}}));
    ASSERT_TRUE(occluders);
    EXPECT_EQ(occluders->planes.Count(), 3u);
    EXPECT_EQ(Gathered(occluders, {far, 0, 0}), (std::multiset<uint32_t>{3, 4}));
    EXPECT_EQ(Gathered(occluders, {0, 0, 0}), (std::multiset<uint32_t>{1}));
    EXPECT_TRUE(LogCapture::Has("2:Occluder 2 has a point that is not finite; ignored"));
    OccludersDestroy(occluders);
}

TEST(Occluders, BadChunksFail) {
    std::vector<uint8_t> good = Chunk({{1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
    std::vector<uint8_t> noEnd(good.begin(), good.end() - 1);
    // Cuts off the end tag and the last point's z, so the plane claims 36 bytes of points where 32
    // remain.
    std::vector<uint8_t> shortPoints(good.begin(), good.end() - 5);
    std::vector<uint8_t> badVersion = good;
    badVersion[4] = 2;
    std::vector<uint8_t> badTag = good;
    badTag[8] = 3;
    std::vector<uint8_t> wrongEnd = good;
    wrongEnd.back() = 254;
    for (const auto& bytes : {noEnd, shortPoints, badVersion, badTag, wrongEnd})
        EXPECT_EQ(Import(bytes), nullptr);
    EXPECT_EQ(OccludersImport(0, nullptr), nullptr);
}

TEST(Occluders, ShowingThePlanesIsForDevelopmentBuilds) {
    LogCapture log;
    // Null will do here, as OccludersShow only logs and does not use its argument.
    OccludersShow(nullptr);
    EXPECT_TRUE(LogCapture::Has("0:Occlusion plane rendering is only enabled for Dev. build versions."));
}

}  // namespace
