// The environment lights on the graphics core: their values at random
// points against the numpy model (envblendref.py), their zones, and the
// fill light's direction where the view gives it no axis.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/gr/grlightint.h"
#include "engine/map/tests/env/envtest.h"

namespace {

std::vector<uint8_t> RunLightModel(uint32_t seed, uint32_t points, int* status) {
    std::string line = std::string(TQ_MAPENV_PYTHON3) + " " + TQ_MAPENV_REF + " " + std::to_string(seed) + " " +
                       std::to_string(points) + " lights";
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

struct ModelReader {
    const std::vector<uint8_t>& b;
    size_t at = 0;
    float F32() {
        uint32_t v = U32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    uint32_t U32() {
        uint32_t v = 0;
        if (at + 4 <= b.size())
            memcpy(&v, &b[at], 4);
        at += 4;
        return v;
    }
};

constexpr uint32_t BLEND_VALUES = 20;
constexpr uint32_t DIFFUSE_INTENSITY = 14;

const CIGrLight* Light(HGrLight light) {
    return IGrLightFromHandle(light);
}

class EnvLightModel : public EnvTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(EnvLightModel, LightsAtRandomPointsMatchTheModel) {
    int status = 0;
    std::vector<uint8_t> bytes = RunLightModel(GetParam(), 200, &status);
    ASSERT_NE(status, 3) << "python3-shapely is missing (tools/install-deps installs it)";
    ASSERT_EQ(status, 0);
    ModelReader r{bytes};
    const uint32_t size = r.U32();
    ASSERT_LE(r.at + size, bytes.size());
    std::vector<uint8_t> payload(bytes.begin() + (long)r.at, bytes.begin() + (long)(r.at + size));
    r.at += size;
    Environment* env = EnvImport(ENV_TEST_RECT, size, payload.data(), nullptr, nullptr);
    ASSERT_TRUE(env);
    const uint32_t points = r.U32(), k = r.U32();
    ASSERT_EQ(k, BLEND_VALUES + 15);
    uint32_t lit = 0;
    for (uint32_t i = 0; i < points; ++i) {
        const float x = r.F32(), y = r.F32();
        Coord3f view;
        view.x = r.F32();
        view.y = r.F32();
        view.z = r.F32();
        float want[BLEND_VALUES + 15];
        for (float& w : want)
            w = r.F32();
        EnvUpdate(env, nullptr, 0.016f, Coord3f{x, y, 0}, view);
        lit += env->envLast.diffuseIntensity != env->envGlobal.diffuseIntensity;

        const CIGrLight* sun = Light(env->lights.sun);
        const CIGrLight* model = Light(env->lights.model);
        const CIGrLight* fill = Light(env->lights.fill);
        const float got[15] = {sun->m_diffuse[0],  sun->m_diffuse[1],  sun->m_diffuse[2],  sun->m_ambient[0],
                               sun->m_ambient[1],  sun->m_ambient[2],  fill->m_diffuse[0], fill->m_diffuse[1],
                               fill->m_diffuse[2], fill->m_position.x, fill->m_position.y, fill->m_position.z,
                               sun->m_position.x,  sun->m_position.y,  sun->m_position.z};
        const float* light = want + BLEND_VALUES;
        // A colour byte may round the other way where float and double sums
        // straddle a half: one step of the intensity.
        const float step = std::max(want[DIFFUSE_INTENSITY], want[10]) / 255.0f + 1e-4f;
        for (uint32_t j = 0; j < 15; ++j) {
            const float tolerance = j < 9 ? step : 5e-3f;
            EXPECT_NEAR(got[j], light[j], tolerance)
                << "point " << i << " (" << x << ", " << y << ") light value " << j;
        }
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(model->m_diffuse[c], sun->m_diffuse[c]);
            EXPECT_EQ(model->m_ambient[c], sun->m_ambient[c]);
        }
        EXPECT_EQ(model->m_position.x, sun->m_position.x);
        EXPECT_EQ(model->m_position.z, sun->m_position.z);
        // The queries read what the lights hold.
        const Coord3f dir = EnvGetLightDirection(env);
        EXPECT_NEAR(dir.x, light[12], 1e-5f);
        EXPECT_NEAR(dir.z, light[14], 1e-5f);
    }
    EXPECT_GT(lit, points / 8);
    EnvDestroy(env);
}

INSTANTIATE_TEST_SUITE_P(Seeds, EnvLightModel, testing::Values(1u, 2u));

using EnvLights_ = EnvTest;

TEST_F(EnvLights_, ZonesAndTheirSelection) {
    Environment* env = Import(EnvChunk());
    ASSERT_TRUE(env);
    const EnvLights& l = env->lights;
    CIGrLightZone* fillZone = IGrLightZoneFromHandle(l.fillZone);
    CIGrLightZone* modelZone = IGrLightZoneFromHandle(l.modelZone);
    // The fill light adds to the map's sun; models see only their copy.
    EXPECT_EQ(fillZone->m_flags, 0u);
    EXPECT_EQ(modelZone->m_flags, GR_LIGHT_ZONE_EXCLUSIVE);
    EXPECT_EQ(Light(l.sun)->m_zone, IGrLightZoneGetDefault());
    EXPECT_EQ(Light(l.fill)->m_zone, fillZone);
    EXPECT_EQ(Light(l.model)->m_zone, modelZone);
    // The default zone is partitioned over the map in cells of 32 tiles.
    CIGrLightZone* def = IGrLightZoneGetDefault();
    ASSERT_TRUE(def->m_partition);
    EXPECT_EQ(def->m_tiles, 32u);
    EXPECT_EQ(def->m_rect[0], ENV_TEST_RECT.x0);
    EXPECT_EQ(def->m_rect[3], ENV_TEST_RECT.y1);

    const struct {
        uint32_t zone;
        CIGrLightZone* current;
    } cases[] = {{1, fillZone}, {0, def}, {2, modelZone}, {2, modelZone}, {0, def}};
    for (const auto& c : cases) {
        EnvSelectLightZone(env, c.zone);
        EXPECT_EQ(IGrLightZoneGetGlobal(), c.current) << "zone " << c.zone;
    }
    EnvSelectLightZone(env, 2);
    EnvDestroy(env);
    // The destroyed zones leave the default one current, and the sun was
    // the default zone's only light.
    EXPECT_EQ(IGrLightZoneGetDefault(), nullptr);
    EXPECT_EQ(IGrLightZoneGetGlobal(), nullptr);
}

// What a draw at the origin is lit by, from the slots its gather fills.
std::set<CIGrLight*> LitBy(uint32_t deviceId) {
    GrBound bound{};
    bound.center = {0, 0, 0};
    bound.m_boxExtent = {1, 1, 1};
    bound.m_sphereRadius = 2;
    uint32_t set = 0, batch = 0;
    EXPECT_EQ(IGrLightGather(deviceId, nullptr, nullptr, &bound, 1, &set, &batch), 1u);
    std::set<CIGrLight*> out;
    for (uint32_t slot = 0; slot < GR_LIGHT_SLOTS; ++slot)
        if (set & (1u << slot))
            out.insert(IGrLightSlotHolder(slot));
    return out;
}

TEST_F(EnvLights_, DrawsAreLitByTheZoneSelected) {
    Environment* env = Import(EnvChunk());
    ASSERT_TRUE(env);
    const uint32_t id = IGrDeviceFromHandle(device)->m_id;
    CIGrLight* sun = IGrLightFromHandle(env->lights.sun);
    CIGrLight* fill = IGrLightFromHandle(env->lights.fill);
    CIGrLight* model = IGrLightFromHandle(env->lights.model);
    const struct {
        uint32_t zone;
        std::set<CIGrLight*> lights;
    } cases[] = {
        {0, {sun}},
        // The fill light adds to the sun; the models' copy stands alone.
        {1, {fill, sun}},
        {2, {model}},
        {0, {sun}},
    };
    for (const auto& c : cases) {
        EnvSelectLightZone(env, c.zone);
        EXPECT_EQ(LitBy(id), c.lights) << "zone " << c.zone;
    }
    GrDeviceEndSubFrame(device);
    EnvDestroy(env);
}

TEST_F(EnvLights_, UnknownZoneIsFatal) {
    Environment* env = Import(EnvChunk());
    ASSERT_TRUE(env);
    EXPECT_DEATH(EnvSelectLightZone(env, 3), "No valid case for switch variable 'zone'");
    EnvDestroy(env);
}

TEST_F(EnvLights_, BuiltInGlobalLightsTheSunAtAnEighthTurn) {
    Environment* env = EnvCreate(ENV_TEST_RECT);
    const CIGrLight* sun = Light(env->lights.sun);
    // Diffuse (0xFF, 0xFF, 0x80) x 0.8, ambient (0xC8, 0xC8, 0xFF) x 0.7, red first.
    EXPECT_NEAR(sun->m_diffuse[0], 0.8f, 1e-6f);
    EXPECT_NEAR(sun->m_diffuse[2], 128 * 0.8f / 255, 1e-6f);
    EXPECT_NEAR(sun->m_ambient[0], 200 * 0.7f / 255, 1e-6f);
    EXPECT_NEAR(sun->m_ambient[2], 0.7f, 1e-6f);
    EXPECT_NEAR(sun->m_position.x, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(sun->m_position.z, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(Light(env->lights.fill)->m_diffuse[1], 0.8f * 0.35f, 1e-6f);
    EnvDestroy(env);
}

TEST(EnvFill, DirectionTurnsTheReversedView) {
    const float h = std::sqrt(3.0f) / 2;
    const struct {
        Coord3f view;
        bool some;
        Coord3f want;
    } cases[] = {
        // Looking along +y: the reverse (0, -1, 0) turned about (1, 0, 0).
        {{0, 1, 0}, true, {0, -0.5f, -h}},
        {{1, 0, 0}, true, {-0.5f, 0, -h}},
        // Straight down or up: no axis across the view; (1, 0, 0) serves
        // instead of a zero vector.
        {{0, 0, 1}, true, {0, h, -0.5f}},
        {{0, 0, -1}, true, {0, -h, 0.5f}},
        // No view at all keeps the last direction.
        {{0, 0, 0}, false, {}},
        {{NAN, 0, 1}, false, {}},
    };
    for (const auto& c : cases) {
        Coord3f got{};
        ASSERT_EQ(EnvFillDirection(c.view, &got), c.some) << c.view.x << " " << c.view.y << " " << c.view.z;
        if (!c.some)
            continue;
        // The axis is made unit by the fast reciprocal square root.
        EXPECT_NEAR(got.x, c.want.x, 5e-3f);
        EXPECT_NEAR(got.y, c.want.y, 5e-3f);
        EXPECT_NEAR(got.z, c.want.z, 5e-3f);
    }
}

TEST_F(EnvLights_, ViewWithoutDirectionKeepsTheFillLight) {
    Environment* env = Import(EnvChunk());
    ASSERT_TRUE(env);
    EnvUpdate(env, nullptr, 0.016f, Coord3f{0, 0, 0}, Coord3f{0, 1, 0});
    const Coord3f before = Light(env->lights.fill)->m_position;
    EnvUpdate(env, nullptr, 0.016f, Coord3f{0, 0, 0}, Coord3f{0, 0, 0});
    const Coord3f after = Light(env->lights.fill)->m_position;
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.y, after.y);
    EXPECT_EQ(before.z, after.z);
    EXPECT_TRUE(std::isfinite(after.z));
    EnvDestroy(env);
}

}  // namespace
