// Queries against an instance's collision layers. The layers are kept in
// model space and placed by the instance's transform over the world
// stack's top, in whose space rays and points come; picking reads that
// placement from the stack, and collected corners are taken out of it.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/gralias.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdldecompint.h"
#include "engine/model/mdlhandle.h"

namespace {

constexpr float RAY_BELOW = 12000.0f;
constexpr uint32_t MAX_COLLECTED = 65535 / 3 * 3;

// The instance's placement on top of the world stack, for one query.
struct ModelSpace {
    explicit ModelSpace(const ModelInst* inst) {
        GrMatrix m;
        MdlAnimWorldTransform(inst, &m);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformMultiplyBasis(GR_TRANSFORM_WORLD, m.m[0], m.m[1], m.m[2]);
    }
    ~ModelSpace() { GrTransformPop(GR_TRANSFORM_WORLD, 1); }
    ModelSpace(const ModelSpace&) = delete;
    ModelSpace& operator=(const ModelSpace&) = delete;

    static void ToWorld(uint32_t count, Coord3f* points) { GrTransformPoints(GR_TRANSFORM_WORLD, 0, count, points); }
};

// The loaded instance's geometry set of a layer counted from 1, or null.
// The layer count is the file's, so a layer past it is refused, not fatal.
HGrGeoset Layer(const ModelInst* inst, uint32_t layer, bool logPast) {
    ASSERTMSG(layer, "layer");
    if (!(inst->flags & MODEL_FLAG_LOADED))
        return nullptr;
    const std::vector<HGrGeoset>& sets = inst->m_geomData->m_gr.collision;
    if (layer - 1 >= sets.size()) {
        if (logPast)
            LogMsg(LOG_ERROR, "Model %S: collision layer %u of %u", MdlDisplayName(inst->m_skelData->m_name.c_str()).c_str(),
               layer, (uint32_t)sets.size());
        return nullptr;
    }
    return sets[layer - 1];
}

uint32_t Bits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

}  // namespace

uint32_t ModelGetCollisionLayerCount(HModel model) {
    ModelInst* inst = ModelInstFrom(model);
    return (inst->flags & MODEL_FLAG_LOADED) ? (uint32_t)inst->m_geomData->m_gr.collision.size() : 0;
}

uint32_t ModelCollideLayer(HModel model, const Coord3f* point, uint32_t layer, float radius, HGrGeoset* geosetInOut,
                           uint32_t* checksumInOut, uint32_t* changedOut) {
    ASSERTMSG(geosetInOut, "geoset");
    ASSERTMSG(checksumInOut, "checksum");
    ASSERTMSG(changedOut, "geosetChanged");
    ModelInst* inst = ModelInstFrom(model);
    *changedOut = 0;
    HGrGeoset set = Layer(inst, layer, true);
    if (!set)
        return 0;
    ModelSpace space(inst);
    Coord3f origin = {point->x, point->y, point->z - RAY_BELOW};
    Coord3f direction = {0, 0, 1};
    TArray<Coord3f> points;
    GrGeosetCollectAlongRay(set, &origin, &direction, radius, &points);
    uint32_t count = std::min(points.Count(), MAX_COLLECTED);
    if (!count) {
        *checksumInOut = 0;
        HandleCloseSafe(*geosetInOut);
        *geosetInOut = nullptr;
        *changedOut = 1;
        return 1;
    }
    ModelSpace::ToWorld(count, points.Ptr());
    uint32_t sum = count;
    for (uint32_t i = 0; i < count; ++i) {
        const Coord3f& p = points[i];
        sum = (sum << 4) ^ Bits(p.z) ^ Bits(p.x) ^ Bits(p.y);
    }
    if (sum == *checksumInOut && *geosetInOut)
        return 0;
    std::vector<uint16_t> indices(count);
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = (uint16_t)i;
    HandleCloseSafe(*geosetInOut);
    *geosetInOut = GrGeosetCreate(count, GR_FVF_POSITION, points.Ptr(), count, indices.data(), 0);
    *checksumInOut = sum;
    *changedOut = 1;
    return 1;
}

uint32_t ModelRayTestLayers(HModel model, const Coord3f* origin, const Coord3f* direction, float radius,
                            float* distanceInOut, uint32_t* layerOut) {
    ASSERTMSG(distanceInOut, "dist");
    ASSERTMSG(layerOut, "layer");
    ModelInst* inst = ModelInstFrom(model);
    *layerOut = 0;
    if (!(inst->flags & MODEL_FLAG_LOADED))
        return 0;
    const std::vector<HGrGeoset>& sets = inst->m_geomData->m_gr.collision;
    if (sets.empty())
        return 0;
    ModelSpace space(inst);
    Coord3f o = *origin, d = *direction;
    for (uint32_t i = 0; i < sets.size(); ++i) {
        float distance = *distanceInOut;
        if (sets[i] && GrGeosetIntersectRay(sets[i], &o, &d, radius, &distance)) {
            *distanceInOut = distance;
            *layerOut = i + 1;
            return 1;
        }
    }
    return 0;
}

uint32_t ModelGetLayerHeight(HModel model, const Coord3f* point, uint32_t layer, float radius, float* heightOut) {
    ASSERTMSG(heightOut, "height");
    ModelInst* inst = ModelInstFrom(model);
    HGrGeoset set = Layer(inst, layer, false);
    if (!set)
        return 0;
    ModelSpace space(inst);
    Coord3f origin = {point->x, point->y, point->z - RAY_BELOW};
    Coord3f direction = {0, 0, 1};
    float distance = std::numeric_limits<float>::infinity();
    if (!GrGeosetRayHeight(set, &origin, &direction, radius, &distance))
        return 0;
    *heightOut = point->z - RAY_BELOW + distance;
    return 1;
}
