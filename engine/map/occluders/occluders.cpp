/*
 * Parses the occluder chunk into a list of polygons with precomputed centres, and creates and
 * frees that list. The import checks signature and version, reads the polygons and hands the
 * usable ones to OccludersAdd, which copies the points and marks the sphere tree stale without
 * building it. A chunk that fails at some point gives null, and the planes read until then are
 * freed.
 */
#include "engine/map/occluders/occluders.h"

#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/mschunk.h"

namespace {

constexpr uint32_t TAG_PLANES = 0;
constexpr uint32_t TAG_END = 255;

bool ReadPlanes(Occluders* occluders, ByteReader* in) {
    const uint8_t* cursor = in->Data() + in->Offset();
    if (!MsChunkRead(MAP_STAGE_STRIP, &cursor, in->Data() + in->Size(), TAG_PLANES, nullptr))
        return false;
    // MsChunkRead moved only the local cursor, so the reader has to step over the tag byte itself.
    in->Skip(1);
    uint32_t count = in->U16();
    std::vector<Coord3f> points;
    for (uint32_t i = 0; i < count; ++i) {
        if (!in->Has(5))
            return false;
        uint32_t n = in->U8();
        uint32_t id = in->U32();
        // Tested before the points are read: each takes three 4-byte floats, so n = 4 needs 48
        // bytes.
        if (!in->Has((size_t)n * 12))
            return false;
        points.resize(n);
        for (Coord3f& point : points) {
            point.x = in->F32();
            point.y = in->F32();
            point.z = in->F32();
        }
        // The points are already consumed here, so leaving the plane out keeps the reader at the
        // start of the next one.
        if (n < OCCLUDER_MIN_POINTS) {
            LogMsg(LOG_ERROR, "Occluder %u has %u points; ignored", id, n);
            continue;
        }
        // A centre that is no number (a NaN point, or infinities of both signs)
        // would hide the tree below it.
        bool numbers = true;
        for (const Coord3f& point : points)
            numbers = numbers && std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
        if (!numbers) {
            LogMsg(LOG_ERROR, "Occluder %u has a point that is not finite; ignored", id);
            continue;
        }
        OccludersAdd(occluders, id, n, points.data());
    }
    return in->Ok();
}

}  // namespace

Occluders* OccludersCreate() {
    return new Occluders();
}

void OccludersDestroy(Occluders* occluders) {
    if (!occluders)
        return;
    OccludersFreeTree(occluders->root);
    // The list owns the planes and the tree's nodes only point at them, so they are deleted here
    // and not with the tree.
    for (OccluderPlane* plane : occluders->planes)
        delete plane;
    delete occluders;
}

Occluders* OccludersImport(uint32_t bytes, const void* data) {
    ByteReader in(data, bytes);
    Occluders* occluders = OccludersCreate();
    // The && chain fixes the order of the reads and stops at the first mismatch.
    bool ok = in.U32() == OCCLUDERS_SIGNATURE && in.U32() == OCCLUDERS_VERSION && in.Ok() &&
              ReadPlanes(occluders, &in) && in.U8() == TAG_END && in.Ok();
    if (ok)
        return occluders;
    OccludersDestroy(occluders);
    return nullptr;
}

void OccludersAdd(Occluders* occluders, uint32_t id, uint32_t count, const Coord3f* points) {
    ASSERTMSG(occluders && points && count >= OCCLUDER_MIN_POINTS, "occluder");
    OccluderPlane* plane = new OccluderPlane();
    plane->id = id;
    plane->points.Append(points, count);
    Coord3f sum{0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < count; ++i) {
        sum.x += points[i].x;
        sum.y += points[i].y;
        sum.z += points[i].z;
    }
    plane->centre = Coord3f{sum.x / count, sum.y / count, sum.z / count};
    occluders->planes.Add(plane);
    occluders->rebuild = true;
}

