#include "engine/map/mapterrain.h"
#include "engine/map/mapterrainlater.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

Terrain* TerrainCreate(const MapParams& params, uint32_t flags) {
    return TrnCreate({params.x0, params.y0, params.x1, params.y1}, flags);
}

Terrain* TerrainImport(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data,
                       const char16_t* deps, MsProgress* progress) {
    ASSERTMSG(progress, "progress");
    // An empty chunk or one without its tile list comes from the file: refuse
    // it like any data that cannot be read.
    if (!bytes || !data || !deps) {
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
        return nullptr;
    }
    return TrnImport({params.x0, params.y0, params.x1, params.y1}, flags, bytes, data);
}

void TerrainDestroy(Terrain* terrain) {
    TerrainReleaseOverlayTexture(terrain);
    TrnDestroy(terrain);
}

uint32_t TerrainBloat(MapBloatState*, uint32_t bytes, const void* data, MsProgress*, TArray<uint8_t>* output) {
    return TrnBloat(bytes, data, output);
}
