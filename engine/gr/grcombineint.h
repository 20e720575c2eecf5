// The transform combiner: one combined transform per vertex group of a
// model, each the single world transform that moves the group or the
// average of several, made by a small program built whenever the model's
// geometry changes. The same pass keeps the world bounds of groups and
// submodels.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grtypes.h"

class CIGrDynamicGeometry;
class CIGrGeoset;

// A sphere: centre x, y, z and radius.
struct GrSphere {
    float v[4];
};

// What the combiner reads and writes of one submodel.
struct GrCombineSubmodel {
    CIGrGeoset* geoset;                 // or null
    CIGrDynamicGeometry* dynamic;       // or null
    GrBound* bound;                     // the submodel's world bound
};

struct GrCombineState {
    // The submodels with dynamic geometry, and the index of the bound of
    // their first group: an index, since the bounds may move.
    struct DynamicBound {
        CIGrDynamicGeometry* geometry;
        uint32_t boundIndex;
    };
    TArray<DynamicBound> m_dynasetToBound;
    TArray<GrBound> m_combinedBound;  // per group, model space
    uint32_t m_combinedDirty = 0;
    TArray<uint32_t> m_groupOffset;     // per submodel, plus the total
    TArray<GrMatrix> m_combined;        // S slots
    TArray<GrSphere> m_combinedTransformedBound;  // per group, world space
    TArray<uint32_t> m_program;
    TArray<uint32_t> m_worldToCombined;  // per world transform: its slot
    // The world transforms whose slot is their group's: the combine writes
    // the group's average there, so their own values are kept here.
    struct SharedTransform {
        uint32_t world;
        GrMatrix value;
    };
    TArray<SharedTransform> m_shared;
};

constexpr uint32_t GR_COMBINE_END = 0xFFFFFFFF;

void GrModelBuildCombiner(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels);
void GrModelCombine(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels, uint32_t tag);
// The error path: logs the program around the bad word and rebuilds.
void GrCombiner(GrCombineState* state, uint32_t submodelCount, const GrCombineSubmodel* submodels, uint32_t position,
                uint32_t tag);
void GrModelSaveTransforms(const GrCombineState* state, TArray<GrMatrix>* out);
void GrModelRestoreTransforms(GrCombineState* state, uint32_t count, const GrMatrix* saved);
// Stores world transform index, the identity instead when the matrix is bad
// (logged for the first 8 in the process).
void GrCombineSetTransform(GrCombineState* state, uint32_t index, const GrMatrix* matrix, uint32_t tag);
// The transforms of the submodel's groups, consecutive slots.
uint32_t GrCombineGetSubmodelTransforms(const GrCombineState* state, uint32_t submodel, const GrMatrix** transforms);
// The process-wide count of bad transforms.
uint32_t GrCombineBadTransformCount();
