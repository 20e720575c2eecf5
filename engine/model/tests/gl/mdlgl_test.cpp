// Model instances drawn through ModelAnimate on the OpenGL device, in a
// window of a private Xvfb: a plate of the world writers' model, carried by
// its animated bone and placed turned, is captured at three poses and
// compared with the test's own rasteriser of the same triangles, which
// places them from the file's key values and the camera's formulas. A
// missing file draws the placeholder cylinder.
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
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlinst.h"

namespace {

constexpr uint32_t WIDTH = 80, HEIGHT = 60;
constexpr uint32_t CLEAR = 0xFF102030;
constexpr float FOV = 1.2f, DEPTH = 1000.0f;
constexpr int TOLERANCE = 3;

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

// The camera looks up (z grows downwards) at the face of the plate.
const V3 s_eye = {-40, -60, 90}, s_target = {20, 20, -10}, s_up = {0, 0, -1};
// The plate: the 3 x 3 grid of 20 units the fixture writes, two triangles
// a cell, its bone moving it from z 0 to z -40 over 100000 ticks.
constexpr float SPACING = 20, RISE = -40, SEQUENCE_TICKS = 100000;
// Where the model stands and which way it faces.
const V3 s_place = {10, 5, 0}, s_forward = {0.6f, 0.8f, 0}, s_modelUp = {0, 0, -1};

struct Clip {
    float x, y, w;
};

Clip Project(V3 p) {
    V3 f = Normalize(s_target - s_eye);
    V3 s = Normalize(Cross(s_up, f));
    V3 u = Normalize(Cross(f, s));
    V3 d = p - s_eye;
    V3 view = {Dot(s, d), Dot(u, d), Dot(f, d)};
    float aspect = (float)WIDTH / (float)HEIGHT;
    float h = std::tan(FOV / 2) * DEPTH, g = h / aspect;
    float e = 1.0f / DEPTH;
    return {view.x / h / e, view.y / g / e, view.z};
}

// A model point placed by the placement's rows.
V3 Place(V3 p) {
    const float position[3] = {s_place.x, s_place.y, s_place.z};
    const float forward[3] = {s_forward.x, s_forward.y, s_forward.z}, up[3] = {s_modelUp.x, s_modelUp.y, s_modelUp.z};
    float rows[3][4];
    ModelBuildBasis(position, forward, up, 1.0f, rows);
    float out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = rows[i][0] * p.x + rows[i][1] * p.y + rows[i][2] * p.z + rows[i][3];
    return {out[0], out[1], out[2]};
}

struct Pixel {
    uint32_t argb = CLEAR;
    bool edge = false;
};

struct Spot {
    float x, y;
};

Spot ToScreen(V3 world) {
    Clip c = Project(world);
    return {(c.x / c.w + 1.0f) * WIDTH / 2.0f, (1.0f - c.y / c.w) * HEIGHT / 2.0f};
}

// Covers the pixel centres inside each triangle (either winding) with the
// colour; pixels within one of an edge are left out of the comparison.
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

std::vector<Pixel> RasterisePlate(int32_t ticks, uint32_t color) {
    std::vector<Pixel> image(WIDTH * HEIGHT);
    float z = RISE * (float)(ticks % (int32_t)SEQUENCE_TICKS) / SEQUENCE_TICKS;
    auto corner = [&](int i, int j) { return ToScreen(Place({i * SPACING, j * SPACING, z})); };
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

class ModelGl : public GlCoreTest {
protected:
    ModelGl() : GlCoreTest(WIDTH, HEIGHT) {}

    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_gl_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/engine/model/tests/mdlinstfiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        ModelShutdown();
        GlCoreTest::TearDown();
    }

    HModel Make(const std::string& name) {
        std::string p = s_folder + "/" + name;
        std::u16string path(p.begin(), p.end());
        const float at[3] = {0, 0, 0};
        // Shown at once, without the fade-in.
        HModel m = ModelCreate(path.c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr);
        m_models.push_back(m);
        return m;
    }
    // Animates the model by the seconds and draws what it queues.
    std::vector<uint32_t> Draw(HModel model, float seconds) {
        // The camera operations multiply into their stacks: each frame
        // starts them afresh.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)WIDTH / (float)HEIGHT,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {s_eye.x, s_eye.y, s_eye.z}, target = {s_target.x, s_target.y, s_target.z},
                      up = {s_up.x, s_up.y, s_up.z};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        std::vector<HGrModel> queue;
        ModelAnimate(model, seconds, &queue, 0);
        EXPECT_EQ(queue.size(), 1u);

        // Each frame's models take that frame's frustum snapshot.
        for (HGrModel m : queue)
            GrModelSetFrustum(m);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, (uint32_t)queue.size(), queue.data(), 0);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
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
    std::vector<HModel> m_models;
};

TEST_F(ModelGl, AnAnimatedPlateMatchesTheRasteriserAtThreePoses) {
    HModel plate = Make("drawn.mdl");
    ASSERT_TRUE(ModelIsLoaded(plate));
    const float at[3] = {s_place.x, s_place.y, s_place.z};
    const float forward[3] = {s_forward.x, s_forward.y, s_forward.z}, up[3] = {s_modelUp.x, s_modelUp.y, s_modelUp.z};
    ModelSetPosition(plate, at, forward, up);
    // The material loads the texture of one colour written beside the file.
    const uint32_t color = 0xFFC87828;
    int32_t ticks = 0;
    uint32_t covered[3] = {};
    const float steps[3] = {0.1f, 0.25f, 0.3f};
    for (int pose = 0; pose < 3; ++pose) {
        SCOPED_TRACE(pose);
        ticks += (int32_t)std::lround(steps[pose] * 100000.0f);
        std::vector<uint32_t> captured = Draw(plate, steps[pose]);
        covered[pose] = Compare(captured, RasterisePlate(ticks, color));
        EXPECT_GT(covered[pose], 30u);
    }
    // The plate rises away from the camera below it: it covers less as it
    // goes, so the poses differ.
    EXPECT_GT(covered[0], covered[1]);
    EXPECT_GT(covered[1], covered[2]);
}

// A composed character's panels, in model space: the skin's torso, legs
// and head (welded at the neck), the iron of the blade and the boots.
struct Panel {
    float x0, x1, z0, z1, y;
    uint32_t color;
};
constexpr uint32_t SKIN = 0xFFC87828, IRON = 0xFF3CA0DC;
const Panel s_character[] = {
    {-20, 20, -100, -40, 0, SKIN}, {-15, 15, -40, 0, 0, SKIN}, {-20, 20, -130, -100, 0, SKIN},
    {18, 22, -80, -20, -2, IRON},  {-16, 16, -8, 0, -1, IRON},
};

std::vector<Pixel> RasteriseCharacter() {
    std::vector<const Panel*> order;
    for (const Panel& p : s_character)
        order.push_back(&p);
    // Parallel panels: the farther first, the nearer over it.
    auto depth = [](const Panel* p) {
        return Project(Place({(p->x0 + p->x1) / 2, p->y, (p->z0 + p->z1) / 2})).w;
    };
    std::sort(order.begin(), order.end(), [&](const Panel* a, const Panel* b) { return depth(a) > depth(b); });
    std::vector<Pixel> image(WIDTH * HEIGHT);
    for (const Panel* p : order) {
        Spot a = ToScreen(Place({p->x0, p->y, p->z0})), b = ToScreen(Place({p->x1, p->y, p->z0}));
        Spot c = ToScreen(Place({p->x1, p->y, p->z1})), d = ToScreen(Place({p->x0, p->y, p->z1}));
        Fill(&image, a, b, c, p->color);
        Fill(&image, a, c, d, p->color);
    }
    return image;
}

TEST_F(ModelGl, AComposedCharacterMatchesTheRasteriser) {
    const std::string folder = testing::TempDir() + "model_gl_character-" + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                          "/engine/model/tests/mdlcompositefiles.py' '" + TQ_SOURCE_DIR + "' '" + folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto path = [&](const char* name) {
        std::string p = folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    };
    const float at[3] = {s_place.x, s_place.y, s_place.z};
    HModel m = ModelCreateComposite(path("char.mdl").c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr);
    m_models.push_back(m);
    const std::u16string names[4] = {path("gl-char-body.mdl"), path("gl-char-head.mdl"), path("gl-char-blade.mdl"),
                                     path("gl-char-boots.mdl")};
    const char16_t* list[4] = {names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str()};
    ModelSetGeometryFiles(m, 4, list, nullptr);
    ASSERT_TRUE(ModelIsLoaded(m));
    const float forward[3] = {s_forward.x, s_forward.y, s_forward.z}, up[3] = {s_modelUp.x, s_modelUp.y, s_modelUp.z};
    ModelSetPosition(m, at, forward, up);
    // A whole loop of its sequence: the head is back where it started.
    std::vector<uint32_t> captured = Draw(m, 1.0f);
    EXPECT_GT(Compare(captured, RasteriseCharacter()), 100u);
    std::filesystem::remove_all(folder);
}

TEST_F(ModelGl, AMissingFileDrawsThePlaceholder) {
    HModel missing = Make("absent.mdl");
    ASSERT_FALSE(ModelIsLoaded(missing));
    const float at[3] = {s_target.x, s_target.y, 0};
    ModelSetTranslation(missing, at);
    std::vector<uint32_t> captured = Draw(missing, 0.1f);
    // The cylinder's axis from its foot to its top, 72 up: drawn; the far
    // corners of the picture are not.
    for (float rise : {-10.0f, -36.0f, -60.0f}) {
        Spot s = ToScreen({at[0], at[1], rise});
        uint32_t x = (uint32_t)s.x, y = (uint32_t)s.y;
        ASSERT_LT(x, WIDTH);
        ASSERT_LT(y, HEIGHT);
        EXPECT_NE(captured[y * WIDTH + x], CLEAR) << rise;
    }
    EXPECT_EQ(captured[0], CLEAR);
    EXPECT_EQ(captured[WIDTH * HEIGHT - 1], CLEAR);
}

}  // namespace

// Seen from the camera of its image, a model beyond its impostor distance
// shows as its quad, and the quad shows what the model drawn there shows:
// the gallows stands upright and unmirrored (its stem on the bar's +x end),
// the cleared texels around it let the scene through (the image's material
// tests its alpha), the quad has its size and place, inside it the colour
// holds, and a haze reaches the quad as it reaches the model, none of it
// drawn into the image.
// Tolerance: pixels within 2 pixels of the model's outline are left out
// (the image has 32 x 32 texels for the 24 x 80 box, filtered up about
// twice on screen, so its outline is blocky and blurred). Every other pixel
// is within 16/255 of the model's in every channel: without haze they
// agree exactly; under the haze the quad, square to the camera through the
// origin, lies at other depths than the model's upright plane and takes up
// to 10/255 other haze.
TEST_F(ModelGl, AnImpostorShowsWhatTheModelShowsFromItsCamera) {
    // The window at depth 320: the model spans about -70..10 there.
    constexpr float WINDOW_DEPTH = 320, WINDOW_BOTTOM = -76, WINDOW_HEIGHT = 90;
    // A pixel differing from the clear colour by more than DRAWN is drawn.
    constexpr int DRAWN = 24, IMPOSTOR_TOLERANCE = 16, MARGIN = 2;
    MdlImpostorReset();
    HModel tee = Make("tee.mdl");
    ASSERT_TRUE(ModelIsLoaded(tee));
    ModelInst* inst = ModelInstFrom(tee);
    ASSERT_NE(inst->m_impostorId, 0u) << "the loader kept no impostor";
    // The camera of angle 1 looks at the model's face from its side.
    const uint32_t angle = 1;
    const MdlImpostorImageJob job = MdlImpostorJob(MdlImpostorTargetSet(inst->m_impostorId), angle);
    // The viewer stands at the camera and looks where it looks; the view's
    // window is moved down onto the model.
    const V3 eye = {job.camera[0], job.camera[1], job.camera[2]}, target = {0, 0, -MODEL_IMPOSTOR_EYE_DROP};
    auto frame = [&](uint32_t animateFlags, std::vector<HGrModel>* queue) {
        const V3 dir = Normalize(target - eye);
        ModelViewSet(eye.x, eye.y, eye.z, dir.x, dir.y, dir.z);
        queue->clear();
        ModelAnimate(tee, 0.0f, queue, animateFlags);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        // The core's far plane is the window's depth: carried out to DEPTH.
        const float s = DEPTH / WINDOW_DEPTH;
        const float window[4] = {-s * WINDOW_HEIGHT * WIDTH / HEIGHT / 2, s * WINDOW_BOTTOM,
                                 s * WINDOW_HEIGHT * WIDTH / HEIGHT / 2, s * (WINDOW_BOTTOM + WINDOW_HEIGHT)};
        GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, window, DEPTH);
        const Coord3f e = {eye.x, eye.y, eye.z}, t = {target.x, target.y, target.z}, up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &e, &t, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        for (HGrModel m : *queue)
            GrModelSetFrustum(m);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, (uint32_t)queue->size(), queue->data(), 0);
        std::vector<uint32_t> pixels(WIDTH * HEIGHT);
        const Coord2u size = {WIDTH, HEIGHT};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    };
    // Haze reaches the model and its quad alike, and none of it is drawn
    // into the image: the hazy row renders its image under the haze.
    // At half alpha the model and its quad both blend with the scene by
    // half: the cross-fade shows no jump.
    const struct {
        const char* name;
        uint32_t color;
        float start, end;
        uint32_t alpha;
        uint32_t inside;  // the model's colour without haze
    } hazes[] = {{"hazy", 0xFF808080u, 200.0f, 500.0f, 255, 0xFFC87828u},
                 {"clear", 0, 0.0f, 0.0f, 255, 0xFFC87828u},
                 {"half alpha", 0, 0.0f, 0.0f, 128, 0xFF6C4C2Cu}};
    for (const auto& h : hazes) {
        SCOPED_TRACE(h.name);
        GrDeviceSetHaze(device, &h.color, h.start, h.end);
        ModelSetAlphaValue(tee, h.alpha, 1);
        ModelSetAlphaValue(tee, h.alpha, 0);
        std::vector<HGrModel> queue;
        const std::vector<uint32_t> model = frame(0, &queue);
        ASSERT_EQ(queue, std::vector<HGrModel>{inst->grModel});

        ModelImpostorsInitialize(true);
        const std::vector<uint32_t> impostor = frame(MODEL_ANIMATE_NO_IMPOSTOR_FADE, &queue);
        ASSERT_EQ(queue, std::vector<HGrModel>{MdlImpostorQuad(inst->m_impostorId)});
        EXPECT_TRUE(MdlImpostorAvailable(MdlImpostorTargetSet(inst->m_impostorId), angle));
        ModelImpostorsShutdown();

        auto isModel = [&](int x, int y) { return Distance(model[y * WIDTH + x], CLEAR) > DRAWN; };
        uint32_t inside = 0, outside = 0, wrong = 0, hazed = 0;
        for (int y = MARGIN; y + MARGIN < (int)HEIGHT; ++y)
            for (int x = MARGIN; x + MARGIN < (int)WIDTH; ++x) {
                const bool here = isModel(x, y);
                bool uniform = true;
                for (int dy = -MARGIN; dy <= MARGIN; ++dy)
                    for (int dx = -MARGIN; dx <= MARGIN; ++dx)
                        uniform = uniform && isModel(x + dx, y + dy) == here;
                if (!uniform)
                    continue;
                (here ? inside : outside) += 1;
                const uint32_t a = model[y * WIDTH + x], b = impostor[y * WIDTH + x];
                hazed += here && Distance(a, h.inside) > DRAWN;
                if (Distance(a, b) > IMPOSTOR_TOLERANCE && ++wrong <= 8)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): the impostor 0x" << std::hex << b
                                  << ", the model 0x" << a;
            }
        EXPECT_EQ(wrong, 0u);
        // The model's inside is compared, not just the scene around it, and
        // the haze shows on it; without haze it shows its colour, at half
        // alpha halfway to the scene's.
        EXPECT_GT(inside, 40u);
        EXPECT_GT(outside, 1000u);
        EXPECT_EQ(hazed > 0, h.end > 0) << hazed;
    }
    const uint32_t none = 0;
    GrDeviceSetHaze(device, &none, 0, 0);
    ModelViewSet(0, 0, 0, -1, 0, 0);
}
