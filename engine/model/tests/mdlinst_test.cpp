// Model instances made from disk files written by the world's model
// writers: building, the placeholder, links, alpha, header values, spawns
// at build and collision layers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "base/rtl/file.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdltestlog.h"
#include "tests/support/testarchive.h"

namespace {

constexpr uint32_t MARKER_KEY = 0x64B0B3FA;

class ModelInstTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_inst_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/engine/model/tests/mdlinstfiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    void SetUp() override { GrTransformStacksInit(); }
    void TearDown() override {
        for (HModel m : m_models)
            HandleClose(m);
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
        ModelShutdown();
    }

    static std::u16string Path(const std::string& name) {
        std::string p = s_folder + "/" + name;
        return std::u16string(p.begin(), p.end());
    }
    HModel Make(const std::string& name, uint32_t flags = 0) {
        const float at[3] = {0, 0, 0};
        HModel m = ModelCreate(Path(name).c_str(), at, flags, nullptr);
        m_models.push_back(m);
        return m;
    }
    // Made without the fixture keeping a handle.
    static HModel Loose(const std::string& name) {
        const float at[3] = {0, 0, 0};
        return ModelCreateDefault(Path(name).c_str(), at);
    }
    static uint32_t Submodels(HModel m) { return (uint32_t)ModelInstFrom(m)->m_partDrawn.size(); }
    static HGrMaterial SubmodelMaterial(HModel m, uint32_t i) { return ModelInstFrom(m)->m_partDrawn[i]; }
    static uint32_t Refs(HModel m) { return ModelInstFrom(m)->GetRefCount(); }

    static inline std::string s_folder;
    std::vector<HModel> m_models;
};

TEST_F(ModelInstTest, MissingFileDrawsThePlaceholderCylinder) {
    LogCapture log;
    HModel m = Make("absent.mdl");
    EXPECT_FALSE(ModelIsLoaded(m));
    ASSERT_TRUE(ModelGetGrModel(m));
    EXPECT_EQ(Submodels(m), 0u);
    // The cylinder's bounding sphere: radius 36 and 72 high (z grows down),
    // so centred 36 up and reaching sqrt(2) x 36.
    float radius = 0, range[2] = {};
    HGrModel gr = ModelGetGrModel(m);
    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.01f, &queue, 0);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0], gr);
    GrModelsGetBoundingCylinder(1, &gr, 0, 0, &radius, range);
    EXPECT_NEAR(radius, 36.0f * std::sqrt(2.0f), 0.5f);
    EXPECT_NEAR(range[0] + range[1], -72.0f, 0.5f);
    // Queries that need content answer their neutral values.
    EXPECT_EQ(ModelGetAttachId(m), 0u);
    EXPECT_EQ(ModelGetFileFlags(m), 0u);
    EXPECT_EQ(ModelGetFileScale(m), 1.0f);
    TArray<Coord3f> points;
    ModelFindAttachPoints(m, 0xA1, &points, nullptr);
    EXPECT_EQ(points.Count(), 0u);
}

TEST_F(ModelInstTest, LoadedFileBuildsOneSubmodelPerMesh) {
    HModel m = Make("parent.mdl");
    EXPECT_TRUE(ModelIsLoaded(m));
    EXPECT_EQ(Submodels(m), 2u);
    EXPECT_EQ(ModelGetFileFlags(m), 0x40u);
    EXPECT_EQ(ModelGetSkeletonFlags(m), 0x100u);
    TArray<uint32_t> keys;
    ModelGetAttachKeys(m, &keys);
    ASSERT_EQ(keys.Count(), 4u);
    EXPECT_EQ(keys[0], 0xA1u);
    EXPECT_EQ(keys[2], MARKER_KEY);
    char16_t name[8];
    ModelGetFileName(m, 8, name);
    EXPECT_EQ(std::u16string(name), Path("parent.mdl").substr(0, 7));
    float r, top, bottom;
    ModelGetBoundingCylinder(m, 1, &r, &top, &bottom);
    EXPECT_EQ(r, 15.0f);
    EXPECT_EQ(top, 90.0f);

    // Two instances of one file share their geometry sets.
    HModel again = Make("parent.mdl");
    EXPECT_EQ(ModelInstFrom(again)->m_geomData, ModelInstFrom(m)->m_geomData);
    EXPECT_EQ(ModelInstFrom(m)->m_geomData->m_gr.meshLevels.size(), 6u);
}

TEST_F(ModelInstTest, WhatCannotBeBuiltDrawsThePlaceholder) {
    const struct {
        const char* file;
        const char* logged;
    } cases[] = {
        // Something to draw but no sequence.
        {"still.mdl", nullptr},
        // A stage asking for a texture animation the skeleton lacks.
        {"texanim.mdl", "texAnimIndex < texAnimCount"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        HModel m = Make(c.file);
        EXPECT_FALSE(ModelIsLoaded(m));
        EXPECT_EQ(Submodels(m), 0u);
        EXPECT_TRUE(ModelGetGrModel(m));
        if (c.logged) {
            EXPECT_TRUE(LoggedContaining(c.logged)) << LoggedAll();
        }
        // A second instance finds the same verdict without building again.
        HModel again = Make(c.file);
        EXPECT_FALSE(ModelIsLoaded(again));
    }
}

TEST_F(ModelInstTest, AttachPointsBeforeAndAfterPosing) {
    HModel m = Make("parent.mdl");
    const float at[3] = {100, 200, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 0, -1};
    ModelSetPosition(m, at, forward, up);
    TArray<Coord3f> points, directions;
    ModelFindAttachPoints(m, 0xB2, &points, &directions);
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0].x, 100.0f);
    EXPECT_EQ(directions[0].x, 1.0f);
    EXPECT_FALSE(ModelHasPosedAttachPoints(m));

    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.0f, &queue, 0);
    ASSERT_TRUE(ModelHasPosedAttachPoints(m));
    points.Clear();
    ModelFindAttachPoints(m, 0xB2, &points, nullptr);
    ASSERT_EQ(points.Count(), 2u);
    // Offsets 10 and 20 along the model's x, turned by the placement: 10
    // apart, across the forward direction, in the model's plane.
    const float dx = points[1].x - points[0].x, dy = points[1].y - points[0].y;
    EXPECT_NEAR(std::hypot(dx, dy), 10.0f, 1e-3f);
    EXPECT_NEAR(dx, 0.0f, 1e-3f);
    EXPECT_EQ(points[0].z, points[1].z);
    Coord3f marker;
    float radius = 0;
    ASSERT_EQ(ModelGetMarkerPoint(m, 2, &marker, &radius), 1u);
    EXPECT_EQ(radius, 20.0f);
    EXPECT_EQ(ModelGetMarkerPoint(m, 1, &marker, &radius), 0u);
}

TEST_F(ModelInstTest, LinksKeepTheirChildrenAndOrder) {
    HModel parent = Make("parent.mdl");
    HModel a = Make("child.mdl"), b = Make("child.mdl"), c = Make("child.mdl");
    // A key the parent lacks changes nothing.
    ModelLink(parent, 0xDEAD, a, 0);
    EXPECT_FALSE(ModelInstFrom(a)->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(Refs(a), 1u);

    for (HModel child : {a, b, c})
        ModelLink(parent, 0xA1, child, 0);
    ModelInst* p = ModelInstFrom(parent);
    EXPECT_EQ(p->m_linkedCount, 3u);
    EXPECT_EQ(Refs(a), 2u);
    EXPECT_TRUE(ModelInstFrom(a)->flags & MODEL_FLAG_FOLLOWS_ALPHA);
    EXPECT_TRUE(ModelInstFrom(a)->flags & MODEL_FLAG_FOLLOWS_PARENT);
    {
        LogCapture log;
        ModelLink(parent, 0xB2, a, 0);
        EXPECT_TRUE(LoggedContaining("ModelLink(): Trying to link model that is already linked"));
        EXPECT_EQ(Refs(a), 2u);
    }
    ModelUnlink(parent, 0xA1, a);
    const std::vector<ModelAnim*>& list = p->attach[0].children;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], static_cast<ModelAnim*>(ModelInstFrom(c)));
    EXPECT_EQ(list[1], static_cast<ModelAnim*>(ModelInstFrom(b)));
    EXPECT_EQ(Refs(a), 1u);
    EXPECT_FALSE(ModelInstFrom(a)->flags & (MODEL_FLAG_LINKED | MODEL_FLAG_FOLLOWS_ALPHA));
    // Unlinked, it links again.
    ModelLink(parent, 0xB2, a, MODEL_LINK_OWN_ALPHA | MODEL_LINK_OWN_ANIMATION | MODEL_LINK_ANIMATE_DISABLED);
    EXPECT_TRUE(ModelInstFrom(a)->flags & MODEL_FLAG_LINKED);
    EXPECT_FALSE(ModelInstFrom(a)->flags & MODEL_FLAG_FOLLOWS_ALPHA);
    EXPECT_TRUE(ModelInstFrom(a)->flags & MODEL_FLAG_ANIMATE_DISABLED);
    EXPECT_EQ(p->m_linkedCount, 3u);
}

TEST_F(ModelInstTest, OneShotLinkOfAnUnloadedChildLeavesNothingBehind) {
    HModel parent = Make("parent.mdl");
    HModel broken = Make("absent.mdl");
    LogCapture log;
    ModelLink(parent, 0xA1, broken, MODEL_LINK_ONE_SHOT);
    EXPECT_TRUE(LoggedContaining("invalid model file cannot be linked")) << LoggedAll();
    EXPECT_TRUE(ModelInstFrom(parent)->attach[0].children.empty());
    EXPECT_EQ(ModelInstFrom(parent)->m_linkedCount, 0u);
    EXPECT_FALSE(ModelInstFrom(broken)->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(Refs(broken), 1u);
    // Nor is it held half-linked: it can be linked the ordinary way.
    ModelLink(parent, 0xA1, broken, 0);
    EXPECT_TRUE(ModelInstFrom(broken)->flags & MODEL_FLAG_LINKED);
}

TEST_F(ModelInstTest, DestroyingAParentDropsItsChildren) {
    HModel parent = Loose("parent.mdl");
    HModel kept = Make("child.mdl");
    HModel held = Loose("child.mdl");
    ModelLink(parent, 0xA1, kept, 0);
    ModelLink(parent, 0xB2, held, 0);
    HandleClose(held);  // the parent's link is its last hold
    EXPECT_EQ(ModelLiveInstanceCount(), 3u);
    HandleClose(parent);
    EXPECT_EQ(ModelLiveInstanceCount(), 1u);
    EXPECT_FALSE(ModelInstFrom(kept)->flags & MODEL_FLAG_LINKED);
    EXPECT_EQ(Refs(kept), 1u);
}

TEST_F(ModelInstTest, LinkedChildrenFollowTheTargetAlpha) {
    HModel parent = Make("parent.mdl");
    HModel follower = Make("child.mdl"), own = Make("child.mdl");
    ModelLink(parent, 0xA1, follower, 0);
    ModelLink(parent, 0xA1, own, MODEL_LINK_OWN_ALPHA);
    ModelSetTargetAlpha(parent, 0x180);
    EXPECT_EQ(ModelInstFrom(parent)->targetAlpha, 0x80u);
    EXPECT_EQ(ModelInstFrom(follower)->targetAlpha, 0x80u);
    EXPECT_EQ(ModelInstFrom(own)->targetAlpha, 255u);
    // A new follower takes the parent's alpha when linked.
    HModel late = Make("child.mdl");
    ModelLink(parent, 0xB2, late, 0);
    EXPECT_EQ(ModelInstFrom(late)->targetAlpha, 0x80u);
}

TEST_F(ModelInstTest, CurrentAlphaChoosesTheMaterialSet) {
    HModel m = Make("parent.mdl");
    ModelInst* inst = ModelInstFrom(m);
    HGrMaterial opaque = inst->m_mtl.opaque->mtls[1];
    HGrMaterial fade = inst->m_mtl.fade->mtls[1];
    ASSERT_NE(opaque, fade);
    EXPECT_EQ(SubmodelMaterial(m, 1), opaque);
    const struct {
        uint32_t alpha;
        HGrMaterial expected;
    } steps[] = {{128, fade}, {64, fade}, {255, opaque}};
    for (const auto& s : steps) {
        ModelSetAlphaValue(m, s.alpha, 0);
        EXPECT_EQ(inst->currentAlpha, s.alpha);
        EXPECT_EQ(SubmodelMaterial(m, 1), s.expected) << s.alpha;
    }
    // The colouring opaque set stays while see-through.
    inst->flags |= MODEL_FLAG_COLOR;
    ModelSetAlphaValue(m, 100, 0);
    EXPECT_EQ(SubmodelMaterial(m, 1), opaque);
}

// The alpha an animation step reaches (a target alpha set by a caller, such
// as a fading prop) is what the graphics model draws: its submodels' colour
// and, below 255, the see-through materials.
TEST_F(ModelInstTest, TheStepsAlphaReachesTheDrawnModel) {
    HModel m = Make("parent.mdl", MODEL_FLAG_MATERIALS_TESTED);
    ModelInst* inst = ModelInstFrom(m);
    HGrMaterial opaque = inst->m_mtl.opaque->mtls[1];
    HGrMaterial fade = inst->m_mtl.fade->mtls[1];
    std::vector<HGrModel> queue;
    ModelAnimate(m, 0.016f, &queue, 0);
    ASSERT_TRUE(inst->grModel);
    const struct {
        uint32_t alpha;
        HGrMaterial expected;
    } steps[] = {{0x80, fade}, {0x33, fade}, {255, opaque}};
    for (const auto& s : steps) {
        ModelSetTargetAlpha(m, s.alpha);
        queue.clear();
        ModelAnimate(m, 0.016f, &queue, 0);
        EXPECT_EQ(inst->currentAlpha, s.alpha);
        const CIGrModel* drawn = IGrModelFromHandle(inst->grModel);
        for (uint32_t k = 0; k < drawn->m_submodel.Count(); ++k)
            EXPECT_EQ(drawn->m_submodel[k].color >> 24, s.alpha) << k;
        EXPECT_EQ(SubmodelMaterial(m, 1), s.expected) << s.alpha;
    }
}

// The first build gives each stage its texture transform: a stage projected
// from no texture array takes the projection transform, which follows the
// skeleton's texture animations and the reserved identity transform.
TEST_F(ModelInstTest, AProjectedStageTakesTheProjectionTransform) {
    HModel m = Make("projected.mdl");
    ASSERT_TRUE(ModelIsLoaded(m));
    const ModelGeomData* g = ModelInstFrom(m)->m_geomData;
    ASSERT_EQ(g->m_materials.stageValues.size(), 1u);
    EXPECT_EQ(g->m_materials.stageValues[0], 1);
    EXPECT_TRUE(g->m_geom.layeredStages[0].flags & 0x800);
}

// A tool or a test may build models with no device: the forms a device
// would be asked about are not taken, and the model still builds.
TEST_F(ModelInstTest, AProgramMaterialBuildsWithoutADevice) {
    HModel m = Make("program.mdl");
    EXPECT_TRUE(ModelIsLoaded(m));
    EXPECT_EQ(Submodels(m), 1u);
}

// A set an instance no longer uses waits ten seconds of model time, then
// goes with the model clock's step.
TEST_F(ModelInstTest, AMaterialSetLeftIdleGoesAfterTenSecondsOfModelTime) {
    HModel m = Make("child.mdl");
    ModelAddTextureId(m, 7);
    ModelRemoveTextureId(m, 7);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    ModelAdvanceTime(9.0f);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 1u);
    ModelAdvanceTime(1.5f);
    EXPECT_EQ(ModelIdleMaterialSetCount(), 0u);
}

TEST_F(ModelInstTest, ImpostorDistance) {
    HModel m = Make("parent.mdl");
    // Created ready for its impostor: the animation asks the record from
    // the first frame, before any caller sets a distance.
    EXPECT_TRUE(ModelInstFrom(m)->flags & MODEL_FLAG_IMPOSTOR);
    EXPECT_EQ(ModelGetImpostorDistance(m), 500.0f * 500.0f);
    ModelSetImpostorDistance(m, -50);
    EXPECT_EQ(ModelGetImpostorDistance(m), -2500.0f);
    ModelSetImpostorDistance(m, 0);
    EXPECT_EQ(ModelGetImpostorDistance(m), 500.0f * 500.0f);
    ModelSetImpostorDistance(m, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(ModelInstFrom(m)->flags & MODEL_FLAG_IMPOSTOR);
    // Creation flag 0x2: never an impostor.
    HModel never = Make("parent.mdl", MODEL_FLAG_NO_IMPOSTOR);
    EXPECT_EQ(ModelGetImpostorDistance(never), std::numeric_limits<float>::infinity());
    // A skeleton without an impostor keeps its distance.
    HModel child = Make("child.mdl");
    ModelSetImpostorDistance(child, 10);
    EXPECT_EQ(ModelGetImpostorDistance(child), std::numeric_limits<float>::infinity());

    // Instances that allow an impostor hold a record in the image set of
    // their model and facing; closing them lets the set go.
    EXPECT_EQ(ModelInstFrom(never)->m_impostorId, 0u);
    EXPECT_FALSE(ModelInstFrom(never)->flags & MODEL_FLAG_IMPOSTOR);
    EXPECT_EQ(ModelInstFrom(child)->m_impostorId, 0u);
    uint32_t first = ModelInstFrom(m)->m_impostorId;
    ASSERT_NE(first, 0u);
    HModel twin = Loose("parent.mdl");
    uint32_t second = ModelInstFrom(twin)->m_impostorId;
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    const uint32_t set = MdlImpostorTargetSet(first);
    EXPECT_EQ(MdlImpostorTargetSet(second), set);
    EXPECT_EQ(MdlImpostorSetRefs(set), 2u);
    // Turning within the facing octant keeps the images; turning round
    // takes the set of the other side.
    const float at[3] = {40, 0, 0}, turned[3] = {0.1f, 0.995f, 0}, back[3] = {0, -1, 0};
    ModelSetPositionForward(twin, at, turned);
    EXPECT_EQ(MdlImpostorTargetSet(second), set);
    ModelSetPositionForward(twin, at, back);
    EXPECT_NE(MdlImpostorTargetSet(second), set);
    EXPECT_EQ(MdlImpostorSetRefs(set), 1u);
    HandleClose(twin);
    EXPECT_EQ(MdlImpostorSetRefs(set), 1u);
}

// Walking away from a model that allows an impostor cross-fades it into its
// quad on the model clock; walking back fades the model in again. Forcing
// detail, or impostors switched off, draws the model at its target alpha.
TEST_F(ModelInstTest, FarModelCrossFadesIntoItsImpostor) {
    MdlImpostorReset();
    ModelImpostorsInitialize(true);
    HModel m = Make("parent.mdl", MODEL_FLAG_MATERIALS_TESTED);
    ModelInst* inst = ModelInstFrom(m);
    const uint32_t id = inst->m_impostorId;
    ASSERT_NE(id, 0u);
    std::vector<HGrModel> queue;
    auto frame = [&](float eyeX, float seconds, uint32_t flags = 0) {
        ModelAdvanceTime(seconds);
        ModelViewSet(eyeX, 0, 0, -1, 0, 0);
        queue.clear();
        ModelAnimate(m, seconds, &queue, flags);
    };
    auto drawn = [&](HGrModel g) { return g && std::find(queue.begin(), queue.end(), g) != queue.end(); };
    const struct Step {
        const char* name;
        float eyeX, seconds;
        uint32_t flags;
        bool model, quad;
        uint32_t modelAlpha, quadAlpha;
    } steps[] = {
        {"near: the model alone", 100, 0.016f, 0, true, false, 255, 0},
        // 0.5 s of 1.5 s: a third of the way over.
        {"walking away starts the fade", 1000, 0.5f, 0, true, true, 170, 85},
        {"fully far: the quad alone", 1000, 1.5f, 0, false, true, 170, 255},
        // The model stands in for its impostor at its own alpha, not at
        // the share the last cross-fade left it.
        {"no fade near: the model", 100, 0.0f, MODEL_ANIMATE_NO_IMPOSTOR_FADE, true, false, 255, 255},
        {"walking back fades the model in", 100, 0.25f, 0, true, true, 43, 212},
        {"near again: the model alone", 100, 2.0f, 0, true, false, 255, 0},
        {"no fade far: the quad alone in full", 1000, 0.0f, MODEL_ANIMATE_NO_IMPOSTOR_FADE, false, true, 255, 255},
    };
    frame(100, 0.016f);  // materials are found ready
    for (const Step& s : steps) {
        frame(s.eyeX, s.seconds, s.flags);
        EXPECT_EQ(drawn(inst->grModel), s.model) << s.name;
        EXPECT_EQ(drawn(MdlImpostorQuad(id)), s.quad) << s.name;
        if (s.model) {
            EXPECT_EQ(inst->currentAlpha, s.modelAlpha) << s.name;
        }
        EXPECT_EQ(MdlImpostorQuadAlpha(id) & 0xFF, s.quadAlpha) << s.name;
    }
    // Halfway over, then detail forced: the model in full.
    frame(1000, 0.75f);
    EXPECT_LT(inst->currentAlpha, 255u);
    ModelForceDetail(true);
    frame(1000, 0.0f);
    ModelForceDetail(false);
    EXPECT_TRUE(drawn(inst->grModel));
    EXPECT_EQ(inst->currentAlpha, 255u);
    frame(1000, 0.0f);
    EXPECT_LT(inst->currentAlpha, 255u);
    // A model told never to use its impostor is drawn in full at once.
    ModelSetImpostorDistance(m, std::numeric_limits<float>::infinity());
    frame(1000, 0.0f);
    EXPECT_FALSE(drawn(MdlImpostorQuad(id)));
    EXPECT_EQ(inst->currentAlpha, 255u);
    ModelSetImpostorDistance(m, 0);
    frame(1000, 0.0f);
    EXPECT_LT(inst->currentAlpha, 255u);
    // Without impostors the cross-fade lets go of the alpha.
    ModelImpostorsShutdown();
    frame(1000, 0.016f);
    EXPECT_TRUE(drawn(inst->grModel));
    EXPECT_EQ(inst->currentAlpha, 255u);
    ModelViewSet(0, 0, 0, -1, 0, 0);
}

// A model's first impostor decision draws a temporary instance of it into
// the image's rectangle of a render-target sheet, with no haze and a cleared
// rectangle, then hands the back buffer and the whole viewport back; with
// device capability 0x8000 the model is drawn a second time. The temporary
// instance is gone afterwards and the far quad is queued.
TEST_F(ModelInstTest, AModelsImageIsDrawnIntoItsRectangle) {
    constexpr uint32_t RENDER_TARGETS = MODEL_IMPOSTOR_RENDER_TARGET_CAP, SECOND_PASS = 0x8000;
    const struct {
        const char* name;
        uint32_t caps;
        size_t draws;
    } cases[] = {
        {"one pass", RENDER_TARGETS, 1},
        {"a second pass with effect id 2", RENDER_TARGETS | SECOND_PASS, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecBackend rec;
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t devId = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(devId)->deviceSetMode(devId, GR_MODE_WINDOWED, 0);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, c.caps);
        MdlImpostorReset();
        MdlImpostorSetRenderer(nullptr, nullptr);
        ModelImpostorsInitialize(true);
        HModel m = Make("parent.mdl", MODEL_FLAG_MATERIALS_TESTED);
        [&] {
            const uint32_t id = ModelInstFrom(m)->m_impostorId;
            ASSERT_NE(id, 0u);
            // The first decision draws the image of the viewer's side, near
            // or far, while a sheet has room.
            std::vector<HGrModel> queue;
            rec.Clear();
            ModelViewSet(-100, 0, 0, 1, 0, 0);
            ModelAnimate(m, 0.016f, &queue, 0);
            GrDeviceFlushCommands(device);
            ASSERT_EQ(MdlImpostorImageCount(), 1u);
            EXPECT_EQ(ModelLiveInstanceCount(), 1u);
            std::vector<RecRecord> records = rec.Records();
            // Far away and faded over, the quad alone is queued; the log
            // tells it once.
            ModelAdvanceTime(2.0f);
            ModelViewSet(-5000, 0, 0, 1, 0, 0);
            LogCapture log;
            for (int frame = 0; frame < 2; ++frame) {
                queue.clear();
                ModelAnimate(m, 0.016f, &queue, 0);
            }
            EXPECT_EQ(MdlImpostorImageCount(), 1u);
            EXPECT_EQ(queue, std::vector<HGrModel>{MdlImpostorQuad(id)});
            EXPECT_EQ(std::count_if(s_logged.begin(), s_logged.end(),
                                    [](const std::string& l) { return l.find("drawn as its impostor") != l.npos; }),
                      1)
                << LoggedAll();
            const uint32_t set = MdlImpostorTargetSet(id);
            const uint32_t angle = MdlImpostorOctant(1, 0);
            ASSERT_TRUE(MdlImpostorAvailable(set, angle));
            const MdlImpostorImageJob job = MdlImpostorJob(set, angle);

            auto find = [&](uint32_t type, size_t from) {
                for (size_t i = from; i < records.size(); ++i)
                    if (records[i].type == type)
                        return i;
                return records.size();
            };
            const size_t target = find(DDI_CMD_RENDER_TARGET, 0);
            ASSERT_LT(target, records.size());
            EXPECT_EQ(records[target].Field("texture"), IGrTextureGetId(IGrTextureFromHandle(job.renderTarget)));
            EXPECT_EQ(records[target].Field("useDepth"), 1u);
            const size_t haze = find(DDI_CMD_HAZE, target);
            ASSERT_LT(haze, records.size());
            EXPECT_EQ(records[haze].Field("color"), 0u);
            EXPECT_EQ(records[haze].Float("end"), 0.0f);
            const size_t viewport = find(DDI_CMD_VIEWPORT, target);
            ASSERT_LT(viewport, records.size());
            const char* corners[4] = {"x0", "y0", "x1", "y1"};
            for (int k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(records[viewport].Float(corners[k]), job.rect[k]) << corners[k];
            // A 32 x 32 image of a 256-texel sheet.
            EXPECT_FLOAT_EQ(job.rect[2] - job.rect[0], 0.125f);
            EXPECT_FLOAT_EQ(job.rect[3] - job.rect[1], 0.125f);
            const size_t clear = find(DDI_CMD_CLEAR, viewport);
            ASSERT_LT(clear, records.size());
            EXPECT_EQ(records[clear].Field("flags"), (uint64_t)(GR_CLEAR_TARGET | GR_CLEAR_DEPTH));
            EXPECT_EQ(records[clear].Field("color"), 0u);
            const size_t back = find(DDI_CMD_RENDER_TARGET, clear);
            ASSERT_LT(back, records.size());
            EXPECT_EQ(records[back].Field("texture"), DDI_INVALID_ID);
            size_t draws = 0;
            for (size_t i = clear; i < back; ++i)
                draws += records[i].type == DDI_CMD_DRAW_BATCH;
            EXPECT_EQ(draws, c.draws);
            const size_t whole = find(DDI_CMD_VIEWPORT, back);
            ASSERT_LT(whole, records.size());
            EXPECT_EQ(records[whole].Float("x0"), 0.0f);
            EXPECT_EQ(records[whole].Float("x1"), 1.0f);
            EXPECT_EQ(records[whole].Float("y1"), 1.0f);
        }();
        ModelImpostorsShutdown();
        HandleClose(m);
        m_models.clear();
        HandleClose(device);
    }
    ModelViewSet(0, 0, 0, -1, 0, 0);
}

// A model whose image cannot be drawn keeps drawing itself in full: no
// render target is set, no image is held and the quad is not queued. Its
// cameras may stand inside its own bounding cylinder, so none frames it; or
// its texture may still be on its way (an archive file not yet there), and
// an image drawn now would keep the stand-in: it is drawn once the texture
// has come, a refresh interval later.
TEST_F(ModelInstTest, AModelWhoseImageFailsDrawsItself) {
    const struct {
        const char* name;
        const char* file;
        bool held;
    } cases[] = {{"cameras inside its cylinder", "boxedimage.mdl", false},
                 {"a texture still on its way", "parent.mdl", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecBackend rec;
        HGrDevice device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t devId = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(devId)->deviceSetMode(devId, GR_MODE_WINDOWED, 0);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_DEVICE_CAPS, MODEL_IMPOSTOR_RENDER_TARGET_CAP);
        MdlImpostorReset();
        MdlImpostorSetRenderer(nullptr, nullptr);
        ModelImpostorsInitialize(true);
        HModel m = Make(c.file, MODEL_FLAG_MATERIALS_TESTED);
        ModelInst* inst = ModelInstFrom(m);
        std::vector<HGrTexture>& textures = inst->m_geomData->m_materials.baseTexs;
        const std::vector<HGrTexture> loaded = textures;
        // The held texture: an archive file the archive does not have yet.
        static const FileArchiveApi s_memoryApi = TestArchiveApi();
        FileSetArchiveApi(&s_memoryApi);
        HArchive archive = ArchiveOpen(u"/memory/Held.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(archive);
        ArchiveSetDefault(archive);
        HGrTexture held = nullptr;
        if (c.held) {
            char16_t name[3];
            FileIdToName(0x7E57, name);
            held = GrTextureCreateFromFile(name, 0);
            ASSERT_FALSE(GrTextureIsReady(held));
            for (HGrTexture& t : textures)
                t = t ? held : t;
        }
        [&] {
            ASSERT_NE(inst->m_impostorId, 0u);
            auto frame = [&](float seconds) {
                std::vector<HGrModel> queue;
                rec.Clear();
                ModelAdvanceTime(seconds);
                ModelViewSet(-5000, 0, 0, 1, 0, 0);
                ModelAnimate(m, 0.016f, &queue, 0);
                GrDeviceFlushCommands(device);
                return queue;
            };
            for (float seconds : {0.016f, 2.0f}) {
                SCOPED_TRACE(seconds);
                LogCapture log;
                EXPECT_EQ(frame(seconds), std::vector<HGrModel>{inst->grModel});
                EXPECT_EQ(inst->currentAlpha, 255u);
                EXPECT_EQ(MdlImpostorImageCount(), 0u);
                for (const RecRecord& r : rec.Records())
                    EXPECT_NE(r.type, DDI_CMD_RENDER_TARGET);
                EXPECT_FALSE(LoggedContaining("drawn as its impostor"));
            }
            if (!c.held)
                return;
            textures = loaded;
            frame(2.0f);
            EXPECT_EQ(MdlImpostorImageCount(), 1u);
        }();
        textures = loaded;
        if (held)
            HandleClose(held);
        HandleClose(archive);
        FileSetArchiveApi(nullptr);
        ModelImpostorsShutdown();
        HandleClose(m);
        m_models.clear();
        HandleClose(device);
    }
    ModelViewSet(0, 0, 0, -1, 0, 0);
}

// A child linked in impostor mode stands where its attach point is, facing
// as the point faces, each time the parent's bones are placed, and its
// impostor record follows (a turn across an octant takes another image set).
// A child linked plainly is left to the parent's step.
TEST_F(ModelInstTest, ImpostorLinkedChildStandsAtItsAttachPoint) {
    HModel parent = Make("parent.mdl", MODEL_FLAG_MATERIALS_TESTED);
    HModel child = Make("parent.mdl", MODEL_FLAG_MATERIALS_TESTED);
    HModel plain = Make("parent.mdl", MODEL_FLAG_MATERIALS_TESTED);
    ModelLink(parent, 0xB2, child, MODEL_LINK_IMPOSTOR);
    ModelLink(parent, 0xB2, plain, 0);
    ModelInst* c = ModelInstFrom(child);
    ModelInst* q = ModelInstFrom(plain);
    ASSERT_TRUE(c->flags & MODEL_FLAG_IMPOSTOR_LINK);
    ASSERT_NE(c->m_impostorId, 0u);
    const uint32_t before = MdlImpostorTargetSet(c->m_impostorId);
    const struct {
        const char* name;
        float forward[3];
        float position[3];  // of the attach point 0xB2 at (10, 0, 0)
    } cases[] = {
        {"default facing", {0, 1, 0}, {110, 200, 0}},
        // Turned round, the point's x goes the other way.
        {"turned round", {0, -1, 0}, {90, 200, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const float at[3] = {100, 200, 0}, up[3] = {0, 0, -1};
        ModelSetPosition(parent, at, k.forward, up);
        c->flags &= ~(MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
        std::vector<HGrModel> queue;
        ModelAnimate(parent, 0.016f, &queue, 0);
        // The parent's sequence moves the bone up and down; across, the
        // point stands at its offset.
        EXPECT_NEAR(c->position[0], k.position[0], 1e-3);
        EXPECT_NEAR(c->position[1], k.position[1], 1e-3);
        EXPECT_EQ(c->position[2], ModelInstFrom(parent)->attach[1].position[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c->forward[i], k.forward[i], 1e-5) << i;
            EXPECT_NEAR(c->up[i], up[i], 1e-5) << i;
        }
        EXPECT_EQ(c->flags & (MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED), MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED);
        // The plain child is not turned by the placement.
        EXPECT_EQ(q->forward[1], 1.0f);
    }
    EXPECT_NE(MdlImpostorTargetSet(c->m_impostorId), before);
    ModelUnlink(parent, 0xB2, child);
    ModelUnlink(parent, 0xB2, plain);
}

TEST_F(ModelInstTest, SpawnsAtBuild) {
    const struct {
        const char* file;
        uint32_t children;
        uint32_t live;
    } cases[] = {
        {"spawner.mdl", 1, 2},     // a permanent child at its attach id
        {"spawnloose.mdl", 0, 1},  // no attach id: released at once
        {"spawnskip.mdl", 0, 1},   // skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HModel m = Loose(c.file);
        EXPECT_TRUE(ModelIsLoaded(m));
        EXPECT_EQ(ModelInstFrom(m)->attach[0].children.size(), c.children);
        EXPECT_EQ(ModelLiveInstanceCount(), c.live);
        HandleClose(m);
        EXPECT_EQ(ModelLiveInstanceCount(), 0u);
    }
}

TEST_F(ModelInstTest, SpawnOfAFileBeingBuiltIsRefused) {
    LogCapture log;
    // ping spawns pong, which would spawn ping again.
    HModel ping = Make("ping.mdl");
    EXPECT_TRUE(LoggedContaining("which is already being built")) << LoggedAll();
    ASSERT_EQ(ModelInstFrom(ping)->attach[0].children.size(), 1u);
    ModelInst* pong = ModelInstOf(ModelInstFrom(ping)->attach[0].children[0]);
    EXPECT_TRUE(pong->attach[0].children.empty());
    EXPECT_EQ(ModelLiveInstanceCount(), 2u);
}

TEST_F(ModelInstTest, CollisionLayers) {
    HModel m = Make("parent.mdl");
    EXPECT_EQ(ModelGetCollisionLayerCount(m), 2u);
    const float at[3] = {1000, 0, 0};
    ModelSetTranslation(m, at);

    // Heights: layer 1 at z 0 over the square around the model, layer 2 at
    // z -100 beside it.
    float height = 0;
    Coord3f point = {1010, 10, 50};
    ASSERT_EQ(ModelGetLayerHeight(m, &point, 1, 0, &height), 1u);
    EXPECT_NEAR(height, 0.0f, 1e-2f);
    Coord3f beside = {1250, 0, 50};
    EXPECT_EQ(ModelGetLayerHeight(m, &beside, 1, 0, &height), 0u);
    ASSERT_EQ(ModelGetLayerHeight(m, &beside, 2, 0, &height), 1u);
    EXPECT_NEAR(height, -100.0f, 1e-2f);
    EXPECT_EQ(ModelGetLayerHeight(m, &beside, 3, 0, &height), 0u);

    // A ray down through both places names the layer it meets.
    const Coord3f down = {0, 0, 1};
    Coord3f from = {1250, 0, -500};
    float distance = 10000;
    uint32_t layer = 9;
    ASSERT_EQ(ModelRayTestLayers(m, &from, &down, 0, &distance, &layer), 1u);
    EXPECT_EQ(layer, 2u);
    EXPECT_NEAR(distance, 400.0f, 1e-2f);
    Coord3f nowhere = {5000, 0, -500};
    EXPECT_EQ(ModelRayTestLayers(m, &nowhere, &down, 0, &distance, &layer), 0u);
    EXPECT_EQ(layer, 0u);

    // Collected triangles: new, the same, then changed by a move.
    HGrGeoset set = nullptr;
    uint32_t checksum = 0, changed = 0;
    EXPECT_EQ(ModelCollideLayer(m, &point, 1, 0, &set, &checksum, &changed), 1u);
    EXPECT_EQ(changed, 1u);
    ASSERT_TRUE(set);
    EXPECT_NE(checksum, 0u);
    EXPECT_EQ(ModelCollideLayer(m, &point, 1, 0, &set, &checksum, &changed), 0u);
    EXPECT_EQ(changed, 0u);
    const float moved[3] = {1005, 0, 0};
    ModelSetTranslation(m, moved);
    EXPECT_EQ(ModelCollideLayer(m, &point, 1, 0, &set, &checksum, &changed), 1u);
    // Nothing under the point: the set goes.
    EXPECT_EQ(ModelCollideLayer(m, &nowhere, 1, 0, &set, &checksum, &changed), 1u);
    EXPECT_FALSE(set);
    EXPECT_EQ(checksum, 0u);
    // A layer past the file's count is refused, logged.
    LogCapture log;
    EXPECT_EQ(ModelCollideLayer(m, &point, 5, 0, &set, &checksum, &changed), 0u);
    EXPECT_TRUE(LoggedContaining("collision layer 5 of 2")) << LoggedAll();
}

TEST_F(ModelInstTest, CallerErrorsAreFatal) {
    HModel m = Make("parent.mdl");
    Coord3f p = {0, 0, 0};
    float h;
    EXPECT_DEATH(ModelGetLayerHeight(m, &p, 0, 0, &h), "layer");
    EXPECT_DEATH(ModelGetTexture(m, 6, nullptr, nullptr), "blitTexId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ModelGetMarkerPoint(m, 2, &p, nullptr), "radius");
    EXPECT_DEATH(ModelIsLoaded(nullptr), "iModel");
    EXPECT_DEATH(ModelLink(m, 0xA1, nullptr, 0), "iLink");
}

}  // namespace

namespace {

TEST_F(ModelInstTest, CollisionFormOfADiskFile) {
    int error = 0;
    HFile file = ModelOpenCollision(Path("parent.mdl").c_str(), &error);
    ASSERT_TRUE(file);
    uint32_t skeletonFlags = 9, geometryFlags = 9;
    std::vector<ModelCylinder> records;
    ModelFileReadShapes(file, &skeletonFlags, &geometryFlags, nullptr, &records);
    EXPECT_EQ(skeletonFlags, 0x4u);
    EXPECT_EQ(geometryFlags, 0x40u);
    EXPECT_TRUE(records.empty());
    HandleClose(file);

    LogCapture log;
    EXPECT_FALSE(ModelOpenCollision(Path("absent.mdl").c_str(), &error));
    EXPECT_TRUE(LoggedContaining("could not be opened")) << LoggedAll();
    EXPECT_NE(error, 0);
}

}  // namespace

namespace {

TEST_F(ModelInstTest, SequencesAndTheParentsAnimation) {
    HModel parent = Make("parent.mdl");
    std::vector<uint32_t> ids;
    ModelGetSequenceIds(parent, &ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x1D1E, 0x5A7E}));
    uint32_t count = 9, start = 9;
    ModelFindSequences(parent, 0x5A7E, &count, &start);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(start, 1u);
    ModelSequenceInfo info;
    ModelGetSequenceInfo(parent, 1, &info);
    EXPECT_EQ(info.animationId, 0x5A7Eu);
    EXPECT_NEAR(info.duration, 0.5f, 1e-6f);

    // A child linked without link flag 0x10 plays the parent's animation;
    // with it, it keeps its own.
    ModelPlayAnim(parent, 0x5A7E, 0);
    HModel follower = Make("child.mdl"), own = Make("child.mdl");
    ModelLink(parent, 0xA1, follower, 0);
    ModelLink(parent, 0xA1, own, MODEL_LINK_OWN_ANIMATION);
    EXPECT_EQ(ModelInstFrom(follower)->current.sequence, 1u);
    EXPECT_EQ(ModelInstFrom(own)->current.sequence, 0u);
}

}  // namespace

namespace {

bool Hits(HGrModel model, float x, float y) {
    const Coord3f up = {x, y, 100}, down = {x, y, -100};
    const Coord3f toUp = {0, 0, -1}, toDown = {0, 0, 1};
    float a = 1000, b = 1000;
    // The plate's material blends over the frame: translucent submodels count.
    return GrModelRayTest(model, &up, &toUp, 0, &a, 0) || GrModelRayTest(model, &down, &toDown, 0, &b, 0);
}

// A posed bone whose axes are not square (an uneven scale under a turn) is
// squared up before the graphics model takes it, which refuses shear; a
// transform past those the graphics model holds is not handed over.
TEST_F(ModelInstTest, PosedTransformsTheGraphicsModelCannotTakeAreMended) {
    HModel m = Make("child.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_grTransforms, 1u);
    HGrModel gr = ModelGetGrModel(m);
    // x stays, y leans over x: (1, 1, 0).
    GrMatrix sheared = {{{1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, GR_MATRIX_ROTATION | GR_MATRIX_SHEAR};
    LogCapture log;
    MdlInstSink(inst, 0, &sheared);
    EXPECT_TRUE(LoggedContaining("sheared")) << LoggedAll();
    // Squared up, y keeps its length sqrt(2): the plate of 40 reaches 56.
    EXPECT_TRUE(Hits(gr, 5, 50));
    EXPECT_FALSE(Hits(gr, 5, 60));
    MdlInstSink(inst, 7, &sheared);
}

}  // namespace

namespace {

// A parent linked below its own child (or a model below itself) would hold
// itself for ever and be animated without end: refused.
TEST_F(ModelInstTest, LinkingAModelBelowItselfIsRefused) {
    HModel top = Make("parent.mdl"), middle = Make("parent.mdl"), self = Make("parent.mdl");
    ModelLink(top, 0xA1, middle, 0);
    LogCapture log;
    ModelLink(middle, 0xA1, top, 0);
    ModelLink(self, 0xA1, self, 0);
    EXPECT_EQ(LogCapture::Count("2:ModelLink(): Trying to link a model below itself"), 2) << LoggedAll();
    EXPECT_FALSE(ModelInstFrom(top)->flags & MODEL_FLAG_LINKED);
    EXPECT_FALSE(ModelInstFrom(self)->flags & MODEL_FLAG_LINKED);
    // Once unlinked, the other way round is fine.
    ModelUnlink(top, 0xA1, middle);
    ModelLink(middle, 0xA1, top, 0);
    EXPECT_TRUE(ModelInstFrom(top)->flags & MODEL_FLAG_LINKED);
    std::vector<HGrModel> queue;
    ModelAnimate(middle, 0.1f, &queue, 0);
    EXPECT_EQ(queue.size(), 2u);
}

}  // namespace

namespace {

// A one-shot child that has played out is taken off its parent, and the
// parent's hold on it goes with it.
TEST_F(ModelInstTest, AFinishedOneShotChildIsReleased) {
    HModel parent = Make("parent.mdl");
    HModel once = Loose("child.mdl");
    ModelLink(parent, 0xA1, once, MODEL_LINK_ONE_SHOT);
    HandleClose(once);  // the parent's link is its last hold
    EXPECT_EQ(ModelLiveInstanceCount(), 2u);
    std::vector<HGrModel> queue;
    for (int frame = 0; frame < 40 && ModelLiveInstanceCount() > 1; ++frame) {
        queue.clear();
        ModelAnimate(parent, 0.1f, &queue, 0);
    }
    EXPECT_EQ(ModelLiveInstanceCount(), 1u);
    EXPECT_EQ(ModelInstFrom(parent)->m_linkedCount, 0u);
    EXPECT_TRUE(ModelInstFrom(parent)->attach[0].children.empty());
}

}  // namespace

TEST_F(ModelInstTest, AnimationVariablesByNameHash) {
    HModel m = Make("parent.mdl");
    HModel other = Make("parent.mdl");
    struct Step {
        uint32_t hash, value;
    } steps[] = {{0xD0997AE3, 1}, {0x00000010, 7}, {0xFFFFFFFF, 3}, {0xD0997AE3, 0}, {0x00000010, 9}};
    std::map<uint32_t, uint32_t> expected;
    for (const Step& s : steps) {
        ModelSetAnimFlag(m, s.hash, s.value);
        expected[s.hash] = s.value;
        for (auto [hash, value] : expected)
            EXPECT_EQ(ModelGetAnimFlag(m, hash), value) << std::hex << hash;
    }
    EXPECT_EQ(ModelGetAnimFlag(m, 0x12345678), 0u) << "never set";
    EXPECT_EQ(ModelGetAnimFlag(other, 0x00000010), 0u) << "each instance its own";
}
