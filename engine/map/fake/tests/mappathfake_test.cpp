#include "engine/map/fake/mappathfake.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MapPathFakeTest : public ::testing::Test {
protected:
    void SetUp() override { MapPathFakeReset({0, 0, 1000, 1000}); }
    // Puts back the wide starting rectangle for whatever else runs in the same process.
    void TearDown() override { MapPathFakeReset({-1e9f, -1e9f, 1e9f, 1e9f}); }
};

TEST_F(MapPathFakeTest, KeyWalkStopsShortOfTheRectangleAndWalls) {
    uint32_t count = 0;
    MapPos points[9];
    const float out[2] = {300, 0};
    MapFindPath({900, 500, 0, 0}, out, 0, 9, &count, points);
    ASSERT_EQ(count, 1u);
    // The edge lies at 100 of 300 units, and the walk stops one unit before it.
    EXPECT_NEAR(points[0].x, 999, 1e-3);
    EXPECT_EQ(points[0].y, 500);
    EXPECT_TRUE(MapIsPositionValid(points[0]));
    const float down[2] = {0, -800};
    MapFindPath({100, 500, 0, 0}, down, 0, 9, &count, points);
    EXPECT_NEAR(points[0].y, 1, 1e-3);

    MapPathFakeAddWall(200, 0, 200, 1000);
    const float right[2] = {400, 0};
    MapFindPath({100, 500, 0, 0}, right, 0, 9, &count, points);
    EXPECT_NEAR(points[0].x, 199, 1e-3);
}

TEST_F(MapPathFakeTest, RoutingGoesAroundAWallOnlyWhenAsked) {
    MapPathFakeAddWall(500, 100, 500, 900);
    // Starts at a value other than 0, so the check below shows that the call wrote it.
    uint32_t count = 7;
    MapPos points[9];
    MapFindPathDirect({300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 9, &count, points);
    EXPECT_EQ(count, 0u);

    MapPathFakeSetRouting(1);
    MapFindPathDirect({300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 9, &count, points);
    ASSERT_EQ(count, 3u);
    // Over one end of the wall, 4 units past it and 4 to the side.
    EXPECT_EQ(points[0].x, 496);
    EXPECT_EQ(points[1].x, 504);
    EXPECT_EQ(points[0].y, points[1].y);
    // The start and destination sit level with the wall's middle, so both ways round are equally
    // long and either may win.
    EXPECT_TRUE(points[0].y == 96 || points[0].y == 904) << points[0].y;
    EXPECT_EQ(points[2].x, 700);
    EXPECT_EQ(points[2].y, 500);

    // The count never passes the asked maximum.
    MapFindPathDirect({300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 2, &count, points);
    // The two corner points fill the array and the destination is left out.
    EXPECT_EQ(count, 2u);

    // A wall sealing the rectangle leaves no way.
    MapPathFakeAddWall(500, 0, 500, 100);
    // The three walls now span the full height; corner points past the outer ends, at y = -4 and
    // 1004, are off the map.
    MapPathFakeAddWall(500, 900, 500, 1000);
    MapFindPathDirect({300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 9, &count, points);
    EXPECT_EQ(count, 0u);

    MapPathFakeReset({0, 0, 1000, 1000});
    MapPathFakeAddWall(500, 100, 500, 900);
    MapFindPathDirect({300, 500, 0, 0}, {700, 500, 0, 0}, 10000, 9, &count, points);
    // The reset also turned routing off, so the same wall blocks again.
    EXPECT_EQ(count, 0u);
}

TEST_F(MapPathFakeTest, ValidityAndAltitude) {
    EXPECT_TRUE(MapIsPositionValid({0, 0, 0, 0}));
    EXPECT_TRUE(MapIsPositionValid({1000, 1000, 0, 0}));
    EXPECT_FALSE(MapIsPositionValid({1000.5f, 10, 0, 0}));
    EXPECT_FALSE(MapIsPositionValid({10, -0.5f, 0, 0}));
    // NaN fails the range comparisons.
    EXPECT_FALSE(MapIsPositionValid({NAN, 10, 0, 0}));
    // An obstacle does not make ground unwalkable.
    MapPathFakeAddObstacle(50, 50, 10);
    EXPECT_TRUE(MapIsPositionValid({50, 50, 0, 0}));
    EXPECT_FALSE(MapIsPositionClear({50, 50, 0, 0}));

    MapPathFakeSetAltitude(2, -35.5f);
    EXPECT_EQ(MapGetAltitude(10, 10, 2), -35.5f);
    EXPECT_EQ(MapGetAltitude(10, 10, 0), 0.0f);
    EXPECT_EQ(MapGetTerrainAltitude({10, 10, 2, 0}, 0), -35.5f);
}

TEST_F(MapPathFakeTest, TerrainAltitudeOffTheMapIsFatal) {
    // Passes only if the process dies with the assertion's text in its error output.
    EXPECT_DEATH(MapGetTerrainAltitude({-10, 10, 0, 0}, 0), "found");
}

}  // namespace
