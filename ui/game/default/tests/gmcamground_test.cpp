// The camera's ground on the program's map: open ground without a map, the
// map's own answers with one, and the solve keeping the eye over it.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "ui/game/default/gmcamground.h"

namespace {

TEST(GmCamGroundTest, OpenGroundWithoutAMapTheMapsAnswersWithOne) {
    ASSERT_FALSE(MapIsCreated());
    GmCamGround g = GmCamMapGround();
    std::vector<Coord3f> line;
    float fraction = 0.5f;
    EXPECT_EQ(g.altitude(10, 10), 0.0f);
    EXPECT_EQ(g.terrainAltitude(10, 10), 0.0f);
    EXPECT_EQ(g.clearTerrain(Coord3f{10, 10, 40}, 50.0f).z, 40.0f);
    EXPECT_FALSE(g.terrainLine(Coord3f{0, 0, 0}, Coord3f{100, 0, 0}, &line));
    EXPECT_FALSE(g.lineOfSight(Coord3f{0, 0, -100}, Coord3f{300, 0, -200}, 300, &fraction));

    const float dims[2] = {6144, 3072};
    MapLoadDefaultSized(dims);
    ASSERT_TRUE(MapIsCreated());
    MapRect rect;
    MapGetRect(&rect);
    const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
    EXPECT_EQ(g.altitude(x, y), MapGetAltitude(MapPos{x, y, 0, 0}, 0.0f));
    EXPECT_EQ(g.terrainAltitude(x + 50, y - 70), MapGetTerrainAltitude(x + 50, y - 70, 0.0f));
    line.clear();
    ASSERT_TRUE(g.terrainLine(Coord3f{x, y, -100}, Coord3f{x - 400, y, -100}, &line));
    ASSERT_GE(line.size(), 2u);
    EXPECT_NEAR(line.front().x, x, 1.0f);
    EXPECT_NEAR(line.back().x, x - 400, 1.0f);

    // Clearance: a point over the ground stays, one in it rises until a
    // 50-unit sphere rests on the ground; off the map nothing moves.
    const float ground0 = MapGetTerrainAltitude(x, y, 0);
    struct Row {
        float z, expect;
    } rows[] = {{ground0 - 200, ground0 - 200}, {ground0 - 10, ground0 - 50}, {ground0 + 30, ground0 - 50}};
    for (const Row& r : rows) {
        Coord3f c = g.clearTerrain(Coord3f{x + 7, y + 11, r.z}, 50.0f);
        EXPECT_FLOAT_EQ(c.x, x + 7);
        EXPECT_NEAR(c.z, r.expect, 0.5f) << r.z;
    }
    Coord3f off = g.clearTerrain(Coord3f{rect.x0 - 10, y, ground0 + 30}, 50.0f);
    EXPECT_EQ(off.z, ground0 + 30);

    GmCamSetGround(g);
    GmCamParams p;
    p.goalYaw = p.yaw = 0.0f;
    p.goalPitch = p.pitch = 0.224f;
    const float ground = MapGetTerrainAltitude(x, y, 0);
    ASSERT_TRUE(GmCamSolve(&p, 1.0f, 6.0f, Coord3f{x, y, ground - 92}, Coord2f{1, 0}, 1.0f));
    EXPECT_TRUE(std::isfinite(p.eye.current.x) && std::isfinite(p.eye.current.z));
    EXPECT_LT(p.eye.current.z, g.altitude(p.eye.current.x, p.eye.current.y));
    GmCamSetGround(GmCamGround{});
    MapUnload();
}

}  // namespace
