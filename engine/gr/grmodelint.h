// What the back end reads of a model by its id (type 5): the tag its
// messages print, the transforms of each submodel (one per vertex group, as
// the transform combiner leaves them), the bump-environment matrices and the
// texture transforms. The model object derives from this.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/gridint.h"

class CIGrModelBase : public CIGrIdObject {
public:
    uint32_t m_tag = 0;
    TArray<GrMatrix> m_bumpMatrices{4};
    TArray<GrMatrix> m_textureTransforms{4};

    CIGrModelBase() : CIGrIdObject(GR_ID_MODEL) {}

    // The transforms of a submodel and their count.
    virtual uint32_t GetSubmodelTransforms(uint32_t submodel, const GrMatrix** transforms) const = 0;
};

// Up-call 19.
uint32_t GrModelGetTagById(uint32_t modelId);
