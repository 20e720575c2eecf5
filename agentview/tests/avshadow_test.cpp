#include "agentview/avshadow.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avpref.h"
#include "agentview/avview.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestdevice.h"
#include "agentview/tests/avtestscript.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/map.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/support/testlog.h"

namespace {

TEST(AvShadowMath, DistanceFactorByPreference) {
    struct Case {
        float distance;
        int32_t pref;
        float factor;
    } cases[] = {
        {0, 4, 1},       {1000, 4, 1},       {1250, 4, 0.8333333f}, {2499, 4, 0.00066667f},
        {2500, 4, 0},    {4000, 4, 0},       {1250, 3, 0.5f},       {1500, 2, 0},
        {1250, 0, 0.5f}, {NAN, 4, 0},        {INFINITY, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ShadowDistanceFactor(c.distance, c.pref), c.factor, 1e-5) << c.distance << " " << c.pref;
}

TEST(AvShadowMath, ColourFromTheMapsLight) {
    // Colours B, G, R, A as the map gives them; the result R, G, B, A.
    struct Case {
        uint8_t shadow[4];
        float s0;
        uint8_t light[4];
        float intensity, factor;
        uint8_t rgba[4];
    } cases[] = {
        // A bright white light of intensity 1 and no base strength: no darkening.
        {{0, 0, 0, 255}, 0, {255, 255, 255, 255}, 1, 1, {255, 255, 255, 255}},
        // Darkness is capped at 0.75: 255 - 255 x 0.75 = 63.75.
        {{255, 255, 255, 255}, 0.5f, {0, 0, 0, 255}, 1, 1, {64, 64, 64, 255}},
        // Strength 0.5 (grey light of luminance 127.5 x 1): channels apart.
        {{40, 80, 200, 255}, 0, {128, 128, 128, 255}, 0.99609375f, 1, {155, 215, 235, 255}},
        // The factor fades the colour towards black (no overlay change).
        {{255, 255, 255, 255}, 0.5f, {0, 0, 0, 255}, 1, 0.5f, {32, 32, 32, 255}},
        {{255, 255, 255, 255}, NAN, {0, 0, 0, 255}, 1, NAN, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        ShadowColor(c.shadow, c.s0, c.light, c.intensity, c.factor, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.rgba[i], 1) << &c - cases << " channel " << i;
    }
}

class AvShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An archive without the blob texture: a plain stand-in takes its place.
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
        m_device = AvTestCreateDevice(m_rec);
        ASSERT_TRUE(m_device);
        SetCaps(SHADOW_DEVICE_CAPS_RTT);
    }
    void TearDown() override {
        for (HShadow h : m_shadows)
            HandleClose(h);
        ShadowShutdown();
        ShadowSetQuality(0);
        ShadowSetPrefSource(nullptr);
        for (size_t i = m_handles.size(); i-- > 0;)
            HandleClose(m_handles[i]);
        HandleClose(m_device);
        MapUnload();
        AvTestCloseArchive(m_archive);
    }
    void SetCaps(uint32_t caps) {
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_DEVICE_CAPS, caps);
    }
    // A triangle standing `height` high over (x, y, 0) (z grows downwards).
    HGrModel Model(float x, float y, float height = 100) {
        const float v[9] = {x - 20, y, 0, x + 20, y, 0, x, y, -height};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0);
        HGrTexture t = GrTextureCreateSolid(0xFFFFFFFF);
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial m = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 1);
        HGrModel model = GrModelCreate(1, &g, &m, nullptr, nullptr);
        m_handles.insert(m_handles.end(), {t, g, m, model});
        return model;
    }
    HShadow Create(float x, float y, bool focus, float radius = 20, float height = 100) {
        std::vector<HGrModel> models = {Model(x, y)};
        HShadow h = ShadowCreateFor({radius, height, radius}, models, {x, y, 0}, focus);
        m_shadows.push_back(h);
        m_models.push_back(models);
        return h;
    }
    ShadowState State(HShadow h) {
        ShadowState s;
        ShadowGetState(h, &s);
        return s;
    }
    std::vector<RecRecord> Records() {
        GrDeviceFlushCommands(m_device);
        std::vector<RecRecord> out = m_rec.Records();
        m_rec.Clear();
        return out;
    }
    RecBackend m_rec;
    HArchive m_archive = nullptr;
    HGrDevice m_device = nullptr;
    std::vector<void*> m_handles;
    std::vector<HShadow> m_shadows;
    std::vector<std::vector<HGrModel>> m_models;
    bool m_rendered = false;
};

TEST_F(AvShadowTest, QualityLevelsBuildTheirTextureGroups) {
    struct Case {
        uint32_t quality;
        bool rtt;
        size_t textures;
        uint32_t dim;
        bool target;
    } cases[] = {
        {0, true, 0, 0, false},   {1, true, 0, 0, false},   {2, true, 1, 128, true}, {3, true, 9, 128, true},
        {4, true, 32, 256, true}, {4, false, 0, 0, false},  {2, false, 0, 0, false}, {3, true, 9, 128, true},
    };
    ShadowInitialize();
    EXPECT_TRUE(ShadowGetBlobTexture()) << "the blob (or its stand-in) is always there";
    for (const Case& c : cases) {
        // Quality first at a value apart so that every case is a change.
        ShadowSetQuality(c.quality == 0 ? 1 : 0);
        SetCaps(c.rtt ? SHADOW_DEVICE_CAPS_RTT : 0);
        ShadowSetQuality(c.quality);
        EXPECT_EQ(AvPrefGet(0), (int32_t)c.quality);
        const std::vector<HGrTexture> group = ShadowGetGroupTextures(0);
        EXPECT_EQ(group.size(), c.textures) << c.quality << " " << c.rtt;
        EXPECT_TRUE(ShadowGetGroupTextures(1).empty());
        for (HGrTexture t : group) {
            Coord2u dims;
            uint32_t levels, flags;
            IGrTextureFromHandle(t)->m_data->GetInfo(&dims, &levels, &flags);
            EXPECT_EQ(dims.x, c.dim);
            EXPECT_EQ(dims.y, c.dim);
        }
        EXPECT_EQ(ShadowGetTarget() != nullptr, c.target) << c.quality << " " << c.rtt;
        if (c.textures) {
            const std::vector<RecRecord> records = Records();
            size_t prefetch = 0;
            for (const RecRecord& r : records)
                prefetch += r.type == DDI_CMD_PREFETCH;
            EXPECT_GE(prefetch, 1u) << "the pool is kept resident";
        }
    }
    // The store's value is untrusted: out of range is refused, not fatal.
    LogCapture log;
    AvPrefSet(0, 7);
    AvPrefSet(0, -1);
    EXPECT_EQ(AvPrefGet(0), 3);
    EXPECT_TRUE(LogCapture::Has("1:AvPrefSet: preference 0 value 7 refused"));
    AvPrefSet(0, 2);
    EXPECT_EQ(AvPrefGet(0), 2);
}

// The sun's elevation comes from the map; without one (or with one at the
// horizon) it stays at 40 degrees at least, so the shadow's reach (cot E)
// stays finite. The test map's sun stands at 45 degrees.
TEST_F(AvShadowTest, TheSunStaysBetween40And85Degrees) {
    struct Case {
        bool map;
        float degrees;
    } cases[] = {{true, 45}, {false, 40}};
    for (const Case& c : cases) {
        if (!c.map)
            MapUnload();
        ShadowInitialize();
        float sun[3];
        ShadowGetSun(sun);
        const double e = c.degrees * M_PI / 180;
        EXPECT_NEAR(sun[0], std::sin(e), 1e-6) << c.degrees;
        EXPECT_NEAR(sun[1], std::cos(e), 1e-6) << c.degrees;
        EXPECT_NEAR(sun[2], std::cos(e) / std::sin(e), 1e-5) << c.degrees;
        ShadowShutdown();
    }
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
}

TEST_F(AvShadowTest, OnlyTheNearestGetTexturesAndTheRestBlobs) {
    struct Case {
        uint32_t quality;
        size_t textured;
    } cases[] = {{2, 1}, {3, 9}, {4, 13}, {1, 0}};
    for (const Case& c : cases) {
        ShadowSetQuality(c.quality);
        ShadowInitialize();
        // Twelve shadows in a row east of the focus, the focus last.
        for (int i = 1; i <= 12; ++i)
            Create(1000.0f + 100 * i, 1000, false);
        HShadow focus = Create(1000, 1000, true);
        EXPECT_EQ(State(focus).group >= 0, c.quality >= 2) << c.quality;
        size_t textured = 0;
        for (size_t i = 0; i < m_shadows.size(); ++i) {
            const ShadowState s = State(m_shadows[i]);
            textured += s.slot >= 0;
            // The nearest hold the slots: index i (0-based, east) is the
            // (i + 2)th nearest.
            if (s.slot >= 0 && m_shadows[i] != focus) {
                EXPECT_LT(i + 1, c.textured) << c.quality;
            }
            EXPECT_TRUE(s.overlay) << "every shadow lies on the ground";
        }
        EXPECT_EQ(textured, c.textured) << c.quality;
        for (HShadow h : m_shadows)
            HandleClose(h);
        m_shadows.clear();
        ShadowShutdown();
    }
}

TEST_F(AvShadowTest, AQualityChangeHandsTheNewPoolOutAroundTheFocus) {
    ShadowSetQuality(4);
    ShadowInitialize();
    HShadow focus = Create(5000, 1000, true);
    for (int i = 1; i <= 12; ++i)
        Create(5000.0f - 300 * i, 1000, false);
    ShadowSetQuality(1);
    for (HShadow h : m_shadows)
        EXPECT_EQ(State(h).slot, -1) << "blobs only";
    ShadowSetQuality(3);
    EXPECT_EQ(State(focus).group, 0);
    for (size_t i = 1; i < m_shadows.size(); ++i)
        EXPECT_EQ(State(m_shadows[i]).slot >= 0, i <= 8) << i;
}

// Per quality: the model into the shared 256 x 256 target, then the copy
// into the shadow's own pool texture, each sub-frame drawing once; the
// second shadow has a texture only where the pool has two.
TEST_F(AvShadowTest, EachQualityRendersIntoTheTargetThenThePoolTexture) {
    const struct {
        uint32_t quality;
        bool secondTextured;
    } cases[] = {{2, false}, {3, true}, {4, true}};
    for (const auto& c : cases) {
        ShadowSetQuality(c.quality);
        ShadowInitialize();
        HShadow focus = Create(1000, 1000, true);
        HShadow other = Create(1200, 1000, false);
        for (HShadow h : {focus, other}) {
            const ShadowState st = State(h);
            const bool textured = h == focus || c.secondTextured;
            ASSERT_EQ(st.slot >= 0, textured) << c.quality;
            Records();
            bool rendered = false;
            ShadowUpdateModels(h, m_models[h == focus ? 0 : 1], {h == focus ? 1000.0f : 1200.0f, 1000, 0}, 0,
                               0.03f, 100, &rendered);
            EXPECT_EQ(rendered, textured);
            std::vector<uint32_t> targets;
            std::vector<size_t> batchesAfter;
            for (const RecRecord& r : Records()) {
                if (r.type == DDI_CMD_RENDER_TARGET) {
                    targets.push_back((uint32_t)r.Field("texture"));
                    batchesAfter.push_back(0);
                } else if (r.type == DDI_CMD_DRAW_BATCH && !batchesAfter.empty()) {
                    ++batchesAfter.back();
                }
            }
            if (!textured) {
                EXPECT_TRUE(targets.empty()) << c.quality;
                continue;
            }
            const HGrTexture slot = ShadowGetGroupTextures(0)[(size_t)st.slot];
            ASSERT_EQ(targets.size(), 2u) << c.quality;
            EXPECT_EQ(targets[0], IGrTextureGetId(IGrTextureFromHandle(ShadowGetTarget()))) << c.quality;
            EXPECT_EQ(targets[1], IGrTextureGetId(IGrTextureFromHandle(slot))) << c.quality;
            EXPECT_EQ(batchesAfter, (std::vector<size_t>{1, 1})) << c.quality;
        }
        for (HShadow h : m_shadows)
            HandleClose(h);
        m_shadows.clear();
        m_models.clear();
        ShadowShutdown();
    }
}

TEST_F(AvShadowTest, ATexturedShadowRendersOffScreenIntoItsSlot) {
    ShadowSetQuality(4);
    ShadowInitialize();
    HShadow h = Create(1000, 1000, true);
    const ShadowState before = State(h);
    ASSERT_EQ(before.group, 0);
    Records();
    bool rendered = false;
    ShadowUpdateModels(h, m_models.back(), {1000, 1000, 0}, 0, 0.03f, 100, &rendered);
    EXPECT_TRUE(rendered);
    const std::vector<RecRecord> records = Records();
    std::vector<uint64_t> targets;
    size_t clears = 0, batches = 0, hazes = 0;
    for (const RecRecord& r : records) {
        if (r.type == DDI_CMD_RENDER_TARGET)
            targets.push_back(r.Field("texture"));
        if (r.type == DDI_CMD_CLEAR && (r.Field("flags") & GR_CLEAR_TARGET)) {
            ++clears;
            EXPECT_EQ(r.Field("color"), 0u) << "the target starts clear";
        }
        if (r.type == DDI_CMD_DRAW_BATCH)
            ++batches;
        if (r.type == DDI_CMD_HAZE && r.Float("start") == 0.0009765625f) {
            ++hazes;
            EXPECT_EQ(r.Field("color"), 0xFFFFFFFFu);
            EXPECT_FLOAT_EQ(r.Float("end"), 1.0009766f);
        }
    }
    ASSERT_GE(targets.size(), 2u) << "into the shadow target, then into the slot";
    EXPECT_NE(targets[0], 0u);
    EXPECT_NE(targets[1], 0u);
    EXPECT_NE(targets[0], targets[1]);
    EXPECT_EQ(clears, 1u);
    EXPECT_GE(batches, 2u) << "the model into the target, the copy into the slot";
    EXPECT_EQ(hazes, 1u);
    // The pushed state comes back: the next frame draws with the haze it had.
    const uint32_t grey = 0xFF808080;
    GrDeviceSetHaze(m_device, &grey, 100, 200);
    Records();
    ShadowUpdateModels(h, m_models.back(), {1000, 1000, 0}, 0, 0.03f, 100, &rendered);
    bool restored = false;
    for (const RecRecord& r : Records())
        if (r.type == DDI_CMD_HAZE && r.Field("color") == 0xFF808080u && r.Float("start") == 100)
            restored = true;
    EXPECT_TRUE(restored) << "state popped after the shadow";

    // The overlay reaches w + H cot E along +x, H the model's height over
    // its place plus the margin of 10.
    float r, z[2];
    GrModelsGetBoundingCylinder(1, m_models.back().data(), 1000, 1000, &r, z);
    const float height = 0 - z[0] + 10;
    ASSERT_GT(height, 110);
    const ShadowState s = State(h);
    EXPECT_FLOAT_EQ(s.extentHeight, height);
    EXPECT_FLOAT_EQ(s.extentRadius, r + 10);
    float sun[3];
    ShadowGetSun(sun);
    float radius;
    MathRect rect;
    uint32_t circle, rebuild;
    MapOverlayGetShape(s.overlay, &radius, &rect, &circle, &rebuild);
    EXPECT_NEAR(rect.x1, s.extentRadius + height * sun[2], 1e-3);
    // The model was seen from the sun: an orthographic box 25000 deep from
    // 12500 back along the light, around the model's middle, its cross-
    // section 2 x (w sin E + H cos E / 2) by 2 w.
    const GrFrustum* f = IGrModelFromHandle(m_models.back()[0])->m_frustum;
    ASSERT_TRUE(f);
    const float w = s.extentRadius, half = w * sun[0] + sun[1] * height / 2;
    const Coord3f dir = {sun[1], 0, sun[0]}, mid = {1000, 1000, -height / 2};
    Coord3f centre = {0, 0, 0};
    for (int i = 1; i <= 4; ++i) {
        centre.x += f->m_points[i].x / 4;
        centre.y += f->m_points[i].y / 4;
        centre.z += f->m_points[i].z / 4;
        const float dx = f->m_points[i].x - f->m_points[1].x, dy = f->m_points[i].y - f->m_points[1].y,
                    dz = f->m_points[i].z - f->m_points[1].z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float expected[5] = {0, 0, 2 * half, 2 * std::sqrt(half * half + w * w), 2 * w};
        EXPECT_NEAR(d, expected[i], 0.05f) << "corner " << i;
    }
    EXPECT_NEAR(centre.x, mid.x + dir.x * 12500, 0.5f);
    EXPECT_NEAR(centre.y, mid.y, 0.5f);
    EXPECT_NEAR(centre.z, mid.z + dir.z * 12500, 0.5f);
    EXPECT_FLOAT_EQ(rect.x0, -s.extentRadius);
    EXPECT_FLOAT_EQ(rect.y1, s.extentRadius);

    // A position that is not a number renders nothing and keeps the last.
    for (const Coord3f& bad : {Coord3f{NAN, 1000, 0}, Coord3f{1000, INFINITY, 0}, Coord3f{1000, 1000, -INFINITY}}) {
        Records();
        ShadowUpdateModels(h, m_models.back(), bad, 0, 0.03f, 100, &rendered);
        EXPECT_FALSE(rendered);
        for (const RecRecord& r : Records())
            EXPECT_NE(r.type, DDI_CMD_RENDER_TARGET);
    }
    ShadowUpdateModels(h, m_models.back(), {1000, 1000, 0}, 0, 0.03f, 100, &rendered);
    EXPECT_TRUE(rendered);
    EXPECT_FLOAT_EQ(State(h).extentHeight, height) << "the extents did not jump";

    // Past the visible distance nothing is rendered: 2500 with preference 4
    // (the module's quality stands for the store here), 1500 with another.
    ShadowUpdateModels(h, m_models.back(), {1000, 1000, 0}, 0, 0.03f, 1600, &rendered);
    EXPECT_TRUE(rendered);
    ShadowSetPrefSource([](uint32_t pref) { return pref == SHADOW_PREF_ENUM ? 3 : 4; });
    Records();
    ShadowUpdateModels(h, m_models.back(), {1000, 1000, 0}, 0, 0.03f, 1600, &rendered);
    EXPECT_FALSE(rendered);
    for (const RecRecord& r : Records())
        EXPECT_NE(r.type, DDI_CMD_RENDER_TARGET);
}

// The character view animates its model itself unless the shadow update
// says that it did: a shadow that renders nothing this frame (too far, faded
// out, a broken position) must leave the model's clock alone, or the
// character plays at twice its speed.
TEST_F(AvShadowTest, TheModelIsAnimatedOnlyWhenItsShadowIsRendered) {
    const std::string folder = testing::TempDir() + "avshadow_models-" + std::to_string(getpid());
    const std::string command = AvTestScript("avmodelfiles.py", folder);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string path = folder + "/hero.mdl";
    const float at[3] = {1000, 1000, 0};
    HModel model = ModelCreate(std::u16string(path.begin(), path.end()).c_str(), at, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(model));
    ModelPlaySequence(model, 0, 0);
    auto clock = [&] { return ModelInstFrom(model)->current.time; };

    ShadowSetQuality(4);
    ShadowInitialize();
    HShadow h = ShadowCreate(model, {1000, 1000, 0}, true);
    m_shadows.push_back(h);
    ASSERT_GE(State(h).slot, 0);
    ShadowSetPrefSource([](uint32_t) { return 3; });
    struct Case {
        Coord3f position;
        float distance;
        bool rendered;
    } cases[] = {
        {{1000, 1000, 0}, 100, true},
        {{1000, 1000, 0}, 1600, false},  // past 1500: factor 0
        {{NAN, 1000, 0}, 100, false},
        {{1000, 1000, 0}, 1200, true},
    };
    for (const Case& c : cases) {
        const int32_t before = clock();
        bool rendered = !c.rendered;
        ShadowUpdate(h, model, c.position, 0, 0.015625f, 2.0f, c.distance, &rendered);
        EXPECT_EQ(rendered, c.rendered) << c.distance;
        // The caller's own step when the shadow did not animate.
        if (!rendered)
            ModelAnimate(model, 0.015625f * 2.0f, nullptr, 0);
        EXPECT_EQ(clock() - before, 3125) << c.distance << ": 1/32 s of the sequence a frame";
    }
    m_shadows.clear();
    HandleClose(h);
    ShadowShutdown();
    HandleClose(model);
    ModelShutdown();
    std::filesystem::remove_all(folder);
}

TEST_F(AvShadowTest, BlobsAndLargeModelsRenderNothing) {
    ShadowSetQuality(4);
    ShadowInitialize();
    HShadow wide = Create(1000, 1000, true, 150, 50);
    HShadow tall = Create(1100, 1000, false, 20, 200);
    SetCaps(0);
    for (HShadow h : {wide, tall}) {
        EXPECT_EQ(State(h).slot, -1);
        Records();
        bool rendered = true;
        ShadowUpdateModels(h, {}, {1000, 1000, 0}, 0, 0.03f, 100, &rendered);
        EXPECT_FALSE(rendered);
        for (const RecRecord& r : Records())
            EXPECT_NE(r.type, DDI_CMD_RENDER_TARGET);
    }
}

TEST_F(AvShadowTest, WalkingOutOfTheNearestFadesOverAQuarterSecond) {
    ShadowSetQuality(2);
    ShadowInitialize();
    HShadow a = Create(1000, 1000, false);
    HShadow b = Create(3000, 1000, false);
    ShadowUpdateAllAt({1000, 1000, 0});
    ShadowStep();
    ShadowUpdateModels(a, m_models[0], {1000, 1000, 0}, 0, 0.25f, 100, &m_rendered);
    ShadowStep();
    ASSERT_EQ(State(a).group, 0) << "the nearer takes the one texture";
    ASSERT_EQ(State(b).group, -1);
    // The focus moves to b: a starts fading out, b is promised the slot.
    ShadowUpdateAllAt({3000, 1000, 0});
    EXPECT_TRUE(State(a).inTransition);
    EXPECT_EQ(State(a).pendingGroup, -1);
    EXPECT_EQ(State(b).pendingGroup, 0);
    EXPECT_FLOAT_EQ(State(a).fadeRate, 4.0f);
    bool rendered;
    ShadowUpdateModels(a, m_models[0], {1000, 1000, 0}, 0, 0.125f, 100, &rendered);
    ShadowUpdateModels(b, m_models[1], {3000, 1000, 0}, 0, 0.125f, 100, &rendered);
    ShadowStep();
    EXPECT_EQ(State(a).group, 0) << "half way: nothing swapped";
    EXPECT_NEAR(State(a).fade, 0.5f, 1e-6);
    ShadowUpdateModels(a, m_models[0], {1000, 1000, 0}, 0, 0.125f, 100, &rendered);
    ShadowUpdateModels(b, m_models[1], {3000, 1000, 0}, 0, 0.125f, 100, &rendered);
    ShadowStep();
    EXPECT_EQ(State(a).group, -1);
    EXPECT_EQ(State(b).group, 0);
    EXPECT_EQ(State(b).slot, 0);
    EXPECT_FLOAT_EQ(State(a).fadeRate, -4.0f) << "the blob fades in";
    EXPECT_FLOAT_EQ(State(a).fade, 0);

    // The one the change waits for has no usable position: its fade goes
    // on all the same and the change completes.
    ShadowUpdateModels(a, m_models[0], {1000, 1000, 0}, 0, 0.25f, 100, &rendered);
    ShadowUpdateAllAt({1000, 1000, 0});
    ASSERT_EQ(State(a).pendingGroup, 0) << "a comes first in the change";
    for (int frame = 0; frame < 2; ++frame) {
        ShadowUpdateModels(a, m_models[0], {NAN, 1000, 0}, 0, 0.125f, 100, &rendered);
        ShadowUpdateModels(b, m_models[1], {3000, 1000, 0}, 0, 0.125f, 100, &rendered);
        ShadowStep();
    }
    EXPECT_EQ(State(a).group, 0);
    EXPECT_EQ(State(b).group, -1);
}

// A character's shadow faded out (a death) stays out until it is brought
// back (0 seconds), whatever the frames between and a change of pool.
TEST_F(AvShadowTest, AFadedOutShadowStaysOutUntilBroughtBack) {
    ShadowSetQuality(2);
    ShadowInitialize();
    HShadow h = Create(1000, 1000, false);
    HShadow other = Create(1100, 1000, false);
    ASSERT_EQ(State(h).group, 0);
    const std::vector<HGrModel> models = m_models[0];
    auto update = [&](float seconds) {
        bool rendered = false;
        ShadowUpdateModels(h, models, {1000, 1000, 0}, 0, seconds, 100, &rendered);
        return rendered;
    };
    ShadowFadeOut(h, 0.5f);
    EXPECT_TRUE(update(0.25f)) << "half way";
    EXPECT_FALSE(update(0.25f)) << "out";
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(update(0.25f)) << "still out, frame " << frame;
    // The pool passes to the other and back: the shadow stays out.
    for (const Coord3f& focus : {Coord3f{1100, 1000, 0}, Coord3f{1000, 1000, 0}}) {
        ShadowUpdateAllAt(focus);
        for (int frame = 0; frame < 4; ++frame) {
            bool rendered;
            ShadowUpdateModels(other, m_models[1], {1100, 1000, 0}, 0, 0.125f, 100, &rendered);
            EXPECT_FALSE(update(0.125f));
            ShadowStep();
        }
        EXPECT_EQ(State(other).group, focus.x == 1100 ? 0 : -1) << "the pool went to the nearer";
    }
    ASSERT_EQ(State(h).group, 0);
    ShadowFadeOut(h, 0);
    EXPECT_TRUE(update(0.25f)) << "brought back at once";
}

TEST_F(AvShadowTest, ExtentsGrowAtOnceAndShrinkAfter500Frames) {
    ShadowSetQuality(4);
    ShadowInitialize();
    HShadow h = Create(1000, 1000, true);
    auto bounds = [](HGrModel model, float* r, float* height) {
        float z[2];
        GrModelsGetBoundingCylinder(1, &model, 1000, 1000, r, z);
        *height = -z[0];
    };
    const std::vector<HGrModel> low = {Model(1000, 1000, 40)}, high = {Model(1000, 1000, 150)};
    float r0, h0, rLow, hLow, rHigh, hHigh;
    bounds(m_models[0][0], &r0, &h0);
    bounds(low[0], &rLow, &hLow);
    bounds(high[0], &rHigh, &hHigh);
    ASSERT_LT(hLow + 20, h0);
    bool rendered;
    for (int frame = 1; frame <= 500; ++frame) {
        ShadowUpdateModels(h, low, {1000, 1000, 0}, 0, 0.01f, 100, &rendered);
        const ShadowState s = State(h);
        if (frame < 500) {
            ASSERT_FLOAT_EQ(s.extentHeight, h0 + 10) << frame;
        } else {
            EXPECT_FLOAT_EQ(s.extentHeight, hLow) << "shrunk to the largest seen";
            EXPECT_FLOAT_EQ(s.extentRadius, rLow);
        }
        if (frame % 50 == 0)
            Records();
    }
    ShadowUpdateModels(h, high, {1000, 1000, 0}, 0, 0.01f, 100, &rendered);
    EXPECT_FLOAT_EQ(State(h).extentHeight, hHigh + 10) << "grows at once";
    // Heights beyond 200 are capped before the margin.
    const std::vector<HGrModel> giant = {Model(1000, 1000, 900)};
    ShadowUpdateModels(h, giant, {1000, 1000, 0}, 0, 0.01f, 100, &rendered);
    EXPECT_FLOAT_EQ(State(h).extentHeight, 210);
    Records();
}

TEST_F(AvShadowTest, TheFocusAgentWithoutAViewCountsFromTheOrigin) {
    ShadowSetQuality(2);
    ShadowInitialize();
    HShadow nearOrigin = Create(100, 0, false);
    HShadow far = Create(5000, 5000, false);
    ASSERT_EQ(State(nearOrigin).group, 0);
    ShadowUpdateAllAt({5000, 5000, 0});
    EXPECT_EQ(State(far).pendingGroup, 0);
    bool rendered;
    ShadowUpdateModels(nearOrigin, {}, {100, 0, 0}, 0, 0.3f, 100, &rendered);
    ShadowUpdateModels(far, {}, {5000, 5000, 0}, 0, 0.3f, 100, &rendered);
    ShadowStep();
    ASSERT_EQ(State(far).group, 0);
    ShadowUpdateAll(77);  // no such view: the origin
    EXPECT_EQ(State(nearOrigin).pendingGroup, 0);
    EXPECT_TRUE(State(far).inTransition);
}

// A view standing still with a shadow of its own, noting what its shadow
// looked like when the frame's update and draw reached it.
class ShadowedView : public AvView {
public:
    ShadowedView(AgentId agent, const Coord3f& position, HShadow shadow, std::vector<HGrModel> models,
                 std::vector<std::string>* log)
        : AvView(0, 0x3), m_shadow(shadow), m_models(std::move(models)), m_log(log) {
        // No engine agent behind it: the view keeps its place.
        m_agent = agent;
        m_position = position;
    }
    ~ShadowedView() override { HandleClose(m_shadow); }
    void Update(float) override { Note("update"); }
    bool Animate(bool, float seconds, std::vector<HGrModel>*) override {
        bool rendered;
        Note("draw");
        ShadowUpdateModels(m_shadow, m_models, m_position, 0, seconds, 100, &rendered);
        return false;
    }

private:
    void Note(const char* what) {
        ShadowState s;
        ShadowGetState(m_shadow, &s);
        m_log->push_back(std::string(what) + " " + std::to_string(m_agent) + " group " + std::to_string(s.group) +
                         (s.inTransition ? " fading" : ""));
    }
    HShadow m_shadow;
    std::vector<HGrModel> m_models;
    std::vector<std::string>* m_log;
};

// The agent view runs in the program's context, with a map of its own.
class AvShadowFrameTest : public AvShadowTest {
protected:
    void SetUp() override {
        AvShadowTest::SetUp();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    }
    void TearDown() override {
        MapUnload();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        AvShadowTest::TearDown();
    }
    PropContext* m_context = nullptr;
};

// The agent view's frame drives the shadows: the step completes a change of
// pool after the views' update, the draw pass starts one around the focus
// before the views draw, and the module's end frees the pools.
TEST_F(AvShadowFrameTest, TheAgentViewsFrameDrivesTheShadows) {
    ShadowSetQuality(2);
    AvStartup();
    ASSERT_EQ(ShadowGetGroupTextures(0).size(), 1u) << "the start builds the pool";
    ASSERT_NE(ShadowGetTarget(), nullptr);
    std::vector<std::string> log;
    const Coord3f nearPos = {1000, 1000, 0}, farPos = {3000, 1000, 0};
    std::vector<HGrModel> nearModels = {Model(nearPos.x, nearPos.y)}, farModels = {Model(farPos.x, farPos.y)};
    HShadow nearShadow = ShadowCreateFor({20, 100, 20}, nearModels, nearPos, false);
    HShadow farShadow = ShadowCreateFor({20, 100, 20}, farModels, farPos, false);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<ShadowedView>(1, nearPos, nearShadow, nearModels, &log)));
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<ShadowedView>(2, farPos, farShadow, farModels, &log)));
    ASSERT_EQ(State(nearShadow).group, 0) << "the first made takes the one texture";
    ManagerSetFocusAgent(2);
    const float eye[3] = {2000, 1000, -500}, target[3] = {2000, 1100, 0};
    AvSetCamera(eye, target);

    std::vector<HGrModel> draw;
    auto frame = [&] {
        log.clear();
        AvStep(0.125f);
        AvRender(0.125f, &draw, nullptr, nullptr);
        draw.clear();
        Records();
    };
    // The focus is the far one: its draw pass hands it the texture, and
    // both fade before the views draw.
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update 1 group 0", "update 2 group -1", "draw 1 group 0 fading",
                                             "draw 2 group -1 fading"}));
    frame();
    EXPECT_EQ(State(nearShadow).group, 0) << "the fade has only just ended";
    // The step swaps them after the views' update.
    frame();
    EXPECT_EQ(log, (std::vector<std::string>{"update 1 group 0", "update 2 group -1", "draw 1 group -1",
                                             "draw 2 group 0"}));
    EXPECT_EQ(State(farShadow).group, 0);
    EXPECT_EQ(State(farShadow).slot, 0);

    AvShutdown();
    EXPECT_TRUE(ShadowGetGroupTextures(0).empty()) << "the pool is freed";
    EXPECT_EQ(ShadowGetTarget(), nullptr);
    EXPECT_EQ(ManagerFindAgent(2), nullptr) << "the views and their shadows are gone";
    // The next map starts its own pool.
    AvStartup();
    EXPECT_EQ(ShadowGetGroupTextures(0).size(), 1u);
    AvShutdown();
}

using AvShadowDeathTest = AvShadowTest;

TEST_F(AvShadowDeathTest, QualityOutOfRangeFromTheProgramIsFatal) {
    EXPECT_DEATH(ShadowSetQuality(5), "No valid case for switch variable 'value'");
}

}  // namespace
