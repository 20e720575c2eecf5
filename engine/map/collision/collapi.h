// Blocking outlines of a map, read while a map converts so that the path
// builder walls them off; a loaded client map keeps an empty object.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/map/mapobjects.h"

inline constexpr uint32_t COLLISION_SIGNATURE = 0xfa9a8550;

struct CollisionPoint {
    float x;
    float y;
    uint32_t value;  // bit 0 and bit 1 open an edge of the path build
};

struct CollisionShape {
    uint32_t index;
    uint32_t count;
    uint32_t first;  // index of its first point in the point array
    uint32_t one;
};

struct Collision {
    TArray<CollisionShape*> shapes;
    TArray<CollisionPoint> points{21};
};

// One vertex of the path build (24 bytes as the path builder stores it).
struct CollisionPathVertex {
    float x;
    float y;
    uint32_t zero[2];
    uint32_t flags;
    uint16_t edge;
    uint16_t pad;
};

struct CollisionPathPoint {
    float x;
    float y;
};

inline constexpr uint32_t COLLISION_VERTEX_LAST = 2;
inline constexpr uint32_t COLLISION_VERTEX_VALUE0 = 0xc;
inline constexpr uint32_t COLLISION_VERTEX_VALUE1 = 0x14;
inline constexpr uint16_t COLLISION_FIRST_EDGE = 0x8000;

// Appends the outlines to the path build: every point a vertex, the last of
// each shape flagged; a point with value bits opens an edge that the next
// point closes. Nothing without a collision object.
void CollisionAddToPathBuild(const Collision* collision, TArray<CollisionPathVertex>* vertices,
                             TArray<CollisionPathPoint>* edges);
