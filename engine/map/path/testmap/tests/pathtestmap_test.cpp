// The tests' path maps: what a test adds is what the imported path maps
// answer.
#include "engine/map/path/testmap/pathtestmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const uint32_t GUID[4] = {1, 2, 3, 4};
const MathRect MAP_RECT = {-9216, -9216, 9216, 9216};

struct Deleter {
    void operator()(PathState* p) const { PathDestroy(p); }
};
using PathPtr = std::unique_ptr<PathState, Deleter>;

PathPtr Build() {
    return PathPtr(PathTestMapCreate(GUID, MAP_RECT));
}

PathPoint At(float x, float y, uint32_t map = 0) {
    return {x, y, map, nullptr};
}

class PathTestMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
    }
    void TearDown() override { PathTestMapReset(); }
};

// Walks from (1000, 1000) against walls: mode 1 stops on the wall, mode 0
// slides along it; both pass beside a wall.
TEST_F(PathTestMapTest, WallsStopAndTurnWalks) {
    struct Case {
        const char* name;
        float wall[4];
        Coord2f dir;
        uint32_t mode;
        float x, yMin, yMax;  // where the walk ends
    } cases[] = {
        {"vertical, stops", {1100, 900, 1100, 1100}, {1, 0}, 1, 1100, 999.5f, 1000.5f},
        {"horizontal, stops", {900, 1100, 1100, 1100}, {0, 1}, 1, 1000, 1099.5f, 1100.5f},
        {"horizontal from the right, stops", {1100, 1100, 900, 1100}, {0, 1}, 1, 1000, 1099.5f, 1100.5f},
        // Met at y 1133.3 with 133.3 units left.
        {"slides up", {1100, 900, 1100, 1300}, {0.6f, 0.8f}, 0, 1100, 1140, 1267},
        {"stops instead", {1100, 900, 1100, 1300}, {0.6f, 0.8f}, 1, 1100, 1133, 1134},
        {"beside a wall, passes", {1100, 1200, 1100, 1300}, {1, 0}, 1, 1300, 999.5f, 1000.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathTestMapReset();
        PathTestMapSetArea({0, 0, 16384, 16384});
        PathTestMapAddWall(c.wall[0], c.wall[1], c.wall[2], c.wall[3]);
        PathPtr path = Build();
        PathPoint points[16];
        uint32_t count = 0;
        PathWalk(path.get(), At(1000, 1000), c.dir, 300, c.mode, 16, &count, points);
        ASSERT_GE(count, 1u);
        EXPECT_NEAR(points[count - 1].x, c.x, 0.5f);
        EXPECT_GE(points[count - 1].y, c.yMin);
        EXPECT_LE(points[count - 1].y, c.yMax);
    }
}

// A pocket a unit wide, open to the west: a walk east slides into its end
// and stops; a route to the east leaves by the open side and goes round.
TEST_F(PathTestMapTest, APocketHoldsWalksAndRoutesLeaveIt) {
    PathTestMapAddWall(1000.5f, 900, 1000.5f, 1100);
    PathTestMapAddWall(900, 999.5f, 1000.5f, 999.5f);
    PathTestMapAddWall(900, 1000.5f, 1000.5f, 1000.5f);
    PathPtr path = Build();
    PathPoint points[16];
    uint32_t count = 0;
    PathWalk(path.get(), At(1000, 1000), {1, 0}, 300, 0, 16, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_LT(std::hypot(points[count - 1].x - 1000, points[count - 1].y - 1000), 1.0f);
    PathFindRoute(path.get(), At(1000, 1000), At(1400, 1000), 10000, 16, &count, points);
    ASSERT_EQ(count, 3u);
    EXPECT_NEAR(points[0].x, 900, 0.5f);
    EXPECT_NEAR(points[1].x, 1000.5f, 0.5f);
    EXPECT_NEAR(points[1].y, 900, 0.5f);
    EXPECT_EQ(points[2].x, 1400);
}

TEST_F(PathTestMapTest, AreaObstaclesLayersAndTheSyncMark) {
    PathTestMapSetArea({100, 200, 2100, 1200});
    PathTestMapAddObstacle(500, 500, 40);
    EXPECT_EQ(PathTestMapAddLayer(7), 1u);
    EXPECT_EQ(PathTestMapAddLayer(7), 2u);
    PathPtr path = Build();
    EXPECT_EQ(PathIsDataValid(path.get()), 1u);
    ASSERT_EQ(PathGetMapCount(path.get()), 3u);
    EXPECT_EQ(PathGetMapForProp(path.get(), 7, 1), 2u);
    // The area bounds every map; an obstacle only the positions in it.
    for (uint32_t map = 0; map < 3; ++map) {
        EXPECT_EQ(PathIsPositionOnMap(path.get(), At(150, 250, map)), 1u);
        EXPECT_EQ(PathIsPositionOnMap(path.get(), At(2500, 250, map)), 0u);
    }
    EXPECT_EQ(PathIsPositionValid(path.get(), MAP_RECT, At(500, 520)), 0u);
    EXPECT_EQ(PathIsPositionValid(path.get(), MAP_RECT, At(500, 560)), 1u);
    PathPoint points[4];
    uint32_t count = 0;
    PathWalk(path.get(), At(1000, 1000), {1, 0}, 5000, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 2100, 0.5f);
    PathTestMapSetOutOfSync(1);
    EXPECT_EQ(PathIsDataValid(Build().get()), 0u);
}

}  // namespace
