#include "engine/map/mapterrainiter.h"

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/terrain/trnlightmap.h"

namespace {

TerrainInstance* CurrentTerrain() {
    return MapCurrentChecked()->terrain;
}

// A negative side wraps past every bound the terrain checks.
TrnGridRect GridRect(const TrnRect& r) {
    return {(uint32_t)r.x0, (uint32_t)r.y0, (uint32_t)r.x1, (uint32_t)r.y1};
}

}  // namespace

void MapTerrainIterBegin(MapTerrainIter* iter, const TrnRect& rect) {
    ASSERTMSG(iter, "iter");
    iter->emplace(TrnMapIterBegin(CurrentTerrain(), GridRect(rect)));
}

MapTerrainTextureIter* MapTerrainTextureIterBegin(MapTerrainTextureIter* iter, const TrnRect& vertexRect) {
    ASSERTMSG(iter, "iter");
    iter->emplace(TrnMapTileIterBegin(CurrentTerrain(), GridRect(vertexRect)));
    return iter;
}

HGrTexture MapGetTerrainTileTexture(const Coord2u& sample) {
    TerrainInstance* terrain = CurrentTerrain();
    if (!terrain)
        return nullptr;
    // Samples come from world positions, some of them the servers': one off
    // the terrain has no chunk rather than stopping the game.
    if (sample.x >= terrain->dims.x || sample.y >= terrain->dims.y) {
        LogMsgOnce(LOG_WARNING, __FILE__, __LINE__, "MapGetTerrainTileTexture: sample (%u, %u) off the terrain",
                   sample.x, sample.y);
        return nullptr;
    }
    int32_t level = 0;
    return TrnGetChunkLightTexture(terrain, sample, &level);
}
