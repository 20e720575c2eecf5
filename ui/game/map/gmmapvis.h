// The world map's exploration visibility: the soft corners of explored
// cells, the satellite image's alpha blocks and the chunk tiles' geometry.
// One explored cell is 32 map pixels square, one 4 x 4 DXT block of the
// satellite image (8 map pixels a texel) and 1/16 of a chunk's side.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t GM_MAP_CHUNK_PIXELS = 512;
constexpr uint32_t GM_MAP_CHUNK_CELLS = 16;
constexpr uint32_t GM_MAP_SATELLITE_PIXELS_PER_TEXEL = 8;
constexpr uint32_t GM_MAP_DXT_BLOCK_SIZE = 4;
constexpr uint32_t GM_MAP_DXT3_BLOCK_BYTES = 16;

// The explored cells of a rectangle of the grid, with a one-cell margin on
// every side, read once so that each cell's neighbourhood is cheap. Cells
// outside the grid (the grid's dimensions are the world's, W x H) are
// unexplored.
class CGmMapExploredWindow {
public:
    // Cells x0 .. x1 - 1, y0 .. y1 - 1 (any values; the margin is added).
    CGmMapExploredWindow(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t gridW, uint32_t gridH);
    bool Explored(int64_t x, int64_t y) const;
    // Bit 3r + c for row offset r and column offset c (0 .. 2) around the
    // cell; the cell itself is bit 4.
    uint32_t Mask(int64_t x, int64_t y) const;

private:
    int64_t m_x0 = 0, m_y0 = 0;
    uint32_t m_w = 0, m_h = 0;
    std::vector<uint8_t> m_bits;
};

// The corners of a cell's 3 x 3 mask as counts of explored cells, 0 .. 4
// (the value is the count / 4): top-left, top-right, bottom-left,
// bottom-right.
void GmMapVisCorners(uint32_t mask, uint32_t corners[4]);

// A DXT3 image of width x height texels (multiples of 4) whose alpha shows
// the exploration; texel (0, 0) is satellite texel (left, top), both
// multiples of 4. Colour bits are zero: the image is copied over the
// satellite preserving its colour.
std::vector<uint8_t> GmMapBuildSatelliteAlpha(const CGmMapExploredWindow& explored, uint32_t left, uint32_t top,
                                              uint32_t width, uint32_t height);

// Where a change of a texel rectangle of the whole satellite image lands:
// per overlapped tile the block rectangle (inside the tile) to rewrite.
struct GmMapSatelliteUpdate {
    uint32_t tileX, tileY;
    uint32_t x, y;  // in the tile
    uint32_t width, height;
};
// The rectangle is x0, y0 .. x1, y1 (upper ends exclusive), clipped to the
// image of tilesX x tilesY tiles of tileSize texels.
std::vector<GmMapSatelliteUpdate> GmMapSatelliteUpdates(uint32_t tileSize, uint32_t tilesX, uint32_t tilesY,
                                                        uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

// A chunk tile's vertex: position (y negated), the chunk image's
// coordinates and the visibility ramp's (both components the corner's
// visibility).
struct GmMapChunkVertex {
    float x, y, z;
    float u, v;
    float visU, visV;
};
struct GmMapChunkGeometry {
    std::vector<GmMapChunkVertex> vertices;
    std::vector<uint16_t> indices;
};
// 16 x 16 quads of one cell each, four vertices a quad (top-left,
// top-right, bottom-left, bottom-right).
void GmMapBuildChunkGeometry(uint32_t cx, uint32_t cy, uint32_t gridW, uint32_t gridH, GmMapChunkGeometry* geometry);
