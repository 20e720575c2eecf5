// The world's map (tools/worldlib/mapwriter.py with its environments) on the
// OpenGL device, in a window of a private Xvfb: a plate of the world writers'
// model lies in view, facing the camera, in the global environment, in the
// circle and in the polygon; the plate's pixels are compared with its colour hazed
// by the writer's haze of each environment (linear from its start to its end
// distance along the view), where the test's own rasteriser puts the plate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/map/envapi.h"
#include "engine/map/map.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t WIDTH = 80, HEIGHT = 60;
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 20000.0f;
constexpr int TOLERANCE = 3;
// The plate: a 2 x 2 grid of 20-unit cells, scaled up to be seen from afar;
// the colour of its texture. Its bone carries it from z 0 to z -40 over its
// loop; the pictures are taken half way, away from the loop's ends, where
// the model eases from one end into the other.
constexpr float SPACING = 20, SCALE = 40, HALF_RISE = -20;
constexpr uint32_t PLATE = 0xFFC87828;

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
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

// A view from below the ground straight up (z grows downwards) at the plate,
// which lies flat at the target: every point of it is as far along the view.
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

// The plate's colour seen through haze of that colour (R, G, B) from
// `start` to `end` at `depth` along the view.
uint32_t Hazed(float depth, const uint8_t haze[3], float start, float end) {
    const float f = std::clamp((end - depth) / (end - start), 0.0f, 1.0f);
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const float plate = (float)(PLATE >> (16 - 8 * c) & 0xFF);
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

std::vector<Pixel> RasterisePlate(const View& v, uint32_t color) {
    std::vector<Pixel> image(WIDTH * HEIGHT);
    auto corner = [&](int i, int j) { return ToScreen(v, Place(v, {i * SPACING, j * SPACING, HALF_RISE})); };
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
        static HArchive s_archive = [] {
            FileSetArchiveApi(&s_api);
            return ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        }();
        ArchiveSetDefault(s_archive);
        s_folder = testing::TempDir() + "map_gl_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::filesystem::create_directories(s_folder);
        const std::string python = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR;
        for (const std::string& command :
             {python + "/engine/model/tests/mdlinstfiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'",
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
        const std::u16string model = Path("drawn.mdl");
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
    std::vector<uint32_t> Draw(const View& v) {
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
        ModelAnimate(m_plate, 0.25f, &models, 0);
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
    HModel m_plate = nullptr;
};

TEST_F(MapGl, APlateStandsInTheHazeOfTheEnvironmentInView) {
    ASSERT_TRUE(ModelIsLoaded(m_plate));
    // The writer's environments (envwriter.world_chunk), haze colours as
    // R, G, B: the global one from 4000 to 12000, the circle round (1536,
    // 1536) from 1500 to 6000 (its height haze lies below the plate), the
    // square polygon over (-2560..-1024, -1024..512) from 2000 to 8000. The
    // plate's target lies 4500 from the eye in each; half way through its
    // loop the plate stands 20 x 40 beyond it.
    struct Case {
        const char* name;
        View view;
        uint8_t haze[3];
        float start, end;
    };
    const Case cases[] = {
        {"global", {{-2000, -2000, 4400}, {-2000, -2000, -100}}, {0x70, 0x90, 0xC0}, 4000, 12000},
        {"circle", {{1536, 1536, 4400}, {1536, 1536, -100}}, {0x40, 0xB0, 0x40}, 1500, 6000},
        {"polygon", {{-1792, -256, 4400}, {-1792, -256, -100}}, {0xC0, 0x30, 0x30}, 2000, 8000},
    };
    // Two frames bring the plate half way; four more are its whole loop.
    Draw(cases[0].view);
    Draw(cases[0].view);
    uint32_t colours[std::size(cases)];
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        std::vector<uint32_t> captured;
        for (int frame = 0; frame < 4; ++frame)
            captured = Draw(cases[k].view);
        const View& v = cases[k].view;
        const V3 middle = Place(v, {SPACING, SPACING, HALF_RISE});
        const float depth = Dot(Normalize(v.target - v.eye), middle - v.eye);
        ASSERT_NEAR(depth, 4500.0f - HALF_RISE * SCALE, 1.0f);
        colours[k] = Hazed(depth, cases[k].haze, cases[k].start, cases[k].end);
        EXPECT_GT(Compare(captured, RasterisePlate(v, colours[k])), 100u);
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

}  // namespace
