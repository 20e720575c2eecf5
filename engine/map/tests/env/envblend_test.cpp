// The blend at the focus point, what it hands on (post-processing, device
// haze, wind), the queries, and scripted fades.
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/tests/env/envtest.h"
#include "engine/model/mdlanim.h"
#include "tests/support/testlog.h"

namespace {

class EnvBlend : public EnvTest {
protected:
    // A global haze of 0 and four locals of distinct haze over the tables:
    // circles at (0, 0) and (100, 0), a square polygon round (1000, 1000),
    // and one that sets only haze.
    EnvChunk Chunk() {
        EnvChunk c;
        c.tables[2][0] = HazeRecord({0, 0, 0}, 1000, 2000, 0, 0);
        c.tables[2].push_back(HazeRecord({200, 100, 40}, 3000, 6000, -100, -200));
        c.tables[2].push_back(HazeRecord({40, 60, 240}, 5000, 10000, 0, 0));
        c.tables[3].push_back(LightRecord({10, 10, 10}, 64, {20, 20, 20}, 128));
        c.tables[7].push_back(WindRecord(0, 0, 0, 80));
        c.tables[6].push_back(WaterRecord(2, 1, 32.0f));
        return c;
    }
    Environment* env = nullptr;
    void TearDown() override {
        EnvDestroy(env);
        EnvTest::TearDown();
    }
    void At(float x, float y) { EnvUpdate(env, nullptr, 0.1f, Coord3f{x, y, 0}, Coord3f{0, 1, 0}); }
};

TEST_F(EnvBlend, NothingNearbyGivesTheGlobalValues) {
    EnvChunk c = Chunk();
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 0, 0}, 3000, 3000, 10, 20});
    env = Import(c);
    ASSERT_TRUE(env);
    At(0, 0);
    EXPECT_EQ(env->envLast.hazeColor, (EnvColor{0, 0, 0}));
    EXPECT_FLOAT_EQ(env->envLast.hazeStart, 1000.0f);
    ASSERT_EQ(env->cloudWeights.Count(), 1u);
    EXPECT_EQ(env->cloudWeights[0].index, -1);
    EXPECT_FLOAT_EQ(env->cloudWeights[0].weight, 1.0f);
    ASSERT_EQ(env->skyWeights.Count(), 1u);
    EXPECT_FLOAT_EQ(env->skyWeights[0].weight, 1.0f);
}

TEST_F(EnvBlend, TwoFullWeightsShareTheWholeAndTheGlobalHasNone) {
    EnvChunk c = Chunk();
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    c.locals.push_back({{0, 0, 2, 0, 0, 0, 0, 0}, 100, 0, 500, 600});
    env = Import(c);
    ASSERT_TRUE(env);
    At(50, 0);
    EXPECT_EQ(env->envLast.hazeColor, (EnvColor{120, 80, 140}));
    EXPECT_FLOAT_EQ(env->envLast.hazeStart, 4000.0f);
    EXPECT_FLOAT_EQ(env->envLast.hazeEnd, 8000.0f);
    EXPECT_FLOAT_EQ(env->envLast.hazeHeightStart, -50.0f);
    ASSERT_EQ(env->cloudWeights.Count(), 1u);  // neither sets clouds: both count as the global's
    EXPECT_FLOAT_EQ(env->cloudWeights[0].weight, 1.0f);
}

TEST_F(EnvBlend, AQuarterWeightBlendsOnlyTheGroupItSets) {
    EnvChunk c = Chunk();
    // At d = 75 of inner 50 and outer 100 (squared 2500 .. 10000): 5625 ->
    // (10000 - 5625) / 7500 = 0.5833; use the square's numbers instead.
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 0, 100});
    env = Import(c);
    ASSERT_TRUE(env);
    At(std::sqrt(7500.0f), 0);  // squared distance 7500 of 10000: weight 0.25
    const EnvValues& r = env->envLast;
    EXPECT_NEAR(r.hazeStart, 0.25f * 3000 + 0.75f * 1000, 0.5f);
    EXPECT_EQ(r.hazeColor, (EnvColor{50, 25, 10}));
    EXPECT_FLOAT_EQ(r.ambientIntensity, env->envGlobal.ambientIntensity);
    ASSERT_EQ(env->cloudWeights.Count(), 1u);
    EXPECT_EQ(env->cloudWeights[0].index, -1);
    EXPECT_NEAR(env->cloudWeights[0].weight, 1.0f, 1e-5f);
}

TEST_F(EnvBlend, CircleWeights) {
    Env e;
    static_cast<EnvValues&>(e) = EnvValues{};
    e.x = 10;
    e.y = 0;
    e.innerRadiusSq = 25;
    e.outerRadiusSq = 100;
    struct Case {
        float x, y;
        bool has;
        float w;
    };
    const Case cases[] = {{10, 0, true, 1}, {14, 0, true, 1}, {15, 0, true, 1}, {20, 0, true, 0},
                          {21, 0, false, 0}, {10 + std::sqrt(62.5f), 0, true, 0.5f}, {NAN, 0, false, 0}};
    for (const Case& k : cases) {
        float w = -1;
        EXPECT_EQ(EnvWeightAt(&e, Coord2f{k.x, k.y}, &w), k.has) << k.x;
        if (k.has) {
            EXPECT_NEAR(w, k.w, 1e-5f) << k.x;
        }
    }
    // Equal radii: the rim takes part with weight 0, never 0 / 0.
    e.innerRadiusSq = e.outerRadiusSq = 100;
    float w = -1;
    ASSERT_TRUE(EnvWeightAt(&e, Coord2f{20, 0}, &w));
    EXPECT_EQ(w, 0.0f);
    ASSERT_TRUE(EnvWeightAt(&e, Coord2f{19, 0}, &w));
    EXPECT_EQ(w, 1.0f);
}

TEST_F(EnvBlend, PolygonWeights) {
    Env e;
    static_cast<EnvValues&>(e) = EnvValues{};
    for (Coord2f p : {Coord2f{0, 0}, Coord2f{100, 0}, Coord2f{100, 100}, Coord2f{0, 100}})
        e.points.Add(p);
    float w = -1;
    ASSERT_TRUE(EnvWeightAt(&e, Coord2f{5, 50}, &w));
    EXPECT_EQ(w, 1.0f);  // no blending distance
    e.innerRadiusSq = 400;
    ASSERT_TRUE(EnvWeightAt(&e, Coord2f{10, 50}, &w));
    EXPECT_FLOAT_EQ(w, 0.25f);
    ASSERT_TRUE(EnvWeightAt(&e, Coord2f{50, 50}, &w));
    EXPECT_EQ(w, 1.0f);
    EXPECT_FALSE(EnvWeightAt(&e, Coord2f{101, 50}, &w));
}

TEST_F(EnvBlend, DisabledTagsAndDominantWater) {
    EnvChunk c = Chunk();
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 1, 0}, 0, 0, 500, 600});
    c.locals.push_back({{0, 0, 2, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    c.tags = {{5, 1, 1}};
    env = Import(c);
    ASSERT_TRUE(env);
    At(0, 0);
    EXPECT_EQ(env->envLast.hazeColor, (EnvColor{200, 100, 40}));  // the second is left out
    EXPECT_EQ(env->envLast.waterKind, 2u);
    EXPECT_FLOAT_EQ(env->envLast.waterLevel, 32.0f);
    EXPECT_EQ(EnvGetWaterKind(env), 2u);
    EXPECT_EQ(EnvGetWaterFlags(env), 1u);
}

TEST_F(EnvBlend, HazeGoesToTheDeviceOnlyWhenItChanges) {
    EnvChunk c = Chunk();
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    env = Import(c);
    ASSERT_TRUE(env);
    EXPECT_EQ(DeviceHaze().color, 0xFF000000u);
    At(0, 0);
    EXPECT_EQ(DeviceHaze().color, 0xFF2864C8u);
    EXPECT_FLOAT_EQ(DeviceHaze().start, 3000.0f);
    EXPECT_FLOAT_EQ(DeviceHaze().end, 6000.0f);
    EXPECT_FLOAT_EQ(DeviceHaze().heightLow, 100.0f);
    EXPECT_FLOAT_EQ(DeviceHaze().heightHigh, 200.0f);
    // Someone else's haze stays while the blend does not change.
    const uint32_t other = 0xFF010203;
    GrDeviceSetHaze(nullptr, &other, 1, 2);
    At(0, 0);
    EXPECT_EQ(DeviceHaze().color, other);
    EnvSetHazeScale(1.55f);
    At(0, 0);
    EXPECT_FLOAT_EQ(DeviceHaze().end, 6000.0f * 1.55f);
    EXPECT_FLOAT_EQ(EnvGetViewDistance(env), 6000.0f * (1.55f + 0.5f));
    EnvSetHazeScale(0.01f);
    EXPECT_FLOAT_EQ(EnvGetHazeScale(), 0.1f);
}

// A map may stand without a graphics device (tools, tests that only query
// it): nothing goes to a device then, and the first update once one exists
// sends the blend's haze even though the blend did not change.
TEST_F(EnvBlend, WithoutADeviceNothingIsSentUntilOneExists) {
    HandleClose(device);
    device = nullptr;
    ASSERT_FALSE(GrDeviceExists());
    EnvChunk c = Chunk();
    c.locals.push_back({{0, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    env = Import(c);
    ASSERT_TRUE(env);
    At(0, 0);
    At(0, 0);
    device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
    ASSERT_TRUE(device);
    const uint32_t id = IGrDeviceFromHandle(device)->m_id;
    rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
    At(0, 0);
    EXPECT_EQ(DeviceHaze().color, 0xFF2864C8u);
    EXPECT_FLOAT_EQ(DeviceHaze().end, 6000.0f);
    EXPECT_FLOAT_EQ(DeviceHaze().heightHigh, 200.0f);
}

TEST_F(EnvBlend, ViewDistance) {
    env = EnvCreate(ENV_TEST_RECT);
    EnvSetHazeScale(1.55f);
    At(0, 0);
    EXPECT_FLOAT_EQ(EnvGetViewDistance(env), 30750.0f);
    EnvSetHazeScale(1.0f);
    At(0, 0);
    EXPECT_FLOAT_EQ(EnvGetViewDistance(env), 15000.0f);
}

TEST_F(EnvBlend, PostProcessingBaseFollowsTheBlend) {
    EnvChunk c = Chunk();
    c.tables[1].push_back(PostRecord(128, 200, 64, {0x10, 0x20, 0xFF}));
    c.locals.push_back({{0, 1, 0, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    env = Import(c);
    ASSERT_TRUE(env);
    At(0, 0);
    const PostProcResults& r = PostProcGetResults();
    EXPECT_FLOAT_EQ(r.intensity, 0.5f);
    EXPECT_FLOAT_EQ(r.tint[0], 0.25f);
    EXPECT_FLOAT_EQ(r.tint[1], 200 / 256.0f);
    EXPECT_FLOAT_EQ(r.tintColor[0], 1.0f);
    EXPECT_FLOAT_EQ(r.tintColor[2], 0x10 / 255.0f);
    EXPECT_EQ(r.mask, POSTPROC_PASS_BLOOM | POSTPROC_PASS_TINT);
}

TEST_F(EnvBlend, WindOnlyWhenItChangesOrGusts) {
    EnvChunk c = Chunk();
    c.locals.push_back({{0, 0, 0, 0, 0, 0, 0, 1}, 0, 0, 500, 600});
    env = Import(c);
    ASSERT_TRUE(env);
    // What the scene before left (the pregame's gusts): the map's first
    // update replaces it with its own air, calm here.
    ModelSetWind(9, 9, 9);
    At(5000, 5000);
    EXPECT_FLOAT_EQ(MdlWind()[0], 0.0f);
    EXPECT_FLOAT_EQ(MdlWind()[1], 0.0f);
    EXPECT_FLOAT_EQ(MdlWind()[2], 0.0f);
    ModelSetWind(9, 9, 9);
    At(5000, 5000);  // the global's calm air, as last time: nothing sent
    EXPECT_FLOAT_EQ(MdlWind()[0], 9.0f);
    At(0, 0);  // yaw 0, pitch 0, speed 80 * 1000 / 256
    EXPECT_NEAR(MdlWind()[0], 312.5f, 0.01f);
    EXPECT_NEAR(MdlWind()[1], 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(EnvGetWindStrength(env), 312.5f / 800.0f);
    ModelSetWind(9, 9, 9);
    At(0, 0);
    EXPECT_FLOAT_EQ(MdlWind()[0], 9.0f);
}

// A map whose own air blows steadily, without gusts, sends that wind on its
// first update and not again while it stays the same; binding the map anew
// sends it again.
TEST_F(EnvBlend, ASteadyGlobalWindIsSentOnTheFirstUpdate) {
    EnvChunk c = Chunk();
    c.global[7] = 1;  // yaw 0, pitch 0, speed 80 * 1000 / 256
    env = Import(c);
    ASSERT_TRUE(env);
    for (int bind = 0; bind < 2; ++bind) {
        if (bind)
            EnvBind(env, ENV_TEST_RECT, nullptr);
        ModelSetWind(9, 9, 9);
        At(5000, 5000);
        EXPECT_NEAR(MdlWind()[0], 312.5f, 0.01f) << bind;
        EXPECT_NEAR(MdlWind()[1], 0.0f, 1e-4f) << bind;
        ModelSetWind(9, 9, 9);
        At(5000, 5000);
        EXPECT_FLOAT_EQ(MdlWind()[0], 9.0f) << bind;
    }
}

// Gusts keep moving however long the map has been open: a day of play and
// more must not swallow a frame's step into the clock's rounding.
TEST_F(EnvBlend, GustsKeepMovingAfterDaysOfPlay) {
    EnvChunk c = Chunk();
    c.tables[7].push_back(WindRecord(0, 0, 128, 200));
    c.locals.push_back({{0, 0, 0, 0, 0, 0, 0, 2}, 0, 0, 500, 600});
    env = Import(c);
    ASSERT_TRUE(env);
    const Coord3f focus{0, 0, 0}, view{0, 1, 0};
    for (float days : {1.0f, 7.0f, 60.0f}) {
        EnvUpdate(env, nullptr, days * 86400.0f, focus, view);
        uint32_t moved = 0;
        float last[3] = {MdlWind()[0], MdlWind()[1], MdlWind()[2]};
        for (int frame = 0; frame < 10; ++frame) {
            EnvUpdate(env, nullptr, 1.0f / 60.0f, focus, view);
            const float* w = MdlWind();
            moved += w[0] != last[0] || w[1] != last[1];
            last[0] = w[0];
            last[1] = w[1];
            EXPECT_NEAR(std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]), 200 * 1000 / 256.0f, 0.05f);
        }
        EXPECT_EQ(moved, 10u) << days << " days";
    }
}

TEST_F(EnvBlend, Fades) {
    EnvChunk c = Chunk();
    c.tables[0].push_back(CloudRecord(10, 0, 900, 0, 0, 0));
    c.locals.push_back({{1, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    c.locals.push_back({{0, 0, 2, 0, 0, 0, 0, 0}, 4000, 0, 10, 20});
    c.tags = {{1, 0, 0}, {2, 1, 0}, {3, 0xFFFF, 0}};
    const std::u16string names = NameList({u"cloud.dds"});
    env = Import(c, names);
    ASSERT_TRUE(env);
    LogCapture log;

    // A missing source changes nothing and says so.
    EnvFade(env, 1, 99, 0.5f);
    EXPECT_TRUE(LogCapture::Has("2:EnvFade() could not find tagged environment 99"));
    EXPECT_EQ(env->cloudRebuilds, 0u);

    // Equal tags: no values, yet clouds and sky are asked again.
    EnvFade(env, 1, 1, 0);
    EXPECT_EQ(env->cloudRebuilds, 1u);
    EXPECT_EQ(env->skyRefreshes, 1u);

    // Into a local: its settings, its own place and groups.
    const Env& first = *env->envArray[0];
    EnvFade(env, 1, 2, 0);
    EXPECT_FLOAT_EQ(first.hazeStart, 5000.0f);
    EXPECT_FLOAT_EQ(first.x, 0.0f);
    EXPECT_FLOAT_EQ(first.outerRadiusSq, 360000.0f);
    EXPECT_EQ(first.flags, ENV_FLAG_CLOUDS | ENV_FLAG_HAZE);
    EXPECT_EQ(first.cloudTexture, nullptr);
    EXPECT_EQ(EnvNamePoolCount(), 0u);  // the cloud texture's last holder let go

    // A source tag of the global environment copies the global's settings.
    EnvFade(env, 2, 3, 0);
    EXPECT_FLOAT_EQ(env->envArray[1]->hazeStart, 1000.0f);
    EXPECT_FLOAT_EQ(env->envArray[1]->x, 4000.0f);

    // A tag that names nothing: the global environment takes the settings.
    EnvFade(env, 42, 1, 0);
    EXPECT_FLOAT_EQ(env->envGlobal.hazeStart, 5000.0f);
    EXPECT_EQ(env->envGlobal.flags, 0xFFFFFFFFu);
}

TEST_F(EnvBlend, TheLastBlendHoldsTheNamesItShows) {
    EnvChunk c = Chunk();
    c.tables[0].push_back(CloudRecord(10, 0, 900, 0, 0, 0));
    c.locals.push_back({{1, 0, 1, 0, 0, 0, 0, 0}, 0, 0, 500, 600});
    c.locals.push_back({{0, 0, 2, 0, 0, 0, 0, 0}, 4000, 0, 10, 20});
    c.tags = {{1, 0, 0}, {2, 1, 0}};
    env = Import(c, NameList({u"cloud.dds"}));
    ASSERT_TRUE(env);
    At(0, 0);
    const char16_t* shown = env->envLast.cloudTexture;
    ASSERT_NE(shown, nullptr);
    // The local that lent the name loses it; the blend still shows it until
    // the next update, so the pool keeps it.
    EnvFade(env, 1, 2, 0);
    EXPECT_EQ(env->envArray[0]->cloudTexture, nullptr);
    EXPECT_EQ(EnvNameRefCount(shown), 1u);
    EXPECT_EQ(EnvNamePoolCount(), 1u);
    At(0, 0);
    EXPECT_EQ(env->envLast.cloudTexture, nullptr);
    EXPECT_EQ(EnvNamePoolCount(), 0u);
}

}  // namespace
