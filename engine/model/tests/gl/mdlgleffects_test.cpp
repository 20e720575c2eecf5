// The world's effect props drawn through ModelAnimate on the OpenGL device
// on a fixed clock, beside the pictures mdlgleffects.py rasterises with
// numpy: the smoking post in a wind, its banner stepped by the effects'
// reference cloth and its smoke by the reference cloud, driven from the
// file's parameters and the effects' generator under the same seed; and
// the lantern post's banner carried by its swaying bone, the bone posed by
// the animation model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfx.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "tests/support/testarchive.h"

// The helpers are the fixture's own: the folder's tests build as one unit.
class ModelGlEffects : public GlCoreTest {
protected:
    static constexpr uint32_t W = 200, H = 250;
    static constexpr uint32_t CLEAR = 0xFF102030;
    static constexpr float FOV = 0.9f, DEPTH = 1000.0f;
    static constexpr int TOLERANCE = 3;
    // The camera stands before the banner's front (+y), a little below
    // the post, and looks up between the banner and the smoke; z grows
    // downwards.
    static constexpr float EYE[3] = {30, 150, 60}, TARGET[3] = {25, 5, -60}, UP[3] = {0, 0, -1};
    static constexpr float AT[3] = {10, 5, 0};
    // A wind towards the camera: the banner stands on its locked row (the
    // lowest) and the wind bends it over.
    static constexpr float WIND[3] = {0, 600, 0};
    // The effects' generator is seeded before the model is made; every
    // update is 5000 ticks (the cloth steps at each, the cloud too).
    static constexpr uint32_t SEED = 7, TICKS = 5000;
    // The smoke is captured later than the lantern's banner, whose bone
    // starts to spin after 40000 ticks.
    static constexpr int SMOKE_FRAMES[2] = {6, 12}, LANTERN_FRAMES[2] = {4, 7};
    // Colours of the banner's and the smoke's flat textures.
    static constexpr uint32_t BANNER = 0xFFC87828, SMOKE = 0xFFE8E0D0;

    struct Expected {
        uint32_t argb;
        bool edge;
    };

    ModelGlEffects() : GlCoreTest(W, H) {}

    // The model's files first; the pictures once the test has expanded
    // the model (the order of the banner's vertices is taken from it).
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_gl_effects-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        ASSERT_EQ(std::system(Command().c_str()), 0) << Command();
    }
    static std::string Command() {
        char numbers[512];
        std::snprintf(numbers, sizeof numbers,
                      "%u %u %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %u %u %d %d %d %d", W, H, FOV, DEPTH,
                      EYE[0], EYE[1], EYE[2], TARGET[0], TARGET[1], TARGET[2], UP[0], UP[1], UP[2], AT[0], AT[1], AT[2],
                      WIND[0], WIND[1], WIND[2], SEED, TICKS, SMOKE_FRAMES[0], SMOKE_FRAMES[1], LANTERN_FRAMES[0],
                      LANTERN_FRAMES[1]);
        return std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/engine/model/tests/gl/mdlgleffects.py' '" +
               TQ_SOURCE_DIR + "' '" + s_folder + "' " + numbers;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    // The model and its textures are archive files, as the world ships
    // them; the model is expanded there as a download would be. The
    // default archive is set outside the device's interactive context.
    void SetUp() override {
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        std::ifstream list(s_folder + "/archive.txt");
        uint32_t id = 0;
        std::string name;
        while (list >> id >> name) {
            std::ifstream in(s_folder + "/" + name, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            ASSERT_FALSE(bytes.empty()) << name;
            int error = 0;
            HFile f = FileOpenArchive(m_archive, id, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(f) << name;
            FileWrite(f, bytes.data(), (uint32_t)bytes.size());
            HandleClose(f);
            // Each model is expanded as a download would be, and the
            // expanded file put beside it for the pictures.
            const size_t dot = name.rfind(".bin");
            if (dot == std::string::npos)
                continue;
            ASSERT_TRUE(MdlBloat(id, bytes.data(), (uint32_t)bytes.size(), nullptr)) << name;
            std::vector<uint8_t> full;
            ASSERT_TRUE(TestArchiveRead(m_archive, id, 2, &full)) << name;
            std::ofstream(s_folder + "/" + name.substr(0, dot) + "-full.bin", std::ios::binary)
                .write((const char*)full.data(), (std::streamsize)full.size());
            (name == "smoke.bin" ? m_modelId : m_lanternId) = id;
        }
        ASSERT_NE(m_modelId, 0u);
        ASSERT_NE(m_lanternId, 0u);
        ASSERT_EQ(std::system(Command().c_str()), 0) << Command();
        GlCoreTest::SetUp();
    }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        ModelSetWind(0, 0, 0);
        ModelShutdown();
        GlCoreTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
    }

    static std::vector<Expected> ReadExpected(const std::string& name) {
        std::vector<Expected> image;
        std::ifstream in(s_folder + "/" + name);
        std::string argb;
        int edge = 0;
        while (in >> argb >> edge)
            image.push_back({(uint32_t)std::stoul(argb, nullptr, 16), edge != 0});
        return image;
    }
    static int Distance(uint32_t a, uint32_t b) {
        int worst = 0;
        for (int shift = 0; shift < 24; shift += 8)
            worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
        return worst;
    }
    static uint32_t Count(const std::vector<Expected>& picture, uint32_t argb) {
        uint32_t n = 0;
        for (const Expected& e : picture)
            n += !e.edge && e.argb == argb;
        return n;
    }
    // Pixels away from the picture's edges further than the tolerance.
    static uint32_t Wrong(const std::vector<uint32_t>& captured, const std::vector<Expected>& expected, bool report) {
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < W * H; ++i) {
            if (expected[i].edge || Distance(captured[i], expected[i].argb) <= TOLERANCE)
                continue;
            if (++wrong <= 8 && report)
                ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): 0x" << std::hex << captured[i]
                              << ", the model's 0x" << expected[i].argb;
        }
        return wrong;
    }

    std::vector<uint32_t> Draw(HModel m, float seconds) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, FOV, DEPTH, (float)W / (float)H,
                                  GR_PERSPECTIVE_HORIZONTAL);
        const Coord3f eye = {EYE[0], EYE[1], EYE[2]}, target = {TARGET[0], TARGET[1], TARGET[2]},
                      up = {UP[0], UP[1], UP[2]};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        std::vector<HGrModel> queue;
        ModelAnimate(m, seconds, &queue, 0);
        for (HGrModel q : queue)
            GrModelSetFrustum(q);
        GrDeviceClear(device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
        GrDeviceRenderModels(device, (uint32_t)queue.size(), queue.data(), 0);
        std::vector<uint32_t> pixels(W * H);
        const Coord2u size = {W, H};
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }

    // The model made from the archive, updated frame by frame to the later
    // frame; the two frames' pictures.
    std::vector<std::vector<uint32_t>> Frames(uint32_t id, const int frames[2]) {
        char16_t name[3];
        FileIdToName(id, name);
        HModel m = ModelCreate(name, AT, MODEL_FLAG_MATERIALS_TESTED, nullptr);
        m_models.push_back(m);
        std::vector<std::vector<uint32_t>> captured;
        if (!m || !ModelIsLoaded(m)) {
            ADD_FAILURE() << "model not loaded";
            return captured;
        }
        for (int frame = 1; frame <= frames[1]; ++frame) {
            std::vector<uint32_t> pixels = Draw(m, (float)TICKS / 100000.0f);
            if (frame == frames[0] || frame == frames[1])
                captured.push_back(std::move(pixels));
        }
        return captured;
    }

    static inline std::string s_folder;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
    uint32_t m_modelId = 0, m_lanternId = 0;
    std::vector<HModel> m_models;
};

// The wind bends the banner over; the smoke rises from the post's top.
// Each captured frame equals its own picture, and differs from the other
// frame's, from the picture with the banner never stepped and from the one
// without smoke.
TEST_F(ModelGlEffects, TheSmokingPostsBannerAndSmokeMatchTheEffectModels) {
    IGrFxRandomSeed(SEED);
    ModelSetWind(WIND[0], WIND[1], WIND[2]);
    const std::vector<std::vector<uint32_t>> captured = Frames(m_modelId, SMOKE_FRAMES);
    ASSERT_EQ(captured.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const std::string frame = std::to_string(SMOKE_FRAMES[k]);
        SCOPED_TRACE("frame " + frame);
        const std::vector<Expected> own = ReadExpected("expected-" + frame + ".txt");
        const std::vector<Expected> other =
            ReadExpected("expected-" + std::to_string(SMOKE_FRAMES[1 - k]) + ".txt");
        const std::vector<Expected> unswayed = ReadExpected("unswayed/expected-" + frame + ".txt");
        const std::vector<Expected> smokeless = ReadExpected("smokeless/expected-" + frame + ".txt");
        ASSERT_EQ(own.size(), (size_t)W * H);
        ASSERT_EQ(other.size(), (size_t)W * H);
        ASSERT_EQ(unswayed.size(), (size_t)W * H);
        ASSERT_EQ(smokeless.size(), (size_t)W * H);
        // The banner and the smoke are compared inside, not only at their
        // outlines (the post is seen nearly edge-on).
        EXPECT_GT(Count(own, BANNER), 800u);
        EXPECT_GT(Count(own, SMOKE), 20u);
        EXPECT_EQ(Wrong(captured[k], own, true), 0u);
        EXPECT_GT(Wrong(captured[k], other, false), 20u);
        EXPECT_GT(Wrong(captured[k], unswayed, false), 20u);
        EXPECT_GT(Wrong(captured[k], smokeless, false), 20u);
    }
}

// The lantern post's banner on its swaying bone, no wind: the bone turns
// the locked row and the banner follows. Each frame equals its picture (the
// bone posed by the animation model, the loop's seam smoothed) and differs
// from the other frame's and from the banner left unstepped.
TEST_F(ModelGlEffects, TheLanternsBannerSwaysWithItsBone) {
    const std::vector<std::vector<uint32_t>> captured = Frames(m_lanternId, LANTERN_FRAMES);
    ASSERT_EQ(captured.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const std::string frame = std::to_string(LANTERN_FRAMES[k]);
        SCOPED_TRACE("frame " + frame);
        const std::vector<Expected> own = ReadExpected("lantern-" + frame + ".txt");
        const std::vector<Expected> other = ReadExpected("lantern-" + std::to_string(LANTERN_FRAMES[1 - k]) + ".txt");
        const std::vector<Expected> unswayed = ReadExpected("unswayed/lantern-" + frame + ".txt");
        ASSERT_EQ(own.size(), (size_t)W * H);
        ASSERT_EQ(other.size(), (size_t)W * H);
        ASSERT_EQ(unswayed.size(), (size_t)W * H);
        EXPECT_GT(Count(own, BANNER), 800u);
        EXPECT_EQ(Wrong(captured[k], own, true), 0u);
        EXPECT_GT(Wrong(captured[k], other, false), 20u);
        EXPECT_GT(Wrong(captured[k], unswayed, false), 20u);
    }
}
