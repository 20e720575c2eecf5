/*
 * Builds reference-counted models from submodels that pair one geometry with one material, changes
 * them through handles, and feeds them to per-device render queues. Creation and geometry changes
 * rebuild a combine state that holds the world transforms and bounds; transform setters alter that
 * state, and readers bring it up to date on demand. Queuing culls the submodels against the
 * model's frustum, which has to be set beforehand, and spreads the survivors over sort groups.
 * Releasing the queue must follow, because changes of geometry, material, frustum or light zone
 * assert that the model is in no queue.
 */
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grfvfint.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grlightint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grtransform.h"

namespace {

// The render queues, by device id.
TArray<TArray<CIGrModel*>> s_renderQueues;
// Scratch storage shared by all models, filled and read back within one RebuildKeepingTransforms
// call; nothing in it outlives that call.
TArray<GrMatrix> s_savedTransforms;

// Merged geometry is drawn with 16-bit indices.
constexpr uint32_t MERGED_VERTEX_LIMIT = 65535;

void CheckIndex(const CIGrModel* model, uint32_t index) {
    ASSERTMSG(index < model->m_submodel.Count(), "index < m_submodel.Count()");
}

// Guards changes to what a queued draw reads. m_renderRefCount counts queue entries, so it returns
// to 0 only when every queue holding the model has been released.
void CheckIdle(const CIGrModel* model) {
    ASSERTMSG(model->m_renderRefCount == 0, "m_renderRefCount == 0");
}

// Each record keeps the address of the submodel's own bound, so it has to be rebuilt whenever
// geometry changes or m_submodel gets new storage, as in a clone.
void RefreshCombineSubmodels(CIGrModel* model) {
    model->m_combineSubmodels.SetCount(model->m_submodel.Count());
    for (uint32_t i = 0; i < model->m_submodel.Count(); ++i) {
        GrSubmodel& sub = model->m_submodel[i];
        model->m_combineSubmodels[i] = GrCombineSubmodel{sub.geoset, sub.dynamic, &sub.bound};
    }
}

void BuildCombiner(CIGrModel* model) {
    RefreshCombineSubmodels(model);
    GrModelBuildCombiner(&model->m_combine, model->m_combineSubmodels.Count(), model->m_combineSubmodels.Ptr());
}

// A static model is combined only after a transform change marked it dirty. One with entries in
// m_dynasetToBound is combined on each call, whether dirty or not.
void CombineIfNeeded(CIGrModel* model) {
    if (model->m_combine.m_combinedDirty || model->m_combine.m_dynasetToBound.Count())
        GrModelCombine(&model->m_combine, model->m_combineSubmodels.Count(), model->m_combineSubmodels.Ptr(),
                       model->m_tag);
}

// A geoset is held through two pointers, geoset and geosetPick, each with its own reference, so
// both are released. The ids go back to -1, which stands for no geometry of that kind.
void DropGeometry(GrSubmodel* sub) {
    if (sub->dynamic)
        sub->dynamic->Release();
    if (sub->geoset)
        sub->geoset->Release();
    if (sub->geosetPick)
        sub->geosetPick->Release();
    sub->dynamic = nullptr;
    sub->geoset = sub->geosetPick = nullptr;
    sub->dynasetId = sub->geosetId = -1;
}

// Takes references on the new geometry but neither releases the old one nor clears the pointers of
// the other kind. That suits a fresh submodel, where they are null; ReplaceGeometry does the rest
// for one in use.
void StoreGeometry(GrSubmodel* sub, CIGrIdObject* geometry) {
    if (geometry->m_type == GR_ID_GEOMETRY) {
        auto* geoset = static_cast<CIGrGeoset*>(geometry);
        sub->geoset = sub->geosetPick = geoset;
        // One reference for geoset and one for geosetPick.
        geoset->AddRef();
        geoset->AddRef();
        sub->geosetId = (int32_t)geoset->m_id;
        sub->dynasetId = -1;
    } else {
        sub->dynamic = static_cast<CIGrDynamicGeometry*>(geometry);
        sub->dynamic->AddRef();
        sub->dynasetId = (int32_t)geometry->m_id;
        sub->geosetId = -1;
    }
}

// The new reference is taken before the old one is dropped, so storing the material already in
// place cannot destroy it. The draw info is copied into the submodel, where queuing reads
// sortOrder without asking the material again.
void StoreMaterial(GrSubmodel* sub, CIGrMaterial* material) {
    material->AddRef();
    if (sub->material)
        sub->material->Release();
    sub->material = material;
    IGrMaterialGetDrawInfo(material, &sub->shaderId, &sub->shaderFlags, &sub->collageId, &sub->materialFlags,
                           &sub->sortOrder);
}

// Only ever enlarges: a smaller count leaves the array alone, so matrices already set survive a
// change to a material with a shorter range. Added entries get a default GrMatrix.
void GrowTo(TArray<GrMatrix>* array, uint32_t count) {
    uint32_t old = array->Count();
    if (count <= old)
        return;
    array->SetCount(count);
    for (uint32_t i = old; i < count; ++i)
        (*array)[i] = GrMatrix{};
}

// Takes the largest range over the submodels, counting it for bump matrices only where the shader
// flags ask for them. With ranges 2 (bump flag set) and 3 (not set), there are at least 2 bump
// matrices and 3 texture transforms. The materials must be stored first, since both the range and
// the flags come from them.
void SizeTransformArrays(CIGrModel* model) {
    uint32_t bump = 0, texture = 0;
    for (const GrSubmodel& sub : model->m_submodel) {
        uint32_t range = IGrMaterialGetTexTransformRange(sub.material);
        if (range > texture)
            texture = range;
        if ((sub.shaderFlags & DDI_MATFLAG_BUMP_ENV) && range > bump)
            bump = range;
    }
    GrowTo(&model->m_bumpMatrices, bump);
    GrowTo(&model->m_textureTransforms, texture);
}

// The caller receives one reference. Submodels carry the model's id and their own index, so a
// record found in a sort group can be traced back to its model.
CIGrModel* NewModel(uint32_t count) {
    auto* model = new CIGrModel;
    model->AddRef();
    model->m_submodel.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        model->m_submodel[i].modelId = model->m_id;
        model->m_submodel[i].index = i;
    }
    return model;
}

// Called after a geometry or material change, so that what the devices hold under this model's id
// is released.
void ChangedForBackEnd(CIGrModel* model) {
    IGrIdReleaseOnDevices(GR_ID_MODEL, model->m_id);
}

HGrModel NewHandle(CIGrModel* model) {
    auto* handle = (HGrModel)HandleCreate(model, "HGrModel", GR_KEY_MODEL, nullptr, nullptr);
    model->Release();  // the handle holds it now
    return handle;
}

// Adding the reference before releasing the old one lets the same zone be set again. A null zone
// just empties the slot, which is how the destructor uses it.
void SetZone(CIGrLightZone** slot, CIGrLightZone* zone) {
    if (zone)
        zone->AddRef();
    if (*slot)
        (*slot)->Release();
    *slot = zone;
}

void ReplaceGeometry(CIGrModel* model, uint32_t index, CIGrIdObject* geometry) {
    GrSubmodel& sub = model->m_submodel[index];
    // StoreGeometry overwrites these pointers, so they are kept here for the releases below.
    CIGrDynamicGeometry* oldDynamic = sub.dynamic;
    CIGrGeoset* oldGeoset = sub.geoset;
    // Taken before the old ones go: the new geometry may be the old.
    StoreGeometry(&sub, geometry);
    if (oldDynamic)
        oldDynamic->Release();
    // Two releases, matching the two references StoreGeometry took for geoset and geosetPick.
    if (oldGeoset) {
        oldGeoset->Release();
        oldGeoset->Release();
    }
    // Clears the pointers of the kind no longer used, so that a submodel has either dynamic or
    // geoset set and never both. The reference behind them is already gone.
    if (geometry->m_type == GR_ID_GEOMETRY)
        sub.dynamic = nullptr;
    else
        sub.geoset = sub.geosetPick = nullptr;
}

// The transforms are saved before the combiner is built anew for the changed geometry and restored
// after it, so callers need not set them again. This order must hold, as the save reads the old
// state.
void RebuildKeepingTransforms(CIGrModel* model) {
    GrModelSaveTransforms(&model->m_combine, &s_savedTransforms);
    BuildCombiner(model);
    GrModelRestoreTransforms(&model->m_combine, s_savedTransforms.Count(), s_savedTransforms.Ptr());
    ChangedForBackEnd(model);
}

// Finds static and dynamic geometry alike under one key; StoreGeometry later tells them apart by
// m_type.
CIGrIdObject* GeometryFromHandle(HGrGeometry geometry) {
    return static_cast<CIGrIdObject*>(HandleLookup(geometry, GR_KEY_GEOMETRY));
}

}  // namespace

// ---------------------------------------------------------------------------
// The object

CIGrModel::~CIGrModel() {
    // Queues hold bare pointers without a reference, so a model has to outlive its queue entries.
    // The same rule is checked for the cache count below.
    if (m_renderRefCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while queued for render.\n", m_tag);
        ASSERTMSG(false, "Model closed while in render queue");
    }
    if (m_cachedCount) {
        LogMsg(LOG_ERROR, "Model 0x%x closed while cached.\n", m_tag);
        ASSERTMSG(false, "Model closed while cached");
    }
    for (uint32_t i = m_submodel.Count(); i-- > 0;) {
        GrSubmodel& sub = m_submodel[i];
        if (sub.material)
            sub.material->Release();
        DropGeometry(&sub);
    }
    if (m_frustum)
        GrFrustumRelease(m_frustum);
    SetZone(&m_lightZone, nullptr);
    SetZone(&m_secondLightZone, nullptr);
}

uint32_t CIGrModel::GetSubmodelTransforms(uint32_t submodel, const GrMatrix** transforms) const {
    uint32_t count;
    // The cast is needed because reading the transforms may first have to combine them, which
    // changes the model.
    GrModelGetSubmodelTransforms(const_cast<CIGrModel*>(this), submodel, &count, transforms);
    return count;
}

CIGrModel* IGrModelFromHandle(HGrModel model) {
    return static_cast<CIGrModel*>(IGrIdObjectFromHandle(model, GR_KEY_MODEL, GR_ID_MODEL));
}

// Turns a public handle into the object for the functions below and asserts that the handle names
// a model.
static CIGrModel* Resolve(HGrModel model) {
    CIGrModel* ptr = IGrModelFromHandle(model);
    ASSERT(ptr);
    return ptr;
}

// ---------------------------------------------------------------------------
// Creation

CIGrModel* IGrModelCreate(uint32_t count, CIGrIdObject* const* geometry, CIGrMaterial* const* materials,
                          const uint32_t* visible, const uint32_t* colors) {
    CIGrModel* model = NewModel(count);
    for (uint32_t i = 0; i < count; ++i) {
        GrSubmodel& sub = model->m_submodel[i];
        StoreGeometry(&sub, geometry[i]);
        StoreMaterial(&sub, materials[i]);
        // Without the optional arrays, each submodel starts visible and with all colour and alpha
        // bits set.
        sub.visible = visible ? visible[i] : 1;
        sub.color = colors ? colors[i] : 0xFFFFFFFF;
    }
    // Comes after the loop because it reads the materials and shader flags of all submodels; the
    // combiner likewise needs every geometry in place.
    SizeTransformArrays(model);
    BuildCombiner(model);
    return model;
}

HGrModel GrModelCreate(uint32_t count, const HGrGeometry* geometry, const HGrMaterial* materials,
                       const uint32_t* visible, const uint32_t* colors) {
    ASSERT(PropIsInteractive());
    ASSERTMSG(geometry, "geoset");
    ASSERTMSG(materials, "material");
    if (!geometry || !materials)
        return nullptr;
    // Handles are resolved into parallel arrays first, so that IGrModelCreate works on objects
    // alone and can serve callers inside the engine as well.
    TArray<CIGrIdObject*> geometryObjects;
    TArray<CIGrMaterial*> materialObjects;
    for (uint32_t i = 0; i < count; ++i) {
        CIGrIdObject* result = GeometryFromHandle(geometry[i]);
        ASSERT(result);
        geometryObjects.Add(result);
        CIGrMaterial* material = static_cast<CIGrMaterial*>(HandleLookup(materials[i], GR_KEY_MATERIAL));
        result = nullptr;
        ASSERTMSG(material, "result");
        materialObjects.Add(material);
    }
    return NewHandle(IGrModelCreate(count, geometryObjects.Ptr(), materialObjects.Ptr(), visible, colors));
}

// Works in two passes: the first checks the geosets and adds up their sizes, the second appends
// each one, transformed, into buffers of exactly that size. Each hex digit of texCoordModes,
// lowest first, picks what happens to one texture coordinate set: 1 fills it, 2 clears it, other
// values leave it as appended.
HGrModel GrModelCreateMerged(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                             const float (*xWorld)[4], const float (*yWorld)[4], const float (*zWorld)[4],
                             const float (*xTexture)[3], const float (*yTexture)[3], uint32_t texCoordModes) {
    ASSERT(PropIsInteractive());
    ASSERTMSG(geosets, "geoset");
    ASSERTMSG(xWorld, "xWorldTransform");
    ASSERTMSG(yWorld, "yWorldTransform");
    ASSERTMSG(zWorld, "zWorldTransform");
    ASSERTMSG(xTexture, "xTextureTransform");
    ASSERTMSG(yTexture, "yTextureTransform");
    CIGrMaterial* materialPtr = static_cast<CIGrMaterial*>(HandleLookup(material, GR_KEY_MATERIAL));
    ASSERTMSG(materialPtr, "result");

    // The geosets come from map data: several groups, or more vertices
    // than 16-bit indices reach, are refused rather than merged wrongly.
    TArray<CIGrGeoset*> parts;
    uint32_t vertexCount = 0, indexCount = 0, hasNormals = 0;
    for (uint32_t i = 0; i < count; ++i) {
        CIGrGeoset* geoset = IGrGeosetFromHandle(geosets[i]);
        ASSERTMSG(geoset, "result");
        if (IGrGeosetGetGroupCount(geoset) > 1) {
            LogMsg(LOG_ERROR, "GrModelCreateMerged: geoset %u has %u groups.\n", i, IGrGeosetGetGroupCount(geoset));
            return nullptr;
        }
        vertexCount += IGrGeosetGetVertexCount(geoset);
        indexCount += IGrGeosetGetIndexCount(geoset);
        // Tested inside the loop, so merging stops at the first geoset that takes the total past
        // the limit, before any buffer is allocated.
        if (vertexCount > MERGED_VERTEX_LIMIT) {
            LogMsg(LOG_ERROR, "GrModelCreateMerged: more than %u vertices.\n", MERGED_VERTEX_LIMIT);
            return nullptr;
        }
        // One geoset with normals is enough to give the whole merged format normals.
        hasNormals |= (geoset->m_data->m_vertexFvf & GR_FVF_NORMAL) ? 1 : 0;
        parts.Add(geoset);
    }

    // Counts the hex digits up to the highest non-zero one. For 0x201 that is 3: set 0 is filled,
    // set 1 left alone and set 2 cleared.
    uint32_t digits = 0;
    for (uint32_t modes = texCoordModes; modes; modes >>= 4)
        ++digits;
    uint32_t texCount = IGrMaterialGetTexArrayRange(materialPtr);
    // The format needs room for the sets the material uses and for those the modes write,
    // whichever is more. A material range of 1 with modes 0x201 gives 3 sets.
    if (digits > texCount)
        texCount = digits;
    uint32_t fvf, stride;
    GrFvfMakeModelFormat(hasNormals, texCount, 1, &fvf, &stride);

    TArray<uint8_t> vertices;
    TArray<uint16_t> indices;
    vertices.SetCount(vertexCount * stride);
    indices.SetCount(indexCount);
    uint32_t vertexOffset = 0, indexOffset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        GrMatrix world, texture;
        GrMatrixFromRows(&world, xWorld[i], yWorld[i], zWorld[i]);
        // Widens a 2D row of three values to four columns: {a, b, c} becomes {a, b, 0, c}, which
        // puts the offset in the last column, where the world matrix has its translation too.
        const float tx[4] = {xTexture[i][0], xTexture[i][1], 0, xTexture[i][2]};
        const float ty[4] = {yTexture[i][0], yTexture[i][1], 0, yTexture[i][2]};
        const float tz[4] = {0, 0, 1, 0};
        GrMatrixFromRows(&texture, tx, ty, tz);
        // Kept because the append moves vertexOffset on. The mode loop below must touch only the
        // vertices of this part, which begin here.
        uint32_t first = vertexOffset;
        IGrGeosetAppend(parts[i], vertices.Ptr(), fvf, indices.Ptr(), &vertexOffset, &indexOffset, &world,
                        &texture);
        void* appended = vertices.Ptr() + (size_t)first * stride;
        uint32_t set = 0;
        for (uint32_t modes = texCoordModes; modes; modes >>= 4, ++set) {
            // The filling also receives the x and y translation of this part's world matrix.
            if ((modes & 0xF) == 1)
                IGrGeosetFillTexCoords(parts[i], appended, fvf, stride, world.m[0][3], world.m[1][3], set);
            else if ((modes & 0xF) == 2)
                IGrGeosetClearTexCoords(parts[i], appended, fvf, stride, set);
        }
    }
    // Both offsets must have reached the totals of the first pass; otherwise the buffers hold
    // entries nobody wrote.
    ASSERT(vertexOffset == vertexCount);
    ASSERT(indexOffset == indexCount);
    CIGrGeoset* merged = IGrGeosetCreate(vertexCount, fvf, vertices.Ptr(), indexCount, indices.Ptr(), 0);
    if (!merged)
        return nullptr;
    CIGrIdObject* geometry = merged;
    CIGrModel* model = IGrModelCreate(1, &geometry, &materialPtr, nullptr, nullptr);
    // The submodel took its own references, so the one from creation is given up and the geoset
    // now lives as long as the model needs it.
    merged->Release();
    return NewHandle(model);
}

// Shares geometry, material, frustum and first light zone with the source by reference, but gets
// its own combine state and its own copy of the second light zone. Tag and layer are not carried
// over and start at 0.
HGrModel GrModelClone(HGrModel source) {
    ASSERT(PropIsInteractive());
    CIGrModel* src = Resolve(source);
    CIGrModel* model = NewModel(src->m_submodel.Count());
    for (uint32_t i = 0; i < src->m_submodel.Count(); ++i) {
        GrSubmodel& sub = model->m_submodel[i];
        // Copies the pointers without counting them, so a reference is added below for each one
        // the clone's destructor will release. The copied modelId names the source and is replaced
        // at once.
        sub = src->m_submodel[i];
        sub.modelId = model->m_id;
        if (sub.dynamic)
            sub.dynamic->AddRef();
        if (sub.geoset)
            sub.geoset->AddRef();
        if (sub.geosetPick)
            sub.geosetPick->AddRef();
        sub.material->AddRef();
    }
    // Copying the state instead of building it keeps the transforms set on the source. The combine
    // records must then be refreshed, since they have to point at the clone's bounds and not at
    // the source's.
    model->m_combine = src->m_combine;
    RefreshCombineSubmodels(model);
    model->m_bumpMatrices = src->m_bumpMatrices;
    model->m_textureTransforms = src->m_textureTransforms;
    if (src->m_frustum) {
        src->m_frustum->AddRef();
        model->m_frustum = src->m_frustum;
    }
    SetZone(&model->m_lightZone, src->m_lightZone);
    if (src->m_secondLightZone) {
        model->m_secondLightZone = IGrLightZoneCopy(src->m_secondLightZone);
    }
    return NewHandle(model);
}

// ---------------------------------------------------------------------------
// Setters

void GrModelSetTag(HGrModel model, uint32_t tag) {
    Resolve(model)->m_tag = tag;
}

uint32_t GrModelGetTag(HGrModel model) {
    return Resolve(model)->m_tag;
}

// Queuing tests the layer modulo 32 against the layer mask, while the triangle totals use the full
// number.
void GrModelSetLayer(HGrModel model, uint32_t layer) {
    Resolve(model)->m_layer = layer;
}

void IGrModelSetLayer(CIGrModel* model, uint32_t layer) {
    model->m_layer = layer;
}

void GrModelSetColor(HGrModel model, const uint32_t* color) {
    for (GrSubmodel& sub : Resolve(model)->m_submodel)
        sub.color = *color;
}

void GrModelSetSubmodelColor(HGrModel model, uint32_t index, uint32_t color) {
    CIGrModel* ptr = Resolve(model);
    CheckIndex(ptr, index);
    ptr->m_submodel[index].color = color;
}

// Replaces the top byte and keeps the other three: alpha 0x80 turns 0xFFFFFFFF into 0x80FFFFFF.
// Bits of alpha above the lowest eight are shifted out.
void GrModelSetAlpha(HGrModel model, uint32_t alpha) {
    for (GrSubmodel& sub : Resolve(model)->m_submodel)
        sub.color = (sub.color & 0x00FFFFFF) | (alpha << 24);
}

void GrModelSetVisible(HGrModel model, uint32_t visible) {
    for (GrSubmodel& sub : Resolve(model)->m_submodel)
        sub.visible = visible;
}

void GrModelSetSubmodelVisible(HGrModel model, uint32_t index, uint32_t visible) {
    CIGrModel* ptr = Resolve(model);
    CheckIndex(ptr, index);
    ptr->m_submodel[index].visible = visible;
}

// All the models share the one frustum that is current now, each with a reference of its own. It
// is added before the old one is released, as both may be the same object. Later changes of the
// current frustum do not swap the one stored here.
void GrModelsSetFrustum(uint32_t count, const HGrModel* models) {
    GrFrustum* frustum = GrFrustumGetCurrent();
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = Resolve(models[i]);
        CheckIdle(model);
        frustum->AddRef();
        if (model->m_frustum)
            GrFrustumRelease(model->m_frustum);
        model->m_frustum = frustum;
    }
}

void GrModelSetFrustum(HGrModel model) {
    GrModelsSetFrustum(1, &model);
}

void GrModelsSetGlobalLightZone(uint32_t count, const HGrModel* models) {
    CIGrLightZone* zone = IGrLightZoneGetGlobal();
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = Resolve(models[i]);
        CheckIdle(model);
        SetZone(&model->m_lightZone, zone);
    }
}

// A null zone handle is allowed and leaves the models without a light zone.
void GrModelsSetLightZone(uint32_t count, const HGrModel* models, HGrLightZone zone) {
    CIGrLightZone* zonePtr = nullptr;
    if (zone) {
        zonePtr = static_cast<CIGrLightZone*>(HandleLookup(zone, GR_KEY_LIGHT_ZONE));
        ASSERT(zonePtr);
    }
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = Resolve(models[i]);
        CheckIdle(model);
        SetZone(&model->m_lightZone, zonePtr);
    }
}

void GrModelSetSubmodelGeoset(HGrModel model, uint32_t index, HGrGeometry geometry) {
    CIGrModel* ptr = Resolve(model);
    CheckIndex(ptr, index);
    CheckIdle(ptr);
    CIGrIdObject* geometryPtr = GeometryFromHandle(geometry);
    ASSERT(geometryPtr);
    ReplaceGeometry(ptr, index, geometryPtr);
    RebuildKeepingTransforms(ptr);
}

// Replaces the first count submodels and leaves the rest as they are. The combiner is rebuilt
// once, after the last replacement, so it sees only the finished set.
void GrModelSetGeosets(HGrModel model, uint32_t count, const HGrGeometry* geometry) {
    CIGrModel* ptr = Resolve(model);
    ASSERT(count);
    ASSERTMSG(geometry, "geoset");
    CheckIdle(ptr);
    for (uint32_t i = 0; i < count; ++i) {
        CheckIndex(ptr, i);
        CIGrIdObject* geometryPtr = GeometryFromHandle(geometry[i]);
        ASSERTMSG(geometryPtr, "geometryPtr");
        ReplaceGeometry(ptr, i, geometryPtr);
    }
    RebuildKeepingTransforms(ptr);
}

// Arrays grow to the new material's range and never shrink. The bump array follows the same range
// here, without a look at the shader flags.
static void ReplaceMaterial(CIGrModel* model, uint32_t index, CIGrMaterial* material) {
    StoreMaterial(&model->m_submodel[index], material);
    uint32_t range = IGrMaterialGetTexTransformRange(material);
    GrowTo(&model->m_textureTransforms, range);
    GrowTo(&model->m_bumpMatrices, range);
}

void GrModelSetSubmodelMaterial(HGrModel model, uint32_t index, HGrMaterial material) {
    CIGrModel* ptr = Resolve(model);
    CheckIndex(ptr, index);
    CheckIdle(ptr);
    CIGrMaterial* materialPtr = static_cast<CIGrMaterial*>(HandleLookup(material, GR_KEY_MATERIAL));
    ASSERT(materialPtr);
    ReplaceMaterial(ptr, index, materialPtr);
    ChangedForBackEnd(ptr);
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    CIGrModel* ptr = Resolve(model);
    CheckIdle(ptr);
    CIGrMaterial* materialPtr = static_cast<CIGrMaterial*>(HandleLookup(material, GR_KEY_MATERIAL));
    ASSERT(materialPtr);
    for (uint32_t i = 0; i < ptr->m_submodel.Count(); ++i)
        ReplaceMaterial(ptr, i, materialPtr);
    ChangedForBackEnd(ptr);
}

// Keeps the overrides sorted by slot with one entry per slot. A known slot is overwritten in
// place, which a queued model allows; only a new slot requires an idle one.
void GrModelSetSubmodelConstant(HGrModel model, uint32_t index, uint32_t constant, const uint32_t value[4]) {
    CIGrModel* ptr = Resolve(model);
    CheckIndex(ptr, index);
    TArray<GrConstantOverride>& constants = ptr->m_submodel[index].constants;
    // Finds the first entry whose slot is not below the wanted one. With slots 2 and 7 and
    // constant 5, at becomes 1.
    uint32_t at = 0;
    while (at < constants.Count() && constants[at].slot < constant)
        ++at;
    if (at < constants.Count() && constants[at].slot == constant) {
        for (int i = 0; i < 4; ++i)
            constants[at].values[i] = value[i];
        return;
    }
    // A queued draw record points at the array: it may not move or grow.
    CheckIdle(ptr);
    constants.Add();
    // Shifts from the back so that no entry is overwritten before it has been moved. In the
    // example slot 7 goes from position 1 to 2, and slot 5 is then written at 1.
    for (uint32_t i = constants.Count() - 1; i > at; --i)
        constants[i] = constants[i - 1];
    constants[at].slot = constant;
    for (int i = 0; i < 4; ++i)
        constants[at].values[i] = value[i];
}

// Stores the matrix on top of the texture stack. An index past the end enlarges the array: index 5
// on 2 entries adds entries 2 to 5, of which 2 to 4 keep the default matrix.
void GrModelSetTexTransform(HGrModel model, uint32_t index) {
    CIGrModel* ptr = Resolve(model);
    GrowTo(&ptr->m_textureTransforms, index + 1);
    ptr->m_textureTransforms[index] = *GrTransformGetTop(GR_TRANSFORM_TEXTURE);
}

void GrModelSetBumpTransform(HGrModel model, uint32_t index) {
    CIGrModel* ptr = Resolve(model);
    GrowTo(&ptr->m_bumpMatrices, index + 1);
    ptr->m_bumpMatrices[index] = *GrTransformGetTop(GR_TRANSFORM_BUMP_ENV);
}

// ---------------------------------------------------------------------------
// Transforms

void GrModelSetTransform(HGrModel model, uint32_t index) {
    CIGrModel* ptr = Resolve(model);
    GrCombineSetTransform(&ptr->m_combine, index, GrTransformGetTop(GR_TRANSFORM_WORLD), ptr->m_tag);
}

// Writes directly to the combined slot that m_worldToCombined gives for this index, so it must set
// the dirty flag itself; without it the next reader would go on using the old results.
void IGrModelSetTransformIdentity(CIGrModel* model, uint32_t index) {
    GrCombineState& state = model->m_combine;
    ASSERTMSG(index < state.m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    GrMatrixIdentity(&state.m_combined[state.m_worldToCombined[index]]);
    state.m_combinedDirty = 1;
}

void GrModelLoadTransform(HGrModel model, uint32_t index) {
    GrTransformLoad(GR_TRANSFORM_WORLD, IGrModelGetTransform(Resolve(model), index));
}

// Returns the stored matrix without combining first. The pointer leads into the model's state, so
// do not keep it across a geometry change, which rebuilds that state.
const GrMatrix* IGrModelGetTransform(CIGrModel* model, uint32_t index) {
    GrCombineState& state = model->m_combine;
    ASSERTMSG(index < state.m_worldToCombined.Count(), "index < m_worldToCombined.Count()");
    return &state.m_combined[state.m_worldToCombined[index]];
}

void GrModelGetSubmodelTransforms(CIGrModel* model, uint32_t submodel, uint32_t* count,
                                  const GrMatrix** transforms) {
    ASSERTMSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    // Only a dirty state is combined here; having dynamic geometry is not enough, unlike in
    // GrModelGetTransformedBounds.
    if (model->m_combine.m_combinedDirty)
        CombineIfNeeded(model);
    *count = GrCombineGetSubmodelTransforms(&model->m_combine, submodel, transforms);
}

void GrModelGetTransformedBounds(CIGrModel* model, uint32_t* count, const GrSphere** spheres) {
    CombineIfNeeded(model);
    *count = model->m_combine.m_combinedTransformedBound.Count();
    *spheres = model->m_combine.m_combinedTransformedBound.Ptr();
}

// ---------------------------------------------------------------------------
// Readers

CIGrIdObject* GrModelGetSubmodelGeometry(CIGrModel* model, uint32_t index) {
    CheckIndex(model, index);
    GrSubmodel& sub = model->m_submodel[index];
    // A submodel has one kind of geometry at a time, so a null dynamic means the geoset is the one
    // to return.
    return sub.dynamic ? static_cast<CIGrIdObject*>(sub.dynamic) : sub.geoset;
}

void GrModelGetTexTransforms(CIGrModel* model, uint32_t* count, const GrMatrix** transforms) {
    *count = model->m_textureTransforms.Count();
    *transforms = model->m_textureTransforms.Ptr();
}

void GrModelGetBumpTransforms(CIGrModel* model, uint32_t* count, const GrMatrix** transforms) {
    *count = model->m_bumpMatrices.Count();
    *transforms = model->m_bumpMatrices.Ptr();
}

// ---------------------------------------------------------------------------
// Frame caches

void GrModelsCache(uint32_t count, const HGrModel* models) {
    // A count rather than a flag: a model cached twice must be uncached twice before it may be
    // closed.
    for (uint32_t i = 0; i < count; ++i)
        ++Resolve(models[i])->m_cachedCount;
}

void GrModelsUncache(uint32_t count, const HGrModel* models) {
    for (uint32_t i = 0; i < count; ++i) {
        CIGrModel* model = Resolve(models[i]);
        ASSERT(model->m_cachedCount);
        --model->m_cachedCount;
    }
}

// ---------------------------------------------------------------------------
// Render queues

void GrModelQueueForRender(uint32_t deviceId, CIGrModel* model, TArray<float>* layerTriangles, uint32_t layerMask,
                           uint32_t flags, TArray<GrSubmodel*>* sortGroups) {
    // Queues are created on demand, including empty ones for lower device ids not yet used.
    while (s_renderQueues.Count() <= deviceId)
        s_renderQueues.Add();
    // The model is queued and counted even if its layer is masked out below, so releasing the
    // queue always finds a matching count.
    s_renderQueues[deviceId].Add(model);
    ++model->m_renderRefCount;

    // Layers share the 32 mask bits modulo 32: layer 33 is tested with bit 1.
    if (!(layerMask & (1u << (model->m_layer % 32))))
        return;
    // Must come before the loop, because the bounds tested there are the ones handed to the
    // combiner by address.
    CombineIfNeeded(model);
    ASSERT(model->m_frustum);
    uint32_t frustumId, occluderPlanes;
    const float (*planes)[4];
    const float (*occluders)[4];
    float depth;
    GrFrustumGetCullData(model->m_frustum, &frustumId, &planes, &depth, &occluderPlanes, &occluders);

    uint32_t triangles = 0, vertices = 0, examined = 0, taken = 0;
    const uint32_t quality = IGrDeviceGetShaderQuality(deviceId);
    for (GrSubmodel& sub : model->m_submodel) {
        ++examined;
        if (!sub.visible || !IGrMaterialIsReady(sub.material))
            continue;
        float distance;
        if (!GrBoundFrustumTest(&sub.bound, planes, depth, occluderPlanes, occluders, &distance))
            continue;
        // Written as a negated test so that it catches NaN as well as negative distances.
        if (!(distance >= 0))
            distance = 0;
        bool lastGroup = sub.sortOrder == GR_SORTS - 1;
        // Splits rendering in two: with the flag only the last sort group is taken, without it
        // every group but the last. A submodel is therefore queued in just one of the two kinds of
        // pass.
        if (((flags & GR_RENDER_LAST_GROUP) != 0) != lastGroup)
            continue;
        uint32_t subTriangles, subVertices;
        if (sub.geoset) {
            subTriangles = IGrGeosetGetIndexCount(sub.geoset) / 3;
            subVertices = IGrGeosetGetVertexCount(sub.geoset);
        } else {
            uint32_t indexCount = sub.dynamic->GetIndexCount();
            subVertices = sub.dynamic->GetVertexCount();
            // Dynamic geometry without indices is counted by its vertices: 36 indices give 12
            // triangles, no indices and 30 vertices give 10.
            subTriangles = indexCount ? indexCount / 3 : subVertices / 3;
        }
        if (!subTriangles)
            continue;
        ASSERT(subVertices);
        // These fields are filled in anew for each queuing. The zone pointers are borrowed from
        // the model without a reference, which is why the light zone setters demand an idle model.
        sub.distance = distance;
        sub.frustumId = (int32_t)frustumId;
        sub.lightZone = model->m_lightZone;
        sub.secondLightZone = model->m_secondLightZone;
        ASSERTMSG(sub.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        // The group keeps the address of the submodel, so m_submodel must not be resized while the
        // model is queued.
        sortGroups[sub.sortOrder].Add(&sub);
        IGrMaterialPrefetch(sub.material, deviceId, quality, distance);
        // Enlarged only when a submodel is really taken, so a layer whose submodels are all culled
        // may have no entry.
        while (layerTriangles->Count() <= model->m_layer)
            layerTriangles->Add(0.0f);
        (*layerTriangles)[model->m_layer] += (float)subTriangles;
        triangles += subTriangles;
        vertices += subVertices;
        ++taken;
    }
    IGrPerfAdd(GR_COUNTER_TRIANGLES, triangles);
    IGrPerfAdd(GR_COUNTER_VERTICES, vertices);
    // Counts all submodels looked at, including hidden and culled ones; the next counter has only
    // those put into a sort group.
    IGrPerfAdd(GR_COUNTER_SUBMODELS, examined);
    IGrPerfAdd(GR_COUNTER_SUBMODELS_QUEUED, taken);
    IGrPerfAdd(GR_COUNTER_TRANSFORMS, model->m_textureTransforms.Count() + model->m_combine.m_worldToCombined.Count());
}

// Takes back one count per entry, so a model queued twice is lowered twice. The entries are
// cleared in the same call, which keeps a second release from lowering the counts again. A device
// that never queued anything is ignored.
void GrModelReleaseRenderQueue(uint32_t deviceId) {
    if (deviceId >= s_renderQueues.Count())
        return;
    for (CIGrModel* model : s_renderQueues[deviceId]) {
        ASSERT(model->m_renderRefCount);
        --model->m_renderRefCount;
    }
    s_renderQueues[deviceId].Clear();
}

void IGrModelsReleaseRendered(uint32_t deviceId) {
    GrModelReleaseRenderQueue(deviceId);
}
