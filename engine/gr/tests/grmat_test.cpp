// Materials, their shared parts and their stages: the flags function, the
// texture flag rules, sharing under one DDI id per distinct description, the
// sort-order rules, the layer-to-stage conversion record by record, and the
// material up-calls as a back end calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grmatint.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

// ---------------------------------------------------------------------------
// Flags

TEST(GrMatFlags, EachMaterialFlagGivesItsDdiBits) {
    // Material flag bit -> DDI flags with sort order 2 (0x4 is the default
    // culling).
    std::vector<uint32_t> expected(32, 0x4);
    // Each value holds a culling bit plus the bits of the flag itself: 0x8 gives 0x24, which is
    // 0x20 on top of the default 0x4. Only 0x80 and 0x200000 replace the 0x4, with 0x10 and 0x8.
    // Flags not listed keep the bare 0x4, so a flag that starts giving DDI bits fails here too.
    expected[0] = 0x6;            // 0x1
    expected[3] = 0x24;           // 0x8
    expected[4] = 0x44;           // 0x10
    expected[5] = 0x84;           // 0x20
    expected[6] = 0x104;          // 0x40
    expected[7] = 0x10;           // 0x80: no culling
    expected[10] = 0x20000804;    // 0x400
    expected[15] = 0x20008004;    // 0x8000
    expected[16] = 0x10004;       // 0x10000
    expected[20] = 0x800004;      // 0x100000
    expected[21] = 0x1000008;     // 0x200000: reversed culling
    expected[22] = 0x2000004;     // 0x400000
    expected[23] = 0x20004;       // 0x800000
    expected[24] = 0x80004;       // 0x1000000
    for (uint32_t bit = 0; bit < 32; ++bit)
        EXPECT_EQ(GrMaterialGetDdiFlags(1u << bit, 2), expected[bit]) << "bit " << bit;
    // Flags that do not compete are simply combined: 0x400 | 0x8000 gives 0x20008804, the union of
    // their two table entries. Sort order 1 adds 0x2000, while 0 and 2 add nothing.
    struct Case {
        uint32_t materialFlags, sortOrder, ddi;
    } cases[] = {
        {0x80 | 0x200000, 2, 0x10 | 0x1000000},  // culling off wins, the sort bit stays
        {0x100000 | 0x10000, 2, 0x800004},        // only the first of the four
        {0x200000 | 0x400000, 2, 0x1000008},
        {0x400 | 0x8000, 2, 0x20008804},
        {0, 1, 0x2004},
        {0x80, 1, 0x2010},
        {0, 0, 0x4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrMaterialGetDdiFlags(c.materialFlags, c.sortOrder), c.ddi) << std::hex << c.materialFlags;
}

TEST(GrMatFlags, TextureFlagRulesAreFatal) {
    // The flags are a list because the last rule spans layers: a DXTL layer may not stand beside
    // another layer that takes a constant argument. The strings are regular expressions matched
    // against the assertion text, hence the escaped bars.
    struct Case {
        std::vector<uint32_t> flags;
        const char* assertion;
    } cases[] = {
        {{GR_TEXFLAG_TEXTURE_IDENTITY}, "GR_TEXFLAG_TEXTURE_IDENTITY"},
        {{GR_TEXFLAG_MODULATE_ARG}, "GR_TEXFLAG_ARG_MASK"},
        {{GR_TEXFLAG_ARG_COLOR_DIFFUSE}, "GR_TEXFLAG_ARG_MASK"},
        {{GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE}, "GR_TEXFLAG_OP_ARG_MASK"},
        {{GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_COLOR_CONSTANT}, "ARG_COLOR_MASK"},
        {{GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_CONSTANT}, "ARG_ALPHA_MASK"},
        {{GR_TEXFLAG_DXTL | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE}, "GR_TEXFLAG_DXTL"},
        {{GR_TEXFLAG_DXTL, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_CONSTANT}, "!anyDxtl \\|\\| !anyConstant"},
    };
    // A death test runs its statement in a child process, so the failed assertion ends only the
    // child and the loop goes on to the next case.
    for (const Case& c : cases)
        EXPECT_DEATH(IGrMaterialCheckTexFlags((uint32_t)c.flags.size(), c.flags.data()), c.assertion);
    // The first entry takes a constant and the second is DXTL, so the two would break the
    // cross-layer rule if checked together. The third takes a diffuse argument, which is allowed
    // beside DXTL.
    const uint32_t fine[3] = {GR_TEXFLAG_TEXTURE_IDENTITY | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT,
                              GR_TEXFLAG_DXTL, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_DIFFUSE};
    // There is nothing to compare: a broken rule would end the process, so returning is the pass
    // condition.
    IGrMaterialCheckTexFlags(1, fine);
    IGrMaterialCheckTexFlags(2, fine + 1);
}

TEST(GrMatFlags, OpTables) {
    // Indexed by op. 0, 3, 6, 13 and 14 are their own reverse, 9 and 10 swap, as do 11 and 12, and
    // 1, 2, 4, 5, 7 and 8 go to ops from 17 up. Op 15 gives 24, the value GrTexFlagsArgOp returns
    // below for flags without an argument operation.
    const uint32_t reversed[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};
    const bool needsAlpha[16] = {false, true, true, false, true, true, false, true,
                                 true,  false, false, true, true, false, false, true};
    for (uint32_t op = 0; op < 16; ++op) {
        EXPECT_EQ(GrTexOpReverse(op), reversed[op]) << op;
        EXPECT_EQ(GrTexOpNeedsAlpha(op), needsAlpha[op]) << op;
        // Ops 0 to 2 are the loads. A load replaces what lies below it, which is what the layer
        // dropping and the opaque cases further down depend on.
        EXPECT_EQ(CheckLoadOp(op), op <= 2) << op;
    }
    EXPECT_TRUE(GrTexOpNeedsAlpha(16));
    EXPECT_TRUE(GrTexOpNeedsAlpha(23));
    // DXTL changes only the modulate argument, from 13 to 7; an add argument stays 3 with or
    // without it. An argument colour with no operation beside it gives 24.
    EXPECT_EQ(GrTexFlagsArgOp(GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_DXTL), 3u);
    EXPECT_EQ(GrTexFlagsArgOp(GR_TEXFLAG_DXTL | GR_TEXFLAG_MODULATE_ARG), 7u);
    EXPECT_EQ(GrTexFlagsArgOp(GR_TEXFLAG_MODULATE_ARG), 13u);
    EXPECT_EQ(GrTexFlagsArgOp(GR_TEXFLAG_MODULATE_2X_ARG), 14u);
    EXPECT_EQ(GrTexFlagsArgOp(GR_TEXFLAG_ARG_COLOR_DIFFUSE), 24u);
}

// ---------------------------------------------------------------------------
// Layers to stages

std::string Describe(const GrStageDef* records, uint32_t count) {
    // A record is written as colour op, alpha op and texture layer, so a two-layer pass reads
    // "0/16/0, 13/16/1, end 0". The expected strings in the tests below depend on this exact form.
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        const GrStageDef& r = records[i];
        if (!text.empty())
            text += ", ";
        // An alpha op of GR_TEXOPS marks the record that closes a pass. Its colour op is then the
        // blend onto the frame, and its layer is left out of the text.
        if (r.alphaOp == GR_TEXOPS)
            text += "end " + std::to_string(r.colorOp);
        else
            text += std::to_string(r.colorOp) + "/" + std::to_string(r.alphaOp) + "/" + std::to_string(r.texLayer);
        // The mark is added to pass ends as well as to stages, so a separate pass shows "+sep" on
        // both.
        if (r.texFlags & GR_TEXFLAG_SEPARATE_PASS)
            text += "+sep";
    }
    return text;
}

// Every pass of a layer list, asked for in order as a back end does.
std::vector<std::string> Passes(std::vector<uint32_t> ops, std::vector<uint32_t> flags, uint32_t limit) {
    std::vector<std::string> passes;
    // The counts live outside the loop because building a pass reads the counts of the passes
    // before it to find the layer where it starts.
    uint32_t counts[16];
    GrStageDef stages[16];
    uint32_t isLast = 0;
    // The bound of 16 keeps the index inside the counts array if the last pass is never reported.
    for (uint32_t pass = 0; !isLast && pass < 16; ++pass) {
        // The entry goes in as the most records the pass may have and comes back as the number
        // written. The limit must not exceed 16, the size of the stages array.
        counts[pass] = limit;
        BuildLayerStages((uint32_t)ops.size(), ops.data(), flags.data(), pass, counts, stages, &isLast);
        passes.push_back(Describe(stages, counts[pass]));
    }
    return passes;
}

TEST(GrStages, LayersBecomePassesRecordByRecord) {
    const uint32_t MOD_CONST = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT;
    const uint32_t SEP = GR_TEXFLAG_SEPARATE_PASS;
    struct Case {
        const char* what;
        std::vector<uint32_t> ops, flags;
        // The limit includes the record that ends the pass. With 3, four layers split into two
        // passes of two layers plus an end, and the second pass is put onto the frame with op 13,
        // the op of its first layer.
        uint32_t limit;
        // When a layer has a modulated argument, its record can move ahead of the first layer: ops
        // 0 and 3 with the argument on layer 1 become "13/16/1, 3/16/0". Layer 1 is multiplied by
        // its constant first and layer 0 is added afterwards, which gives the same sum.
        std::vector<std::string> passes;
    } cases[] = {
        {"modulated layers in one pass", {0, 13, 13}, {0, 0, 0}, 7, {"0/16/0, 13/16/1, 13/16/2, end 0"}},
        {"the rest multiplied onto the frame",
         {0, 13, 13, 13},
         {0, 0, 0, 0},
         3,
         {"0/16/0, 13/16/1, end 0", "0/16/2, 13/16/3, end 13"}},
        {"added onto the frame", {3, 3, 3}, {0, 0, 0}, 7, {"0/16/0, 3/16/1, 3/16/2, end 3"}},
        {"alpha loaded for a blend", {7}, {0}, 7, {"0/0/0, end 7"}},
        {"a modulated argument moved to the front", {0, 3}, {0, MOD_CONST}, 7, {"13/16/1, 3/16/0, end 0"}},
        {"a separate pass", {0, 13}, {0, SEP}, 7, {"0/16/0, end 0", "0/16/1+sep, end 13+sep"}},
        {"blend layers join the load pass", {0, 7, 7}, {0, 0, 0}, 7, {"0/16/0, 7/16/1, 7/16/2, end 0"}},
        {"a single constant modulation", {0}, {MOD_CONST}, 7, {"13/16/0, end 0"}},
        {"an identity layer after the last texture is not written",
         {0, 13},
         {0, GR_TEXFLAG_TEXTURE_IDENTITY | MOD_CONST},
         7,
         {"0/16/0, end 0"}},
        {"an identity layer before a texture is",
         {0, 13, 13},
         {0, GR_TEXFLAG_TEXTURE_IDENTITY | MOD_CONST, 0},
         7,
         {"0/16/0, 13/16/-1, 13/16/2, end 0"}},
        {"a second argument combination starts a pass of its own",
         {0, 3, 7},
         {0, MOD_CONST, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_DIFFUSE},
         7,
         {"13/16/1, 3/16/0, end 0", "3/3/2, end 7"}},
        {"one stage per pass", {0, 13, 13}, {0, 0, 0}, 2, {"0/16/0, end 0", "0/16/1, end 13", "0/16/2, end 13"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Passes(c.ops, c.flags, c.limit), c.passes) << c.what;
}

TEST(GrStages, ASmallerLimitForTheSamePassIsHonoured) {
    const uint32_t ops[4] = {0, 13, 13, 13}, flags[4] = {};
    // Seven records are more than enough: four layers and the pass end make 5, so the count
    // shrinks and the first pass is also the last.
    uint32_t counts[4] = {7, 0, 0, 0};
    GrStageDef stages[8];
    uint32_t isLast = 0;
    BuildLayerStages(4, ops, flags, 0, counts, stages, &isLast);
    EXPECT_EQ(counts[0], 5u);
    EXPECT_EQ(isLast, 1u);
    // Asking again with 4 leaves room for three layers and the end. The earlier answer of 5 has no
    // influence, since the conversion starts afresh from the layers.
    counts[0] = 4;
    BuildLayerStages(4, ops, flags, 0, counts, stages, &isLast);
    EXPECT_EQ(Describe(stages, counts[0]), "0/16/0, 13/16/1, 13/16/2, end 0");
    EXPECT_EQ(isLast, 0u);
    counts[1] = 4;
    // Pass 1 begins at layer 3 because counts[0] says that pass 0 got 4 records. The leftover
    // layer has op 13, so that is also its blend onto the frame.
    BuildLayerStages(4, ops, flags, 1, counts, stages, &isLast);
    EXPECT_EQ(Describe(stages, counts[1]), "0/16/3, end 13");
    EXPECT_EQ(isLast, 1u);
    // The count of an earlier pass must be the one it got.
    counts[0] = 6;
    // Pass 0 was built with 4 records, not 6. Its four layers and end would fill only 5, so
    // walking through it again cannot end on the stated count.
    EXPECT_DEATH(BuildLayerStages(4, ops, flags, 1, counts, stages, &isLast),
                 "\\(state.currentPass == state.pass\\) \\|\\| \\(state.currentStage == stageCount");
}

// ---------------------------------------------------------------------------
// Materials

class GrMat : public GrTest {
protected:
    // Owned by the fixture: tests may put these handles in materials but must not close them,
    // since TearDown closes all four.
    std::vector<HGrTexture> textures;

    void SetUp() override {
        // The base fixture is set up before the textures are made, and TearDown runs in the
        // opposite order, so the textures live entirely within the base fixture's lifetime.
        GrTest::SetUp();
        for (int i = 0; i < 4; ++i)
            textures.push_back(TestTextureCreate());
    }
    void TearDown() override {
        for (HGrTexture t : textures)
            HandleClose(t);
        GrTest::TearDown();
    }

    // An empty list is passed as a null pointer, meaning the argument is absent. A list that is
    // not empty needs one entry per op, because only the op count is handed on. The textures are
    // taken from the front of the fixture's list, so at most four layers are possible.
    HGrMaterial Layered(std::vector<uint32_t> ops, std::vector<uint32_t> flags = {}, uint32_t materialFlags = 0,
                        uint32_t sortOrder = 0, std::vector<int32_t> sets = {}, std::vector<int32_t> transforms = {}) {
        return GrMaterialCreate((uint32_t)ops.size(), textures.data(), ops.data(),
                                flags.empty() ? nullptr : flags.data(),
                                sets.empty() ? nullptr : sets.data(), transforms.empty() ? nullptr : transforms.data(),
                                materialFlags, sortOrder);
    }
};

CIGrMaterial* M(HGrMaterial material) {
    // The tests do not release this pointer; they follow it only while a handle to the material is
    // open.
    return IGrMaterialFromHandle(material);
}

TEST_F(GrMat, LayersBelowTheHighestLoadAreDropped) {
    // Layer 2 has op 0, a load, which covers layers 0 and 1. Only layers 2 and 3 survive, and they
    // become layers 0 and 1 of the material.
    HGrMaterial material = Layered({3, 13, 0, 13});
    CIGrMaterial* m = M(material);
    ASSERT_EQ(m->m_collage->m_texture.Count(), 2u);
    EXPECT_EQ(m->m_collage->m_texture[0], TextureObject(textures[2]));
    EXPECT_EQ(m->m_collage->m_texture[1], TextureObject(textures[3]));
    // The shader's op list must be cut at the same layer as the collage's textures, or ops and
    // textures would no longer pair up.
    EXPECT_EQ(std::vector<uint32_t>(m->m_shader->m_data->normal.op.begin(), m->m_shader->m_data->normal.op.end()),
              (std::vector<uint32_t>{0, 13}));
    HandleClose(material);
    // The first layer's op is not examined; a later one's is.
    HGrMaterial effect = Layered({16, 13});
    HandleClose(effect);
    EXPECT_DEATH(Layered({0, 16}), "texOp\\[layer\\] < GR_TEXOP_FIRST_EFFECT");
    const uint32_t ops[2] = {0, 13};
    // Only the second entry is null, so the check has to look at each layer and not just at the
    // first.
    HGrTexture missing[2] = {textures[0], nullptr};
    EXPECT_DEATH(GrMaterialCreate(2, missing, ops, nullptr, nullptr, nullptr, 0, 0), "texturePtr\\[layer\\]");
    EXPECT_DEATH(Layered({0}, {}, 0, GR_SORTS), "sortOrder < GR_SORTS");
}

TEST_F(GrMat, EqualDescriptionsShareOneObjectAndOneId) {
    HGrMaterial a = Layered({0, 13}), b = Layered({0, 13});
    // Every creation hands out its own handle, even when the object behind it is shared, so each
    // handle must be closed separately.
    EXPECT_NE(a, b);
    EXPECT_EQ(M(a), M(b));
    // Other textures: another collage, the same shader.
    std::swap(textures[0], textures[1]);
    HGrMaterial c = Layered({0, 13});
    // The order is restored at once, because the material d below is expected to get the same
    // collage as a.
    std::swap(textures[0], textures[1]);
    EXPECT_NE(M(c), M(a));
    EXPECT_NE(M(c)->m_collage->m_id, M(a)->m_collage->m_id);
    EXPECT_EQ(M(c)->m_shader, M(a)->m_shader);
    // Other ops: the same collage, another shader.
    HGrMaterial d = Layered({0, 3});
    // A collage is identified by its textures and a shader by its ops and flags. Changing one of
    // the two leaves the other shared, though the material that joins them is new.
    EXPECT_EQ(M(d)->m_collage, M(a)->m_collage);
    EXPECT_NE(M(d)->m_shader->m_id, M(a)->m_shader->m_id);
    // KEEP_OPAQUE means nothing on an op-3 layer and is dropped before the
    // comparison.
    HGrMaterial e = Layered({0, 3}, {0, GR_TEXFLAG_KEEP_OPAQUE});
    EXPECT_EQ(M(e), M(d));
    // Kept only to compare addresses. After a is closed, the handle b still holds the object,
    // which must neither move nor stop being ready.
    CIGrMaterial* shared = M(a);
    HandleClose(a);
    EXPECT_EQ(M(b), shared);
    EXPECT_EQ(GrMaterialIsReady(b), 1u);
    for (HGrMaterial h : {b, c, d, e})
        HandleClose(h);
}

TEST_F(GrMat, SortOrdersFollowTheShader) {
    struct Case {
        const char* what;
        std::vector<uint32_t> ops;
        // Sort order 0 asks for the default: 2 for opaque and 11 for translucent, unless a
        // material flag picks 12, 13 or 14. An order that does not suit the material is replaced
        // by 2 or 11 and logged, while 14 is accepted for an opaque material.
        uint32_t materialFlags, sortOrder, expected;
        const char* logged;
    } cases[] = {
        {"translucent, default, flag 0x100000", {3}, 0x100000, 0, 12, nullptr},
        {"opaque, 5", {0}, 0, 5, 2, "2:Sort order 5 not valid for opaque material"},
        {"translucent, 2", {3}, 0, 2, 11, "2:Sort order 2 not valid for translucent material"},
        {"culling flags, default", {0}, 0x80 | 0x200000, 0, 13, nullptr},
        {"flag 0x400000, default", {7}, 0x400000, 0, 14, nullptr},
        {"translucent, default", {7}, 0, 0, 11, nullptr},
        {"opaque, default", {0, 7}, 0, 0, 2, nullptr},
        {"opaque, 14", {0}, 0, 14, 14, nullptr},
        {"translucent, 16", {3, 3}, 0, 16, 16, nullptr},
        {"tested last op: opaque", {3, 1}, 0, 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own capture, since the count of 0 or 1 checked below must cover this
        // material alone.
        LogCapture log;
        HGrMaterial material = Layered(c.ops, {}, c.materialFlags, c.sortOrder);
        uint32_t shaderId, shaderFlags, collageId, materialFlags, sortOrder;
        IGrMaterialGetDrawInfo(M(material), &shaderId, &shaderFlags, &collageId, &materialFlags, &sortOrder);
        EXPECT_EQ(sortOrder, c.expected);
        // Both directions matter: a replaced sort order must be reported exactly once, and an
        // accepted or default one must log nothing.
        EXPECT_EQ(s_logged.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(LogCapture::Has(c.logged));
        }
        HandleClose(material);
    }
}

TEST_F(GrMat, MixedBlendFlagsStayOnlyOnMixedBlendShaders) {
    // A single 7, or 3 followed by 13, makes a mixed blend; 3 twice does not. In the last case op
    // 1 is a load, so the layer below it is dropped and no blend remains.
    struct Case {
        std::vector<uint32_t> ops;
        bool kept;
    } cases[] = {{{0}, false}, {{3, 3}, false}, {{13}, false}, {{7}, true}, {{3, 13}, true}, {{3, 1}, false}};
    for (const Case& c : cases) {
        HGrMaterial material = Layered(c.ops, {}, 0xe0000 | GR_MATERIAL_FLAG_0001);
        // The 0xe0000 bits are taken out when the shader is not mixed, but bit 0x1 survives either
        // way. This shows that only those bits are filtered, not the whole word.
        EXPECT_EQ(M(material)->m_materialFlags, c.kept ? 0xe0001u : 0x1u) << c.ops[0] << " " << c.ops.size();
        EXPECT_EQ((M(material)->m_shader->m_flags & DDI_MATFLAG_MIXED_BLEND) != 0, c.kept);
        HandleClose(material);
    }
}

TEST_F(GrMat, LayeredShadersDeriveTheirFlagsAndRanges) {
    const uint32_t DIFFUSE = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE;
    const uint32_t CONSTANT = GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_CONSTANT;
    // Layer 0 names set 2 and transform 3. Layer 1 has the negative set -2 and a transform without
    // the flag that enables it. Layer 2 has set 0 and a transform that is likewise not enabled.
    HGrMaterial material = Layered({0, 13, 13}, {GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_PROCEDURAL, DIFFUSE, CONSTANT},
                                   0x1, 1, {2, -2, 0}, {3, 9, 1});
    CIGrShader* s = M(material)->m_shader;
    // 0x2006 is the default culling 0x4, 0x2 from material flag 0x1, and 0x2000 from sort order 1.
    EXPECT_EQ(s->m_flags, 0x2006u | DDI_MATFLAG_PROCEDURAL | DDI_MATFLAG_USES_DIFFUSE | DDI_MATFLAG_USES_CONSTANT);
    // A range is the highest index in use plus one: sets 2, -2 and 0 give 3. For the transforms
    // only layer 0 counts, so 3 gives 4 and the 9 on layer 1 is ignored.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(M(material)), 3u);
    EXPECT_EQ(IGrMaterialGetTexTransformRange(M(material)), 4u);
    const auto& layers = s->m_data->normal;
    EXPECT_EQ(layers.texFlags[0], (uint32_t)GR_TEXFLAG_TRANSFORM);  // procedural cleared: a set is named
    EXPECT_EQ(layers.texFlags[1], DIFFUSE | DDI_TEXFLAG_PROCEDURAL_3D);
    // Without GR_TEXFLAG_TRANSFORM the given index 9 is not kept but stored as -1, so it cannot
    // make two otherwise equal descriptions differ.
    EXPECT_EQ(layers.texTransform[1], -1);
    EXPECT_EQ(layers.texTransform[0], 3);
    HandleClose(material);
    HGrMaterial translucent = Layered({7, 13}, {0, GR_TEXFLAG_DXTL | GR_TEXFLAG_SEPARATE_PASS});
    EXPECT_EQ(M(translucent)->m_shader->m_flags,
              0x4u | DDI_MATFLAG_USES_DXTL | DDI_MATFLAG_BLENDS_FRAME | DDI_MATFLAG_TRANSLUCENT |
                  DDI_MATFLAG_MIXED_BLEND | DDI_MATFLAG_SEPARATE_PASS);
    HandleClose(translucent);
    // Every layer kept opaque: not translucent.
    HGrMaterial kept = Layered({7, 4}, {GR_TEXFLAG_KEEP_OPAQUE, GR_TEXFLAG_KEEP_OPAQUE});
    EXPECT_FALSE(M(kept)->m_shader->IsTranslucent());
    HandleClose(kept);
}

TEST_F(GrMat, StagesOfALayeredMaterialComeCompleted) {
    HGrDevice device = Create();
    const uint32_t MOD_CONST = GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT;
    // The modulated argument moves layer 1 to the front, so stages and layers are in different
    // order. The sets 1, 0 and 2 are all different to show which layer each stage took its set
    // from.
    HGrMaterial material =
        Layered({0, 3, 7}, {0, MOD_CONST, 0}, 0, 0, {1, 0, 2}, {});
    uint32_t shaderId = M(material)->m_shader->m_id;
    // The first entry is the room in the stages array; the call replaces it with the number of
    // records it wrote.
    uint32_t counts[4] = {8};
    GrStageDef stages[8];
    uint32_t flags = 0, isLast = 0;
    ASSERT_EQ(Up(device)->shaderGetStages(shaderId, 0, counts, stages, &flags, &isLast), 1u);
    EXPECT_EQ(flags, M(material)->m_shader->m_flags);
    ASSERT_EQ(Describe(stages, counts[0]), "13/16/1, 3/16/0, 7/16/2, end 0");
    EXPECT_EQ(isLast, 1u);
    // The first record samples its texture and takes the constant as second
    // argument; later ones only the texture; the pass end samples nothing.
    EXPECT_EQ(stages[0].args, 0x101u);
    // The set follows the layer and not the stage number: stage 0 samples layer 1, whose set is 0,
    // and stage 1 samples layer 0, whose set is 1.
    EXPECT_EQ(stages[0].texArray, 0);
    EXPECT_EQ(stages[1].args, 0x1u);
    EXPECT_EQ(stages[1].texArray, 1);
    EXPECT_EQ(stages[2].texArray, 2);
    EXPECT_EQ(stages[2].texTransform, -1);
    EXPECT_EQ(stages[3].args, 0u);
    EXPECT_EQ(stages[3].texArray, 0x7fffffff);
    EXPECT_EQ(stages[3].texTransform, -1);
    // Only the four records of the pass were returned; the rest of the array has no meaningful
    // contents, so the loop stops there.
    for (const GrStageDef& s : stages) {
        if (&s - stages >= 4)
            break;
        EXPECT_EQ(s.pixelProgramId, -1);
        EXPECT_EQ(s.vertexProgramId, -1);
    }
    EXPECT_EQ(Up(device)->shaderIsBinary(shaderId), 0u);
    HandleClose(material);
    // Arguments of the alpha channel, and of a stage without a texture.
    struct Case {
        std::vector<uint32_t> ops, flags;
        std::string records;
        // The low bits cover the texture: 1 with alpha op 16, 3 where alpha has an op of its own.
        // A second alpha argument adds 0x800 for diffuse or 0x200 for constant. On the identity
        // layer there is no texture, and the constant appears as 0x4 instead of the 0x100 seen
        // above.
        std::vector<uint32_t> args;
    } cases[] = {
        {{7}, {GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_ALPHA_DIFFUSE}, "0/3/0, end 7", {0x803, 0}},
        {{7}, {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_ALPHA_CONSTANT}, "0/13/0, end 7", {0x203, 0}},
        {{0, 13, 13},
         {0, GR_TEXFLAG_TEXTURE_IDENTITY | MOD_CONST, 0},
         "0/16/0, 13/16/-1, 13/16/2, end 0",
         {0x1, 0x4, 0x1, 0}},
        {{0, 13}, {0, GR_TEXFLAG_TEXTURE_IDENTITY | GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE},
         "0/16/0, end 0", {0x1, 0}},
    };
    for (const Case& c : cases) {
        HGrMaterial m = Layered(c.ops, c.flags);
        // The previous call left its own record count here. Without the reset, the 2 from the
        // first case would be the limit for the four records of the third.
        counts[0] = 8;
        ASSERT_EQ(Up(device)->shaderGetStages(M(m)->m_shader->m_id, 0, counts, stages, &flags, &isLast), 1u);
        EXPECT_EQ(Describe(stages, counts[0]), c.records);
        std::vector<uint32_t> args;
        for (uint32_t i = 0; i < counts[0]; ++i)
            args.push_back(stages[i].args);
        EXPECT_EQ(args, c.args) << c.records;
        HandleClose(m);
    }
    HandleClose(device);
}

TEST_F(GrMat, PassListsKeepTheirStagesAndFallBackWhenTooLong) {
    HGrDevice device = Create();
    // Two passes of two and one stages, so the per-stage arrays below have three entries. Each
    // pass also gets an end record, which makes five records in all.
    const uint32_t bufferOp[2] = {0, 21}, stageCount[2] = {2, 1};
    const uint32_t args[3] = {0x1, 0x11, 0x3};
    const uint32_t colorOp[3] = {0, 13, 0}, alphaOp[3] = {16, 16, 0};
    // The sticky flag is given on the first stage only, but is expected on the other records of
    // pass 0 too, its end included.
    const uint32_t texFlags[3] = {GR_TEXFLAG_PASS_STICKY, GR_TEXFLAG_TRANSFORM, 0};
    const int32_t sets[3] = {0, 1, 0}, transforms[3] = {5, 2, 9};
    // The stage without a texture takes no place in the collage, so the third stage refers to
    // collage layer 1 and the middle one to -1.
    HGrTexture stageTextures[3] = {textures[0], nullptr, textures[1]};
    HGrMaterial material = GrMaterialCreateMultiPass(2, bufferOp, stageCount, 3, args, stageTextures, colorOp, alphaOp,
                                                     texFlags, sets, transforms, 0, 0);
    CIGrMaterial* m = M(material);
    EXPECT_EQ(m->m_collage->m_texture.Count(), 2u);
    const TArray<GrStageDef>& records = m->m_shader->m_data->m_records;
    ASSERT_EQ(records.Count(), 5u);
    EXPECT_EQ(records[0].texLayer, 0);
    // Stage 0 was given transform 5 but not the transform flag, so the index is discarded; stage 1
    // has the flag and keeps its 2.
    EXPECT_EQ(records[0].texTransform, -1);
    EXPECT_EQ(records[1].texLayer, -1);
    EXPECT_EQ(records[1].texFlags, GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_PASS_STICKY);
    EXPECT_EQ(records[1].texTransform, 2);
    EXPECT_EQ(records[2].alphaOp, (uint32_t)GR_TEXOPS);
    EXPECT_EQ(records[2].texFlags, (uint32_t)GR_TEXFLAG_PASS_STICKY);
    EXPECT_EQ(records[2].args, 0x7fffffffu);
    EXPECT_EQ(records[3].texLayer, 1);
    // Frame blend 21 is stored as the blend it acts as.
    EXPECT_EQ(records[4].colorOp, 7u);
    EXPECT_EQ(m->m_shader->m_texArrayRange, 2u);
    // The first pass has blend 0 and replaces the frame, so the material as a whole does not
    // depend on what was there, even though the second pass blends.
    EXPECT_FALSE(m->m_shader->m_flags & DDI_MATFLAG_BLENDS_FRAME);
    EXPECT_TRUE(m->m_shader->m_flags & DDI_MATFLAG_USES_DIFFUSE);
    uint32_t counts[2] = {8, 8};
    GrStageDef stages[8];
    uint32_t flags, isLast;
    const DdiUpcalls* up = Up(device);
    ASSERT_EQ(up->shaderGetStages(m->m_shader->m_id, 0, counts, stages, &flags, &isLast), 1u);
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(isLast, 0u);
    // Records of a pass list are handed out byte for byte as stored, unlike those of layered
    // materials, which are built when asked for.
    EXPECT_EQ(memcmp(stages, &records[0], 3 * sizeof(GrStageDef)), 0);
    ASSERT_EQ(up->shaderGetStages(m->m_shader->m_id, 1, counts, stages, &flags, &isLast), 1u);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(isLast, 1u);
    // A pass longer than the back end takes: the default pass instead.
    counts[0] = 2;
    EXPECT_EQ(up->shaderGetStages(m->m_shader->m_id, 0, counts, stages, &flags, &isLast), 0u);
    EXPECT_EQ(counts[0], 2u);
    // The default pass is one stage without a texture and an end, two records in all, so it still
    // fits the limit of 2. The return value 0 tells the back end that it did not get the real
    // pass.
    EXPECT_EQ(stages[0].args, 0x10u);
    EXPECT_EQ(stages[0].alphaOp, 16u);
    EXPECT_EQ(stages[1].alphaOp, 24u);
    EXPECT_EQ(stages[1].texLayer, -1);
    HandleClose(material);
    // No texture on any stage: an empty collage, every layer -1.
    HGrTexture none[3] = {};
    HGrMaterial bare = GrMaterialCreateMultiPass(2, bufferOp, stageCount, 3, args, none, colorOp, alphaOp, nullptr,
                                                 nullptr, nullptr, 0, 0);
    EXPECT_EQ(M(bare)->m_collage->m_texture.Count(), 0u);
    for (const GrStageDef& r : M(bare)->m_shader->m_data->m_records)
        EXPECT_EQ(r.texLayer, -1);
    // Starts at 9 so that the 0 checked below must have been written by the call.
    uint32_t count = 9;
    const uint32_t* ids = nullptr;
    up->collageGetIds(M(bare)->m_collage->m_id, &count, &ids);
    EXPECT_EQ(count, 0u);
    HandleClose(bare);
    // 24 is the first value outside the op range, and the same number marks a pass end when it is
    // in the alpha op.
    const uint32_t badOp[3] = {0, 24, 0};
    EXPECT_DEATH(GrMaterialCreateMultiPass(2, bufferOp, stageCount, 3, args, none, badOp, alphaOp, nullptr, nullptr,
                                           nullptr, 0, 0),
                 "texColorOp\\[stage\\] < GR_TEXOPS");
    HandleClose(device);
}

TEST_F(GrMat, MultiPassTranslucencyFollowsTheFrameBlends) {
    struct Case {
        // The blend of the first pass decides whether the old frame matters: 0 then 3 is opaque, 3
        // then 3 is translucent. Keeping a 7 opaque clears the translucent and mixed bits but not
        // the frame blend bit, because the pass still reads the frame.
        std::vector<uint32_t> bufferOps;
        uint32_t keepOpaque;
        bool translucent, mixed, blendsFrame;
    } cases[] = {
        {{0, 3}, 0, false, false, false},  // the first pass replaces the frame
        {{3, 3}, 0, true, false, true},
        {{3, 13}, 0, true, true, true},
        {{7}, 0, true, true, true},
        {{7}, GR_TEXFLAG_KEEP_OPAQUE, false, false, true},
        {{1, 17}, 0, false, false, true},
    };
    for (const Case& c : cases) {
        uint32_t passes = (uint32_t)c.bufferOps.size();
        // Every pass has exactly one stage, so vectors with one entry per pass serve for the
        // per-pass and the per-stage arguments alike.
        std::vector<uint32_t> counts(passes, 1), args(passes, 0x3), colorOps(passes, 0), alphaOps(passes, 0),
            flags(passes, c.keepOpaque);
        HGrMaterial material =
            GrMaterialCreateMultiPass(passes, c.bufferOps.data(), counts.data(), passes, args.data(), nullptr,
                                      colorOps.data(), alphaOps.data(), flags.data(), nullptr, nullptr, 0, 0);
        uint32_t f = M(material)->m_shader->m_flags;
        EXPECT_EQ((f & DDI_MATFLAG_TRANSLUCENT) != 0, c.translucent) << c.bufferOps[0];
        EXPECT_EQ((f & DDI_MATFLAG_MIXED_BLEND) != 0, c.mixed) << c.bufferOps[0];
        EXPECT_EQ((f & DDI_MATFLAG_BLENDS_FRAME) != 0, c.blendsFrame) << c.bufferOps[0];
        HandleClose(material);
    }
}

TEST_F(GrMat, ProgramsAreSharedByTheirBytes) {
    HGrDevice device = Create();
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const char* namesA[2] = {"grWorldViewProjT0", "grTime"};
    const char* namesB[1] = {"other"};
    // a and b have the same bytes and type but different constant names, while v has the same
    // bytes and another type. Only bytes and type tell programs apart, so a and b share an object
    // and v does not.
    HGrMaterialProgram a = GrMaterialProgramCreate(0, 8, bytes, 2, namesA);
    HGrMaterialProgram b = GrMaterialProgramCreate(0, 8, bytes, 1, namesB);
    HGrMaterialProgram v = GrMaterialProgramCreate(1, 8, bytes, 0, nullptr);
    auto* pa = (CIGrProgram*)HandleLookup(a, GR_KEY_MATERIAL_PROGRAM);
    auto* pb = (CIGrProgram*)HandleLookup(b, GR_KEY_MATERIAL_PROGRAM);
    auto* pv = (CIGrProgram*)HandleLookup(v, GR_KEY_MATERIAL_PROGRAM);
    EXPECT_EQ(pa, pb);
    EXPECT_NE(pa, pv);
    EXPECT_EQ(pa->m_type, (uint32_t)GR_ID_PIXEL_PROGRAM);
    EXPECT_EQ(pv->m_type, (uint32_t)GR_ID_VERTEX_PROGRAM);
    const DdiUpcalls* up = Up(device);
    uint32_t size = 0, count = 9;
    const void* data = nullptr;
    const char* const* names = nullptr;
    up->pixelProgramGetInfo(pa->m_id, &size, &data, &count, &names);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(memcmp(data, bytes, 8), 0);
    // The program keeps its own copy of the bytes, so the caller's buffer need not outlive the
    // creation.
    EXPECT_NE(data, (const void*)bytes);
    // The two names come from the first creation. b found the existing program, and its single
    // name was not taken over.
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(names[0], "grWorldViewProjT0");
    up->vertexProgramGetInfo(pv->m_id, &size, &data, &count, &names);
    // The count still holds 2 from the pixel program, so the call has to write the zero itself,
    // and the name list becomes null with it.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(names, nullptr);
    // A program material: stages of the textures, a pass end naming the
    // programs.
    const HGrMaterialProgram pixel[2] = {a, b}, vertex[2] = {v, nullptr};
    // The counts divide one flat texture list: pass 0 takes textures 0 and 1, and pass 1 takes
    // texture 2. The flags, sets and transforms are indexed the same way.
    const uint32_t textureCount[2] = {2, 1}, frameBlend[2] = {0, 3};
    const uint32_t texFlags[3] = {0, GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_BUMP_ENV, 0};
    const int32_t sets[3] = {0, -3, 1}, transforms[3] = {4, 6, 8};
    HGrMaterial material = GrMaterialCreateProgram(2, pixel, vertex, textureCount, textures.data(), texFlags, sets,
                                                   transforms, frameBlend, 0, 0);
    CIGrShader* s = M(material)->m_shader;
    EXPECT_EQ(s->m_flags, 0x4u | DDI_MATFLAG_PROGRAM | DDI_MATFLAG_20000000 | DDI_MATFLAG_BUMP_ENV);
    // The first pass replaces the frame with blend 0, so the default order is that of an opaque
    // material, although the second pass adds to it.
    EXPECT_EQ(M(material)->m_sortOrder, 2u);
    uint32_t counts[2] = {8, 8};
    GrStageDef stages[8];
    uint32_t flags, isLast;
    ASSERT_EQ(up->shaderGetStages(s->m_id, 0, counts, stages, &flags, &isLast), 1u);
    ASSERT_EQ(counts[0], 3u);
    EXPECT_EQ(stages[0].args, 3u);
    EXPECT_EQ(stages[1].texLayer, 1);
    EXPECT_EQ(stages[1].texTransform, 6);
    // The set -3 is not an index; like the -2 of a layered material, it turns into the 3D
    // procedural flag.
    EXPECT_EQ(stages[1].texFlags, GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_BUMP_ENV | DDI_TEXFLAG_PROCEDURAL_3D);
    EXPECT_EQ(stages[2].pixelProgramId, (int32_t)pa->m_id);
    EXPECT_EQ(stages[2].vertexProgramId, (int32_t)pv->m_id);
    ASSERT_EQ(up->shaderGetStages(s->m_id, 1, counts, stages, &flags, &isLast), 1u);
    // Layers are numbered through the whole material and do not restart with each pass, so the
    // first stage of pass 1 has layer 2.
    EXPECT_EQ(stages[0].texLayer, 2);
    EXPECT_EQ(stages[1].vertexProgramId, -1);
    EXPECT_EQ(isLast, 1u);
    HGrMaterial again = GrMaterialCreateProgram(2, pixel, vertex, textureCount, textures.data(), texFlags, sets,
                                                transforms, frameBlend, 0, 0);
    EXPECT_EQ(M(again), M(material));
    for (HGrMaterial m : {material, again})
        HandleClose(m);
    for (HGrMaterialProgram p : {a, b, v})
        HandleClose(p);
    EXPECT_DEATH(GrMaterialProgramCreate(0, 0, bytes, 0, nullptr), "Assertion: size");
    EXPECT_DEATH(GrMaterialProgramCreate(0, 8, bytes, 1, nullptr), "!constantCount \\|\\| constants");
    HandleClose(device);
}

TEST_F(GrMat, CollagesHandOutFreshIdsAndReadiness) {
    HGrDevice device = Create();
    Coord2u dims = {8, 8};
    std::vector<uint32_t> pixels(8 * 8, 0xFF00FF00);
    const void* levels[1] = {pixels.data()};
    HGrTexture writable = GrTextureCreate(levels, GR_FMT_ARGB_8888, &dims, 1,
                                          GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_NO_MIPS);
    // The duplicate gives the texture a second user. It is not read later, but it must stay open
    // until the texture is made unique, so that there is something to separate from.
    HGrTexture other = GrTextureDuplicate(writable);
    HGrTexture layer[2] = {writable, textures[0]};
    const uint32_t ops[2] = {0, 13};
    HGrMaterial material = GrMaterialCreate(2, layer, ops, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_TEXTURES, 0);
    CIGrCollage* collage = M(material)->m_collage;
    uint32_t count;
    const uint32_t* ids;
    const DdiUpcalls* up = Up(device);
    up->collageGetIds(collage->m_id, &count, &ids);
    ASSERT_EQ(count, 2u);
    // The id is copied out because the pointer is filled again by the next call, and the old value
    // is needed for the comparison.
    uint32_t before = ids[0];
    EXPECT_EQ(before, IGrTextureGetId(TextureObject(writable)));
    // The material's reference is given its own copy: its id changes, and
    // the collage reads it again.
    IGrTextureMakeUnique(TextureObject(writable));
    up->collageGetIds(collage->m_id, &count, &ids);
    EXPECT_NE(ids[0], before);
    EXPECT_EQ(ids[0], IGrTextureGetId(TextureObject(writable)));
    EXPECT_EQ(ids[1], IGrTextureGetId(TextureObject(textures[0])));
    EXPECT_EQ(GrMaterialIsReady(material), 1u);
    EXPECT_EQ(collage->m_loaded, 1u);
    // Prefetch marks the collage's textures for the device.
    IGrMaterialPrefetch(M(material), Id(device), 3, 1.0f);
    EXPECT_EQ(IGrIdGetPrefetchCount(Id(device)), 2u);
    // The prefetch is only queued until the flush, after which both textures appear in a single
    // recorded command.
    GrDeviceFlushCommands(device);
    ASSERT_EQ(rec.Types(), std::vector<uint32_t>{DDI_CMD_PREFETCH});
    HandleClose(material);
    // A texture that is not ready holds a waiting material back.
    Coord2u wrong = {16, 16};
    std::vector<uint32_t> cursorPixels(16 * 16);
    const void* cursorLevels[1] = {cursorPixels.data()};
    LogCapture log;
    HGrTexture cursor = GrTextureCreate(cursorLevels, GR_FMT_ARGB_8888, &wrong, 1, GR_TEXTURE_CURSOR);
    // The two materials differ only in the wait flag. Both use a texture that is not ready, but
    // only the one that asked to wait reports it; the other counts as ready for drawing.
    HGrMaterial waiting = GrMaterialCreate(1, &cursor, ops, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_TEXTURES, 0);
    HGrMaterial drawing = GrMaterialCreate(1, &cursor, ops, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GrMaterialIsReady(waiting), 0u);
    EXPECT_EQ(GrMaterialIsReady(drawing), 1u);
    // Valid and ready are separate answers: a material held back by its texture is still valid.
    EXPECT_EQ(IGrMaterialIsValid(M(waiting)), 1u);
    for (HGrMaterial m : {waiting, drawing})
        HandleClose(m);
    for (HGrTexture t : {writable, other, cursor})
        HandleClose(t);
    HandleClose(device);
}

TEST_F(GrMat, ObjectMaterialsSkipTheHandleChecks) {
    CIGrTexture* layer[2] = {TextureObject(textures[0]), TextureObject(textures[1])};
    // Layer 1 is a load, but both textures are expected to stay: this way of creating a material
    // does not drop the covered layers as the handle version does.
    const uint32_t ops[2] = {13, 0};
    CIGrMaterial* material = IGrMaterialCreateLayered(2, layer, ops, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(material->m_collage->m_texture.Count(), 2u);
    // The caller gets the object itself with one reference, so it is given back with Release and
    // not by closing a handle.
    EXPECT_EQ(material->GetRefCount(), 1u);
    material->Release();
    const uint32_t dxtl[2] = {GR_TEXFLAG_DXTL, GR_TEXFLAG_ADD_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT};
    // The texture flag rules still hold on this path, including the one between layers: DXTL on
    // the first and a constant on the second.
    EXPECT_DEATH(IGrMaterialCreateLayered(2, layer, ops, dxtl, nullptr, nullptr, 0, 0), "!anyDxtl \\|\\| !anyConstant");
}

}  // namespace
