/*
 * Turns a grid position into a tile index and an offset in that tile, then ends the run at the
 * tile's row or the grid's, whichever comes first.
 */
#include "engine/map/tiledgrid.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"

void TiledGridSeek(TiledGridCursor* cursor, uint32_t x, uint32_t y) {
    ASSERT(cursor && cursor->tiles && cursor->tilesAcross);
    uint64_t tile = x / TILED_GRID_SIDE + (uint64_t)(y / TILED_GRID_SIDE) * cursor->tilesAcross;
    // The column needs its own test: with 3 tiles across, x = 96 would otherwise index the next
    // tile row.
    if (tile >= cursor->tileCount || x / TILED_GRID_SIDE >= cursor->tilesAcross) {
        x = y = 0;
        tile = 0;
    }
    cursor->at = cursor->tiles[tile] + (y % TILED_GRID_SIDE) * TILED_GRID_SIDE + x % TILED_GRID_SIDE;
    const uint32_t toTileEnd = TILED_GRID_SIDE - x % TILED_GRID_SIDE;
    const uint32_t toRowEnd = cursor->width > x ? cursor->width - x : 0;
    cursor->end = cursor->at + std::min(toTileEnd, toRowEnd);
}
