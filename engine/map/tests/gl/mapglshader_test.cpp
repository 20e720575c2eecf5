// The sky's and the water's shader paths on the OpenGL device, in a window
// of a private Xvfb. The gl device has both shader bits but no pixel
// programs (0x200), so the running program takes the embedded material
// files; the programs are drawn with 0x200 set by the test. Solid textures
// make every path's picture a colour worked by hand: the sky's layer dome
// its first texture (the fixed-function picture of the same sky too), the
// cloud dome its cloud texture over it, and the shaded water its absorption
// colour over the frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/mapwater.h"
#include "engine/map/tests/env/envtest.h"

namespace mapglshader {

constexpr uint32_t W = 80, H = 60;
constexpr uint32_t BACKDROP = 0xFF102030;
constexpr int NEAR_ENOUGH = 3;

// A solid DDS of the world writers' own, removed with the fixture.
std::string SolidDds(const std::string& tag, int r, int g, int b) {
    const std::string file = testing::TempDir() + "mapglshader_" + tag + "_" + std::to_string(getpid()) + ".dds";
    const std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                                "/tools/worldlib'); import ddswriter as d; open('" + file +
                                "', 'wb').write(d.xrgb_texture([d.chain([[(" + std::to_string(r) + ", " +
                                std::to_string(g) + ", " + std::to_string(b) + ", 255)] * 64] * 64)], False))\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

// A DDS whose red rises and green falls along its rows, 256 u apart: read
// at u (within the row, away from the wrap) red is 256 u and green 255 -
// 256 u at every level, whichever the sampler takes.
std::string RampDds(const std::string& tag) {
    const std::string file = testing::TempDir() + "mapglshader_" + tag + "_" + std::to_string(getpid()) + ".dds";
    const std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                                "/tools/worldlib'); import ddswriter as d; row = [(4 * c + 2, 253 - 4 * c, 128, 255) "
                                "for c in range(64)]; open('" + file +
                                "', 'wb').write(d.xrgb_texture([d.chain([row] * 64)], False))\"";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

// The nearest of a mesh's triangles that the ray from o along d meets: its
// corners and their weights; false when it meets none.
bool Meet(const float o[3], const float d[3], const std::vector<EnvSkyVertex>& mesh,
          const std::vector<uint16_t>& index, uint16_t corner[3], float weight[3]) {
    float best = 1e30f;
    for (size_t k = 0; k + 2 < index.size(); k += 3) {
        const EnvSkyVertex &a = mesh[index[k]], &b = mesh[index[k + 1]], &q = mesh[index[k + 2]];
        const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, e2[3] = {q.x - a.x, q.y - a.y, q.z - a.z};
        const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
        const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
        if (std::fabs(det) < 1e-9f)
            continue;
        const float t0[3] = {o[0] - a.x, o[1] - a.y, o[2] - a.z};
        const float qq[3] = {t0[1] * e1[2] - t0[2] * e1[1], t0[2] * e1[0] - t0[0] * e1[2],
                             t0[0] * e1[1] - t0[1] * e1[0]};
        const float bu = (t0[0] * p[0] + t0[1] * p[1] + t0[2] * p[2]) / det;
        const float bv = (d[0] * qq[0] + d[1] * qq[1] + d[2] * qq[2]) / det;
        const float t = (e2[0] * qq[0] + e2[1] * qq[1] + e2[2] * qq[2]) / det;
        if (bu < 0 || bv < 0 || bu + bv > 1 || t <= 0 || t >= best)
            continue;
        best = t;
        for (int i = 0; i < 3; ++i)
            corner[i] = index[k + (size_t)i];
        weight[0] = 1 - bu - bv, weight[1] = bu, weight[2] = bv;
    }
    return best < 1e30f;
}

bool Near(uint32_t got, uint32_t want) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)) > NEAR_ENOUGH)
            return false;
    return true;
}

class MapGlShaderPaths : public GlCoreTest {
protected:
    MapGlShaderPaths() : GlCoreTest(W, H) {}
    std::vector<std::string> files;
    uint32_t glCaps = 0;

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped())
            return;
        glCaps = GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS);
    }
    void TearDown() override {
        GlCoreTest::TearDown();
        for (const std::string& f : files)
            std::remove(f.c_str());
    }
    void SkyDomesOnEveryPath(bool withClouds);
    void Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS, caps); }

    // Eye and target; z grows downwards.
    void Look(const Coord3f& eye, const Coord3f& target) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 60000.0f, (float)W / (float)H,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f up{0.0f, 0.0f, -1.0f};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
    }
    std::vector<uint32_t> Draw(const std::vector<HGrModel>& models) {
        // These pictures are the paths' own, without the haze.
        const uint32_t none = 0;
        GrDeviceSetHaze(device, &none, 0.0f, 0.0f);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &BACKDROP);
        GrDeviceRenderModels(device, (uint32_t)models.size(), models.data(), 0);
        std::vector<uint32_t> pixels(W * H);
        const Coord2u size{W, H};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
};

// Looking 45 degrees up, every pixel is dome, far above the horizon's haze.
// With clouds the rows take a third (cloud) texture.
TEST_F(MapGlShaderPaths, TheSkyDomesDrawTheirTexturesOnEveryPath) {
    SkyDomesOnEveryPath(false);
}

// The cloud dome covers the layer dome on both shader paths whatever ids
// the two domes' materials get.
TEST_F(MapGlShaderPaths, TheCloudDomeDrawsItsCloudsOnTheShaderPaths) {
    SkyDomesOnEveryPath(true);
}

void MapGlShaderPaths::SkyDomesOnEveryPath(bool withClouds) {
    files.push_back(SolidDds("sky", 60, 120, 200));
    files.push_back(SolidDds("clouds", 230, 220, 210));
    const uint32_t SKY = 0xFF3C78C8, CLOUDS = 0xFFE6DCD2;
    std::u16string names;
    for (const std::string& f : files)
        names += std::u16string(f.begin(), f.end()) + u'\0';
    names += u'\0';
    ASSERT_EQ(glCaps & ENV_SKY_CAPS_SHADERS, ENV_SKY_CAPS_SHADERS) << std::hex << glCaps;
    ASSERT_EQ(glCaps & ENV_SKY_CAPS_PIXEL_PROGRAMS, 0u) << std::hex << glCaps;
    const struct {
        const char* what;
        uint32_t caps;
        bool clouds;
        EnvSkyPath path;
        uint32_t colour;
    } cases[] = {
        {"fixed function", 0, false, ENV_SKY_PATH_FIXED, SKY},
        {"the gl device's files", glCaps, false, ENV_SKY_PATH_FILE, SKY},
        {"programs", glCaps | ENV_SKY_CAPS_PIXEL_PROGRAMS, false, ENV_SKY_PATH_PROGRAM, SKY},
        // The cloud dome needs the shader path: fixed function shows the sky.
        {"fixed function, clouds", 0, true, ENV_SKY_PATH_FIXED, SKY},
        {"the gl device's files, clouds", glCaps, true, ENV_SKY_PATH_FILE, CLOUDS},
        {"programs, clouds", glCaps | ENV_SKY_CAPS_PIXEL_PROGRAMS, true, ENV_SKY_PATH_PROGRAM, CLOUDS},
    };
    for (const auto& c : cases) {
        if (c.clouds != withClouds)
            continue;
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        EnvChunk chunk;
        chunk.tables[5].clear();
        std::vector<uint8_t> sky = SkyRecord(255, 0, 0xFFFF, 0, 32768, 32768, 0);
        if (c.clouds)
            sky[5] = 1, sky[6] = 0;
        chunk.tables[5].push_back(sky);
        const std::vector<uint8_t> bytes = chunk.Bytes();
        Environment* env = EnvImport(ENV_TEST_RECT, (uint32_t)bytes.size(), bytes.data(), names.c_str(), nullptr);
        ASSERT_TRUE(env);
        const Coord3f eye{0.0f, 0.0f, -100.0f}, target{1000.0f, 300.0f, -1100.0f};
        Look(eye, target);
        EnvUpdate(env, nullptr, 0.0f, eye, Coord3f{0.7f, 0.2f, -0.7f});
        EXPECT_EQ(env->sky.layerPath, c.path);
        EXPECT_EQ(env->sky.cloudPath, c.clouds ? c.path == ENV_SKY_PATH_FIXED ? ENV_SKY_PATH_NONE : c.path
                                               : env->sky.cloudPath);
        std::vector<HGrModel> models;
        // The textures load in the background: draw until they are in.
        std::vector<uint32_t> pixels;
        for (int attempt = 0; attempt < 400; ++attempt) {
            models.clear();
            EnvRender(env, eye, &models);
            pixels = Draw(models);
            if (Near(pixels[W * H / 2], c.colour))
                break;
        }
        uint32_t off = 0;
        for (uint32_t p : pixels)
            off += !Near(p, c.colour);
        EXPECT_EQ(off, 0u) << std::hex << "centre " << pixels[W * H / 2] << " want " << c.colour;
        EnvDestroy(env);
    }
}

// The layer dome's haze on the shader paths, every pixel against the
// test's ray caster over the module's dome: towards the horizon the sky
// fades into the haze colour by the clearness ((e - skyHazeOffset) /
// skyHazeDistance)^2, e the dome's elevation from 0 at the horizon to 1 at
// the top (1 - the texture row), worked per vertex, clamped there as a
// colour interpolator is, and carried across each triangle.
TEST_F(MapGlShaderPaths, TheSkyFadesIntoTheHazeTowardsTheHorizon) {
    files.push_back(SolidDds("clear", 60, 120, 200));
    const uint32_t SKY = 0xFF3C78C8;
    std::u16string names = std::u16string(files.back().begin(), files.back().end()) + u'\0';
    names += u'\0';
    const float h = std::tan(0.6f), g = h * (float)H / (float)W;
    const Coord3f eye{0.0f, 0.0f, -100.0f}, target{1000.0f, 300.0f, -250.0f};
    const float fx = target.x - eye.x, fy = target.y - eye.y, fz = target.z - eye.z;
    const float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    const float F[3] = {fx / fl, fy / fl, fz / fl};
    const float sl = std::hypot(F[1], F[0]);
    const float S[3] = {F[1] / sl, -F[0] / sl, 0.0f};
    const float U[3] = {F[1] * S[2] - F[2] * S[1], F[2] * S[0] - F[0] * S[2], F[0] * S[1] - F[1] * S[0]};
    const struct {
        const char* what;
        uint32_t caps;
        uint8_t distance, offset;
    } cases[] = {
        {"the gl device's files, a quarter up", glCaps, 64, 0},
        {"programs, a quarter up", glCaps | ENV_SKY_CAPS_PIXEL_PROGRAMS, 64, 0},
        {"the gl device's files, from a little above the horizon", glCaps, 48, 16},
        {"programs, from a little above the horizon", glCaps | ENV_SKY_CAPS_PIXEL_PROGRAMS, 48, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        EnvChunk chunk;
        // The haze offset came with revision 1.
        chunk.revision = 1;
        // An amber haze, far from the sky's blue.
        chunk.tables[2][0] = HazeRecord({40, 170, 230}, 5000, 15000, -1000, -1000);
        chunk.tables[5].clear();
        chunk.tables[5].push_back(SkyRecord(255, 0, 0xFFFF, c.distance, 32768, 32768, 0, c.offset));
        const std::vector<uint8_t> bytes = chunk.Bytes();
        Environment* env = EnvImport(ENV_TEST_RECT, (uint32_t)bytes.size(), bytes.data(), names.c_str(), nullptr);
        ASSERT_TRUE(env);
        Look(eye, target);
        EnvUpdate(env, nullptr, 0.0f, eye, Coord3f{0.7f, 0.2f, -0.7f});
        ASSERT_NE(env->sky.layerPath, ENV_SKY_PATH_FIXED);
        const EnvColor hc = EnvGetHazeColor(env);
        const float haze[3] = {(float)hc.r, (float)hc.g, (float)hc.b};
        const float distance = (float)c.distance / 256.0f, offset = (float)c.offset / 256.0f;
        std::vector<EnvSkyVertex> dome;
        std::vector<uint16_t> index;
        EnvSkyBuildDome(env->sky.buildDistance, &dome, &index);
        std::vector<float> clearness;
        for (const EnvSkyVertex& v : dome) {
            const float e = (1.0f - v.v - offset) / distance;
            clearness.push_back(std::clamp(e * e, 0.0f, 1.0f));
        }
        // Per pixel: the clearness where its ray meets the dome, or -1.
        std::vector<float> seen(W * H, -1.0f);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const float X = 2.0f * (float)x / W - 1.0f, Y = 1.0f - 2.0f * (float)y / H;
                float d[3];
                for (int i = 0; i < 3; ++i)
                    d[i] = F[i] + S[i] * X * h + U[i] * Y * g;
                const float o[3] = {eye.x, eye.y, eye.z};
                uint16_t corner[3];
                float weight[3];
                if (Meet(o, d, dome, index, corner, weight))
                    seen[y * W + x] = weight[0] * clearness[corner[0]] + weight[1] * clearness[corner[1]] +
                                      weight[2] * clearness[corner[2]];
            }
        std::vector<HGrModel> models;
        std::vector<uint32_t> pixels;
        uint32_t wrong = 0, fading = 0, compared = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            models.clear();
            EnvRender(env, eye, &models);
            pixels = Draw(models);
            wrong = fading = compared = 0;
            for (uint32_t y = 1; y + 1 < H; ++y)
                for (uint32_t x = 0; x < W; ++x) {
                    const float cl = seen[y * W + x];
                    // Next to the dome's lower edge a pixel is partly backdrop.
                    if (cl < 0 || seen[(y - 1) * W + x] < 0 || seen[(y + 1) * W + x] < 0)
                        continue;
                    uint32_t want = 0xFF000000u;
                    for (int k = 0; k < 3; ++k) {
                        const float sky = (float)(SKY >> (16 - 8 * k) & 0xFF);
                        want |= (uint32_t)std::lround(haze[k] + (sky - haze[k]) * cl) << (16 - 8 * k);
                    }
                    ++compared;
                    fading += cl > 0.05f && cl < 0.95f;
                    if (!Near(pixels[y * W + x], want) && ++wrong <= 6 && attempt == 49)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << pixels[y * W + x]
                                      << ", the ray caster 0x" << want << std::dec << " (clearness " << cl << ")";
                }
            if (wrong == 0)
                break;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(compared, W * H / 2);
        // The fade spans rows of the picture, not a line at the horizon.
        EXPECT_GT(fading, 4 * W);
        EnvDestroy(env);
    }
}

// The cloud dome's drift on the shader paths at two times of the test's
// clock: a cloud texture ramping along u, every pixel against the test's
// ray caster over the module's dome at the cloud dome's scale, its u moved
// by the drift skyCloudScroll1 = fmod(scroll1 / 2pi, 1), scroll1 growing
// by skyScrollSpeed1 x seconds / 32.
TEST_F(MapGlShaderPaths, TheCloudsDriftWithTheClock) {
    files.push_back(SolidDds("under", 0, 0, 0));
    files.push_back(RampDds("ramp"));
    std::u16string names;
    for (const std::string& f : files)
        names += std::u16string(f.begin(), f.end()) + u'\0';
    names += u'\0';
    const float h = std::tan(0.6f), g = h * (float)H / (float)W;
    const Coord3f eye{0.0f, 0.0f, -100.0f}, target{1000.0f, 300.0f, -1100.0f};
    const float fx = target.x - eye.x, fy = target.y - eye.y, fz = target.z - eye.z;
    const float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    const float F[3] = {fx / fl, fy / fl, fz / fl};
    const float sl = std::hypot(F[1], F[0]);
    const float S[3] = {F[1] / sl, -F[0] / sl, 0.0f};
    const float U[3] = {F[1] * S[2] - F[2] * S[1], F[2] * S[0] - F[0] * S[2], F[0] * S[1] - F[1] * S[0]};
    // Speed 0.5 (49152 / 32768 - 1); the dome byte 255 gives the cloud dome
    // the scale 0.5 + 0.5 x 0.95.
    const float speed = 0.5f, scale = 0.975f;
    const struct {
        const char* what;
        uint32_t caps;
    } cases[] = {
        {"the gl device's files", glCaps},
        {"programs", glCaps | ENV_SKY_CAPS_PIXEL_PROGRAMS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        EnvChunk chunk;
        chunk.tables[5].clear();
        std::vector<uint8_t> sky = SkyRecord(255, 0, 0xFFFF, 0, 49152, 32768, 0);
        sky[5] = 1, sky[6] = 0;
        chunk.tables[5].push_back(sky);
        const std::vector<uint8_t> bytes = chunk.Bytes();
        Environment* env = EnvImport(ENV_TEST_RECT, (uint32_t)bytes.size(), bytes.data(), names.c_str(), nullptr);
        ASSERT_TRUE(env);
        Look(eye, target);
        EnvUpdate(env, nullptr, 0.0f, eye, Coord3f{0.7f, 0.2f, -0.7f});
        ASSERT_EQ(env->sky.cloudPath, c.caps & ENV_SKY_CAPS_PIXEL_PROGRAMS ? ENV_SKY_PATH_PROGRAM : ENV_SKY_PATH_FILE);
        std::vector<EnvSkyVertex> dome;
        std::vector<uint16_t> index;
        EnvSkyBuildDome(env->sky.buildDistance, &dome, &index);
        for (EnvSkyVertex& v : dome)
            v.x *= scale, v.y *= scale, v.z *= scale;
        // Per pixel: the dome's u where its ray meets it, or -1.
        std::vector<float> seenU(W * H, -1.0f);
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const float X = 2.0f * (float)x / W - 1.0f, Y = 1.0f - 2.0f * (float)y / H;
                float d[3];
                for (int i = 0; i < 3; ++i)
                    d[i] = F[i] + S[i] * X * h + U[i] * Y * g;
                const float o[3] = {eye.x, eye.y, eye.z};
                uint16_t corner[3];
                float weight[3];
                if (Meet(o, d, dome, index, corner, weight))
                    seenU[y * W + x] =
                        weight[0] * dome[corner[0]].u + weight[1] * dome[corner[1]].u + weight[2] * dome[corner[2]].u;
            }
        // Two times of the test's clock: the start, then 100 s on.
        float elapsed = 0.0f;
        uint32_t reds[2] = {};
        for (int when = 0; when < 2; ++when) {
            if (when == 1) {
                for (int step = 0; step < 10; ++step)
                    EnvUpdate(env, nullptr, 10.0f, eye, Coord3f{0.7f, 0.2f, -0.7f});
                elapsed = 100.0f;
            }
            const float drift = std::fmod(speed * elapsed / 32.0f / (2.0f * (float)M_PI), 1.0f);
            std::vector<HGrModel> models;
            std::vector<uint32_t> pixels;
            uint32_t wrong = 0, compared = 0;
            for (int attempt = 0; attempt < 50; ++attempt) {
                models.clear();
                EnvRender(env, eye, &models);
                pixels = Draw(models);
                wrong = compared = 0;
                for (uint32_t i = 0; i < W * H; ++i) {
                    if (seenU[i] < 0)
                        continue;
                    const float u = seenU[i] + drift, f = u - std::floor(u);
                    // Across the texture's wrap the sampler mixes both ends.
                    if (f < 1.5f / 64.0f || f > 1.0f - 1.5f / 64.0f)
                        continue;
                    const uint32_t want = 0xFF000080u | (uint32_t)std::lround(256.0f * f) << 16 |
                                          (uint32_t)std::lround(255.0f - 256.0f * f) << 8;
                    ++compared;
                    if (!Near(pixels[i], want) && ++wrong <= 6 && attempt == 49)
                        ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): 0x" << std::hex << pixels[i]
                                      << ", the ray caster 0x" << want;
                }
                if (wrong == 0)
                    break;
            }
            EXPECT_EQ(wrong, 0u) << "at " << elapsed << " s";
            EXPECT_GT(compared, W * H / 2);
            reds[when] = pixels[W * H / 2] >> 16 & 0xFF;
        }
        // A quarter turn of drift moves the picture by a quarter of the ramp.
        EXPECT_GT(std::abs((int)reds[1] - (int)reds[0]), 40) << reds[0] << " " << reds[1];
        EnvDestroy(env);
    }
}

// Two sky environments shown at once, weighted 0.625 and 0.375 where three
// meet (the weakest dropped): the programs and files weigh by their
// constants, the fixed-function dome by its colour; all three pictures are
// the weighted sum of the two first textures.
TEST_F(MapGlShaderPaths, TwoSkiesBlendByTheirWeightsOnEveryPath) {
    const int colours[4][3] = {{0, 0, 0}, {200, 40, 40}, {40, 40, 240}, {40, 240, 40}};
    std::u16string names;
    for (int i = 0; i < 4; ++i) {
        files.push_back(SolidDds("layer" + std::to_string(i), colours[i][0], colours[i][1], colours[i][2]));
        names += std::u16string(files.back().begin(), files.back().end()) + u'\0';
    }
    names += u'\0';
    uint32_t want = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
        want |= (uint32_t)(colours[1][c] * 0.625f + colours[2][c] * 0.375f + 0.5f) << (16 - 8 * c);
    const struct {
        const char* what;
        uint32_t caps;
        EnvSkyPath path;
    } cases[] = {
        {"fixed function", 0, ENV_SKY_PATH_FIXED},
        {"the gl device's files", glCaps, ENV_SKY_PATH_FILE},
        {"programs", glCaps | ENV_SKY_CAPS_PIXEL_PROGRAMS, ENV_SKY_PATH_PROGRAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        EnvChunk chunk;
        chunk.tables[5].clear();
        chunk.tables[5].push_back(SkyRecord(255, 0, 0xFFFF, 0, 32768, 32768, 0));
        for (uint16_t k = 1; k <= 3; ++k)
            chunk.tables[5].push_back(SkyRecord(128, k, 0xFFFF, 0, 32768, 32768, 0));
        const float distanceSq[3] = {5000.0f, 7000.0f, 8000.0f};
        for (uint16_t i = 0; i < 3; ++i) {
            EnvLocal local{};
            local.indices[5] = (uint16_t)(i + 1);
            local.x = std::sqrt(distanceSq[i]);
            local.outer = 100;
            chunk.locals.push_back(local);
        }
        const std::vector<uint8_t> bytes = chunk.Bytes();
        Environment* env = EnvImport(ENV_TEST_RECT, (uint32_t)bytes.size(), bytes.data(), names.c_str(), nullptr);
        ASSERT_TRUE(env);
        const Coord3f eye{0.0f, 0.0f, -100.0f}, target{1000.0f, 300.0f, -1100.0f};
        Look(eye, target);
        EnvUpdate(env, nullptr, 0.0f, Coord3f{0, 0, 0}, Coord3f{0.7f, 0.2f, -0.7f});
        ASSERT_EQ(env->sky.layerCount, 2u);
        EXPECT_EQ(env->sky.layerPath, c.path);
        std::vector<HGrModel> models;
        std::vector<uint32_t> pixels;
        for (int attempt = 0; attempt < 50; ++attempt) {
            models.clear();
            EnvRender(env, eye, &models);
            pixels = Draw(models);
            if (Near(pixels[W * H / 2], want))
                break;
        }
        uint32_t off = 0;
        for (uint32_t p : pixels)
            off += !Near(p, want);
        EXPECT_EQ(off, 0u) << std::hex << "centre " << pixels[W * H / 2] << " want " << want;
        EnvDestroy(env);
    }
}

// Shaded water (technique 3) seen from 500 above at a slant: with a fresnel
// of almost nothing and a black pattern, pass 1 gives the absorption colour,
// blended over the frame by its alpha; the disc ends just under the
// horizon, so the top row keeps the backdrop.
TEST_F(MapGlShaderPaths, ShadedWaterDrawsItsAbsorptionOverTheFrame) {
    const struct {
        const char* what;
        uint32_t caps;
        uint32_t kind;
    } cases[] = {
        {"the gl device's file", glCaps, CIGrShader::BINARY},
        {"programs", glCaps | WATER_CAP_PIXEL_PROGRAMS, CIGrShader::PROGRAM},
    };
    const uint32_t absorption = 0x80C06020;
    // colour x a + backdrop x (1 - a), a = 128 / 255.
    auto blend = [&](int shift) {
        const float a = 128.0f / 255.0f;
        const float c = (float)((absorption >> shift) & 0xFF), b = (float)((BACKDROP >> shift) & 0xFF);
        return (uint32_t)(c * a + b * (1.0f - a) + 0.5f) << shift;
    };
    const uint32_t want = 0xFF000000u | blend(16) | blend(8) | blend(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        const Coord3f eye{0.0f, 0.0f, -500.0f}, target{1000.0f, 0.0f, 0.0f};
        Look(eye, target);
        Water* water = WaterCreate();
        WaterParams p{};
        p.farDist = 33941.0f;
        p.patternScale = 1.0f;
        p.noiseScale = 1.0f;
        p.waterFresnel = 1e-6f;
        p.waterColor1 = absorption;
        p.waterColor2 = 0x40000000;
        const uint8_t sun[3] = {255, 255, 255};
        uint32_t reflects = 0;
        WaterUpdate(water, 0.0f, eye, Coord3f{0, 0, 1}, sun, p, &reflects);
        ASSERT_EQ(water->technique, 3u);
        EXPECT_EQ(IGrModelFromHandle(water->model)->m_submodel[0].material->m_shader->m_kind, c.kind);
        std::vector<HGrModel> models;
        WaterRender(water, &models);
        ASSERT_EQ(models.size(), 1u);
        const std::vector<uint32_t> pixels = Draw(models);
        uint32_t off = 0;
        for (uint32_t y = H / 2; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                off += !Near(pixels[y * W + x], want);
        EXPECT_EQ(off, 0u) << std::hex << "bottom " << pixels[(H - 1) * W] << " want " << want;
        for (uint32_t x = 0; x < W; ++x)
            EXPECT_EQ(pixels[x], BACKDROP) << x;
        WaterDestroy(water);
    }
}

// The reflection as the shaded water samples it: its left half one colour,
// its right half another (the target is as wide as the screen); with a fresnel that takes the reflection alone
// and a perturbation of nothing, the water's pixels show the half of the
// target their screen column projects to.
TEST_F(MapGlShaderPaths, ShadedWaterShowsTheReflectionWhereItsPixelsProject) {
    files.push_back(SolidDds("still", 0, 0, 0));
    const std::u16string still(files.back().begin(), files.back().end());
    const uint32_t LEFT = 0xFFC02040, RIGHT = 0xFF20C080;
    const uint32_t absorption = 0xC0000000;
    auto blend = [&](uint32_t colour) {
        const float a = 192.0f / 255.0f;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const float c = (float)((colour >> shift) & 0xFF), b = (float)((BACKDROP >> shift) & 0xFF);
            out |= (uint32_t)(c * a + b * (1.0f - a) + 0.5f) << shift;
        }
        return out;
    };
    const struct {
        const char* what;
        uint32_t caps;
        uint32_t kind;
    } cases[] = {
        {"the gl device's file", glCaps, CIGrShader::BINARY},
        {"programs", glCaps | WATER_CAP_PIXEL_PROGRAMS, CIGrShader::PROGRAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        const Coord3f eye{0.0f, 0.0f, -500.0f}, target{1000.0f, 0.0f, 0.0f};
        Look(eye, target);
        Water* water = WaterCreate();
        WaterSetTexture2(water, still.c_str());
        WaterParams p{};
        p.farDist = 33941.0f;
        p.patternScale = 1.0f;
        p.noiseScale = 1.0f;
        p.waterFresnel = 1000.0f;
        p.waterColor1 = absorption;
        p.waterColor2 = 0x40000000;
        const uint8_t sun[3] = {255, 255, 255};
        uint32_t reflects = 0;
        WaterUpdate(water, 0.0f, eye, Coord3f{0, 0, 1}, sun, p, &reflects);
        ASSERT_EQ(water->technique, 3u);
        EXPECT_EQ(IGrModelFromHandle(water->model)->m_submodel[0].material->m_shader->m_kind, c.kind);
        ASSERT_TRUE(water->reflection);
        const Coord2u dims = water->reflectionDims;
        ASSERT_GE(dims.x, 4u);
        // The right half cleared through a viewport over it.
        const float whole[4] = {0, 0, 1, 1}, rightHalf[4] = {0.5f, 0, 1, 1};
        GrDeviceSetRenderTargetTexture(device, water->reflection, 1);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &LEFT);
        GrDeviceSetViewport(device, rightHalf);
        GrDeviceClear(device, GR_CLEAR_TARGET, &RIGHT);
        GrDeviceSetViewport(device, whole);
        GrDeviceEndSubFrame(device);
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        std::vector<HGrModel> models;
        WaterRender(water, &models);
        ASSERT_EQ(models.size(), 1u);
        // The still perturbation loads in the background: draw until it is in.
        std::vector<uint32_t> pixels;
        for (int attempt = 0; attempt < 50; ++attempt) {
            pixels = Draw(models);
            if (Near(pixels[(H - 1) * W], blend(LEFT)) && Near(pixels[H * W - 1], blend(RIGHT)))
                break;
        }
        uint32_t off = 0, compared = 0;
        for (uint32_t y = H / 2; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                // The target is narrower than the screen: its halves meet
                // over the two columns about the middle.
                if (x + 1 >= W / 2 && x <= W / 2 + 1)
                    continue;
                ++compared;
                off += !Near(pixels[y * W + x], blend(x < W / 2 ? LEFT : RIGHT));
            }
        EXPECT_GT(compared, W * H / 3);
        EXPECT_EQ(off, 0u) << std::hex << "bottom left " << pixels[(H - 1) * W] << " right " << pixels[H * W - 1];
        WaterDestroy(water);
    }
}

// What the shaded water mirrors: a prop standing on the water ahead, red
// over green, drawn into the reflection target from the eye mirrored about
// the water (the map's reflection pass: eye and target mirrored, the same
// up) by the water's own reflection drawing. Technique 3 (file and
// programs) with a fresnel that takes the reflection alone and an opaque
// black absorption, and technique 2's fixed-function stages composed as
// below: each water pixel shows
// the target where it projects. The test's model casts the mirrored view's
// rays through the target's pixel centres onto the same two quads (black,
// the target's clear colour, elsewhere) and reads that coarse picture
// bilinearly where each water pixel projects; texels on an edge and pixels
// a tenth of a texel from another reading are left out. An upside-down
// target shows the green over the red.
TEST_F(MapGlShaderPaths, ShadedWaterMirrorsAPropStandingInIt) {
    files.push_back(SolidDds("flat", 0, 0, 0));
    const std::u16string calm(files.back().begin(), files.back().end());
    constexpr uint32_t TOP = 0xFFD02828, FOOT = 0xFF28B040;
    // The prop: a wall across the view at x 1500, y -300..300, 600 high
    // (z grows downwards), its top half red, its foot green.
    constexpr float WALL_X = 1500.0f, HALF_WIDTH = 300.0f, TALL = 600.0f;
    auto quad = [&](float zTop, float zBottom, uint32_t colour) {
        const EnvSkyVertex v[4] = {{WALL_X, -HALF_WIDTH, zTop, 0xFFFFFFFF, 0, 0},
                                   {WALL_X, HALF_WIDTH, zTop, 0xFFFFFFFF, 1, 0},
                                   {WALL_X, -HALF_WIDTH, zBottom, 0xFFFFFFFF, 0, 1},
                                   {WALL_X, HALF_WIDTH, zBottom, 0xFFFFFFFF, 1, 1}};
        // Both faces: the mirrored view sees it from the other side.
        static constexpr uint16_t INDICES[12] = {0, 1, 2, 2, 1, 3, 0, 2, 1, 2, 3, 1};
        HGrGeoset geoset = GrGeosetCreate(4, ENV_SKY_FVF, v, 12, INDICES, 0);
        HGrTexture texture = GrTextureCreateSolid(colour);
        const uint32_t op = GR_TEXOP_LOAD, flags = 0x300;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x1C0, 4);
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        HandleClose(material);
        HandleClose(texture);
        HandleClose(geoset);
        return model;
    };
    const float h = std::tan(0.6f), g = h * (float)H / (float)W;
    const Coord3f eye{0.0f, 0.0f, -500.0f}, target{1000.0f, 200.0f, 0.0f};
    // The test's view: the look-at's axes.
    const float fx = target.x - eye.x, fy = target.y - eye.y, fz = target.z - eye.z;
    const float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    const float F[3] = {fx / fl, fy / fl, fz / fl};
    const float sl = std::hypot(F[1], F[0]);
    const float S[3] = {F[1] / sl, -F[0] / sl, 0.0f};
    const float U[3] = {F[1] * S[2] - F[2] * S[1], F[2] * S[0] - F[0] * S[2], F[0] * S[1] - F[1] * S[0]};
    // What the mirrored view sees at the target's pixel (i, j) of a target
    // of tw x th (Direct3D 9's centres on whole coordinates, offset by a
    // fraction of a pixel to find those lying on an edge): 0 nothing, 1 the
    // top, 2 the foot. The mirrored view's axes: the same side, up and
    // forward mirrored.
    const float MF[3] = {F[0], F[1], -F[2]};
    const float MU[3] = {MF[1] * S[2] - MF[2] * S[1], MF[2] * S[0] - MF[0] * S[2], MF[0] * S[1] - MF[1] * S[0]};
    auto seen = [&](float i, float j, uint32_t tw, uint32_t th) {
        const float X = 2.0f * i / (float)tw - 1.0f, Y = 1.0f - 2.0f * j / (float)th;
        float d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = MF[k] + S[k] * X * h + MU[k] * Y * g;
        if (d[0] <= 0.0f)
            return 0;
        const float t = (WALL_X - eye.x) / d[0];
        const float py = eye.y + d[1] * t, pz = -eye.z + d[2] * t;
        if (std::fabs(py) > HALF_WIDTH || pz < -TALL || pz > 0.0f)
            return 0;
        return pz < -TALL / 2 ? 1 : 2;
    };
    // The target's picture, -1 where a pixel's centre lies on an edge.
    auto targetKinds = [&](uint32_t tw, uint32_t th) {
        std::vector<int> kinds(tw * th);
        for (uint32_t j = 0; j < th; ++j)
            for (uint32_t i = 0; i < tw; ++i) {
                const int k = seen((float)i, (float)j, tw, th);
                bool sure = true;
                for (float e : {-0.05f, 0.05f})
                    sure = sure && seen((float)i + e, (float)j, tw, th) == k &&
                              seen((float)i, (float)j + e, tw, th) == k;
                kinds[j * tw + i] = sure ? k : -1;
            }
        return kinds;
    };
    const uint32_t colours[3] = {0xFF000000, TOP, FOOT};
    // The water pixel (x, y) reads the target where it projects, bilinear:
    // its colour, or false where it meets an unsure texel, leaves the
    // water's near part, or where a shift of a tenth of a texel (the
    // sampler's precision) would change it.
    auto bilinear = [&](const std::vector<int>& kinds, uint32_t tw, uint32_t th, float s, float t, uint32_t* out) {
        const int i0 = (int)std::floor(s), j0 = (int)std::floor(t);
        const float fs = s - (float)i0, ft = t - (float)j0;
        float sum[3] = {};
        for (int dj = 0; dj < 2; ++dj)
            for (int di = 0; di < 2; ++di) {
                const int i = std::clamp(i0 + di, 0, (int)tw - 1), j = std::clamp(j0 + dj, 0, (int)th - 1);
                const int k = kinds[(uint32_t)j * tw + (uint32_t)i];
                if (k < 0)
                    return false;
                const float wgt = (di ? fs : 1 - fs) * (dj ? ft : 1 - ft);
                for (int c = 0; c < 3; ++c)
                    sum[c] += wgt * (float)(colours[k] >> (16 - 8 * c) & 0xFF);
            }
        *out = 0xFF000000u;
        for (int c = 0; c < 3; ++c)
            *out |= (uint32_t)std::lround(sum[c]) << (16 - 8 * c);
        return true;
    };
    auto expected = [&](const std::vector<int>& kinds, uint32_t tw, uint32_t th, uint32_t x, uint32_t y,
                        uint32_t* out) {
        const float X = 2.0f * (float)x / W - 1.0f, Y = 1.0f - 2.0f * (float)y / H;
        float d[3];
        for (int k = 0; k < 3; ++k)
            d[k] = F[k] + S[k] * X * h + U[k] * Y * g;
        if (d[2] <= 0.0f || -eye.z / d[2] * std::hypot(d[0], d[1]) > 20000.0f)
            return false;
        const float s = (0.5f + 0.5f * X) * (float)tw - 0.5f, t = (0.5f + 0.5f * Y) * (float)th - 0.5f;
        if (!bilinear(kinds, tw, th, s, t, out))
            return false;
        const float shifts[4][2] = {{-0.1f, 0}, {0.1f, 0}, {0, -0.1f}, {0, 0.1f}};
        for (const auto& e : shifts) {
            uint32_t near = 0;
            if (!bilinear(kinds, tw, th, s + e[0], t + e[1], &near) || !Near(near, *out))
                return false;
        }
        return true;
    };
    // Technique 2's two passes, blended onto the frame by op 7 (N a + C (1 -
    // a)): the reflection times waterColor1 by its alpha (the colour
    // texture's), then the pattern (none: solid black) times waterColor2 by
    // the pattern's alpha times waterColor2's (the stage's constant).
    constexpr uint32_t TINT = 0xB0FFC080, VEIL = 0x40000000;
    auto technique2 = [&](uint32_t reflection) {
        const float a1 = (float)(TINT >> 24) / 255.0f, a2 = (float)(VEIL >> 24) / 255.0f;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const float r = (float)(reflection >> shift & 0xFF), t = (float)(TINT >> shift & 0xFF) / 255.0f;
            const float frame = (float)(BACKDROP >> shift & 0xFF);
            const float first = r * t * a1 + frame * (1.0f - a1);
            out |= (uint32_t)std::lround(first * (1.0f - a2)) << shift;
        }
        return out;
    };
    const struct {
        const char* what;
        uint32_t caps;
        uint32_t technique;
    } cases[] = {
        {"the gl device's file", glCaps, 3},
        {"programs", glCaps | WATER_CAP_PIXEL_PROGRAMS, 3},
        // A perturbation of almost nothing, no fresnel: the fixed-function
        // stages.
        {"technique 2's stages", glCaps, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Caps(c.caps);
        Water* water = WaterCreate();
        WaterSetTexture2(water, calm.c_str());
        WaterParams p{};
        p.farDist = 33941.0f;
        p.patternScale = 1.0f;
        p.noiseScale = 1.0f;
        p.waterFresnel = c.technique == 2 ? 0.0f : 1000.0f;
        p.perturbScale = c.technique == 2 ? 1e-4f : 0.0f;
        p.waterColor1 = c.technique == 2 ? TINT : 0xFF000000;
        p.waterColor2 = VEIL;
        const uint8_t sun[3] = {255, 255, 255};
        uint32_t reflects = 0;
        HGrModel wall[2] = {quad(-TALL, -TALL / 2, TOP), quad(-TALL / 2, 0.0f, FOOT)};
        std::vector<uint32_t> pixels;
        uint32_t wrong = 0, tops = 0, feet = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            // The reflection pass's view, then the frame's.
            const Coord3f mirroredEye{eye.x, eye.y, -eye.z}, mirroredTarget{target.x, target.y, -target.z};
            Look(mirroredEye, mirroredTarget);
            for (HGrModel m : wall)
                GrModelSetFrustum(m);
            Look(eye, target);
            WaterUpdate(water, 0.0f, eye, Coord3f{0, 0, 1}, sun, p, &reflects);
            ASSERT_EQ(water->technique, c.technique);
            ASSERT_EQ(reflects, 1u);
            Look(mirroredEye, mirroredTarget);
            WaterDrawReflection(water, 2, wall);
            Look(eye, target);
            std::vector<HGrModel> models;
            WaterRender(water, &models);
            ASSERT_EQ(models.size(), 1u);
            pixels = Draw(models);
            const Coord2u dims = water->reflectionDims;
            const std::vector<int> kinds = targetKinds(dims.x, dims.y);
            wrong = tops = feet = 0;
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) {
                    uint32_t want = 0;
                    if (!expected(kinds, dims.x, dims.y, x, y, &want))
                        continue;
                    tops += want == TOP, feet += want == FOOT;
                    if (c.technique == 2)
                        want = technique2(want);
                    if (!Near(pixels[y * W + x], want) && ++wrong <= 6 && attempt == 49)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << pixels[y * W + x]
                                      << ", the ray caster 0x" << want;
                }
            if (wrong == 0)
                break;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(tops, 40u);
        EXPECT_GT(feet, 40u);
        for (HGrModel m : wall)
            HandleClose(m);
        WaterDestroy(water);
    }
}

// Technique 4's second pass on the programs (the gl device's file has the
// first pass only): the sun's glint is brightest where the sun, mirrored in
// the water, lies on the screen. The sun is put straight down the view's
// axis, then the view turns by the same angle each way: the glint sits in
// the middle, then as far to one side as to the other.
TEST_F(MapGlShaderPaths, TheSunsGlintLiesWhereTheMirroredSunIs) {
    files.push_back(SolidDds("calm", 0, 0, 0));
    const std::u16string calm(files.back().begin(), files.back().end());
    Caps(glCaps | WATER_CAP_PIXEL_PROGRAMS);
    // Eye 500 above the water looking 1000 ahead and 500 down: the mirrored
    // sun s' = (T, 0, -500 + T / 2) lies on that axis; s = focus - sun x far.
    const float far = 33941.0f, T = far;
    const Coord3f eye{0.0f, 0.0f, -500.0f}, focus{0.0f, 0.0f, 0.0f};
    const Coord3f sunDir{-T / far, 0.0f, -(500.0f - T / 2.0f) / far};
    const float turn = 0.15f;
    int columns[3] = {};
    for (int k = 0; k < 3; ++k) {
        const float a = (float)(k - 1) * turn;
        // The view turns about the vertical through the eye; its pitch stays.
        const Coord3f target{1000.0f * std::cos(a), 1000.0f * std::sin(a), 0.0f};
        Look(eye, target);
        Water* water = WaterCreate();
        WaterSetTexture2(water, calm.c_str());
        WaterParams p{};
        p.farDist = far;
        p.patternScale = 1.0f;
        p.noiseScale = 1.0f;
        p.waterFresnel = 1000.0f;
        p.waterSpecular = 1.0f;
        p.glintSize = 0.2f;
        p.waterColor1 = 0xFF000000;
        p.waterColor2 = 0x40000000;
        const uint8_t sun[3] = {255, 255, 255};
        uint32_t reflects = 0;
        WaterUpdate(water, 0.0f, focus, sunDir, sun, p, &reflects);
        ASSERT_EQ(water->technique, 4u);
        GrDeviceSetRenderTargetTexture(device, water->reflection, 1);
        const uint32_t black = 0xFF000000;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &black);
        GrDeviceEndSubFrame(device);
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        std::vector<HGrModel> models;
        WaterRender(water, &models);
        ASSERT_EQ(models.size(), 1u);
        std::vector<uint32_t> pixels;
        uint32_t best = 0, at = 0;
        for (int attempt = 0; attempt < 50 && best < 100; ++attempt) {
            pixels = Draw(models);
            best = 0;
            for (uint32_t i = 0; i < W * H; ++i)
                if ((pixels[i] & 0xFF) > best && (pixels[i] & 0xFF) == (pixels[i] >> 16 & 0xFF))
                    best = pixels[i] & 0xFF, at = i;
        }
        EXPECT_GE(best, 100u) << k;
        columns[k] = (int)(at % W);
        const int row = (int)(at / W);
        // The view's axis passes through the middle of the screen.
        EXPECT_NEAR(row, (int)H / 2, 2) << k;
        WaterDestroy(water);
    }
    EXPECT_NEAR(columns[1], (int)W / 2, 2) << columns[0] << " " << columns[2];
    // tan(0.15) / tan(0.6) of half the width, each way, at the axis's pitch.
    EXPECT_GT(std::abs(columns[0] - columns[1]), 4);
    EXPECT_NEAR(columns[0] - columns[1], columns[1] - columns[2], 2);
    // The screen's right is the look-at's cross(up, forward): world -y here.
    // Turned towards +y, the sun (at y 0) moves right.
    EXPECT_GT(columns[2], columns[1]);
}

// Technique 4's highlight pass on the programs, every pixel of the water:
// over black (no reflection, absorption or pattern) the picture is the
// highlight texture, sampled where the spot transform puts each pixel,
// times the sun's colour and waterSpecular. The test's model: a pixel at
// (X, Y) of the screen (Direct3D 9's centres on whole coordinates) reads
// the spot at 0.5 + f / 2 (X - X0, Y - Y0), f = 1 / (2 glintSize), (X0, Y0)
// where the mirrored sun lies, bilinear between the module's texels (a
// large glint, so the texture is magnified and its first level is read).
TEST_F(MapGlShaderPaths, TheSunsGlintHasTheHighlightsColourAndFalloff) {
    files.push_back(SolidDds("glassy", 0, 0, 0));
    const std::u16string calm(files.back().begin(), files.back().end());
    Caps(glCaps | WATER_CAP_PIXEL_PROGRAMS);
    const std::vector<uint8_t> texels = WaterHighlightLevel(256, 256);
    auto sample = [&](float u, float v) {
        const float x = u * 256.0f - 0.5f, y = v * 256.0f - 0.5f;
        const int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
        const float fx = x - (float)x0, fy = y - (float)y0;
        auto at = [&](int i, int j) { return (float)texels[(size_t)(j & 255) * 256 + (size_t)(i & 255)]; };
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    };
    const float far = 33941.0f, glint = 4.0f, f = 1.0f / (2.0f * glint);
    const float h = std::tan(0.6f), g = h * (float)H / (float)W;
    const Coord3f eye{0.0f, 0.0f, -500.0f}, focus{0.0f, 0.0f, 0.0f};
    const uint8_t sun[3] = {255, 160, 80};
    const float specular = 0.9f;
    const struct {
        const char* what;
        float turn;
    } cases[] = {{"the sun down the view's axis", 0.0f}, {"the view turned from it", 0.2f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Eye 500 above the water looking 1000 ahead and 500 down: the sun
        // mirrored in the water lies on the unturned view's axis.
        const Coord3f sunDir{-1.0f, 0.0f, -(500.0f - far / 2.0f) / far};
        const Coord3f target{1000.0f * std::cos(c.turn), 1000.0f * std::sin(c.turn), 0.0f};
        Look(eye, target);
        Water* water = WaterCreate();
        WaterSetTexture2(water, calm.c_str());
        WaterParams p{};
        p.farDist = far;
        p.patternScale = 1.0f;
        p.noiseScale = 1.0f;
        p.waterFresnel = 1000.0f;
        p.waterSpecular = specular;
        p.glintSize = glint;
        p.waterColor1 = 0xFF000000;
        p.waterColor2 = 0x40000000;
        uint32_t reflects = 0;
        WaterUpdate(water, 0.0f, focus, sunDir, sun, p, &reflects);
        ASSERT_EQ(water->technique, 4u);
        GrDeviceSetRenderTargetTexture(device, water->reflection, 1);
        const uint32_t black = 0xFF000000;
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &black);
        GrDeviceEndSubFrame(device);
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        std::vector<HGrModel> models;
        WaterRender(water, &models);
        ASSERT_EQ(models.size(), 1u);
        // The test's own view: the look-at's axes, the mirrored sun on it.
        const float fx = target.x - eye.x, fy = target.y - eye.y, fz = target.z - eye.z;
        const float fl = std::sqrt(fx * fx + fy * fy + fz * fz);
        const float F[3] = {fx / fl, fy / fl, fz / fl};
        // cross((0, 0, -1), F) and cross(F, S).
        const float sl = std::hypot(F[1], F[0]);
        const float S[3] = {F[1] / sl, -F[0] / sl, 0.0f};
        const float U[3] = {F[1] * S[2] - F[2] * S[1], F[2] * S[0] - F[0] * S[2], F[0] * S[1] - F[1] * S[0]};
        const float mirrored[3] = {-sunDir.x * far - eye.x, -sunDir.y * far - eye.y,
                                   -(-sunDir.z * far) - eye.z};
        auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const float X0 = dot(mirrored, S) / dot(mirrored, F) / h, Y0 = dot(mirrored, U) / dot(mirrored, F) / g;
        std::vector<uint32_t> pixels;
        uint32_t wrong = 0, compared = 0, darkest = 255, brightest = 0;
        for (int attempt = 0; attempt < 50; ++attempt) {
            pixels = Draw(models);
            wrong = compared = 0, darkest = 255, brightest = 0;
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) {
                    const float X = 2.0f * (float)x / W - 1.0f, Y = 1.0f - 2.0f * (float)y / H;
                    // The ray's reach on the water: well inside the disc.
                    float ray[3];
                    for (int i = 0; i < 3; ++i)
                        ray[i] = F[i] + S[i] * X * h + U[i] * Y * g;
                    if (ray[2] <= 0.0f || 500.0f / ray[2] * std::hypot(ray[0], ray[1]) > 0.8f * far)
                        continue;
                    const float t = sample(0.5f + 0.5f * f * (X - X0), 0.5f + 0.5f * f * (Y - Y0)) / 255.0f;
                    uint32_t want = 0xFF000000u;
                    for (int k = 0; k < 3; ++k)
                        want |= (uint32_t)std::lround(std::min(255.0f, t * (float)sun[k] * specular)) << (16 - 8 * k);
                    ++compared;
                    const uint32_t red = pixels[y * W + x] >> 16 & 0xFF;
                    darkest = std::min(darkest, red), brightest = std::max(brightest, red);
                    if (!Near(pixels[y * W + x], want) && ++wrong <= 6 && attempt == 49)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << pixels[y * W + x]
                                      << ", the model 0x" << want;
                }
            if (wrong == 0)
                break;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_GT(compared, W * H / 3);
        // The falloff shows: bright at the spot, dim at the screen's edge.
        EXPECT_GT(brightest, 200u);
        EXPECT_LT(darkest, 120u);
        WaterDestroy(water);
    }
}

}  // namespace mapglshader
