#include "engine/map/mapquery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/map/mapfacadeint.h"
#include "engine/map/pebridge/tests/pedouble.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/tests/maptest.h"
#include "engine/map/tests/maptestlog.h"
#include "engine/sound/sndapi.h"
#include "tests/support/testlog.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
const std::string ALTITUDE_LOG = "2:MapQueryAltitude() invalid params";

class MapQueryTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStandIns(); }
    void TearDown() override { ResetStandIns(); }
};

TEST_F(MapQueryTest, AltitudeOnTheEdgeIsQuietOutsideIsLoggedAndShrunkIn) {
    TrnFakeSetHeight(-40.0f);
    TestMap t;
    LogCapture log;
    float z = 0;
    Coord3f normal = {};
    EXPECT_EQ(MapQueryAltitude({3072.0f, -3072.0f, 0, 0}, 0.0f, &z, &normal), 1u);
    EXPECT_EQ(z, -40.0f);
    EXPECT_EQ(normal.z, -1.0f);
    EXPECT_EQ(MapTestLogged(ALTITUDE_LOG), 0);

    struct Case {
        MapPos pos;
        float x, y;
    } cases[] = {
        {{3073.0f, 0.0f, 0, 0}, 3071.0f, 0.0f},
        {{0.0f, -3073.0f, 0, 0}, 0.0f, -3071.0f},
        {{-9000.0f, 9000.0f, 0, 0}, -3071.0f, 3071.0f},
        // A NaN lands on the low edge, never reaching the terrain as NaN.
        {{NaN, NaN, 0, 0}, -3071.0f, -3071.0f},
    };
    for (const Case& c : cases) {
        s_logged.clear();
        EXPECT_EQ(MapQueryAltitude(c.pos, 5.0f, &z, nullptr), 1u);
        EXPECT_EQ(z, -40.0f);
        EXPECT_EQ(MapTestLogged(ALTITUDE_LOG), 1);
        const MathCircle asked = TrnFakeLastAltitudeCircle();
        EXPECT_EQ(asked.x, c.x);
        EXPECT_EQ(asked.y, c.y);
        EXPECT_EQ(asked.r, 5.0f);
    }
}

TEST_F(MapQueryTest, AltitudeOfAPropPlaneNeedsTheProps) {
    TestMap t;
    PathTestMapAddLayer(3);
    PathTestMapInstall();
    float z = 7.0f;
    Coord3f normal = {1, 1, 1};
    // The props have no layer to stand on yet: the terrain's altitude, no answer.
    EXPECT_EQ(MapQueryAltitude({10, 10, 1, 0}, 0, &z, &normal), 0u);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(normal.z, -1.0f);
    // Without an altitude out the terrain's answer stands.
    EXPECT_EQ(MapQueryAltitude({10, 10, 1, 0}, 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapGetAltitude({10, 10, 1, 0}, 0), 0.0f);
}

TEST_F(MapQueryTest, UnknownPlanesFromTheServerAreLoggedAndTakenAsTheTerrain) {
    TrnFakeSetHeight(-12.0f);
    TestMap t;
    t.map.mapId = 42;
    LogCapture log;
    for (int32_t plane : {5, -1, 0x7fffffff}) {
        s_logged.clear();
        float z = 0;
        EXPECT_EQ(MapQueryAltitude({10, 10, plane, 0}, 0, &z, nullptr), 1u) << plane;
        EXPECT_EQ(z, -12.0f);
        EXPECT_EQ(MapQuerySurfaceFlags({10, 10, plane, 0}), MAP_SURFACE_GROUND);
        EXPECT_EQ(MapIsPositionValid({10, 10, plane, 0}), 1u);
        EXPECT_EQ(MapTestLogged("1:MapQueryAltitude: plane " + std::to_string(plane) + " is not on map 42"), 1);
        EXPECT_EQ(MapTestLogged("1:MapQuerySurfaceFlags: plane"), 1);
    }
}

TEST_F(MapQueryTest, TerrainAltitudeOffTheTerrainIsZeroLoggedOnce) {
    TrnFakeSetHeight(-30.0f);
    TestMap t;
    LogCapture log;
    EXPECT_EQ(MapGetTerrainAltitude(0, 0, 0), -30.0f);
    EXPECT_EQ(MapGetTerrainAltitude(50000, 0, 0), 0.0f);
    EXPECT_EQ(MapGetTerrainAltitude(0, -50000, 10), 0.0f);
    EXPECT_EQ(MapTestLogged("1:MapGetTerrainAltitude:"), 1);
}

TEST_F(MapQueryTest, PathDistance) {
    TestMap t;
    PathTestMapAddWall(100, -500, 100, 500);
    // A prop layer over the same ground, with no portal to it.
    PathTestMapAddLayer(1);
    PathTestMapInstall();
    const MapPos a = {0, 0, 0, 0}, b = {200, 0, 0, 0};
    // A unit apart on one plane: straight, even across the wall.
    EXPECT_FLOAT_EQ(MapGetPathDistance({99.5f, 0, 0, 0}, {100.5f, 0, 0, 0}, 1000, 0), 1.0f);
    // Apart on two planes the path maps decide: no way leads up. Their
    // straight walk towards the goal is no path.
    EXPECT_FLOAT_EQ(MapGetPathDistance({99.5f, 0, 0, 0}, {100.5f, 0, 1, 0}, 1000, 0), 1001.0f);
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 0, 0}, {50, 0, 1, 0}, 1000, 0), 1001.0f);
    // Straight asked: the straight line, held to the limit.
    EXPECT_FLOAT_EQ(MapGetPathDistance(a, b, 1000, 1), 200.0f);
    EXPECT_FLOAT_EQ(MapGetPathDistance(a, b, 150, 1), 151.0f);
    // Open ground: the straight line.
    EXPECT_NEAR(MapGetPathDistance({-300, 0, 0, 0}, {-100, 150, 0, 0}, 1000, 0), 250.0f, 1e-2);
    // Around the wall's end, either way round.
    const float around = 2 * std::hypot(100.0f, 500.0f);
    EXPECT_NEAR(MapGetPathDistance(a, b, 5000, 0), around, 1.0);
    EXPECT_NEAR(MapGetPathDistance(b, a, 5000, 0), around, 1.0);
    // A detour longer than the limit is cut to it, found or not.
    EXPECT_FLOAT_EQ(MapGetPathDistance(a, b, 1000, 0), 1001.0f);
    EXPECT_FLOAT_EQ(MapGetPathDistance(a, b, 300, 0), 301.0f);
    EXPECT_FLOAT_EQ(MapGetPathDistance({NaN, 0, 0, 0}, b, 300, 0), 301.0f);
}

// A destination a little off the walkable area is reached at the area's edge,
// then straight on; one far off is not.
TEST_F(MapQueryTest, PathDistanceToJustOffTheArea) {
    TestMap t;
    PathTestMapSetArea({-1000, -1000, 1000, 1000});
    PathTestMapInstall();
    EXPECT_NEAR(MapGetPathDistance({0, 0, 0, 0}, {1020, 0, 0, 0}, 5000, 0), 1020.0f, 0.5f);
    EXPECT_NEAR(MapGetPathDistance({0, 0, 0, 0}, {1020, 1015, 0, 0}, 5000, 0), std::hypot(1000.0f, 1000.0f) + 25, 0.5f);
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 0, 0}, {1200, 0, 0, 0}, 5000, 0), 5001.0f);
}

TEST_F(MapQueryTest, FindPathDirect) {
    TestMap t;
    MapPos points[8];
    uint32_t count = 9;
    const MapPos a = {10, 20, 0, 0};
    MapFindPathDirect(a, a, 1000, 8, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 10.0f);
    EXPECT_EQ(points[0].y, 20.0f);

    // A clear straight line ends exactly on the destination.
    const MapPos b = {310.25f, -40.5f, 0, 0};
    MapFindPathDirect(a, b, 1000, 8, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, b.x);
    EXPECT_EQ(points[0].y, b.y);

    // A wall: the search goes round one of its ends.
    PathTestMapAddWall(100, -500, 100, 500);
    PathTestMapInstall();
    MapFindPathDirect(a, b, 10000, 8, &count, points);
    ASSERT_EQ(count, 2u);
    EXPECT_NEAR(points[0].x, 100.0f, 0.5f);
    EXPECT_NEAR(std::fabs(points[0].y), 500.0f, 0.5f);
    EXPECT_EQ(points[1].x, b.x);
    EXPECT_EQ(points[1].y, b.y);
    // Within a limit shorter than the way round: no path, the straight walk
    // towards the destination, which stops at the wall.
    MapFindPathDirect(a, b, 300, 8, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(points[count - 1].x, 100.0f, 0.5f);
}

TEST_F(MapQueryTest, FindPathWalksTheDisplacement) {
    TestMap t;
    MapPos points[4];
    uint32_t count = 0;
    const float none[2] = {0, 0};
    MapFindPath({5, 6, 0, 0}, none, 0, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(points[0].x, 5.0f);
    const float east[2] = {30, 40};
    MapFindPath({0, 0, 0, 0}, east, 0, 4, &count, points);
    ASSERT_EQ(count, 1u);
    // The path maps walk half a unit past the displacement's length.
    EXPECT_NEAR(std::hypot(points[0].x, points[0].y), 50.5f, 1e-4);
    PathTestMapAddWall(20, -100, 20, 100);
    PathTestMapInstall();
    // Flag 1 stops at the wall.
    MapFindPath({0, 0, 0, 0}, east, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 20.0f, 0.1f);
    EXPECT_NEAR(points[0].y, 20.0f * 4 / 3, 0.1f);
    // Flag 0 slides up the wall for the rest of the way, along its share.
    MapFindPath({0, 0, 0, 0}, east, 0, 4, &count, points);
    ASSERT_GE(count, 1u);
    EXPECT_NEAR(points[count - 1].x, 20.0f, 0.1f);
    EXPECT_GT(points[count - 1].y, 20.0f * 4 / 3 + 5);
    EXPECT_LT(points[count - 1].y, 50.5f);
    // A displacement whose squares overflow a float still has a direction:
    // the walk goes east to the wall.
    const float far[2] = {1e20f, 0};
    MapFindPath({0, 0, 0, 0}, far, 1, 4, &count, points);
    ASSERT_EQ(count, 1u);
    EXPECT_NEAR(points[0].x, 20.0f, 0.1f);
    EXPECT_NEAR(points[0].y, 0.0f, 0.1f);
}

// With the library's mesh the map's altitude, walk and direct route are the
// bridge's (z down, map positions on plane 0); with the library but no mesh
// in the map, or without the library, the terrain and the path maps answer.
TEST_F(MapQueryTest, TheBridgeAnswersWhenItHasAMeshElseThePathMaps) {
    const PeCollisionLine diagonal{0, 10, 10, 0};
    const struct {
        const char* name;
        bool library, mesh;
    } cases[] = {{"the library and a mesh", true, true},
                 {"the library, no mesh in the map", true, false},
                 {"no library", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrnFakeSetHeight(-40.0f);
        TestMap t;
        PeDouble lib;
        lib.path = {{1, 2, 0}, {5, 3, 0}, {9, 10, 0}};
        std::optional<PeDoubleScope> scope;
        if (c.library)
            scope.emplace(&lib);
        PeBridgeDestroy(t.map.pathEngine);
        const char mesh[] = "mesh";
        t.map.pathEngine = PeBridgeCreateFromMesh(c.mesh ? 4 : 0, mesh);
        ASSERT_TRUE(t.map.pathEngine);
        const bool bridge = c.library && c.mesh;

        float z = 0;
        Coord3f normal = {};
        EXPECT_EQ(MapQueryAltitude({10.4f, 20.6f, 0, 0}, 0.0f, &z, &normal), 1u);
        EXPECT_EQ(z, bridge ? -13.0f : -40.0f);
        EXPECT_EQ(normal.z, -1.0f);

        MapPos points[4];
        uint32_t count = 0;
        const float move[2] = {10, 6};
        for (uint32_t stop : {0u, 1u}) {
            lib.contacts = {diagonal, std::nullopt};
            MapFindPath({0, 0, 0, 0}, move, stop, 4, &count, points);
            if (bridge) {
                ASSERT_EQ(count, stop ? 1u : 2u);
                EXPECT_EQ(points[0].x, 6.0f);
                EXPECT_EQ(points[0].y, 4.0f);
                EXPECT_EQ(points[0].plane, 0);
                if (!stop) {
                    EXPECT_EQ(points[1].x, 8.0f);
                    EXPECT_EQ(points[1].y, 2.0f);
                }
            } else {
                // No walls in the path maps: the whole move and half a unit.
                ASSERT_EQ(count, 1u);
                EXPECT_NEAR(std::hypot(points[0].x, points[0].y), std::hypot(10.0f, 6.0f) + 0.5f, 1e-4);
            }
        }

        MapFindPathDirect({1, 2, 0, 0}, {9, 10, 0, 0}, 1000, 4, &count, points);
        ASSERT_GE(count, 1u);
        EXPECT_EQ(points[count - 1].x, 9.0f);
        EXPECT_EQ(points[count - 1].y, 10.0f);
        if (bridge) {
            ASSERT_EQ(count, 3u);
            EXPECT_EQ(points[1].x, 5.0f);
            EXPECT_EQ(points[1].y, 3.0f);
        }
        EXPECT_EQ(lib.live, 0);
        // Before the double goes.
        PeBridgeDestroy(t.map.pathEngine);
        t.map.pathEngine = nullptr;
    }
}

TEST_F(MapQueryTest, SurfaceFlags) {
    struct Case {
        uint32_t tileFlags;
        uint32_t expected;
    } cases[] = {{0, 4}, {0x4, 4}, {0x3c, 0x3c}, {0xffffffff, 0x3c}, {0x103, 4}, {0x20, 0x20}};
    for (const Case& c : cases) {
        TrnFakeSetTileFlags(c.tileFlags);
        TestMap t;
        EXPECT_EQ(MapQuerySurfaceFlags({0, 0, 0, 0}), c.expected) << c.tileFlags;
        // Farther than half a sample off the terrain: no sample, no class.
        EXPECT_EQ(MapQuerySurfaceFlags({3072 + 48, 0, 0, 0}), 0u);
        EXPECT_EQ(MapQuerySurfaceFlags({3072 + 47, 0, 0, 0}), c.expected);
    }
    TestMap t;
    PathTestMapAddLayer(0);
    PathTestMapInstall();
    // A prop without a loaded model has no class.
    EXPECT_EQ(MapQuerySurfaceFlags({0, 0, 1, 0}), 0u);
}

TEST_F(MapQueryTest, LineOfSight) {
    TrnFakeSetHeight(-100.0f);
    TestMap t;
    float fraction = 0.25f;
    const Coord3f eye = {0, 0, -200}, below = {0, 0, 0};
    // Without sight data only the terrain blocks, and only when asked for.
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 3), 0u);
    EXPECT_EQ(fraction, 0.25f);
    EXPECT_EQ(MapQueryLineOfSight(eye, below, MAP_LOS_TERRAIN, &fraction, 0), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    // A solid below -50: flags 0 ask for its category (8), 4 for another.
    ASSERT_TRUE(t.UseSight(MapTestSightFloor(-50)));
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 0), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.75f);
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 4, &fraction, 0), 0u);
    // The radius grows the solid towards the line.
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 10), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.7f);
    // The same point is never blocked, even inside the solid.
    EXPECT_EQ(MapQueryLineOfSight(below, below, 0, &fraction, 10), 0u);
    // The nearer of the solid's hit and the terrain's wins.
    EXPECT_EQ(MapQueryLineOfSight(eye, below, MAP_LOS_TERRAIN | 8, &fraction, 0), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    ASSERT_TRUE(t.UseSight(MapTestSightFloor(-175)));
    EXPECT_EQ(MapQueryLineOfSight(eye, below, MAP_LOS_TERRAIN | 8, &fraction, 0), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.125f);
    // Terrain only: the solids' categories are not asked for.
    EXPECT_EQ(MapQueryLineOfSight(eye, below, MAP_LOS_TERRAIN, &fraction, 0), 1u);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
}

// An installed map answers the sounds' occlusion tests with its own line of
// sight, the terrain counted under the sounds' flags; once it is gone there
// is no world to occlude.
TEST_F(MapQueryTest, SoundsAskTheInstalledMapsLineOfSight) {
    TrnFakeSetHeight(-100.0f);
    const float eye[3] = {0, 0, -200}, below[3] = {0, 0, 0};
    {
        TestMap t;
        PropSet(PROP_SLOT_MAP, nullptr);
        MapInstall(&t.map);
        const SndOcclusionWorld* world = SndGetOcclusionWorld();
        ASSERT_NE(world, nullptr);
        EXPECT_TRUE(world->present());
        float fraction = 1.0f;
        EXPECT_TRUE(world->lineBlocked(eye, below, 0x1c, &fraction));
        EXPECT_FLOAT_EQ(fraction, 0.5f);
        // The sounds' lines are thin: exactly where the solid starts.
        ASSERT_TRUE(t.UseSight(MapTestSightFloor(-175)));
        EXPECT_TRUE(world->lineBlocked(eye, below, 0x1c, &fraction));
        EXPECT_FLOAT_EQ(fraction, 0.125f);
        EXPECT_FALSE(world->lineBlocked(eye, eye, 0x1c, &fraction));
    }
    ASSERT_NE(SndGetOcclusionWorld(), nullptr);
    EXPECT_FALSE(SndGetOcclusionWorld()->present());
    SndSetOcclusionWorld(nullptr);
}

TEST_F(MapQueryTest, RayHitsTheGroundOrNothing) {
    TrnFakeSetHeight(-10.0f);
    TestMap t;
    Coord3f hit = {1, 1, 1};
    uint32_t plane = 9;
    EXPECT_EQ(MapQueryRay({100, 200, -60}, {0, 0, 2}, &hit, &plane), 1u);
    EXPECT_FLOAT_EQ(hit.z, -10.0f);
    EXPECT_EQ(hit.x, 100.0f);
    EXPECT_EQ(plane, 0u);
    plane = 9;
    EXPECT_EQ(MapQueryRay({100, 200, -60}, {0, 0, -1}, &hit, &plane), 0u);
    EXPECT_EQ(hit.x, 0.0f);
    EXPECT_EQ(plane, 0u);
    // Beyond 25000 direction lengths nothing is hit.
    EXPECT_EQ(MapQueryRay({0, 0, -25011}, {0, 0, 1}, &hit, &plane), 0u);
    float distance = 1000;
    EXPECT_EQ(MapQueryTerrainIntersect({0, 0, -60}, {0, 0, 1}, &distance), 1u);
    EXPECT_FLOAT_EQ(distance, 50.0f);
    uint32_t prop = 7;
    EXPECT_EQ(MapQueryPropHit({0, 0, -60}, {0, 0, 1}, &distance, &prop), 0u);
    EXPECT_EQ(prop, 0u);
}

TEST_F(MapQueryTest, TerrainForwarders) {
    TestMap t;
    Coord2f size;
    EXPECT_EQ(MapGetElementSize(&size, 0)->x, 3072.0f);
    EXPECT_EQ(MapGetElementSize(&size, 1)->y, 96.0f);
    MapRect rect;
    MapGetRect(&rect);
    EXPECT_EQ(rect.x0, -3072.0f);
    EXPECT_EQ(rect.y1, 3072.0f);
    TrnRect vertices, whole;
    Coord2u centre, counts;
    MapGetTerrainVertexRect(&whole);
    EXPECT_EQ(whole.x1, 65);
    EXPECT_EQ(MapQueryTerrainVertexRect(rect, 1, &vertices, &centre, &counts), 1u);
    EXPECT_EQ(vertices.x0, whole.x0);
    EXPECT_EQ(vertices.y0, whole.y0);
    EXPECT_EQ(vertices.x1, whole.x1);
    EXPECT_EQ(vertices.y1, whole.y1);
    EXPECT_EQ(centre.x, 32u);
    EXPECT_EQ(counts.y, 65u);
    Coord3f normal = {};
    MapQueryTerrainNormal({0, 0, 2, 0}, 0, &normal);
    EXPECT_EQ(normal.z, -1.0f);
    uint32_t count = 0;
    EXPECT_NE(MapGetTerrainTextureFlags(&count), nullptr);
    EXPECT_EQ(count, 1u);
    std::vector<Coord3f> line;
    EXPECT_EQ(MapQueryTerrainLine({-5000, 0, 0}, {0, 0, 0}, &line), 1u);
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].x, -3072.0f);
}

TEST_F(MapQueryTest, PathMapForwarders) {
    TestMap t;
    PathTestMapAddObstacle(100, 0, 10);
    PathTestMapInstall();
    EXPECT_EQ(MapIsPositionClear({100, 0, 0, 0}), 0u);
    EXPECT_EQ(MapIsPositionValid({100, 0, 0, 0}), 1u);
    EXPECT_EQ(MapIsPositionClear({0, 0, 0, 0}), 1u);
    const float velocity[2] = {2, 0};
    float centre[2], radius = -1;
    EXPECT_FLOAT_EQ(MapQueryObstacle({0, 0, 0, 0}, velocity, 5, {-1000, -1000, 1000, 1000}, centre, &radius), 42.5f);
    EXPECT_EQ(centre[0], 100.0f);
    EXPECT_EQ(radius, 10.0f);
    const float still[2] = {0, 0};
    EXPECT_EQ(MapQueryObstacle({0, 0, 0, 0}, still, 5, {-1000, -1000, 1000, 1000}, centre, &radius), HUGE_VALF);
    EXPECT_EQ(radius, 0.0f);
    // A gate's solid (state 2 only) under placement key 77.
    ASSERT_TRUE(t.UseSight(MapTestSightFloor(-50, 77, 8 | 2)));
    const Coord3f eye = {0, 0, -200}, below = {0, 0, 0};
    float fraction = 1;
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 0), 0u);
    MapSightSetValue(77, 2);
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 0), 1u);
    MapSightSetValue(78, 1);
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 0), 1u);
    MapSightSetValue(77, 1);
    EXPECT_EQ(MapQueryLineOfSight(eye, below, 0, &fraction, 0), 0u);
}

using MapQueryDeathTest = MapQueryTest;

TEST_F(MapQueryDeathTest, ProgramErrorsAreFatal) {
    TestMap t;
    Coord2f size;
    EXPECT_DEATH(MapGetElementSize(&size, 2), "element < MAP_ELEMENTS");
    MapRect rect = {0, 0, 10, 10};
    EXPECT_DEATH(MapQueryTerrainVertexRect(rect, 1, nullptr, nullptr, nullptr), "vertexRect");
    MapPos points[2];
    uint32_t count = 0;
    const float step[2] = {1, 0};
    EXPECT_DEATH(MapFindPath({0, 0, 0, 0}, step, 0, 0, &count, points), "maxCount");
    EXPECT_DEATH(MapFindPath({0, 0, 0, 0}, step, 0, 2, nullptr, points), "pathCount");
    const float velocity[2] = {1, 0};
    float radius;
    EXPECT_DEATH(MapQueryObstacle({0, 0, 0, 0}, velocity, 1, rect, nullptr, &radius), "obstacleCenter");
}

TEST(MapQueryNoMapDeathTest, QueriesNeedAMap) {
    ASSERT_EQ(PropGet(PROP_SLOT_MAP), nullptr);
    EXPECT_DEATH(MapGetAltitude({0, 0, 0, 0}, 0), "map");
}

// Agents the server moves before a map is installed step their tracks: the
// walking distance is the straight one, held to the limit.
TEST(MapQueryNoMap, WalkingDistanceIsStraightAndHeldToTheLimit) {
    ASSERT_EQ(PropGet(PROP_SLOT_MAP), nullptr);
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 0, 0}, {3, 4, 0, 0}, 100.0f, 0), 5.0f);
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 0, 0}, {300, 400, 0, 0}, 100.0f, 0), 101.0f);
    EXPECT_FLOAT_EQ(MapGetPathDistance({0, 0, 0, 0}, {NAN, 0, 0, 0}, 100.0f, 0), 101.0f);
}

// The rest of what agents ask as they move, before a map is installed or
// while one map gives way to the next: open ground, logged once a query.
TEST(MapQueryNoMap, TheAgentsSeeOpenGround) {
    ASSERT_EQ(PropGet(PROP_SLOT_MAP), nullptr);
    LogCapture log;
    MapPos points[4];
    uint32_t count = 0;
    const float step[2] = {30, -40};
    for (int pass = 0; pass < 2; ++pass) {
        MapFindPath({100, 200, 3, 0}, step, 0, 4, &count, points);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(points[0].x, 130.0f);
        EXPECT_EQ(points[0].y, 160.0f);
        EXPECT_EQ(points[0].plane, 3);
        const float nowhere[2] = {NAN, 1};
        MapFindPath({100, 200, 0, 0}, nowhere, 0, 4, &count, points);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(points[0].x, 100.0f);

        MapFindPathDirect({0, 0, 0, 0}, {500, 600, 1, 0}, 10, 4, &count, points);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(points[0].x, 500.0f);
        EXPECT_EQ(points[0].plane, 1);

        const float velocity[2] = {2, 0};
        float centre[2] = {0, 0}, radius = -1;
        EXPECT_EQ(MapQueryObstacle({0, 0, 0, 0}, velocity, 5, {-10, -10, 10, 10}, centre, &radius), HUGE_VALF);
        EXPECT_EQ(centre[0], HUGE_VALF);
        EXPECT_EQ(radius, 0.0f);

        EXPECT_EQ(MapIsPositionClear({1, 2, 7, 0}), 1u);
        EXPECT_EQ(MapIsPositionValid({1, 2, 7, 0}), 1u);
    }
    for (const char* query :
         {"MapFindPath:", "MapFindPathDirect:", "MapQueryObstacle:", "MapIsPositionClear:", "MapIsPositionValid:"})
        EXPECT_EQ(MapTestLogged(std::string("1:") + query + " no map"), 1) << query;
}

}  // namespace
