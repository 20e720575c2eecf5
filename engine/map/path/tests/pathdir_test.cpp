// Walks along a direction: stops, portals and slides on the writer's maps,
// straight walks against shapely's first wall.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "engine/map/path/tests/pathfixture.h"

namespace {

class PathWalkTest : public testing::Test {
protected:
    void SetUp() override {
        path.reset(PathImportCase("rooms.bin"));
        ASSERT_TRUE(path);
    }
    std::vector<PathPoint> Walk(PathPoint start, Coord2f dir, float distance, uint32_t mode, uint32_t maxCount = 16) {
        std::vector<PathPoint> out(maxCount);
        uint32_t count = 99;
        PathDirWalk(path.get(), start, dir, distance, mode, maxCount, &count, out.data());
        EXPECT_LE(count, maxCount);
        out.resize(count);
        return out;
    }
    PathStatePtr path;
};

// Map 2 is the quad (20000, 0) (21000, 3) (21003, 1000) (20002, 997); its
// right side is a portal into map 3, the quad beside it up to x = 22004.
TEST_F(PathWalkTest, Table) {
    struct Expect {
        float x, y;
        uint32_t map;
    };
    struct Case {
        const char* what;
        Coord2f dir;
        float distance;
        uint32_t mode;
        bool disable3;
        std::vector<Expect> points;
    };
    const float k = 0.7071068f;
    const Case cases[] = {
        {"short of every wall", {0, 1}, 100, 1, false, {{20500.1f, 600, 2}}},
        {"stops at the top wall", {0, 1}, 2000, 1, false, {{20500.5f, 998.5f, 2}}},
        {"through the portal", {1, 0}, 1000, 1, false, {{21001.5f, 500.5f, 3}, {21500, 501, 3}}},
        {"disabled map: the portal is a wall", {1, 0}, 1000, 1, true, {{21001.5f, 500.5f, 2}}},
        {"into the far wall of map 3", {1, 0}, 5000, 1, false, {{21001.5f, 500.5f, 3}, {22002, 502, 3}}},
        {"slides along the top to the corner", {k, k}, 2000, 0, true,
         {{21000, 1000, 2}, {21003, 1000, 2}}},
        {"stops on the wall in mode 1", {k, k}, 2000, 1, true, {{21000, 1000, 2}}},
        {"straight up: slides along the rising top to the corner", {0, 1}, 2000, 0, true,
         {{20500.5f, 998.5f, 2}, {21003, 1000, 2}}},
        {"the slide ends when the distance does", {k, k}, 708, 0, true, {{21000, 1000, 2}, {21001.6f, 1000, 2}}},
        // No limit (a route search without one falls back to this walk).
        {"endless: stops at the top wall", {0, 1}, HUGE_VALF, 1, false, {{20500.5f, 998.5f, 2}}},
        {"endless: slides to the corner and stops", {k, k}, HUGE_VALF, 0, true, {{21000, 1000, 2}, {21003, 1000, 2}}},
        // Down the left wall (the tilt makes the wall lead on downwards) to
        // the bottom corner; where the wall passes from one trapezoid to the
        // next its rounded direction changes, which writes a point.
        {"leftwards: slides down the left wall", {-1, 0}, 5000, 0, true,
         {{20001, 500.5f, 2}, {20000, 3, 2}, {20000, 0, 2}}},
    };
    for (const Case& c : cases) {
        path->mapFlags[3] = c.disable3 ? PATH_MAP_DISABLED : 0;
        const std::vector<PathPoint> got = Walk(PathAt(20500, 500, 2), c.dir, c.distance, c.mode);
        std::string all;
        for (const PathPoint& p : got)
            all += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
        ASSERT_EQ(got.size(), c.points.size()) << c.what << ": " << all;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].x, c.points[i].x, 1.0f) << c.what << " " << i;
            EXPECT_NEAR(got[i].y, c.points[i].y, 1.0f) << c.what << " " << i;
            EXPECT_EQ(got[i].map, c.points[i].map) << c.what << " " << i;
            EXPECT_TRUE(got[i].trapezoid) << c.what;
        }
    }
}

// The map's rectangle, through the hooks: a walk that ends more than 1024
// units beyond it writes no end point.
TEST_F(PathWalkTest, EndsFarOutsideTheMapAreNotWritten) {
    static MathRect s_rect;
    static const PathMapHooks hooks = {nullptr, [](MathRect* r) { *r = s_rect; }, nullptr, nullptr, nullptr, nullptr};
    PathSetMapHooks(&hooks);
    struct Case {
        MathRect rect;
        size_t points;
    };
    const Case cases[] = {{{20000, 0, 22000, 1000}, 1}, {{0, 0, 19500, 1000}, 1}, {{0, 0, 19400, 1000}, 0}};
    for (const Case& c : cases) {
        s_rect = c.rect;
        EXPECT_EQ(Walk(PathAt(20500, 500, 2), {0, 1}, 100, 1).size(), c.points) << c.rect.x1;
    }
    PathSetMapHooks(nullptr);
}

// A portal whose partner never came is closed at import: walks stop at it
// and routes do not cross it.
TEST(PathWalkUnpaired, PortalWithoutPartnerIsAWall) {
    PathStatePtr path(PathImportCase("unpaired.bin"));
    ASSERT_TRUE(path);
    PathPoint out[4];
    uint32_t count = 0;
    PathDirWalk(path.get(), PathAt(20500, 500, 2), {1, 0}, 1000, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(out[0].x, 21001.5f, 1.0f);
    EXPECT_EQ(out[0].map, 2u);
    PathSearch(path.get(), PathAt(20500, 500, 2), PathAt(21500, 500, 3), 1e6f, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].map, 2u);
}

TEST_F(PathWalkTest, StartsThatCannotBePlaced) {
    EXPECT_TRUE(Walk(PathAt(20500, -60, 2), {0, 1}, 100, 1).empty());
    EXPECT_TRUE(Walk(PathAt(20500, 500, 9), {0, 1}, 100, 1).empty());
    // 30 units outside the start is moved onto the area first.
    EXPECT_EQ(Walk(PathAt(20500, -30, 2), {0, 1}, 100, 1).size(), 1u);
    // A full output keeps the first points.
    EXPECT_EQ(Walk(PathAt(20500, 500, 2), {1, 0}, 5000, 1, 1).size(), 1u);
}

// Mode 1 ends where shapely finds the first wall; mode 0 never leaves the
// room and never travels further than asked.
TEST_F(PathWalkTest, AgreesWithShapelyOnStraightWalks) {
    for (const std::string set : PATH_ROOM_SETS) {
        SCOPED_TRACE(set);
        path.reset(PathImportCase(set + ".bin"));
        ASSERT_TRUE(path);
        const std::vector<uint8_t> text = PathCase(set + ".txt");
        std::istringstream lines(std::string((const char*)text.data(), text.size()));
        std::string line;
        uint32_t walks = 0;
        while (std::getline(lines, line)) {
            uint32_t m;
            float sx, sy, dx, dy, far, dist;
            if (std::sscanf(line.c_str(), "W %u %f %f %f %f %f %f", &m, &sx, &sy, &dx, &dy, &far, &dist) != 7)
                continue;
            walks++;
            const std::vector<PathPoint> one = Walk(PathAt(sx, sy, m), {dx, dy}, far, 1);
            ASSERT_EQ(one.size(), 1u) << line;
            // The exit test lets a ray leave through an edge up to 0.1 % of the
            // edge's length beyond its end: up to a unit or two on long edges.
            EXPECT_NEAR(std::hypot(one[0].x - sx, one[0].y - sy), dist, 2.0f) << line;
            const std::vector<PathPoint> slid = Walk(PathAt(sx, sy, m), {dx, dy}, 2000, 0, 64);
            ASSERT_GE(slid.size(), 1u) << line;
            float travelled = 0, px = sx, py = sy;
            for (const PathPoint& p : slid) {
                travelled += std::hypot(p.x - px, p.y - py);
                px = p.x;
                py = p.y;
                EXPECT_TRUE(FindBufferTrapezoid(path.get(), p)) << line;
                // Each point names its trapezoid, up to the rounding of a float walk.
                EXPECT_LE(PathTrapezoidDistanceSq(p, p.trapezoid), 4.0f) << line << " " << p.x << "," << p.y;
            }
            EXPECT_LE(travelled, 2000.5f) << line;
        }
        EXPECT_EQ(walks, 200u);
    }
}

}  // namespace
