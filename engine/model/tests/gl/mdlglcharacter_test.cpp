// A composed character drawn through ModelAnimate on the OpenGL device,
// beside the picture mdlglcharacter.py rasterises with numpy from the
// Python model of the part combiner: the client's combination must show
// every part where the model puts it, the neck welded shut.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/tests/mdlglpicture.h"

// The helpers are the fixture's own: the folder's tests build as one unit.
class ModelGlCharacter : public GlCoreTest {
protected:
    static constexpr uint32_t W = 120, H = 160;
    static constexpr uint32_t CLEAR = 0xFF102030;
    static constexpr float FOV = 0.9f, DEPTH = 1000.0f;
    // Every pixel away from a triangle's edge within 3/255 in every channel.
    static constexpr int TOLERANCE = 3;
    // The camera stands before the character's face (-y), a little to its
    // right, and looks at its middle; z grows downwards.
    static constexpr float EYE[3] = {40, -140, -80}, TARGET[3] = {10, 5, -65}, UP[3] = {0, 0, -1};
    static constexpr float AT[3] = {10, 5, 0};
    // A white directional light from the camera's side, the faces lit to
    // about 0.79 (ambient 0.3, diffuse 0.6 by the cosine 0.81).
    static constexpr float LIGHT[3] = {0.3f, 0.8f, 0.5f}, AMBIENT = 0.3f, DIFFUSE = 0.6f;

    using Expected = ModelGlExpected;

    ModelGlCharacter() : GlCoreTest(W, H) {}

    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_gl_composed-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        char numbers[512];
        std::snprintf(numbers, sizeof numbers, "%u %u %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g %g", W,
                      H, FOV, DEPTH, EYE[0], EYE[1], EYE[2], TARGET[0], TARGET[1], TARGET[2], UP[0], UP[1], UP[2],
                      AT[0], AT[1], AT[2], LIGHT[0], LIGHT[1], LIGHT[2], AMBIENT, DIFFUSE);
        // The first part to bring a seam gives its vertices: the head
        // first, the body's neck is pulled in to the head's corners.
        for (const char* order : {" char-body.mdl char-head.mdl", " char-head.mdl char-body.mdl"}) {
            const std::string out = s_folder + (order[6] == 'h' ? "/head-first" : "");
            std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                  "/engine/model/tests/gl/mdlglcharacter.py' '" + TQ_SOURCE_DIR + "' '" + out +
                                  "' " + numbers + order + " char-blade.mdl char-boots.mdl";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        ModelShutdown();
        GlCoreTest::TearDown();
    }

    static std::u16string Path(const std::string& name) {
        std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    static std::vector<Expected> ReadExpected(const std::string& sub) {
        return ModelGlReadExpected(s_folder + "/" + sub + "expected.txt");
    }

    // The composite of the part files, a whole loop into its sequence (the
    // head back where it started), drawn and captured.
    void MakeLight() {
        const uint8_t white[3] = {255, 255, 255};
        HGrLight light = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, white, DIFFUSE));
        const Coord3f direction = {LIGHT[0], LIGHT[1], LIGHT[2]};
        GrLightSetDirection(light, &direction, 0);
        GrLightSetAmbient(light, white, AMBIENT);
    }
    std::vector<uint32_t> DrawComposite(const std::vector<std::string>& parts) {
        const std::u16string skeleton = Path("char.mdl");
        HModel m = ModelCreateComposite(skeleton.c_str(), AT, MODEL_FLAG_MATERIALS_TESTED, nullptr);
        m_models.push_back(m);
        std::vector<std::u16string> names;
        for (const std::string& p : parts)
            names.push_back(Path(p));
        ModelGlSetParts(m, names);
        EXPECT_TRUE(ModelIsLoaded(m));
        size_t queued = 0;
        std::vector<uint32_t> pixels = ModelGlDraw(device, {W, H, FOV, DEPTH, EYE, TARGET, UP, CLEAR}, m, 1.0f, &queued);
        EXPECT_EQ(queued, 1u);
        return pixels;
    }

    static inline std::string s_folder;
    std::vector<HModel> m_models;
};

// The four parts as the combiner model joins them match, in either order of
// body and head (each order against its own picture); the body-first
// picture is missed by a composite that leaves the boots out, by one whose
// head carries no seam keys (its neck corners stay pulled in and a gap
// opens under the head), and by the head-first composite.
TEST_F(ModelGlCharacter, AComposedCharacterMatchesTheCombinerModelsPicture) {
    const std::vector<Expected> bodyFirst = ReadExpected(""), headFirst = ReadExpected("head-first/");
    ASSERT_EQ(bodyFirst.size(), (size_t)W * H);
    ASSERT_EQ(headFirst.size(), (size_t)W * H);
    MakeLight();
    for (const std::vector<Expected>* picture : {&bodyFirst, &headFirst}) {
        // The lit skin (0xFFC87828) and iron (0xFF3CA0DC).
        uint32_t skin = 0, iron = 0;
        for (const Expected& e : *picture) {
            skin += !e.edge && e.argb == 0xFF9D5E1Fu;
            iron += !e.edge && e.argb == 0xFF2F7EADu;
        }
        // Both sets are compared inside, not only at their outlines.
        EXPECT_GT(skin, 1000u);
        EXPECT_GT(iron, 20u);
    }

    const std::string body = "gl-char-body.mdl", head = "gl-char-head.mdl", blade = "gl-char-blade.mdl",
                      boots = "gl-char-boots.mdl";
    const struct {
        const char* name;
        std::vector<std::string> parts;
        const std::vector<Expected>& picture;
        bool matches;
    } rows[] = {
        {"all four", {body, head, blade, boots}, bodyFirst, true},
        {"head first", {head, body, blade, boots}, headFirst, true},
        {"boots left out", {body, head, blade}, bodyFirst, false},
        {"neck unwelded", {body, "gl-char-head-apart.mdl", blade, boots}, bodyFirst, false},
        {"head first, the body-first picture", {head, body, blade, boots}, bodyFirst, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> captured = DrawComposite(row.parts);
        const std::vector<Expected>& expected = row.picture;
        const uint32_t wrong = ModelGlWrong(captured, expected, W, TOLERANCE, row.matches);
        if (row.matches) {
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_GT(wrong, 20u);
        }
    }
}
