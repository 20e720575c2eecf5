// Character select's stage drawn on the OpenGL device: the pregame's own
// stage lights and select camera over a composed character, beside the
// picture stagecharacter.py composes with numpy from the combiner's Python
// model, the camera's pose and the light zone's lights.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/frapi.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/gr/dx9/tests/gltest.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "engine/model/tests/mdlglpicture.h"
#include "ui/pregame/default/uipregamestage.h"
#include "ui/pregame/uipregamescene.h"

namespace {

// A wide screen: the select projection keeps the 4:3 diagonal angle as a
// vertical one, which only a screen of another aspect tells from the
// diagonal.
constexpr uint32_t W = 192, H = 108;
constexpr uint32_t CLEAR = 0xFF102030;
// Every pixel away from a triangle's edge within 3/255 in every channel.
constexpr int TOLERANCE = 3;
// The composite's height, head to foot.
constexpr float CHARACTER_HEIGHT = 130.0f;

uint32_t Wrong(const std::vector<uint32_t>& captured, const std::vector<ModelGlExpected>& expected, bool report) {
    return ModelGlWrong(captured, expected, W, TOLERANCE, report);
}

class UiPregameStageGl : public GlCoreTest {
protected:
    UiPregameStageGl() : GlCoreTest(W, H) {}

    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "pregame_stage_gl-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        const std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                                    "/ui/pregame/default/tests/gl/stagecharacter.py' '" + TQ_SOURCE_DIR + "' '" +
                                    s_folder + "' " + std::to_string(W) + " " + std::to_string(H);
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override {
        GlCoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The program's stage neighbours, but for the stage's own models
        // and post-processing: the scene holds the character alone.
        UiPregameServices& services = m_services;
        UiPregameStageInstall(&services);
        services.modelCreate = nullptr;
        services.postProcReset = nullptr;
        services.postProcSetBase = nullptr;
        services.postProcUpdate = nullptr;
        services.postProcRender = nullptr;
        services.postProcGetRenderTarget = nullptr;
        UiPregameSetServices(&services);
        // The pregame frame's projection takes its frame's aspect: a frame
        // filling a screen of the window's size.
        FrameIdsReset();
        FrameFontReset();
        FrameFormReset();
        FrameApplyScreenSize(W, H);
        m_root = FrameCreateRoot();
        m_scene.frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, FrameDefProc, nullptr, nullptr);
        ASSERT_TRUE(m_scene.frame);
        FrameLayoutRun();
        PregameStageCreate(&m_scene);
        m_staged = true;
    }
    void TearDown() override {
        m_scene.m_charSlots.Clear();
        s_queue.clear();
        for (HModel m : m_models)
            HandleClose(m);
        if (m_staged)
            PregameStageDestroy(&m_scene);
        UiPregameSetServices(nullptr);
        if (m_scene.frame)
            FrameDestroy(m_scene.frame);
        if (m_root && FrameIsValid(1) && FrameFromId(1) == m_root)
            FrameObjectDestroy(m_root);
        FrameFreeReleasedIds();
        FrameSetDragFrame(nullptr);
        FrameKeyReset();
        FrameMouseReset();
        FrameNonclientReset();
        FrameRectQueueReset();
        FrameFontReset();
        FrameFormReset();
        ModelShutdown();
        GlCoreTest::TearDown();
    }

    static std::u16string Path(const std::string& name) {
        const std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    static std::vector<ModelGlExpected> ReadExpected() { return ModelGlReadExpected(s_folder + "/stage-expected.txt"); }

    // Select's camera from the login's, framing a character of the
    // composite's height, its springs settled.
    void SettleSelectCamera() {
        UiPregameScene* s = &m_scene;
        s->cameraMode = 0;
        s->framedHeight = CHARACTER_HEIGHT;
        PregameCameraToSelect(s);
        for (UiSpring* spring : {&s->pitch, &s->distance, &s->yaw, &s->fov})
            spring->current = spring->target;
        s->frameOffset.currentA = s->frameOffset.targetA;
        s->frameOffset.currentB = s->frameOffset.targetB;
    }

    // The composite on the stage's anchor, queued, given the stage's zone
    // as the pregame's update gives it, drawn from the pose and captured.
    std::vector<uint32_t> Draw(const std::vector<std::string>& parts, bool inZone) {
        HModel m = CreateComposite(parts);

        PregameSetProjection(&m_scene, m_scene.fov.current);
        PregamePose(&m_scene, false, &m_scene.eye, &m_scene.lookAt);
        PregameSetView(&m_scene.eye, &m_scene.lookAt);
        GrTransformIdentity(GR_TRANSFORM_WORLD);

        std::vector<HGrModel> queue;
        ModelAnimate(m, 1.0f, &queue, 0);
        EXPECT_EQ(queue.size(), 1u);
        if (inZone && !queue.empty())
            GrModelsSetLightZone((uint32_t)queue.size(), queue.data(), m_scene.zone);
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

    // The composite as the selected slot's character, for the pregame's own
    // update and drawing turn: its measure is the composite's height, its
    // step queues the composite, and the picture is drawn where the
    // post-processing would draw it.
    void StandInSlot(HModel composite) {
        s_character = composite;
        s_device = device;
        m_services.charModelMeasure = [](CharModel*, float heights[2], float* height) {
            heights[0] = heights[1] = *height = CHARACTER_HEIGHT;
        };
        m_services.charModelAnimate = [](CharModel*, float seconds, UiPregameModelList* list) {
            s_queue.clear();
            ModelAnimate(s_character, seconds, &s_queue, 0);
            if (list && !s_queue.empty())
                list->Append(s_queue.data(), (uint32_t)s_queue.size());
        };
        m_services.charModelCollectModels = [](CharModel*, UiPregameModelList* list) {
            if (!s_queue.empty())
                list->Append(s_queue.data(), (uint32_t)s_queue.size());
        };
        m_services.postProcRender = [](UiPregameModelList* list, UiPregameModelList*, uint32_t,
                                       const uint32_t*) {
            GrDeviceClear(s_device, GR_CLEAR_TARGET | GR_CLEAR_DEPTH, &CLEAR);
            GrDeviceRenderModels(s_device, list->Count(), list->Ptr(), 0);
        };
        UiPregameSetServices(&m_services);
        UiPregameCharSlot slot;
        slot.model = reinterpret_cast<CharModel*>(&s_character);  // never dereferenced by the stand-ins
        m_scene.m_charSlots.Add(slot);
        m_scene.selected = 0;
    }

    HModel CreateComposite(const std::vector<std::string>& parts) {
        const std::u16string skeleton = Path("char.mdl");
        const float at[3] = {m_scene.anchorPos.x, m_scene.anchorPos.y, m_scene.anchorPos.z};
        HModel m = ModelCreateComposite(skeleton.c_str(), at, MODEL_FLAG_MATERIALS_TESTED, nullptr);
        m_models.push_back(m);
        const float forward[3] = {m_scene.anchorDir.x, m_scene.anchorDir.y, m_scene.anchorDir.z};
        ModelSetPositionForward(m, at, forward);
        std::vector<std::u16string> names;
        for (const std::string& p : parts)
            names.push_back(Path(p));
        ModelGlSetParts(m, names);
        EXPECT_TRUE(ModelIsLoaded(m));
        return m;
    }

    static inline HModel s_character = nullptr;
    static inline HGrDevice s_device = nullptr;
    static inline std::vector<HGrModel> s_queue;
    static inline std::string s_folder;
    UiPregameServices m_services = {};  // held by the pregame while set
    UiPregameScene m_scene;
    bool m_staged = false;
    Frame* m_root = nullptr;
    std::vector<HModel> m_models;
};

// The character lit by the stage's zone alone (exclusive: the main light of
// the default zone stays off it), seen from select's camera, matches the
// composition; it is missed with a part left out, with the camera aimed
// lower or nearer, with the model left in the default zone (the main light
// instead of the stage's), with haze from near by, with the zone's first
// light in another colour or without its ambient, and with its sun turned.
TEST_F(UiPregameStageGl, TheSelectStagesCharacterMatchesItsComposition) {
    const std::vector<ModelGlExpected> expected = ReadExpected();
    ASSERT_EQ(expected.size(), (size_t)W * H);
    // The character fills a good part of the view, in both its colours.
    uint32_t shown = 0, colours = 0;
    uint32_t first = 0;
    for (const ModelGlExpected& e : expected) {
        if (e.edge || e.argb == CLEAR)
            continue;
        ++shown;
        if (!first)
            first = e.argb;
        colours += e.argb != first;
    }
    EXPECT_GT(shown, 3000u);
    EXPECT_GT(colours, 30u);

    const std::vector<std::string> all = {"gl-char-body.mdl", "gl-char-head.mdl", "gl-char-blade.mdl",
                                          "gl-char-boots.mdl"};
    const uint8_t white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
    using Change = std::function<void(UiPregameScene*)>;
    const Change none = [](UiPregameScene*) {};
    const struct {
        const char* name;
        std::vector<std::string> parts;
        Change change;
        bool inZone;
        bool matches;
    } rows[] = {
        {"the stage's character", all, none, true, true},
        {"head left out", {all[0], all[2], all[3]}, none, true, false},
        {"blade left out", {all[0], all[1], all[3]}, none, true, false},
        {"aimed at its middle", all, [](UiPregameScene* s) { s->frameOffset.currentB = s->framedHeight / 2; },
         true, false},
        {"at the close view's distance", all, [](UiPregameScene* s) { s->distance.current = 85.0f; }, true,
         false},
        {"lit by the default zone", all, none, false, false},
        {"hazed from near by",
         all, [](UiPregameScene*) {
             const uint32_t haze = PREGAME_CLEAR_ARGB;
             GrDeviceSetHaze(nullptr, &haze, 10.0f, 300.0f);
         },
         true, false},
        {"the zone's first light white",
         all, [&](UiPregameScene* s) { GrLightSetDiffuse(s->zoneLights[0], white, 0.5535540f); }, true, false},
        {"the zone's first light without its ambient",
         all, [&](UiPregameScene* s) { GrLightSetAmbient(s->zoneLights[0], black, 0.0f); }, true, false},
        // The sun lights the character's back: turned round it lights its
        // front instead.
        {"the zone's sun turned round",
         all, [](UiPregameScene* s) {
             const Coord3f back = {-0.5195122f, -0.8090923f, -0.2747301f};
             GrLightSetDirection(s->zoneLights[1], &back, 0);
         },
         true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on a stage of its own.
        PregameStageDestroy(&m_scene);
        PregameStageCreate(&m_scene);
        // The set's anchor turns the character towards the select camera.
        m_scene.anchorDir = {0, -1, 0};
        SettleSelectCamera();
        row.change(&m_scene);
        const uint32_t wrong = Wrong(Draw(row.parts, row.inZone), expected, row.matches);
        if (row.matches) {
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_GT(wrong, 20u);
        }
    }
}

// The running program's way to the picture: select's camera framing the
// selected slot's measured character, the pregame's update giving the
// character the stage's zone and its drawing turn posing, projecting and
// drawing it.
TEST_F(UiPregameStageGl, TheSelectStagesUpdateAndDrawingTurnShowTheComposition) {
    const std::vector<ModelGlExpected> expected = ReadExpected();
    ASSERT_EQ(expected.size(), (size_t)W * H);
    m_scene.anchorDir = {0, -1, 0};
    StandInSlot(CreateComposite({"gl-char-body.mdl", "gl-char-head.mdl", "gl-char-blade.mdl", "gl-char-boots.mdl"}));
    m_scene.cameraMode = 0;
    PregameCameraToSelect(&m_scene);
    EXPECT_EQ(m_scene.framedHeight, CHARACTER_HEIGHT);
    for (UiSpring* spring : {&m_scene.pitch, &m_scene.distance, &m_scene.yaw, &m_scene.fov})
        spring->current = spring->target;
    m_scene.frameOffset.currentA = m_scene.frameOffset.targetA;
    m_scene.frameOffset.currentB = m_scene.frameOffset.targetB;

    PregameUpdate(&m_scene, 0.0f);
    PregameDraw(&m_scene, 0.0f);
    std::vector<uint32_t> pixels(W * H);
    const Coord2u size = {W, H};
    GrDeviceCapture(device, 0, &size, pixels.data());
    GrDeviceEndFrame(device);
    EXPECT_EQ(Wrong(pixels, expected, true), 0u);
}

}  // namespace
