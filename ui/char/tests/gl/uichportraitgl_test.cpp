// A card's portrait drawn into its render target on the OpenGL device,
// beside a picture composed from the card's region art and the numpy
// rasteriser of the model tests (engine/model/tests/gl/mdlglcharacter.py),
// which draws the Python combiner's model of the composed character under
// the portrait's camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grpendingint.h"
#include "engine/gr/grtex.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/tests/mdlglpicture.h"
#include "ui/char/uichmodel.h"
#include "ui/char/uichportrait.h"

namespace {

constexpr uint32_t SIZE = UI_CHPORTRAIT_SIZE;
// The rasteriser's clear colour, where no triangle lies.
constexpr uint32_t CLEAR = 0xFF102030;
constexpr uint32_t ART = 164406, ART_UPPER = 0xFF3060C0, ART_LOWER = 0xFFD0C040;
constexpr int TOLERANCE = 3;
// The portrait's square perspective, as a horizontal field of view.
constexpr float FOV = 0.21055f, DEPTH = 1000;
// The character stands off the portrait's middle and high, so its panel's
// side and lower edges cross the picture.
constexpr float AT[3] = {14, 0, -55};
constexpr float LIGHT[3] = {0.3f, -0.8f, 0.5f}, AMBIENT = 0.3f, DIFFUSE = 0.6f;

HModel s_model = nullptr;

int Distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)));
    return worst;
}

// The scene model over the real model module, its composite standing in as
// the composed character's model the test made.
UiChModelServices Services() {
    UiChModelServices s = {};
    s.compositePlayerCreate = [](uint32_t, uint32_t, uint32_t, const float*, UiChHandle* model, float*) {
        *model = (UiChHandle)s_model;
        return (UiChHandle)s_model;
    };
    s.modelIsLoaded = [](UiChHandle m) { return ModelIsLoaded((HModel)m) != 0; };
    s.modelFindAttachPoints = [](UiChHandle m, uint32_t key, TArray<Coord3f>* p, TArray<Coord3f>* d) {
        ModelFindAttachPoints((HModel)m, key, p, d);
    };
    s.modelAnimate = [](UiChHandle m, float seconds, std::vector<UiChHandle>* out) {
        std::vector<HGrModel> queue;
        ModelAnimate((HModel)m, seconds, &queue, 0);
        // The animation step lends its models; the scene model keeps its own.
        for (HGrModel q : queue)
            out->push_back(HandleDuplicate(q));
    };
    s.grModelDuplicate = [](UiChHandle h) { return (UiChHandle)HandleDuplicate(h); };
    s.grModelClose = [](UiChHandle h) { HandleClose(h); };
    return s;
}

class UiCharPortraitGl : public GlCoreTest {
protected:
    struct Expected {
        uint32_t argb;
        bool edge;
    };

    UiCharPortraitGl() : GlCoreTest(SIZE, SIZE) {}

    // The rasteriser's pictures: under the portrait's camera, and under
    // cameras a portrait must not use.
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "uichar_portrait_gl-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        for (const Camera& cam : Cameras()) {
            char numbers[512];
            std::snprintf(numbers, sizeof numbers,
                          "%u %u %.9g %g %.9g %.9g %.9g %.9g %.9g %.9g %g %g %g %g %g %g %g %g %g %g %g", SIZE, SIZE,
                          FOV, DEPTH, cam.eye.x, cam.eye.y, cam.eye.z, cam.target.x, cam.target.y, cam.target.z,
                          0.0, 0.0, -1.0, AT[0], AT[1], AT[2], LIGHT[0], LIGHT[1], LIGHT[2], AMBIENT,
                          DIFFUSE);
            const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                        "/engine/model/tests/gl/mdlglcharacter.py' '" + TQ_SOURCE_DIR + "' '" +
                                        s_folder + "/" + cam.name + "' " + numbers +
                                        " char-body.mdl char-head.mdl char-blade.mdl char-boots.mdl";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
        char colours[64];
        std::snprintf(colours, sizeof colours, " %06x %06x", ART_UPPER & 0xFFFFFF, ART_LOWER & 0xFFFFFF);
        const std::string art = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                "/ui/char/tests/gl/uichportraitart.py' '" + TQ_SOURCE_DIR + "' '" + s_folder +
                                "/art.dds'" + colours;
        ASSERT_EQ(std::system(art.c_str()), 0) << art;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    struct Camera {
        std::string name;
        Coord3f eye, target;
    };
    // The portrait's camera without a portrait point, written out: from
    // (0, 77.07708, 27.727728) above (0, 0, -60), up -z; and two it must not
    // be.
    static std::vector<Camera> Cameras() {
        return {{"portrait", {0, 77.07708f, -32.272272f}, {0, 0, -60}},
                // The offset's height the wrong way: the eye below the point.
                {"eye-offset", {0, 77.07708f, -87.727728f}, {0, 0, -60}},
                {"target", {-3, 77.07708f, -28.272272f}, {-3, 0, -56}}};
    }

    void SetUp() override {
        // The default archive is chosen outside the core's property context.
        m_dir = std::filesystem::temp_directory_path() / ("tqportraitgl-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        const std::string path = (m_dir / "Tq.dat").string();
        const std::u16string wide(path.begin(), path.end());
        int error = 0;
        m_archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        ArchiveSetDefault(m_archive);
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        WriteArt();
        m_services = Services();
        UiChModelSetServices(&m_services);
    }
    void TearDown() override {
        if (m_character)
            m_character->Release();
        HandleCloseSafe(s_model);
        s_model = nullptr;
        UiChModelSetServices(nullptr);
        ModelShutdown();
        GlCoreTest::TearDown();
        if (m_archive)
            HandleClose(m_archive);
        std::filesystem::remove_all(m_dir);
    }

    void WriteArt() {
        std::ifstream in(s_folder + "/art.dds", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        char16_t name[3];
        FileIdToName(ART, name);
        int error = 0;
        HFile file = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_TRUNCATE, &error);
        ASSERT_TRUE(file) << error;
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }

    static std::vector<Expected> ReadExpected(const std::string& camera) {
        std::vector<Expected> image;
        std::ifstream in(s_folder + "/" + camera + "/expected.txt");
        std::string argb;
        int edge = 0;
        while (in >> argb >> edge)
            image.push_back({(uint32_t)std::stoul(argb, nullptr, 16), edge != 0});
        return image;
    }
    static std::u16string Path(const std::string& name) {
        const std::string p = s_folder + "/portrait/" + name;
        return std::u16string(p.begin(), p.end());
    }

    // The character as the select stands it: its composite's model, one
    // animation step taken.
    UiChModel* Character() {
        const std::u16string skeleton = Path("char.mdl");
        s_model = ModelCreateComposite(skeleton.c_str(), AT, MODEL_FLAG_MATERIALS_TESTED, nullptr);
        std::vector<std::u16string> names;
        for (const char* p : {"gl-char-body.mdl", "gl-char-head.mdl", "gl-char-blade.mdl", "gl-char-boots.mdl"})
            names.push_back(Path(p));
        ModelGlSetParts(s_model, names);
        EXPECT_TRUE(ModelIsLoaded(s_model));
        auto* character = new UiChModel;
        character->AddRef();
        character->SetAppearance(0);
        character->UpdateAnimation(1.0f, nullptr);
        EXPECT_EQ(character->Models().size(), 1u);
        m_character = character;
        return character;
    }

    std::vector<uint32_t> TargetPixels(HGrTexture target) {
        std::vector<uint32_t> pixels(SIZE * SIZE);
        const Coord2u size = {SIZE, SIZE};
        GrDeviceSetRenderTargetTexture(device, target, 0);
        GrDeviceCapture(device, 0, &size, pixels.data());
        GrDeviceSetRenderTargetTexture(device, nullptr, 1);
        return pixels;
    }

    std::filesystem::path m_dir;
    HArchive m_archive = nullptr;
    UiChModel* m_character = nullptr;
    UiChModelServices m_services = {};
    static inline std::string s_folder;
};

// The portrait: the character where the rasteriser puts it under the
// portrait's camera, the region art around it the right way up. The
// pictures of a camera moved off the portrait's eye offset and of one
// looking at another point are missed.
TEST_F(UiCharPortraitGl, APortraitIsTheCharacterOverItsRegionArtUnderThePortraitsCamera) {
    const uint8_t white[3] = {255, 255, 255};
    HGrLight light = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, DIFFUSE));
    const Coord3f direction = {LIGHT[0], LIGHT[1], LIGHT[2]};
    GrLightSetDirection(light, &direction, 0);
    GrLightSetAmbient(light, white, AMBIENT);

    UiCharPortraits portraits;
    ASSERT_TRUE(portraits.Create());
    HGrModel background = Keep(UiCharPortraitCreateBackground(ART));
    ASSERT_TRUE(background);
    UiChModel* character = Character();
    // The art is read in the background; the frames' ends bring it in.
    char16_t name[3];
    FileIdToName(ART, name);
    HGrTexture art = Keep(GrTextureCreateFromFile(name, 0));
    for (int frame = 0; frame < 100 && !GrTextureIsReady(art); ++frame) {
        GrDeviceEndFrame(device);
        GrTextureEndFrame();
    }
    ASSERT_TRUE(GrTextureIsReady(art));
    const uint32_t target = portraits.Next();
    EXPECT_EQ(target, 0u);
    UiCharPortraitRender(portraits.Target(target), character, background, nullptr);
    const std::vector<uint32_t> drawn = TargetPixels(portraits.Target(target));
    GrDeviceEndFrame(device);
    // The other targets hold no portrait.
    EXPECT_NE(TargetPixels(portraits.Target(1)), drawn);
    GrDeviceEndFrame(device);

    for (const Camera& cam : Cameras()) {
        SCOPED_TRACE(cam.name);
        const std::vector<Expected> expected = ReadExpected(cam.name);
        ASSERT_EQ(expected.size(), (size_t)SIZE * SIZE);
        const bool matches = cam.name == "portrait";
        uint32_t wrong = 0, figure = 0, art = 0;
        for (uint32_t i = 0; i < SIZE * SIZE; ++i) {
            const uint32_t y = i / SIZE;
            // Where no triangle lies the art shows; its two halves meet
            // between rows 63 and 64, blended there.
            const bool bare = expected[i].argb == CLEAR;
            if (expected[i].edge || (bare && (y == 63 || y == 64)))
                continue;
            const uint32_t want = bare ? (y < 64 ? ART_UPPER : ART_LOWER) : expected[i].argb;
            (bare ? art : figure) += 1;
            if (Distance(drawn[i], want) <= TOLERANCE)
                continue;
            if (++wrong <= 8 && matches)
                ADD_FAILURE() << "pixel (" << i % SIZE << ", " << y << "): 0x" << std::hex << drawn[i]
                              << ", composed 0x" << want;
        }
        if (matches) {
            // Both the character and the art are held, not only outlines.
            EXPECT_GT(figure, 2000u);
            EXPECT_GT(art, 2000u);
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_GT(wrong, 200u);
        }
    }
}

}  // namespace
