// The forms of layered materials per capability profile (metric 19 of the
// device): one table of materials against the profiles, and the fade set's
// single-pass forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/mdlmtlform.h"

namespace {

// Builds layers from a list of ops. Layers beyond the end of flags get 0x22, and surplus flags are
// ignored. The texture handles are made-up distinct numbers, 0x100, 0x101 and so on, and must not
// be dereferenced.
ModelMtlLayers Layers(std::vector<uint32_t> ops, std::vector<uint32_t> flags = {}) {
    ModelMtlLayers l;
    l.count = (uint32_t)ops.size();
    for (uint32_t i = 0; i < l.count; ++i) {
        l.textures[i] = (HGrTexture)(uintptr_t)(0x100 + i);
        l.ops[i] = ops[i];
        l.texFlags[i] = i < flags.size() ? flags[i] : 0x22;
        l.texArrays[i] = (int32_t)i;
        l.values[i] = 0;
    }
    return l;
}

// A plan as text: the form, then per pass "blend:" and its stages
// "layer/control/A/B".
std::string Describe(const ModelMtlPlan& p) {
    // Indexed by the plan's form, so the order of these names must follow the values of the
    // MODEL_MTL_FORM constants.
    static const char* forms[] = {"none", "glow", "builtin", "passes", "layered"};
    std::string s = forms[p.form];
    if (p.form == MODEL_MTL_FORM_BUILTIN)
        s += " " + std::to_string(p.builtin) + (p.fullDetail ? " full" : " low");
    if (p.form == MODEL_MTL_FORM_GLOW)
        s += " " + std::to_string(p.blend);
    // Layers are stored from 0 but printed from 1. "7: 2/1539/14/14" is thus a pass of blend 7
    // with one stage over stored layer 1, control 1539 and both arguments 14.
    for (const ModelMtlPass& pass : p.passes) {
        s += " | " + std::to_string(pass.blend) + ":";
        for (const ModelMtlStage& st : pass.stages)
            s += " " + std::to_string(st.layer + 1) + "/" + std::to_string(st.control) + "/" +
                 std::to_string(st.argA) + "/" + std::to_string(st.argB);
    }
    return s;
}

TEST(ModelMtlForms, ProgramFormsPerCapabilityProfile) {
    // The glow program needs both bits of 0x8200. With 0x200 alone the two-layer material falls
    // back to the same pass as with no capabilities at all.
    const uint32_t NONE = 0, PROGRAMS = 0x8000, GLOW = 0x8200, GLOW_ONLY = 0x200;
    struct Case {
        uint32_t caps;
        std::vector<uint32_t> ops;
        // In the two-layer rows, sort 2 turns "glow 7" into "glow 0" and "builtin 0" into "builtin
        // 1", and detail picks full or low. In the multi-pass rows with three or more layers,
        // detail sets argument A of the first stage: 13 for 0, 14 for 1. Effect 1 changes the
        // first stage of the last pass, from control 3 and argument 0 to control 771 and argument
        // 13.
        uint32_t sort, detail, effect;
        // Fade cancels the influence of sort 2: the rows with it set give "glow 7" and "builtin
        // 0", as sort 0 does.
        bool fade;
        // The expected text from Describe. In multi-pass rows each pass after the first takes its
        // blend from its layer's op, where op 3 becomes blend 4 and 5, 7, 13 and 14 stay as they
        // are. Each such pass ends with the second layer again, as 2/2/16/14.
        std::string form;
    } cases[] = {
        // Two layers: the glow program, a built-in file, or one stage over
        // the second layer.
        {GLOW, {0, 3}, 0, 0, 0, false, "glow 7"},
        {GLOW, {0, 3}, 2, 0, 0, false, "glow 0"},
        {GLOW, {0, 3}, 2, 0, 0, true, "glow 7"},
        {PROGRAMS, {0, 3}, 0, 0, 0, false, "builtin 0 low"},
        {PROGRAMS, {0, 3}, 0, 1, 0, false, "builtin 0 full"},
        {PROGRAMS, {0, 3}, 2, 0, 0, false, "builtin 1 low"},
        {PROGRAMS, {0, 3}, 2, 0, 0, true, "builtin 0 low"},
        {NONE, {0, 3}, 0, 0, 0, false, "passes | 7: 2/1539/14/14"},
        {NONE, {0, 3}, 2, 0, 0, false, "passes | 0: 2/1539/14/14"},
        {GLOW_ONLY, {0, 3}, 0, 0, 0, false, "passes | 7: 2/1539/14/14"},
        // Three layers: the built-in three-layer file only with a third
        // layer of op 14 and the detail flag.
        {PROGRAMS, {0, 3, 14}, 0, 1, 0, false, "builtin 2 full"},
        {PROGRAMS, {0, 3, 14}, 0, 0, 0, false, "passes | 7: 2/3075/13/14 | 14: 3/3/0/16 2/2/16/14"},
        {PROGRAMS, {0, 3, 13}, 0, 1, 0, false, "passes | 7: 2/3075/14/14 | 13: 3/3/0/16 2/2/16/14"},
        {GLOW, {0, 3, 14}, 0, 1, 1, false, "passes | 7: 2/3075/14/14 | 14: 3/771/13/16 2/2/16/14"},
        {NONE, {0, 7, 3}, 0, 0, 0, false, "passes | 7: 2/3075/13/14 | 4: 3/3/0/16 2/2/16/14"},
        {NONE, {0, 13, 7}, 0, 0, 0, false, "passes | 7: 2/3075/13/14 | 7: 3/3/0/21 2/2/16/14"},
        // Four layers and more: the fallback's three passes over layers 2
        // to 4.
        {GLOW, {0, 3, 5, 7}, 0, 0, 1, false,
         "passes | 7: 2/3075/13/14 | 5: 3/3/0/16 2/2/16/14 | 7: 4/771/13/21 2/2/16/14"},
        {NONE, {0, 3, 5, 7, 3}, 0, 1, 0, false,
         "passes | 7: 2/3075/14/14 | 5: 3/3/0/16 2/2/16/14 | 7: 4/3/0/21 2/2/16/14"},
        // One layer: nothing.
        {NONE, {0}, 0, 0, 0, false, "none"},
        {GLOW, {0}, 0, 0, 0, false, "none"},
    };
    for (const Case& c : cases) {
        // The 0x80 stands for flags the material already has, so the checks below can tell kept
        // bits from added ones.
        ModelMtlPlan plan =
            ModelMtlPlanProgram(c.caps, c.detail, Layers(c.ops), 0x80, c.sort, c.effect, c.fade);
        EXPECT_EQ(Describe(plan), c.form) << std::hex << c.caps << std::dec << " layers " << c.ops.size()
                                          << " sort " << c.sort << " detail " << c.detail;
        // The glow form adds 0x1800000 to the material's flags, while the built-in and multi-pass
        // forms must hand them back unchanged. A plan of form none has no flags worth checking.
        if (plan.form == MODEL_MTL_FORM_GLOW) {
            EXPECT_EQ(plan.materialFlags, 0x80u | 0x1800000u);
        } else if (plan.form != MODEL_MTL_FORM_NONE) {
            EXPECT_EQ(plan.materialFlags, 0x80u);
        }
    }
}

TEST(ModelMtlForms, FallbackStagesCarryTheirLayersAndStickyFlags) {
    // Each layer has a different flag value, so a stage's texFlags reveal the layer they were
    // copied from. The fifth layer's 0x40 must not turn up anywhere.
    ModelMtlLayers l = Layers({0, 3, 5, 7, 3}, {0x22, 0x1, 0x2, 0x20, 0x40});
    ModelMtlPlan plan = ModelMtlPlanMultiPass(0, l, 0, 0, 0, false);
    // An ASSERT, since the lines below index the passes and would read past the end if there were
    // fewer.
    ASSERT_EQ(plan.passes.size(), 3u);
    EXPECT_EQ(plan.passes[0].stages[0].texFlags, 0x1u);
    // Stages of the second and third pass get 0x80000 on top of their layer's flags; the first
    // pass does not. Here the third layer's 0x2 becomes 0x80002.
    EXPECT_EQ(plan.passes[1].stages[0].texFlags, 0x2u | 0x80000u);
    EXPECT_EQ(plan.passes[1].stages[1].texFlags, 0x1u | 0x80000u);
    EXPECT_EQ(plan.passes[2].stages[0].texFlags, 0x20u | 0x80000u);
    for (const ModelMtlPass& p : plan.passes)
        for (const ModelMtlStage& s : p.stages)
            EXPECT_TRUE(s.layer >= 1 && s.layer <= 3);  // never the first layer, nor the fifth
}

TEST(ModelMtlForms, FadeSinglePassSkipsIdentityLayers) {
    // The second layer alone carries 0x200000, and it gets no stage: the plan goes from layer 1
    // straight to 3 and 4.
    ModelMtlLayers l = Layers({0, 13, 14, 13}, {0x22, 0x200022, 0x2, 0x4007b | 0x100});
    ModelMtlPlan plan = ModelMtlPlanSinglePass(1, l, 0, 0);
    EXPECT_EQ(Describe(plan), "passes | 7: 1/1569/14/13 3/1/14/16 4/1/13/16");
    // Bits of 0x4007b are cleared from the stage flags. The first layer's 0x22 becomes 0, and the
    // fourth layer's 0x4007b | 0x100 leaves 0x100.
    EXPECT_EQ(plan.passes[0].stages[0].texFlags, 0u);
    EXPECT_EQ(plan.passes[0].stages[2].texFlags, 0x100u);
    EXPECT_EQ(plan.sortOrder, 11u);
    // Without 0x22 anywhere, argument A is 0 and the first stage 0x201.
    ModelMtlLayers plain = Layers({7, 14}, {0x1, 0x8});
    plan = ModelMtlPlanSinglePass(0, plain, 0, 3);
    EXPECT_EQ(Describe(plan), "passes | 7: 1/515/0/13 2/1/14/16");
    EXPECT_EQ(plan.sortOrder, 15u);
    // Not single-pass: five layers, a first op of 3, a later op of 7.
    EXPECT_EQ(ModelMtlPlanSinglePass(0, Layers({0, 13, 13, 13, 13}), 0, 0).form, MODEL_MTL_FORM_NONE);
    EXPECT_EQ(ModelMtlPlanSinglePass(0, Layers({3, 13}), 0, 0).form, MODEL_MTL_FORM_NONE);
    EXPECT_EQ(ModelMtlPlanSinglePass(0, Layers({0, 7}), 0, 0).form, MODEL_MTL_FORM_NONE);
}

TEST(ModelMtlForms, FadeSeparateAlphaAndAllModulate) {
    // The second layer's stage comes first and the first layer's second, so the flag checks below
    // run in reverse layer order: 0x122 leaves 0x100, and 0x7b leaves 0.
    ModelMtlPlan plan = ModelMtlPlanSeparateAlpha(0, Layers({0, 5}, {0x7b, 0x22 | 0x100}), 0, 11);
    EXPECT_EQ(Describe(plan), "passes | 7: 2/3075/13/0 1/9/19/0");
    EXPECT_EQ(plan.passes[0].stages[0].texFlags, 0x100u);
    EXPECT_EQ(plan.passes[0].stages[1].texFlags, 0u);
    EXPECT_EQ(plan.sortOrder, 15u);
    // The ops are the same as in the accepted case above, so it is the texture flags that rule
    // this form out.
    EXPECT_EQ(ModelMtlPlanSeparateAlpha(0, Layers({0, 5}, {0, 0x2}), 0, 0).form, MODEL_MTL_FORM_NONE);

    // Both ops of 3 come back as 4, and 0x12 is added to the texture flags: 0x20 becomes 0x32 and
    // 0x100 becomes 0x112.
    plan = ModelMtlPlanAllModulate(Layers({3, 3}, {0x20, 0x100}), 0x80, 11);
    ASSERT_EQ(plan.form, MODEL_MTL_FORM_LAYERED);
    EXPECT_EQ(plan.ops, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(plan.texFlags, (std::vector<uint32_t>{0x32, 0x112}));
    EXPECT_EQ(plan.sortOrder, 15u);
    EXPECT_EQ(ModelMtlPlanAllModulate(Layers({3}, {0}), 0, 4).sortOrder, 11u);
    // One unsuitable layer refuses the whole form: first a second layer with flag 0x1, then one
    // with op 0.
    EXPECT_EQ(ModelMtlPlanAllModulate(Layers({3, 3}, {0x20, 0x1}), 0, 0).form, MODEL_MTL_FORM_NONE);
    EXPECT_EQ(ModelMtlPlanAllModulate(Layers({3, 0}, {0x20, 0}), 0, 0).form, MODEL_MTL_FORM_NONE);
}

TEST(ModelMtlForms, SortOrderOfTheFadeSet) {
    // Columns are the two arguments and the expected order. The result is 15 when the first
    // argument is 11 or the second is 1, 2, 7 or 8, and 11 in the other rows.
    const uint32_t cases[][3] = {{11, 0, 15}, {0, 1, 15}, {0, 2, 15}, {0, 7, 15}, {0, 8, 15},
                                 {0, 0, 11}, {4, 3, 11}, {15, 0, 11}};
    for (const auto& c : cases)
        EXPECT_EQ(ModelMtlSortOrder(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

}  // namespace
