// Lightning against the numpy model of its bolts, and its edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/gr/grlightningint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/grfxtest.h"
#include "engine/gr/tests/grscene.h"
#include "tests/support/testlog.h"

namespace {

const float RANGE_NONE[2] = {0, 0};

class GrLightningTest : public GrTest {
protected:
    SimTime time;
    std::vector<HGrLightning> made;

    void SetUp() override {
        GrTest::SetUp();
        IGrFxRandomSeed(1234);
    }
    void TearDown() override {
        for (HGrLightning h : made)
            HandleClose(h);
        GrTest::TearDown();
    }
    HGrLightning Make(uint32_t segments = 4, float jitterRate = 0, uint32_t flags = 0) {
        const float life[2] = {0.5f, 0.5f};
        HGrLightning h = GrLightningCreate(0, life, jitterRate, segments, 0, 2.0f, 0.25f, 0.1f, flags);
        EXPECT_TRUE(h);
        made.push_back(h);
        return h;
    }
    static CIGrLightning* Ptr(HGrLightning h) { return IGrLightningFromHandle(h); }
    // A source at the origin aiming at targets along x.
    static void Endpoints(HGrLightning h, uint32_t targets, float period = 0.2f, uint32_t mask = 0xFFFFFFFF) {
        const Coord3f origin = {0, 0, 0};
        GrLightningAddSource(h, GR_LIGHTNING_SHAPE_SPHERE, period, RANGE_NONE, &origin, mask);
        for (uint32_t t = 0; t < targets; ++t) {
            const Coord3f p = {10.0f + (float)t, 0, 0};
            GrLightningAddTarget(h, GR_LIGHTNING_SHAPE_SPHERE, RANGE_NONE, &p);
        }
    }
};

// A seeded storm: three sources of every shape, four targets, a colour
// ramp, jitter, scrolling and random phases, sources and targets moved
// between updates (one update longer than a second among them); the bolts
// drawn for a turned group transform and a view equal the model's.
TEST_F(GrLightningTest, BoltsEqualTheModel) {
    const uint32_t seeds[] = {1, 77, 4242};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        IGrFxRandomSeed(seed);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        const float life[2] = {0.2f, 0.6f};
        const uint32_t segments = 6;
        HGrLightning h = GrLightningCreate(0, life, 10.0f, segments, 2.0f, 3.0f, 0.3f, 0.15f,
                                           GR_LIGHTNING_RANDOM_PHASE);
        ASSERT_TRUE(h);
        made.push_back(h);
        FxJson json;
        json.Open('{').Key("params").Open('{').Key("lifetime").Pair(life).Key("jitterRate").Num(10.0);
        json.Key("segments").Int(segments).Key("scrollRate").Num(2.0).Key("textureLength").Num(3.0);
        json.Key("halfWidth").Num(0.3f).Key("jitterAmplitude").Num(0.15f).Key("flags").Int(1).Close('}');
        json.Key("calls").Open('[');
        const float ranges[3][2] = {{0.5f, 1.5f}, {0, 0.7f}, {0.2f, 0.2f}};
        for (uint32_t s = 0; s < 3; ++s) {
            Coord3f p = {unit(gen) * 4, unit(gen) * 4, 0};
            uint32_t mask = s == 2 ? 0x6u : 0xFu;
            float period = 0.05f + 0.1f * (float)s;
            EXPECT_EQ(GrLightningAddSource(h, s, period, ranges[s], &p, mask), s);
            json.Open('{').Key("call").Str("addSource").Key("shape").Int(s).Key("period").Num(period);
            json.Key("range").Pair(ranges[s]).Key("pos").Vec(p).Key("mask").Int(mask).Close('}');
        }
        for (uint32_t t = 0; t < 4; ++t) {
            Coord3f p = {10 + unit(gen) * 4, unit(gen) * 4, unit(gen) * 4};
            GrLightningAddTarget(h, t % 3, ranges[t % 3], &p);
            json.Open('{').Key("call").Str("addTarget").Key("shape").Int(t % 3).Key("range").Pair(ranges[t % 3]);
            json.Key("pos").Vec(p).Close('}');
        }
        const float times[3] = {0, 0.2f, 0.5f};
        const uint32_t colors[3] = {0xFFFFFFFF, 0x80FF4000, 0x00000080};
        GrLightningSetColorRamp(h, 3, times, colors);
        json.Open('{').Key("call").Str("ramp").Key("times").Open('[').Num(times[0]).Num(times[1]).Num(times[2]);
        json.Close(']').Key("colors").Open('[').Int(colors[0]).Int(colors[1]).Int(colors[2]).Close(']').Close('}');
        for (int step = 0; step < 40; ++step) {
            float dt = step == 20 ? 3.0f : 0.1f * unit(gen);
            uint32_t smask = step % 7 == 3 ? 0x5u : 0xFFFFFFFFu, tmask = step % 5 == 1 ? 0x3u : 0xFFFFFFFFu;
            GrLightningUpdate(h, dt, smask, tmask);
            json.Open('{').Key("call").Str("update").Key("dt").Num(dt).Key("sources").Int(smask);
            json.Key("targets").Int(tmask).Close('}');
            if (step % 6 == 2) {
                uint32_t s = (uint32_t)step % 3;
                Coord3f p = {unit(gen) * 4, unit(gen) * 4, 1};
                GrLightningSetSource(h, s, s, 0.1f, ranges[s], &p, 0xFu);
                json.Open('{').Key("call").Str("setSource").Key("index").Int(s).Key("shape").Int(s);
                json.Key("period").Num(0.1f).Key("range").Pair(ranges[s]).Key("pos").Vec(p).Key("mask").Int(0xF);
                json.Close('}');
                uint32_t t = (uint32_t)step % 4;
                Coord3f q = {12, unit(gen) * 4, unit(gen) * 4};
                GrLightningSetTarget(h, t, t % 3, ranges[t % 3], &q);
                json.Open('{').Key("call").Str("setTarget").Key("index").Int(t).Key("shape").Int(t % 3);
                json.Key("range").Pair(ranges[t % 3]).Key("pos").Vec(q).Close('}');
            }
        }
        json.Close(']');
        GrMatrix g0, view;
        const Coord3f origin = {1, -2, 3}, axis = {0.6f, 0.8f, 0}, reference = {0, 0, 1};
        GrMatrixFromFrame(&g0, &origin, &axis, &reference);
        const Coord3f eye = {5, 3, -20}, at = {12, 2, 2}, up = {0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
        view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        json.Key("g0").Matrix(g0).Key("view").Matrix(view).Key("draw").Int(0x2000);
        json.Key("random").Open('[');
        for (uint32_t r : FxRandoms(seed, 20000))
            json.Int(r);
        json.Close(']').Close('}');
        FxBuffers want = RunFxOracle("lightning", json.Text());
        CIGrLightning* ptr = Ptr(h);
        EXPECT_GT(ptr->m_bolts.Count(), 1u);
        uint32_t transformed = 7;
        FxBuffers got = FillOf(ptr, g0, view, 0x2000, &transformed);
        EXPECT_EQ(transformed, 0u);
        EXPECT_EQ(got.vertices.size(), ptr->m_bolts.Count() * (2 * segments + 2));
        EXPECT_EQ(got.indices.size(), ptr->m_bolts.Count() * 6 * segments);
        // The side vector is normalised by an approximation (0.5 %).
        ExpectSameBuffers(got, want, 1e-3f, 1);
        const GrBound& bound = ptr->m_bounds;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&bound.center.x)[k], (want.lo[k] + want.hi[k]) / 2, 1e-3f);
            EXPECT_NEAR((&bound.m_boxExtent.x)[k], (want.hi[k] - want.lo[k]) / 2, 1e-3f);
        }
    }
}

// A source fires once for every whole period its timer passes, within the
// one-second cap on an update; a source whose targets are all masked off
// never fires.
TEST_F(GrLightningTest, FiringFollowsThePeriod) {
    HGrLightning h = Make();
    Endpoints(h, 2, 0.2f);
    CIGrLightning* ptr = Ptr(h);
    ptr->m_sources[0].timer = 0;
    EXPECT_TRUE(GrLightningUpdate(h, 0.5f, 1, 3));
    EXPECT_EQ(ptr->m_bolts.Count(), 2u);
    EXPECT_NEAR(ptr->m_sources[0].timer, 0.1f, 1e-6f);
    // Five seconds count as one: the bolts are aged 1 s and gone, five new
    // ones are fired (the timer passed 0.2 five times from 0.1).
    EXPECT_TRUE(GrLightningUpdate(h, 5.0f, 1, 3));
    EXPECT_EQ(ptr->m_bolts.Count(), 5u);
    EXPECT_NEAR(ptr->m_sources[0].timer, 0.1f, 1e-5f);
    for (const LightningBolt& b : ptr->m_bolts)
        EXPECT_EQ(b.age, 0.0f);

    HGrLightning other = Make();
    const Coord3f origin = {0, 0, 0}, p = {5, 0, 0};
    GrLightningAddSource(other, 0, 0.01f, RANGE_NONE, &origin, 0x2);
    GrLightningAddTarget(other, 0, RANGE_NONE, &p);
    GrLightningAddTarget(other, 0, RANGE_NONE, &p);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(GrLightningUpdate(other, 1.0f, 1, 0x1));
}

// A source set to a shorter period keeps its phase within the new period:
// the time it held towards the old one fires no burst of bolts at once,
// and a timer too large for the new period to count down ends at all.
TEST_F(GrLightningTest, ShorterPeriodFiresNoBurst) {
    const float timers[] = {3.0f, 1e6f};
    for (float timer : timers) {
        SCOPED_TRACE(timer);
        HGrLightning h = Make();
        Endpoints(h, 1, 4.0f);
        CIGrLightning* ptr = Ptr(h);
        ptr->m_sources[0].timer = timer;
        const Coord3f origin = {0, 0, 0};
        GrLightningSetSource(h, 0, GR_LIGHTNING_SHAPE_SPHERE, 0.01f, RANGE_NONE, &origin, 0xFFFFFFFF);
        EXPECT_EQ(ptr->m_sources[0].period, 0.01f);
        GrLightningUpdate(h, 0.005f, 1, 1);
        EXPECT_LE(ptr->m_bolts.Count(), 1u);
        GrLightningUpdate(h, 0.1f, 1, 1);
        EXPECT_GE(ptr->m_bolts.Count(), 9u) << "the source still fires every period";
        EXPECT_LE(ptr->m_bolts.Count(), 11u);
    }
}

// Moving a source or a target drags the matching end of every live bolt;
// other bolts stay. With no jitter the bends never change; when the last
// bolt dies the bounds keep their last value.
TEST_F(GrLightningTest, MovesDragLiveBolts) {
    HGrLightning h = Make(5, 0);
    const Coord3f s0 = {0, 0, 0}, s1 = {0, 5, 0};
    GrLightningAddSource(h, 2, 0.3f, RANGE_NONE, &s0, 0x1);
    GrLightningAddSource(h, 2, 0.3f, RANGE_NONE, &s1, 0x2);
    const Coord3f t0 = {10, 0, 0}, t1 = {10, 5, 0};
    GrLightningAddTarget(h, 2, RANGE_NONE, &t0);
    GrLightningAddTarget(h, 2, RANGE_NONE, &t1);
    CIGrLightning* ptr = Ptr(h);
    ptr->m_sources[0].timer = ptr->m_sources[1].timer = 0.29f;
    ASSERT_TRUE(GrLightningUpdate(h, 0.02f, 3, 3));
    ASSERT_EQ(ptr->m_bolts.Count(), 2u);
    std::vector<float> bends(ptr->m_bolts[0].offsets, ptr->m_bolts[0].offsets + 2 * 7);
    const Coord3f moved = {1, 2, 3};
    GrLightningSetSource(h, 0, 2, 0.3f, RANGE_NONE, &moved, 0x1);
    const Coord3f target = {10, 5, 4};
    GrLightningSetTarget(h, 1, 2, RANGE_NONE, &target);
    for (const LightningBolt& b : ptr->m_bolts) {
        if (b.source == 0) {
            EXPECT_EQ(b.start.x, 1.0f);
            EXPECT_EQ(b.start.z, 3.0f);
            EXPECT_EQ(b.end.z, 0.0f);
        } else {
            EXPECT_EQ(b.start.y, 5.0f);
            EXPECT_EQ(b.end.z, 4.0f);
        }
    }
    GrLightningUpdate(h, 0.1f, 0, 0);
    GrBound before = ptr->m_bounds;
    EXPECT_NEAR(before.center.z, 2.0f, 1e-5f);
    EXPECT_EQ(std::vector<float>(ptr->m_bolts[0].offsets, ptr->m_bolts[0].offsets + 14), bends);
    EXPECT_FALSE(GrLightningUpdate(h, 1.0f, 0, 0));
    EXPECT_EQ(memcmp(&before, &ptr->m_bounds, sizeof(GrBound)), 0);
    // Dead bolts' buffers are reused by the next ones.
    EXPECT_EQ(ptr->m_freeOffsets.Count(), 2u);
    ptr->m_sources[0].timer = 0.29f;
    GrLightningUpdate(h, 0.02f, 1, 1);
    EXPECT_EQ(ptr->m_freeOffsets.Count(), 1u);
}

// n segments: 2n + 2 vertices and 6n indices a bolt, the ribbon's pointed
// ends first and last; the ramp's colour follows the bolt's age.
TEST_F(GrLightningTest, RibbonLayout) {
    const struct {
        uint32_t segments;
        std::vector<uint16_t> indices;
    } cases[] = {
        {1, {0, 2, 1, 1, 2, 3}},
        {2, {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5}},
        {3, {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        HGrLightning h = Make(c.segments);
        Endpoints(h, 1);
        Ptr(h)->m_sources[0].timer = 0.19f;
        ASSERT_TRUE(GrLightningUpdate(h, 0.02f, 1, 1));
        GrMatrix identity;
        GrMatrixIdentity(&identity);
        FxBuffers fill = FillOf(Ptr(h), identity, identity, 0);
        EXPECT_EQ(fill.vertices.size(), 2 * c.segments + 2);
        EXPECT_EQ(fill.indices, c.indices);
        EXPECT_EQ(fill.vertices.front().x, 0.0f);
        EXPECT_EQ(fill.vertices.front().v, 0.5f);
        EXPECT_EQ(fill.vertices.back().x, 10.0f);
        EXPECT_EQ(fill.vertices.back().v, 0.5f);
        EXPECT_NEAR(fill.vertices.back().u - fill.vertices.front().u, 5.0f, 1e-5f) << "10 units, 2 a repeat";
    }
    HGrLightning h = Make();
    Endpoints(h, 1);
    const float times[2] = {0, 0.5f};
    const uint32_t colors[2] = {0xFF000000, 0x00FFFFFF};
    GrLightningSetColorRamp(h, 2, times, colors);
    CIGrLightning* ptr = Ptr(h);
    ASSERT_EQ(ptr->m_colors.Count(), 16u);
    EXPECT_NEAR(ptr->m_rampRate, 30.0f, 1e-4f);
    EXPECT_EQ(ptr->m_colors[0], 0xFF000000u);
    EXPECT_EQ(ptr->m_colors[15], 0x00FFFFFFu);
    ptr->m_sources[0].timer = 0.19f;
    GrLightningUpdate(h, 0.02f, 1, 1);
    GrLightningUpdate(h, 0.25f, 0, 0);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    FxBuffers fill = FillOf(ptr, identity, identity, 0);
    EXPECT_EQ(fill.vertices[0].color, ptr->m_colors[8]) << "age 0.25 s at 30 entries a second: 7.5, to even";
}

// Model files may hold any value: they are refused with a log line, never
// asserted on; periods are raised to 0.01 s, and bolts beyond what one
// draw's indices reach are dropped.
TEST_F(GrLightningTest, BadValuesAreRefused) {
    LogCapture log;
    const float life[2] = {0.5f, 1.0f}, backwards[2] = {1.0f, 0.5f}, nan[2] = {NAN, 1.0f};
    EXPECT_FALSE(GrLightningCreate(0, life, 1, 0, 0, 1, 1, 1, 0));
    EXPECT_FALSE(GrLightningCreate(0, life, 1, 40000, 0, 1, 1, 1, 0));
    EXPECT_FALSE(GrLightningCreate(0, backwards, 1, 4, 0, 1, 1, 1, 0));
    EXPECT_FALSE(GrLightningCreate(0, nan, 1, 4, 0, 1, 1, 1, 0));
    EXPECT_FALSE(GrLightningCreate(0, life, 1, 4, 0, 0, 1, 1, 0));
    EXPECT_FALSE(GrLightningCreate(0, life, INFINITY, 4, 0, 1, 1, 1, 0));
    EXPECT_EQ(s_logged.size(), 6u);
    HGrLightning h = Make(4);
    CIGrLightning* ptr = Ptr(h);
    const Coord3f p = {0, 0, 0}, far = {INFINITY, 0, 0};
    EXPECT_EQ(GrLightningAddSource(h, 3, 0.1f, RANGE_NONE, &p, 1), (uint32_t)-1);
    EXPECT_EQ(GrLightningAddSource(h, 0, 0.1f, backwards, &p, 1), (uint32_t)-1);
    EXPECT_EQ(GrLightningAddSource(h, 0, 0.1f, RANGE_NONE, &far, 1), (uint32_t)-1);
    const float periods[] = {0, -5, NAN, 1e-9f};
    for (float period : periods) {
        uint32_t s = GrLightningAddSource(h, 0, period, RANGE_NONE, &p, 1);
        ASSERT_NE(s, (uint32_t)-1);
        EXPECT_EQ(ptr->m_sources[s].period, 0.01f);
        GrLightningSetSource(h, s, 0, 0.5f, RANGE_NONE, &p, 1);
        EXPECT_EQ(ptr->m_sources[s].period, 0.5f);
        GrLightningSetSource(h, s, 0, period, RANGE_NONE, &p, 1);
        EXPECT_EQ(ptr->m_sources[s].period, 0.01f);
    }
    GrLightningSetSource(h, 99, 0, 0.1f, RANGE_NONE, &p, 1);
    GrLightningSetTarget(h, 99, 0, RANGE_NONE, &p);
    for (uint32_t t = 0; t < 40; ++t) {
        const Coord3f q = {(float)t, 1, 0};
        GrLightningAddTarget(h, 2, RANGE_NONE, &q);
    }
    EXPECT_EQ(ptr->m_targets.Count(), GR_LIGHTNING_TARGETS_MAX);
    EXPECT_EQ(ptr->m_targetBits, 0xFFFFFFFFu);
    GrLightningSetColorRamp(h, 0, nullptr, nullptr);
    EXPECT_EQ(ptr->m_colors.Count(), 1u);
    // Sources firing a hundred bolts a second each for long lives: the
    // bolts stop at what a draw holds.
    const float longLife[2] = {1e30f, 1e30f};
    HGrLightning storm = GrLightningCreate(0, longLife, 1e-30f, 1000, 1e-30f, 1e-30f, 1, 1, 0);
    ASSERT_TRUE(storm);
    made.push_back(storm);
    const float times[2] = {0, 1e30f};
    const uint32_t colors[2] = {0, 0xFFFFFFFF};
    GrLightningSetColorRamp(storm, 2, times, colors);
    EXPECT_EQ(Ptr(storm)->m_colors.Count(), 16u);
    Endpoints(storm, 1, 0);
    for (int i = 0; i < 5; ++i)
        GrLightningUpdate(storm, 1.0f, 1, 1);
    EXPECT_EQ(Ptr(storm)->m_bolts.Count(), Ptr(storm)->BoltsMax());
    EXPECT_LE(Ptr(storm)->GetVertexCount(), 65536u);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    FxBuffers fill = FillOf(Ptr(storm), identity, identity, 0);
    EXPECT_EQ(fill.indices.back(), Ptr(storm)->GetVertexCount() - 1);
    // A model transform that scales unevenly still finds the eye.
    GrMatrix stretched = identity;
    stretched.m[0][0] = 2;
    stretched.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    FillOf(Ptr(storm), stretched, identity, 0);
}

class GrLightningScene : public GrScene {};

// Drawn in a model: the batch names the lightning, and the back end's
// up-calls answer its format, counts and buffers.
TEST_F(GrLightningScene, DrawsThroughTheModelQueue) {
    const float life[2] = {1, 1};
    HGrLightning h = Keep(GrLightningCreate(0, life, 0, 3, 0, 1, 0.5f, 0.2f, 0));
    const Coord3f a = {-5, 0, 0}, b = {5, 0, 0};
    GrLightningAddSource(h, 2, 0.1f, RANGE_NONE, &a, 1);
    GrLightningAddTarget(h, 2, RANGE_NONE, &b);
    IGrLightningFromHandle(h)->m_sources[0].timer = 0.09f;
    ASSERT_TRUE(GrLightningUpdate(h, 0.02f, 1, 1));
    ASSERT_TRUE(GrLightningUpdate(h, 0.01f, 0, 0));
    HGrModel model = Model({(HGrGeoset)h}, {Material(5)});
    GrDeviceRenderModels(device, 1, &model, 0);
    GrDeviceEndSubFrame(device);
    uint32_t id = IGrLightningFromHandle(h)->m_id;
    uint32_t frustum = DDI_INVALID_ID;
    for (const RecRecord& r : rec.Records())
        for (const RecRecord& inner : r.inner)
            if (inner.type == DDI_CMD_BATCH_DYNASET && inner.Field("geometry") == id)
                frustum = (uint32_t)inner.Field("frustum");
    ASSERT_NE(frustum, DDI_INVALID_ID);
    const DdiUpcalls* up = Up(device);
    EXPECT_EQ(up->dynamicGetVertexFvf(id), 0x109u);
    uint32_t vertexCount = up->dynamicGetVertexCount(id), indexCount = up->dynamicGetIndexCount(id);
    EXPECT_EQ(vertexCount, 8u);
    EXPECT_EQ(indexCount, 18u);
    std::vector<FxVertex> vertices(vertexCount);
    std::vector<uint16_t> indices(indexCount);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    uint32_t transformed = 7;
    up->dynamicFillBuffers(vertexCount, vertices.data(), 0x109, indexCount, indices.data(), id, frustum, &identity,
                           &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    EXPECT_EQ(vertices.front().x, -5.0f);
    EXPECT_EQ(vertices.back().x, 5.0f);
    // The eye looks down +z from z = -100: the ribbon's width lies along y.
    EXPECT_NEAR(std::fabs(vertices[1].y - vertices[2].y), 1.0f, 0.02f);
}

}  // namespace
