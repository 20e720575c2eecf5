// Collision chunks of any bytes as conversion parses them, then their path
// build: one vertex per point and edges in pairs.
#include <cstddef>
#include <cstdint>

#include "engine/map/collision/collapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    Collision* collision = CollisionImport((uint32_t)size, data, 1);
    if (!collision)
        return 0;
    uint32_t points = 0;
    for (const CollisionShape* shape : collision->shapes) {
        if (shape->first != points || shape->first + shape->count > collision->points.Count())
            __builtin_trap();
        points += shape->count;
    }
    TArray<CollisionPathVertex> vertices;
    TArray<CollisionPathPoint> edges;
    CollisionAddToPathBuild(collision, &vertices, &edges);
    if (vertices.Count() != points || edges.Count() % 2)
        __builtin_trap();
    CollisionDestroy(collision);
    return 0;
}
