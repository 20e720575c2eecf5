// Other names under which parts of the program call graphics functions.
#pragma once

#include "engine/gr/grdev.h"
#include "engine/gr/grfont.h"
#include "engine/gr/grfrustum.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmodel.h"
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

// The model instances' name for the tag that keeps models of one file
// together when they are combined.
inline void GrModelSetCombineMask(HGrModel model, uint32_t mask) {
    GrModelSetTag(model, mask);
}
