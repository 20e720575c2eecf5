// Geometry sets: immutable indexed triangle lists (interleaved vertices of
// one format, 16-bit indices) with the vertex groups that bind vertices to
// transforms. Model and map files supply them, so creation checks the data:
// a set whose indices or group words reach past what it holds, or whose
// vertex format cannot be drawn or cannot hold its groups, is refused.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtypes.h"

DECLARE_HANDLE(HGrGeoset);

// Access key of geosets and of every kind of dynamic geometry.
constexpr uint32_t GR_KEY_GEOMETRY = HandleKey("grgm");

// Ownership flags: the index array (bit 0) or the vertex array (bit 1), a
// block of the memory service, becomes the geoset's instead of being copied.
// A refused geoset frees what it was given.
constexpr uint32_t GR_GEOSET_TAKE_INDICES = 0x1;
constexpr uint32_t GR_GEOSET_TAKE_VERTICES = 0x2;

// Transform indices stay below this.
constexpr uint32_t GR_GEOSET_MAX_TRANSFORMS = 1024;
// A group is moved by one to four transforms.
constexpr uint32_t GR_GROUP_MAX_TRANSFORMS = 4;
// The group word's low byte names the group.
constexpr uint32_t GR_GEOSET_MAX_GROUPS = 256;

// One group. Null (with a log line) when refused.
HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                         const uint16_t* indices, uint32_t flags);
// Vertices are stored group by group; the group word of a vertex names its
// group. Group g is moved by groupTransformCounts[g] transforms (all 1
// without the array) whose indices stand in transformIndices, group after
// group. groupCount 0 counts as 1.
HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t vertexFvf, const void* vertices, uint32_t indexCount,
                                const uint16_t* indices, uint32_t groupCount, const uint32_t* groupTransformCounts,
                                uint32_t transformIndexCount, const uint32_t* transformIndices, uint32_t flags);
// A deep copy with other indices (GR_GEOSET_TAKE_INDICES applies).
HGrGeoset GrGeosetClone(HGrGeoset source, uint32_t indexCount, const uint16_t* indices, uint32_t flags);
// New indices and active vertex count; the old data stays with whoever still
// reads it. Refused indices leave the geoset as it was.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices, uint32_t activeVertexCount,
                        uint32_t flags);

// Picking. Distances are measured along `direction` in units of its length.
// Appends to `out` the corners, in the geoset's own coordinates, of every
// front-facing triangle that the ray (radius 0) or the cylinder of the
// radius around it touches.
void GrGeosetSelectTriangles(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                             TArray<Coord3f>* out);
// The nearest hit of the ray (slope 0) or of the cone of that slope around
// it, apex at the origin. *distance is the far limit on entry and the
// nearest hit on return; true when it decreased.
bool GrGeosetIntersect(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float slope,
                       float* distance);
// The same with a cylinder of the radius (0: the ray).
bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Coord3f* origin, const Coord3f* direction, float radius,
                               float* distance);

