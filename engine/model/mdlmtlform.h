// The forms in which a layered model material reaches the graphics core:
// a program material (the glow program or a built-in material file), a
// multi-pass material of texture stages, or, for the fade set, a single-pass
// material of stages or an all-modulate layered one. Each form is first laid
// out as a plan from the device's capability word (metric 19), then made.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/grmat.h"
#include "engine/gr/grtypes.h"

constexpr uint32_t MDLEXP_MAX_MTL_SHADERS = 16;

// Capability bits of metric 19 the forms read.
constexpr uint32_t MODEL_CAPS_PROGRAMS = 0x8000;
constexpr uint32_t MODEL_CAPS_GLOW = 0x200;

struct ModelMtlLayers {
    uint32_t count = 0;
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS] = {};
    uint32_t ops[MDLEXP_MAX_MTL_SHADERS] = {};
    uint32_t texFlags[MDLEXP_MAX_MTL_SHADERS] = {};
    int32_t texArrays[MDLEXP_MAX_MTL_SHADERS] = {};
    int32_t values[MDLEXP_MAX_MTL_SHADERS] = {};
};

enum ModelMtlForm : uint32_t {
    MODEL_MTL_FORM_NONE = 0,
    MODEL_MTL_FORM_GLOW,      // the glow program over the layers
    MODEL_MTL_FORM_BUILTIN,   // a built-in material file over the layers
    MODEL_MTL_FORM_PASSES,    // passes of texture stages
    MODEL_MTL_FORM_LAYERED,   // a plain layered material
};

enum ModelMtlBuiltin : uint32_t {
    MODEL_MTL_BUILTIN_TWO = 0,
    MODEL_MTL_BUILTIN_TWO_SORT2 = 1,
    MODEL_MTL_BUILTIN_THREE = 2,
};

struct ModelMtlStage {
    uint32_t layer;
    uint32_t control;
    uint32_t argA, argB;
    uint32_t texFlags;
};

struct ModelMtlPass {
    uint32_t blend;
    std::vector<ModelMtlStage> stages;
};

struct ModelMtlPlan {
    uint32_t form = MODEL_MTL_FORM_NONE;
    uint32_t builtin = 0;
    bool fullDetail = false;
    uint32_t blend = 0;  // the glow program's frame blend
    std::vector<ModelMtlPass> passes;
    std::vector<uint32_t> ops, texFlags;  // a layered material's
    uint32_t materialFlags = 0;
    uint32_t sortOrder = 0;
};

// Plans. caps is metric 19, detail the material detail flag, effectFlags the
// flags of the effect entry used (0 for none).
ModelMtlPlan ModelMtlPlanProgram(uint32_t caps, uint32_t detail, const ModelMtlLayers& layers,
                                 uint32_t materialFlags, uint32_t sortOrder, uint32_t effectFlags, bool fade);
ModelMtlPlan ModelMtlPlanMultiPass(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                   uint32_t sortOrder, uint32_t effectFlags, bool fade);
// The fade set's two single-pass forms, in the order they are tried.
ModelMtlPlan ModelMtlPlanSinglePass(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                    uint32_t sortOrder);
ModelMtlPlan ModelMtlPlanSeparateAlpha(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                       uint32_t sortOrder);
ModelMtlPlan ModelMtlPlanAllModulate(const ModelMtlLayers& layers, uint32_t materialFlags, uint32_t sortOrder);
// The fade set's sort order: 15 for a material of sort order 11 or whose
// first operation tests or blends by alpha, else 11.
uint32_t ModelMtlSortOrder(uint32_t sortOrder, uint32_t firstOp);

// Makes a planned material; a stage or program material the device refuses
// is closed and none is answered. glowProgram and the built-in files are the
// module's.
HGrMaterial ModelMtlMake(const ModelMtlPlan& plan, const ModelMtlLayers& layers, HGrMaterialProgram glowProgram,
                         const std::vector<uint8_t>* builtins);

// The basic build: GrMaterialCreate with the layers; with the detail flag,
// a layer modulating with the diffuse colour modulates twice as bright and
// the material sends its colour halved.
HGrMaterial ModelMtlCreateBasic(uint32_t detail, const ModelMtlLayers& layers, uint32_t materialFlags,
                                uint32_t sortOrder);
