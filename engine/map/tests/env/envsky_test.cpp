// The sky: dome and sun geometry against the numpy model (envskyref.py),
// the layer keys, the sun straight overhead, and the layers, colour, sun
// and drift of the sky on the recording back end.
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/map/tests/env/envtest.h"
#include "engine/gr/grid.h"
#include "engine/map/environment/envbuiltin.h"
#include "platform/d3d9/d3d9ps.h"
#include "platform/d3d9/d3d9shader.h"

namespace {

// Tests the sky first through its free functions for geometry, layer keys and layer choice, then
// through whole environments. Those tests import a chunk, call EnvUpdate at a position, which
// picks the layers and builds the models, and call EnvRender for the list of models to draw,
// before looking behind the handles at materials, transforms and device constants. Most share one
// scene: the origin blends three local skies, while (3000, 3000) sees only the global one. Where
// the device's capabilities matter, they are set before the import, since they decide which path
// the domes take.
std::vector<uint8_t> RunSkyModel(uint32_t seed, uint32_t suns, int* status) {
    std::string line = std::string(TQ_MAPENV_PYTHON3) + " " + TQ_MAPENV_SKY_REF + " " + std::to_string(seed) + " " +
                       std::to_string(suns);
    std::vector<uint8_t> out;
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.insert(out.end(), buffer, buffer + n);
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Keeps a reference to the bytes, so the vector passed in must outlive it. Reads follow the
// stream's order, with no way to skip or rewind.
struct SkyReader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    uint32_t U32() {
        uint32_t v = 0;
        // Past the end the value stays 0 while the cursor still advances, so truncated output
        // fails the count checks or comparisons instead of reading outside the vector.
        if (at + 4 <= b.size())
            memcpy(&v, &b[at], 4);
        at += 4;
        return v;
    }
    float F32() {
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
};

TEST(EnvSkyGeometry, DomeAndSunMatchTheModel) {
    int status = 0;
    const std::vector<uint8_t> bytes = RunSkyModel(7, 60, &status);
    ASSERT_EQ(status, 0);
    SkyReader r{bytes};

    std::vector<EnvSkyVertex> vertices;
    std::vector<uint16_t> indices;
    // The stream follows the order of the checks below: the vertex count and vertices, the index
    // count and indices, then the sun count and suns. An added or dropped field on either side
    // shifts everything after it.
    EnvSkyBuildDome(ENV_SKY_FAR_DISTANCE, &vertices, &indices);
    ASSERT_EQ(r.U32(), ENV_SKY_DOME_VERTICES);
    // The sizes are asserted, not just expected, because the loops index the vectors by the
    // constant counts.
    ASSERT_EQ(vertices.size(), ENV_SKY_DOME_VERTICES);
    for (uint32_t i = 0; i < ENV_SKY_DOME_VERTICES; ++i) {
        const EnvSkyVertex& v = vertices[i];
        const float x = r.F32(), y = r.F32(), z = r.F32();
        const uint32_t color = r.U32();
        const float u = r.F32(), tv = r.F32();
        // Positions are compared with an absolute tolerance because the dome is built at the far
        // distance, where floats are coarse. The colour must match exactly and the texture
        // coordinates almost exactly.
        EXPECT_NEAR(v.x, x, 0.02f) << "vertex " << i;
        EXPECT_NEAR(v.y, y, 0.02f) << "vertex " << i;
        EXPECT_NEAR(v.z, z, 0.02f) << "vertex " << i;
        EXPECT_EQ(v.color, color) << "vertex " << i;
        EXPECT_NEAR(v.u, u, 1e-6f) << "vertex " << i;
        EXPECT_FLOAT_EQ(v.v, tv) << "vertex " << i;
    }
    ASSERT_EQ(r.U32(), ENV_SKY_DOME_INDICES);
    ASSERT_EQ(indices.size(), ENV_SKY_DOME_INDICES);
    for (uint32_t i = 0; i < ENV_SKY_DOME_INDICES; ++i)
        EXPECT_EQ(indices[i], r.U32()) << "index " << i;

    const uint32_t suns = r.U32();
    ASSERT_EQ(suns, 60u);
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < suns; ++i) {
        const float angle = r.F32(), size = r.F32(), distance = r.F32();
        const bool want = r.U32() != 0;
        EnvSkyVertex quad[4];
        // The light's direction is derived from the angle by the engine's own function, so this
        // comparison covers EnvSunDirection as well as the quad.
        const bool got = EnvSkyBuildSunQuad(size, distance, EnvSunDirection(angle), quad);
        ASSERT_EQ(got, want) << "sun " << i;
        drawn += got;
        for (uint32_t k = 0; k < 4; ++k) {
            // The script writes four corners even for a sun that is not drawn. They must be read
            // before the skip, or the next sun would start in the middle of this one's values.
            const float x = r.F32(), y = r.F32(), z = r.F32(), u = r.F32(), v = r.F32();
            if (!got)
                continue;
            // Corners lie up to 60000 units out: a float's step there.
            EXPECT_NEAR(quad[k].x, x, 0.05f) << "sun " << i << " corner " << k << " angle " << angle;
            EXPECT_NEAR(quad[k].y, y, 0.05f) << "sun " << i << " corner " << k << " angle " << angle;
            EXPECT_NEAR(quad[k].z, z, 0.05f) << "sun " << i << " corner " << k << " angle " << angle;
            EXPECT_EQ(quad[k].u, u);
            EXPECT_EQ(quad[k].v, v);
            EXPECT_EQ(quad[k].color, 0xFFFFFFFFu);
        }
    }
    // More than 30 of the 60 suns must give a quad. Otherwise both sides could agree on drawing
    // nothing and leave the corners unchecked.
    EXPECT_GT(drawn, suns / 2);
}

TEST(EnvSkyGeometry, SunStraightOverheadTakesTheFallbackAxis) {
    // The light straight down: the sun overhead. Its quad must be the limit
    // of a sun just short of the quarter turn, not a point.
    const struct {
        Coord3f light;
        // An angle 1e-4 radians short of the quarter turn, up or down, where the ordinary axis can
        // still be formed.
        float nearAngle;
    } cases[] = {
        {{0, 0, 1}, 1.5707964f - 1e-4f},
        {{0, 0, -1}, -1.5707964f + 1e-4f},
    };
    for (const auto& c : cases) {
        EnvSkyVertex quad[4], near[4];
        ASSERT_TRUE(EnvSkyBuildSunQuad(0.5f, 30000.0f, c.light, quad));
        ASSERT_TRUE(EnvSkyBuildSunQuad(0.5f, 30000.0f, EnvSunDirection(c.nearAngle), near));
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(std::isfinite(quad[k].x) && std::isfinite(quad[k].y) && std::isfinite(quad[k].z));
            // At a distance of 30000, 1e-4 radians moves the sun by about 3 units. A tolerance of
            // 10 admits that shift, yet is tiny beside the quad's side of 25000, so a collapsed or
            // turned quad would fail.
            EXPECT_NEAR(quad[k].x, near[k].x, 10.0f) << k;
            EXPECT_NEAR(quad[k].y, near[k].y, 10.0f) << k;
            EXPECT_NEAR(quad[k].z, near[k].z, 10.0f) << k;
        }
        // Two corners of a side are 2 x size x 25000 apart.
        EXPECT_NEAR(std::hypot(quad[1].x - quad[0].x, quad[1].y - quad[0].y), 25000.0f, 1.0f);
    }
    EnvSkyVertex quad[4];
    // No quad is made for a light without direction, a size of zero or a size that is NaN. NaN
    // fails every ordered comparison, so a check of the form size <= 0 would not catch it.
    EXPECT_FALSE(EnvSkyBuildSunQuad(0.5f, 30000.0f, Coord3f{0, 0, 0}, quad));
    EXPECT_FALSE(EnvSkyBuildSunQuad(0.0f, 30000.0f, Coord3f{1, 0, 0}, quad));
    EXPECT_FALSE(EnvSkyBuildSunQuad(NAN, 30000.0f, Coord3f{1, 0, 0}, quad));
}

TEST(EnvSkyLayers, KeysTellEverySetOfLayersApart) {
    // With the bare index, the global environment (-1) OR-ed over a first
    // layer gave -1 whatever came first; with index + 1 alone a lone first
    // local and the global one before it gave the same key; and indices
    // past 255 ran into each other.
    const std::vector<std::vector<EnvWeight>> sets = {
        {{-1, 1}},           {{0, 1}},           {{0, 0.6f}, {-1, 0.4f}}, {{-1, 0.6f}, {0, 0.4f}},
        {{1, 0.5f}, {0, 0.5f}}, {{0, 0.5f}, {1, 0.5f}}, {{256, 0.5f}, {0, 0.5f}}, {{1, 0.5f}, {255, 0.5f}},
        {{2, 0.5f}, {0, 0.5f}}, {{1, 0.5f}, {256, 0.5f}}, {{65534, 0.5f}, {65533, 0.5f}},
    };
    // Each new key is compared with all the earlier ones, which covers every pair of the 11 sets.
    // Order counts too: layers 1 then 0 must differ from 0 then 1, because the first layer is the
    // stronger.
    std::vector<int64_t> keys;
    for (const auto& set : sets) {
        const int64_t key = EnvLayerKey(set.data(), (uint32_t)set.size());
        // The rebuild value is reserved, so no real set of layers may produce it.
        EXPECT_NE(key, ENV_LAYER_KEY_REBUILD);
        for (size_t j = 0; j < keys.size(); ++j)
            EXPECT_NE(key, keys[j]) << "set " << keys.size() << " and set " << j;
        keys.push_back(key);
    }
}

// The weakest layers are dropped and the rest divided by their sum. From 0.2, 0.5 and 0.3 the last
// two stay, and their sum of 0.8 turns them into 0.5 / 0.8 = 0.625 and 0.3 / 0.8 = 0.375. Index
// -1, the global environment, is ranked by weight like any other.
TEST(EnvSkyLayers, TheTwoStrongestStayRenormalised) {
    const struct {
        std::vector<EnvWeight> in;
        std::vector<EnvWeight> want;
    } cases[] = {
        {{{3, 0.2f}, {1, 0.5f}, {2, 0.3f}}, {{1, 0.625f}, {2, 0.375f}}},
        {{{-1, 0.25f}, {4, 0.75f}}, {{4, 0.75f}, {-1, 0.25f}}},
        {{{-1, 1.0f}}, {{-1, 1.0f}}},
        // Equal weights keep their order.
        {{{5, 0.4f}, {6, 0.4f}, {7, 0.2f}}, {{5, 0.5f}, {6, 0.5f}}},
    };
    for (const auto& c : cases) {
        std::vector<EnvWeight> layers = c.in;
        EnvKeepStrongest(&layers);
        // The sizes must agree before the loop indexes the expected list by the result's
        // positions.
        ASSERT_EQ(layers.size(), c.want.size());
        for (size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i].index, c.want[i].index);
            EXPECT_NEAR(layers[i].weight, c.want[i].weight, 1e-6f);
        }
    }
}

// Three sky environments around the origin whose weights there are 0.5,
// 0.3 and 0.2, each with its own sky texture.
EnvChunk ThreeSkies(uint8_t sunSize, uint16_t sunName) {
    EnvChunk chunk;
    // The sky table is emptied first so that the records pushed below get the known positions 0 to
    // 3.
    chunk.tables[5].clear();
    // Record 0 serves the global environment. It is the only one with a sun, and the only one that
    // drifts: 49152 / 32768 - 1 = 0.5, against 32768 / 32768 - 1 = 0 for the local skies.
    chunk.tables[5].push_back(SkyRecord(255, 0, sunName, 0, 49152, 32768, sunSize));
    for (uint16_t k = 1; k <= 3; ++k)
        chunk.tables[5].push_back(SkyRecord(128, k, 0xFFFF, 0, 32768, 32768, 0));
    // Squared distances from the origin, set against the squared outer radius of 100 x 100 =
    // 10000: 1 - 5000 / 10000 = 0.5, then 0.3 and 0.2. They add up to 1, so nothing is left for
    // the global sky there.
    const float distanceSq[3] = {5000.0f, 7000.0f, 8000.0f};
    for (uint16_t i = 0; i < 3; ++i) {
        EnvLocal local{};
        // Local i points at sky record i + 1, because record 0 belongs to the global environment.
        local.indices[5] = (uint16_t)(i + 1);
        local.x = std::sqrt(distanceSq[i]);
        local.outer = 100;
        chunk.locals.push_back(local);
    }
    // Tag 77 is what the fade further down refers to.
    chunk.tags.push_back(EnvTagRecord{77, 0xFFFF, 0});
    return chunk;
}

// The order matters, because the records name their textures by position here: 1 to 3 are the
// local skies and 4 is the sun. 0xFFFF names no texture.
const std::u16string SKY_NAMES = NameList({u"sky0.dds", u"sky1.dds", u"sky2.dds", u"sky3.dds", u"sun.dds"});

using EnvSkyTest = EnvTest;

TEST_F(EnvSkyTest, ThreeSkiesShowTheTwoStrongestBlended) {
    Environment* env = Import(ThreeSkies(64, 4), SKY_NAMES);
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    const EnvSky& sky = env->sky;
    // Three skies reach the origin but only two are kept. Indices count the chunk's locals from 0,
    // so 0 and 1 are the nearest two, with weights 0.5 and 0.3 scaled to add up to 1.
    ASSERT_EQ(sky.select.size(), 2u);
    EXPECT_EQ(sky.select[0].index, 0);
    EXPECT_EQ(sky.select[1].index, 1);
    EXPECT_NEAR(sky.select[0].weight, 0.625f, 1e-4f);
    EXPECT_NEAR(sky.select[1].weight, 0.375f, 1e-4f);
    EXPECT_EQ(sky.layerCount, 2u);
    ASSERT_TRUE(sky.dome);
    const CIGrModel* dome = IGrModelFromHandle(sky.dome);
    EXPECT_EQ(dome->m_layer, 4u);
    // 255 - floor(255 x 0.625) in every byte.
    EXPECT_EQ(dome->m_submodel[0].color, 0x60606060u);
    EXPECT_EQ(dome->m_submodel[0].material->m_sortOrder, 3u);
    // The sun is the strongest sky environment's, which has none.
    EXPECT_FALSE(sky.sun);

    // The same layers again rebuild nothing; a fade does.
    const uint32_t rebuilds = sky.rebuilds;
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    EXPECT_EQ(sky.rebuilds, rebuilds);
    // The position stays the same across the fade, so the rebuild seen after the next update can
    // only come from the fade itself.
    EnvFade(env, 77, 77, 0.0f);
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    EXPECT_EQ(sky.rebuilds, rebuilds + 1);

    // Away from the locals only the global sky: one layer, no colour set.
    EnvUpdate(env, nullptr, 0.0f, Coord3f{3000, 3000, 0}, Coord3f{0, 1, 0});
    ASSERT_EQ(sky.select.size(), 1u);
    EXPECT_EQ(sky.select[0].index, -1);
    EXPECT_EQ(sky.layerCount, 1u);
    // The second rebuild comes from the change of layers, from two locals to the global sky alone.
    EXPECT_EQ(sky.rebuilds, rebuilds + 2);
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, SingleSkyHasOneLayerAndNoColour) {
    Environment* env = Import(ThreeSkies(0, 4), SKY_NAMES);
    ASSERT_TRUE(env);
    // Far outside the locals' outer radius of 100, so only the global record applies.
    EnvUpdate(env, nullptr, 0.0f, Coord3f{3000, 3000, 0}, Coord3f{0, 1, 0});
    const EnvSky& sky = env->sky;
    EXPECT_EQ(sky.layerCount, 1u);
    EXPECT_EQ(IGrModelFromHandle(sky.dome)->m_submodel[0].color, 0xFFFFFFFFu);
    // A sun size of 0: no sun.
    EXPECT_FALSE(sky.sun);
    std::vector<HGrModel> models;
    EnvRender(env, Coord3f{0, 0, 0}, &models);
    // The count is asserted before the first model is read from the list.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], sky.dome);
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, WithoutSkyTexturesNoDomeHidesTheHaze) {
    Environment* env = EnvCreate(ENV_TEST_RECT);
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    // The dome is built with one layer even without a texture. It is EnvRender that leaves it out
    // of the list, so a dome that exists is not proof of a dome drawn.
    EXPECT_TRUE(env->sky.dome);
    EXPECT_EQ(env->sky.layerCount, 1u);
    std::vector<HGrModel> models;
    EnvRender(env, Coord3f{0, 0, 0}, &models);
    EXPECT_TRUE(models.empty());
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, TheWorldsGlobalSkyHasDomeSunAndClouds) {
    // The world's chunk as made with its sky's three file names
    // (tools/worldlib/envwriter.py); disk names stand in for the archive's.
    const std::string command = std::string(TQ_MAPENV_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" +
                                TQ_SOURCE_DIR + "/tools'); from worldlib import envwriter as e; " +
                                "sys.stdout.buffer.write(e.world_chunk(e.world_sky_names()))\"";
    std::vector<uint8_t> bytes;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            bytes.insert(bytes.end(), buffer, buffer + n);
        EXPECT_EQ(pclose(pipe), 0);
    }
    // Also catches a pipe that could not be opened, as that leaves the vector empty without any
    // earlier failure.
    ASSERT_FALSE(bytes.empty());
    const std::u16string names = NameList({u"sky.dds", u"clouds.dds", u"sun.dds"});
    const uint32_t payload = (uint32_t)bytes.size();
    Environment* env = EnvImport(ENV_TEST_RECT, payload, bytes.data(), names.c_str(), nullptr);
    ASSERT_TRUE(env);
    // Checking the textures first tells a name that did not resolve apart from a fault in building
    // or drawing the models.
    ASSERT_TRUE(env->envGlobal.skyTexture[0]);
    ASSERT_TRUE(env->envGlobal.cloudTexture);
    EXPECT_GT(env->envGlobal.cloudFadeBand, 0.0f);
    EnvUpdate(env, nullptr, 0.1f, Coord3f{3000, -3000, 0}, Coord3f{0, 1, 0});
    std::vector<HGrModel> models;
    EnvRender(env, Coord3f{0, 0, -100}, &models);
    // The cloud layer, then the dome and the sun.
    ASSERT_EQ(models.size(), 3u);
    // The position in the list is checked as well as the presence, so a change to the order in
    // which EnvRender adds its models fails here.
    EXPECT_EQ(models[0], env->clouds.models[0]);
    EXPECT_EQ(models[1], env->sky.dome);
    EXPECT_EQ(models[2], env->sky.sun);
    EnvDestroy(env);
}

TEST_F(EnvSkyTest, SunNeedsItsTextureAndSize) {
    // The size and the texture's name are switched off one at a time, which shows that each of
    // them alone is enough to remove the sun.
    const struct {
        uint8_t size;
        uint16_t name;
        bool sun;
    } cases[] = {{64, 4, true}, {0, 4, false}, {64, 0xFFFF, false}};
    for (const auto& c : cases) {
        Environment* env = Import(ThreeSkies(c.size, c.name), SKY_NAMES);
        ASSERT_TRUE(env);
        // The sun comes from the strongest sky, and only the global record carries one, so the
        // position must lie beyond the local skies. At the origin every case would be without a
        // sun.
        EnvUpdate(env, nullptr, 0.0f, Coord3f{3000, 3000, 0}, Coord3f{0, 1, 0});
        EXPECT_EQ(env->sky.sun != nullptr, c.sun) << (int)c.size << " " << c.name;
        std::vector<HGrModel> models;
        EnvRender(env, Coord3f{0, 0, 0}, &models);
        // The dome is always in the list here; the sun adds the second model.
        EXPECT_EQ(models.size(), c.sun ? 2u : 1u);
        EnvDestroy(env);
    }
}

TEST_F(EnvSkyTest, DriftWrapsAfterAWholeTurn) {
    Environment* env = Import(ThreeSkies(0, 4), SKY_NAMES);
    ASSERT_TRUE(env);
    // The global sky drifts at 49152 / 32768 - 1 = 0.5: a turn every
    // 2pi x 32 / 0.5 seconds.
    const float turn = 6.2831853f * 32.0f / 0.5f;
    // The steps add up within one environment, so each offset is the running total: 0, 1/4, 1/2,
    // then a whole turn back to 0, then 1/8. The fourth step is the one that crosses the wrap.
    const struct {
        float seconds;
        float offset;
    } cases[] = {{0.0f, 0.0f}, {turn / 4, 0.25f}, {turn / 4, 0.5f}, {turn / 2, 0.0f}, {turn / 8, 0.125f}};
    for (const auto& c : cases) {
        EnvUpdate(env, nullptr, c.seconds, Coord3f{3000, 3000, 0}, Coord3f{0, 1, 0});
        std::vector<HGrModel> models;
        EnvRender(env, Coord3f{0, 0, 0}, &models);
        const GrMatrix& m = IGrModelFromHandle(env->sky.dome)->m_textureTransforms[0];
        // Adding 1 before the remainder brings a small negative offset into the range from 0 to 1.
        const float offset = std::fmod(m.m[0][3] + 1.0f, 1.0f);
        // Compares distances to the nearest whole turn, so an offset of 0.9999 counts as 0.0001
        // and matches 0. Opposite directions fold together as well: 0.75 and 0.25 both become
        // 0.25.
        EXPECT_NEAR(std::min(offset, 1.0f - offset), std::min(c.offset, 1.0f - c.offset), 1e-3f) << c.seconds;
        // The scroll is kept as an angle within one turn. Left to grow, a float would lose
        // precision and the drift would become jerky.
        EXPECT_GE(env->sky.scroll1, 0.0f);
        EXPECT_LT(env->sky.scroll1, 6.2831853f);
    }
    EnvDestroy(env);
}

}  // namespace

// The dome's paths by device: fixed-function without both shader bits; the
// embedded files with them but without pixel programs (the gl device); the
// programs with them, falling back to fixed-function layers where the
// device refuses the program material (the cloud dome then stays a file or
// program of its own, as it is not validated).
TEST_F(EnvSkyTest, TheDevicesCapabilitiesChooseTheDomesPaths) {
    // Both shader bits are needed together. The cases with 0x8000 or 0x800000 alone stay on the
    // fixed path even though pixel programs are reported.
    const uint32_t SHADERS = ENV_SKY_CAPS_SHADERS, PIXEL = ENV_SKY_CAPS_PIXEL_PROGRAMS;
    const struct {
        uint32_t caps;
        bool refuse;
        bool threeSkies;
        EnvSkyPath layer, cloud;
        uint32_t layerKind;  // CIGrShader kind of the layer dome
        size_t models;       // dome, cloud dome, sun as drawn
    } cases[] = {
        {0, false, false, ENV_SKY_PATH_FIXED, ENV_SKY_PATH_NONE, CIGrShader::LAYERED, 1},
        {0x8000 | PIXEL, false, false, ENV_SKY_PATH_FIXED, ENV_SKY_PATH_NONE, CIGrShader::LAYERED, 1},
        {0x800000 | PIXEL, false, true, ENV_SKY_PATH_FIXED, ENV_SKY_PATH_NONE, CIGrShader::LAYERED, 1},
        {SHADERS, false, false, ENV_SKY_PATH_FILE, ENV_SKY_PATH_FILE, CIGrShader::BINARY, 2},
        {SHADERS, false, true, ENV_SKY_PATH_FILE, ENV_SKY_PATH_FILE, CIGrShader::BINARY, 2},
        {SHADERS | PIXEL, false, false, ENV_SKY_PATH_PROGRAM, ENV_SKY_PATH_PROGRAM, CIGrShader::PROGRAM, 2},
        {SHADERS | PIXEL, false, true, ENV_SKY_PATH_PROGRAM, ENV_SKY_PATH_PROGRAM, CIGrShader::PROGRAM, 2},
        {SHADERS | PIXEL, true, true, ENV_SKY_PATH_FIXED, ENV_SKY_PATH_PROGRAM, CIGrShader::LAYERED, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " refuse " << c.refuse << " three " << c.threeSkies);
        // Set anew for each case, ahead of the import and the update, because the paths are
        // settled by the time those two return.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, c.caps);
        // The recording back end asks this for its replies. In the refusing case it answers
        // material validation with a nonzero code, and it answers everything else with 0.
        rec.answer = [&](uint32_t, const RecRecord& r) {
            return r.type == DDI_CMD_VALIDATE_MATERIAL && c.refuse ? 7u : 0u;
        };
        // Every sky has a third (cloud) texture.
        EnvChunk chunk = ThreeSkies(0, 0xFFFF);
        // Bytes 5 and 6 of a sky record hold the cloud texture's name index. Zero in both selects
        // the first name in the list.
        for (auto& record : chunk.tables[5])
            record[5] = 0, record[6] = 0;
        Environment* env = Import(chunk, SKY_NAMES);
        ASSERT_TRUE(env);
        EnvUpdate(env, nullptr, 0.5f, c.threeSkies ? Coord3f{0, 0, 0} : Coord3f{3000, 3000, 0}, Coord3f{0, 1, 0});
        const EnvSky& sky = env->sky;
        const uint32_t layers = c.threeSkies ? 2u : 1u;
        ASSERT_EQ(sky.layerCount, layers);
        // Pixel programs play no part in this flag: with both shader bits it is set for the
        // embedded files and even when the device refuses the program material.
        EXPECT_EQ(sky.useShaders, (c.caps & SHADERS) == SHADERS);
        EXPECT_EQ(sky.cloudDome != nullptr, (c.caps & SHADERS) == SHADERS);
        EXPECT_EQ(sky.layerPath, c.layer);
        EXPECT_EQ(sky.cloudPath, c.cloud);
        const CIGrMaterial* dome = IGrModelFromHandle(sky.dome)->m_submodel[0].material;
        EXPECT_EQ(dome->m_shader->m_kind, c.layerKind);
        // Every path sorts alike: the dome after the backdrop, the clouds
        // over the dome and the sun. A file that left it to its id drew the
        // clouds under the dome.
        EXPECT_EQ(dome->m_sortOrder, 3u);
        if (c.layer != ENV_SKY_PATH_FIXED) {
            // Each layer brings two textures to the dome on the shader paths, so two blended skies
            // need four.
            EXPECT_EQ(dome->m_collage->m_texture.Count(), 2 * layers);
        }
        if (sky.cloudDome) {
            const CIGrMaterial* clouds = IGrModelFromHandle(sky.cloudDome)->m_submodel[0].material;
            // The cloud dome takes one texture for each layer.
            EXPECT_EQ(clouds->m_collage->m_texture.Count(), layers);
            EXPECT_EQ(clouds->m_sortOrder, 7u);
            EXPECT_EQ(clouds->m_shader->m_kind, c.cloud == ENV_SKY_PATH_FILE ? CIGrShader::BINARY
                                                                              : CIGrShader::PROGRAM);
        }
        // Two layers on the shader path weigh by constants, not the colour.
        const uint32_t colour = IGrModelFromHandle(sky.dome)->m_submodel[0].color;
        // Both sides are conditions: the colour is white exactly when there is one layer or the
        // shader path is in use. Only two layers on fixed function put the weight into the colour.
        EXPECT_EQ(colour == 0xFFFFFFFFu, layers == 1 || sky.useShaders) << std::hex << colour;
        std::vector<HGrModel> models;
        EnvRender(env, Coord3f{0, 0, -100}, &models);
        // Only the two domes are picked out and counted, so the expected number is 1 without a
        // cloud dome and 2 with one. Other models in the list do not affect it.
        std::vector<HGrModel> sky_models;
        for (HGrModel m : models)
            if (m == sky.dome || m == sky.cloudDome)
                sky_models.push_back(m);
        EXPECT_EQ(sky_models.size(), c.models);
        EnvDestroy(env);
    }
}

TEST_F(EnvSkyTest, TheShaderPathSetsItsConstants) {
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS,
                          ENV_SKY_CAPS_SHADERS | ENV_SKY_CAPS_PIXEL_PROGRAMS);
    // Looks up a device constant by name and returns its four floats. A constant that was never
    // set may have an index past the end of the array. The result is then empty, and the size
    // checks below stop the test before it reads an element.
    auto constant = [&](const char* name) {
        uint32_t slot = GrMatConstGetIndex(name);
        const auto& constants = IGrDeviceFromHandle(device)->m_constants;
        return slot < constants.Count() ? std::vector<float>(constants[slot].v, constants[slot].v + 4)
                                        : std::vector<float>{};
    };
    // Haze distance 0 and an offset: the scale stands at 1e8.
    EnvChunk chunk = ThreeSkies(0, 0xFFFF);
    Environment* env = Import(chunk, SKY_NAMES);
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    std::vector<HGrModel> models;
    EnvRender(env, Coord3f{0, 0, -100}, &models);
    for (auto [name, weight] : {std::pair{"skyBlendWeights0", 0.625f}, std::pair{"skyBlendWeights1", 0.375f}}) {
        const std::vector<float> w = constant(name);
        ASSERT_EQ(w.size(), 4u) << name;
        EXPECT_EQ(w[0], 0.0f);
        // The layer's weight travels in the fourth component.
        EXPECT_NEAR(w[3], weight, 1e-4f) << name;
    }
    const std::vector<float> haze = constant("skyHazeScale");
    ASSERT_EQ(haze.size(), 4u);
    EXPECT_EQ(haze[0], 100000000.0f);
    // The second component carries the offset with its sign turned, next to the scale in the
    // first.
    EXPECT_EQ(haze[1], -env->envLast.skyHazeOffset);
    // The drift of the second texture goes up as a constant; the dome keeps
    // no texture transform of its own.
    EnvUpdate(env, nullptr, 32.0f * 3.14159265f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    models.clear();
    EnvRender(env, Coord3f{0, 0, -100}, &models);
    const std::vector<float> scroll = constant("skyCloudScroll1");
    ASSERT_EQ(scroll.size(), 4u);
    // The shader gets the scroll as a fraction of a turn, not as an angle: pi becomes 0.5.
    EXPECT_NEAR(scroll[0], std::fmod(env->sky.scroll1 / 6.2831853f, 1.0f), 1e-6f);
    EnvDestroy(env);
}

// The cloud dome's scale and the haze scale from blended values that the
// files may carry out of range: the Part's values inside it, and neither a
// dome turned inside out nor an infinity outside it.
TEST_F(EnvSkyTest, TheCloudDomesScaleAndTheHazeScaleStayInRange) {
    // Without the pixel program bit the domes use the embedded files, which have a cloud dome and
    // set the haze constant too.
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, ENV_SKY_CAPS_SHADERS);
    EnvChunk chunk = ThreeSkies(0, 0xFFFF);
    for (auto& record : chunk.tables[5])
        record[5] = 0, record[6] = 0;
    Environment* env = Import(chunk, SKY_NAMES);
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.5f, Coord3f{3000, 3000, 0}, Coord3f{0, 1, 0});
    ASSERT_TRUE(env->sky.cloudDome);
    ASSERT_TRUE(env->sky.hasCloudTextures);
    const float NaN = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The scales fit 0.5 + domeScale / 2 held between 0.5 and 0.975: 0.4 gives 0.7, 1 stops at
    // 0.975 and -3 at 0.5. The haze fits 1 / distance squared, capped at 1e8: 100 and -100 both
    // give 0.0001. The square of 1e-30 underflows to 0 and meets the cap, as NaN does, while
    // infinity gives 0.
    const struct {
        float domeScale, distance;
        float scale, haze;
    } cases[] = {
        {1.0f, 0.0f, 0.975f, 100000000.0f},
        {0.0f, 100.0f, 0.5f, 0.0001f},
        {0.4f, -100.0f, 0.7f, 0.0001f},
        {-3.0f, 1e-30f, 0.5f, 100000000.0f},
        {NaN, NaN, 0.5f, 100000000.0f},
        {inf, inf, 0.5f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.domeScale << ", " << c.distance);
        // Works on a copy of the blended values and calls the sky's render step directly. Another
        // EnvUpdate would blend the values afresh and replace the extreme ones under test.
        EnvValues B = env->envLast;
        B.skyDomeScale = c.domeScale;
        B.skyHazeDistance = c.distance;
        std::vector<HGrModel> models;
        EnvSkyRender(&env->sky, B, &models);
        // The cloud dome must be among the models drawn for this case before its transform is
        // worth checking.
        ASSERT_NE(std::find(models.begin(), models.end(), env->sky.cloudDome), models.end());
        const GrMatrix* world = IGrModelGetTransform(IGrModelFromHandle(env->sky.cloudDome), 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(world->m[i][i], c.scale) << i;
        const uint32_t slot = GrMatConstGetIndex("skyHazeScale");
        ASSERT_LT(slot, IGrDeviceFromHandle(device)->m_constants.Count());
        const float haze = IGrDeviceFromHandle(device)->m_constants[slot].v[0];
        EXPECT_TRUE(std::isfinite(haze));
        // The tolerance is relative to the expected value, so the infinite distance, which expects
        // 0, has to give exactly 0.
        EXPECT_NEAR(haze, c.haze, c.haze * 1e-5f);
    }
    EnvDestroy(env);
}

TEST(EnvSkyPrograms, TheBackEndsDecodersTakeThemAll) {
    // The arrays differ in length, but std::pair deduces a pointer for each, which gives the list
    // a single element type. The length is lost that way, so sizeof has to be taken here, from the
    // array itself.
    for (auto [bytes, size] : {std::pair{ENV_SKY_DOME_PS1, sizeof ENV_SKY_DOME_PS1},
                               std::pair{ENV_SKY_DOME_PS2, sizeof ENV_SKY_DOME_PS2},
                               std::pair{ENV_SKY_CLOUD_PS1, sizeof ENV_SKY_CLOUD_PS1},
                               std::pair{ENV_SKY_CLOUD_PS2, sizeof ENV_SKY_CLOUD_PS2},
                               std::pair{ENV_WATER_PS_A, sizeof ENV_WATER_PS_A},
                               std::pair{ENV_WATER_PS_B, sizeof ENV_WATER_PS_B}}) {
        // The size must be a multiple of four. The division rounds down while the copy takes every
        // byte, so a stray remainder would be written past the end of the vector.
        std::vector<uint32_t> tokens(size / 4);
        memcpy(tokens.data(), bytes, size);
        D3d9PsProgram program;
        std::string why;
        EXPECT_TRUE(D3d9PixelShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    }
    // Vertex programs go through a decoder and a program type of their own, so they cannot share
    // the loop above.
    for (auto [bytes, size] : {std::pair{ENV_SKY_DOME_VS1, sizeof ENV_SKY_DOME_VS1},
                               std::pair{ENV_SKY_DOME_VS2, sizeof ENV_SKY_DOME_VS2},
                               std::pair{ENV_SKY_CLOUD_VS1, sizeof ENV_SKY_CLOUD_VS1},
                               std::pair{ENV_SKY_CLOUD_VS2, sizeof ENV_SKY_CLOUD_VS2},
                               std::pair{ENV_WATER_VS_A, sizeof ENV_WATER_VS_A},
                               std::pair{ENV_WATER_VS_B, sizeof ENV_WATER_VS_B}}) {
        std::vector<uint32_t> tokens(size / 4);
        memcpy(tokens.data(), bytes, size);
        D3d9ShaderProgram program;
        std::string why;
        EXPECT_TRUE(D3d9ShaderDecode(tokens.data(), tokens.size(), &program, &why)) << why;
    }
}

