// Cloth: a mesh whose free vertices move by a position-based particle
// simulation at 30 steps a second while its locked vertices follow the
// transforms of the model that wears it.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"

DECLARE_HANDLE(HGrCloth);

enum : uint32_t {
    GR_CLOTH_DOUBLE_SIDED = 1,
    GR_CLOTH_NORMALIZE_NORMALS = 2,
    GR_CLOTH_SOFT_LOCK = 4,
};

enum : uint32_t {
    GR_CLOTH_COLLIDER_CYLINDER = 0,
    GR_CLOTH_COLLIDER_PLANE = 1,
    GR_CLOTH_COLLIDER_SPHERE = 2,
};

// vertices: a Coord3f and texCoordSets float pairs each. The first
// lockedCount vertices are locked; vertexGroups holds one group a locked
// vertex (a vertex with GR_CLOTH_SOFT_LOCK), or null for all 0. Model-file
// data is checked: null, with a log line, when it does not hold together.
HGrCloth GrClothCreate(uint32_t texCoordSets, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                       const uint16_t* indices, uint32_t lockedCount, const uint32_t* vertexGroups,
                       uint32_t groupCount, const uint32_t* groupTransformCounts, uint32_t tableCount,
                       const uint32_t* table, uint32_t flags);
// Pairs of u16 vertex indices of the level and their rest lengths; records
// that name no vertex of the level are dropped (logged).
void GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths);
// The coarse level: the first vertexCount vertices, and for each dropped
// vertex three weights and three coarse-level sources.
void GrClothAddLod(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                   const float* weights, const uint16_t* sources);
void GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex, const Coord3f* position,
                        const Coord3f* direction, float radius);
void GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
void GrClothSetLod(HGrCloth cloth, uint32_t level);
void GrClothUpdate(HGrCloth cloth, float seconds, uint32_t iterations, HGrModel model, uint32_t submodel,
                   const Coord3f* acceleration, float mass);
// The process-wide switch; on at start.
void GrClothSetEnabled(uint32_t enabled);
