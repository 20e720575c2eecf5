// Combining the part files of a composed model (a body, a head, equipment,
// all skinned to one skeleton) into one geometry: one submodel per distinct
// material, the parts' vertex groups merged, the vertices along their seams
// welded, and the skeleton cut down to the transforms the parts use.
#pragma once

#include <cstdint>

#include "engine/gr/grtex.h"
#include "engine/model/mdlfile.h"
#include "engine/model/mdltex.h"

// A combined submodel indexes its vertices with 16 bits.
constexpr uint32_t MODEL_COMBINE_MAX_VERTICES = 65535;
constexpr uint32_t MODEL_COMBINE_MAX_LAYERS = 15;
constexpr uint32_t MODEL_COMBINE_MAX_GROUP_TRANSFORMS = 4;
constexpr uint32_t MODEL_COMBINE_MAX_ACTION_POINTS = 30;
constexpr uint32_t MODEL_COMBINE_MAX_POPS = 255;
// A slot code below this names one of the instance's blit textures.
constexpr uint32_t MODEL_COMBINE_BLIT_SLOTS = MODEL_NUM_TEX_BLITIDS;
// A part's file flag bit: its submodels that need a blit texture the
// instance has not filled are left out.
constexpr uint32_t MODEL_COMBINE_FLAG_NEEDS_BLITS = 0x10;

struct ModelCombinePart {
    const ModelGeom* geom;
    // The part's file name: relative texture paths are joined to its folder.
    const char16_t* name;
};

// Fills dest (an empty geometry) from the parts and rewrites skel (the
// instance's private skeleton) and its private lineage copies to the
// transforms kept. out[i] is part i's file flag word, or 0 when the part is
// left out: it belongs to another skeleton, or it breaks a content rule
// (logged). blitTextures holds the instance's MODEL_NUM_TEX_BLITIDS blit
// textures, or is null.
void MdlCombineGeometry(ModelGeom* dest, uint32_t count, const ModelCombinePart* parts, ModelSkel* skel,
                        ModelSkel* const* lineage, uint32_t lineageCount, const char16_t* skelName,
                        const HGrTexture* blitTextures, uint32_t* out);
