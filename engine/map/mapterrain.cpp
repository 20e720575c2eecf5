#include "engine/map/mapterrain.h"
#include "engine/map/mapterrainlater.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapparams.h"
#include "engine/map/msprogress.h"
#include "engine/map/terrain/trnshiny.h"

namespace {

MathRect Rect(const MapParams& params) {
    return {params.x0, params.y0, params.x1, params.y1};
}

// The parameters' bit 0x20 marks a map of version 3 or more; to the terrain
// the same bit asks for the overlay display mode, which draws an overlay no
// map has handed over at load. Every such map would start in it, so the bit
// stays with the map.
uint32_t LoadFlags(uint32_t flags) {
    return flags & ~MAP_PARAMS_FLAG_DETAIL;
}

// The terrain reports its steps to the map's progress.
TrnProgress Progress(MsProgress* progress) {
    return {[](void* user, float share) { MapProgressPush((MsProgress*)user, share); },
            [](void* user) { MapProgressPop((MsProgress*)user); }, progress};
}

}  // namespace

TerrainInstance* TerrainCreate(const MapParams& params, uint32_t flags) {
    // Shiny ground reflects the current map's cube maps.
    TrnSetCubeTextureSource(MapGetCubeTexture);
    return MapTerrain().create(Rect(params), LoadFlags(flags));
}

TerrainInstance* TerrainImport(const MapParams& params, uint32_t flags, uint32_t bytes, const void* data,
                               const char16_t* deps, MsProgress* progress) {
    ASSERTMSG(progress, "progress");
    // An empty chunk or one without its tile list comes from the file: refuse
    // it like any data that cannot be read.
    if (!bytes || !data || !deps) {
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
        return nullptr;
    }
    TrnSetCubeTextureSource(MapGetCubeTexture);
    TrnProgress steps = Progress(progress);
    return MapTerrain().import(Rect(params), LoadFlags(flags), bytes, data, deps, &steps);
}

void TerrainDestroy(TerrainInstance* terrain) {
    TerrainReleaseOverlayTexture(terrain);
    MapTerrain().destroy(terrain);
}

uint32_t TerrainBloat(MapBloatState* state, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output) {
    ASSERTMSG(state, "state");
    TrnProgress steps = Progress(progress);
    return TrnBloat(Rect(state->params), bytes, data, progress ? &steps : nullptr, output);
}
