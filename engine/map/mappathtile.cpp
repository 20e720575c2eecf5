// The path tile overlay: the path maps' tile map drawn over the terrain.
#include "engine/map/mappathtile.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/mapterrainlater.h"
#include "engine/map/path/path.h"

namespace {

// TerrainSetDisplayMode is given one of these two: MapTogglePathTileOverlay picks the mode from
// the shown flag kept on the map.
constexpr uint32_t DISPLAY_NORMAL = 0;
constexpr uint32_t DISPLAY_OVERLAY = 1;
// Larger tile maps than the terrain's largest are not the path maps'.
constexpr uint32_t MAX_SIDE = 4096;

// Doubles p from 1, so 5 gives 8 and 8 stays 8. MapPathTileImage caps n at MAX_SIDE first; above
// 2^31 the shift would wrap p to 0 and the loop would not end.
uint32_t PowerOfTwoAtLeast(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// How much of source cell `cell` lies in [from, to).
double Overlap(uint32_t cell, double from, double to) {
    return std::max(0.0, std::min(to, cell + 1.0) - std::max(from, (double)cell));
}

}  // namespace

std::vector<uint16_t> MapPathTileImage(const Coord2u& dims, const uint8_t* tiles, uint32_t* side) {
    *side = 0;
    if (!dims.x || !dims.y || dims.x > MAX_SIDE || dims.y > MAX_SIDE)
        return {};
    const uint32_t n = PowerOfTwoAtLeast(std::max(dims.x, dims.y));
    *side = n;
    std::vector<uint16_t> image((size_t)n * n, 0);
    // A tile map that is already square and a power of two has one texel per tile, so the
    // row-major indices match and no blending is needed.
    if (dims.x == n && dims.y == n) {
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = tiles[i] ? MAP_PATH_TILE_BLOCKED : 0;
        return image;
    }
    // Each texel covers a part of the tile map: the share of it that cannot
    // be walked, in 16 steps of red.
    const double sx = (double)dims.x / n, sy = (double)dims.y / n;
    // A 3 x 2 tile map gives n = 4, sx = 0.75, sy = 0.5 and an area of 0.375. The texel at column
    // 1, row 0 spans x 0.75 to 1.5; with only tile (1,0) blocked the overlap is 0.5 * 0.5 = 0.25,
    // two thirds of the area, which rounds to red 10.
    const double area = sx * sy;
    for (uint32_t row = 0; row < n; ++row) {
        const double y0 = row * sy, y1 = y0 + sy;
        for (uint32_t col = 0; col < n; ++col) {
            const double x0 = col * sx, x1 = x0 + sx;
            double blocked = 0.0;
            // The test against dims keeps the tile index inside the array should rounding push y1
            // past the last row; the column loop does the same.
            for (uint32_t ty = (uint32_t)y0; ty < dims.y && ty < y1; ++ty) {
                const double oy = Overlap(ty, y0, y1);
                for (uint32_t tx = (uint32_t)x0; tx < dims.x && tx < x1; ++tx)
                    if (tiles[(size_t)ty * dims.x + tx])
                        blocked += Overlap(tx, x0, x1) * oy;
            }
            // Full cover gives 15, and 15 << 11 is MAP_PATH_TILE_BLOCKED, so both ways of building
            // the image agree on a blocked tile.
            const uint32_t red = std::min(15u, (uint32_t)(blocked / area * 15.0 + 0.5));
            image[(size_t)row * n + col] = (uint16_t)(red << 11);
        }
    }
    return image;
}

void MapTogglePathTileOverlay() {
    MapInstance* map = MapCurrentChecked();
    if (map->pathTileOverlayShown) {
        TerrainSetDisplayMode(map->terrain, DISPLAY_NORMAL);
        map->pathTileOverlayShown = 0;
        return;
    }
    Coord2u dims = {0, 0};
    TArray<uint8_t> tiles;
    PathGetTileMap(map->path, &dims, &tiles);
    uint32_t side = 0;
    std::vector<uint16_t> image;
    // The product is taken in 64 bits so that two large sides cannot wrap round to match the
    // count. On a mismatch the image stays empty and the call ends in the error below, with the
    // shown flag still 0.
    if ((uint64_t)dims.x * dims.y == tiles.Count())
        image = MapPathTileImage(dims, tiles.Ptr(), &side);
    if (image.empty()) {
        LogMsg(LOG_ERROR, "MapTogglePathTileOverlay: no tile map (%u x %u)", dims.x, dims.y);
        return;
    }
    const Coord2u size = {side, side};
    const void* bits[1] = {image.data()};
    HGrTexture texture = GrTextureCreate(bits, GR_FMT_RGB_565, &size, 1, 0);
    TerrainSetOverlayTexture(map->terrain, texture);
    if (texture)
        HandleClose(texture);
    TerrainSetDisplayMode(map->terrain, DISPLAY_OVERLAY);
    map->pathTileOverlayShown = 1;
}
