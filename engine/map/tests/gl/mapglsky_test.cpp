// The world map's sky on the OpenGL device, in a window of a private Xvfb,
// with solid textures under the world's sky, cloud, sun and water ids:
// every pixel against the test's own ray caster over the module's dome, sun
// quad and cloud disc (their geometry checked against numpy elsewhere).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/mapwater.h"
#include "engine/map/mapquery.h"
#include "engine/map/environment/envsky.h"
#include "engine/map/environment/envclouds.h"
#include "engine/model/mdlinst.h"
#include "tests/support/testarchive.h"

namespace skygl {

constexpr uint32_t WIDTH = 80, HEIGHT = 60;
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 60000.0f;


// The test's solid textures under the world's sky, cloud and sun ids.
constexpr uint32_t SKY_COLOUR = 0xFF3C78C8, CLOUD_COLOUR = 0xFFFAFAFA, SUN_COLOUR = 0xFFFFDC28;
constexpr int TOLERANCE = 3;

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

// A colour over another with alpha a (0..1).
uint32_t Over(uint32_t top, float a, uint32_t under) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float c = (float)(top >> shift & 0xFF) * a + (float)(under >> shift & 0xFF) * (1.0f - a);
        out |= (uint32_t)std::lround(c) << shift;
    }
    return out;
}

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}


struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Normalize(V3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
V3 Of(const Coord3f& c) { return {c.x, c.y, c.z}; }

// The eye's ray through a pixel: Direct3D 9's pixel centres lie on whole
// coordinates.
V3 RayOf(V3 eye, V3 target, V3 up, float x, float y) {
    const V3 f = Normalize(target - eye), s = Normalize(Cross(up, f)), u = Cross(f, s);
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH;
    const float sx = (2.0f * x / WIDTH - 1.0f) * h, sy = (1.0f - 2.0f * y / HEIGHT) * g;
    return Normalize(f + s * sx + u * sy);
}

// The nearest of the triangles a ray meets: its distance and the weights
// of its corners; false when it meets none.
struct Hit {
    float t = 0, w[3] = {};
    uint32_t corner[3] = {};
};
// Triangles with the cone from the eye that holds each: rays outside it
// are turned away without the full test.
struct Mesh {
    std::vector<EnvSkyVertex> v;
    std::vector<uint16_t> index;
    std::vector<V3> axis;
    std::vector<float> spread;
    Mesh(V3 from, std::vector<EnvSkyVertex> vertices, std::vector<uint16_t> indices)
        : v(std::move(vertices)), index(std::move(indices)) {
        for (size_t k = 0; k + 2 < index.size(); k += 3) {
            V3 sum = {0, 0, 0};
            V3 d[3];
            for (int i = 0; i < 3; ++i) {
                const EnvSkyVertex& p = v[index[k + i]];
                d[i] = Normalize(V3{p.x, p.y, p.z} - from);
                sum = sum + d[i];
            }
            const V3 a = Normalize(sum);
            float least = 1.0f;
            for (const V3& e : d)
                least = std::min(least, Dot(a, e));
            axis.push_back(a);
            spread.push_back(least - 1e-3f);
        }
    }
};

bool Trace(V3 from, V3 dir, const Mesh& m, Hit* hit) {
    bool found = false;
    for (size_t k = 0; k + 2 < m.index.size(); k += 3) {
        if (Dot(dir, m.axis[k / 3]) < m.spread[k / 3])
            continue;
        const EnvSkyVertex &pa = m.v[m.index[k]], &pb = m.v[m.index[k + 1]], &pc = m.v[m.index[k + 2]];
        const V3 a = {pa.x, pa.y, pa.z}, b = {pb.x, pb.y, pb.z}, c = {pc.x, pc.y, pc.z};
        const V3 e1 = b - a, e2 = c - a, p = Cross(dir, e2);
        const float det = Dot(e1, p);
        if (std::fabs(det) < 1e-12f)
            continue;
        const V3 q = from - a, qq = Cross(q, e1);
        const float bu = Dot(q, p) / det, bv = Dot(dir, qq) / det, t = Dot(e2, qq) / det;
        if (bu < 0 || bv < 0 || bu + bv > 1 || t <= 0 || (found && t >= hit->t))
            continue;
        found = true;
        hit->t = t;
        hit->w[0] = 1 - bu - bv, hit->w[1] = bu, hit->w[2] = bv;
        for (int i = 0; i < 3; ++i)
            hit->corner[i] = m.index[k + i];
    }
    return found;
}

class MapGlSky : public GlCoreTest {
protected:
    MapGlSky() : GlCoreTest(WIDTH, HEIGHT) {}
    static void SetUpTestSuite() {
        static const FileArchiveApi s_api = TestArchiveApi();
        FileSetArchiveApi(&s_api);
        s_folder = testing::TempDir() + "map_gl_sky-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::filesystem::create_directories(s_folder);
        const std::string python = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR;
        const std::string command = python + "/tools/worldlib/mapwriter.py' '" + s_folder + "/stripped.map' '" +
                                    s_folder + "/world.map'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string tex = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                                "/tools/worldlib'); import ddswriter as d\n" +
                                "for n, c in [(10036, (60, 120, 200)), (10037, (250, 250, 250)), (10038, (255, 220, 40)), (10039, (10, 12, 36)), (10192, (20, 90, 110))] + [(i, (128, 128, 128)) for i in range(10193, 10201)]:\n"
                                "    open('" + s_folder + "/%d.dds' % n, 'wb').write(d.xrgb_texture([d.chain([[c + (255,)] * 16] * 16)], False))\"";
        ASSERT_EQ(std::system(tex.c_str()), 0) << tex;
        s_archive = ArchiveOpen(u"/memory/Sky.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(s_archive);
        for (uint32_t id : {10036u, 10037u, 10038u, 10039u, 10192u, 10193u, 10194u, 10195u, 10196u, 10197u, 10198u, 10199u, 10200u}) {
            const std::vector<uint8_t> bytes = Slurp(s_folder + "/" + std::to_string(id) + ".dds");
            ASSERT_FALSE(bytes.empty());
            int error = 0;
            HFile f = FileOpenArchive(s_archive, id, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(f);
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            HandleClose(f);
        }
    }
    void SetUp() override {
        ArchiveSetDefault(s_archive);
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        EnvSetHazeScale(1.0f);
        // The fixed-function domes: the shader paths (their material files
        // fade into the haze at the horizon) have pictures of their own.
        const uint32_t caps = GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS);
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS, caps & ~ENV_SKY_CAPS_SHADERS);
        const std::string p = s_folder + "/world.map";
        const std::u16string map(p.begin(), p.end());
        ASSERT_TRUE(MapLoad(map.c_str(), nullptr, nullptr));
    }
    void TearDown() override {
        ModelShutdown();
        MapUnload();
        GlCoreTest::TearDown();
    }
    std::vector<uint32_t> Frame(Coord3f eye, Coord3f target, float seconds) {
        const Coord3f up = {0, 0, -1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        MapUpdate(seconds, eye, target, up, nullptr);
        std::vector<HGrModel> models;
        uint32_t clear = 0, clearColor = 0;
        MapRender(seconds, &models, nullptr, &clear, &clearColor);
        MapRenderReflection(seconds, 0, nullptr);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, (uint32_t)models.size(), models.data(), 0);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    static inline std::string s_folder;
    static inline HArchive s_archive = nullptr;
};

// What a ray from the sky pass's eye meets: dome, sun and cloud disc, with
// the disc's alpha there (vertex alpha times the layer's ground alpha).
struct SkyRay {
    bool dome = false, sun = false, cloud = false, water = false;
    float cloudAlpha = 0;
    bool uniformGround = true;
    int Kind() const { return dome | sun << 1 | cloud << 2 | water << 3; }
};

TEST_F(MapGlSky, SkySunAndCloudsEqualTheRasterisersComposition) {
    MapTerrainEnableUpdates(0);
    MapInstance* map = MapCurrentChecked();
    Environment* env = map->environment;
    // The world's global sky (envwriter.world_chunk): its sun at an eighth
    // turn above the east-west line, a cloud layer at 1600 of opacity 200 / 256.
    const float sunAngle = 32.0f * 2.0f * (float)M_PI / 256.0f;
    const Coord3f light = {std::cos(sunAngle), 0.0f, std::sin(sunAngle)};
    const float altitude = 1600.0f, opacity = 200.0f / 256.0f;
    struct Case {
        const char* name;
        Coord3f eye, target;
        // The cloud layer's alpha: clear within 500 of its altitude.
        float fade;
    };
    const Case cases[] = {
        {"the sun in the west", {0, 0, -300}, {-1000, 0, -1000}, 1.0f},
        {"just under the clouds", {300, -200, -1300}, {-700, 100, -1700}, 0.6f},
        {"over the clouds", {-200, 400, -2000}, {-1200, 400, -1900}, 0.8f},
    };
    // The layer's ground alpha (the module's texels, checked against numpy).
    const TerrainInstance* terrain = map->terrain;
    TrnRect vertexRect;
    TerrainGetVertexRect(&vertexRect, terrain);
    const MathRect world = TrnGetRect(terrain);
    Coord2u dims;
    const std::vector<uint32_t> ground = EnvCloudsAlphaTexels(
        vertexRect.x0, vertexRect.y0, (uint32_t)(vertexRect.x1 - vertexRect.x0), (uint32_t)(vertexRect.y1 - vertexRect.y0),
        altitude, env->envGlobal.cloudFadeBand,
        [&](int32_t x, int32_t y) {
            const Coord2f point = EnvCloudsVertexPoint(world, x, y);
            float z = 0.0f;
            return TerrainQueryAltitude(terrain, MathCircle{point.x, point.y, 0.0f}, &z, nullptr) ? z : 0.0f;
        },
        &dims);
    const MathRect& rect = env->clouds.mapRect;
    auto groundAlpha = [&](float x, float y, float reach, bool* uniform) {
        const float u = (x - rect.x0) / (rect.x1 - rect.x0) * (float)dims.x;
        const float v = (1.0f - (y - rect.y0) / (rect.y1 - rect.y0)) * (float)dims.y;
        const float du = reach / (rect.x1 - rect.x0) * (float)dims.x + 2.0f;
        const float dv = reach / (rect.y1 - rect.y0) * (float)dims.y + 2.0f;
        uint32_t lo = 255, hi = 0;
        for (int j = (int)std::floor(v - dv); j <= (int)std::ceil(v + dv); ++j)
            for (int i = (int)std::floor(u - du); i <= (int)std::ceil(u + du); ++i) {
                if (i < 0 || j < 0 || i >= (int)dims.x || j >= (int)dims.y) {
                    *uniform = false;
                    continue;
                }
                const uint32_t a = ground[(size_t)j * dims.x + (uint32_t)i] >> 24;
                lo = std::min(lo, a), hi = std::max(hi, a);
            }
        *uniform = *uniform && lo == hi;
        return (float)hi / 255.0f;
    };

    uint32_t sunSeen = 0, cloudSeen = 0, skySeen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> captured;
        // The textures arrive over the first frames.
        for (int frame = 0; frame < 12; ++frame)
            captured = Frame(c.eye, c.target, 0.1f);
        // The sky pass looks from above the map's origin.
        const V3 E = Of(c.eye), T = Of(c.target), U = {0, 0, -1}, O = {0, 0, E.z};
        std::vector<EnvSkyVertex> domeVertices, discVertices;
        std::vector<uint16_t> domeIndices, discIndices;
        EnvSkyBuildDome(env->sky.buildDistance, &domeVertices, &domeIndices);
        EnvCloudsBuildDisc(&discVertices, &discIndices);
        for (EnvSkyVertex& d : discVertices)
            d.z -= altitude;
        EnvSkyVertex quad[4];
        ASSERT_TRUE(EnvSkyBuildSunQuad(env->envGlobal.sunSize, env->sky.buildDistance, light, quad));
        const Mesh dome(O, domeVertices, domeIndices), disc(O, discVertices, discIndices),
            sun(O, std::vector<EnvSkyVertex>(quad, quad + 4), {0, 1, 2, 2, 1, 3});
        const float level = WaterGetLevel(map->water);
        const float layerAlpha = std::floor(c.fade * c.fade * opacity * 255.0f) / 255.0f;
        auto cast = [&](float x, float y) {
            const V3 d = RayOf(E, T, U, x, y);
            SkyRay r;
            Hit h;
            r.dome = Trace(O, d, dome, &h);
            r.sun = Trace(O, d, sun, &h);
            // The world's water over the low ground is the water test's.
            r.water = d.z > 0 && (level - O.z) / d.z * std::hypot(d.x, d.y) < ENV_SKY_FAR_DISTANCE;
            if ((r.cloud = Trace(O, d, disc, &h))) {
                float vertexAlpha = 0;
                for (int i = 0; i < 3; ++i)
                    vertexAlpha += h.w[i] * (float)(disc.v[h.corner[i]].color >> 24) / 255.0f;
                // A pixel's reach on the disc, one pixel on.
                const V3 at = O + d * h.t, next = O + RayOf(E, T, U, x + 1, y + 1) * h.t;
                r.cloudAlpha = vertexAlpha *
                               groundAlpha(E.x + at.x, E.y + at.y, std::sqrt(Dot(next - at, next - at)), &r.uniformGround);
            }
            return r;
        };
        std::vector<SkyRay> rays;
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x)
                rays.push_back(cast((float)x, (float)y));
        // Pixels next to one where another thing shows are partly covered.
        auto kindAt = [&](int x, int y, int kind) {
            return x < 0 || y < 0 || x >= (int)WIDTH || y >= (int)HEIGHT ? kind : rays[y * WIDTH + x].Kind();
        };
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x) {
                const SkyRay& r = rays[y * WIDTH + x];
                const int k = r.Kind(), ix = (int)x, iy = (int)y;
                if (r.water || !r.uniformGround || kindAt(ix - 1, iy, k) != k || kindAt(ix + 1, iy, k) != k ||
                    kindAt(ix, iy - 1, k) != k || kindAt(ix, iy + 1, k) != k)
                    continue;
                // The sky texture on the dome, the sun over it, the clouds over both.
                uint32_t under = r.sun ? SUN_COLOUR : r.dome ? SKY_COLOUR : CLEAR;
                const float a = r.cloud ? r.cloudAlpha * layerAlpha : 0.0f;
                const uint32_t expected = Over(CLOUD_COLOUR, a, under);
                sunSeen += r.sun;
                skySeen += r.dome && !r.sun;
                cloudSeen += a > 0.1f;
                if (Distance(captured[y * WIDTH + x], expected) > TOLERANCE && ++wrong <= 8)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): 0x" << std::hex << captured[y * WIDTH + x]
                                  << ", the rasteriser 0x" << expected;
            }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_GT(sunSeen, 100u);
    EXPECT_GT(skySeen, 5000u);
    EXPECT_GT(cloudSeen, 3000u);
}

// Night has fallen in the dusk on the map's south-east (envwriter.py): from
// its middle the dome shows the night sky's texture under faint clouds and
// no sun, where the same look from the start shows the day's sky and sun.
TEST_F(MapGlSky, TheDuskShowsTheNightSkyWithoutTheSun) {
    MapTerrainEnableUpdates(0);
    constexpr uint32_t NIGHT_COLOUR = 0xFF0A0C24;
    // A colour, or the clouds over it at up to nine tenths: a pixel on the
    // line between the two.
    auto under = [&](uint32_t pixel, uint32_t colour) {
        for (int k = 0; k <= 90; ++k)
            if (Distance(pixel, Over(CLOUD_COLOUR, (float)k / 100.0f, colour)) <= TOLERANCE)
                return true;
        return false;
    };
    struct Case {
        const char* name;
        Coord3f eye;
        bool dusk;
    };
    const Case cases[] = {{"the start", {0, 0, -300}, false}, {"the dusk", {2048, -2048, -300}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Westwards and up, towards the sun; the focus (the target) well
        // inside the dusk.
        const Coord3f target = {c.eye.x - 300, c.eye.y, c.eye.z - 210};
        std::vector<uint32_t> captured;
        // The textures arrive and the environment settles over the first
        // frames.
        for (int frame = 0; frame < 30; ++frame)
            captured = Frame(c.eye, target, 0.1f);
        uint32_t nights = 0, days = 0, suns = 0;
        for (uint32_t pixel : captured) {
            nights += under(pixel, NIGHT_COLOUR);
            days += under(pixel, SKY_COLOUR);
            suns += under(pixel, SUN_COLOUR);
        }
        if (c.dusk) {
            EXPECT_GT(nights, WIDTH * HEIGHT * 3 / 4);
            EXPECT_EQ(days, 0u);
            EXPECT_EQ(suns, 0u);
        } else {
            EXPECT_EQ(nights, 0u);
            EXPECT_GT(days, WIDTH * HEIGHT / 2);
            EXPECT_GT(suns, 20u);
        }
    }
}

}  // namespace skygl
