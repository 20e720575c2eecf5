/*
 * Turns the stored light chunk into records and one graphics light for each. Import appends a
 * record and its handle together, which keeps both arrays in step by index. The object owns the
 * handles, and destroying it closes them before the memory goes.
 */
#include "engine/map/maplight.h"

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"

namespace {

constexpr uint32_t STORED_RECORD = 24;

}  // namespace

MapLight* MapLightCreate() {
    return new MapLight();
}

void MapLightDestroy(MapLight* light) {
    if (!light)
        return;
    for (HGrLight handle : light->lights)
        HandleCloseSafe(handle);
    delete light;
}

uint32_t MapLightImport(MapLight* light, uint32_t bytes, const void* data) {
    ByteReader in(data, bytes);
    if (bytes < 5 || in.U32() != MAP_LIGHT_SIGNATURE || in.U8() != MAP_LIGHT_VERSION)
        return 0;
    uint32_t count = in.U16();
    // The whole list must fit before the first light is made, so a short chunk adds none.
    if (!in.Ok() || !in.Has((size_t)count * STORED_RECORD))
        return 0;
    for (uint32_t i = 0; i < count; ++i) {
        MapLightRecord& record = light->records.Add();
        record.x = (float)in.I32();
        record.y = (float)in.I32();
        record.z = (float)in.I32();
        record.nearRange = (float)in.U32();
        record.farRange = (float)in.U32();
        in.Bytes(record.rgb, 3);
        record.rgb[3] = 0;
        // Code 128 gives 0.234375 * 128 - 30 = 0.
        record.intensity = MapLightIntensity(in.U8());

        HGrLight handle = GrLightCreate(GR_LIGHT_OMNI, record.rgb, record.intensity);
        light->lights.Add(handle);
        GrLightSetDiffuse(handle, record.rgb, record.intensity);
        Coord3f position{record.x, record.y, record.z};
        GrLightSetPosition(handle, &position, 0);
        GrLightSetRange(handle, record.nearRange, record.farRange);
    }
    return 1;
}
