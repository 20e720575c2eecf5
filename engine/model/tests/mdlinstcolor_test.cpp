// What the skeleton's curves drive in a model's materials each step, on the
// recording back end and the test clock: the submodel colours of scalar
// curves (with the model colour when it must be refreshed) and the binary
// materials' shader constants.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gr/grfx.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grstreakint.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlload.h"
#include "engine/model/tests/mdlinstfxfixture.h"
#include "engine/model/tests/mdltestlog.h"
#include "engine/sound/fake/sndfake.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<float> values) {
    std::vector<uint8_t> out(4 * values.size());
    memcpy(out.data(), values.begin(), out.size());
    return out;
}

ModelCurve Curve(std::vector<int32_t> times, std::vector<uint8_t> values) {
    ModelCurve c;
    c.id = 1;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// Each table's curve 1 runs over one second of ticks; curve 2 has no keys,
// the 8-byte table's curve 3 holds one key less than it has times.
ModelSkel ConstantCurves() {
    ModelSkel s{};
    s.scalarCurves = {Curve({0, 100000}, {0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0x80}), Curve({}, {})};
    s.curves5 = {Curve({0, 100000}, {0, 255}), Curve({}, {})};
    s.curves8 = {Curve({1000, 3000}, Bytes({2.0f, 4.0f})), Curve({}, {}), Curve({0, 10}, Bytes({1.0f}))};
    s.curves20 = {Curve({0, 100000}, Bytes({1, 2, 3, 4, 5, 6, 7, 8})), Curve({}, {})};
    return s;
}

TEST(ModelCurveConstant, TheFlagsChooseTheTableAndTheTime) {
    const ModelSkel s = ConstantCurves();
    struct Row {
        const char* what;
        uint32_t flags, curve;
        int32_t sequence, clock;
        bool ok;
        float value[4];
    } rows[] = {
        {"byte curve, bound, middle", 7, 1, 50000, 0, true, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"byte curve, bound, past its end", 7, 1, 250000, 0, true, {1, 1, 1, 1}},
        {"byte curve, bound, before its start", 7, 1, -5, 0, true, {0, 0, 0, 0}},
        {"byte curve on the clock, looping", 6, 1, 0, 125000, true, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"float curve before its first key", 3, 1, 0, 0, true, {2, 2, 2, 2}},
        {"float curve between its keys", 3, 1, 2500, 0, true, {3.5f, 3.5f, 3.5f, 3.5f}},
        {"float curve past its last key", 3, 1, 9000, 0, true, {4, 4, 4, 4}},
        // Unbound, the 2000-tick curve runs from time 0: 2500 is 500.
        {"float curve on the clock", 2, 1, 0, 2500, true, {2, 2, 2, 2}},
        {"colour curve, bound", 5, 1, 50000, 0, true, {72 / 255.f, 56 / 255.f, 40 / 255.f, 191 / 255.f}},
        {"colour curve at its start", 4, 1, 0, 0, true, {48 / 255.f, 32 / 255.f, 16 / 255.f, 1}},
        {"four floats, bound", 1, 1, 25000, 0, true, {2, 3, 4, 5}},
        {"four floats on the clock", 0, 1, 0, 275000, true, {4, 5, 6, 7}},
        {"no curve", 7, 0, 50000, 0, true, {0, 0, 0, 0}},
        {"a curve without keys", 3, 2, 50000, 0, true, {0, 0, 0, 0}},
        {"past the byte table", 6, 3, 0, 0, false, {0, 0, 0, 0}},
        {"past the float table", 2, 4, 0, 0, false, {0, 0, 0, 0}},
        {"past the colour table", 4, 3, 0, 0, false, {0, 0, 0, 0}},
        {"past the four-float table", 0, 3, 0, 0, false, {0, 0, 0, 0}},
        {"fewer values than keys", 3, 3, 5, 0, false, {0, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        float out[4] = {-1, -1, -1, -1};
        EXPECT_EQ(MdlCurveConstant(s, r.flags, r.curve, r.sequence, r.clock, out), r.ok);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(out[i], r.value[i]) << i;
    }
}

// fx.mdl's one layered material, shown by all five parts (mesh 0, cloud 1,
// cloth 2, lightning 3, streak 4), animates with the scalar curve
// 0xFF102030 at 0 to 0x80405060 at one second, on the model clock.
constexpr uint32_t MESH = 0, CLOUD = 1, CLOTH = 2, LIGHTNING = 3, STREAK = 4;
constexpr uint32_t CURVE_START = 0xFF102030, CURVE_MIDDLE = 0xBF283848;
// The model colour (0.4, 0.4, 0.5) as the default colour.
constexpr uint32_t DEFAULT_RGB = 0x66667F;

class ModelCurveColors : public ModelInstFxFiles {
protected:
    static void SetUpTestSuite() { WriteFiles("model_curvecolor_files"); }

    HModel Make(const std::string& name, size_t parts = 5) {
        const float at[3] = {0, 0, 0};
        const std::string p = s_folder + "/" + name;
        HModel m = ModelCreate(std::u16string(p.begin(), p.end()).c_str(), at, 0, nullptr);
        m_models.push_back(m);
        ModelInst* inst = ModelInstFrom(m);
        EXPECT_TRUE(inst->flags & MODEL_FLAG_LOADED) << name;
        EXPECT_EQ(inst->m_partMtls.size(), parts) << name;
        // Past any fade-in.
        for (int i = 0; i < 3; ++i) {
            ModelAdvanceTime(0.25f);
            Step(m);
        }
        return m;
    }
    static void Step(HModel m) {
        std::vector<HGrModel> queue;
        ModelAnimate(m, 0, &queue, 0);
    }
    // The model clock moved on to the tick within the curve's second, and
    // the model stepped there with the target alpha.
    static void StepAt(HModel m, int32_t tick, uint32_t alpha) {
        const int32_t now = ModelClockTicks() % 100000;
        const int32_t ahead = ((tick - now) % 100000 + 100000) % 100000;
        if (ahead)
            ModelAdvanceTime((float)((ahead + 0.5) / 100000.0));
        ASSERT_EQ(ModelClockTicks() % 100000, tick);
        ModelSetTargetAlpha(m, alpha);
        Step(m);
        ASSERT_EQ(ModelInstFrom(m)->currentAlpha, alpha);
    }
    static const GrSubmodel& Sub(HModel m, uint32_t i) {
        return IGrModelFromHandle(ModelInstFrom(m)->grModel)->m_submodel[i];
    }
    static std::vector<float> Constant(HModel m, uint32_t part, const char* name) {
        const uint32_t slot = GrMatConstGetIndex(name);
        for (const GrConstantOverride& c : Sub(m, part).constants)
            if (c.slot == slot) {
                std::vector<float> v(4);
                memcpy(v.data(), c.values, sizeof(float) * 4);
                return v;
            }
        return {};
    }
};

TEST_F(ModelCurveColors, EveryPartFollowsItsCurveWithTheAlphaScaled) {
    HModel m = Make("fx.mdl");
    const uint32_t streak = Sub(m, STREAK).color;
    struct Row {
        int32_t tick;
        uint32_t alpha, color;
    } rows[] = {
        {0, 255, CURVE_START},        {0, 0, 0x00102030},           {0, 128, 0x80102030},
        {50000, 255, CURVE_MIDDLE},   {50000, 128, 0x5F283848},     {75000, 255, 0x9F344454},
        {75000, 1, 0x00344454},       {99999, 255, 0x803F4F5F},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tick << " alpha " << r.alpha);
        StepAt(m, r.tick, r.alpha);
        for (uint32_t part : {MESH, CLOUD, CLOTH, LIGHTNING})
            EXPECT_EQ(Sub(m, part).color, r.color) << part;
        // The streak takes its colour per point, not per submodel; its
        // submodel keeps the model's alpha.
        EXPECT_EQ(Sub(m, STREAK).color, (streak & 0xFFFFFF) | r.alpha << 24);
    }
}

// Parts whose material keeps the curve off take the model colour, only when
// it must be refreshed (an alpha or a model colour set), not every step.
TEST_F(ModelCurveColors, TheMaterialsConditionsAndTheRefreshedModelColour) {
    struct Row {
        const char* file;
        std::vector<uint32_t> curved, plain;
    } rows[] = {
        {"fx.mdl", {MESH, CLOUD, CLOTH, LIGHTNING}, {}},
        {"fxcurveprogram.mdl", {CLOUD, LIGHTNING}, {MESH, CLOTH}},
        {"fxcurvenoeffects.mdl", {MESH, CLOTH}, {CLOUD, LIGHTNING}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        HModel m = Make(r.file);
        StepAt(m, 50000, 128);
        for (uint32_t part : r.curved)
            EXPECT_EQ(Sub(m, part).color, 0x5F283848u) << part;
        for (uint32_t part : r.plain)
            EXPECT_EQ(Sub(m, part).color, 0x80000000u | DEFAULT_RGB) << part;
        const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        ModelSetShaderParam(m, 3, colour);
        StepAt(m, 0, 128);
        for (uint32_t part : r.curved)
            EXPECT_EQ(Sub(m, part).color, 0x80102030u) << part;
        for (uint32_t part : r.plain) {
            EXPECT_EQ(Sub(m, part).color, 0x80336699u) << part;
            GrModelSetSubmodelColor(ModelInstFrom(m)->grModel, part, 0x12345678);
        }
        // No refresh: what the parts were given stays.
        StepAt(m, 50000, 128);
        for (uint32_t part : r.curved)
            EXPECT_EQ(Sub(m, part).color, 0x5F283848u) << part;
        for (uint32_t part : r.plain)
            EXPECT_EQ(Sub(m, part).color, 0x12345678u) << part;
    }
}

TEST_F(ModelCurveColors, ABoundCurveRunsOnTheSequencesTime) {
    HModel m = Make("fxcurvebound.mdl");
    ModelInst* inst = ModelInstFrom(m);
    for (int32_t time : {0, 50000}) {
        SCOPED_TRACE(time);
        inst->current.time = time;
        StepAt(m, time ? 0 : 50000, 255);
        ASSERT_EQ(inst->current.time, time);
        EXPECT_EQ(Sub(m, MESH).color, time ? CURVE_MIDDLE : CURVE_START);
        EXPECT_EQ(Sub(m, CLOUD).color, time ? CURVE_MIDDLE : CURVE_START);
    }
}

// A composed model's skeleton may hold fewer curves than the geometry's
// material was resolved against: logged once and the part left as it is
// (the model's alpha reaches every part).
// A skeleton without scalar curves gives white.
TEST_F(ModelCurveColors, ACurveNumberPastTheSkeletonsTableIsDropped) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    StepAt(m, 50000, 255);
    ModelMtl& mtl = inst->m_geomData->m_geom.layeredMtls[0];
    const uint32_t resolved = mtl.animIndex;
    mtl.animIndex = 7;
    {
        LogCapture log;
        StepAt(m, 0, 200);
        EXPECT_TRUE(LoggedContaining("material 0 names scalar curve 7 of 1")) << LoggedAll();
        for (uint32_t part : {MESH, CLOUD, CLOTH, LIGHTNING})
            EXPECT_EQ(Sub(m, part).color, (CURVE_MIDDLE & 0xFFFFFF) | 200u << 24) << part;
    }
    mtl.animIndex = resolved;
    std::vector<ModelCurve> curves;
    curves.swap(inst->m_skelData->m_skel.scalarCurves);
    StepAt(m, 0, 100);
    curves.swap(inst->m_skelData->m_skel.scalarCurves);
    for (uint32_t part : {MESH, CLOUD, CLOTH, LIGHTNING})
        EXPECT_EQ(Sub(m, part).color, 0x64FFFFFFu) << part;
}

// The streak's segment takes its curve per point, bound to the sequence
// (its mode word has 8), its alpha scaled by the model's; a curve without
// keys gives white at the model's alpha.
TEST_F(ModelCurveColors, TheStreakPointFollowsItsCurveWithTheAlphaScaled) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_EQ(inst->m_streakPoints.size(), 1u);
    const ModelStreakPoint& p = inst->m_streakPoints[0];
    ASSERT_EQ(p.curve, 1u);
    auto color = [&] { return IGrStreakFromHandle(inst->m_streaks.at(0))->m_emitters[p.emitter]->color; };
    struct Row {
        int32_t sequence, tick;
        uint32_t alpha, color;
    } rows[] = {
        {50000, 0, 255, CURVE_MIDDLE},
        {50000, 0, 128, 0x5F283848},
        {0, 50000, 128, 0x80102030},
        {75000, 0, 1, 0x00344454},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sequence << " alpha " << r.alpha);
        inst->current.time = r.sequence;
        StepAt(m, r.tick, r.alpha);
        ASSERT_EQ(inst->current.time, r.sequence);
        EXPECT_EQ(color(), r.color);
    }
    ModelCurve& curve = inst->m_skelData->m_skel.scalarCurves.at(0);
    ModelCurve kept;
    std::swap(kept.times, curve.times);
    std::swap(kept.values, curve.values);
    StepAt(m, 25000, 100);
    std::swap(kept.times, curve.times);
    std::swap(kept.values, curve.values);
    EXPECT_EQ(color(), 0x64FFFFFFu);
}

// The complexity display paints the parts; the curves leave them alone
// while it is shown.
TEST_F(ModelCurveColors, TheComplexityDisplayKeepsItsColours) {
    HModel m = Make("fx.mdl");
    ASSERT_EQ(ModelSetMaterialDisplay(m, 2), 1u);
    const uint32_t mesh = Sub(m, MESH).color;
    EXPECT_EQ(mesh, 0xff00ff00u);
    StepAt(m, 50000, 255);
    StepAt(m, 75000, 128);
    EXPECT_EQ(Sub(m, MESH).color, (mesh & 0xFFFFFF) | 128u << 24);
    EXPECT_EQ(Sub(m, CLOTH).color, (mesh & 0xFFFFFF) | 128u << 24);
}

// Leaving the complexity display gives the parts back to their curves and
// the model colour, and the fade back to the see-through set.
TEST_F(ModelCurveColors, LeavingTheComplexityDisplayGivesTheColoursBack) {
    struct Row {
        const char* file;
        std::vector<uint32_t> curved, plain;
    } rows[] = {
        {"fx.mdl", {MESH, CLOUD, CLOTH, LIGHTNING}, {}},
        {"fxcurveprogram.mdl", {CLOUD, LIGHTNING}, {MESH, CLOTH}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        HModel m = Make(r.file);
        ModelInst* inst = ModelInstFrom(m);
        ASSERT_EQ(ModelSetMaterialDisplay(m, 2), 1u);
        StepAt(m, 0, 255);
        ASSERT_EQ(ModelSetMaterialDisplay(m, 0), 1u);
        EXPECT_FALSE(inst->flags & MODEL_FLAG_COLOR);
        StepAt(m, 50000, 255);
        for (uint32_t part : r.curved)
            EXPECT_EQ(Sub(m, part).color, CURVE_MIDDLE) << part;
        for (uint32_t part : r.plain)
            EXPECT_EQ(Sub(m, part).color, 0xFF000000u | DEFAULT_RGB) << part;
        StepAt(m, 50000, 128);
        EXPECT_EQ(ModelMtlShownSet(MdlInstMtlTarget(inst), inst->currentAlpha), inst->m_mtl.fade);
    }
}

// A file's binary material (its material file missing: the material falls
// back, its constant run stays) on plate 0, a layered one on plate 1: each
// constant from its own table, in both sets, on the binary plate only.
TEST_F(ModelCurveColors, BinaryConstantsOfAFileFollowTheirCurves) {
    HModel m = Make("fxbinary.mdl", 2);
    ModelInst* inst = ModelInstFrom(m);
    ASSERT_TRUE(inst->flags & MODEL_FLAG_BINARY_MATERIALS);
    struct Row {
        int32_t tick, sequence;
        uint32_t alpha;
        float byte, floating, four[4];
    } rows[] = {
        {25000, 75000, 255, 0.25f, 2.5f, {4, 5, 6, 7}},
        {0, 0, 255, 0, 2, {1, 2, 3, 4}},
        {50000, 25000, 128, 0.5f, 3, {2, 3, 4, 5}},
        {99999, 100000, 0, 99999 * 255 / 100000.0f / 255, 3.99998f, {5, 6, 7, 8}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.tick << " " << r.sequence << " alpha " << r.alpha);
        inst->current.time = r.sequence;
        StepAt(m, r.tick, r.alpha);
        ASSERT_EQ(inst->current.time, r.sequence);
        const std::vector<float> byte = Constant(m, 0, "tqCurveByte"), floating = Constant(m, 0, "tqCurveFloat");
        ASSERT_EQ(byte.size(), 4u);
        ASSERT_EQ(floating.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(byte[i], r.byte) << i;
            EXPECT_NEAR(floating[i], r.floating, 1e-5f) << i;
        }
        EXPECT_EQ(Constant(m, 0, "tqCurveFour"), std::vector<float>(r.four, r.four + 4));
        EXPECT_EQ(Constant(m, 0, "tqNoCurve"), std::vector<float>(4, 0.0f));
        EXPECT_EQ(Sub(m, 1).constants.Count(), 0u);
    }
}

// A binary material's scalar curve colours its plate as a layered one's
// would (no pixel program condition); the layered plate without a curve
// takes the model colour on the refresh an alpha change asks for.
TEST_F(ModelCurveColors, ABinaryMaterialsCurveColoursItsPart) {
    HModel m = Make("fxbinary.mdl", 2);
    ModelInst* inst = ModelInstFrom(m);
    ModelBinMtl& mtl = inst->m_geomData->m_geom.binaryMtls.at(0);
    std::vector<ModelCurve>& curves = inst->m_skelData->m_skel.scalarCurves;
    ASSERT_TRUE(curves.empty());
    const ModelBinMtl kept = mtl;
    curves = {Curve({0, 100000}, {0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0x80})};
    mtl.animId = 1;
    mtl.animIndex = 1;
    inst->flags |= MODEL_FLAG_SCALAR_CURVES;
    StepAt(m, 50000, 128);
    const uint32_t binary = Sub(m, 0).color, layered = Sub(m, 1).color;
    mtl = kept;
    curves.clear();
    EXPECT_EQ(binary, 0x5F283848u);
    EXPECT_EQ(layered, 0x80000000u | DEFAULT_RGB);
}

// The binary constants of the set shown: the opaque set's at full alpha,
// the see-through set's below it. fx.mdl's layered material is given
// constant runs in both sets, and the skeleton constant curves.
TEST_F(ModelCurveColors, BinaryConstantsComeFromTheSetShown) {
    HModel m = Make("fx.mdl");
    ModelInst* inst = ModelInstFrom(m);
    ModelGeom& g = inst->m_geomData->m_geom;
    ModelSkel& s = inst->m_skelData->m_skel;
    ModelMtlSet* opaque = inst->m_mtl.opaque;
    ModelMtlSet* fade = inst->m_mtl.fade;
    ASSERT_TRUE(opaque && fade);
    // Put back at the end: the geometry and skeleton are the cache's.
    const std::vector<ModelBinConst> keptConsts = g.binaryConsts;
    const std::vector<ModelCurve> kept5 = s.curves5, kept20 = s.curves20;
    const std::vector<uint32_t> keptOpaque[3] = {opaque->consts, opaque->constFirst, opaque->constEnd};
    const std::vector<uint32_t> keptFade[3] = {fade->consts, fade->constFirst, fade->constEnd};

    s.curves5 = {Curve({0, 100000}, {0, 255})};
    s.curves20 = {Curve({0, 100000}, Bytes({1, 2, 3, 4, 5, 6, 7, 8}))};
    g.binaryConsts = {{6, 1, "tqCurveByte", 1}, {0, 1, "tqCurveFour", 1}, {2, 1, "tqCurvePast", 9},
                      {1, 0, "tqNoCurve", 0}};
    opaque->consts = {0, 2, 3};
    opaque->constFirst.at(0) = 0;
    opaque->constEnd.at(0) = 3;
    fade->consts = {1};
    fade->constFirst.at(0) = 0;
    fade->constEnd.at(0) = 1;
    inst->flags |= MODEL_FLAG_BINARY_MATERIALS;

    auto constant = [&](uint32_t part, const char* name) { return Constant(m, part, name); };
    {
        LogCapture log;
        StepAt(m, 25000, 255);
        EXPECT_TRUE(LoggedContaining("shader constant 2 names curve 9 past its table")) << LoggedAll();
    }
    for (uint32_t part : {MESH, CLOUD, CLOTH, LIGHTNING, STREAK}) {
        SCOPED_TRACE(part);
        EXPECT_EQ(constant(part, "tqCurveByte"), std::vector<float>(4, 0.25f));
        EXPECT_EQ(constant(part, "tqNoCurve"), std::vector<float>(4, 0.0f));
        EXPECT_TRUE(constant(part, "tqCurvePast").empty());
        EXPECT_TRUE(constant(part, "tqCurveFour").empty());
    }
    StepAt(m, 75000, 254);
    for (uint32_t part : {MESH, CLOUD, CLOTH, LIGHTNING, STREAK}) {
        SCOPED_TRACE(part);
        EXPECT_EQ(constant(part, "tqCurveFour"), (std::vector<float>{4, 5, 6, 7}));
        // The opaque set's constants were not given again.
        EXPECT_EQ(constant(part, "tqCurveByte"), std::vector<float>(4, 0.25f));
    }

    g.binaryConsts = keptConsts;
    s.curves5 = kept5;
    s.curves20 = kept20;
    opaque->consts = keptOpaque[0];
    opaque->constFirst = keptOpaque[1];
    opaque->constEnd = keptOpaque[2];
    fade->consts = keptFade[0];
    fade->constFirst = keptFade[1];
    fade->constEnd = keptFade[2];
}

}  // namespace
