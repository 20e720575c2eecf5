// The visibility map's debug picture.
#include "engine/map/mapvisdebug.h"

#include <vector>

#include "base/rtl/handle.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/terrain/trn.h"

namespace {

HGrTexture g_texture = nullptr;

bool Bit(const uint32_t* plane, uint32_t wordsPerRow, uint32_t x, uint32_t y) {
    return (plane[y * wordsPerRow + x / 32] >> (x & 31)) & 1;
}

// The current map's terrain: tile ids and heights of its samples.
bool TerrainSample(void* user, int32_t column, int32_t row, uint32_t* tile, float* z) {
    const TerrainInstance* t = static_cast<const TerrainInstance*>(user);
    const TerrainMapMgr& m = t->mapMgr;
    if (column < 0 || row < 0 || (uint32_t)column >= m.dims.x || (uint32_t)row >= m.dims.y || !m.tileIds.pages.Count() ||
        !m.heights.pages.Count())
        return false;
    *tile = m.tileIds.At((uint32_t)column, (uint32_t)row);
    *z = m.heights.At((uint32_t)column, (uint32_t)row);
    return true;
}

}  // namespace

uint16_t MapVisDebugHide(uint16_t color) {
    const uint32_t r = color >> 11, g = (color >> 5) & 63, b = color & 31;
    const uint32_t red = (g + 4 * r + 2 * b) / 16, green = (g + r + b) / 4, blue = (g + 2 * r + 4 * b) / 16;
    return (uint16_t)(red << 11 | green << 5 | blue);
}

void MapVisDebugImage(const MapVisDebugSource& source, const MapVisWindow& window, float referenceZ,
                      const uint32_t* level0, const uint32_t* level4, uint16_t* out) {
    const uint32_t words0 = MapVisLevelWords(0), words4 = MapVisLevelWords(4);
    for (uint32_t j = 0; j < MAP_VIS_DEBUG_SIDE; ++j)
        for (uint32_t i = 0; i < MAP_VIS_DEBUG_SIDE; ++i) {
            uint16_t color = MAP_VIS_DEBUG_NONE;
            uint32_t tile = 0;
            float z = 0.0f;
            if (source.sample(source.user, window.originX + 2 * (int32_t)i, window.originY + 2 * (int32_t)j, &tile,
                              &z)) {
                if (!(z < referenceZ))
                    color = MAP_VIS_DEBUG_LOW;
                // A tile the colour table does not hold keeps the fill.
                else if (tile < source.colorCount)
                    color = source.tileColors[tile];
            }
            if (level0 && !Bit(level0, words0, i, j))
                color = MapVisDebugHide(color);
            if (level4 && !Bit(level4, words4, i >> 4, j >> 4))
                color = MapVisDebugHide(color);
            out[j * MAP_VIS_DEBUG_SIDE + i] = color;
        }
}

HGrTexture MapVisDebugBuild() {
    MapVisDebugRelease();
    if (MapPrefGet(MAP_PREF_VIS_DEBUG) != 1)
        return nullptr;
    MapInstance* map = MapCurrent();
    TerrainInstance* terrain = map && map->terrain ? TrnFakeInstance(map->terrain) : nullptr;
    if (!terrain)
        return nullptr;
    uint32_t colorCount = 0;
    const uint16_t* colors = TerrainGetTileColors(map->terrain, &colorCount);
    const MapVisDebugSource source = {TerrainSample, terrain, colors, colors ? colorCount : 0};
    std::vector<uint16_t> image(MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE);
    MapVisDebugImage(source, MapVisGetWindow(), MapVisGetReferenceZ(), MapVisGetLevelData(0, 0, nullptr),
                     MapVisGetLevelData(0, 4, nullptr), image.data());
    const void* levels[1] = {image.data()};
    const Coord2u dims = {MAP_VIS_DEBUG_SIDE, MAP_VIS_DEBUG_SIDE};
    g_texture = GrTextureCreate(levels, MAP_VIS_DEBUG_FORMAT, &dims, 1, 0);
    return g_texture;
}

void MapVisDebugRelease() {
    HandleCloseSafe(g_texture);
    g_texture = nullptr;
}
