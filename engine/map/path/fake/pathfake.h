// The stand-in of the path tile map until it lands: the tile map is what a
// test sets. The names are the path code's own.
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

// A byte per 96-unit tile of the map, row by row from the map's top edge:
// 0 where the terrain's path map walks, else 1.
void PathGetTileMap(const PathState* path, Coord2u* tileDims, TArray<uint8_t>* tileMap);

// No tile map after a reset.
void PathFakeReset();
// The tile map PathGetTileMap answers.
void PathFakeSetTileMap(const Coord2u& dims, const std::vector<uint8_t>& tiles);
