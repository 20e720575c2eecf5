// Shader constants, state blocks through the device caches, and stage
// shaders compiled from the core's stage records, on the recording device.
#include <map>

#include "engine/gr/dx9/tests/dx9test.h"

namespace {

// Texture ops of the core and the blend modes used here.
enum : uint32_t { OP_LOAD = 0, OP_ADD = 3, OP_MODULATE = 13, OP_MODULATE_INVERSE = 15, OP_KEEP = 16, OP_ADD_MASKED_REV = 19,
                  // The values are numbers in the core's own op list, not Direct3D ops; compiling
                  // translates them, so OP_LOAD (0) ends up as D3DTOP_SELECTARG1 (2). OP_TESTED
                  // stands apart as an op that no texture stage can be made for, which is how a
                  // test forces a compile to be refused.
                  OP_BLEND_REVERSED = 22, OP_BUMP = 23, OP_TESTED = 1 };

// The helpers read back what the recording device was last given, not what the context believes it
// set, so a cache that wrongly skips a call shows up as a wrong value here.
class Dx9Shader : public Dx9Test {
protected:
    const D3d9RecState* State(DxContext* context) { return D3d9RecDeviceState(context->device); }
    // A state the device was never given reads as 0xDEAD, so an expected value of 0 or 1 cannot be
    // met by a state that was simply left unset. The two readers below follow the same rule.
    uint32_t Rs(DxContext* context, uint32_t state) {
        auto it = State(context)->renderStates.find(state);
        return it == State(context)->renderStates.end() ? 0xDEADu : it->second;
    }
    uint32_t Tss(DxContext* context, uint32_t stage, uint32_t state) {
        auto it = State(context)->stageStates.find({stage, state});
        return it == State(context)->stageStates.end() ? 0xDEADu : it->second;
    }
    uint32_t Ss(DxContext* context, uint32_t stage, uint32_t state) {
        auto it = State(context)->samplerStates.find({stage, state});
        return it == State(context)->samplerStates.end() ? 0xDEADu : it->second;
    }
    // One pass of the records; compiled and begun.
    DxPassInfo Begin(DxContext* context, uint32_t id, uint32_t pass = 0) {
        DxPassInfo info;
        uint32_t last = 0;
        // A failed begin is reported but does not stop the test, so the caller still gets the info
        // back. The pass count left in last is not used.
        EXPECT_TRUE(DxShaderBeginPass(context, id, pass, &info, &last));
        return info;
    }
    // The defaults make a colour-only stage: the alpha op keeps what came before. FakeStage takes
    // the argument bits first, whereas here they come last because few cases change them.
    static GrStageDef Tex(uint32_t op, uint32_t alphaOp = OP_KEEP, uint32_t texFlags = 0, uint32_t args = 0x3) {
        return FakeStage(args, op, alphaOp, texFlags);
    }
};

// 54 is the answer for any name outside the table. The misses try the ways a loose lookup could
// match by accident: another case, a prefix (grBone), a longer name (grBonesX) and the empty
// string.
TEST_F(Dx9Shader, ConstantNamesAreFoundCaseSensitively) {
    const struct {
        const char* name;
        uint32_t index;
    } cases[] = {
        {"grProjection", 0},      {"grWorldViewProj", 5},  {"grLightDirDiffuse3", 10}, {"grLightPtPos7", 38},
        {"grTexTrans0", 39},      {"grCameraPosition", 47}, {"grHazeParams", 52},      {"grBones", 53},
        {"grbones", 54},          {"GrBones", 54},          {"grBone", 54},            {"bones", 54},
        {"", 54},                 {"grBonesX", 54},         {"myConstant", 54},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DxShaderConstIndex(c.name), c.index) << c.name;
    // Name and index must be inverse to one another for the whole builtin range, so adding a
    // constant in only one direction, or in a different order, fails here.
    for (uint32_t i = 0; i < SHADER_CONST_BUILTIN; ++i)
        EXPECT_EQ(DxShaderConstIndex(DxShaderConstName(i)), i) << DxShaderConstName(i);
}

TEST_F(Dx9Shader, BlocksSetOnlyChangesAndRestoreWhatTheyLeaveOut) {
    DxContext* context = CreateShown();
    // A render block is two mask words, for states 0 to 31 and 32 to 63, followed by one value per
    // set bit in rising state order. Here bits 19 and 24 of the first word and bit 55 - 32 = 23 of
    // the second take 5, 0x40 and 3, giving a length of 2 + 3 = 5.
    const uint32_t first[] = {1u << D3DRS_SRCBLEND | 1u << D3DRS_ALPHAREF, 1u << (D3DRS_STENCILPASS - 32), 5, 0x40, 3};
    DxRenderStatesApply(context, 5, first);
    EXPECT_EQ(D3d9RecLogFiltered({"SetRenderState"}),
              (std::vector<std::string>{"SetRenderState(19, 0x5)", "SetRenderState(24, 0x40)", "SetRenderState(55, 0x3)"}));
    D3d9RecClearLog();
    // The context remembers the mask of the block before. States 24 and 55 were in it and are
    // missing now, so they are restored; state 19 keeps the value 5 and costs no call.
    const uint32_t second[] = {1u << D3DRS_SRCBLEND, 0, 5};
    DxRenderStatesApply(context, 3, second);
    EXPECT_EQ(D3d9RecLogFiltered({"SetRenderState"}),
              (std::vector<std::string>{"SetRenderState(24, 0x0)", "SetRenderState(55, 0x1)"}))
        << "the states left out go back to their defaults, the unchanged one is not set";
    D3d9RecClearLog();
    // An empty block is still two words long. It restores the one state that is left, and both
    // remembered masks must then be zero, or a later block would restore states that are already
    // at their defaults.
    const uint32_t none[] = {0, 0};
    DxRenderStatesApply(context, 2, none);
    EXPECT_EQ(D3d9RecLogFiltered({"SetRenderState"}), (std::vector<std::string>{"SetRenderState(19, 0x2)"}));
    EXPECT_EQ(context->renderStateMask[0], 0u);
    EXPECT_EQ(context->renderStateMask[1], 0u);

    // Stage blocks: a coordinate index left out returns to the stage's own.
    const uint32_t stage[] = {1u << D3DTSS_COLOROP | 1u << D3DTSS_TEXCOORDINDEX, 4, 0};
    // A stage block has a single mask word, so two states make a length of 3. The second call
    // passes 1 as its length and therefore reads only the first zero of the array borrowed from
    // the render blocks.
    DxStageStatesApply(context, 3, 3, stage);
    DxStageStatesApply(context, 3, 1, none);
    // The coordinate index has no common default: it goes back to 3 because this is stage 3. The
    // colour op goes back to 1, D3DTOP_DISABLE.
    EXPECT_EQ(Tss(context, 3, D3DTSS_TEXCOORDINDEX), 3u);
    EXPECT_EQ(Tss(context, 3, D3DTSS_COLOROP), 1u);

    // One render state: set, then back to its default leaves the mask.
    D3d9RecClearLog();
    // Each value is set twice but may reach the device only once, so the log holds two calls for
    // four. 3 is the default, D3DCULL_CCW, which is why setting it clears the mask bit instead of
    // leaving it up.
    DxRenderStateSet(context, D3DRS_CULLMODE, 1);
    DxRenderStateSet(context, D3DRS_CULLMODE, 1);
    EXPECT_TRUE(context->renderStateMask[0] & 1u << D3DRS_CULLMODE);
    DxRenderStateSet(context, D3DRS_CULLMODE, 3);
    DxRenderStateSet(context, D3DRS_CULLMODE, 3);
    EXPECT_FALSE(context->renderStateMask[0] & 1u << D3DRS_CULLMODE);
    EXPECT_EQ(D3d9RecLogFiltered({"SetRenderState"}),
              (std::vector<std::string>{"SetRenderState(22, 0x1)", "SetRenderState(22, 0x3)"}));
    DestroyContext();
}

TEST_F(Dx9Shader, ResetSetsTheDefaultsOfSevenStages) {
    DxContext* context = CreateShown();
    // Clearing the log after the context is created leaves only the calls of the reset itself, so
    // the search for an eighth stage cannot pick up anything from start-up.
    D3d9RecClearLog();
    DxStatesReset(context);
    std::vector<std::string> stages = D3d9RecLogFiltered({"SetTextureStageState(7", "SetSamplerState(7"});
    EXPECT_TRUE(stages.empty()) << stages.size() << " states of an eighth stage";
    // Only stage 0 starts enabled, with D3DTOP_MODULATE; a later stage such as 6 starts at
    // D3DTOP_DISABLE. The coordinate index of a stage is its own number, and both compare
    // functions start at 8, D3DCMP_ALWAYS.
    EXPECT_EQ(Tss(context, 0, D3DTSS_COLOROP), 4u);
    EXPECT_EQ(Tss(context, 6, D3DTSS_COLOROP), 1u);
    EXPECT_EQ(Tss(context, 6, D3DTSS_TEXCOORDINDEX), 6u);
    EXPECT_EQ(Tss(context, 0, D3DTSS_ALPHAOP), 2u);
    EXPECT_EQ(Ss(context, 6, D3DSAMP_ADDRESSV), 1u);
    EXPECT_EQ(Rs(context, D3DRS_ALPHAFUNC), 8u);
    EXPECT_EQ(Rs(context, D3DRS_STENCILFUNC), 8u);
    DestroyContext();
}

// Func 7 is D3DCMP_GREATEREQUAL and 4 is D3DCMP_LESSEQUAL. Modes 1 and 2 are mirror images,
// passing alpha from 128 up and up to 127. The stage flag 0x40000 raises the threshold of mode 7
// from 1 to 192, and mode 8, whose blend factors are swapped, tests against 255 - 192 = 63.
TEST_F(Dx9Shader, BlendModesSetBlendingAndAlphaTests) {
    const struct {
        uint32_t mode;
        uint32_t texFlags;  // of the stage
        uint32_t src, dest, func, ref;  // func 0: no alpha test
    } cases[] = {
        {1, 0, 2, 1, 7, 128},     {2, 0, 2, 1, 4, 127},      {3, 0, 2, 2, 0, 0},
        {5, 0, 2, 5, 7, 0},       {7, 0, 5, 6, 7, 1},        {8, 0x40000, 6, 5, 4, 63},
        {7, 0x40000, 5, 6, 7, 192}, {13, 0, 9, 1, 0, 0},     {23, 0, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        // The blend mode comes from the pass end record, while the flag that moves the alpha
        // threshold comes from the stage before it, so compiling has to look at both.
        core.shaders[9].passes = {{Tex(OP_LOAD, OP_LOAD, c.texFlags), FakePassEnd(c.mode)}};
        Begin(context, 9);
        EXPECT_EQ(Rs(context, D3DRS_SRCBLEND), c.src) << c.mode;
        EXPECT_EQ(Rs(context, D3DRS_DESTBLEND), c.dest) << c.mode;
        EXPECT_EQ(Rs(context, D3DRS_ALPHABLENDENABLE), 1u) << c.mode;
        // Without an alpha test the enable state must have been sent as 0, because a state never
        // sent would read 0xDEAD. Function and reference are then left unchecked.
        EXPECT_EQ(Rs(context, D3DRS_ALPHATESTENABLE), c.func ? 1u : 0u) << c.mode;
        if (c.func) {
            EXPECT_EQ(Rs(context, D3DRS_ALPHAFUNC), c.func) << c.mode;
            EXPECT_EQ(Rs(context, D3DRS_ALPHAREF), c.ref) << c.mode;
        }
        DestroyContext();
    }
}

// The expected arguments are Direct3D's: 0 diffuse, 1 current, 2 texture, 3 texture factor, and
// 0x10 added for a complement. Inverse modulate turns the texture into 0x12; when the record's
// 0x40 bit asks for a complement too, the two cancel and plain 2 is left. The reversed ops
// exchange both arguments after they are chosen.
TEST_F(Dx9Shader, OpsMapToStageStatesWithSwapsAndComplements) {
    const struct {
        const char* name;
        uint32_t op, args;
        uint32_t d3dOp, arg1, arg2;
    } cases[] = {
        {"load the texture", OP_LOAD, 0x1, 2, 2, 1},
        {"modulate by the second constant", OP_MODULATE, 0x101, 4, 2, 3},
        {"inverse modulate complements the first", OP_MODULATE_INVERSE, 0x1, 4, 0x12, 1},
        {"an asked complement cancels it", OP_MODULATE_INVERSE, 0x41, 4, 2, 1},
        {"a complemented second argument", OP_ADD, 0x1401, 7, 2, 0x10},
        {"reversed masked add swaps", OP_ADD_MASKED_REV, 0x1, 18, 1, 2},
        {"reversed blend swaps", OP_BLEND_REVERSED, 0x10, 16, 1, 0},
    };
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        // The op under test sits on stage 1, where the current colour is the result of an earlier
        // stage. Stage 0 loads the diffuse colour and is given -1 where the others name a layer or
        // take the default.
        core.shaders[4].passes = {{FakeStage(0x30, OP_LOAD, OP_LOAD, 0, -1), Tex(c.op, OP_KEEP, 0, c.args),
                                   FakePassEnd(0)}};
        Begin(context, 4);
        EXPECT_EQ(Tss(context, 1, D3DTSS_COLOROP), c.d3dOp) << c.name;
        EXPECT_EQ(Tss(context, 1, D3DTSS_COLORARG1), c.arg1) << c.name;
        EXPECT_EQ(Tss(context, 1, D3DTSS_COLORARG2), c.arg2) << c.name;
        EXPECT_EQ(Tss(context, 1, D3DTSS_ALPHAOP), 3u) << c.name << ": keep selects the second argument";
        EXPECT_EQ(Tss(context, 0, D3DTSS_COLORARG1), 0u) << c.name << ": the diffuse colour";
        DestroyContext();
    }
}

// Both shaders run on one context, in this order, because the device keeps stage states between
// passes. The longer pass leaves stage 1 modulating, and the shorter one has to turn off its
// colour and alpha ops, or the old texture would still be blended in.
TEST_F(Dx9Shader, AShorterPassDisablesTheStagesAfterIt) {
    DxContext* context = CreateShown();
    core.shaders[1].passes = {{Tex(OP_LOAD), Tex(OP_MODULATE), FakePassEnd(0)}};
    core.shaders[2].passes = {{Tex(OP_LOAD), FakePassEnd(0)}};
    DxPassInfo info = Begin(context, 1);
    EXPECT_EQ(info.samplerCount, 2u);
    EXPECT_EQ(Tss(context, 1, D3DTSS_COLOROP), 4u);
    info = Begin(context, 2);
    EXPECT_EQ(info.samplerCount, 1u);
    EXPECT_EQ(info.texCoordCount, 1u);
    EXPECT_EQ(Tss(context, 1, D3DTSS_COLOROP), 1u);
    EXPECT_EQ(Tss(context, 1, D3DTSS_ALPHAOP), 1u);
    EXPECT_EQ(info.samplerLayers[0], 0);
    // A sampler the pass does not use is marked with layer -1, since 0 is a valid layer.
    EXPECT_EQ(info.samplerLayers[1], -1);
    DestroyContext();
}

// Filters are Direct3D's: 1 point, 2 linear, 3 anisotropic. A maxAniso of 0xDEAD means the case
// does not check that state. Asking for anisotropy without the device's cap falls back to linear,
// and the point flag 0x10000 beats the context's trilinear setting.
TEST_F(Dx9Shader, SamplersFollowTheFlagsAndTheDevice) {
    const struct {
        const char* name;
        uint32_t texFlags;
        bool anisotropy;
        uint32_t trilinear;
        uint32_t min, mip, maxAniso, u, v;
    } cases[] = {
        {"plain", 0, true, 0, 2, 1, 0xDEAD, 1, 1},
        {"anisotropic asked", 0x2000, true, 0, 3, 1, 16, 1, 1},
        {"anisotropic asked without the device's", 0x2000, false, 0, 2, 1, 0xDEAD, 1, 1},
        {"trilinear", 0, true, 1, 2, 2, 0xDEAD, 1, 1},
        {"trilinear but point", 0x10000, true, 1, 2, 1, 0xDEAD, 1, 1},
        {"linear mips asked", 0x20000, true, 0, 2, 2, 0xDEAD, 1, 1},
        {"clamped", 0x180, true, 0, 2, 1, 0xDEAD, 3, 3},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        if (!c.anisotropy)
            profile.adapters[0].caps.textureFilterCaps &= ~D3DPTFILTERCAPS_MINFANISOTROPIC;
        // The profile has to be in place before the context is created, so that the context is
        // made with the changed caps. The binding is shut down at the end of the round, before
        // another profile is set.
        D3d9RecSetProfile(profile);
        DxContext* context = CreateShown();
        // The setting is changed before the first begin because sampler states are worked out when
        // the shader is compiled.
        context->trilinear = c.trilinear;
        core.shaders[3].passes = {{Tex(OP_LOAD, OP_KEEP, c.texFlags), FakePassEnd(0)}};
        Begin(context, 3);
        EXPECT_EQ(Ss(context, 0, D3DSAMP_MAGFILTER), 2u) << c.name;
        EXPECT_EQ(Ss(context, 0, D3DSAMP_MINFILTER), c.min) << c.name;
        EXPECT_EQ(Ss(context, 0, D3DSAMP_MIPFILTER), c.mip) << c.name;
        if (c.maxAniso != 0xDEAD) {
            EXPECT_EQ(Ss(context, 0, D3DSAMP_MAXANISOTROPY), c.maxAniso) << c.name;
        }
        EXPECT_EQ(Ss(context, 0, D3DSAMP_ADDRESSU), c.u) << c.name;
        EXPECT_EQ(Ss(context, 0, D3DSAMP_ADDRESSV), c.v) << c.name;
        DestroyContext();
        IDxBindingShutdown();
    }
}

// Each limit is a pair of pass number and the stages the core may use. The first request is for
// the device's stages but no more than seven: 8 gives 7 and 2 gives 2. With a single device stage
// the core is not asked at all and the list stays empty.
TEST_F(Dx9Shader, PassesThatDoNotFitAreAskedAgainWithOneStageFewer) {
    const struct {
        const char* name;
        uint32_t deviceStages;
        bool fail;
        std::vector<std::array<uint32_t, 2>> limits;
        uint32_t passes;
        uint32_t validate;
    } cases[] = {
        {"seven stages take the pass", 8, false, {{0, 7}}, 1, DDI_RESULT_OK},
        {"two device stages", 2, false, {{0, 2}}, 1, DDI_RESULT_OK},
        {"one device stage: nothing fits", 1, false, {}, 0, DDI_RESULT_UNSUPPORTED},
        {"the core fails", 8, true, {{0, 7}}, 0, DDI_RESULT_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        profile.adapters[0].caps.maxTextureBlendStages = c.deviceStages;
        D3d9RecSetProfile(profile);
        DxContext* context = CreateShown();
        core.shaders[6].passes = {{Tex(OP_LOAD), Tex(OP_MODULATE), Tex(OP_MODULATE), FakePassEnd(0)}};
        core.shaders[6].fail = c.fail;
        core.held.clear();
        EXPECT_EQ(Run(0, {ValidateMaterialRec(6)}), c.validate) << c.name;
        EXPECT_EQ(core.stageLimits, c.limits) << c.name;
        // A shader that fails still takes its place in the array, with no passes, and is still
        // reported once as held, so the core's books match whether or not it can be drawn.
        EXPECT_EQ(context->shaderArray[6]->PassCount(), c.passes) << c.name;
        EXPECT_EQ(core.held, (std::vector<std::array<uint32_t, 3>>{{0, GR_ID_SHADER, 6}})) << c.name;
        // The fake core outlives the contexts made in this loop, so its list must be emptied by
        // hand or the next case would see these requests too.
        core.stageLimits.clear();
        DestroyContext();
        IDxBindingShutdown();
    }
}

TEST_F(Dx9Shader, UndrawableOpsDropAStageAndMultiplePassesFollowEachOther) {
    DxContext* context = CreateShown();
    // Op 1 has no stage: the pass is asked for again with a lower limit,
    // where the fake core drops the offending stage.
    core.shaders[2].passes = {{Tex(OP_LOAD), Tex(OP_TESTED), FakePassEnd(0)}, {Tex(OP_LOAD), FakePassEnd(3)}};
    core.shaders[2].materialFlags = 0x4000000 | 0x4;
    EXPECT_EQ(Run(0, {ValidateMaterialRec(2)}), DDI_RESULT_OK);
    // The first pass is tried at 7, 6, 5, 4, 3 and 2 and fits at 2. The second pass starts over at
    // 7: a limit found for one pass is not carried to the next.
    EXPECT_EQ(core.stageLimits, (std::vector<std::array<uint32_t, 2>>{{0, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {1, 7}}));
    DxShader* shader = context->shaderArray[2];
    EXPECT_EQ(shader->PassCount(), 2u);
    DxPassInfo info = Begin(context, 2, 1);
    EXPECT_EQ(info.passFlags, 0x10u) << "later passes keep LESSEQUAL";
    EXPECT_EQ(Rs(context, D3DRS_CULLMODE), 3u);
    EXPECT_EQ(Rs(context, D3DRS_SRCBLEND), 2u);
    EXPECT_EQ(Rs(context, D3DRS_DESTBLEND), 2u);
    EXPECT_EQ(Rs(context, D3DRS_STENCILPASS), 3u);
    // Released, the material is compiled anew on its next use.
    EXPECT_EQ(Run(0, {ReleaseRec(GR_ID_SHADER, 2)}), DDI_RESULT_OK);
    EXPECT_FALSE(context->shaderArray[2]);
    DestroyContext();
}

TEST_F(Dx9Shader, HazeSetsTheFogColourOfTheBlendMode) {
    DxContext* context = CreateShown();
    // The haze record comes before any shader is begun, because modes 7 and 0 take its colour
    // while the others replace it. Mode 3 blends one to one, so its fog is black: a fully fogged
    // surface then adds nothing to what is behind it.
    EXPECT_EQ(Run(0, {HazeRec(0xFF336699, 10.0f, 100.0f)}), DDI_RESULT_OK);
    const struct {
        uint32_t mode, fog;
    } cases[] = {{7, 0xFF336699}, {3, 0}, {10, 0xFFFFFFFF}, {14, 0xFF7F7F7F}, {0, 0xFF336699}};
    uint32_t id = 1;
    for (const auto& c : cases) {
        core.shaders[id].passes = {{Tex(OP_LOAD), FakePassEnd(c.mode)}};
        Begin(context, id++);
        EXPECT_EQ(Rs(context, D3DRS_FOGCOLOR), c.fog) << c.mode;
    }
    DestroyContext();
}

TEST_F(Dx9Shader, BumpStagesFallOffOnDevicesWithoutThem) {
    DxContext* context = CreateShown();
    core.shaders[1].passes = {{Tex(OP_BUMP, OP_KEEP, 0x800000), Tex(OP_LOAD), FakePassEnd(0)}};
    Begin(context, 1);
    EXPECT_EQ(Tss(context, 0, D3DTSS_COLOROP), 22u);
    context->adapter.compatFlags |= 0x400;
    // The copy gets a new id because shader 1 was already compiled before the flag went up and
    // would not show the change. The bump stage comes first, so lowering the limit down to 2 does
    // not remove it and the material is refused.
    core.shaders[2] = core.shaders[1];
    EXPECT_EQ(Run(0, {ValidateMaterialRec(2)}), DDI_RESULT_UNSUPPORTED);
    EXPECT_EQ(core.stageLimits.back(), (std::array<uint32_t, 2>{0, 2}));
    DestroyContext();
}

// The source word combines where coordinates come from with bits for how they are treated.
// Generated ones use 44, 43 or 0x2028 for -1, -2 and -3, plus 0x200. A transform adds 0x10000 to
// generated sources or 0x8000 to sets, so set 1 with transform 2 gives 0x8001, and its flags
// become 0x100 + 2 = 0x102.
TEST_F(Dx9Shader, CoordinateSourcesAndPassFlagsFollowTheRecords) {
    const uint32_t NONE = 0xFFFFFFFF;
    const struct {
        const char* name;
        uint32_t args, texFlags;
        int32_t coords, transform;
        uint32_t materialFlags;
        uint32_t source, coordFlags, passFlags, vertexFlags;
    } cases[] = {
        {"a coordinate set", 0x3, 0, 2, -1, 0, 2, NONE, 0, 0},
        {"no coordinates", 0x3, 0x1000000, -1, -1, 0, 44 + 0x200, NONE, 0, 0},
        {"generated", 0x3, 0x1000000, -2, -1, 0, 43 + 0x200, NONE, 0, 0},
        {"generated and projected", 0x3, 0x1001000, -3, -1, 0, 0x2028 + 0x100 + 0x200, NONE, 0, 0},
        {"a transform of generated coordinates", 0x3, 0x1000000, -2, 3, 0, 43 + 0x10000, 0x103, 0x800, 0},
        {"a transform of a coordinate set", 0x3, 0, 1, 2, 0, 1 + 0x8000, 0x102, 0x800, 0},
        {"a transform of a bump stage", 0x3, 0x800000, 0, 0, 0, 0x8000, 0x100, 0xC00, 0},
        {"the vertex colour as an argument", 0x13, 0, 0, -1, 0, 0, NONE, 0, 1},
        {"the vertex alpha by the texture's flags", 0x3, 0x40, 0, -1, 0, 0, NONE, 0, 1},
        {"no colour writes", 0x3, 0, 0, -1, 0x20, 0, NONE, 0x4, 0},
        {"alpha writes only", 0x3, 0, 0, -1, 0x40, 0, NONE, 0x8, 0},
        {"no colour writes before alpha writes", 0x3, 0, 0, -1, 0x1000040, 0, NONE, 0x4, 0},
        {"the first pass does not keep LESSEQUAL", 0x3, 0, 0, -1, 0x40000000, 0, NONE, 0, 0},
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        GrStageDef stage = FakeStage(c.args, OP_LOAD, OP_KEEP, c.texFlags, 0, c.coords);
        // The transform is filled in by hand after the stage is built; -1 means none, so 0 is a
        // real transform, as the bump case shows.
        stage.texTransform = c.transform;
        core.shaders[id].passes = {{stage, FakePassEnd(0)}};
        core.shaders[id].materialFlags = c.materialFlags;
        DxPassInfo info = Begin(context, id);
        EXPECT_EQ(info.texCoordCount, 1u) << c.name;
        EXPECT_EQ(info.texCoordSources[0], c.source) << c.name;
        EXPECT_EQ(info.texCoordSources[1], NONE) << c.name << ": the pass end samples nothing";
        EXPECT_EQ(info.texCoordFlags[0], c.coordFlags) << c.name;
        EXPECT_EQ(info.passFlags, c.passFlags) << c.name;
        EXPECT_EQ(Tss(context, 0, D3DTSS_TEXTURETRANSFORMFLAGS), c.texFlags & 0x1000 ? 0x100u : 0u) << c.name;
        uint32_t vertexShader = 0, vertexFlags = 0, count = 0;
        const uint32_t* sources = nullptr;
        context->shaderArray[id]->VertexInputs(0, &vertexShader, &vertexFlags, &count, &sources);
        EXPECT_EQ(vertexShader, DDI_INVALID_ID) << c.name;
        EXPECT_EQ(vertexFlags, c.vertexFlags) << c.name;
        EXPECT_EQ(count, 1u) << c.name;
        // This compares addresses, not contents: both ways of asking must lead to the same array
        // of the shader.
        EXPECT_EQ(sources, info.texCoordSources) << c.name;
        DestroyContext();
        ++id;
    }
    // Later passes keep LESSEQUAL, unless a stage of theirs is pass-sticky.
    DxContext* context = CreateShown();
    // One context serves both rounds because the id moves on, so the second shader is compiled and
    // not taken from the first round.
    for (uint32_t sticky : {0u, 0x80000u}) {
        core.shaders[id].passes = {{Tex(OP_LOAD), FakePassEnd(0)}, {Tex(OP_LOAD, OP_KEEP, sticky), FakePassEnd(13)}};
        core.shaders[id].materialFlags = 0x40000000;
        EXPECT_EQ(Begin(context, id, 1).passFlags, sticky ? 0u : 0x10u) << sticky;
        ++id;
    }
    DestroyContext();
}

// Where two exclusive flags are both set, one has a fixed priority: 0xC culls as 0x4 alone does,
// and 0x1800000 increments as 0x800000 alone does. Wireframe is asked for by the pass end's flags,
// not the material's, so it can differ between passes.
TEST_F(Dx9Shader, RenderBlocksCullStencilAndFillAsTheMaterialAsks) {
    const struct {
        const char* name;
        uint32_t materialFlags, endFlags;
        uint32_t cull, stencilPass, stencilFunc, fill;
    } cases[] = {
        {"no culling", 0, 0, 1, 3, 8, 3},
        {"counter-clockwise", 0x4, 0, 3, 3, 8, 3},
        {"clockwise", 0x8, 0, 2, 3, 8, 3},
        {"counter-clockwise first", 0xC, 0, 3, 3, 8, 3},
        {"stencil incremented", 0x800000, 0, 1, 4, 8, 3},
        {"stencil decremented", 0x1000000, 0, 1, 5, 8, 3},
        {"incremented first", 0x1800000, 0, 1, 4, 8, 3},
        {"stencil below", 0x2000000, 0, 1, 1, 2, 3},
        {"wireframe", 0, 0x400000, 1, 3, 8, 2},
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        DxContext* context = CreateShown();
        core.shaders[id].passes = {{Tex(OP_LOAD), FakePassEnd(0, c.endFlags)}};
        core.shaders[id].materialFlags = c.materialFlags;
        Begin(context, id++);
        EXPECT_EQ(Rs(context, D3DRS_CULLMODE), c.cull) << c.name;
        EXPECT_EQ(Rs(context, D3DRS_STENCILPASS), c.stencilPass) << c.name;
        EXPECT_EQ(Rs(context, D3DRS_STENCILFUNC), c.stencilFunc) << c.name;
        EXPECT_EQ(Rs(context, D3DRS_FILLMODE), c.fill) << c.name;
        EXPECT_EQ(Rs(context, D3DRS_ALPHABLENDENABLE), 0u) << c.name << ": mode 0 sets no blending";
        DestroyContext();
    }
}

TEST_F(Dx9Shader, TheLevelOfDetailBiasAndTheAnisotropyFollowFlagsAndDevice) {
    const float down = -0.5f, up = 0.5f;
    uint32_t downBits, upBits;
    // Sampler states are 32-bit words and the bias is passed as the bit pattern of the float, so
    // -0.5 must arrive as 0xBF000000. A numeric conversion would lose the fraction.
    memcpy(&downBits, &down, 4);
    memcpy(&upBits, &up, 4);
    const struct {
        const char* name;
        uint32_t texFlags, maxAnisotropy, metric12;
        uint32_t bias, min, mip, anisotropy;
    } cases[] = {
        {"no bias", 0, 16, 0, 0, 2, 1, 1},
        {"sharper", 0x8000, 16, 0, downBits, 2, 1, 1},
        {"blurrier", 0x4000, 16, 0, upBits, 2, 1, 1},
        {"sharper wins", 0xC000, 16, 0, downBits, 2, 1, 1},
        {"anisotropy 8", 0x2000, 8, 0, 0, 3, 1, 8},
        {"anisotropy 4", 0x2000, 4, 0, 0, 3, 1, 4},
        {"anisotropy below 4 is none", 0x2000, 2, 0, 0, 2, 1, 1},
        {"the device's setting asks for it, with linear mips", 0, 16, 1, 0, 3, 2, 16},
    };
    for (const auto& c : cases) {
        D3d9RecProfile profile = D3d9RecDefaultProfile();
        profile.adapters[0].caps.maxAnisotropy = c.maxAnisotropy;
        D3d9RecSetProfile(profile);
        // Mode and metric are set before the context is created so that it starts out with them.
        // In the last case the metric alone brings anisotropy and linear mips, though the stage
        // has no flags.
        core.mode = DX_MODE_WINDOWED;
        core.metrics[DX_MODE_WINDOWED][12] = c.metric12;
        DxContext* context = CreateShown();
        core.shaders[3].passes = {{Tex(OP_LOAD, OP_KEEP, c.texFlags), FakePassEnd(0)}};
        Begin(context, 3);
        const D3d9RecState* state = State(context);
        // A state that was not sent counts as Direct3D's own default, given by the caller, because
        // here it does not matter whether a default is set again or left alone.
        auto sampler = [&](uint32_t s, uint32_t unset) {
            auto it = state->samplerStates.find({0, s});
            return it == state->samplerStates.end() ? unset : it->second;
        };
        EXPECT_EQ(sampler(D3DSAMP_MIPMAPLODBIAS, 0), c.bias) << c.name;
        EXPECT_EQ(sampler(D3DSAMP_MINFILTER, 1), c.min) << c.name;
        EXPECT_EQ(sampler(D3DSAMP_MIPFILTER, 0), c.mip) << c.name;
        EXPECT_EQ(sampler(D3DSAMP_MAXANISOTROPY, 1), c.anisotropy) << c.name;
        DestroyContext();
        IDxBindingShutdown();
    }
}

TEST_F(Dx9Shader, ChangesOfShaderLevelAndFilteringCompileMaterialsAnew) {
    const struct {
        uint32_t bits;
        bool released;
    } cases[] = {{0x1000, true}, {0x4000, true}, {0x20000, true}, {0x8000, false}, {0x10, false}};
    DxContext* context = CreateShown();
    core.shaders[3].passes = {{Tex(OP_LOAD), FakePassEnd(0)}};
    for (const auto& c : cases) {
        // Beginning the shader again at the start of a round compiles it anew if the case before
        // released it; otherwise the next case would have nothing to release.
        Begin(context, 3);
        ASSERT_TRUE(context->shaderArray[3]);
        EXPECT_EQ(Run(0, {ValidateRec(c.bits)}), DDI_RESULT_OK);
        // Releasing may also shorten the array, so the count is checked before the slot is read.
        bool held = context->shaderArray.Count() > 3 && context->shaderArray[3];
        EXPECT_EQ(!held, c.released) << std::hex << c.bits;
    }
    DestroyContext();
}

using Dx9ShaderDeathTest = Dx9Shader;

// A block whose masks name more states than it holds values for.
void ShortRenderBlock(DxContext* context) {
    // Mask 0x3 names two states, so the length should be 2 + 2 = 4, but the block is passed with
    // 3.
    const uint32_t block[] = {0x3, 0, 1};
    DxRenderStatesApply(context, 3, block);
}

void ShortSamplerBlock(DxContext* context) {
    // One state is named, so the length should be 1 + 1 = 2, and 3 is passed. The count must match
    // exactly: a value too many is as fatal as one too few.
    const uint32_t block[] = {0x1, 1, 2};
    DxSamplerStatesApply(context, 0, 3, block);
}

TEST_F(Dx9ShaderDeathTest, BlocksOfTheWrongLengthAreFatal) {
    // EXPECT_DEATH runs its statement in a child process, so the contexts created there need no
    // destroying here. The text is a regular expression, hence the escaped plus sign.
    EXPECT_DEATH(ShortRenderBlock(CreateShown()), "count == 2 \\+ bits");
    EXPECT_DEATH(ShortSamplerBlock(CreateShown()), "count == 1 \\+ bits");
    // State 7 has no entry among the defaults, and asking for it must stop the program instead of
    // handing the marker value on to the device.
    EXPECT_DEATH(DxRenderStateDefault(7), "result != NODEF");
}

// Generated coordinates take only -1, -2 and -3, so -4 has no case. A projected stage with a
// negative source needs the 0x1000000 flag as well, and with both flags a real coordinate set such
// as 2 is refused.
TEST_F(Dx9ShaderDeathTest, CoordinateSourcesTheGeneratorCannotTakeAreFatal) {
    const struct {
        uint32_t texFlags;
        int32_t coords;
        const char* text;
    } cases[] = {
        {0x1000000, -4, "No valid case for switch variable 'texArray'"},
        {0x1000, -1, "texFlags & DDI_TEXFLAG_PROCEDURAL_3D"},
        {0x1001000, 2, "texArray < 0"},
    };
    for (const auto& c : cases) {
        std::vector<GrStageDef> pass = {FakeStage(0x3, OP_LOAD, OP_KEEP, c.texFlags, 0, c.coords), FakePassEnd(0)};
        core.shaders[1].passes = {pass};
        // Fetching the shader is enough to compile it, so the failure comes before any pass is
        // begun.
        EXPECT_DEATH(DxShaderGet(CreateShown(), 1), c.text);
    }
}

}  // namespace
