// The effect parts of model instances (clouds, cloth, lightning, streaks)
// built from disk files written beside the instance tests' plate model, the
// rules that send a file to the placeholder, the emitters that take a
// parent's surface, and the curve numbers a geometry's first build resolves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/gr/grclothint.h"
#include "engine/gr/grcloudint.h"
#include "engine/gr/grlightningint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grstreakint.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdltestlog.h"

namespace {

constexpr uint32_t SCALAR_CURVE = 0xC0C0;

class ModelInstFxTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = testing::TempDir() + "model_instfx_files-" + std::to_string(getpid());
        std::filesystem::remove_all(s_folder);
        std::string command = std::string(TQ_PYTHON3) + " '" + TQ_SOURCE_DIR +
                              "/engine/model/tests/mdlinstfxfiles.py' '" + TQ_SOURCE_DIR + "' '" + s_folder + "'";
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
    HModel Make(const std::string& name) {
        const float at[3] = {0, 0, 0};
        HModel m = ModelCreate(Path(name).c_str(), at, 0, nullptr);
        m_models.push_back(m);
        return m;
    }

    static inline std::string s_folder;
    std::vector<HModel> m_models;
};

size_t LoggedCount(const std::string& text) {
    return (size_t)std::count_if(s_logged.begin(), s_logged.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(ModelInstFxTest, EveryEffectRecordBecomesAPartAfterTheMeshes) {
    LogCapture log;
    HModel m = Make("fx.mdl");
    ASSERT_TRUE(ModelIsLoaded(m)) << LoggedAll();
    ModelInst* inst = ModelInstFrom(m);
    // Mesh, cloud, cloth, lightning, streak: one submodel each, all drawn
    // with the opaque set's material 0.
    ASSERT_EQ(inst->m_partDrawn.size(), 5u);
    EXPECT_EQ(inst->m_meshParts, 1u);
    for (HGrMaterial drawn : inst->m_partDrawn)
        EXPECT_EQ(drawn, inst->m_mtl.opaque->mtls[0]);
    EXPECT_EQ(inst->m_fxCounts[0], 1u);
    EXPECT_EQ(inst->m_fxCounts[1], 1u);
    EXPECT_EQ(inst->m_fxCounts[2], 1u);
    EXPECT_EQ(inst->m_fxCounts[3], 1u);
    EXPECT_EQ(inst->m_parts[1], (HGrGeometry)inst->m_clouds[0].cloud);
    EXPECT_EQ(inst->m_parts[2], (HGrGeometry)inst->m_cloths[0]);
    EXPECT_EQ(inst->m_parts[3], (HGrGeometry)inst->m_lightnings[0]);
    EXPECT_EQ(inst->m_parts[4], (HGrGeometry)inst->m_streaks[0]);
    EXPECT_EQ(inst->m_clouds[0].on, 1u);

    // The cloud: drag 0.5, lifetime 1 to 2, a 4 x 2 flip-book of 6 cells
    // from cell 1, one obstacle, and the two emitters in the order of their
    // attach points (the disc on point 0, period 0.2, before the surface
    // emitter on point 1).
    CIGrCloud* cloud = IGrCloudFromHandle(inst->m_clouds[0].cloud);
    EXPECT_EQ(cloud->m_drag, 0.5f);
    EXPECT_EQ(cloud->m_lifetime.min, 1.0f);
    EXPECT_EQ(cloud->m_flags, 1u | GR_CLOUD_QUAD_GEOMETRY);
    EXPECT_TRUE(cloud->m_textureAnimation);
    EXPECT_EQ(cloud->m_obstacles.Count(), 1u);
    // Sizes from the scale curve (1 at 0 s, 3 at 0.5 s) and colours from
    // the material's curve (0xFF102030 at 0 s, 0x80405060 at 1 s), key
    // times in seconds: 121 ramp entries over the 2 s lifetime, 60 a
    // second.
    ASSERT_EQ(cloud->m_scales.Count(), 121u);
    EXPECT_EQ(cloud->m_particleSize, 3.0f);
    EXPECT_EQ(cloud->m_scales[0], 1.0f);
    EXPECT_NEAR(cloud->m_scales[24], 2.6f, 1e-5f);
    EXPECT_EQ(cloud->m_scales[120], 3.0f);
    ASSERT_EQ(cloud->m_colors.Count(), 121u);
    EXPECT_EQ(cloud->m_colors[0], 0xFF102030u);
    EXPECT_EQ(cloud->m_colors[120], 0x80405060u);
    ASSERT_EQ(cloud->m_emitters.Count(), 2u);
    EXPECT_EQ(cloud->m_emitters[0].shape, GR_CLOUD_EMITTER_DISC);
    EXPECT_EQ(cloud->m_emitters[0].period, 0.2f);
    // The record's ranges, each at its own offset: offset 0..4, direction
    // (0, 0, -1), no inherit, speed 10..20, scatter 0..1, mass 1..2.
    const CloudEmitter& disc = cloud->m_emitters[0];
    const GrRange ranges[5][2] = {{disc.offset, {0, 4}},  {disc.inherit, {0, 0}},     {disc.speed, {10, 10}},
                                  {disc.scatter, {0, 1}}, {disc.particleMass, {1, 1}}};
    for (const auto& r : ranges) {
        EXPECT_EQ(r[0].min, r[1].min);
        EXPECT_EQ(r[0].span, r[1].span);
    }
    EXPECT_EQ(disc.direction.x, 0.0f);
    EXPECT_EQ(disc.direction.y, 0.0f);
    EXPECT_EQ(disc.direction.z, -1.0f);
    EXPECT_EQ(cloud->m_emitters[1].shape, GR_CLOUD_EMITTER_MODEL);
    EXPECT_EQ(cloud->m_emitters[1].period, 0.1f);
    EXPECT_EQ(inst->m_emitterIndex, (std::vector<uint32_t>{0, 1}));

    // The lightning: random phase from flag bit 2, one source, two targets,
    // bolt colours from the material's curve.
    CIGrLightning* lightning = IGrLightningFromHandle(inst->m_lightnings[0]);
    EXPECT_EQ(lightning->m_params.flags, (uint32_t)GR_LIGHTNING_RANDOM_PHASE);
    EXPECT_EQ(lightning->m_params.numSegments, 8u);
    EXPECT_EQ(lightning->m_sources.Count(), 1u);
    EXPECT_EQ(lightning->m_targets.Count(), 2u);
    EXPECT_EQ(lightning->m_sources[0].shape, 1u);
    EXPECT_EQ(lightning->m_targets[0].shape, 2u);
    EXPECT_EQ(lightning->m_sources[0].position.x, -100.0f);
    EXPECT_EQ(lightning->m_targets[1].position.x, 100.0f);
    ASSERT_FALSE(lightning->m_colors.Count() == 0);
    EXPECT_EQ(lightning->m_colors[0], 0xFF102030u);

    // The streak: one trail emitter; its segment's colour is scalar curve 1.
    EXPECT_EQ(IGrStreakFromHandle(inst->m_streaks[0])->m_emitters.Count(), 1u);
    ASSERT_EQ(inst->m_streakPoints.size(), 1u);
    EXPECT_EQ(inst->m_streakPoints[0].emitter, 0u);
    EXPECT_EQ(inst->m_streakPoints[0].curve, 1u);

    // The cloth: two locked vertices; without a device normals are
    // normalised, and the file asks for neither double sides nor soft locks.
    CIGrCloth* cloth = IGrClothFromHandle(inst->m_cloths[0]);
    EXPECT_EQ(cloth->m_numLockedVerts, 2u);
    EXPECT_EQ(cloth->m_flags, (uint32_t)GR_CLOTH_NORMALIZE_NORMALS);
    EXPECT_EQ(cloth->m_restPositions.Count(), 4u);

    // The material's curve id became the 1-based number of the curve.
    EXPECT_EQ(inst->m_geomData->m_geom.layeredMtls[0].animId, SCALAR_CURVE);
    EXPECT_EQ(inst->m_geomData->m_geom.layeredMtls[0].animIndex, 1u);

    // Display mode 2 counts the five parts: from white to green.
    EXPECT_EQ(ModelSetMaterialDisplay(m, 2), 1u);
    for (HGrMaterial drawn : inst->m_partDrawn)
        EXPECT_EQ(drawn, inst->m_mtl.opaque->mtls[0]);
}

TEST_F(ModelInstFxTest, ACloudAloneIsSomethingToDraw) {
    HModel m = Make("fxcloudonly.mdl");
    EXPECT_TRUE(ModelIsLoaded(m));
    ModelInst* inst = ModelInstFrom(m);
    EXPECT_EQ(inst->m_partDrawn.size(), 1u);
    EXPECT_EQ(inst->m_meshParts, 0u);
    EXPECT_EQ(inst->m_clouds.size(), 1u);
}

TEST_F(ModelInstFxTest, AMissingScaleCurveIsLoggedOnceHoweverManyInstances) {
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ModelIsLoaded(Make("fxnoscale.mdl")));
    EXPECT_EQ(LoggedCount("missing cloud scale anim"), 1u) << LoggedAll();
    EXPECT_TRUE(IGrCloudFromHandle(ModelInstFrom(m_models[0])->m_clouds[0].cloud)->m_scales.Count() == 0);
}

TEST_F(ModelInstFxTest, BrokenEffectRecordsDrawThePlaceholder) {
    const struct {
        const char* file;
        const char* logged;
    } cases[] = {
        {"fxemitterattach.mdl", "emitter->actionPoint < actionPointCount"},
        {"fxstartattach.mdl", "start->actionPoint < actionPointCount"},
        {"fxendattach.mdl", "end->actionPoint < actionPointCount"},
        {"fxsegmentattach.mdl", "segment->actionPoint < actionPointCount"},
        {"fxclothmaterial.mdl", "mtlIndex < mtlCount"},
        {"fxclothgroups.mdl", "geo->groupTransformCount[group]"},
        {"fxclothtable.mdl", "groupTransforms <= transformCount"},
        // Refused by the graphics core: no bolt segments, a lifetime from 0.
        {"fxlightningrefused.mdl", "an effect part was refused"},
        {"fxcloudrefused.mdl", "an effect part was refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        HModel m = Make(c.file);
        EXPECT_FALSE(ModelIsLoaded(m));
        ModelInst* inst = ModelInstFrom(m);
        EXPECT_TRUE(inst->grModel);
        EXPECT_EQ(inst->m_partDrawn.size(), 0u);
        EXPECT_TRUE(inst->m_clouds.empty() && inst->m_cloths.empty() && inst->m_lightnings.empty() &&
                    inst->m_streaks.empty());
        EXPECT_TRUE(LoggedContaining(c.logged)) << LoggedAll();
        // Every file has scalar curves; the placeholder has nothing to
        // colour with them.
        EXPECT_FALSE(inst->flags & (MODEL_FLAG_SCALAR_CURVES | MODEL_FLAG_BINARY_MATERIALS));
        // The model still animates, as the placeholder.
        std::vector<HGrModel> queue;
        ModelAnimate(m, 0.01f, &queue, 0);
        EXPECT_EQ(queue.size(), 1u);
    }
}

TEST_F(ModelInstFxTest, SurfaceEmittersFollowTheParentTheyAreLinkedTo) {
    HModel parent = Make("fx.mdl"), child = Make("fx.mdl");
    ModelInst* p = ModelInstFrom(parent);
    CIGrCloud* cloud = IGrCloudFromHandle(ModelInstFrom(child)->m_clouds[0].cloud);
    EXPECT_FALSE(cloud->m_emitters[1].model);

    ModelLink(parent, 0xA1, child, 0);
    // Only the surface emitter takes the parent's model and its one mesh.
    EXPECT_EQ(cloud->m_emitters[1].model, IGrModelFromHandle(p->grModel));
    ASSERT_EQ(cloud->m_emitters[1].submodels.Count(), 1u);
    EXPECT_EQ(cloud->m_emitters[1].submodels[0], 0u);
    EXPECT_FALSE(cloud->m_emitters[0].model);

    ModelUnlink(parent, 0xA1, child);
    EXPECT_FALSE(cloud->m_emitters[1].model);

    // A parent that goes while its child lives on lets go of the child's
    // emitter too.
    const float at[3] = {0, 0, 0};
    HModel loose = ModelCreate(Path("fx.mdl").c_str(), at, 0, nullptr);
    ModelLink(loose, 0xA1, child, 0);
    EXPECT_TRUE(cloud->m_emitters[1].model);
    HandleClose(loose);
    EXPECT_FALSE(cloud->m_emitters[1].model);
    EXPECT_FALSE(ModelInstFrom(child)->flags & MODEL_FLAG_LINKED);
}

TEST(ModelResolveCurves, NumbersCurvesAndMarksProjectedAnimations) {
    ModelSkel s{};
    auto curve = [](uint32_t id) {
        ModelCurve c;
        c.id = id;
        return c;
    };
    s.scalarCurves = {curve(0x10), curve(0x11)};
    s.curves5 = {curve(0x50)};
    s.curves8 = {curve(0x80), curve(0x81)};
    s.curves20 = {curve(0x20)};
    s.texAnims.resize(3);
    s.texAnims[0].id = 0xA0;
    s.texAnims[1].id = 0xA1;
    s.texAnims[2].id = 0xA2;

    ModelGeom g{};
    g.layeredMtls.resize(3);
    g.layeredMtls[0].animId = 0x11;  // second scalar curve
    g.layeredMtls[1].animId = 0x80;  // not a scalar curve
    g.layeredMtls[2].animId = 0;
    g.binaryMtls.resize(1);
    g.binaryMtls[0].animId = 0x10;
    // Each constant looks in the table its flags choose (0x2 and 0x4 the
    // byte curves, 0x2 the float curves, 0x4 the scalar curves, neither the
    // four-float curves).
    const struct {
        uint32_t flags, id, want;
    } consts[] = {
        {0x6, 0x50, 1}, {0x2, 0x81, 2}, {0x4, 0x11, 2}, {0x0, 0x20, 1},
        {0x1, 0x20, 1},  // the binding bit takes no part in the choice
        {0x2, 0x50, 0},  // a byte curve's id among the float curves
        {0x4, 0x99, 0},  {0x6, 0, 0},
    };
    for (const auto& c : consts)
        g.binaryConsts.push_back({c.flags, c.id, "c", 99});

    // Stages: projected through animation 0xA2; through an id no animation
    // has (the first is used); a texture array of its own; no animation
    // flag (given the projection transform later).
    ModelStage projected{0x800, -1, 0xA2, 0, 0, 0}, unknown{0x800, -2, 0xEE, 0, 0, 0};
    ModelStage ownArray{0x800, 0, 0xA1, 0, 0, 0}, noFlag{0, -1, 0, 0, 0, 0};
    g.layeredStages = {projected, ownArray, noFlag};
    g.binaryStages = {unknown};

    MdlInstResolveCurves(&g, &s);
    EXPECT_EQ(g.layeredMtls[0].animIndex, 2u);
    EXPECT_EQ(g.layeredMtls[1].animIndex, 0u);
    EXPECT_EQ(g.layeredMtls[2].animIndex, 0u);
    EXPECT_EQ(g.binaryMtls[0].animIndex, 1u);
    for (size_t i = 0; i < std::size(consts); ++i)
        EXPECT_EQ(g.binaryConsts[i].curveIndex, consts[i].want) << i;
    EXPECT_EQ(s.texAnims[0].flags, MODEL_TEX_ANIM_PROJECTED);
    EXPECT_EQ(s.texAnims[1].flags, 0u);
    EXPECT_EQ(s.texAnims[2].flags, MODEL_TEX_ANIM_PROJECTED);

    // Nothing to mark without texture animations (a skeleton that never
    // held any, so that a mark would write through no storage at all).
    ModelSkel none{};
    MdlInstResolveCurves(&g, &none);
    EXPECT_TRUE(none.texAnims.empty());
    EXPECT_EQ(g.layeredStages[2].flags, 0u);
}

TEST(ModelResolveCurves, AStageWithoutAnIdMarksTheAnimationItsTransformIs) {
    // The stage names no animation (id 0), so it projects through transform
    // 0; the second animation happens to carry the id 0 and stays unmarked.
    ModelSkel s{};
    s.texAnims.resize(2);
    s.texAnims[0].id = 0xA0;
    s.texAnims[1].id = 0;
    ModelGeom g{};
    g.layeredStages = {ModelStage{0x800, -1, 0, 0, 0, 0}};
    MdlInstResolveCurves(&g, &s);
    EXPECT_EQ(s.texAnims[0].flags, MODEL_TEX_ANIM_PROJECTED);
    EXPECT_EQ(s.texAnims[1].flags, 0u);
}

}  // namespace
