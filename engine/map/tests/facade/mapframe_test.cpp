#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapwater.h"
#include "engine/map/terrain/fake/trnfake.h"
#include "engine/map/tests/maptestdevice.h"
#include "engine/map/tests/maptest.h"
#include "tests/support/testlog.h"

namespace {

constexpr Coord3f UP = {0, 0, -1};

class MapFrameTest : public ::testing::Test {
protected:
    void SetUp() override { ResetStandIns(); }
    void TearDown() override { ResetStandIns(); }
};

TEST_F(MapFrameTest, UpdateHandsTheViewToTheTerrainAndTheListener) {
    TestMap t;
    Coord3f dir = {};
    MapUpdate(0.1f, {0, 0, -100}, {300, 400, -100}, UP, &dir);
    EXPECT_NEAR(dir.x, 0.6f, 2e-3);
    EXPECT_NEAR(dir.y, 0.8f, 2e-3);
    EXPECT_EQ(t.map.frameCount, 1u);
    EXPECT_EQ(t.map.updateFlags & MAP_UPDATE_FIRST_DONE, MAP_UPDATE_FIRST_DONE);
    const TrnFakeRecord& terrain = TrnFakeGet(t.map.terrain);
    EXPECT_EQ(terrain.updates, 1u);
    EXPECT_EQ(terrain.lastRun, 1u);
    EXPECT_EQ(terrain.lastEye.z, -100.0f);
    EXPECT_EQ(terrain.lights, 1u);
    EXPECT_EQ(t.map.target.y, 400.0f);
    // Flat ground at the water level: sight lines past the first cell come
    // down to the water, so the visibility map reports water in view.
    EXPECT_EQ(t.map.renderFlags & MAP_RENDER_WATER_VISIBLE, MAP_RENDER_WATER_VISIBLE);
}

TEST_F(MapFrameTest, ListenerStandsAtTheEyeUpTo360UnitsElseTrailsTheTarget) {
    TestMap t;
    struct Case {
        float eyeX;
        float listenerX;
    } cases[] = {{0, 0}, {-360, -360}, {-361, -360}, {-5000, -360}};
    for (const Case& c : cases) {
        MapUpdate(0, {c.eyeX, 0, -50}, {0, 0, -50}, UP, nullptr);
        const Coord3f at = MapFrameLastListener();
        EXPECT_NEAR(at.x, c.listenerX, 1.0f) << c.eyeX;
        EXPECT_EQ(at.z, -50.0f);
    }
    // Suspended, the listener stays at the eye.
    MapSuspendUpdates();
    MapUpdate(0, {-5000, 0, -50}, {0, 0, -50}, UP, nullptr);
    EXPECT_EQ(MapFrameLastListener().x, -5000.0f);
    MapResumeUpdates();
}

TEST_F(MapFrameTest, SuspendAndResume) {
    TestMap t;
    MapSuspendUpdates();
    EXPECT_EQ(t.map.updatesSuspended, 1u);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).budget, 5000u);
    MapTerrainEnableUpdates(0);
    MapResumeUpdates();
    EXPECT_EQ(t.map.updatesSuspended, 0u);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).budget, 3000u);
    MapSetTerrainBudget(2);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).budget, 5000000u);
    MapTerrainToggleDebug();
    EXPECT_EQ(TrnFakeGet(t.map.terrain).debug, 1u);
}

TEST_F(MapFrameTest, ResumeWithoutAMapDoesNothing) {
    ASSERT_FALSE(MapIsCreated());
    {
        // A cinematic the server begins before any map suspends nothing.
        LogCapture log;
        MapSuspendUpdates();
        EXPECT_TRUE(LogCapture::Has("1:MapSuspendUpdates: no map"));
    }
    MapResumeUpdates();
    MapEnvStopFireworks();
    LogCapture log;
    MapEnvFade(3, 4, 1.0f);
    EXPECT_TRUE(LogCapture::Has("1:MapEnvFade: no map (3, 4)"));
    // A cinematic statement can switch terrain updates before a map too.
    MapTerrainEnableUpdates(1);
    EXPECT_TRUE(LogCapture::Has("1:MapTerrainEnableUpdates: no map"));
}

TEST_F(MapFrameTest, RenderDrawsTheTerrainAndClearsOnlyOverWater) {
    TestMap t;
    MapUpdate(0, {0, -1000, -300}, {0, 0, 0}, UP, nullptr);
    // As if the visibility map saw no water.
    t.map.renderFlags &= ~MAP_RENDER_WATER_VISIBLE;
    std::vector<HGrModel> models, extra;
    uint32_t clear = 7, colour = 0;
    EXPECT_EQ(MapRender(0.016f, &models, &extra, &clear, &colour), 0u);
    EXPECT_EQ(clear, 0u);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).renders[0], 1u);
    EXPECT_TRUE(models.empty());
    // Without water the reflection pass draws nothing.
    MapRenderReflection(0.016f, 0, nullptr);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).renders[1], 0u);

    t.map.renderFlags |= MAP_RENDER_WATER_VISIBLE;
    EXPECT_EQ(MapRender(0.016f, &models, nullptr, &clear, &colour), MAP_RENDER_WATER_VISIBLE);
    EXPECT_EQ(clear, 1u);
    // The built-in global haze (blue 0x80, green 0x80, red 0x60), opaque.
    EXPECT_EQ(colour, 0xff608080u);
    EXPECT_EQ(MapRender(0.016f, &models, nullptr, nullptr, nullptr), MAP_RENDER_WATER_VISIBLE);
}

// The haze colour the frame clears to where no sky draws: the blended
// environment's, the same colour the map clears to over water; none
// without a map.
TEST_F(MapFrameTest, HazeColourOfTheLastUpdate) {
    EXPECT_EQ(MapGetHazeColor(), 0u);
    TestMap t;
    MapUpdate(0, {0, -1000, -300}, {0, 0, 0}, UP, nullptr);
    EXPECT_EQ(MapGetHazeColor(), 0xff608080u);
}

TEST_F(MapFrameTest, ReflectingWaterDrawsTheMirroredWorldIntoItsTarget) {
    MapTestDevice device;
    const uint32_t mode = GrDeviceGetMode(device.device);
    GrDeviceSetModeMetric(device.device, mode, GR_METRIC_DEVICE_CAPS, WATER_CAP_MULTITEXTURE);
    GrDeviceSetModeMetric(device.device, mode, GR_METRIC_WIDTH, 1280);
    GrDeviceSetModeMetric(device.device, mode, GR_METRIC_HEIGHT, 1024);
    TestMap t;
    MapUpdate(0.1f, {0, -1000, -300}, {0, 0, 0}, UP, nullptr);
    // The built-in global water asks for perturbation: technique 2,
    // reflecting, at the low quality of a map without a Water chunk.
    ASSERT_EQ(t.map.water->technique, 2u);
    ASSERT_TRUE(t.map.water->reflection);
    EXPECT_EQ(t.map.water->reflectionDims.x, 512u);
    ASSERT_EQ(EnvGetWaterReflects(t.map.environment), 1u);
    MapRenderReflection(0.016f, 0, nullptr);
    EXPECT_EQ(TrnFakeGet(t.map.terrain).renders[1], 1u);
    // The pass leaves the back buffer and no clip plane behind.
    EXPECT_EQ(t.map.renderModels.Count(), 0u);

    // A device without multitexturing shows the pattern only: no pass.
    GrDeviceSetModeMetric(device.device, mode, GR_METRIC_DEVICE_CAPS, 0);
    TestMap plain;
    MapUpdate(0.1f, {0, -1000, -300}, {0, 0, 0}, UP, nullptr);
    EXPECT_EQ(plain.map.water->technique, 0u);
    EXPECT_EQ(EnvGetWaterReflects(plain.map.environment), 0u);
    MapRenderReflection(0.016f, 0, nullptr);
    EXPECT_EQ(TrnFakeGet(plain.map.terrain).renders[1], 0u);
}

TEST_F(MapFrameTest, PreferencesStartAsTheMapsAndReachTheTerrain) {
    EXPECT_EQ(MapPrefGet(MAP_PREF_VIS_DEBUG), 0u);
    EXPECT_EQ(MapPrefGet(MAP_PREF_REFLECTIONS), 2u);
    // The terrain's own start values (1 and 2) give way to the map's.
    EXPECT_EQ(MapPrefGet(MAP_PREF_TEX_QUALITY), 3u);
    EXPECT_EQ(TerrainPrefGet(MAP_PREF_REFLECTIONS), 2u);
    {
        TestMap t;
        EXPECT_EQ(TrnFakeGet(t.map.terrain).appliedQuality, 3u);
        MapPrefSet(MAP_PREF_TEX_QUALITY, 4);
        EXPECT_EQ(MapPrefGet(MAP_PREF_TEX_QUALITY), 4u);
        EXPECT_EQ(TrnFakeGet(t.map.terrain).appliedQuality, 3u);
        MapApplyPrefs();
        EXPECT_EQ(TrnFakeGet(t.map.terrain).appliedQuality, 4u);

        MapPrefSet(MAP_PREF_DETAIL, 5);
        EXPECT_EQ(MapPrefGet(MAP_PREF_DETAIL), 1u);
        EXPECT_EQ(TrnFakeDetailLevel(), 2u);
        EXPECT_FLOAT_EQ(TrnFakeLodScale(), 10.0f);
        MapPrefSet(MAP_PREF_DETAIL, 0);
        EXPECT_EQ(TrnFakeDetailLevel(), 1u);
        EXPECT_FLOAT_EQ(TrnFakeLodScale(), 1.0f);
    }
    MapPrefSet(MAP_PREF_TEX_QUALITY, 3);
    MapPrefSet(MAP_PREF_REFLECTIONS, 3);
    EXPECT_EQ(TerrainPrefGet(MAP_PREF_REFLECTIONS), 3u);
    MapPrefSet(MAP_PREF_REFLECTIONS, 2);
}

TEST_F(MapFrameTest, PathForwarders) {
    PathTestMapSetOutOfSync(1);
    {
        TestMap t;
        EXPECT_EQ(MapPathIsInSync(), 0u);
    }
    PathTestMapSetOutOfSync(0);
    TestMap t;
    EXPECT_EQ(MapPathIsInSync(), 1u);
    const uint32_t colour = 0x60ff0000;
    MapTogglePathDebug(&colour);
    EXPECT_TRUE(PathGetDebugModel(t.map.path));
    MapTogglePathDebug(&colour);
    EXPECT_FALSE(PathGetDebugModel(t.map.path));
    // The props hold no ids yet: an unknown prop changes no plane.
    const uint32_t plane = PathTestMapAddLayer(0);
    PathTestMapInstall();
    MapSetPropLayerWalkable(0, 0, 0);
    EXPECT_EQ(PathGetMapFlags(t.map.path, plane), 0u);
    MapSetId(17);
    EXPECT_EQ(MapGetId(), 17);
    EXPECT_TRUE(MapIsCreated());
}

// The light record the callers read: ambient colour (B, G, R, A), its
// intensity, sun colour, its intensity, sun angle.
TEST_F(MapFrameTest, LightRecordsOfTheBlendAndTheGlobalEnvironment) {
    TestMap t;
    MapUpdate(0, {0, -1000, -300}, {0, 0, 0}, UP, nullptr);
    for (uint32_t kind : {0u, 1u}) {
        uint8_t record[20];
        memset(record, 0xcd, sizeof(record));
        MapEnvGetRecord(kind, record);
        const uint8_t ambient[4] = {0xff, 0xc8, 0xc8, 0xff}, sun[4] = {0x80, 0xff, 0xff, 0xff};
        EXPECT_EQ(memcmp(record, ambient, 4), 0) << kind;
        EXPECT_EQ(memcmp(record + 8, sun, 4), 0) << kind;
        float ambientIntensity, sunIntensity, angle;
        memcpy(&ambientIntensity, record + 4, 4);
        memcpy(&sunIntensity, record + 12, 4);
        memcpy(&angle, record + 16, 4);
        EXPECT_FLOAT_EQ(ambientIntensity, 0.7f) << kind;
        EXPECT_FLOAT_EQ(sunIntensity, 0.8f) << kind;
        EXPECT_FLOAT_EQ(angle, 0.7853982f) << kind;
    }
}

// The typed record gives the same values; without a map or for a light
// the environment has not, nothing.
TEST_F(MapFrameTest, TypedLightRecords) {
    MapLightValues light;
    memset(&light, 0xcd, sizeof(light));
    EXPECT_FALSE(MapGetLight(1, &light)) << "no map";
    EXPECT_EQ(light.sunAngle, 0.0f);
    TestMap t;
    MapUpdate(0, {0, -1000, -300}, {0, 0, 0}, UP, nullptr);
    for (uint32_t n : {0u, 1u}) {
        memset(&light, 0xcd, sizeof(light));
        ASSERT_TRUE(MapGetLight(n, &light)) << n;
        const uint8_t ambient[4] = {0xff, 0xc8, 0xc8, 0xff}, sun[4] = {0x80, 0xff, 0xff, 0xff};
        EXPECT_EQ(memcmp(light.ambient, ambient, 4), 0) << n;
        EXPECT_EQ(memcmp(light.diffuse, sun, 4), 0) << n;
        EXPECT_FLOAT_EQ(light.ambientIntensity, 0.7f) << n;
        EXPECT_FLOAT_EQ(light.diffuseIntensity, 0.8f) << n;
        EXPECT_FLOAT_EQ(light.sunAngle, 0.7853982f) << n;
    }
    EXPECT_FALSE(MapGetLight(2, &light));
    EXPECT_EQ(light.diffuseIntensity, 0.0f);
}

using MapFrameDeathTest = MapFrameTest;

TEST_F(MapFrameDeathTest, ProgramErrorsAreFatal) {
    EXPECT_DEATH(MapPrefGet(4), "No valid case for switch variable 'pref'");
    EXPECT_DEATH(MapPrefSet(9, 0), "No valid case for switch variable 'pref'");
    TestMap t;
    uint8_t record[20];
    EXPECT_DEATH(MapEnvGetRecord(2, record), "No valid case for switch variable 'type'");
    EXPECT_DEATH(MapRender(0, nullptr, nullptr, nullptr, nullptr), "models");
    std::vector<HGrModel> models;
    uint32_t clear;
    EXPECT_DEATH(MapRender(0, &models, nullptr, &clear, nullptr), "clearColor");
    EXPECT_DEATH(MapSetTerrainBudget(3), "budget < MAP_TERRAIN_BUDGETS");
}

}  // namespace
