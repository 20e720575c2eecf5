/*
 * Serves a tile map from memory in place of one worked out from a path: the caller sets the size
 * and tiles, PathGetTileMap copies them out whatever PathState it gets, and a reset empties them.
 */
#include "engine/map/path/fake/pathfake.h"

#include "base/rtl/rtlassert.h"

namespace {

Coord2u s_tileDims = {0, 0};
std::vector<uint8_t> s_tiles;

}  // namespace

void PathFakeReset() {
    s_tileDims = {0, 0};
    s_tiles.clear();
}

void PathFakeSetTileMap(const Coord2u& dims, const std::vector<uint8_t>& tiles) {
    ASSERT(tiles.size() == (size_t)dims.x * dims.y);
    s_tileDims = dims;
    s_tiles = tiles;
}

void PathGetTileMap(const PathState*, Coord2u* tileDims, TArray<uint8_t>* tileMap) {
    ASSERTMSG(tileDims, "tileDims");
    ASSERTMSG(tileMap, "tileMap");
    *tileDims = s_tileDims;
    tileMap->Assign(s_tiles.data(), (uint32_t)s_tiles.size());
}
