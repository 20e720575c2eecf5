/*
 * Creates and owns the textures, materials, glow program and built-in file data shared by all
 * models, kept in file-level statics behind one initialized flag. The getters for solids and
 * materials build everything on first use. Those for the glow program and the built-ins return
 * what is there, so they need an earlier initialization. Closing releases the set and clears the
 * flag, after which it can be built again.
 */
#include "engine/model/mdltex.h"

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/model/amet/mdleffects.h"
#include "engine/model/mdlmtlform.h"
#include "engine/model/mdltexbuiltin.h"

namespace {

bool s_texInitialized;
HGrTexture s_solids[MODEL_TEX_SOLIDS];
HGrMaterial s_mtls[MODEL_MTLS];
HGrMaterialProgram s_glow;
std::vector<uint8_t> s_builtins[MODEL_BUILTIN_FILE_COUNT];

const uint32_t SOLID_COLORS[MODEL_TEX_SOLIDS] = {0x00000000, 0xff300000, 0xffffffff, 0x60ff0000,
                                                 0x6000ff00, 0x600000ff, 0xffff0000, 0xff00ff00};

const char* const GLOW_CONSTANTS[] = {"grConstColor", "mdlGlowExtrude", "grCamera",      "mdlGlowAnim",
                                      "mdlGlowColor", "grZhot",         "grViewProjT0",  "grViewProjT1",
                                      "grViewProjT2", "grViewProjT3",   "grOne",         "grHalf"};

// Takes its texture from s_solids, so the solids must exist before any material is made.
HGrMaterial OneLayer(uint32_t solid, uint32_t op, uint32_t texFlags, uint32_t materialFlags) {
    ModelMtlLayers layers;
    layers.count = 1;
    layers.textures[0] = s_solids[solid];
    layers.ops[0] = op;
    layers.texFlags[0] = texFlags;
    return ModelMtlCreateBasic(0, layers, materialFlags, 0);
}

}  // namespace

// The geometry owns its material sets and these texture handles, and gives them all back here. A
// copied object would close the same handles twice.
ModelGeomMaterials::~ModelGeomMaterials() {
    ModelMtlSetListClear(&sets);
    for (HGrTexture t : baseTexs)
        HandleCloseSafe(t);
    for (HGrTexture t : mipTinted)
        HandleCloseSafe(t);
    for (uint32_t i = 0; i < MODEL_NUM_TEX_BLITIDS; ++i) {
        HandleCloseSafe(slotTexs[i]);
        HandleCloseSafe(slotSourceTexs[i]);
    }
}

void ModelTexInitialize() {
    // A second run without a close in between would overwrite live handles and leak them.
    ASSERTMSG(!s_texInitialized, "!s_texInitialized");
    for (uint32_t i = 0; i < MODEL_TEX_SOLIDS; ++i)
        s_solids[i] = GrTextureCreateSolid(SOLID_COLORS[i]);
    s_mtls[MODEL_MTL_RED] = OneLayer(MODEL_TEX_RED, 0, 0, 128);
    s_mtls[MODEL_MTL_GREEN] = OneLayer(MODEL_TEX_GREEN, 0, 0, 128);
    s_mtls[MODEL_MTL_WHITE] = OneLayer(MODEL_TEX_WHITE, 0, 0, 128);
    s_mtls[MODEL_MTL_NORMALS] = OneLayer(MODEL_TEX_WHITE, 0, 0x400000, 128);
    s_mtls[MODEL_MTL_FALLBACK] = OneLayer(MODEL_TEX_WHITE, 0, 0x400062, 128);
    s_mtls[MODEL_MTL_RED_TRANSLUCENT] = OneLayer(MODEL_TEX_RED_TRANSLUCENT, 7, 0, 128);
    s_mtls[MODEL_MTL_GREEN_TRANSLUCENT] = OneLayer(MODEL_TEX_GREEN_TRANSLUCENT, 7, 0, 128);
    s_mtls[MODEL_MTL_BLUE_TRANSLUCENT] = OneLayer(MODEL_TEX_BLUE_TRANSLUCENT, 7, 0, 128);
    s_mtls[MODEL_MTL_FLAT] = OneLayer(MODEL_TEX_WHITE, 7, 0x1a, 0);
    // The constant count is computed from the array, so adding a name needs no other change here.
    s_glow = GrMaterialProgramCreate(0, sizeof MODEL_GLOW_PROGRAM, MODEL_GLOW_PROGRAM,
                                     (uint32_t)(sizeof GLOW_CONSTANTS / sizeof GLOW_CONSTANTS[0]), GLOW_CONSTANTS);
    // The built-in data is copied into vectors, because ModelTexGetBuiltins hands it out in that
    // form.
    for (uint32_t i = 0; i < MODEL_BUILTIN_FILE_COUNT; ++i)
        s_builtins[i].assign(MODEL_BUILTIN_FILES[i].data, MODEL_BUILTIN_FILES[i].data + MODEL_BUILTIN_FILES[i].size);
    s_texInitialized = true;
}

// Beyond the close, this empties both effect tables, which ModelTexClose leaves alone.
void ModelTexShutdown() {
    ModelTexClose();
    ModelEffectsReset(ModelEffectsGetTable(MODEL_EFFECTS_ARCHIVE));
    ModelEffectsReset(ModelEffectsGetTable(MODEL_EFFECTS_DISK));
}

void ModelTexClose() {
    // Makes a repeated close harmless, but it also skips the idle material sets at the end.
    if (!s_texInitialized)
        return;
    for (HGrTexture& t : s_solids) {
        HandleCloseSafe(t);
        t = nullptr;
    }
    for (HGrMaterial& m : s_mtls) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    HandleCloseSafe(s_glow);
    s_glow = nullptr;
    for (std::vector<uint8_t>& b : s_builtins)
        b.clear();
    // With the flag down, the next request for a solid or a material builds the whole set again.
    s_texInitialized = false;
    ModelDestroyIdleMaterialSets();
}

bool ModelTexIsInitialized() {
    return s_texInitialized;
}

// The first call may create all the shared resources, not just the one asked for.
HGrTexture ModelTexGetSolid(uint32_t which) {
    ASSERT(which < MODEL_TEX_SOLIDS);
    if (!s_texInitialized)
        ModelTexInitialize();
    return s_solids[which];
}

HGrMaterial ModelTexGetMaterial(uint32_t which) {
    ASSERT(which < MODEL_MTLS);
    if (!s_texInitialized)
        ModelTexInitialize();
    return s_mtls[which];
}

// Null before initialization and after a close, as nothing is created here.
HGrMaterialProgram ModelTexGetGlowProgram() {
    return s_glow;
}

// Points to the first of MODEL_BUILTIN_FILE_COUNT vectors, not to a single one. They are empty
// until initialization and after a close.
const std::vector<uint8_t>* ModelTexGetBuiltins() {
    return s_builtins;
}
