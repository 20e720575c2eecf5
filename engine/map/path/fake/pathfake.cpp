#include "engine/map/path/fake/pathfake.h"

#include "base/rtl/rtlassert.h"

struct PathEngine {
    uint32_t hasMesh;
};

namespace {

Coord2u s_tileDims = {0, 0};
std::vector<uint8_t> s_tiles;

}  // namespace

PathEngine* PathEngineCreate() {
    return new PathEngine();
}

PathEngine* PathEngineImport(uint32_t, const void*) {
    return PathEngineCreate();
}

void PathEngineDestroy(PathEngine* holder) {
    delete holder;
}

uint32_t PathEngineHasMesh(const PathEngine* holder) {
    return holder && holder->hasMesh;
}

void PathEngineFindPath(PathEngine*, const MapPos&, const MapPos&, uint32_t, float, uint32_t, uint32_t* count,
                        MapPos*) {
    *count = 0;
}

void PathEngineMove(PathEngine*, const MapPos&, const Coord2f&, uint32_t, uint32_t, uint32_t* count,
                    MapPos*) {
    *count = 0;
}

uint32_t PathEngineQueryAltitude(PathEngine*, const Coord2f&, float* altitude) {
    *altitude = 0.0f;
    return 0;
}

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
