// Stand-ins of the PathEngine bridge and of the path tile map until they
// land. The bridge answers as it does when the outside library is absent: a
// holder without a mesh. The tile map is what a test sets. The names are the
// path code's own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

// A map position; path points carry the same fields. Plane 0 is the
// terrain, a plane above 0 a walkable layer of a prop.
struct MapPos {
    float x;
    float y;
    int32_t plane;
    uint32_t reserved;
};

struct PathState;
struct PathEngine;

// A byte per 96-unit tile of the map, row by row from the map's top edge:
// 0 where the terrain's path map walks, else 1.
void PathGetTileMap(const PathState* path, Coord2u* tileDims, TArray<uint8_t>* tileMap);

PathEngine* PathEngineCreate();
// Without the outside library no mesh loads: a holder without one.
PathEngine* PathEngineImport(uint32_t bytes, const void* data);
void PathEngineDestroy(PathEngine* holder);
uint32_t PathEngineHasMesh(const PathEngine* holder);
void PathEngineFindPath(PathEngine* holder, const MapPos& from, const MapPos& to, uint32_t smooth,
                        float maxDistance, uint32_t maxCount, uint32_t* count, MapPos* points);
void PathEngineMove(PathEngine* holder, const MapPos& start, const Coord2f& displacement, uint32_t stop,
                    uint32_t maxCount, uint32_t* count, MapPos* points);
uint32_t PathEngineQueryAltitude(PathEngine* holder, const Coord2f& pos, float* altitude);

// No tile map after a reset.
void PathFakeReset();
// The tile map PathGetTileMap answers.
void PathFakeSetTileMap(const Coord2u& dims, const std::vector<uint8_t>& tiles);
