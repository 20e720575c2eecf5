// The props' grid lists against a brute-force scan, fading on a test clock,
// the circle and footprint tests on known geometry, and the tables the
// facade's calls fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "engine/map/mapvis.h"
#include "engine/map/props/propsint.h"
#include "engine/map/props/tests/propstestdata.h"

namespace {

constexpr float CELL = 1536.0f;

Props* PropsFrom(const std::vector<BloatedProp>& list, float half = 6144.0f) {
    // The visibility map as on a map's first frame: every cell in view.
    MapVisFillLevels();
    static const std::u16string names = NameBlock({u"a.mdl", u"b.mdl"});
    std::vector<uint8_t> bytes = BloatedProps(list);
    return PropsImport(PropsTestParams(half), (uint32_t)bytes.size(), bytes.data(), names.c_str(), 0);
}

BloatedProp Placed(float x, float y, float radius, uint8_t flags = 0) {
    BloatedProp p;
    p.position[0] = x;
    p.position[1] = y;
    p.radius = radius;
    p.flags = flags;
    return p;
}

std::set<uint32_t> Listed(const Props* props, uint32_t reflection) {
    std::vector<uint32_t> indices;
    PropsGetVisible(props, reflection, &indices);
    std::set<uint32_t> set(indices.begin(), indices.end());
    EXPECT_EQ(set.size(), indices.size()) << "a prop listed twice";
    return set;
}

TEST(PropsGrid, ListsEqualABruteForceScanOverRandomLayouts) {
    const float half = 6144.0f;
    const int32_t cells = (int32_t)(2 * half / CELL);
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> pos(-half, half), radius(1.0f, 2500.0f), eye(-1.5f * half, 1.5f * half),
        far(100.0f, 9000.0f);
    for (int layout = 0; layout < 20; ++layout) {
        std::vector<BloatedProp> list;
        for (int i = 0; i < 60; ++i)
            list.push_back(Placed(pos(rng), pos(rng), radius(rng), i % 17 == 0 ? PROP_FLAG_ALWAYS_VISIBLE : 0));
        Props* props = PropsFrom(list, half);
        ASSERT_TRUE(props);
        for (int view = 0; view < 10; ++view) {
            Coord3f e{eye(rng), eye(rng), -100.0f};
            float distance = far(rng);
            PropsUpdate(props, e, {e.x + 10, e.y, 0}, distance);
            // The eye's cell, clamped into the map; rows count from the top.
            auto cellOf = [&](float v, bool row) {
                float c = row ? (half - v) / CELL : (v + half) / CELL;
                return std::clamp((int32_t)std::floor(c), 0, cells - 1);
            };
            int32_t ex = cellOf(std::clamp(e.x, -half, half - 1), false);
            int32_t ey = cellOf(std::clamp(e.y, -half, half - 1), true);
            int32_t r = (int32_t)std::ceil(std::min(distance, 21504.0f) / CELL);
            std::set<uint32_t> expected;
            for (uint32_t i = 0; i < list.size(); ++i) {
                const BloatedProp& p = list[i];
                if (p.flags & PROP_FLAG_ALWAYS_VISIBLE) {
                    expected.insert(i);
                    continue;
                }
                int32_t x0 = cellOf(p.position[0] - p.radius, false), x1 = cellOf(p.position[0] + p.radius, false);
                int32_t y0 = cellOf(p.position[1] + p.radius, true), y1 = cellOf(p.position[1] - p.radius, true);
                if (x1 >= ex - r && x0 < ex + r && y1 >= ey - r && y0 < ey + r)
                    expected.insert(i);
            }
            EXPECT_EQ(Listed(props, 0), expected) << "layout " << layout << " view " << view;
            EXPECT_EQ(Listed(props, 1), expected);
        }
        PropsDestroy(props);
    }
}

TEST(PropsGrid, AlwaysVisiblePropsAreListedWithoutAnyCell) {
    Props* props = PropsFrom({Placed(5000, 5000, 10), Placed(-5000, -5000, 10, PROP_FLAG_ALWAYS_VISIBLE)});
    ASSERT_TRUE(props);
    // Far off and with no view distance: only the always-visible prop.
    PropsUpdate(props, {5000, 5000, 0}, {5001, 5000, 0}, 0.0f);
    EXPECT_EQ(Listed(props, 0), std::set<uint32_t>{1});
    EXPECT_EQ(Listed(props, 1), std::set<uint32_t>{1});
    // An eye that is no point sees no cell.
    PropsUpdate(props, {NAN, 0, 0}, {0, 0, 0}, 2000.0f);
    EXPECT_EQ(Listed(props, 0), std::set<uint32_t>{1});
    // An eye outside the map is clamped to its edge.
    PropsUpdate(props, {90000, 90000, 0}, {90001, 90000, 0}, 2000.0f);
    EXPECT_EQ(Listed(props, 0), (std::set<uint32_t>{0, 1}));
    PropsDestroy(props);
}

// Flat ground with a tall north-south wall over sample columns 60..63 of a
// 3 x 3 chunk map: from an eye east of it, the ground west of it is hidden.
struct WalledGround {
    static constexpr int32_t SAMPLES = 96;
    static void Read(void*, int32_t x, int32_t, int32_t w, int32_t h, float* out) {
        for (int32_t row = 0; row < h; ++row)
            for (int32_t col = 0; col < w; ++col)
                out[row * w + col] = (x + col >= 60 && x + col <= 63) ? -100000.0f : 0.0f;
    }
};

TEST(PropsGrid, ListsFollowTheVisibilityMapUpToTheMapsFarEdge) {
    // Maps of whole grid cells, of a part sample more, and of a part cell
    // more (the grid's cells stop short of the map's east and south edges).
    for (const float half : {4608.0f, 4650.0f, 4900.0f}) {
        const MapVisSource source{-half, -half, half, half, WalledGround::Read, nullptr, nullptr};
        // West of the wall (cell 1) and east of it (cell 4).
        Props* props = PropsFrom({Placed(-half + CELL + 700, 0, 10), Placed(-half + 4 * CELL + 700, 0, 10)}, half);
        ASSERT_TRUE(props);
        // The eye inside the map, then on its east and south edges and past
        // them: the bits are laid out around the block the visibility map took.
        const Coord3f eyes[] = {{half - 50, 0, -10},        {half - 1, 0, -10},           {half, 0, -10},
                                {half + 5000, 0, -10},      {half - 50, -half, -10},      {half - 1, -half + 1, -10},
                                {half + 100, -half - 100, -10}};
        for (const Coord3f& eye : eyes) {
            MapVisReset();
            uint32_t changed = 0, water = 0;
            MapVisCompute(source, eye, -1000.0f, nullptr, &changed, &water);
            PropsUpdate(props, eye, {eye.x - 10, eye.y, eye.z}, 20000.0f);
            EXPECT_EQ(Listed(props, 0), std::set<uint32_t>{1}) << half << ": " << eye.x << ", " << eye.y;
        }
        PropsDestroy(props);
    }
}

TEST(PropsGrid, DetailScaleSetsTheViewDistanceOfLaterObjects) {
    struct Case {
        float scale;
        float distance;
    } cases[] = {{2, 36864}, {1, 21504}, {0, 21504}};
    for (const Case& c : cases) {
        PropsSetDetailScale(c.scale);
        Props* props = PropsFrom({});
        EXPECT_EQ(PropsGetViewDistance(props), c.distance) << c.scale;
        PropsDestroy(props);
    }
    PropsSetDetailScale(1);
}

TEST(PropsFade, TimelineOnATestClock) {
    // (seconds in steps of 1/16, occluding) -> opacity and delay after.
    struct Step {
        float seconds;
        bool occluding;
        float opacity, delay;
    } steps[] = {
        {1.0f, true, 1.0f, 0.5f},      // the delay runs down first
        {0.5f, true, 1.0f, 0.0f},      //
        {0.25f, true, 0.5f, 0.0f},     // then 2 per second
        {1.0f, true, 0.2f, 0.0f},      // down to the floor
        {0.25f, false, 0.2f, 0.25f},   // clear: the delay climbs to 0.5
        {0.125f, true, 0.2f, 0.125f},  // hidden again: the rest of the delay
        {0.125f, true, 0.2f, 0.0f},    //
        {0.5f, false, 0.2f, 0.5f},     // clear for good
        {0.125f, false, 0.7f, 0.5f},   // 4 per second
        {0.125f, false, 1.0f, 1.5f},   // full again: the delay resets
    };
    float opacity = 1.0f, delay = PROP_FADE_DELAY;
    for (const Step& s : steps) {
        int n = (int)std::lround(s.seconds * 16.0f);
        for (int k = 0; k < n; ++k)
            PropsStepOpacity(&opacity, &delay, s.occluding, 0.0625f);
        EXPECT_NEAR(opacity, s.opacity, 1e-4f) << s.seconds << " " << s.occluding;
        EXPECT_NEAR(delay, s.delay, 1e-4f) << s.seconds << " " << s.occluding;
    }
}

TEST(PropsFade, EdgesOfTheStep) {
    float opacity = 1.0f, delay = 0.0f;
    EXPECT_TRUE(PropsStepOpacity(&opacity, &delay, true, 10.0f));
    EXPECT_EQ(opacity, PROP_FADE_MIN_OPACITY);
    EXPECT_EQ(std::lround(opacity * 255.0f), 51);
    // A clear prop at full opacity does not change and calls nobody.
    opacity = 1.0f;
    delay = PROP_FADE_DELAY;
    EXPECT_FALSE(PropsStepOpacity(&opacity, &delay, false, 0.5f));
    EXPECT_EQ(opacity, 1.0f);
    EXPECT_EQ(delay, PROP_FADE_DELAY);
}

TEST(PropsFade, WithFadingOffFadedPropsComeBack) {
    Props* props = PropsFrom({Placed(0, 0, 10)});
    ASSERT_TRUE(props);
    Prop* prop = props->propArray[0].get();
    prop->modelData->height = 100.0f;
    prop->opacity = 0.2f;
    prop->fadeDelay = 0.0f;
    PropsSetFading(props, 0);
    PropsUpdate(props, {-100, 0, -10}, {100, 0, -10}, 5000);
    for (int k = 0; k < 5; ++k)
        PropsUpdateOpacity(props, 0.1f, prop);
    EXPECT_NEAR(prop->fadeDelay, 0.5f, 1e-5f);
    EXPECT_NEAR(prop->opacity, 0.2f, 1e-5f);
    PropsUpdateOpacity(props, 0.1f, prop);
    EXPECT_NEAR(prop->opacity, 0.6f, 1e-5f);
    PropsUpdateOpacity(props, 0.1f, prop);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->fadeDelay, PROP_FADE_DELAY);
    // An eye on its target has no line to test: nothing fades, nothing fails.
    PropsSetFading(props, 1);
    PropsUpdate(props, {0, 0, -10}, {0, 0, -10}, 5000);
    PropsUpdateOpacity(props, 0.1f, prop);
    EXPECT_EQ(prop->opacity, 1.0f);
    // Neither does a line whose length overflows (or is not a number): its
    // unit vector would be no unit at all.
    const Coord3f far[][2] = {{{-3e19f, 0, -10}, {3e19f, 0, -10}},
                              {{0, -1e38f, 0}, {0, 1e38f, 0}},
                              {{NAN, 0, -10}, {100, 0, -10}}};
    for (const auto& line : far) {
        PropsUpdate(props, line[0], line[1], 5000);
        PropsUpdateOpacity(props, 0.1f, prop);
        EXPECT_EQ(prop->opacity, 1.0f);
    }
    PropsDestroy(props);
}

TEST(PropsRay, CircleTest) {
    struct Case {
        Coord2f start, delta;
        bool hit;
    } cases[] = {
        {{-20, 0}, {40, 0}, true},   // through
        {{-20, 0}, {15, 0}, true},   // ends inside
        {{0, 0}, {50, 0}, true},     // starts inside
        {{-3, 0}, {6, 0}, true},     // wholly inside
        {{-20, 0}, {5, 0}, false},   // stops short
        {{20, 0}, {10, 0}, false},   // moves away
        {{-20, 11}, {40, 0}, false}, // passes beside
        {{3, 3}, {0, 0}, false},     // no length
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropsCircleTest({0, 0}, 10, c.start, c.delta, nullptr, nullptr), c.hit)
            << c.start.x << "," << c.start.y << " by " << c.delta.x << "," << c.delta.y;
}

TEST(PropsRay, FootprintCylinderOnKnownGeometry) {
    Props* props = PropsFrom({Placed(0, 0, 10)});
    ASSERT_TRUE(props);
    Prop* prop = props->propArray[0].get();
    prop->scale = 2.0f;
    // Radius 20 and z from -100 (top) to 0 once scaled.
    prop->modelData->radius = 10.0f;
    prop->modelData->height = 50.0f;
    prop->modelData->base = 0.0f;
    float d = 200.0f;
    // Without bounds read (no model yet) nothing is hit.
    EXPECT_FALSE(PropsIntersectFootprint(props, 0, {-100, 0, -50}, {1, 0, 0}, &d));
    prop->modelData->flags |= PROP_MODEL_BOUNDS_READ;
    struct Case {
        Coord3f start, dir;
        float distance;
        bool hit;
        float entry;
    } cases[] = {
        {{-100, 0, -50}, {1, 0, 0}, 200, true, 80},
        {{-100, 0, -150}, {1, 0, 0}, 200, false, 0},  // above the top
        {{-100, 0, 10}, {1, 0, 0}, 200, false, 0},    // below the bottom
        {{-100, 0, -50}, {1, 0, 0}, 50, false, 0},    // stops short
        {{-100, 0, -50}, {1, 0, 0}, 0.05f, false, 0}, // too short to test
        {{0, -100, -50}, {0, 1, 0}, 500, true, 80},
        // Down through the top from above.
        {{-60, 0, -140}, {0.70710678f, 0, 0.70710678f}, 200, true, 40},
    };
    for (const Case& c : cases) {
        float distance = c.distance;
        EXPECT_EQ(PropsIntersectFootprint(props, 0, c.start, c.dir, &distance) != 0, c.hit)
            << c.start.x << "," << c.start.y << "," << c.start.z;
        // The horizontal distance comes from the fast square root.
        if (c.hit)
            EXPECT_NEAR(distance, c.entry, c.entry * 0.004f);
        else
            EXPECT_EQ(distance, c.distance);
    }
    // No model: no model hit, no layer hit, no altitude.
    float distance = 100;
    EXPECT_FALSE(PropsIntersectModels(props, 0, {-100, 0, -50}, {1, 0, 0}, &distance));
    uint32_t index = 9, layer = 9;
    EXPECT_FALSE(PropsIntersectLayers(props, {-100, 0, -50}, {1, 0, 0}, &distance, &index, &layer));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(layer, 0u);
    float altitude = 5;
    EXPECT_FALSE(PropsQueryAltitude(props, 0, 0, {0, 0, 0}, 1, &altitude));
    EXPECT_EQ(altitude, 0.0f);
    // Indices from the path maps' planes are data: past the props, nothing.
    EXPECT_FALSE(PropsQueryAltitude(props, 7, 0, {0, 0, 0}, 1, &altitude));
    EXPECT_EQ(PropsGetModelFlags(props, 7), 0u);
    EXPECT_EQ(PropsGetModelName(props, 7), nullptr);
    PropsDestroy(props);
}

TEST(PropsTables, ColourAndCallbackEntriesAreShared) {
    Props* props = PropsFrom({Placed(0, 0, 10), Placed(10, 0, 10), Placed(20, 0, 10)});
    ASSERT_TRUE(props);
    const float a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 6};
    PropsSetColorAdjust(props, 0, a);
    PropsSetColorAdjust(props, 1, a);
    PropsSetColorAdjust(props, 2, b);
    EXPECT_EQ(props->propArray[0]->colorIndex, 1);
    EXPECT_EQ(props->propArray[1]->colorIndex, 1);
    EXPECT_EQ(props->propArray[2]->colorIndex, 2);
    EXPECT_EQ(props->colors.size(), 3u);
    PropTextureCallback first = [](HGrTexture, uint32_t, uint32_t) {};
    PropTextureCallback second = [](HGrTexture, uint32_t, uint32_t) {};
    PropsSetTextureCallback(props, 0, 42, first);
    // The same user value with another callback keeps the first callback.
    PropsSetTextureCallback(props, 1, 42, second);
    EXPECT_EQ(props->propArray[1]->callbackIndex, 1);
    EXPECT_EQ(props->callbacks.size(), 2u);
    EXPECT_EQ(props->callbacks[1].callback, first);
    PropsSetTextureCallback(props, 1, 0, second);
    EXPECT_EQ(props->propArray[1]->callbackIndex, 0);
    // Seven cycles come back to the mode before.
    EXPECT_EQ(PropsGetVisMode(props), 6u);
    for (uint32_t k = 0; k < 7; ++k) {
        PropsCycleVisMode(props);
        EXPECT_EQ(PropsGetVisMode(props), k);
    }
    PropsDestroy(props);
}

TEST(PropsDeathTest, ProgramErrorsAreFatal) {
    Props* props = PropsFrom({Placed(0, 0, 10)});
    float d = 1;
    EXPECT_DEATH(PropsIntersectFootprint(props, 1, {0, 0, 0}, {1, 0, 0}, &d), "propIndex < props->propArray.Count");
    EXPECT_DEATH(PropsPlayAnim(props, 3, 0, 0), "propIndex < props->propArray.Count");
    EXPECT_DEATH(PropsRender(props, 0, 0.0f, 0, nullptr, nullptr), "models");
    props->visMode = 9;
    EXPECT_DEATH(PropsCycleVisMode(props), "No valid case for switch variable 'props->visMode'");
    props->visMode = 6;
    PropsDestroy(props);
}

}  // namespace
