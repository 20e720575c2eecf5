// Occluder chunks of any bytes, then gathers at points of the input's
// choosing through the sphere tree, each equal to a scan of every plane.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/occluders/occluders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12 || size > 0xFFFFFFFFu)
        return 0;
    Coord3f view;
    std::memcpy(&view, data, 12);
    Occluders* occluders = OccludersImport((uint32_t)size - 12, data + 12);
    if (!occluders)
        return 0;
    std::vector<const OccluderPlane*> planes;
    OccludersGatherPlanes(occluders, view, &planes);
    size_t scan = 0;
    for (const OccluderPlane* plane : occluders->planes) {
        if (plane->points.Count() < OCCLUDER_MIN_POINTS)
            __builtin_trap();
        const float dx = plane->centre.x - view.x, dy = plane->centre.y - view.y, dz = plane->centre.z - view.z;
        scan += dx * dx + dy * dy + dz * dz <= OCCLUDERS_RANGE * OCCLUDERS_RANGE;
    }
    if (planes.size() != scan)
        __builtin_trap();
    OccludersDestroy(occluders);
    return 0;
}
