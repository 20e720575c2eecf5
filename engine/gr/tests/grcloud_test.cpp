// Particle clouds against the numpy model of their particles, and their
// edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/gr/grcloudint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/grfxtest.h"
#include "engine/gr/tests/grscene.h"
#include "tests/support/testlog.h"

namespace {

const float NONE[2] = {0, 0};
const float ONE[2] = {1, 1};
const Coord3f ZERO = {0, 0, 0};

GrMatrix Identity() {
    GrMatrix m;
    GrMatrixIdentity(&m);
    return m;
}

GrMatrix Translated(float x, float y, float z) {
    GrMatrix m = Identity();
    m.m[0][3] = x, m.m[1][3] = y, m.m[2][3] = z;
    return m;
}

class GrCloudTest : public GrTest {
protected:
    SimTime time;
    std::vector<HGrCloud> made;

    void SetUp() override {
        GrTest::SetUp();
        IGrFxRandomSeed(99);
    }
    void TearDown() override {
        for (HGrCloud h : made)
            HandleClose(h);
        GrTest::TearDown();
    }
    HGrCloud Make(uint32_t flags = 0, float lifeMin = 1, float lifeMax = 1, float drag = 0,
                  Coord3f acceleration = ZERO) {
        const float life[2] = {lifeMin, lifeMax};
        HGrCloud h = GrCloudCreate(0, 0.5f, &ZERO, &acceleration, drag, life, 0, nullptr, flags);
        EXPECT_TRUE(h);
        made.push_back(h);
        return h;
    }
    static CIGrCloud* Ptr(HGrCloud h) { return IGrCloudFromHandle(h); }
    // A point emitter at (x, y, z) releasing one particle every period,
    // moving with direction.
    static uint32_t PointEmitter(HGrCloud h, float period, Coord3f direction = ZERO) {
        return GrCloudAddEmitter(h, GR_CLOUD_EMITTER_SPHERE, period, NONE, &direction, NONE, NONE, NONE, ONE);
    }
    static void Place(HGrCloud h, uint32_t emitter, const GrMatrix& m) {
        GrTransformLoad(GR_TRANSFORM_WORLD, &m);
        GrCloudSetEmitterTransform(h, emitter);
    }
    static bool Update(HGrCloud h, float dt, uint32_t on = 1) {
        const uint32_t switches[8] = {on, on, on, on, on, on, on, on};
        return GrCloudUpdate(h, dt, nullptr, 8, switches);
    }
};

struct CloudCase {
    const char* name;
    uint32_t flags;
    uint32_t draw;
    bool animation;
};

// A seeded cloud of every emitter shape moving along its own path, with
// drag, force and gravity, obstacles of every kind, colour and scale ramps:
// the particles drawn for a turned group transform and a view equal the
// model's, and so do the bounds.
TEST_F(GrCloudTest, ParticlesEqualTheModel) {
    const CloudCase cases[] = {
        {"triangles", 0, 0, false},
        {"quads, sorted, halved", GR_CLOUD_QUAD_GEOMETRY, 0x20000 | 0x2000, false},
        {"flat, animated", GR_CLOUD_FLAT, 0x40000, true},
    };
    uint32_t seed = 5;
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.name);
        IGrFxRandomSeed(++seed);
        std::mt19937 gen(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        const float life[2] = {0.4f, 1.2f};
        const Coord3f force = {0, 0, 2}, gravity = {0, -3, 0};
        HGrCloud h = GrCloudCreate(0, 0.5f, &force, &gravity, 0.3f, life, 0, nullptr, c.flags);
        ASSERT_TRUE(h);
        made.push_back(h);
        FxJson json;
        json.Open('{').Key("cloud").Open('{').Key("size").Num(0.5f).Key("force").Vec(force);
        json.Key("acceleration").Vec(gravity).Key("drag").Num(0.3f).Key("lifetime").Pair(life);
        json.Key("flags").Int(c.flags).Close('}').Key("calls").Open('[');
        const float offsets[5][2] = {{0.5f, 1}, {-1, 1}, {0, 0}, {0.5f, 1.5f}, {0, 0.8f}};
        const float inherit[2] = {0.2f, 0.5f}, speed[2] = {0, 2}, scatter[2] = {0.5f, 1}, mass[2] = {0.5f, 2};
        const uint32_t shapes[4] = {0, 1, 3, 4};
        for (uint32_t i = 0; i < 4; ++i) {
            Coord3f direction = {unit(gen) - 0.5f, 2, 0};
            float period = 0.03f + 0.02f * (float)i;
            const float* in = i % 2 ? NONE : inherit;
            ASSERT_EQ(GrCloudAddEmitter(h, shapes[i], period, offsets[shapes[i]], &direction, in, speed, scatter,
                                        mass),
                      i);
            json.Open('{').Key("call").Str("addEmitter").Key("shape").Int(shapes[i]).Key("period").Num(period);
            json.Key("offset").Pair(offsets[shapes[i]]).Key("direction").Vec(direction).Key("inherit").Pair(in);
            json.Key("speed").Pair(speed).Key("scatter").Pair(scatter).Key("mass").Pair(mass).Close('}');
        }
        const float planes[16] = {0, 1, 0, 2, 1, 0, 0, 4, -1, 0, 0, 5, 0, 0, 1, 3};
        const uint32_t types[4] = {GR_CLOUD_OBSTACLE_BOUNCE, GR_CLOUD_OBSTACLE_DAMP, GR_CLOUD_OBSTACLE_STOP,
                                   GR_CLOUD_OBSTACLE_KILL};
        const float factors[4] = {0.3f, 0.5f, 0, 0};
        GrCloudSetObstacles(h, 4, planes, types, factors);
        json.Open('{').Key("call").Str("obstacles").Key("list").Open('[');
        for (int i = 0; i < 4; ++i) {
            json.Open('[').Num(planes[4 * i]).Num(planes[4 * i + 1]).Num(planes[4 * i + 2]).Num(planes[4 * i + 3]);
            json.Int(types[i]).Num(factors[i]).Close(']');
        }
        json.Close(']').Close('}');
        const float times[3] = {0, 0.3f, 1.0f};
        const uint32_t colors[3] = {0xFFFFFFFF, 0xC0FF8000, 0x00400000};
        const float scales[3] = {0.2f, 1.0f, 0.6f};
        GrCloudSetColorRamp(h, 3, times, colors);
        GrCloudSetScaleRamp(h, 3, times, scales);
        json.Open('{').Key("call").Str("colorRamp").Key("times").Open('[').Num(times[0]).Num(times[1]);
        json.Num(times[2]).Close(']').Key("colors").Open('[').Int(colors[0]).Int(colors[1]).Int(colors[2]);
        json.Close(']').Close('}');
        json.Open('{').Key("call").Str("scaleRamp").Key("times").Open('[').Num(times[0]).Num(times[1]);
        json.Num(times[2]).Close(']').Key("scales").Open('[').Num(scales[0]).Num(scales[1]).Num(scales[2]);
        json.Close(']').Close('}');
        if (c.animation) {
            GrCloudSetTextureAnimation(h, 4, 2, 1, 6, 7.0f);
            json.Open('{').Key("call").Str("animation").Key("columns").Int(4).Key("rows").Int(2);
            json.Key("first").Int(1).Key("cells").Int(6).Key("rate").Num(7.0).Close('}');
        }
        float angle = 0;
        for (int step = 0; step < 45; ++step) {
            for (uint32_t i = 0; i < 4; ++i) {
                angle += 0.1f * unit(gen);
                GrMatrix m;
                const Coord3f origin = {3 * std::cos(angle + (float)i), (float)i - 1, 3 * std::sin(angle)};
                const Coord3f axis = {std::cos(angle), std::sin(angle), 0}, ref = {0, 0, 1};
                GrMatrixFromFrame(&m, &origin, &axis, &ref);
                if (step % 4 == 0) {
                    Place(h, i, m);
                    json.Open('{').Key("call").Str("transform").Key("emitter").Int(i).Key("matrix").Matrix(m);
                    json.Close('}');
                }
            }
            float dt = step == 30 ? 4.0f : (step % 11 == 5 ? 0.0f : 0.06f * unit(gen));
            uint32_t on = step % 7 == 6 ? 0 : 1;
            Update(h, dt, on);
            json.Open('{').Key("call").Str("update").Key("dt").Num(dt).Key("switches").Open('[');
            for (int i = 0; i < 4; ++i)
                json.Int(on);
            json.Close(']').Close('}');
        }
        json.Close(']');
        GrMatrix g0, view;
        const Coord3f origin = {1, 0.5f, -2}, axis = {0.8f, 0, 0.6f}, ref = {0, 1, 0};
        GrMatrixFromFrame(&g0, &origin, &axis, &ref);
        const Coord3f eye = {3, 8, -25}, at = {0, 0, 0}, up = {0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &at, &up);
        view = *GrTransformGetTop(GR_TRANSFORM_VIEW);
        json.Key("g0").Matrix(g0).Key("view").Matrix(view).Key("draw").Int(c.draw);
        json.Key("random").Open('[');
        for (uint32_t r : FxRandoms(seed, 60000))
            json.Int(r);
        json.Close(']').Close('}');
        FxBuffers want = RunFxOracle("cloud", json.Text());
        CIGrCloud* ptr = Ptr(h);
        EXPECT_GT(ptr->m_particleArray.Count(), 20u);
        uint32_t transformed = 7;
        FxBuffers got = FillOf(ptr, g0, view, c.draw, &transformed);
        EXPECT_EQ(transformed, 1u);
        // The draw scale comes from an approximate square root (0.5 %).
        ExpectSameBuffers(got, want, 1e-3f, 1);
        const GrBound& bound = ptr->m_bounds;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR((&bound.center.x)[k], (want.lo[k] + want.hi[k]) / 2, 2e-3f);
            EXPECT_NEAR((&bound.m_boxExtent.x)[k], (want.hi[k] - want.lo[k]) / 2, 2e-3f);
        }
    }
}

// A new emitter releases its first particle at the first update; no time
// changes nothing; a pause longer than the longest life releases no burst
// of particles that would be dead already; a dead particle's place goes to
// the last one.
TEST_F(GrCloudTest, TimingAndRemoval) {
    HGrCloud h = Make(0, 1.0f, 1.0f);
    ASSERT_EQ(PointEmitter(h, 0.1f), 0u);
    Place(h, 0, Translated(1, 2, 3));
    EXPECT_FALSE(Update(h, 0)) << "no time: nothing released";
    EXPECT_TRUE(Update(h, 0.01f));
    CIGrCloud* ptr = Ptr(h);
    ASSERT_EQ(ptr->m_particleArray.Count(), 1u);
    EXPECT_EQ(ptr->m_particleArray[0].position.x, 1.0f) << "the first update does not sweep from the origin";
    std::vector<CloudParticle> before(ptr->m_particleArray.begin(), ptr->m_particleArray.end());
    EXPECT_TRUE(Update(h, 0));
    EXPECT_EQ(memcmp(before.data(), ptr->m_particleArray.Ptr(), sizeof(CloudParticle)), 0);
    // 10 s at one particle a tenth: only those of the last second are made.
    Update(h, 10.0f);
    EXPECT_LE(ptr->m_particleArray.Count(), 11u);
    EXPECT_GE(ptr->m_particleArray.Count(), 9u);
    for (const CloudParticle& p : ptr->m_particleArray)
        EXPECT_LE(p.age, p.lifetime);
    // Remove the oldest by ageing: the last particle takes its place.
    HGrCloud r = Make(0, 0.25f, 0.25f);
    PointEmitter(r, 0.1f);
    Update(r, 0.15f);
    ASSERT_EQ(Ptr(r)->m_particleArray.Count(), 2u);
    float youngest = Ptr(r)->m_particleArray[1].age;
    Update(r, 0.12f, 0);
    ASSERT_EQ(Ptr(r)->m_particleArray.Count(), 1u);
    EXPECT_NEAR(Ptr(r)->m_particleArray[0].age, youngest + 0.12f, 1e-6f);
    // An emitter slower than twice the lifetime still releases a particle
    // every period, the first at once.
    HGrCloud slow = Make(0, 1.0f, 1.0f);
    PointEmitter(slow, 3.0f);
    EXPECT_TRUE(Update(slow, 0.1f));
    EXPECT_EQ(Ptr(slow)->m_particleArray.Count(), 1u);
    EXPECT_FALSE(Update(slow, 1.0f));
    EXPECT_FALSE(Update(slow, 1.8f));
    EXPECT_TRUE(Update(slow, 0.2f));
    EXPECT_EQ(Ptr(slow)->m_particleArray.Count(), 1u);
    // Every update counts the live particles.
    IGrPerfReset();
    Update(r, 0.01f, 0);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_PARTICLES, 1), 1u);
}

// An emitter moving steadily for several updates between releases gives
// its particles its own velocity: its path and velocity are those of the
// update that releases, not of every update since the last release.
TEST_F(GrCloudTest, InheritedVelocityIsTheEmittersOwn) {
    HGrCloud h = Make(0, 5, 5);
    const float inherit[2] = {1, 1};
    uint32_t e = GrCloudAddEmitter(h, GR_CLOUD_EMITTER_SPHERE, 0.125f, NONE, &ZERO, inherit, NONE, NONE, ONE);
    const float dt = 0.015625f, speed = 3;
    for (int i = 0; i <= 40; ++i) {
        Place(h, e, Translated(speed * dt * (float)i, 0, 0));
        Update(h, dt);
    }
    uint32_t checked = 0;
    for (const CloudParticle& p : Ptr(h)->m_particleArray) {
        if (p.age > 35 * dt)
            continue;  // the first, released before the emitter moved
        EXPECT_NEAR(p.velocity.x, speed, 1e-3f) << "released at age " << p.age;
        ++checked;
    }
    EXPECT_EQ(checked, 5u);  // released at updates 7, 15, 23, 31 and 39
}

// Without ramps particles are white at the creation size; one colour key
// without a scale ramp gives that colour at rate 0.
TEST_F(GrCloudTest, RampsDefaultsAndSingleKeys) {
    HGrCloud h = Make(GR_CLOUD_QUAD_GEOMETRY);
    PointEmitter(h, 0.1f);
    Update(h, 0.05f);
    GrMatrix id = Identity();
    FxBuffers fill = FillOf(Ptr(h), id, id, 0);
    ASSERT_EQ(fill.vertices.size(), 4u);
    EXPECT_EQ(fill.vertices[0].color, 0xFFFFFFFFu);
    EXPECT_NEAR(fill.vertices[1].x - fill.vertices[0].x, 0.5f, 0.005f) << "creation size 0.5";
    const float t[1] = {0.3f};
    const uint32_t c[1] = {0x80402010};
    GrCloudSetColorRamp(h, 1, t, c);
    EXPECT_EQ(Ptr(h)->m_rampRate, 0.0f);
    ASSERT_EQ(Ptr(h)->m_colors.Count(), 1u);
    fill = FillOf(Ptr(h), id, id, 0);
    EXPECT_EQ(fill.vertices[3].color, 0x80402010u);
    const float s[1] = {2.0f};
    GrCloudSetScaleRamp(h, 1, t, s);
    fill = FillOf(Ptr(h), id, id, 0);
    EXPECT_NEAR(fill.vertices[1].x - fill.vertices[0].x, 2.0f, 0.02f);
    EXPECT_EQ(fill.indices, (std::vector<uint16_t>{0, 1, 3, 3, 1, 2}));
}

// Obstacles: a particle falling through a plane. Damp lets it pass slower,
// bounce turns it back, kill removes it, stop leaves it where it crossed.
TEST_F(GrCloudTest, ObstacleKinds) {
    const struct {
        uint32_t type;
        bool alive;
        float minY, maxY;  // where the particle is after the crossing
        float vy;          // sign of its vertical speed: -1 down, 1 up, 0 still
    } cases[] = {
        {GR_CLOUD_OBSTACLE_DAMP, true, -100, -0.0001f, -1},
        {GR_CLOUD_OBSTACLE_BOUNCE, true, 0, 100, 1},
        {GR_CLOUD_OBSTACLE_KILL, false, 0, 0, 0},
        {GR_CLOUD_OBSTACLE_STOP, true, -0.0001f, 0.0001f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        HGrCloud h = Make(0, 10, 10);
        PointEmitter(h, 5.0f, Coord3f{0, -10, 0});
        const float plane[4] = {0, 1, 0, 0};
        const float factor = 0.5f;
        GrCloudSetObstacles(h, 1, plane, &c.type, &factor);
        Place(h, 0, Translated(0, 1, 0));
        ASSERT_EQ(Ptr(h)->m_emitters[0].timer, 5.0f);
        Update(h, 0.0001f);
        ASSERT_EQ(Ptr(h)->m_particleArray.Count(), 1u);
        Update(h, 0.2f);
        ASSERT_EQ(Ptr(h)->m_particleArray.Count(), c.alive ? 1u : 0u);
        if (!c.alive)
            continue;
        const CloudParticle& p = Ptr(h)->m_particleArray[0];
        EXPECT_GE(p.position.y, c.minY);
        EXPECT_LE(p.position.y, c.maxY);
        if (c.vy < 0) {
            EXPECT_GT(p.velocity.y, -10.0f * 0.5f - 1e-4f);
        }
        EXPECT_EQ(p.velocity.y > 0 ? 1 : p.velocity.y < 0 ? -1 : 0, (int)c.vy);
    }
}

// A model emitter releases its particles at the vertices of its model's
// geometry set; a model whose submodel holds no geometry set releases them
// on the emitter's path.
class GrCloudScene : public GrScene {};

TEST_F(GrCloudScene, ModelEmittersAndDrawing) {
    IGrFxRandomSeed(3);
    const float life[2] = {5, 5};
    HGrCloud h = Keep(GrCloudCreate(0, 0.5f, &ZERO, &ZERO, 0, life, 0, nullptr, 0));
    ASSERT_EQ(GrCloudAddEmitter(h, GR_CLOUD_EMITTER_MODEL, 0.1f, NONE, &ZERO, NONE, NONE, NONE, ONE), 0u);
    ASSERT_EQ(GrCloudAddEmitter(h, GR_CLOUD_EMITTER_MODEL, 0.1f, NONE, &ZERO, NONE, NONE, NONE, ONE), 1u);
    HGrModel triangle = Model({Triangle(10, 0, 0)}, {Material(2)});
    HGrModel dynamic = Model({(HGrGeoset)Dynaset(GR_FVF_POSITION, 0, 0, 5)}, {Material(2)});
    const uint32_t submodel = 0;
    GrCloudSetEmitterModel(h, 0, triangle, 1, &submodel);
    GrCloudSetEmitterModel(h, 1, dynamic, 1, &submodel);
    GrMatrix at = Identity();
    at.m[1][3] = 7;
    GrTransformLoad(GR_TRANSFORM_WORLD, &at);
    GrCloudSetEmitterTransform(h, 1);
    const uint32_t switches[2] = {1, 1};
    GrCloudUpdate(h, 0.55f, nullptr, 2, switches);
    CIGrCloud* ptr = IGrCloudFromHandle(h);
    ASSERT_EQ(ptr->m_particleArray.Count(), 12u) << "0.65 s of periods of 0.1 s each";
    uint32_t onTriangle = 0, onPath = 0;
    for (const CloudParticle& p : ptr->m_particleArray) {
        bool corner = (p.position.x == 9 || p.position.x == 11 || p.position.x == 10) && p.position.z == 0 &&
                      std::fabs(p.position.y) == 1;
        onTriangle += corner;
        onPath += p.position.x == 0 && p.position.y == 7 && p.position.z == 0;
    }
    EXPECT_EQ(onTriangle, 6u);
    EXPECT_EQ(onPath, 6u);
    // The model is held while the emitter uses it and let go at stop.
    uint32_t refs = IGrModelFromHandle(triangle)->GetRefCount();
    EXPECT_NEAR(GrCloudStop(h), 5 - 0.05f, 1e-4f);
    EXPECT_EQ(IGrModelFromHandle(triangle)->GetRefCount(), refs - 1);
    EXPECT_EQ(ptr->m_emitters.Count(), 0u);

    HGrModel model = Model({(HGrGeoset)h}, {Material(5)});
    GrDeviceRenderModels(device, 1, &model, 0);
    GrDeviceEndSubFrame(device);
    uint32_t id = ptr->m_id, frustum = DDI_INVALID_ID;
    for (const RecRecord& r : rec.Records())
        for (const RecRecord& inner : r.inner)
            if (inner.type == DDI_CMD_BATCH_DYNASET && inner.Field("geometry") == id)
                frustum = (uint32_t)inner.Field("frustum");
    ASSERT_NE(frustum, DDI_INVALID_ID);
    const DdiUpcalls* up = Up(device);
    EXPECT_EQ(up->dynamicGetVertexFvf(id), 0x109u);
    EXPECT_EQ(up->dynamicGetVertexCount(id), 36u) << "three a particle";
    EXPECT_EQ(up->dynamicGetIndexCount(id), 0u);
    std::vector<FxVertex> vertices(36);
    GrMatrix g0 = Identity();
    uint32_t transformed = 7;
    up->dynamicFillBuffers(36, vertices.data(), 0x109, 0, nullptr, id, frustum, &g0, &transformed, 0);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(vertices[1].u, 1.5f);
}

// Values from model files: refused with a log line, never asserted on; a
// cloud keeps at most 16,384 live particles and huge lifetimes and pauses
// never reach the rounding's assertions.
TEST_F(GrCloudTest, BadValuesAreRefused) {
    LogCapture log;
    const float zeroLife[2] = {0, 1}, backwards[2] = {2, 1}, nan[2] = {NAN, 1};
    EXPECT_FALSE(GrCloudCreate(0, 1, &ZERO, &ZERO, 0, zeroLife, 0, nullptr, 0));
    EXPECT_FALSE(GrCloudCreate(0, 1, &ZERO, &ZERO, 0, backwards, 0, nullptr, 0));
    EXPECT_FALSE(GrCloudCreate(0, 1, &ZERO, &ZERO, 0, nan, 0, nullptr, 0));
    HGrCloud h = Make();
    EXPECT_EQ(GrCloudAddEmitter(h, 5, 0.1f, NONE, &ZERO, NONE, NONE, NONE, ONE), (uint32_t)-1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, 0, NONE, &ZERO, NONE, NONE, NONE, ONE), (uint32_t)-1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, NAN, NONE, &ZERO, NONE, NONE, NONE, ONE), (uint32_t)-1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, 0.1f, backwards, &ZERO, NONE, NONE, NONE, ONE), (uint32_t)-1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, 0.1f, NONE, &ZERO, NONE, NONE, NONE, NONE), (uint32_t)-1);
    GrCloudSetTextureAnimation(h, 0, 2, 0, 4, 1);
    GrCloudSetTextureAnimation(h, 2, 0, 0, 4, 1);
    GrCloudSetTextureAnimation(h, 2, 2, 0, 0, 1);
    EXPECT_EQ(Ptr(h)->m_textureAnimation, nullptr);
    GrCloudSetColorRamp(h, 0, nullptr, nullptr);
    GrCloudSetScaleRamp(h, 0, nullptr, nullptr);
    const float planes[8] = {0, 1, 0, 0, 0, 1, 0, 0};
    const uint32_t types[2] = {7, GR_CLOUD_OBSTACLE_KILL};
    const float factors[2] = {0, 0};
    GrCloudSetObstacles(h, 2, planes, types, factors);
    EXPECT_EQ(Ptr(h)->m_obstacles.Count(), 1u);
    EXPECT_EQ(s_logged.size(), 14u);
    // Many emitters of long-lived particles: the cloud stops at its most.
    const float longLife[2] = {1e30f, 1e30f};
    HGrCloud big = GrCloudCreate(0, 1, &ZERO, &ZERO, 0, longLife, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    ASSERT_TRUE(big);
    made.push_back(big);
    const float times[2] = {0, 1e30f};
    const uint32_t colors[2] = {0, ~0u};
    GrCloudSetColorRamp(big, 2, times, colors);
    EXPECT_EQ(Ptr(big)->m_colors.Count(), GR_CLOUD_RAMP_MAX);
    for (int i = 0; i < 4; ++i)
        PointEmitter(big, 1e-4f);
    const float pauses[] = {0.5f, 1e6f, 3e38f, INFINITY, NAN, -1.0f};
    for (float dt : pauses)
        Update(big, dt);
    EXPECT_EQ(Ptr(big)->m_particleArray.Count(), GR_CLOUD_PARTICLES_MAX);
    GrMatrix id = Identity();
    FxBuffers fill = FillOf(Ptr(big), id, id, 0);
    EXPECT_EQ(fill.indices.back(), 65534u);
}

}  // namespace
