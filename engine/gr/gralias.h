// Other names under which parts of the program call graphics functions.
#pragma once

#include "engine/gr/grcloth.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfrustum.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grlightning.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstreak.h"
#include "engine/gr/grtransform.h"

inline void GrDeviceBeginSubFrame(HGrDevice device, uint32_t flags, const uint32_t* color) {
    GrDeviceClear(device, flags, color);
}

inline void GrTransformPushPop(uint32_t transform, uint32_t popCount) {
    GrTransformPopPush(transform, popCount);
}

inline void GrTransformInvertMultiply(uint32_t transform) {
    GrTransformPopInverse(transform);
}

inline void GrTransformDirections(uint32_t transform, uint32_t inverse, uint32_t count, Coord3f* vectors) {
    GrTransformVectors(transform, inverse, count, vectors);
}

inline void GrFrustumSetOccluders(uint32_t count, const Coord3f* corners) {
    GrTransformSetOccluders(count, corners);
}

// The download's name for the expansion of a downloaded texture file.
inline uint32_t GrImageBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output, uint32_t* state) {
    return GrImageExpandAtex(bytes, data, output, state);
}

// The frame system's names for a font's cell size and for the models its
// cached command lists hold.
inline void GrFontGetDims(uint32_t out[2], HGrFont font) {
    GrFontGetMetrics(out, font);
}

inline void GrModelsCacheAddRef(uint32_t count, const HGrModel* models) {
    GrModelsCache(count, models);
}

inline void GrModelsCacheRelease(uint32_t count, const HGrModel* models) {
    GrModelsUncache(count, models);
}

// The model instances' names for picking against a geometry set: the
// triangles a ray (or the cylinder of the radius around it) meets, and its
// nearest hit.
inline void GrGeosetCollectAlongRay(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                                    TArray<Coord3f>* out) {
    GrGeosetSelectTriangles(geoset, origin, direction, radius, out);
}

inline bool GrGeosetIntersectRay(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                                 float* distance) {
    return GrGeosetIntersectCylinder(geoset, origin, direction, radius, distance);
}

inline bool GrGeosetRayHeight(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                              float* distance) {
    return GrGeosetIntersectCylinder(geoset, origin, direction, radius, distance);
}

// The ground cover's name for one model drawing many placed copies of
// small geometry sets.
inline HGrModel GrModelCreateInstanced(uint32_t count, const HGrGeoset* geosets, HGrMaterial material,
                                       const float (*xWorld)[4], const float (*yWorld)[4], const float (*zWorld)[4],
                                       const float (*xTexture)[3], const float (*yTexture)[3], uint32_t options) {
    return GrModelCreateMerged(count, geosets, material, xWorld, yWorld, zWorld, xTexture, yTexture, options);
}

// The model instances' name for the tag that keeps models of one file
// together when they are combined.
inline void GrModelSetCombineMask(HGrModel model, uint32_t mask) {
    GrModelSetTag(model, mask);
}

// The model instances' names for building the effect parts of a model
// file: a cloud's size keys, its particle colours from the material's
// curve, obstacle planes, flip-book and emitters that take a parent
// model's surface.
inline void GrCloudSetScaleKeys(HGrCloud cloud, uint32_t count, const float* times, const float* values) {
    GrCloudSetScaleRamp(cloud, count, times, values);
}

inline void GrCloudSetMaterialKeys(HGrCloud cloud, uint32_t count, const float* times, const uint32_t* values) {
    GrCloudSetColorRamp(cloud, count, times, values);
}

inline void GrCloudSetPlanes(HGrCloud cloud, uint32_t count, const float* planes, const uint32_t* types,
                             const float* drags) {
    GrCloudSetObstacles(cloud, count, planes, types, drags);
}

inline void GrCloudSetFlipbook(HGrCloud cloud, uint32_t across, uint32_t down, uint32_t first, uint32_t count,
                               float framesPerSecond) {
    GrCloudSetTextureAnimation(cloud, across, down, first, count, framesPerSecond);
}

inline void GrCloudSetEmitSource(HGrCloud cloud, uint32_t emitter, HGrModel model, uint32_t submodelCount,
                                 const uint32_t* submodels) {
    GrCloudSetEmitterModel(cloud, emitter, model, submodelCount, submodels);
}

// Cloth: the coarse simulation mesh, collider records and soft locks.
inline void GrClothSetSimulationMesh(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                                     const uint16_t* indices, const float* weights, const uint16_t* sources) {
    GrClothAddLod(cloth, vertexCount, indexCount, indices, weights, sources);
}

inline void GrClothAddRecord(HGrCloth cloth, uint32_t type, uint32_t transformIndex, const Coord3f* position,
                             const Coord3f* direction, float radius) {
    GrClothAddCollider(cloth, type, transformIndex, position, direction, radius);
}

inline void GrClothSetSoftLocks(HGrCloth cloth, uint32_t count, const float* weights) {
    GrClothSetSoftLock(cloth, count, weights);
}

// Lightning: sources, targets and the bolt colours from the material's
// curve.
inline uint32_t GrLightningAddStart(HGrLightning lightning, uint32_t kind, float period, const float range[2],
                                    const Coord3f* position, uint32_t targetMask) {
    return GrLightningAddSource(lightning, kind, period, range, position, targetMask);
}

inline uint32_t GrLightningAddEnd(HGrLightning lightning, uint32_t kind, const float range[2],
                                  const Coord3f* position) {
    return GrLightningAddTarget(lightning, kind, range, position);
}

inline void GrLightningSetMaterialKeys(HGrLightning lightning, uint32_t count, const float* times,
                                       const uint32_t* values) {
    GrLightningSetColorRamp(lightning, count, times, values);
}

// Streaks: one trail emitter per segment.
inline uint32_t GrStreakAddSegment(HGrStreak streak, float lifeTime, float period, float textureScale,
                                   uint32_t mode) {
    return GrStreakAddEmitter(streak, lifeTime, period, textureScale, mode);
}

// The map environment's names for its light zones: the partition of a zone
// (null for the default global zone), the current global zone and the way
// back to the default one.
inline void GrLightZoneSetBounds(HGrLightZone zone, const float worldRect[4], uint32_t tiles) {
    GrLightZoneSetPartition(zone, worldRect, tiles);
}

inline void GrLightZoneSetCurrent(HGrLightZone zone) {
    GrLightZoneSetGlobal(zone);
}

inline void GrLightZoneSetDefault() {
    GrLightZoneResetGlobal();
}
