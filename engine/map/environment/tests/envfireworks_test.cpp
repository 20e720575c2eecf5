// Fireworks shows on a seeded clock: spawners, bursts, the one light,
// colours, the emitter cap, the quads drawn, and the night a show brings to
// the global environment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grlightint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtexint.h"
#include "engine/map/envapi.h"
#include "engine/map/envlater.h"
#include "engine/map/envnames.h"
#include "engine/map/environment/envfireworks.h"
#include "engine/map/environment/envfireworksint.h"
#include "engine/map/tests/env/envtest.h"
#include "engine/map/tests/maptestdevice.h"

namespace {

const char16_t* const TEXTURES[4] = {u"fw_a.dds", u"fw_b.dds", u"fw_c.dds", u"fw_b.dds"};
const Coord3f FOCUS{0, 0, 0};
const Coord3f VIEW{0, 1, 0};

class FireworksTest : public ::testing::Test {
protected:
    // The show draws from the running context's generator, as in the game.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        RandomSeed(0x1234, 0x5678);
        IGrFxRandomSeed(99);
    }
    void TearDown() override {
        EXPECT_EQ(EnvFireworksLiveEmitters(), 0u);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    // A show whose spawners fire once, at the first update.
    EnvFireworks* OneRound(uint32_t type) {
        EnvFireworks* show = EnvFireworksCreate(TEXTURES, nullptr, type);
        EnvFireworksUpdate(show, 0.25f, FOCUS, VIEW);
        for (float& timer : show->spawnTimer)
            timer = 1e9f;
        return show;
    }

    MapTestDevice m_device;
    PropContext* m_context = nullptr;
};

uint32_t Carriers(const EnvFireworks* show, uint32_t* layerOfCarrier) {
    uint32_t carriers = 0;
    for (uint32_t layer = 0; layer < FIREWORKS_LAYERS; ++layer)
        for (const FireworksParticle& p : show->particles[layer])
            if (p.carriesLight) {
                ++carriers;
                *layerOfCarrier = layer;
            }
    return carriers;
}

TEST_F(FireworksTest, EachBurstBurstsOnceWhenItsRiseEnds) {
    EnvFireworks* show = OneRound(0);
    // All three spawners fired: the flash made its particle (with the light)
    // and went; the two bursts rise.
    EXPECT_EQ(show->emitters.size(), 2u);
    EXPECT_EQ(EnvFireworksLiveEmitters(), 2u);
    ASSERT_EQ(show->particles[0].size(), 1u);
    EXPECT_EQ(show->particles[0][0].color, 0xFFFFFFFFu);
    EXPECT_EQ(show->particles[0][0].carriesLight, 1u);
    EXPECT_EQ(show->lightOn, 1u);
    for (int k = 0; k < 2; ++k)
        EnvFireworksUpdate(show, 0.25f, FOCUS, VIEW);
    EXPECT_EQ(show->particles[0].size(), 1u);
    EXPECT_TRUE(show->particles[1].empty());
    EXPECT_EQ(show->particles[2].size(), 6u);  // a trail a burst an update
    EXPECT_EQ(show->emitters.size(), 2u);
    // The age reaches exactly 1.0: both burst, once; the flash outlived its
    // 0.6 s first and put the light out.
    EnvFireworksUpdate(show, 0.25f, FOCUS, VIEW);
    EXPECT_TRUE(show->emitters.empty());
    EXPECT_EQ(EnvFireworksLiveEmitters(), 0u);
    EXPECT_EQ(show->particles[0].size(), 61u);  // its flash and 60 stars
    EXPECT_EQ(show->particles[1].size(), 100u);
    EXPECT_TRUE(show->particles[3].empty());
    // The ring burst's last star took the light; the sphere's could not.
    uint32_t layer = 9;
    EXPECT_EQ(Carriers(show, &layer), 1u);
    EXPECT_EQ(layer, 0u);
    EXPECT_EQ(show->lightOn, 1u);
    // Bursts stand in the half of the sky where y <= 0, above the ground.
    for (uint32_t l : {0u, 1u})
        for (const FireworksParticle& p : show->particles[l]) {
            EXPECT_LE(p.position.y, 0.0f);
            EXPECT_LT(p.position.z, 0.0f);
        }
    EnvFireworksUpdate(show, 0.25f, FOCUS, VIEW);
    EXPECT_EQ(show->particles[1].size(), 100u);
    EnvFireworksDestroy(show);
}

TEST_F(FireworksTest, StarColoursComeFromTheShowsTable) {
    for (uint32_t type : {0u, 1u, 7u}) {
        SCOPED_TRACE(type);
        EnvFireworks* show = OneRound(type);
        for (int k = 0; k < 3; ++k)
            EnvFireworksUpdate(show, 0.25f, FOCUS, VIEW);
        const uint32_t* table = EnvFireworksColors(type);
        EXPECT_EQ(table[0], type == 0 ? 0xFF10F7FFu : 0xFF21875Au);
        uint32_t stars = 0;
        for (uint32_t l : {0u, 1u})
            for (const FireworksParticle& p : show->particles[l]) {
                if (p.color == 0xFFFFFFFFu && l == 0)
                    continue;  // the ring's flash
                EXPECT_NE(std::find(table, table + 6, p.color), table + 6) << std::hex << p.color;
                ++stars;
            }
        EXPECT_EQ(stars, 160u);
        EnvFireworksDestroy(show);
    }
}

TEST_F(FireworksTest, EmittersStopAtTheCap) {
    EnvFireworks* show = EnvFireworksCreate(TEXTURES, nullptr, 0);
    uint32_t most = 0;
    for (int k = 0; k < 40; ++k) {
        // Every spawner fires at every update.
        for (float& timer : show->spawnTimer)
            timer = 0.0f;
        EnvFireworksUpdate(show, 0.01f, FOCUS, VIEW);
        most = std::max(most, EnvFireworksLiveEmitters());
        ASSERT_EQ(EnvFireworksLiveEmitters(), show->emitters.size());
    }
    // Nineteen live at most: the flash that takes the last place goes in the
    // update that made it.
    EXPECT_EQ(most, FIREWORKS_MAX_EMITTERS - 1);
    EXPECT_EQ(show->emitters.size(), FIREWORKS_MAX_EMITTERS - 1);
    EnvFireworksDestroy(show);
}

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

TEST_F(FireworksTest, ParticlesAreQuadsFacingTheViewer) {
    EnvFireworks* show = EnvFireworksCreate(TEXTURES, nullptr, 0);
    EnvFireworksUpdate(show, 0.05f, FOCUS, VIEW);
    // The flash was made after the particles moved: drawn at the next update.
    EnvFireworksUpdate(show, 0.05f, FOCUS, VIEW);
    const CIGrDynaset* layer0 = IGrDynasetFromHandle(show->dynasets[0]);
    ASSERT_EQ(layer0->m_vertexCount, 4u);
    ASSERT_EQ(layer0->m_index.Count(), 6u);
    const uint16_t quad[6] = {0, 1, 3, 3, 1, 2};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(layer0->m_index[i], quad[i]);
    const Vertex* v = (const Vertex*)layer0->m_vertices.Ptr();
    const FireworksParticle& p = show->particles[0][0];
    // Looking along y: right (1, 0, 0), up (0, 0, -1). t = 0.05 / 0.6: size
    // 250 + 4750 t; alpha factor t / 0.1.
    const float t = 0.05f / 0.6f;
    const float half = (250.0f + 4750.0f * t) / 2.0f;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // (x, z) signs
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const uint32_t alpha = (uint32_t)std::floor(255.0f * std::floor(255.0f * (t / 0.1f)) / 255.0f);
    for (uint32_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(v[c].x, p.position.x + corners[c][0] * half, 0.01);
        EXPECT_NEAR(v[c].y, p.position.y, 0.01);
        EXPECT_NEAR(v[c].z, p.position.z + corners[c][1] * half, 0.01);
        EXPECT_EQ(v[c].u, uv[c][0]);
        EXPECT_EQ(v[c].v, uv[c][1]);
        EXPECT_EQ(v[c].color, (alpha << 24) | 0xFFFFFFu);
    }
    // The carrier lights the world from its side of the sky, white at twice
    // its alpha factor.
    const CIGrLight* light = IGrLightFromHandle(show->light);
    const float length = std::sqrt(p.position.x * p.position.x + p.position.y * p.position.y +
                                   p.position.z * p.position.z);
    EXPECT_NEAR(light->m_position.x, -p.position.x / length, 1e-5);
    EXPECT_NEAR(light->m_position.z, -p.position.z / length, 1e-5);
    EXPECT_NEAR(light->m_diffuse[0], 2.0f * t / 0.1f, 1e-4);
    EnvFireworksDestroy(show);
}

// The renderer culls each layer by its dynaset's bounds: they must hold
// every corner drawn, also of a particle made in this very update (the
// first update's flash) and of quads far larger than the particles' spread.
TEST_F(FireworksTest, LayerBoundsHoldEveryCornerDrawn) {
    EnvFireworks* show = EnvFireworksCreate(TEXTURES, nullptr, 0);
    uint32_t checked = 0;
    for (int k = 0; k < 40; ++k) {
        EnvFireworksUpdate(show, 0.05f, FOCUS, {0.6f, 0.8f, 0.0f});
        for (uint32_t layer = 0; layer < FIREWORKS_LAYERS; ++layer) {
            const CIGrDynaset* set = IGrDynasetFromHandle(show->dynasets[layer]);
            const GrBound& b = set->m_bounds;
            const Vertex* v = (const Vertex*)set->m_vertices.Ptr();
            for (uint32_t i = 0; i < set->m_vertexCount; ++i) {
                const float slack = 0.01f;
                ASSERT_LE(std::fabs(v[i].x - b.center.x), b.m_boxExtent.x + slack) << k << " " << layer;
                ASSERT_LE(std::fabs(v[i].y - b.center.y), b.m_boxExtent.y + slack) << k << " " << layer;
                ASSERT_LE(std::fabs(v[i].z - b.center.z), b.m_boxExtent.z + slack) << k << " " << layer;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000u);
    EnvFireworksDestroy(show);
}

// A view straight up or down, or along no direction, still draws whole
// quads: corner 0 to corner 2 is the diagonal of a square of the particle's
// size.
TEST_F(FireworksTest, QuadsStayWholeLookingStraightUpOrDown) {
    for (const Coord3f view : {Coord3f{0, 0, -1}, Coord3f{0, 0, 1}, Coord3f{0, 0, 0}}) {
        SCOPED_TRACE(view.z);
        EnvFireworks* show = EnvFireworksCreate(TEXTURES, nullptr, 0);
        EnvFireworksUpdate(show, 0.05f, FOCUS, view);
        const CIGrDynaset* layer0 = IGrDynasetFromHandle(show->dynasets[0]);
        ASSERT_EQ(layer0->m_vertexCount, 4u);
        const Vertex* v = (const Vertex*)layer0->m_vertices.Ptr();
        const float size = 250.0f;  // age 0: the starting size
        const float dx = v[2].x - v[0].x, dy = v[2].y - v[0].y, dz = v[2].z - v[0].z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), size * std::sqrt(2.0f), 0.05f);
        const float ex = v[1].x - v[0].x, ey = v[1].y - v[0].y, ez = v[1].z - v[0].z;
        EXPECT_NEAR(std::sqrt(ex * ex + ey * ey + ez * ez), size, 0.05f);
        EnvFireworksDestroy(show);
    }
}

TEST_F(FireworksTest, ASeededShowRepeats) {
    std::vector<uint8_t> first;
    for (int run = 0; run < 2; ++run) {
        RandomSeed(7, 8);
        IGrFxRandomSeed(9);
        EnvFireworks* show = EnvFireworksCreate(TEXTURES, nullptr, 1);
        for (int k = 0; k < 200; ++k)
            EnvFireworksUpdate(show, 1.0f / 30.0f, FOCUS, {0.6f, 0.8f, 0.0f});
        std::vector<uint8_t> bytes;
        for (HGrDynaset d : show->dynasets) {
            const CIGrDynaset* set = IGrDynasetFromHandle(d);
            bytes.insert(bytes.end(), set->m_vertices.Ptr(), set->m_vertices.Ptr() + set->m_vertexCount * 24);
        }
        EXPECT_GT(bytes.size(), 24u * 100);
        if (run == 0)
            first = bytes;
        else
            EXPECT_TRUE(bytes == first);
        EnvFireworksDestroy(show);
    }
}

TEST_F(FireworksTest, StartBringsNightAndStopRestoresTheDay) {
    const uint32_t namesBefore = EnvNamePoolCount();
    Environment* env = EnvCreate({0, 0, 6144, 6144});
    ASSERT_TRUE(env);
    const EnvValues day = env->envGlobal;
    std::vector<HGrModel> models;
    EnvFireworksStop(env);
    EXPECT_EQ(env->skyRefreshes, 1u);
    EnvRender(env, FOCUS, &models);
    EXPECT_TRUE(models.empty());

    EnvShowReset();
    EnvFireworksStart(env, TEXTURES[0], TEXTURES[1], TEXTURES[2], TEXTURES[3], u"night_sky.dds", nullptr, 0);
    ASSERT_TRUE(env->fireworks);
    EnvFireworks* show = env->fireworks;
    EXPECT_EQ(EnvShowGet().starts, 1u);
    EXPECT_EQ(env->envGlobal.ambientIntensity, 0.2f);
    EXPECT_EQ(env->envGlobal.diffuseIntensity, 0.896094f);
    EXPECT_EQ(env->envGlobal.sunSize, 0.0f);
    EXPECT_EQ(env->envGlobal.ambientColor, (EnvColor{0x76, 0x74, 0x69}));
    EXPECT_EQ(env->envGlobal.diffuseColor, (EnvColor{0xFF, 0x7F, 0x76}));
    EXPECT_EQ(env->envGlobal.hazeColor, (EnvColor{0, 0, 0}));
    EXPECT_EQ(env->envGlobal.postIntensity, 0.6f);
    EXPECT_EQ(env->envGlobal.skyHazeDistance, 1.0f);
    EXPECT_EQ(env->envGlobal.skyTexture[1], nullptr);
    EXPECT_EQ(env->envGlobal.skyTexture[2], nullptr);
    EXPECT_EQ(env->skyRefreshes, 2u);
    // A second start changes nothing.
    EnvFireworksStart(env, u"x", u"x", u"x", u"x", u"x", nullptr, 1);
    EXPECT_EQ(env->fireworks, show);
    EXPECT_EQ(EnvShowGet().starts, 1u);

    // The environment's update runs the show; its render draws it.
    EnvUpdate(env, nullptr, 0.1f, FOCUS, VIEW);
    EXPECT_FALSE(show->particles[0].empty());
    EnvRender(env, FOCUS, &models);
    // No sky texture by day, none at night: the show alone over the haze.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], show->model);

    EnvFireworksStop(env);
    EXPECT_EQ(env->fireworks, nullptr);
    EXPECT_EQ(EnvShowGet().stops, 1u);
    EXPECT_EQ(env->envGlobal.ambientIntensity, day.ambientIntensity);
    EXPECT_EQ(env->envGlobal.skyTexture[1], day.skyTexture[1]);
    EXPECT_EQ(env->envGlobal.skyTexture[2], day.skyTexture[2]);
    EXPECT_EQ(env->envGlobal.hazeColor, day.hazeColor);
    EXPECT_EQ(env->skyRefreshes, 3u);
    // A show still running when the environment goes is stopped with it.
    EnvFireworksStart(env, TEXTURES[0], TEXTURES[1], TEXTURES[2], TEXTURES[3], u"night_sky.dds", nullptr, 1);
    EnvUpdate(env, nullptr, 0.1f, FOCUS, VIEW);
    EnvDestroy(env);
    EXPECT_EQ(EnvNamePoolCount(), namesBefore);
    EnvShowReset();
}

// The data behind the first texture of the sky dome's material.
const CIGrTextureData* DomeTexture(const Environment* env) {
    const CIGrModel* dome = IGrModelFromHandle(env->sky.dome);
    if (!dome || !dome->m_submodel[0].material || !dome->m_submodel[0].material->m_collage ||
        !dome->m_submodel[0].material->m_collage->m_texture.Count())
        return nullptr;
    return dome->m_submodel[0].material->m_collage->m_texture[0]->m_data;
}

const CIGrTextureData* CachedTexture(const Environment* env, const char16_t* name) {
    for (const EnvSkyCached& c : env->sky.cache)
        if (c.name == name)
            return IGrTextureFromHandle(c.texture)->m_data;
    return nullptr;
}

TEST_F(FireworksTest, AShowRebuildsTheSkyAndCloudsAndCachesItsSkyTexture) {
    // As the game starts a show, its sky texture is the sphere stars' sprite:
    // the sky caches it and keeps the global first texture on the dome.
    EnvChunk chunk;
    chunk.tables[5][0] = SkyRecord(255, 0, 0xFFFF, 0, 32768, 32768, 0);
    const std::u16string names = NameList({u"day_sky.dds"});
    const std::vector<uint8_t> bytes = chunk.Bytes();
    // Started before the sky's first update and after it.
    for (const bool updatedFirst : {false, true}) {
        Environment* env = EnvImport({0, 0, 6144, 6144}, (uint32_t)bytes.size(), bytes.data(), names.c_str(), nullptr);
        ASSERT_TRUE(env);
        if (updatedFirst)
            EnvUpdate(env, nullptr, 0.1f, FOCUS, VIEW);
        const uint32_t skyRebuilds = env->sky.rebuilds, cloudRebuilds = env->clouds.rebuilds;
        EnvFireworksStart(env, TEXTURES[0], TEXTURES[1], TEXTURES[2], TEXTURES[1], TEXTURES[1], nullptr, 0);
        EnvUpdate(env, nullptr, 0.1f, FOCUS, VIEW);
        EXPECT_EQ(env->sky.rebuilds, skyRebuilds + 1) << updatedFirst;
        EXPECT_EQ(env->clouds.rebuilds, cloudRebuilds + 1) << updatedFirst;
        const CIGrTextureData* day = CachedTexture(env, u"day_sky.dds");
        const CIGrTextureData* sprite = CachedTexture(env, TEXTURES[1]);
        ASSERT_TRUE(day && sprite) << updatedFirst;
        EXPECT_NE(day, sprite);
        EXPECT_EQ(DomeTexture(env), day) << updatedFirst;

        // The same layers while the show runs rebuild nothing more.
        EnvUpdate(env, nullptr, 0.1f, FOCUS, VIEW);
        EXPECT_EQ(env->sky.rebuilds, skyRebuilds + 1);

        EnvFireworksStop(env);
        EnvUpdate(env, nullptr, 0.1f, FOCUS, VIEW);
        EXPECT_EQ(env->sky.rebuilds, skyRebuilds + 2);
        EXPECT_EQ(env->clouds.rebuilds, cloudRebuilds + 2);
        EXPECT_EQ(DomeTexture(env), day);
        EnvDestroy(env);
    }
    EnvShowReset();
}

}  // namespace
