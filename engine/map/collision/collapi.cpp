#include "engine/map/collision/collapi.h"

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"

Collision* CollisionCreate() {
    return new Collision();
}

void CollisionDestroy(Collision* collision) {
    if (!collision)
        return;
    for (CollisionShape* shape : collision->shapes)
        delete shape;
    delete collision;
}

Collision* CollisionImport(uint32_t bytes, const void* data, uint32_t parse) {
    // A client map never walls anything off itself: its outlines are baked
    // into the path maps already.
    if (!parse)
        return CollisionCreate();
    ByteReader in(data, bytes);
    if (bytes < 9 || in.U32() != COLLISION_SIGNATURE || in.U8() != 0)
        return nullptr;
    uint32_t shapeCount = in.U16();
    uint32_t pointTotal = in.U16();
    Collision* collision = CollisionCreate();
    collision->shapes.SetCapacity(shapeCount, 0);
    collision->points.SetCapacity(pointTotal, 0);
    for (uint32_t s = 0; s < shapeCount; ++s) {
        uint32_t count = in.U8();
        if (!in.Ok() || collision->points.Count() + count > pointTotal || !in.Has((size_t)count * 9)) {
            CollisionDestroy(collision);
            return nullptr;
        }
        CollisionShape* shape = new CollisionShape{s, count, collision->points.Count(), 1};
        collision->shapes.Add(shape);
        for (uint32_t p = 0; p < count; ++p) {
            CollisionPoint& point = collision->points.Add();
            point.x = (float)in.I32();
            point.y = (float)in.I32();
            point.value = in.U8();
        }
    }
    return collision;
}

void CollisionAddToPathBuild(const Collision* collision, TArray<CollisionPathVertex>* vertices,
                             TArray<CollisionPathPoint>* edges) {
    if (!collision)
        return;
    ASSERTMSG(vertices && edges, "vertices && edges");
    uint32_t nextEdge = COLLISION_FIRST_EDGE;
    for (const CollisionShape* shape : collision->shapes) {
        bool open = false;
        for (uint32_t i = 0; i < shape->count; ++i) {
            const CollisionPoint& point = collision->points[shape->first + i];
            if (open)
                edges->Add(CollisionPathPoint{point.x, point.y});
            CollisionPathVertex& vertex = vertices->Add();
            vertex = CollisionPathVertex{point.x, point.y, {0, 0}, 0, 0, 0};
            open = false;
            if (point.value & 1)
                vertex.flags |= COLLISION_VERTEX_VALUE0;
            if (point.value & 2)
                vertex.flags |= COLLISION_VERTEX_VALUE1;
            // Edge ids are 16 bits from 0x8000: the rest of the outline
            // stays without edges rather than wrap onto ids in use.
            if ((point.value & 3) && nextEdge <= 0xFFFF) {
                vertex.edge = (uint16_t)nextEdge++;
                edges->Add(CollisionPathPoint{point.x, point.y});
                open = true;
            }
            if (i + 1 == shape->count)
                vertex.flags |= COLLISION_VERTEX_LAST;
        }
        // An edge opened by the last point closes on the first, so that the
        // edge list stays in pairs and no edge joins two shapes.
        if (open) {
            const CollisionPoint& first = collision->points[shape->first];
            edges->Add(CollisionPathPoint{first.x, first.y});
        }
    }
}
