// Streaks against the numpy model of their trails, and their edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/gr/grmatrix.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grstreakint.h"
#include "engine/gr/tests/grfxtest.h"
#include "engine/gr/tests/grscene.h"
#include "tests/support/testlog.h"

namespace {

struct StreakUpdate {
    uint32_t emitter;
    float dt;
    Coord3f a, va, b, vb;
};

class GrStreakTest : public GrTest {
protected:
    SimTime time;
    HGrStreak streak = nullptr;

    void SetUp() override {
        GrTest::SetUp();
        streak = GrStreakCreate(0);
    }
    void TearDown() override {
        HandleClose(streak);
        GrTest::TearDown();
    }
    CIGrStreak* Ptr() { return IGrStreakFromHandle(streak); }
    void Update(uint32_t emitter, float dt, Coord3f a, Coord3f va, Coord3f b, Coord3f vb) {
        GrStreakUpdateEmitter(streak, emitter, dt, &a, &va, &b, &vb);
    }
    FxBuffers Fill(uint32_t drawValue = 0) {
        GrMatrix identity;
        GrMatrixIdentity(&identity);
        return FillOf(Ptr(), identity, identity, drawValue);
    }
};

struct StreakCase {
    const char* name;
    uint32_t flags;
    uint32_t draw;
    float life, period;
    float stepScale;  // how far the blade moves in one update
};

// Two blades swing along their own paths for many updates of uneven length
// (pauses of none and one longer than the lifetime among them); the trails
// and the bounds equal the model's.
TEST_F(GrStreakTest, TrailsEqualTheModel) {
    const StreakCase cases[] = {
        {"fading", 0, 0, 0.6f, 0.05f, 1},
        {"no fade, halved", GR_STREAK_NO_FADE, 0x2000, 0.5f, 0.04f, 1},
        {"fixed texture", GR_STREAK_FIXED_TEXTURE, 0, 0.7f, 0.03f, 1},
        {"by distance", GR_STREAK_BY_DISTANCE, 0, 3.0f, 0.25f, 0.5f},
    };
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (const StreakCase& c : cases) {
        SCOPED_TRACE(c.name);
        HGrStreak s = GrStreakCreate(0);
        const uint32_t colors[2] = {0xC0FF8040, 0x80204060};
        FxJson json;
        json.Open('{').Key("emitters").Open('[');
        for (uint32_t e = 0; e < 2; ++e) {
            float life = c.life * (1 + 0.5f * e);
            ASSERT_EQ(GrStreakAddEmitter(s, life, c.period, 1.5f, c.flags), e);
            GrStreakSetEmitterColor(s, e, &colors[e]);
            json.Open('{').Key("life").Num(life).Key("period").Num(c.period).Key("scale").Num(1.5f);
            json.Key("flags").Int(c.flags).Key("color").Int(colors[e]).Close('}');
        }
        json.Close(']').Key("updates").Open('[');
        float angle[2] = {0, 1};
        for (int step = 0; step < 80; ++step) {
            for (uint32_t e = 0; e < 2; ++e) {
                float dt = step == 40 ? 2.5f : (step % 9 == 4 ? 0.0f : 0.08f * unit(gen));
                angle[e] += c.stepScale * (0.2f + unit(gen));
                Coord3f a = {5 * std::cos(angle[e]), 5 * std::sin(angle[e]), 0.1f * angle[e]};
                Coord3f b = {a.x * 1.4f, a.y * 1.4f, a.z + 0.5f};
                Coord3f va = {unit(gen) - 0.5f, unit(gen), 0}, vb = {0, unit(gen) - 0.5f, 1};
                GrStreakUpdateEmitter(s, e, dt, &a, &va, &b, &vb);
                json.Open('[').Int(e).Num(dt).Num(a.x).Num(a.y).Num(a.z).Num(va.x).Num(va.y).Num(va.z);
                json.Num(b.x).Num(b.y).Num(b.z).Num(vb.x).Num(vb.y).Num(vb.z).Close(']');
            }
        }
        json.Close(']').Key("draw").Int(c.draw).Close('}');
        GrStreakUpdateBounds(s);
        FxBuffers want = RunFxOracle("streak", json.Text());
        CIGrStreak* ptr = IGrStreakFromHandle(s);
        GrMatrix identity;
        GrMatrixIdentity(&identity);
        uint32_t transformed = 7;
        FxBuffers got = FillOf(ptr, identity, identity, c.draw, &transformed);
        EXPECT_EQ(transformed, 0u);
        EXPECT_GT(got.vertices.size(), 8u);
        ExpectSameBuffers(got, want, 2e-4f, 1);
        const GrBound& bound = ptr->m_bounds;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&bound.center.x)[k], (want.lo[k] + want.hi[k]) / 2, 1e-3f);
            EXPECT_NEAR((&bound.m_boxExtent.x)[k], (want.hi[k] - want.lo[k]) / 2, 1e-3f);
        }
        HandleClose(s);
    }
}

// The first update has no earlier path: points it drops lie on the spot,
// moved only by the time left in the update. A trail of n points draws 2n
// vertices and 6 (n - 1) indices.
TEST_F(GrStreakTest, FirstUpdateDropsOnTheSpot) {
    ASSERT_EQ(GrStreakAddEmitter(streak, 1.0f, 0.1f, 1.0f, 0), 0u);
    const Coord3f a = {1, 2, 3}, b = {1, 3, 3}, va = {1, 0, 0}, vb = {0, 0, 2};
    Update(0, 0.25f, a, va, b, vb);
    // Drops at 0.1 and 0.2 (0.15 and 0.05 s left), then the live head.
    CIGrStreak* ptr = Ptr();
    StreakEmitter* e = ptr->m_emitters[0];
    ASSERT_EQ(e->count, 3u);
    const float left[2] = {0.15f, 0.05f};
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(e->Point(k).posA.x, a.x + left[k], 1e-5f);
        EXPECT_NEAR(e->Point(k).posB.z, b.z + 2 * left[k], 1e-5f);
        EXPECT_NEAR(e->Point(k).life, 1 - left[k], 1e-5f);
    }
    EXPECT_EQ(ptr->GetVertexCount(), 6u);
    EXPECT_EQ(ptr->GetIndexCount(), 12u);
    FxBuffers fill = Fill();
    EXPECT_EQ(fill.indices, (std::vector<uint16_t>{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3}));
    // One point: two vertices and no triangle.
    ASSERT_EQ(GrStreakAddEmitter(streak, 1.0f, 0.5f, 1.0f, 0), 1u);
    Update(1, 0.1f, a, va, b, vb);
    EXPECT_EQ(ptr->m_emitters[1]->count, 1u);
    EXPECT_EQ(ptr->GetVertexCount(), 8u);
    EXPECT_EQ(ptr->GetIndexCount(), 12u);
}

// Measured by distance, a blade that does not move drops nothing and its
// points keep their life; once it moves they age by the distance.
TEST_F(GrStreakTest, ByDistanceStandingStillKeepsThePoints) {
    ASSERT_EQ(GrStreakAddEmitter(streak, 2.0f, 0.5f, 1.0f, GR_STREAK_BY_DISTANCE), 0u);
    const Coord3f zero = {0, 0, 0}, up = {0, 1, 0};
    Update(0, 0.1f, zero, zero, up, zero);
    Update(0, 0.1f, Coord3f{1.2f, 0, 0}, zero, Coord3f{1.2f, 1, 0}, zero);
    StreakEmitter* e = Ptr()->m_emitters[0];
    uint32_t count = e->count;
    ASSERT_GE(count, 3u);
    std::vector<float> lives;
    for (uint32_t k = 0; k < count; ++k)
        lives.push_back(e->Point(k).life);
    for (int i = 0; i < 5; ++i)
        Update(0, 1.0f, Coord3f{1.2f, 0, 0}, zero, Coord3f{1.2f, 1, 0}, zero);
    ASSERT_EQ(e->count, count);
    for (uint32_t k = 0; k < count; ++k)
        EXPECT_EQ(e->Point(k).life, lives[k]);
}

// After a long pause only drops already spent are skipped: every point
// dropped less than a lifetime before the update ends is made, and an
// emitter whose drop period is over twice its lifetime still drops.
TEST_F(GrStreakTest, LongGapsSkipOnlySpentDrops) {
    struct GapCase {
        const char* name;
        float life, period;
        std::vector<float> dts;
        std::vector<float> lives;  // oldest first, the live head last
    };
    const GapCase cases[] = {
        // 2.1875 s on the timer: drops 0.9375, 0.6875, 0.4375 and 0.1875 s
        // before the end are alive; the first head has aged out.
        {"pause", 1.0f, 0.25f, {0.1875f, 2.0f}, {0, 0.0625f, 0.3125f, 0.5625f, 0.8125f, 1}},
        {"slow", 1.0f, 3.0f, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 1}},
    };
    const Coord3f a = {0, 0, 0}, b = {0, 1, 0}, v = {0, 0, 0};
    for (const GapCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t index = GrStreakAddEmitter(streak, c.life, c.period, 1.0f, 0);
        ASSERT_NE(index, (uint32_t)-1);
        for (float dt : c.dts)
            Update(index, dt, a, v, b, v);
        StreakEmitter* e = Ptr()->m_emitters[index];
        std::vector<float> lives;
        for (uint32_t k = 0; k < e->count; ++k)
            lives.push_back(e->Point(k).life);
        EXPECT_EQ(lives, c.lives);
    }
}

// Without GR_STREAK_NO_FADE the oldest point kept is spent: alpha 0, so the
// trail's last segment fades out; with it every point is opaque.
TEST_F(GrStreakTest, OldestPointIsTransparent) {
    ASSERT_EQ(GrStreakAddEmitter(streak, 0.3f, 0.05f, 1.0f, 0), 0u);
    ASSERT_EQ(GrStreakAddEmitter(streak, 0.3f, 0.05f, 1.0f, GR_STREAK_NO_FADE), 1u);
    const Coord3f v = {0, 0, 0};
    for (int i = 0; i < 30; ++i) {
        Coord3f a = {(float)i, 0, 0}, b = {(float)i, 1, 0};
        Update(0, 0.033f, a, v, b, v);
        Update(1, 0.033f, a, v, b, v);
    }
    FxBuffers fill = Fill();
    uint32_t first = Ptr()->m_emitters[0]->count;
    ASSERT_GT(first, 2u);
    EXPECT_EQ(fill.vertices[0].color >> 24, 0u);
    EXPECT_EQ(fill.vertices[2 * first - 1].color >> 24, 255u) << "the live head";
    for (size_t i = 2 * first; i < fill.vertices.size(); ++i)
        EXPECT_EQ(fill.vertices[i].color >> 24, 255u);
}

// Lifetimes and periods come from model files: what cannot make a ring is
// refused with a log line; a lifetime that asks for a huge ring gets the
// largest one, and pauses of any length never reach an assertion.
TEST_F(GrStreakTest, BadEmittersAreRefused) {
    LogCapture log;
    const float bad[][2] = {{0, 0.1f}, {1, 0}, {-1, 0.1f}, {1, -0.1f}, {NAN, 0.1f}, {1, NAN}, {INFINITY, 0.1f}};
    for (const auto& b : bad)
        EXPECT_EQ(GrStreakAddEmitter(streak, b[0], b[1], 1.0f, 0), (uint32_t)-1) << b[0] << " " << b[1];
    EXPECT_EQ(s_logged.size(), std::size(bad));
    EXPECT_EQ(Ptr()->m_emitters.Count(), 0u);
    ASSERT_EQ(GrStreakAddEmitter(streak, 1e9f, 1e-6f, 1.0f, 0), 0u);
    StreakEmitter* e = Ptr()->m_emitters[0];
    EXPECT_EQ(e->capacity, GR_STREAK_RING_MAX);
    const Coord3f v = {0, 0, 0};
    const float pauses[] = {0.5f, 1e7f, 3e38f, INFINITY, NAN, -1.0f, 0.0f, 1e-3f};
    for (float dt : pauses) {
        Coord3f a = {dt == dt ? 1.0f : 2.0f, 0, 0}, b = {0, 1, 0};
        Update(0, dt, a, v, b, v);
        EXPECT_LE(e->count, e->capacity);
        FxBuffers fill = Fill();
        EXPECT_EQ(fill.vertices.size(), 2u * e->count);
    }
    // Emitters whose rings together pass what one draw's indices reach are
    // refused.
    uint32_t added = 1;
    while (GrStreakAddEmitter(streak, 1e9f, 1e-6f, 1.0f, 0) != (uint32_t)-1)
        ++added;
    EXPECT_EQ(added, GR_STREAK_POINTS_MAX / GR_STREAK_RING_MAX);
    // A refused emitter's index passed on changes nothing.
    size_t logged = s_logged.size();
    const Coord3f far = {1e30f, 0, 0};
    GrStreakSetEmitterColor(streak, (uint32_t)-1, &e->color);
    GrStreakUpdateEmitter(streak, (uint32_t)-1, 1.0f, &far, &v, &far, &v);
    EXPECT_GT(s_logged.size(), logged);
    EXPECT_EQ(e->color, 0xFFFFFFFFu);
}

class GrStreakScene : public GrScene {};

// Drawn in a model: the batch names the streak, and the back end's up-calls
// answer its format, counts and buffers.
TEST_F(GrStreakScene, DrawsThroughTheModelQueue) {
    HGrStreak s = Keep(GrStreakCreate(0));
    ASSERT_EQ(GrStreakAddEmitter(s, 1.0f, 0.1f, 1.0f, 0), 0u);
    const Coord3f v = {0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        Coord3f a = {(float)i, 0, 0}, b = {(float)i, 1, 0};
        GrStreakUpdateEmitter(s, 0, 0.1f, &a, &v, &b, &v);
    }
    GrStreakUpdateBounds(s);
    HGrModel model = Model({(HGrGeoset)s}, {Material(5)});
    GrDeviceRenderModels(device, 1, &model, 0);
    GrDeviceEndSubFrame(device);
    uint32_t id = IGrStreakFromHandle(s)->m_id;
    const RecRecord* draw = nullptr;
    std::vector<RecRecord> records = rec.Records();
    for (const RecRecord& r : records)
        for (const RecRecord& inner : r.inner)
            if (inner.type == DDI_CMD_BATCH_DYNASET && inner.Field("geometry") == id)
                draw = &inner;
    ASSERT_TRUE(draw);
    const DdiUpcalls* up = Up(device);
    EXPECT_EQ(up->dynamicGetVertexFvf(id), 0x109u);
    uint32_t vertexCount = up->dynamicGetVertexCount(id), indexCount = up->dynamicGetIndexCount(id);
    EXPECT_EQ(vertexCount, 2 * IGrStreakFromHandle(s)->m_totalSegments);
    EXPECT_EQ(indexCount, 6 * (IGrStreakFromHandle(s)->m_totalSegments - 1));
    std::vector<FxVertex> vertices(vertexCount);
    std::vector<uint16_t> indices(indexCount);
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    uint32_t transformed = 7;
    up->dynamicFillBuffers(vertexCount, vertices.data(), 0x109, indexCount, indices.data(), id,
                           (uint32_t)draw->Field("frustum"), &identity, &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    EXPECT_EQ(vertices.back().x, 4.0f);
    EXPECT_EQ(vertices.back().y, 1.0f);
}

}  // namespace
