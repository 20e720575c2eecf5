// The model object: what the back end reads of a model by its id (type 5),
// its submodel records and combine state, and the render queues.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grcombineint.h"
#include "engine/gr/gridint.h"
#include "engine/gr/grmodel.h"

class CIGrDynamicGeometry;
class CIGrGeoset;
class CIGrLightZone;
class CIGrMaterial;
class GrFrustum;

class CIGrModelBase : public CIGrIdObject {
public:
    uint32_t m_tag = 0;
    TArray<GrMatrix> m_bumpMatrices{4};
    TArray<GrMatrix> m_textureTransforms{4};

    CIGrModelBase() : CIGrIdObject(GR_ID_MODEL) {}

    // The transforms of a submodel and their count.
    virtual uint32_t GetSubmodelTransforms(uint32_t submodel, const GrMatrix** transforms) const = 0;
};

// A shader constant override as the back end reads it: the constant's slot
// and four values, kept sorted by slot.
struct GrConstantOverride {
    uint32_t slot;
    uint32_t values[4];
};

struct GrSubmodel {
    uint32_t modelId = 0;
    uint32_t index = 0;
    int32_t dynasetId = -1;
    int32_t geosetId = -1;
    uint32_t sortOrder = 0;
    float distance = 0;
    uint32_t shaderId = 0;
    uint32_t shaderFlags = 0;
    uint32_t collageId = 0;
    uint32_t materialFlags = 0;
    int32_t frustumId = -1;
    uint32_t color = 0xFFFFFFFF;
    CIGrLightZone* lightZone = nullptr;
    CIGrLightZone* secondLightZone = nullptr;
    GrBound bound = {};
    uint32_t lights = 0;
    TArray<GrConstantOverride> constants{12};
    CIGrDynamicGeometry* dynamic = nullptr;
    CIGrGeoset* geoset = nullptr;
    CIGrGeoset* geosetPick = nullptr;  // the same geoset, read by picking
    CIGrMaterial* material = nullptr;
    uint32_t visible = 1;
};

class CIGrModel : public CIGrModelBase {
public:
    ~CIGrModel() override;
    uint32_t GetSubmodelTransforms(uint32_t submodel, const GrMatrix** transforms) const override;

    uint32_t m_cachedCount = 0;
    GrCombineState m_combine;
    GrFrustum* m_frustum = nullptr;
    CIGrLightZone* m_lightZone = nullptr;
    CIGrLightZone* m_secondLightZone = nullptr;
    uint32_t m_layer = 0;
    uint32_t m_renderRefCount = 0;
    TArray<GrSubmodel> m_submodel;
    // What the combiner reads of the submodels; rebuilt with the geometry.
    TArray<GrCombineSubmodel> m_combineSubmodels;
};

CIGrModel* IGrModelFromHandle(HGrModel model);
// The bare object, one reference for the caller, no handle.
CIGrModel* IGrModelCreate(uint32_t count, CIGrIdObject* const* geometry, CIGrMaterial* const* materials,
                          const uint32_t* visible, const uint32_t* colors);
void IGrModelSetLayer(CIGrModel* model, uint32_t layer);
void IGrModelSetTransformIdentity(CIGrModel* model, uint32_t index);
const GrMatrix* IGrModelGetTransform(CIGrModel* model, uint32_t index);
void GrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel, uint32_t* count, const GrMatrix** transforms);
void GrModelGetTransformedBounds(CIGrModel* model, uint32_t* count, const GrSphere** spheres);
CIGrIdObject* GrModelGetSubmodelGeometry(CIGrModel* model, uint32_t index);
void GrModelGetTexTransforms(CIGrModel* model, uint32_t* count, const GrMatrix** transforms);
void GrModelGetBumpTransforms(CIGrModel* model, uint32_t* count, const GrMatrix** transforms);

// Render queues, by device id. sortGroups: GR_SORTS lists of submodels.
// layerTriangles grows to cover the model's layer.
void GrModelQueueForRender(uint32_t deviceId, CIGrModel* model, TArray<float>* layerTriangles, uint32_t layerMask,
                           uint32_t flags, TArray<GrSubmodel*>* sortGroups);
void GrModelReleaseRenderQueue(uint32_t deviceId);

// Up-call 19.
uint32_t GrModelGetTagById(uint32_t modelId);
