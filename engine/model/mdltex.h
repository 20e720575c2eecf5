// A model's textures and materials: the module's shared textures and
// materials, the textures and material sets each geometry keeps, and the
// operations through which an instance changes its materials (effect ids,
// blit textures, shader parameters, display mode).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtypes.h"
#include "engine/model/mdlmtlkey.h"
#include "engine/model/mdlmtlset.h"

struct ModelGeomData;

// The module's solid 4 x 4 textures.
enum ModelTexSolid : uint32_t {
    MODEL_TEX_CLEAR = 0,    // transparent black
    MODEL_TEX_MISSING = 1,  // dark red: a texture path that names nothing
    MODEL_TEX_WHITE = 2,
    MODEL_TEX_RED_TRANSLUCENT = 3,
    MODEL_TEX_GREEN_TRANSLUCENT = 4,
    MODEL_TEX_BLUE_TRANSLUCENT = 5,
    MODEL_TEX_RED = 6,
    MODEL_TEX_GREEN = 7,
    MODEL_TEX_SOLIDS = 8,
};

// The module's one-layer materials (the debug display's and the fallbacks).
enum ModelTexMtl : uint32_t {
    MODEL_MTL_RED = 0,
    MODEL_MTL_GREEN = 1,
    MODEL_MTL_WHITE = 2,
    MODEL_MTL_NORMALS = 3,
    MODEL_MTL_FALLBACK = 4,
    MODEL_MTL_RED_TRANSLUCENT = 5,
    MODEL_MTL_GREEN_TRANSLUCENT = 6,
    MODEL_MTL_BLUE_TRANSLUCENT = 7,
    MODEL_MTL_FLAT = 8,
    MODEL_MTLS = 9,
};

// What a geometry keeps for its materials, loaded on first need and closed
// with it.
struct ModelGeomMaterials {
    std::vector<HGrTexture> baseTexs;   // one per texture path
    std::vector<HGrTexture> mipTinted;  // display mode 1's, one per path
    HGrTexture slotTexs[MODEL_NUM_TEX_BLITIDS] = {};
    HGrTexture slotSourceTexs[MODEL_NUM_TEX_BLITIDS] = {};
    ModelMtlSetList sets;
    // The texture transform slot of each binary texture transform record,
    // and the layer value (texture transform) of each layered stage, both
    // assigned by instance building; 0 where not.
    std::vector<uint32_t> binTransformSlots;
    std::vector<int32_t> stageValues;

    ModelGeomMaterials() = default;
    ModelGeomMaterials(const ModelGeomMaterials&) = delete;
    ModelGeomMaterials& operator=(const ModelGeomMaterials&) = delete;
    ~ModelGeomMaterials();
};

// An instance's material state.
struct ModelInstMaterials {
    uint8_t effectIds[MODEL_MAX_EFFECT_IDS] = {};
    uint32_t displayMode = 0;
    ModelMtlSet* opaque = nullptr;
    ModelMtlSet* fade = nullptr;
    HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS] = {};
    float shaderParams[4][4] = {};
};

// What the instance operations work on: the geometry, the instance's flags
// and material state, its graphics model (may be none) and the first free
// texture transform (the skeleton's texture animations come first). The
// caller re-applies the materials to the graphics model afterwards.
struct ModelMtlTarget {
    ModelGeomData* geom = nullptr;
    uint32_t* flags = nullptr;
    ModelInstMaterials* mtl = nullptr;
    HGrModel grModel = nullptr;
    uint32_t texTransformBase = 0;
    // Submodels of the graphics model, in its order.
    uint32_t geosetCount = 0, cloudCount = 0, clothCount = 0, lightningCount = 0, streakCount = 0;
};

// Module state.
void ModelTexInitialize();
void ModelTexShutdown();
// The module state without the effects tables, which are read once at
// start-up: the last instance's going closes only this.
void ModelTexClose();
bool ModelTexIsInitialized();
HGrTexture ModelTexGetSolid(uint32_t which);
HGrMaterial ModelTexGetMaterial(uint32_t which);
HGrMaterialProgram ModelTexGetGlowProgram();
// The built-in material files, by ModelMtlBuiltin x 2 + full detail (the
// three-layer file has only its full-detail form).
const std::vector<uint8_t>* ModelTexGetBuiltins();

// Loads what the geometry's materials name for an instance with these blit
// textures (filled in from the geometry's shared slot textures).
void ModelLoadTextures(ModelGeomData* geom, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], uint32_t instanceFlags);
// A texture path resolved against the model file: unchanged for an archive
// model, else joined to the model file's folder, normalised and lowered.
HGrTexture ModelLoadTexture(const char16_t* modelFileName, const char16_t* path, bool cube, uint32_t flags);
std::u16string ModelResolvePath(const char16_t* modelFileName, const char16_t* path);

// Finds or builds the material set for (key, blit textures, the creation
// flags *flagsWord gives) on the geometry; the set *slot held is released.
ModelMtlSet* ModelBuildMaterialSet(ModelGeomData* geom, int32_t key, const HGrTexture* blitTexs,
                                   uint32_t texTransformBase, ModelMtlSet** slot, uint32_t* flagsWord);
// Releases an instance's two sets and blit textures (instance teardown).
void ModelReleaseMaterials(ModelGeomData* geom, ModelInstMaterials* mtl);

// Instance operations. Effect ids act only on a loaded instance
// (MODEL_FLAG_LOADED); ids above 255 are the program's fault.
void ModelMtlAddTextureId(const ModelMtlTarget& t, uint32_t id);
void ModelMtlRemoveTextureId(const ModelMtlTarget& t, uint32_t id);
void ModelMtlSetBlitTexture(const ModelMtlTarget& t, uint32_t blitTexId, HGrTexture texture);
void ModelMtlSetShaderParam(const ModelMtlTarget& t, uint32_t index, const float value[4]);
// 1, or 0 for a mode other than 0 to 2.
uint32_t ModelMtlSetMaterialDisplay(const ModelMtlTarget& t, uint32_t mode);
void ModelMtlApplyEffectConstants(const ModelMtlTarget& t, const ModelMtlSet* set);
// The set the graphics model shows: the fade set while the instance fades
// (alpha below 255) without MODEL_FLAG_COLOR, else the opaque set.
const ModelMtlSet* ModelMtlShownSet(const ModelMtlTarget& t, uint32_t alpha);
uint32_t ModelMtlMaterialsReady(const ModelMtlTarget& t);
