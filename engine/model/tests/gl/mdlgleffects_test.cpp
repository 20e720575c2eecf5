// The world's effect props drawn through ModelAnimate on the OpenGL device
// on a fixed clock, beside the pictures mdlgleffects.py rasterises with
// numpy: the smoking post in a wind, its banner stepped by the effects'
// reference cloth and its smoke by the reference cloud, driven from the
// file's parameters and the effects' generator under the same seed; and
// the lantern post's banner carried by its swaying bone, the bone posed by
// the animation model; and the smoking post's spark and its vane's streak,
// by the reference lightning and streak emitter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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
#include "engine/model/tests/mdlglpicture.h"
#include "tests/support/testarchive.h"

// The helpers are the fixture's own: the folder's tests build as one unit.
class ModelGlEffects : public GlCoreTest {
protected:
    static constexpr uint32_t W = 200, H = 250;
    static constexpr uint32_t CLEAR = 0xFF102030;
    static constexpr float FOV = 0.9f, DEPTH = 1000.0f;
    static constexpr int TOLERANCE = 3;
    // The camera stands before the banner's front (-y), above the arm,
    // and looks down past the post's top, where the smoke rises, onto the
    // banner hanging below the arm; z grows downwards.
    static constexpr float EYE[3] = {45, -100, -112}, TARGET[3] = {32, 12, -66}, UP[3] = {0, 0, -1};
    // The lantern's banner is seen from its front (+y), from below.
    static constexpr float LANTERN_EYE[3] = {30, 150, 60}, LANTERN_TARGET[3] = {25, 5, -60};
    // The spark and the vane are seen from above, the vane's circle nearly
    // face on, the spark across the picture.
    static constexpr float SPARK_EYE[3] = {36, -10, -145}, SPARK_TARGET[3] = {36, 12.5f, -90};
    static constexpr float AT[3] = {10, 5, 0};
    // A wind towards the camera swings the banner out from under the arm
    // (to about 40 degrees against its weight), its front still to the
    // camera.
    static constexpr float WIND[3] = {0, -300, 0};
    // The effects' generator is seeded before the model is made; every
    // update is 5000 ticks (the cloth steps at each, the cloud too).
    static constexpr uint32_t SEED = 7, TICKS = 5000;
    // The smoke is captured later than the lantern's banner, whose bone
    // starts to spin after 40000 ticks.
    static constexpr int SMOKE_FRAMES[2] = {6, 12}, LANTERN_FRAMES[2] = {4, 7};
    // Under the seed a bolt is alive at both: one fires every half second
    // and lives 0.1 to 0.2 s.
    static constexpr int SPARK_FRAMES[2] = {8, 18};
    // Colours of the post's, the banner's and the smoke's flat textures.
    static constexpr uint32_t POST = 0xFF3CA0DC, BANNER = 0xFFC87828, SMOKE = 0xFFE8E0D0;
    // The spark's and the streak's.
    static constexpr uint32_t SPARK = 0xFFF0E050, TRAIL = 0xFF50D070;

    using Expected = ModelGlExpected;

    ModelGlEffects() : GlCoreTest(W, H) {}

    // The model's files first; the pictures once the test has expanded
    // the model (the order of the banner's vertices is taken from it).
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_gl_effects-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        ASSERT_EQ(std::system(Command().c_str()), 0) << Command();
    }
    static std::string Command() {
        std::string numbers = std::to_string(W) + " " + std::to_string(H);
        for (float v : {FOV, DEPTH})
            numbers += " " + Number(v);
        for (const float* v : {EYE, TARGET, LANTERN_EYE, LANTERN_TARGET, SPARK_EYE, SPARK_TARGET, UP, AT, WIND})
            numbers += " " + Number(v[0]) + " " + Number(v[1]) + " " + Number(v[2]);
        numbers += " " + std::to_string(SEED) + " " + std::to_string(TICKS);
        for (int frame :
             {SMOKE_FRAMES[0], SMOKE_FRAMES[1], LANTERN_FRAMES[0], LANTERN_FRAMES[1], SPARK_FRAMES[0], SPARK_FRAMES[1]})
            numbers += " " + std::to_string(frame);
        return std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR + "/engine/model/tests/gl/mdlgleffects.py' '" +
               TQ_SOURCE_DIR + "' '" + s_folder + "' " + numbers;
    }
    static std::string Number(float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.9g", v);
        return text;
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
            (name == "smoke.bin" ? m_modelId : name == "spark.bin" ? m_sparkId : m_lanternId) = id;
        }
        ASSERT_NE(m_modelId, 0u);
        ASSERT_NE(m_lanternId, 0u);
        ASSERT_NE(m_sparkId, 0u);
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
        return ModelGlReadExpected(s_folder + "/" + name);
    }
    static uint32_t Count(const std::vector<Expected>& picture, uint32_t argb) {
        uint32_t n = 0;
        for (const Expected& e : picture)
            n += !e.edge && e.argb == argb;
        return n;
    }
    static uint32_t Wrong(const std::vector<uint32_t>& captured, const std::vector<Expected>& expected, bool report) {
        return ModelGlWrong(captured, expected, W, TOLERANCE, report);
    }

    std::vector<uint32_t> Draw(HModel m, float seconds, const float* eye, const float* target) {
        return ModelGlDraw(device, {W, H, FOV, DEPTH, eye, target, UP, CLEAR}, m, seconds);
    }

    // The model made from the archive, updated frame by frame to the later
    // frame; the two frames' pictures.
    std::vector<std::vector<uint32_t>> Frames(uint32_t id, const int frames[2], const float* eye, const float* target) {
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
            std::vector<uint32_t> pixels = Draw(m, (float)TICKS / 100000.0f, eye, target);
            if (frame == frames[0] || frame == frames[1])
                captured.push_back(std::move(pixels));
        }
        return captured;
    }

    struct Least {
        uint32_t argb, pixels;
    };
    // Each of the two `captured` frames equals its picture
    // "<name>-<frame>.txt", which shows more than `least` pixels of each
    // colour inside its outlines, and is more than 20 pixels off the other
    // frame's picture and off each broken one "<folder>/<name>-<frame>.txt".
    void CheckFrames(const std::vector<std::vector<uint32_t>>& captured, const int frames[2], const std::string& name,
                     std::initializer_list<Least> least, std::initializer_list<const char*> broken) {
        ASSERT_EQ(captured.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const std::string frame = std::to_string(frames[k]);
            SCOPED_TRACE("frame " + frame);
            const std::vector<Expected> own = ReadExpected(name + "-" + frame + ".txt");
            ASSERT_EQ(own.size(), (size_t)W * H);
            for (const Least& l : least)
                EXPECT_GT(Count(own, l.argb), l.pixels) << std::hex << l.argb;
            EXPECT_EQ(Wrong(captured[k], own, true), 0u);
            std::vector<std::string> others = {name + "-" + std::to_string(frames[1 - k]) + ".txt"};
            for (const char* folder : broken)
                others.push_back(std::string(folder) + "/" + name + "-" + frame + ".txt");
            for (const std::string& file : others) {
                SCOPED_TRACE(file);
                const std::vector<Expected> other = ReadExpected(file);
                ASSERT_EQ(other.size(), (size_t)W * H);
                EXPECT_GT(Wrong(captured[k], other, false), 20u);
            }
        }
    }

    static inline std::string s_folder;
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
    uint32_t m_modelId = 0, m_lanternId = 0, m_sparkId = 0;
    std::vector<HModel> m_models;
};

// The wind swings the banner out under the arm; the smoke rises from the
// post's top.
// Each captured frame equals its own picture, and differs from the other
// frame's, from the picture with the banner never stepped and from the one
// without smoke.
TEST_F(ModelGlEffects, TheSmokingPostsBannerAndSmokeMatchTheEffectModels) {
    IGrFxRandomSeed(SEED);
    ModelSetWind(WIND[0], WIND[1], WIND[2]);
    const std::vector<std::vector<uint32_t>> captured = Frames(m_modelId, SMOKE_FRAMES, EYE, TARGET);
    // The banner and the smoke are compared inside, not only at their
    // outlines: the framing keeps the post's top, the banner's front and the
    // smoke in view.
    CheckFrames(captured, SMOKE_FRAMES, "expected", {{POST, 500}, {BANNER, 3000}, {SMOKE, 100}},
                {"unswayed", "smokeless"});
}

// The lantern post's banner on its swaying bone, no wind: the bone turns
// the locked row and the banner follows. Each frame equals its picture (the
// bone posed by the animation model, the loop's seam smoothed) and differs
// from the other frame's and from the banner left unstepped.
TEST_F(ModelGlEffects, TheLanternsBannerSwaysWithItsBone) {
    const std::vector<std::vector<uint32_t>> captured =
        Frames(m_lanternId, LANTERN_FRAMES, LANTERN_EYE, LANTERN_TARGET);
    CheckFrames(captured, LANTERN_FRAMES, "lantern", {{BANNER, 800}}, {"unswayed"});
}

// The smoking post's spark arcs from its top to the arm's end and its vane
// turning over the top trails a streak from tip to tip. Each frame equals
// its picture: the bolts from the seeded generator (their ends, lifetimes,
// jitter and the order they fire in), the streak's ribbon from the tips'
// places update by update. Each differs from the other frame's and from
// the pictures without the spark or without the streak.
TEST_F(ModelGlEffects, TheSmokingPostsSparkAndVaneStreakMatchTheEffectModels) {
    IGrFxRandomSeed(SEED);
    const std::vector<std::vector<uint32_t>> captured = Frames(m_sparkId, SPARK_FRAMES, SPARK_EYE, SPARK_TARGET);
    CheckFrames(captured, SPARK_FRAMES, "spark", {{POST, 500}, {SPARK, 100}, {TRAIL, 100}},
                {"sparkless", "trailless"});
}
