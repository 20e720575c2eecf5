// Placement opacity over frames on a test clock: the distance fade, and the
// fade out and back in of a tall plant between the camera and its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "engine/gr/grtransform.h"
#include "engine/map/maplater.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/tests/zonestestdata.h"
#include "engine/map/zones/zonesint.h"
#include "engine/model/model.h"

namespace {

// Plant heights by name: "tall" 100, "short" 36 (not above the limit),
// "just" 36.5, "still" 100 but never faded.
bool FadeModelInfo(const char16_t* name, ZoneModelInfo* info) {
    std::u16string n = name;
    info->height = n == u"short" ? 36.0f : n == u"just" ? 36.5f : 100.0f;
    info->neverFade = n == u"still";
    return true;
}

struct FadeScene {
    Zones* zones;
    ZoneDefLayer layer{};
    const char16_t* names[1];
    float distances[1];
    ZoneProp prop{};

    explicit FadeScene(const char16_t* plant = u"tall", uint32_t level = 2) {
        ZonesSetDetailScale(1);
        zones = ZonesNew(MathRect{-20000.0f, -20000.0f, 20000.0f, 20000.0f}, 0, true);
        ZonesSetModelInfo(zones, FadeModelInfo);
        names[0] = plant;
        distances[0] = 3000.0f;
        layer.level = level;
        layer.fadeDistance = 4000.0f;
        layer.radius = 20.0f;
        layer.variantCount = 1;
        layer.variantNames = names;
        layer.variantDistances = distances;
        prop.mipLevel = (uint8_t)level;
        prop.layer = &layer;
        prop.opacity = 1.0f;
        prop.fadeDelay = 1.5f;
        prop.position = {500.0f, 0.0f, 0.0f};
        zones->eye = {0.0f, 0.0f, 50.0f};
        zones->target = {1000.0f, 0.0f, 50.0f};
    }
    ~FadeScene() { ZonesDestroy(zones); }
    int32_t Step(float dt, bool hides, bool appended = true) {
        return ZonePropUpdateOpacity(zones, &prop, dt, appended, [hides] { return hides; });
    }
};

TEST(ZonesFade, DistanceFadesTowardsTheReach) {
    // Level 2 at detail 1: 20 cells of 384 units, drawn to 19 of them.
    FadeScene scene;
    ASSERT_EQ(ZoneLevelReach(scene.zones, 2), 7296.0f);
    EXPECT_EQ(ZonePropFadeStart(&scene.layer, 0), 4000.0f);
    scene.distances[0] = 5000.0f;
    EXPECT_EQ(ZonePropFadeStart(&scene.layer, 0), 5000.0f);
    scene.distances[0] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ZonePropFadeStart(&scene.layer, 0), 4000.0f);
    // The square root is the fast table one (within 0.4 %).
    struct Case {
        float x;
        uint32_t level;
        float opacity;
    };
    const Case cases[] = {
        {5648.0f, 2, 0.5f},                                // halfway from 4000 to 7296
        {6472.0f, 2, 0.25f},                               //
        {7296.0f, 2, 0.0f},                                // at the reach
        {9000.0f, 2, 0.0f},                                // past it
        {3000.0f, 1, 1.0f},                                // level 1 inside the fade start: whole
        {4100.0f, 1, (4416.0f - 4100.0f) / 416.0f},        // level 1 reaches 23 x 192
    };
    for (const Case& c : cases) {
        FadeScene near(u"tall", c.level);
        near.prop.position = {c.x, 0.0f, 0.0f};
        near.prop.opacity = 0.75f;
        near.zones->target = {0.0f, 1000.0f, 50.0f};
        int32_t alpha = near.Step(0.125f, false);
        float reach = ZoneLevelReach(near.zones, c.level);
        EXPECT_NEAR(near.prop.opacity, c.opacity, 0.004f * c.x / (reach - 4000.0f) + 1e-6f) << c.x;
        EXPECT_EQ(alpha, (int32_t)std::lround(near.prop.opacity * 255.0f)) << c.x;
    }
}

TEST(ZonesFade, ATallPlantOnTheSightLineWaitsFadesOutAndComesBack) {
    FadeScene scene;
    const float dt = 0.125f;
    // 1.5 s of delay, the opacity untouched.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(scene.Step(dt, true), -1) << i;
        EXPECT_EQ(scene.prop.opacity, 1.0f);
    }
    EXPECT_EQ(scene.prop.fadeDelay, 0.0f);
    // 2 per second down to 0.2.
    EXPECT_EQ(scene.Step(dt, true), 191);
    EXPECT_EQ(scene.Step(dt, true), MathRoundU(0.5f * 255.0f));
    EXPECT_EQ(scene.Step(dt, true), 64);
    EXPECT_EQ(scene.Step(dt, true), 51);
    EXPECT_EQ(scene.prop.opacity, 0.2f);
    EXPECT_EQ(scene.Step(dt, true), -1);
    // Out of the way: half a second, then 4 per second up to whole.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(scene.Step(dt, false), -1) << i;
    EXPECT_EQ(scene.prop.fadeDelay, 0.5f);
    EXPECT_EQ(scene.Step(dt, false), MathRoundU((0.2f + 0.5f) * 255.0f));
    EXPECT_EQ(scene.Step(dt, false), 255);
    EXPECT_EQ(scene.prop.opacity, 1.0f);
    EXPECT_EQ(scene.prop.fadeDelay, 1.5f);
    // Hidden again: the full delay first.
    EXPECT_EQ(scene.Step(dt, true), -1);
    EXPECT_EQ(scene.prop.fadeDelay, 1.375f);
}

TEST(ZonesFade, OnlyTallFadingPlantsOnTheSightLineFadeWhileUpdating) {
    struct Case {
        const char* what;
        const char16_t* plant;
        uint32_t level;
        float targetY;
        bool appended;
        bool suspended;
        bool hides;
        bool fades;
    };
    const Case cases[] = {
        {"tall, hiding", u"tall", 2, 0.0f, true, false, true, true},
        {"tall at level 4", u"tall", 4, 0.0f, true, false, true, true},
        {"ray misses the models", u"tall", 2, 0.0f, true, false, false, false},
        {"36 units tall", u"short", 2, 0.0f, true, false, true, false},
        {"36.5 units tall", u"just", 2, 0.0f, true, false, true, true},
        {"never fades", u"still", 2, 0.0f, true, false, true, false},
        {"level 1", u"tall", 1, 0.0f, true, false, true, false},
        {"nothing appended", u"tall", 2, 0.0f, false, false, true, false},
        {"updates suspended", u"tall", 2, 0.0f, true, true, true, false},
        {"sight line passes by", u"tall", 2, 1000.0f, true, false, true, false},
    };
    for (const Case& c : cases) {
        FadeScene scene(c.plant, c.level);
        scene.zones->target.y = c.targetY;
        ZonesSetUpdating(scene.zones, c.suspended ? 0 : 1);
        scene.prop.fadeDelay = 0.0f;
        bool asked = false;
        ZonePropUpdateOpacity(scene.zones, &scene.prop, 0.125f, c.appended, [&] {
            asked = true;
            return c.hides;
        });
        EXPECT_EQ(scene.prop.opacity, c.fades ? 0.75f : 1.0f) << c.what;
        // The ray test is the costly one: asked only when all else holds.
        std::u16string plant = c.plant;
        bool shouldAsk = c.appended && !c.suspended && c.level > 1 && c.targetY == 0.0f && plant != u"short" &&
                         plant != u"still";
        EXPECT_EQ(asked, shouldAsk) << c.what;
    }
    FadeScene resumed;
    ZonesSetUpdating(resumed.zones, 0);
    ZonesSetUpdating(resumed.zones, 1);
    resumed.prop.fadeDelay = 0.0f;
    resumed.Step(0.125f, true);
    EXPECT_EQ(resumed.prop.opacity, 0.75f);
}

// A meadow of level-1 plants around the origin, seen from above on flat
// ground: each drawn plant's model animates into the map's model list (the
// plants' files are absent, so each draws its placeholder, one graphics
// model), in the normal view and in the reflection.
TEST(ZonesRender, SeenPlantsAnimateIntoTheMapsModelList) {
    GrTransformStacksInit();
    ZonesTestChunk chunk;
    ZonesTestDef meadow;
    meadow.id = 1;
    ZonesTestLayer bushes;
    bushes.radius = 12.0f;  // level 1
    ZonesTestLayer trees;
    trees.radius = 30.0f;  // level 2
    meadow.layers = {bushes, trees};
    chunk.defs = {meadow};
    ZonesTestZone zone;
    zone.vertices = ZonesTestSquare(-1500, -1500, 1500, 1500);
    zone.height = 65535;  // water far below the ground
    chunk.zones = {zone};
    const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
    const std::u16string names = ZonesTestNames({u"absent-bush.mdl", u"absent-tree.mdl"});
    ZonesSetDetailScale(1);
    Zones* zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), names.c_str());
    ASSERT_NE(zones, nullptr);
    ZonesSetModelInfo(zones, FadeModelInfo);

    const float half = 3072.0f;
    auto flat = [](void*, int32_t, int32_t, int32_t w, int32_t h, float* out) { std::fill(out, out + w * h, 0.0f); };
    const MapVisSource source{-half, -half, half, half, flat, nullptr, nullptr};
    const Coord3f eye = {0.0f, 0.0f, -100.0f}, target = {300.0f, 0.0f, 0.0f};  // up is -z
    MapVisReset();
    uint32_t changed = 0, water = 0;
    MapVisCompute(source, eye, -1000.0f, nullptr, &changed, &water);
    ZonesUpdate(zones, eye, target);

    // Every placement of levels 1 to 4 in the windows has its model.
    size_t placed = 0;
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level)
        for (const auto& [key, slot] : zones->levels[level].slots)
            for (const ZoneProp& p : slot.props) {
                EXPECT_TRUE(p.instance);
                ++placed;
            }
    ASSERT_GT(placed, 20u);
    EXPECT_EQ(ModelLiveInstanceCount(), placed);
    ASSERT_EQ(zones->drawNormal.size(), placed);

    std::vector<HGrModel> models;
    ZonesRender(zones, 0, 0.05f, 1.0f, 7, &models);
    EXPECT_EQ(models.size(), placed);
    for (const ZoneProp* p : zones->drawNormal)
        EXPECT_EQ(p->lastFrame, 7);
    EXPECT_EQ(zones->swayPhase, 0.05f);
    std::vector<HGrModel> mirrored;
    ZonesRender(zones, 1, 0.05f, 1.0f, 7, &mirrored);
    EXPECT_EQ(mirrored.size(), zones->drawReflect.size());
    // The reflection of the same frame does not sway the grass twice as fast.
    EXPECT_EQ(zones->swayPhase, 0.05f);
    // A plant halfway along the sight line (the placeholder is 72 high,
    // 36 wide) waits out its delay, then fades towards 0.2; one off the line
    // stays whole.
    ZoneProp* hiding = nullptr;
    for (ZoneProp* p : zones->drawNormal)
        if (p->mipLevel >= 2 && (!hiding || std::hypot(p->position.x, p->position.y) <
                                                 std::hypot(hiding->position.x, hiding->position.y)))
            hiding = p;
    ASSERT_NE(hiding, nullptr);
    const Coord3f behind = {2.0f * hiding->position.x, 2.0f * hiding->position.y, 2.0f * -36.0f - eye.z};
    ZonesUpdate(zones, eye, behind);
    uint32_t frame = 8;
    for (int i = 0; i < 6; ++i) {  // 1.5 s at 4 frames a second
        models.clear();
        ZonesRender(zones, 0, 0.25f, 1.0f, frame++, &models);
    }
    EXPECT_EQ(hiding->opacity, 1.0f);
    for (int i = 0; i < 2; ++i) {
        models.clear();
        ZonesRender(zones, 0, 0.25f, 1.0f, frame++, &models);
    }
    EXPECT_EQ(hiding->opacity, 0.2f);
    size_t whole = 0;
    for (const ZoneProp* p : zones->drawNormal)
        whole += p->opacity == 1.0f;
    EXPECT_GT(whole, 0u);
    // Closing the map closes every plant.
    ZonesDestroy(zones);
    EXPECT_EQ(ModelLiveInstanceCount(), 0u);
    MapVisReset();
    ModelShutdown();
}

TEST(ZonesFadeDeathTest, Level0PlacementsHaveNoOpacity) {
    FadeScene scene;
    scene.prop.mipLevel = 0;
    EXPECT_DEATH(scene.Step(0.125f, false), "level > 0");
}

}  // namespace
