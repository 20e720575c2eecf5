// The world's map (tools/worldlib/mapwriter.py with its environments) on the
// OpenGL device, in a window of a private Xvfb: a plate of the world writers'
// model lies in view, facing the camera, in the global environment, in the
// circle and in the polygon; the plate's pixels are compared with its colour hazed
// by the writer's haze of each environment (linear from its start to its end
// distance along the view), where the test's own rasteriser puts the plate.
// A second plate whose texture takes the lit vertex colour is compared with
// the environment's sun and ambient light at its normal, then hazed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapoverlayint.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapterrain.h"
#include "engine/map/props/propsint.h"
#include "engine/map/terrain/trn.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grid.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mapvis.h"
#include "engine/map/mapvisdebug.h"
#include "engine/map/shore/shore.h"
#include "engine/map/shore/tests/shorewriter.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlmtlset.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/map/zones/tests/zonestestdata.h"
#include "engine/map/zones/zonesint.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t WIDTH = 80, HEIGHT = 60;
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 20000.0f;
constexpr int TOLERANCE = 3;
// The plate (mapglprops.py): a 2 x 2 grid of 20-unit cells centred on its
// position and facing up, scaled up to be seen from afar; the colour of its
// texture. Its bone carries it from z 0 to z -40 (up) over its loop; the
// pictures are taken half way, away from the loop's ends, where the model
// eases from one end into the other.
constexpr float SPACING = 20, SCALE = 40, HALF_RISE = -20;
constexpr uint32_t PLATE = 0xFFC87828;

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Normalize(V3 a) {
    return a * (1.0f / std::sqrt(Dot(a, a)));
}

// A view from above the ground straight down (z grows downwards) at the
// plate, which lies flat at the target: every point of it is as far along
// the view.
struct View {
    V3 eye, target;
};
const V3 UP = {0, 1, 0};
const V3 PLATE_FORWARD = {0.6f, 0.8f, 0}, PLATE_UP = {0, 0, -1};

struct Spot {
    float x, y;
};

Spot ToScreen(const View& v, V3 p) {
    V3 f = Normalize(v.target - v.eye);
    V3 s = Normalize(Cross(UP, f));
    V3 u = Normalize(Cross(f, s));
    V3 d = p - v.eye;
    float aspect = (float)WIDTH / (float)HEIGHT;
    float h = std::tan(FOV / 2), g = h / aspect;
    float w = Dot(f, d);
    return {(Dot(s, d) / h / w + 1.0f) * WIDTH / 2.0f, (1.0f - Dot(u, d) / g / w) * HEIGHT / 2.0f};
}

V3 Place(const View& v, V3 p) {
    const float position[3] = {v.target.x, v.target.y, v.target.z};
    const float forward[3] = {PLATE_FORWARD.x, PLATE_FORWARD.y, PLATE_FORWARD.z};
    const float up[3] = {PLATE_UP.x, PLATE_UP.y, PLATE_UP.z};
    float rows[3][4];
    ModelBuildBasis(position, forward, up, SCALE, rows);
    float out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = rows[i][0] * p.x + rows[i][1] * p.y + rows[i][2] * p.z + rows[i][3];
    return {out[0], out[1], out[2]};
}

struct Pixel {
    uint32_t argb = CLEAR;
    bool edge = false;
};

// Covers the pixel centres inside the triangle with the colour; pixels
// within one of an edge are left out of the comparison.
void Fill(std::vector<Pixel>* image, Spot a, Spot b, Spot c, uint32_t color) {
    float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (std::fabs(area) < 1e-6f)
        return;
    for (uint32_t y = 0; y < HEIGHT; ++y) {
        for (uint32_t x = 0; x < WIDTH; ++x) {
            float px = (float)x + 0.5f, py = (float)y + 0.5f;
            float w0 = ((c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x)) / area;
            float w1 = ((a.x - c.x) * (py - c.y) - (a.y - c.y) * (px - c.x)) / area;
            float w2 = 1.0f - w0 - w1;
            auto pixelsFrom = [&](float weight, Spot q, Spot r) {
                return weight * std::fabs(area) / std::hypot(q.x - r.x, q.y - r.y);
            };
            float d0 = pixelsFrom(w0, b, c), d1 = pixelsFrom(w1, c, a), d2 = pixelsFrom(w2, a, b);
            Pixel& pixel = (*image)[y * WIDTH + x];
            if (std::fabs(d0) < 1.0f || std::fabs(d1) < 1.0f || std::fabs(d2) < 1.0f)
                pixel.edge = pixel.edge || (d0 > -1.0f && d1 > -1.0f && d2 > -1.0f);
            if (d0 < 0 || d1 < 0 || d2 < 0)
                continue;
            pixel.argb = color;
        }
    }
}

// The plate's colour (or `base`) seen through haze of that colour (R, G, B)
// from `start` to `end` at `depth` along the view.
uint32_t Hazed(float depth, const uint8_t haze[3], float start, float end, uint32_t base = PLATE) {
    const float f = std::clamp((end - depth) / (end - start), 0.0f, 1.0f);
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const float plate = (float)(base >> (16 - 8 * c) & 0xFF);
        out |= (uint32_t)std::lround(plate * f + haze[c] * (1.0f - f)) << (16 - 8 * c);
    }
    return out;
}

// The depth at which the plate's colour in a pixel would be hazed so.
float DepthOf(uint32_t pixel, const uint8_t haze[3], float start, float end) {
    float sum = 0, weight = 0;
    for (int c = 0; c < 3; ++c) {
        const float plate = (float)(PLATE >> (16 - 8 * c) & 0xFF), seen = (float)(pixel >> (16 - 8 * c) & 0xFF);
        const float span = plate - haze[c];
        sum += (seen - haze[c]) * span;
        weight += span * span;
    }
    return end - sum / weight * (end - start);
}

// The plate over `ground` (the clear colour without it).
std::vector<Pixel> RasterisePlate(const View& v, uint32_t color, const std::vector<uint32_t>* ground = nullptr) {
    std::vector<Pixel> image(WIDTH * HEIGHT);
    if (ground)
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i)
            image[i].argb = (*ground)[i];
    auto corner = [&](int i, int j) {
        return ToScreen(v, Place(v, {(i - 1) * SPACING, (j - 1) * SPACING, HALF_RISE}));
    };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            Spot a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1), d = corner(i + 1, j + 1);
            Fill(&image, a, b, d, color);
            Fill(&image, a, d, c, color);
        }
    return image;
}

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

class MapGl : public GlCoreTest {
protected:
    MapGl() : GlCoreTest(WIDTH, HEIGHT) {}

    static void SetUpTestSuite() {
        // The map's props name their models by archive file id; none is
        // held, and the props stand away from the views.
        static const FileArchiveApi s_api = TestArchiveApi();
        static HArchive s_empty = [] {
            FileSetArchiveApi(&s_api);
            return ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        }();
        s_archive = s_empty;
        ArchiveSetDefault(s_archive);
        s_folder = testing::TempDir() + "map_gl_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::filesystem::create_directories(s_folder);
        const std::string python = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR;
        for (const std::string& command :
             {python + "/engine/map/tests/gl/mapglprops.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "/props'",
              python + "/tools/worldlib/mapwriter.py' '" + s_folder + "/stripped.map' '" + s_folder +
                  "/world.map'"})
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        EnvSetHazeScale(1.0f);
        const std::u16string map = Path("world.map");
        ASSERT_TRUE(MapLoad(map.c_str(), nullptr, nullptr));
        // The rasteriser draws the plate alone: the terrain builds no chunk
        // (its own picture is trngl_tests').
        MapTerrainEnableUpdates(0);
        const std::u16string model = Path("props/haze-plate.mdl");
        const float at[3] = {0, 0, 0};
        m_plate = ModelCreate(model.c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr);
    }
    void TearDown() override {
        if (m_plate)
            HandleClose(m_plate);
        ModelShutdown();
        MapUnload();
        GlCoreTest::TearDown();
    }
    static std::u16string Path(const char* name) {
        std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }

    // The map's frame for the view with the plate at its target, the plate's
    // sequence a quarter of its loop further (the model takes steps of at
    // most half a second).
    // With `ground`, the same frame without the plate (the map's own models)
    // goes there.
    std::vector<uint32_t> Draw(const View& v, std::vector<uint32_t>* ground = nullptr) {
        const float at[3] = {v.target.x, v.target.y, v.target.z};
        const float forward[3] = {PLATE_FORWARD.x, PLATE_FORWARD.y, PLATE_FORWARD.z};
        const float up[3] = {PLATE_UP.x, PLATE_UP.y, PLATE_UP.z};
        ModelSetPosition(m_plate, at, forward, up);
        ModelSetScale(m_plate, SCALE);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {v.eye.x, v.eye.y, v.eye.z}, target = {v.target.x, v.target.y, v.target.z},
                      up3 = {UP.x, UP.y, UP.z};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up3);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        MapUpdate(0.016f, eye, target, up3, nullptr);
        std::vector<HGrModel> models;
        MapRender(0.016f, &models, nullptr, nullptr, nullptr);
        // Distances of model detail are measured from the camera.
        const V3 dir = Normalize(v.target - v.eye);
        ModelViewSet(v.eye.x, v.eye.y, v.eye.z, dir.x, dir.y, dir.z);
        const size_t mapModels = models.size();
        ModelAnimate(m_plate, 0.25f, &models, 0);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        std::vector<uint32_t> pixels = Capture(models);
        if (ground) {
            models.resize(mapModels);
            *ground = Capture(models);
        }
        return pixels;
    }
    std::vector<uint32_t> Capture(const std::vector<HGrModel>& models) {
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, (uint32_t)models.size(), models.data(), 0);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // Every pixel away from the rasteriser's edges, inside the plate or
    // outside it, against the rasteriser's; the count of plate pixels.
    static uint32_t Compare(const std::vector<uint32_t>& captured, const std::vector<Pixel>& expected) {
        uint32_t inside = 0, wrong = 0;
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            if (expected[i].edge)
                continue;
            inside += expected[i].argb != CLEAR;
            if (Distance(captured[i], expected[i].argb) > TOLERANCE && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << i % WIDTH << ", " << i / WIDTH << "): 0x" << std::hex << captured[i]
                              << ", the rasteriser 0x" << expected[i].argb;
        }
        EXPECT_EQ(wrong, 0u);
        return inside;
    }

    static inline std::string s_folder;
    static inline HArchive s_archive = nullptr;
    HModel m_plate = nullptr;
};

TEST_F(MapGl, APlateStandsInTheHazeOfTheEnvironmentInView) {
    ASSERT_TRUE(ModelIsLoaded(m_plate));
    // The writer's environments (envwriter.world_chunk), haze colours as
    // R, G, B: the global one from 4000 to 12000, the circle round (1536,
    // 1536) from 1500 to 6000 (its height haze lies below the plate), the
    // square polygon over (-2560..-1024, -1024..512) from 2000 to 8000. The
    // plate's target lies 6100 below the eye in each; half way through its
    // loop the plate stands 20 x 40 above it.
    struct Case {
        const char* name;
        View view;
        uint8_t haze[3];
        float start, end;
    };
    const Case cases[] = {
        {"global", {{-2000, -2000, -6200}, {-2000, -2000, -100}}, {0x70, 0x90, 0xC0}, 4000, 12000},
        {"circle", {{1536, 1536, -6200}, {1536, 1536, -100}}, {0x40, 0xB0, 0x40}, 1500, 6000},
        {"polygon", {{-1792, -256, -6200}, {-1792, -256, -100}}, {0xC0, 0x30, 0x30}, 2000, 8000},
    };
    // Two frames bring the plate half way; four more are its whole loop.
    Draw(cases[0].view);
    Draw(cases[0].view);
    uint32_t colours[std::size(cases)];
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        std::vector<uint32_t> captured, ground;
        for (int frame = 0; frame < 4; ++frame)
            captured = Draw(cases[k].view, frame == 3 ? &ground : nullptr);
        const View& v = cases[k].view;
        const V3 middle = Place(v, {0.0f, 0.0f, HALF_RISE});
        const float depth = Dot(Normalize(v.target - v.eye), middle - v.eye);
        ASSERT_NEAR(depth, 6100.0f + HALF_RISE * SCALE, 1.0f);
        colours[k] = Hazed(depth, cases[k].haze, cases[k].start, cases[k].end);
        // The ground may show round the plate seen from above.
        Compare(captured, RasterisePlate(v, colours[k], &ground));
        const std::vector<Pixel> alone = RasterisePlate(v, colours[k]);
        EXPECT_GT(std::count_if(alone.begin(), alone.end(), [](const Pixel& p) { return !p.edge && p.argb != CLEAR; }),
                  100);
        // The haze read back in the middle of the plate puts it at its depth.
        const Spot spot = ToScreen(v, middle);
        const uint32_t seen = captured[(uint32_t)spot.y * WIDTH + (uint32_t)spot.x];
        EXPECT_NEAR(DepthOf(seen, cases[k].haze, cases[k].start, cases[k].end), depth, 150.0f);
    }
    // The hazes differ from each other, and each shows.
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_GT(Distance(colours[k], PLATE), 10) << cases[k].name;
        for (size_t j = 0; j < k; ++j)
            EXPECT_GT(Distance(colours[j], colours[k]), 40) << cases[j].name << ", " << cases[k].name;
    }
}

// The light test's plate (mapglprops.py): the plate's texture times the lit
// vertex colour, every normal of the model leaning this way off its facing
// (0, 0, -1).
const V3 LIT_NORMAL = {0.6f, 0.0f, -0.8f};

// What a directional sun of the environment gives a surface of normal `n`:
// ambient plus diffuse times the cosine towards the light (none from
// behind), clamped to 1, times the texture colour, times `scale` (2 where
// the detailed materials modulate twice), clamped to 255. Colours R, G, B;
// intensities as the map stores them (byte / 256); the sun travels along
// (cos a, 0, sin a).
struct EnvLightCase {
    uint8_t ambient[3];
    uint8_t ambientIntensity;
    uint8_t diffuse[3];
    uint8_t diffuseIntensity;
};
uint32_t Lit(uint32_t texture, V3 n, const EnvLightCase& l, float sunAngle, float scale) {
    const V3 sun = {std::cos(sunAngle), 0.0f, std::sin(sunAngle)};
    const float facing = std::max(0.0f, -Dot(Normalize(n), sun));
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const float light = std::min(1.0f, l.ambient[c] / 255.0f * (l.ambientIntensity / 256.0f) +
                                               facing * l.diffuse[c] / 255.0f * (l.diffuseIntensity / 256.0f));
        const float lit = std::min(255.0f, (float)(texture >> (16 - 8 * c) & 0xFF) * light * scale);
        out |= (uint32_t)std::lround(lit) << (16 - 8 * c);
    }
    return out;
}

// Near ground cover: a meadow of level-0 grass whose cluster model is not
// held, so every placement draws the white stand-in quad from the atlas,
// merged into one model per 4 x 4 block. Seen from the side, each quad's
// pixels are white where the cluster is whole and white over the clear
// colour by the cluster's alpha where the eye is in its fade; the test
// rasterises the clusters' triangles. Pixels that two quads cover are left
// out (their order of blending is the device's).
TEST_F(MapGl, NearGroundCoverIsWhiteQuadsFadedByTheClustersAlpha) {
    ZonesTestChunk chunk;
    ZonesTestDef def;
    def.id = 1;
    ZonesTestLayer grass;  // radius 8: level 0
    grass.density = 0.3f;
    def.layers = {grass};
    chunk.defs = {def};
    chunk.clusterNames = {0};
    chunk.clusterCodes = {0x02};
    ZonesTestZone zone;
    zone.vertices = ZonesTestSquare(-150, -100, 150, 100);
    zone.height = 65535;
    chunk.zones = {zone};
    const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
    const std::u16string names = ZonesTestNames({u"absent-grass.mdl"});
    ZonesSetDetailScale(1);
    Zones* zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), names.c_str());
    ASSERT_NE(zones, nullptr);
    // From the south, a little above the grass (up is -z), looking north.
    const V3 eye = {0, -300, -36}, target = {0, 0, -36}, up = {0, 0, -1};
    ZonesUpdate(zones, {eye.x, eye.y, eye.z}, {target.x, target.y, target.z});
    ASSERT_FALSE(zones->clusters.empty());

    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye3 = {eye.x, eye.y, eye.z}, target3 = {target.x, target.y, target.z}, up3 = {up.x, up.y, up.z};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye3, &target3, &up3);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The map's frame for the view sets the device's state; its own models
    // are the ground the grass stands over.
    std::vector<HGrModel> mapModels;
    for (HGrModel m : mapModels)
        GrModelSetFrustum(m);
    const std::vector<uint32_t> ground = Capture(mapModels);
    auto toScreen = [&](V3 p) {
        V3 f = Normalize(target - eye);
        V3 s = Normalize(Cross(up, f));
        V3 u = Normalize(Cross(f, s));
        V3 d = p - eye;
        float aspect = (float)WIDTH / (float)HEIGHT;
        float h = std::tan(FOV / 2), g = h / aspect;
        float w = Dot(f, d);
        return Spot{(Dot(s, d) / h / w + 1.0f) * WIDTH / 2.0f, (1.0f - Dot(u, d) / g / w) * HEIGHT / 2.0f};
    };

    // Whole, then with the eye 1824 units from every cluster's centre (the
    // middle of the fade, alpha about 128): only the clusters' alpha moves.
    for (const bool faded : {false, true}) {
        SCOPED_TRACE(faded ? "faded" : "whole");
        std::vector<HGrModel> models = mapModels;
        std::vector<Pixel> image(WIDTH * HEIGHT);
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i)
            image[i].argb = ground[i];
        std::vector<uint8_t> covered(WIDTH * HEIGHT, 0);
        for (auto& [key, cluster] : zones->clusters) {
            zones->eye = faded ? Coord3f{cluster.center.x, cluster.center.y - 1824.0f, eye.z} : eye3;
            ASSERT_TRUE(ZoneClusterUpdateFade(zones, &cluster));
            EXPECT_NEAR(cluster.fade, faded ? 128 : 255, 3);
            models.push_back(cluster.model);
            const float a = cluster.fade / 255.0f;
            uint32_t color = 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                color |= (uint32_t)std::lround(255.0f * a + (float)(CLEAR >> (16 - 8 * c) & 0xFF) * (1.0f - a))
                         << (16 - 8 * c);
            const CIGrGeoset* geoset = IGrModelFromHandle(cluster.model)->m_submodel[0].geoset;
            uint32_t count = 0, fvf = 0;
            const void* source = nullptr;
            IGrGeosetGetVertexData(geoset->GetId(), &count, &source, &fvf);
            struct Vertex {
                float x, y, z;
            };
            std::vector<Vertex> v(count);
            GrFvfConvertVertices(v.data(), GR_FVF_POSITION, source, fvf, count, nullptr);
            ASSERT_EQ(count % 4, 0u);
            for (uint32_t q = 0; q < count; q += 4) {
                Spot s[4];
                for (int k = 0; k < 4; ++k)
                    s[k] = toScreen({v[q + k].x, v[q + k].y, v[q + k].z});
                std::vector<Pixel> quad(WIDTH * HEIGHT);
                Fill(&quad, s[0], s[1], s[2], color);
                Fill(&quad, s[0], s[2], s[3], color);
                for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
                    if (quad[i].argb != CLEAR || quad[i].edge)
                        covered[i] = (uint8_t)std::min(covered[i] + 1, 2);
                    if (quad[i].argb != CLEAR)
                        image[i].argb = quad[i].argb;
                    image[i].edge = image[i].edge || quad[i].edge;
                }
            }
        }
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i)
            image[i].edge = image[i].edge || covered[i] > 1;
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        const std::vector<uint32_t> shot = Capture(models);
        const uint32_t inside = Compare(shot, image);
        EXPECT_GT(inside, 20u);
    }
    ZonesDestroy(zones);
}

// The tile every cluster of the shader-path test blends in: the light map's
// alpha is how far the ground is shadowed.
HGrTexture s_groundCoverTile = nullptr;
HGrTexture GroundCoverTile(const Coord2u&) {
    return GrTextureDuplicate(s_groundCoverTile);
}

// Near ground cover on the shader paths: the same meadow of white stand-in
// quads, its clusters drawn by the gl device's material files and by the
// programs, plain (lit by the ground's lit colour D) and blending the tile
// (lerp(D, A, L) with L the tile's alpha); then swayed by a phase, each
// vertex moved along x and y by -(znAfs.x znAfs.y) cos(phase + 0.001 (x +
// y)). The test's rasteriser puts the quads and their colours.
TEST_F(MapGl, NearGroundCoverOnTheShaderPathsIsLitByTheTileAndSways) {
    const uint32_t glCaps = GrDeviceGetMetric(device, GR_METRIC_DEVICE_CAPS);
    ASSERT_EQ(glCaps & ZONE_CAPS_SHADERS, ZONE_CAPS_SHADERS) << std::hex << glCaps;
    ZonesTestChunk chunk;
    ZonesTestDef def;
    def.id = 1;
    ZonesTestLayer grass;  // radius 8: level 0
    grass.density = 0.3f;
    def.layers = {grass};
    chunk.defs = {def};
    chunk.clusterNames = {0};
    chunk.clusterCodes = {0x02};
    ZonesTestZone zone;
    zone.vertices = ZonesTestSquare(-150, -100, 150, 100);
    zone.height = 65535;
    chunk.zones = {zone};
    const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
    const std::u16string names = ZonesTestNames({u"absent-grass.mdl"});
    ZonesSetDetailScale(1);
    Zones* zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), names.c_str());
    ASSERT_NE(zones, nullptr);
    // The light map's quarters each shadowed by their own L: clusters west
    // of x 0 lie at the right edge of their chunk's tile, those east of it
    // at the left edge; those north of y 0 at the bottom edge, those south
    // of it at the top edge. So each cluster shows its own quarter.
    const uint8_t quarterL[2][2] = {{0xFF, 0x40}, {0xC0, 0x00}};  // [bottom][right]
    uint32_t tilePixels[16];
    for (uint32_t i = 0; i < 16; ++i)
        tilePixels[i] = (uint32_t)quarterL[i / 4 >= 2][i % 4 >= 2] << 24 | 0xFFFFFFu;
    const void* tileLevels[1] = {tilePixels};
    const Coord2u tileSize = {4, 4};
    s_groundCoverTile = GrTextureCreate(tileLevels, GR_FMT_ARGB_8888, &tileSize, 1, 0);
    zones->tileTexture = GroundCoverTile;
    const V3 eye = {0, -300, -36}, target = {0, 0, -36}, up = {0, 0, -1};
    ZonesUpdate(zones, {eye.x, eye.y, eye.z}, {target.x, target.y, target.z});
    ASSERT_FALSE(zones->clusters.empty());
    ASSERT_EQ(zones->clusterTable.size(), 2u);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye3 = {eye.x, eye.y, eye.z}, target3 = {target.x, target.y, target.z}, up3 = {up.x, up.y, up.z};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye3, &target3, &up3);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    auto toScreen = [&](V3 p) {
        V3 f = Normalize(target - eye);
        V3 s = Normalize(Cross(up, f));
        V3 u = Normalize(Cross(f, s));
        V3 d = p - eye;
        float aspect = (float)WIDTH / (float)HEIGHT;
        float h = std::tan(FOV / 2), g = h / aspect;
        float w = Dot(f, d);
        return Spot{(Dot(s, d) / h / w + 1.0f) * WIDTH / 2.0f, (1.0f - Dot(u, d) / g / w) * HEIGHT / 2.0f};
    };
    // The ground's lit and shadowed colours as the terrain sets them.
    const float lit[4] = {0.9f, 0.8f, 0.6f, 1.0f}, shadow[4] = {0.2f, 0.3f, 0.5f, 1.0f};
    GrDeviceSetConstant(device, GrMatConstGetIndex("lightDiffusePlusAmbient"), lit);
    GrDeviceSetConstant(device, GrMatConstGetIndex("lightAmbient"), shadow);

    struct Case {
        const char* name;
        uint32_t caps;
        bool blendsTile;
        float sway;  // znAfs.y; the phase 1
        uint8_t wantFlags;
        bool program;
    };
    const Case cases[] = {
        {"the gl device's files, plain", glCaps, false, 0.0f, CLUSTER_FLAG_MULTITEXTURED, false},
        {"the gl device's files, the tile", glCaps, true, 0.0f,
         CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_PIXEL_PROGRAM, false},
        {"programs, plain", glCaps | ZONE_CAPS_PIXEL_PROGRAMS, false, 0.0f, CLUSTER_FLAG_MULTITEXTURED, true},
        {"programs, the tile", glCaps | ZONE_CAPS_PIXEL_PROGRAMS, true, 0.0f,
         CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_PIXEL_PROGRAM, true},
        {"programs, swaying", glCaps | ZONE_CAPS_PIXEL_PROGRAMS, true, 6.0f,
         CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_PIXEL_PROGRAM, true},
        {"the gl device's files, swaying", glCaps, false, 6.0f, CLUSTER_FLAG_MULTITEXTURED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_DEVICE_CAPS, c.caps);
        zones->shaderState = ZONE_SHADER_UNTRIED;
        zones->clusterTable[1].flags = c.blendsTile ? ZONE_ENTRY_FLAG_MULTITEXTURE : 0;
        std::vector<std::pair<int32_t, int32_t>> blocks;
        for (auto& [key, cluster] : zones->clusters)
            blocks.emplace_back(cluster.bx, cluster.by);
        for (auto [bx, by] : blocks)
            ZoneClusterBuild(zones, bx, by);
        const float afs[4] = {16.0f, c.sway, 0.0f, 1.0f};
        GrDeviceSetConstant(device, GrMatConstGetIndex("znAfs"), afs);
        auto colourOf = [&](const ZoneCluster& cluster) {
            const float L =
                !c.blendsTile ? 0.0f : (float)quarterL[cluster.center.y > 0.0f][cluster.center.x < 0.0f] / 255.0f;
            uint32_t argb = 0xFF000000u;
            for (int k = 0; k < 3; ++k)
                argb |= (uint32_t)std::lround((lit[k] + (shadow[k] - lit[k]) * L) * 255.0f) << (16 - 8 * k);
            return argb;
        };
        std::vector<HGrModel> models;
        std::vector<Pixel> image(WIDTH * HEIGHT);
        std::vector<uint8_t> covered(WIDTH * HEIGHT, 0);
        for (auto& [key, cluster] : zones->clusters) {
            ASSERT_TRUE(cluster.model);
            EXPECT_EQ(cluster.flags, c.wantFlags);
            EXPECT_EQ(zones->shaderState, c.program ? ZONE_SHADER_WORKS : ZONE_SHADER_UNTRIED);
            zones->eye = eye3;
            ASSERT_TRUE(ZoneClusterUpdateFade(zones, &cluster));
            ZoneClusterSetTileTransform(&cluster);
            models.push_back(cluster.model);
            const uint32_t argb = colourOf(cluster);
            const CIGrGeoset* geoset = IGrModelFromHandle(cluster.model)->m_submodel[0].geoset;
            uint32_t count = 0, fvf = 0;
            const void* source = nullptr;
            IGrGeosetGetVertexData(geoset->GetId(), &count, &source, &fvf);
            struct Vertex {
                float x, y, z;
            };
            std::vector<Vertex> v(count);
            GrFvfConvertVertices(v.data(), GR_FVF_POSITION, source, fvf, count, nullptr);
            ASSERT_EQ(count % 4, 0u);
            for (uint32_t q = 0; q < count; q += 4) {
                Spot s[4];
                for (int k = 0; k < 4; ++k) {
                    const float lean =
                        -16.0f * c.sway * std::cos(1.0f + 0.001f * (v[q + k].x + v[q + k].y));
                    s[k] = toScreen({v[q + k].x + lean, v[q + k].y + lean, v[q + k].z});
                }
                std::vector<Pixel> quad(WIDTH * HEIGHT);
                Fill(&quad, s[0], s[1], s[2], argb);
                Fill(&quad, s[0], s[2], s[3], argb);
                for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
                    if (quad[i].argb != CLEAR || quad[i].edge)
                        covered[i] = (uint8_t)std::min(covered[i] + 1, 2);
                    if (quad[i].argb != CLEAR)
                        image[i].argb = quad[i].argb;
                    image[i].edge = image[i].edge || quad[i].edge;
                }
            }
        }
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i)
            image[i].edge = image[i].edge || covered[i] > 1;
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        const std::vector<uint32_t> shot = Capture(models);
        const uint32_t inside = Compare(shot, image);
        EXPECT_GT(inside, 20u);
    }
    ZonesDestroy(zones);
    HandleClose(s_groundCoverTile);
    s_groundCoverTile = nullptr;
}

TEST_F(MapGl, APlateIsLitByTheSunOfTheEnvironmentInViewAndHazed) {
    HandleClose(m_plate);
    const std::u16string model = Path("props/lit-plate.mdl");
    const float origin[3] = {0, 0, 0};
    m_plate = ModelCreate(model.c_str(), origin, MODEL_FLAG_MATERIALS_TESTED, nullptr);
    ASSERT_TRUE(ModelIsLoaded(m_plate));
    // The world map's parameters (version 3) ask for the detailed materials,
    // whose lit layers modulate twice.
    ASSERT_EQ(ModelGetMaterialDetail(), 1u);
    // The writer's environments (envwriter.world_chunk) as in the haze test,
    // with their lights as R, G, B: the global sun cool and short of white, the
    // circle's dim and green, the square's bright and white. The sun's angle
    // is the map's, 32 / 256 of a turn.
    struct Case {
        const char* name;
        View view;
        uint8_t haze[3];
        float start, end;
        EnvLightCase light;
    };
    const Case cases[] = {
        {"global", {{-2000, -2000, -6200}, {-2000, -2000, -100}}, {0x70, 0x90, 0xC0}, 4000, 12000,
         {{0x59, 0x66, 0x73}, 255, {0x40, 0x66, 0x8C}, 255}},
        {"circle", {{1536, 1536, -6200}, {1536, 1536, -100}}, {0x40, 0xB0, 0x40}, 1500, 6000,
         {{0x60, 0x60, 0x60}, 96, {0x90, 0xC0, 0x90}, 128}},
        {"polygon", {{-1792, -256, -6200}, {-1792, -256, -100}}, {0xC0, 0x30, 0x30}, 2000, 8000,
         {{0xFF, 0xC0, 0xC0}, 230, {0xFF, 0xE0, 0xA0}, 250}},
    };
    const float sunAngle = 32.0f * 2.0f * 3.14159265f / 256.0f;
    // The normal in the world, carried as the model's points are.
    float rows[3][4];
    const float position[3] = {0, 0, 0};
    const float forward[3] = {PLATE_FORWARD.x, PLATE_FORWARD.y, PLATE_FORWARD.z};
    const float up[3] = {PLATE_UP.x, PLATE_UP.y, PLATE_UP.z};
    ModelBuildBasis(position, forward, up, 1.0f, rows);
    const V3 normal = Normalize({Dot({rows[0][0], rows[0][1], rows[0][2]}, LIT_NORMAL),
                                Dot({rows[1][0], rows[1][1], rows[1][2]}, LIT_NORMAL),
                                Dot({rows[2][0], rows[2][1], rows[2][2]}, LIT_NORMAL)});
    // The sun reaches the plate aslant: its direction shows in the colour.
    const float facing = -Dot(normal, {std::cos(sunAngle), 0.0f, std::sin(sunAngle)});
    ASSERT_GT(facing, 0.1f);
    ASSERT_LT(facing, 0.5f);

    Draw(cases[0].view);
    Draw(cases[0].view);
    uint32_t lit[std::size(cases)];
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        std::vector<uint32_t> captured, ground;
        for (int frame = 0; frame < 4; ++frame)
            captured = Draw(cases[k].view, frame == 3 ? &ground : nullptr);
        const View& v = cases[k].view;
        const V3 middle = Place(v, {0.0f, 0.0f, HALF_RISE});
        const float depth = Dot(Normalize(v.target - v.eye), middle - v.eye);
        lit[k] = Lit(PLATE, normal, cases[k].light, sunAngle, 2.0f);
        const uint32_t expected = Hazed(depth, cases[k].haze, cases[k].start, cases[k].end, lit[k]);
        EXPECT_GT(Compare(captured, RasterisePlate(v, expected, &ground)), 100u);
    }
    // Each light shows: none leaves the texture as it is, and they differ.
    for (size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_GT(Distance(lit[k], PLATE), 10) << cases[k].name;
        for (size_t j = 0; j < k; ++j)
            EXPECT_GT(Distance(lit[j], lit[k]), 10) << cases[j].name << ", " << cases[k].name;
    }
}

// The world map's props (tools/worldlib/propsworld.py): model, position
// (z the world terrain's ground under it, up is -z), turn about the up axis
// in steps of 2 pi / 256, scale code. The test's plates (mapglprops.py)
// stand under the models' archive ids: cell size and colour of each.
struct WorldProp {
    int model;
    float x, y, z;
    int turn, scaleCode;
};
const WorldProp WORLD_PROPS[] = {
    {0, 2000.0f, -2000.0f, -67.0f, 64, 160},
    {1, -2300.0f, 1500.0f, -79.75f, 0, 126},
    {2, 1700.5f, -1500.25f, -105.518227f, 32, 60},
    {1, -2500.0f, 2500.0f, -3.66666675f, 128, 255},
    {3, -1940.0f, 2520.0f, -16.125f, 0, 126},
    {1, -2600.0f, 2100.0f, -18.166666f, 96, 126},
    {1, -2100.0f, 2580.0f, -6.875f, 40, 82},
    {4, 1600.0f, 200.0f, -27.25f, 0, 127},
};
struct PropPlate {
    uint32_t fileId;
    float cell;
    uint32_t argb;
};
const PropPlate PROP_PLATES[] = {
    {10071, 160.0f, 0xFFC87828},
    {10072, 80.0f, 0xFF28B45A},
    {10073, 400.0f, 0xFF5A3CDC},
    {10043, 40.0f, 0xFFE6E63C},
    {10096, 100.0f, 0xFFDC3CA0},
};
// The plates lie centred on their props' positions, this high over their
// ground (mapglprops.py), at model z -40: z grows downwards in the model as
// in the world.
constexpr float PLATE_RISE = 40.0f;
// Half the widths of the world's house, tree and rock meshes
// (tools/worldlib/propsworld.py), which the ray test aims into.
const float PROP_RAY_REACH[] = {60.0f, 40.0f, 20.0f};

// A prop's plate point in the world: turned about the up axis, which is
// -z, scaled and moved to its place.
V3 PropPoint(const WorldProp& p, float x, float y) {
    const float turn = (float)p.turn * (float)(2.0 * M_PI / 256.0);
    const float scale = (float)p.scaleCode * 255.0f / 32768.0f + 1.0f / 128.0f;
    const float position[3] = {p.x, p.y, p.z}, forward[3] = {std::sin(turn), std::cos(turn), 0.0f},
                up[3] = {0.0f, 0.0f, -1.0f};
    float rows[3][4];
    ModelBuildBasis(position, forward, up, scale, rows);
    float out[3];
    for (int i = 0; i < 3; ++i) out[i] = rows[i][0] * x + rows[i][1] * y + rows[i][2] * -PLATE_RISE + rows[i][3];
    return {out[0], out[1], out[2]};
}

// Source over `under` with the given alpha (0..255).
uint32_t Over(uint32_t argb, uint32_t alpha, uint32_t under) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float a = (float)alpha / 255.0f;
        const float c = (float)(argb >> shift & 0xFF) * a + (float)(under >> shift & 0xFF) * (1.0f - a);
        out |= (uint32_t)std::lround(c) << shift;
    }
    return out;
}

// Every world prop's plate, each over the frame drawn without the props
// (the ground) with its alpha.
std::vector<Pixel> RasteriseProps(const View& v, const uint32_t alpha[std::size(WORLD_PROPS)],
                                  const std::vector<uint32_t>& ground) {
    std::vector<Pixel> image(WIDTH * HEIGHT);
    // Which prop covers each pixel, by its index + 1 in place of a colour.
    for (size_t k = 0; k < std::size(WORLD_PROPS); ++k) {
        const WorldProp& p = WORLD_PROPS[k];
        const PropPlate& plate = PROP_PLATES[p.model];
        auto corner = [&](int i, int j) {
            return ToScreen(v, PropPoint(p, (i - 1) * plate.cell, (j - 1) * plate.cell));
        };
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                Spot a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1), d = corner(i + 1, j + 1);
                Fill(&image, a, b, d, (uint32_t)k + 1);
                Fill(&image, a, d, c, (uint32_t)k + 1);
            }
    }
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
        const uint32_t k = image[i].argb;
        image[i].argb = k >= 1 && k <= std::size(WORLD_PROPS)
                            ? Over(PROP_PLATES[WORLD_PROPS[k - 1].model].argb, alpha[k - 1], ground[i])
                            : ground[i];
    }
    return image;
}

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The world's map with the test's plates in an archive of their own under
// the props' model ids, drawn by the map alone.
class MapGlProps : public MapGl {
protected:
    void SetUp() override {
        m_archive = ArchiveOpen(u"/memory/Props.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        for (const PropPlate& plate : PROP_PLATES) {
            const std::vector<uint8_t> bytes = Slurp(s_folder + "/props/" + std::to_string(plate.fileId) + ".mdl");
            ASSERT_FALSE(bytes.empty());
            int error = 0;
            HFile f = FileOpenArchive(m_archive, plate.fileId, 2, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(f);
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            HandleClose(f);
        }
        ArchiveSetDefault(m_archive);
        MapGl::SetUp();
    }
    void TearDown() override {
        MapGl::TearDown();
        ArchiveSetDefault(s_archive);
        if (m_archive) HandleClose(m_archive);
    }

    // The picture once the terrain has built the ground around the eye,
    // which takes some frames.
    std::vector<uint32_t> DrawSettled(const TerrainInstance* terrain, const View& v) {
        for (int frame = 0; frame < 200 && (frame < 4 || terrain->taskMgr.total); ++frame)
            DrawMap(v, 0.016f);
        return DrawMap(v, 0.016f);
    }

    // One frame of the map on the test clock, `seconds` after the last; the
    // same frame without the props' models into `ground` when asked.
    std::vector<uint32_t> DrawMap(const View& v, float seconds, std::vector<uint32_t>* ground = nullptr) {
        ModelAdvanceTime(seconds);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {v.eye.x, v.eye.y, v.eye.z}, target = {v.target.x, v.target.y, v.target.z},
                      up3 = {UP.x, UP.y, UP.z};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up3);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        const V3 dir = Normalize(v.target - v.eye);
        ModelViewSet(v.eye.x, v.eye.y, v.eye.z, dir.x, dir.y, dir.z);
        MapUpdate(seconds, eye, target, up3, nullptr);
        std::vector<HGrModel> models;
        MapRender(seconds, &models, nullptr, nullptr, nullptr);
        std::vector<uint32_t> pixels = Capture(models);
        if (ground) {
            const std::vector<HGrModel>& props = MapCurrent()->props->grModels;
            std::erase_if(models, [&](HGrModel m) { return std::find(props.begin(), props.end(), m) != props.end(); });
            *ground = Capture(models);
        }
        return pixels;
    }

    HArchive m_archive = nullptr;
};

TEST_F(MapGlProps, PropsStandAndTheOneHidingTheTargetFadesOnTheTestClock) {
    // The house's plate hides a target on the ground under its middle from
    // an eye above and south of it, where a player's camera is; the rock
    // and the trees stand clear.
    const WorldProp& house = WORLD_PROPS[0];
    const V3 middle = PropPoint(house, 0.0f, 0.0f);
    const V3 over = {middle.x, middle.y, house.z - 20.0f};
    const View hidden = {{over.x, over.y - 700.0f, over.z - 880.0f}, over};
    // The same eye looking past the house at a point east of it.
    const View clear = {hidden.eye, {1500.0f, -1200.0f, over.z}};
    // Steps of an eighth of a second. The props show once their models and
    // textures are in. Then the house waits 1.5 s, fades by 2 a second down
    // to 0.2; once clear it waits 0.5 s and comes back by 4 a second. Its
    // model draws each opacity from its next step on.
    constexpr float STEP = 0.125f;
    struct Shot {
        const View* view;
        int frames;
        float houseOpacity;
    };
    const Shot shots[] = {
        {&clear, 24, 1.0f},  {&hidden, 13, 1.0f},                                           // waiting
        {&hidden, 1, 0.75f}, {&hidden, 1, 0.5f},  {&hidden, 1, 0.25f}, {&hidden, 3, 0.2f},  // at the floor
        {&clear, 5, 0.2f},                                                                  // waiting
        {&clear, 1, 0.7f},   {&clear, 1, 1.0f},
    };
    uint32_t shown[2][std::size(PROP_PLATES)] = {};
    for (const Shot& shot : shots) {
        SCOPED_TRACE(testing::Message() << "house at " << shot.houseOpacity
                                        << (shot.view == &clear ? ", clear" : ", hidden"));
        std::vector<uint32_t> captured, ground;
        for (int frame = 0; frame < shot.frames; ++frame)
            captured = DrawMap(*shot.view, STEP, frame + 1 == shot.frames ? &ground : nullptr);
        uint32_t alpha[std::size(WORLD_PROPS)];
        std::fill(std::begin(alpha), std::end(alpha), 255u);
        alpha[0] = (uint32_t)std::lround(shot.houseOpacity * 255.0f);
        const std::vector<Pixel> expected = RasteriseProps(*shot.view, alpha, ground);
        Compare(captured, expected);
        for (size_t k = 0; k < std::size(PROP_PLATES); ++k)
            shown[shot.view == &clear][k] +=
                (uint32_t)std::count_if(expected.begin(), expected.end(),
                                        [&](const Pixel& p) { return !p.edge && p.argb == PROP_PLATES[k].argb; });
    }
    // The house and the rock stand in both views.
    EXPECT_GT(shown[0][0], 100u);
    EXPECT_GT(shown[1][0], 100u);
    EXPECT_GT(shown[0][2], 0u);
    EXPECT_GT(shown[1][2], 0u);
}


// The world map with the world's own prop meshes (mapglrays.py writes them
// from tools/worldlib/propsworld.py) under the props' model ids: the map's
// prop picking against a numpy ray-triangle test of the same meshes placed
// from the same prop records.
class MapGlRays : public MapGlProps {
protected:
    static void SetUpTestSuite() {
        MapGl::SetUpTestSuite();
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/engine/map/tests/gl/mapglrays.py' '" + TQ_SOURCE_DIR + "' models '" + s_folder +
                                    "/rays'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void SetUp() override {
        m_archive = ArchiveOpen(u"/memory/Rays.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        // The house, the tree, the rock, the smoking post, the pen and the
        // far waymarker.
        for (uint32_t fileId : {10071u, 10072u, 10073u, 10043u, 10096u, 10099u}) {
            const std::vector<uint8_t> bytes = Slurp(s_folder + "/rays/" + std::to_string(fileId) + ".mdl");
            ASSERT_FALSE(bytes.empty());
            int error = 0;
            HFile f = FileOpenArchive(m_archive, fileId, 2, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(f);
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            HandleClose(f);
        }
        ArchiveSetDefault(m_archive);
        MapGl::SetUp();
    }

    // The props drawn in the last frame, as the oracle reads them.
    static std::string DrawnProps(uint32_t* count) {
        const Props* props = MapCurrent()->props;
        std::string list;
        *count = 0;
        for (size_t i = 0; i < props->propArray.size(); ++i) {
            const Prop& p = *props->propArray[i];
            if (!p.model || !p.grCount || p.renderStamp != props->renderCounter)
                continue;
            list += (list.empty() ? "" : ",") + std::to_string(i);
            ++*count;
        }
        return list.empty() ? "-" : list;
    }
};

TEST_F(MapGlRays, PropHitsEqualANumpyRayTriangleTest) {
    struct Ray {
        Coord3f origin, dir;
        float limit;
    };
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::ostringstream lines;
    std::vector<Ray> rays;
    std::vector<float> distances;
    std::vector<uint32_t> hits, indices;
    uint32_t views = 0;
    // Each of the house, the trees and the rock seen from above and south
    // of it; rays from around it, most aimed into its cylinder.
    for (uint32_t k = 0; k < 4; ++k) {
        const WorldProp& p = WORLD_PROPS[k];
        const View view = {{p.x, p.y - 700.0f, p.z - 900.0f}, {p.x, p.y, p.z - 20.0f}};
        std::string drawn;
        uint32_t count = 0;
        bool shown = false;
        for (int frame = 0; frame < 40 && !shown; ++frame) {
            DrawMap(view, 0.125f);
            drawn = DrawnProps(&count);
            const Prop& prop = *MapCurrent()->props->propArray[k];
            shown = prop.model && prop.grCount && prop.renderStamp == MapCurrent()->props->renderCounter;
        }
        ASSERT_TRUE(shown) << "prop " << k;
        ++views;
        const float scale = (float)p.scaleCode * 255.0f / 32768.0f + 1.0f / 128.0f;
        const float reach = PROP_RAY_REACH[p.model] * scale;
        for (int n = 0; n < 150; ++n) {
            const Coord3f origin = {p.x + (unit(rng) - 0.5f) * 800.0f, p.y + (unit(rng) - 0.5f) * 800.0f,
                                    p.z - 600.0f + 800.0f * unit(rng)};
            Coord3f aim = {p.x + (unit(rng) - 0.5f) * 2.0f * reach, p.y + (unit(rng) - 0.5f) * 2.0f * reach,
                           p.z - reach * 1.5f * unit(rng)};
            if (n % 5 == 4)
                aim = {origin.x + unit(rng) - 0.5f, origin.y + unit(rng) - 0.5f, origin.z + unit(rng) - 0.5f};
            Coord3f dir = {aim.x - origin.x, aim.y - origin.y, aim.z - origin.z};
            const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            dir = {dir.x / length, dir.y / length, dir.z / length};
            const float limit = n % 5 == 4 ? 2000.0f : length * (0.5f + unit(rng));
            float distance = limit;
            uint32_t index = 0;
            hits.push_back(MapQueryPropHit(origin, dir, &distance, &index));
            distances.push_back(distance);
            indices.push_back(index);
            rays.push_back({origin, dir, limit});
            char line[256];
            std::snprintf(line, sizeof line, "%s %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", drawn.c_str(), origin.x,
                          origin.y, origin.z, dir.x, dir.y, dir.z, limit);
            lines << line;
        }
    }
    EXPECT_EQ(views, 4u);
    const std::string in = s_folder + "/rays-in", out = s_folder + "/rays-out";
    std::ofstream(in) << lines.str();
    const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/engine/map/tests/gl/mapglrays.py' '" +
                                TQ_SOURCE_DIR + "' rays < '" + in + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream results(out);
    uint32_t checkedHits = 0, checkedMisses = 0, unsure = 0, wrong = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        int hit = 0, prop = 0, close = 0;
        float distance = 0;
        ASSERT_TRUE(results >> hit >> distance >> prop >> close) << i;
        if (close) {
            ++unsure;
            continue;
        }
        const Ray& r = rays[i];
        const bool same = (uint32_t)hit == hits[i] &&
                          (!hit || ((int)indices[i] == prop && std::abs(distances[i] - distance) < 0.05f));
        if (!same && ++wrong <= 8)
            ADD_FAILURE() << "ray " << i << " from (" << r.origin.x << ", " << r.origin.y << ", " << r.origin.z
                          << ") along (" << r.dir.x << ", " << r.dir.y << ", " << r.dir.z << ") up to " << r.limit
                          << ": the map " << hits[i] << " at " << distances[i] << " prop " << indices[i]
                          << ", numpy " << hit << " at " << distance << " prop " << prop;
        (hit ? checkedHits : checkedMisses) += 1;
    }
    EXPECT_EQ(wrong, 0u);
    // Enough of both to mean something; few rays graze an edge.
    EXPECT_GT(checkedHits, 150u);
    EXPECT_GT(checkedMisses, 150u);
    EXPECT_LT(unsure, 30u);
}

// An RGB565 texel as the frame holds it.
uint32_t Expand565(uint16_t c) {
    const uint32_t r = ((c >> 11) * 255 + 15) / 31, g = (((c >> 5) & 63) * 255 + 31) / 63,
                   b = ((c & 31) * 255 + 15) / 31;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// With preference 0 at 1 the visibility picture covers the lower right
// quarter of the frame, texel (0, 0) at its top left; the rest of the frame
// is as without it.
TEST_F(MapGlProps, TheVisibilityPictureCoversTheLowerRightQuarter) {
    const View view = {{0.0f, -700.0f, -900.0f}, {0.0f, 0.0f, -20.0f}};
    const uint32_t before = MapPrefGet(MAP_PREF_VIS_DEBUG);
    MapPrefSet(MAP_PREF_VIS_DEBUG, 0);
    std::vector<uint32_t> plain;
    for (int frame = 0; frame < 24; ++frame)
        plain = DrawMap(view, 0.125f);
    MapPrefSet(MAP_PREF_VIS_DEBUG, 1);
    const std::vector<uint32_t> shown = DrawMap(view, 0.0f);
    std::vector<uint16_t> image(MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE);
    ASSERT_TRUE(MapVisDebugCurrentImage(image.data()));
    MapPrefSet(MAP_PREF_VIS_DEBUG, before);
    const uint32_t x0 = WIDTH * 3 / 4, y0 = HEIGHT * 3 / 4;
    uint32_t wrong = 0, inside = 0, yellow = 0;
    std::set<uint16_t> seen;
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const uint32_t got = shown[y * WIDTH + x];
            // The quarter's edge pixels are partly covered.
            if (x + 1 == x0 || x == x0 || y + 1 == y0 || y == y0)
                continue;
            if (x < x0 || y < y0) {
                if (Distance(got, plain[y * WIDTH + x]) > TOLERANCE && ++wrong <= 8)
                    ADD_FAILURE() << "outside (" << x << ", " << y << ")";
                continue;
            }
            // The picture is minified some 13 times: a pixel shows a blend of
            // the texels under it and a pixel around (the mip levels' boxes),
            // or a frustum line (yellow).
            const float texelsX = (float)MAP_VIS_DEBUG_SIDE / (float)(WIDTH - x0);
            const float texelsY = (float)MAP_VIS_DEBUG_SIDE / (float)(HEIGHT - y0);
            const int side = (int)MAP_VIS_DEBUG_SIDE - 1;
            const int i0 = std::clamp((int)std::floor(((float)(x - x0) - 1.0f) * texelsX), 0, side);
            const int i1 = std::clamp((int)std::ceil(((float)(x - x0) + 2.0f) * texelsX), 0, side);
            const int j0 = std::clamp((int)std::floor(((float)(y - y0) - 1.0f) * texelsY), 0, side);
            const int j1 = std::clamp((int)std::ceil(((float)(y - y0) + 2.0f) * texelsY), 0, side);
            bool within = true;
            for (int shift = 0; shift < 24; shift += 8) {
                int lo = 255, hi = 0;
                for (int j = j0; j <= j1; ++j)
                    for (int i = i0; i <= i1; ++i) {
                        const uint16_t texel = image[j * MAP_VIS_DEBUG_SIDE + i];
                        seen.insert(texel);
                        const int c = (int)(Expand565(texel) >> shift & 0xFF);
                        lo = std::min(lo, c);
                        hi = std::max(hi, c);
                    }
                const int c = (int)(got >> shift & 0xFF);
                within &= c >= lo - TOLERANCE && c <= hi + TOLERANCE;
            }
            const bool line = (got >> 16 & 0xFF) >= 0xE0 && (got >> 8 & 0xFF) >= 0xE0 && (got & 0xFF) < 0x40;
            ++inside;
            yellow += line && !within;
            if (!within && !line && ++wrong <= 8)
                ADD_FAILURE() << "picture (" << x << ", " << y << "): 0x" << std::hex << got;
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(inside, 150u);
    EXPECT_GE(seen.size(), 2u);
    // The frustum's lines show on it.
    EXPECT_GT(yellow, 0u);
}

// Calls at(x, y, ground x, ground y) for each pixel whose eye ray meets the
// overlay's triangles, with the point where it meets them.
template <typename At>
void ForEachOverlayPixel(const View& v, const MapOverlay* o, At at) {
    const V3 f = Normalize(v.target - v.eye), side = Normalize(Cross(UP, f)), up = Normalize(Cross(f, side));
    const float h = std::tan(FOV / 2), g = h * (float)HEIGHT / (float)WIDTH;
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x) {
            const float sx = (2.0f * ((float)x + 0.5f) / WIDTH - 1.0f) * h;
            const float sy = (1.0f - 2.0f * ((float)y + 0.5f) / HEIGHT) * g;
            const V3 d = Normalize(f + side * sx + up * sy);
            const Coord3f from = {v.eye.x, v.eye.y, v.eye.z}, dir = {d.x, d.y, d.z};
            float hit = 20000.0f;
            if (GrGeosetIntersect(o->geometry, &from, &dir, 0.0f, &hit))
                at(x, y, v.eye.x + d.x * hit, v.eye.y + d.y * hit);
        }
}

// An overlay on the world's ground seen from above: a rectangle off its
// position's centre, turned by 30 degrees about the position, its one layer half red (u below 0.5) and half blue, tinted by the
// overlay's colour. Where the
// eye's ray through a pixel meets the overlay's triangles, the pixel shows
// the half the layer's transform puts that ground point in.
TEST_F(MapGlProps, AnOverlayShowsItsLayerWhereItsTransformPutsTheGround) {
    TerrainInstance* terrain = MapCurrentChecked()->terrain;
    ASSERT_TRUE(terrain);
    const V3 centre = {-900.0f, 700.0f, 0.0f};
    const View v = {{centre.x, centre.y - 500.0f, -1100.0f}, {centre.x, centre.y, 0.0f}};
    uint32_t texels[8 * 8];
    for (int k = 0; k < 8 * 8; ++k)
        texels[k] = k % 8 < 4 ? 0xFFFF0000u : 0xFF0000FFu;
    const void* levels[1] = {texels};
    const Coord2u dims = {8, 8};
    HGrTexture texture = Keep(GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, 0));
    const MathRect rect = {-100.0f, -250.0f, 500.0f, 50.0f};
    HMapOverlay overlay = MapOverlayCreateRect(rect, 1, &texture, nullptr);
    const double angle = 0.5235987755982988;
    const float turn[2] = {(float)std::sin(angle), (float)std::cos(angle)};
    MapOverlayUpdate(overlay, {centre.x, centre.y, 0, 0}, turn);
    // The overlay's colour tints the layer: red at half strength.
    const uint8_t tint[4] = {128, 255, 255, 255};
    MapOverlaySetColor(overlay, tint);
    const std::vector<uint32_t> captured = DrawSettled(terrain, v);
    const MapOverlay* o = static_cast<MapOverlay*>(HandleLookup(overlay, MAP_OVERLAY_KEY));
    ASSERT_TRUE(o->geometry);
    uint32_t red = 0, blue = 0, wrong = 0;
    ForEachOverlayPixel(v, o, [&](uint32_t x, uint32_t y, float groundX, float groundY) {
        const double px = groundX - centre.x, py = groundY - centre.y;
        // The rectangle's own frame: u across its width, v across its height.
        const double along = std::cos(angle) * px + std::sin(angle) * py;
        const double across = -std::sin(angle) * px + std::cos(angle) * py;
        const double u = (along - rect.x0) / (rect.x1 - rect.x0), vv = (across - rect.y0) / (rect.y1 - rect.y0);
        if (vv < 0.05 || vv > 0.95)
            return;
        uint32_t expected;
        if (u > 0.1 && u < 0.4)
            expected = 0xFF800000u, ++red;
        else if (u > 0.6 && u < 0.9)
            expected = 0xFF0000FFu, ++blue;
        else
            return;
        if (Distance(captured[y * WIDTH + x], expected) > TOLERANCE && ++wrong <= 8)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") at u " << u << ": 0x" << std::hex
                          << captured[y * WIDTH + x];
    });
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(red, 20u);
    EXPECT_GT(blue, 20u);
    HandleClose(overlay);
}

// An overlay in the second blend mode (a character's shadow) darkens the
// ground under its tinted layer's white half and leaves it as drawn without
// the overlay under the black half: it is not laid over the ground as an
// opaque picture.
TEST_F(MapGlProps, AnOverlayInTheSecondModeDarkensTheGroundByItsLayer) {
    TerrainInstance* terrain = MapCurrentChecked()->terrain;
    ASSERT_TRUE(terrain);
    const V3 centre = {-900.0f, 700.0f, 0.0f};
    const View v = {{centre.x, centre.y - 500.0f, -1100.0f}, {centre.x, centre.y, 0.0f}};
    const std::vector<uint32_t> bare = DrawSettled(terrain, v);
    uint32_t texels[8 * 8];
    for (int k = 0; k < 8 * 8; ++k)
        texels[k] = k % 8 < 4 ? 0xFFFFFFFFu : 0xFF000000u;
    const void* levels[1] = {texels};
    const Coord2u dims = {8, 8};
    HGrTexture texture = Keep(GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1, 0));
    const MathRect rect = {-300.0f, -150.0f, 300.0f, 150.0f};
    const uint32_t second = MAP_OVERLAY_LAYER_BLEND2 | MAP_OVERLAY_LAYER_STAGE_FLAG;
    HMapOverlay overlay = MapOverlayCreateRect(rect, 1, &texture, &second);
    const float straight[2] = {0, 1};
    MapOverlayUpdate(overlay, {centre.x, centre.y, 0, 0}, straight);
    const uint8_t tint[4] = {192, 192, 192, 255};
    MapOverlaySetColor(overlay, tint);
    std::vector<uint32_t> captured;
    for (int frame = 0; frame < 3; ++frame)
        captured = DrawMap(v, 0.016f);
    const MapOverlay* o = static_cast<MapOverlay*>(HandleLookup(overlay, MAP_OVERLAY_KEY));
    ASSERT_TRUE(o->geometry);
    uint32_t dark = 0, kept = 0, past = 0, wrong = 0;
    ForEachOverlayPixel(v, o, [&](uint32_t x, uint32_t y, float groundX, float groundY) {
        const double u = (groundX - centre.x - rect.x0) / (rect.x1 - rect.x0);
        const double vv = (groundY - centre.y - rect.y0) / (rect.y1 - rect.y0);
        const uint32_t was = bare[y * WIDTH + x], got = captured[y * WIDTH + x];
        bool ok;
        if (u > 1.02 || (u > 0.6 && (vv < -0.02 || vv > 1.02))) {
            // The ground past the footprint's black edge that the overlay's
            // triangles still cover: the edge goes on, no copy of the white
            // half.
            ok = Distance(got, was) <= TOLERANCE;
            ++past;
        } else if (u < -0.02) {
            return;
        } else if (vv < 0.05 || vv > 0.95) {
            return;
        } else if (u > 0.1 && u < 0.4) {
            // Every channel at most as bright, the sum down by a twentieth.
            int before = 0, after = 0;
            ok = true;
            for (int shift : {0, 8, 16}) {
                const int b = (int)((was >> shift) & 0xFF), a = (int)((got >> shift) & 0xFF);
                ok = ok && a <= b + TOLERANCE;
                before += b;
                after += a;
            }
            ok = ok && after * 20 <= before * 19;
            ++dark;
        } else if (u > 0.6 && u < 0.9) {
            ok = Distance(got, was) <= TOLERANCE;
            ++kept;
        } else {
            return;
        }
        if (!ok && ++wrong <= 8)
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") at u " << u << ": 0x" << std::hex << got
                          << " (bare 0x" << was << ")";
    });
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(dark, 20u);
    EXPECT_GT(kept, 20u);
    EXPECT_GT(past, 20u);
    HandleClose(overlay);
}

// A shore's foam strip seen from straight above on the OpenGL device, with a
// white texture: every pixel away from the triangles' edges against the
// test's rasteriser of the strip's quads, its vertex alpha interpolated and
// its two wave copies blended over the clear colour in the shore's colour.
class ShoreGl : public GlCoreTest {
protected:
    ShoreGl() : GlCoreTest(WIDTH, HEIGHT) {}
};

struct ShadedSpot {
    Spot at;
    float alpha;
};

// Covers the pixel centres inside the triangle with the interpolated alpha;
// pixels within one of an edge are marked.
void FillAlpha(std::vector<float>* alpha, std::vector<bool>* edge, ShadedSpot a, ShadedSpot b, ShadedSpot c) {
    const float area = (b.at.x - a.at.x) * (c.at.y - a.at.y) - (b.at.y - a.at.y) * (c.at.x - a.at.x);
    if (std::fabs(area) < 1e-6f)
        return;
    for (uint32_t y = 0; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x) {
            // The device keeps Direct3D 9's pixel centres, on whole
            // coordinates; across the strip's steep alpha half a pixel shows.
            const float px = (float)x, py = (float)y;
            const float w0 = ((c.at.x - b.at.x) * (py - b.at.y) - (c.at.y - b.at.y) * (px - b.at.x)) / area;
            const float w1 = ((a.at.x - c.at.x) * (py - c.at.y) - (a.at.y - c.at.y) * (px - c.at.x)) / area;
            const float w2 = 1.0f - w0 - w1;
            auto pixelsFrom = [&](float weight, Spot q, Spot r) {
                return weight * std::fabs(area) / std::hypot(q.x - r.x, q.y - r.y);
            };
            const float d0 = pixelsFrom(w0, b.at, c.at), d1 = pixelsFrom(w1, c.at, a.at), d2 = pixelsFrom(w2, a.at, b.at);
            const uint32_t i = y * WIDTH + x;
            if ((std::fabs(d0) < 1.0f || std::fabs(d1) < 1.0f || std::fabs(d2) < 1.0f) && d0 > -1.0f && d1 > -1.0f &&
                d2 > -1.0f)
                (*edge)[i] = true;
            if (d0 < 0 || d1 < 0 || d2 < 0)
                continue;
            (*alpha)[i] = w0 * a.alpha + w1 * b.alpha + w2 * c.alpha;
        }
}

TEST_F(ShoreGl, AFoamStripFadesOutwardsInTheShoresColour) {
    // A white 128 x 128 texture: the strip is 128 x 96 / 112 units wide.
    const std::string file = testing::TempDir() + "shore_white_" + std::to_string(getpid()) + ".dds";
    const std::string command = std::string(TQ_PYTHON3) + " -c \"import sys; sys.path.insert(0, '" + TQ_SOURCE_DIR +
                                "/tools/worldlib'); import ddswriter as d; open('" + file +
                                "', 'wb').write(d.xrgb_texture([d.chain([[(255, 255, 255, 255)] * 128] * 128)], "
                                "False))\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::u16string names = std::u16string(file.begin(), file.end()) + u'\0' + u'\0';

    // An open chain at height 1 (the strip lies flat at z 0), opacity 0.8,
    // half a wave a second.
    const std::vector<Coord2f> points = {{1250, 1000}, {1400, 1000}, {1600, 1060}, {1750, 1060}};
    const MapParams params{0, 0, 6144, 6144, 0, {}};
    const std::vector<uint8_t> bytes = ShoreTestChunk({{0, 1.0f, 0.8f, 0.5f, points, 0}});
    Shore* shore = ShoreImport(params, (uint32_t)bytes.size(), bytes.data(), names.c_str());
    ASSERT_TRUE(shore);

    const View v = {{1500, 1050, -400}, {1500, 1050, 0}};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    const Coord3f eye = {v.eye.x, v.eye.y, v.eye.z}, target = {v.target.x, v.target.y, v.target.z},
                  up = {UP.x, UP.y, UP.z};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Light from the side (z 0): the colour is the ambient term, R 200,
    // G 120, B 40.
    const uint8_t diffuse[4] = {255, 255, 255, 255}, ambient[4] = {40, 120, 200, 255};
    ShoreSetLight(shore, {1, 0, 0}, diffuse, 1.0f, ambient, 1.0f);
    MapVisFillLevels();
    ShoreUpdate(shore, 0.1f, 0.0f, eye);
    std::vector<HGrModel> models;
    ShoreRender(shore, &models);
    ASSERT_EQ(models.size(), 2u);
    for (HGrModel m : models)
        GrModelSetFrustum(m);
    GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
    GrDeviceRenderModels(device, (uint32_t)models.size(), models.data(), 0);
    std::vector<uint32_t> captured(WIDTH * HEIGHT);
    const Coord2u size = {WIDTH, HEIGHT};
    GrDeviceCapture(device, 0, &size, captured.data());
    GrDeviceEndFrame(device);
    ShoreDestroy(shore);
    std::remove(file.c_str());

    // The strip: at each point the left normal summed over the two segments
    // on either side, the outer edge E out along it with alpha 0; the inner
    // edge at the points with alpha 0.8, but 0 at the chain's two ends.
    const float width = 128.0f * 96.0f / 112.0f;
    const size_t n = points.size();
    std::vector<ShadedSpot> outer, inner;
    for (size_t i = 0; i < n; ++i) {
        float nx = 0, ny = 0;
        for (int c = (int)i - 2; c < (int)i + 2; ++c) {
            if (c < 0 || c > (int)n - 2)
                continue;
            nx -= points[c + 1].y - points[c].y;
            ny += points[c + 1].x - points[c].x;
        }
        const float length = std::hypot(nx, ny);
        const V3 out = {points[i].x + width * nx / length, points[i].y + width * ny / length, 0};
        outer.push_back({ToScreen(v, out), 0.0f});
        inner.push_back({ToScreen(v, {points[i].x, points[i].y, 0}), i == 0 || i == n - 1 ? 0.0f : 204.0f / 255.0f});
    }
    std::vector<float> alpha(WIDTH * HEIGHT, -1.0f);
    std::vector<bool> edge(WIDTH * HEIGHT, false);
    for (size_t i = 0; i + 1 < n; ++i) {
        FillAlpha(&alpha, &edge, outer[i], inner[i + 1], inner[i]);
        FillAlpha(&alpha, &edge, outer[i], outer[i + 1], inner[i + 1]);
    }
    // The two copies half a wave apart at 0.1 s of a 2 s wave: phases 0.05
    // and 0.55, alphas (0.1^8) 0.4 + 0.5 and 0.9 cos(0.05 pi), as bytes.
    const float pi = 3.14159265f;
    const float copyA = std::floor((std::pow(0.1f, 8.0f) * 0.4f + 0.5f) * 255.0f) / 255.0f;
    const float copyB = std::floor(0.9f * std::cos(0.05f * pi) * 255.0f) / 255.0f;
    const float colour[3] = {200, 120, 40};
    uint32_t inside = 0, wrong = 0;
    for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
        if (edge[i])
            continue;
        uint32_t expected = CLEAR;
        if (alpha[i] >= 0.0f) {
            ++inside;
            const float a = alpha[i] * copyA, b = alpha[i] * copyB;
            expected = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const float clear = (float)(CLEAR >> (16 - 8 * c) & 0xFF);
                const float afterA = colour[c] * a + clear * (1.0f - a);
                expected |= (uint32_t)std::lround(colour[c] * b + afterA * (1.0f - b)) << (16 - 8 * c);
            }
        }
        if (Distance(captured[i], expected) > TOLERANCE && ++wrong <= 8)
            ADD_FAILURE() << "pixel (" << i % WIDTH << ", " << i / WIDTH << "): 0x" << std::hex << captured[i]
                          << ", the rasteriser 0x" << expected;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(inside, 200u);
}

// Far ground cover: a meadow whose level-1 and level-2 plants name the
// test's still plates (mapglprops.py: the tree's green one 160 across, the
// smoking post's yellow one 80 across), each drawn as its own model instance
// through the zones' render list. Seen from above, every plate stands where
// its placement puts it, turned, scaled and raised as the test's rasteriser
// puts it. Pixels two plates of different colour cover are left out.
TEST_F(MapGl, FarGroundCoverStandsWhereItsPlacementsPutTheirModels) {
    struct FarLayer {
        float radius;  // 12: level 1, 30: level 2
        float density;
        uint32_t fileId;
        float cell;
        uint32_t argb;
    };
    const FarLayer layers[] = {{12.0f, 0.15f, 10072, 80.0f, 0xFF28B45A}, {30.0f, 1.0f, 10043, 40.0f, 0xFFE6E63C}};
    ZonesTestChunk chunk;
    ZonesTestDef def;
    def.id = 1;
    std::vector<std::u16string> names;
    for (const FarLayer& l : layers) {
        ZonesTestLayer layer;
        layer.radius = l.radius;
        layer.density = l.density;
        layer.scale = 0.25f;
        def.layers.push_back(layer);
        names.push_back(Path(("props/" + std::to_string(l.fileId) + ".mdl").c_str()));
    }
    chunk.defs = {def};
    ZonesTestZone zone;
    zone.vertices = ZonesTestSquare(-500, -400, 500, 400);
    zone.height = 65535;
    chunk.zones = {zone};
    const std::vector<uint8_t> stripped = ZonesTestStripped(chunk);
    TArray<uint8_t> bloated;
    ASSERT_TRUE(ZonesBloat(ZonesTestParams(), 0, (uint32_t)stripped.size(), stripped.data(), &bloated));
    const std::u16string nameBlock = ZonesTestNames(names);
    ZonesSetDetailScale(1);
    Zones* zones = ZonesImport(ZonesTestParams(), 0, bloated.Count(), bloated.begin(), nameBlock.c_str());
    ASSERT_NE(zones, nullptr);

    // Straight down from 900 above the ground: the map's update gives the
    // visibility the zones' lists are read from.
    const View v = {{0, 0, -900}, {0, 0, 0}};
    const Coord3f eye = {v.eye.x, v.eye.y, v.eye.z}, target = {v.target.x, v.target.y, v.target.z},
                  up3 = {UP.x, UP.y, UP.z};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                              GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up3);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const V3 dir = Normalize(v.target - v.eye);
    ModelViewSet(v.eye.x, v.eye.y, v.eye.z, dir.x, dir.y, dir.z);
    MapUpdate(0.016f, eye, target, up3, nullptr);
    ZonesUpdate(zones, eye, target);
    ASSERT_FALSE(zones->drawNormal.empty());
    // Frames on the test clock until every plate's file and texture are in
    // (read by the file layer's workers), then a second more for their fade
    // in.
    std::vector<HGrModel> models;
    uint32_t whole = 0;
    for (uint32_t frame = 1; frame <= 2000 && whole < 8; ++frame) {
        whole = models.size() == zones->drawNormal.size() ? whole + 1 : 0;
        ModelAdvanceTime(0.125f);
        models.clear();
        ZonesRender(zones, 0, 0.125f, 0.0f, frame, &models);
        for (HGrModel m : models)
            GrModelSetFrustum(m);
        Capture(models);
    }
    EXPECT_EQ(models.size(), zones->drawNormal.size());
    const std::vector<uint32_t> shot = Capture(models);

    // Which layer's plate covers each pixel (index + 1), 3 where plates of
    // both cover it.
    std::vector<Pixel> image(WIDTH * HEIGHT);
    uint32_t levels[ZONE_LEVEL_COUNT] = {};
    for (const ZoneProp* prop : zones->drawNormal) {
        ASSERT_TRUE(prop->instance);
        ASSERT_EQ(prop->opacity, 1.0f);
        ++levels[prop->mipLevel];
        const size_t k = prop->mipLevel == 1 ? 0 : 1;
        const float position[3] = {prop->position.x, prop->position.y, prop->position.z};
        const float forward[3] = {prop->forward.x, prop->forward.y, prop->forward.z};
        const float up[3] = {prop->up.x, prop->up.y, prop->up.z};
        float rows[3][4];
        ModelBuildBasis(position, forward, up, prop->scale, rows);
        auto corner = [&](int i, int j) {
            const float x = (float)(i - 1) * layers[k].cell, y = (float)(j - 1) * layers[k].cell;
            float out[3];
            for (int r = 0; r < 3; ++r)
                out[r] = rows[r][0] * x + rows[r][1] * y + rows[r][2] * -PLATE_RISE + rows[r][3];
            return ToScreen(v, {out[0], out[1], out[2]});
        };
        // The plate is flat: its outline alone, so that its inner cells'
        // edges leave the small plates' middles in the comparison.
        std::vector<Pixel> plate(WIDTH * HEIGHT);
        const Spot a = corner(0, 0), b = corner(2, 0), c = corner(0, 2), d = corner(2, 2);
        Fill(&plate, a, b, d, (uint32_t)k + 1);
        Fill(&plate, a, d, c, (uint32_t)k + 1);
        for (uint32_t i = 0; i < WIDTH * HEIGHT; ++i) {
            if (plate[i].argb != CLEAR)
                image[i].argb = image[i].argb == CLEAR || image[i].argb == plate[i].argb ? plate[i].argb : 3;
            image[i].edge = image[i].edge || plate[i].edge;
        }
    }
    EXPECT_GT(levels[1], 0u);
    EXPECT_GT(levels[2], 0u);
    uint32_t shown[2] = {};
    for (Pixel& p : image) {
        p.edge = p.edge || p.argb == 3;
        if (!p.edge && (p.argb == 1 || p.argb == 2))
            ++shown[p.argb - 1];
        p.argb = p.argb == 1 || p.argb == 2 ? layers[p.argb - 1].argb : p.argb == 3 ? CLEAR : p.argb;
    }
    // Both levels' plates show, whole.
    EXPECT_GT(shown[0], 40u);
    EXPECT_GT(shown[1], 20u);
    Compare(shot, image);
    ZonesDestroy(zones);
}

}  // namespace
