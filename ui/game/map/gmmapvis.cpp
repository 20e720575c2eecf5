/*
 * Turns the per-cell explored flags into soft visibility for two consumers: the satellite image's
 * alpha and the chunk tiles' vertices. Both paths first copy the flags into a
 * CGmMapExploredWindow, take each cell's 3 x 3 mask from it and reduce that to four corner counts,
 * so the two layers fade alike. GmMapSatelliteUpdates reads no flags; it only works out which
 * block rectangles of which tiles a changed texel rectangle touches.
 */
#include "ui/game/map/gmmapvis.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "ui/game/map/gmmapquery.h"

namespace {

// Texel (row i, column j) of a block, in sixteenths of 4 corner counts:
// the bilinear blend of the corners at fractions i/4 and j/4, times 64.
uint32_t BlendSixtyFourths(const uint32_t c[4], uint32_t i, uint32_t j) {
    // The four weights sum to 16 and a corner is at most 4, so the result stays within 0 .. 64.
    return c[0] * (4 - i) * (4 - j) + c[1] * (4 - i) * j + c[2] * i * (4 - j) + c[3] * i * j;
}

}  // namespace

CGmMapExploredWindow::CGmMapExploredWindow(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t gridW,
                                           uint32_t gridH) {
    // Only cells inside the grid can be explored: clip before reading.
    const int64_t cx0 = std::max<int64_t>(x0 - 1, 0), cy0 = std::max<int64_t>(y0 - 1, 0);
    const int64_t cx1 = std::min<int64_t>(x1 + 1, gridW), cy1 = std::min<int64_t>(y1 + 1, gridH);
    m_x0 = cx0;
    m_y0 = cy0;
    // A rectangle wholly off the grid leaves m_w and m_h at zero, and Explored then returns false
    // everywhere.
    if (cx1 <= cx0 || cy1 <= cy0)
        return;
    m_w = (uint32_t)(cx1 - cx0);
    m_h = (uint32_t)(cy1 - cy0);
    m_bits.resize((size_t)m_w * m_h);
    for (uint32_t r = 0; r < m_h; ++r)
        for (uint32_t c = 0; c < m_w; ++c)
            m_bits[(size_t)r * m_w + c] = GmMapIsCellExplored((uint32_t)(cx0 + c), (uint32_t)(cy0 + r), gridW);
}

// Cells beyond the margin read as unexplored whatever their real state, so Mask is complete only
// for cells of the rectangle given to the constructor.
bool CGmMapExploredWindow::Explored(int64_t x, int64_t y) const {
    const int64_t c = x - m_x0, r = y - m_y0;
    if (c < 0 || r < 0 || c >= m_w || r >= m_h)
        return false;
    return m_bits[(size_t)r * m_w + (size_t)c] != 0;
}

uint32_t CGmMapExploredWindow::Mask(int64_t x, int64_t y) const {
    uint32_t mask = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (Explored(x + c - 1, y + r - 1))
                mask |= 1u << (3 * r + c);
    return mask;
}

// Each corner counts the four cells that meet there. Mask 27 (bits 0, 1, 3, 4) gives 4, 2, 2, 1.
// Neighbouring cells count the same four cells at a shared corner, so no seam shows between them.
void GmMapVisCorners(uint32_t mask, uint32_t corners[4]) {
    static const uint32_t bits[4][4] = {{0, 1, 3, 4}, {1, 2, 4, 5}, {3, 4, 6, 7}, {4, 5, 7, 8}};
    for (uint32_t k = 0; k < 4; ++k) {
        corners[k] = 0;
        for (uint32_t b : bits[k])
            corners[k] += (mask >> b) & 1;
    }
}

std::vector<uint8_t> GmMapBuildSatelliteAlpha(const CGmMapExploredWindow& explored, uint32_t left, uint32_t top,
                                              uint32_t width, uint32_t height) {
    ASSERT(left % GM_MAP_DXT_BLOCK_SIZE == 0 && top % GM_MAP_DXT_BLOCK_SIZE == 0);
    ASSERT(width % GM_MAP_DXT_BLOCK_SIZE == 0 && height % GM_MAP_DXT_BLOCK_SIZE == 0);
    const uint32_t blocksX = width / GM_MAP_DXT_BLOCK_SIZE, blocksY = height / GM_MAP_DXT_BLOCK_SIZE;
    std::vector<uint8_t> image((size_t)blocksX * blocksY * GM_MAP_DXT3_BLOCK_BYTES, 0);
    for (uint32_t by = 0; by < blocksY; ++by) {
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const int64_t cellX = left / GM_MAP_DXT_BLOCK_SIZE + bx, cellY = top / GM_MAP_DXT_BLOCK_SIZE + by;
            const uint32_t mask = explored.Mask(cellX, cellY);
            // Nothing explored nearby means alpha 0, which the zeroed image already holds.
            if (!mask)
                continue;
            uint32_t corners[4];
            GmMapVisCorners(mask, corners);
            uint8_t* block = &image[((size_t)by * blocksX + bx) * GM_MAP_DXT3_BLOCK_BYTES];
            for (uint32_t i = 0; i < 4; ++i) {
                for (uint32_t j = 0; j < 4; ++j) {
                    // floor(15 v) with v = blend / 64, exactly.
                    const uint32_t alpha = 15 * BlendSixtyFourths(corners, i, j) / 64;
                    const uint32_t texel = 4 * i + j;
                    // Two 4-bit alphas share a byte, the even texel in the low half. The OR relies
                    // on the block starting at zero. With only the cell itself explored every
                    // corner is 1, the blend is 16 and alpha is 15 * 16 / 64 = 3.
                    block[texel / 2] |= (uint8_t)(alpha << (4 * (texel & 1)));
                }
            }
        }
    }
    return image;
}

std::vector<GmMapSatelliteUpdate> GmMapSatelliteUpdates(uint32_t tileSize, uint32_t tilesX, uint32_t tilesY,
                                                        uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::vector<GmMapSatelliteUpdate> updates;
    // Also guards the divisions by tileSize below.
    if (!tileSize || tileSize % GM_MAP_DXT_BLOCK_SIZE)
        return updates;
    x0 -= x0 % GM_MAP_DXT_BLOCK_SIZE;
    y0 -= y0 % GM_MAP_DXT_BLOCK_SIZE;
    x1 = std::min<uint64_t>(x1, (uint64_t)tileSize * tilesX);
    y1 = std::min<uint64_t>(y1, (uint64_t)tileSize * tilesY);
    // Past this point x1 and y1 are at least 1, so the x1 - 1 and y1 - 1 below cannot wrap.
    if (x0 >= x1 || y0 >= y1)
        return updates;
    for (uint32_t ty = y0 / tileSize; ty <= (y1 - 1) / tileSize; ++ty) {
        for (uint32_t tx = x0 / tileSize; tx <= (x1 - 1) / tileSize; ++tx) {
            const uint32_t tileLeft = tx * tileSize, tileTop = ty * tileSize;
            // Clipped to the tile, in the tile; tiles and x0, y0 sit on blocks.
            const uint32_t cx0 = std::max(x0, tileLeft) - tileLeft, cy0 = std::max(y0, tileTop) - tileTop;
            const uint32_t cx1 = std::min(x1, tileLeft + tileSize) - tileLeft;
            const uint32_t cy1 = std::min(y1, tileTop + tileSize) - tileTop;
            // Rounds an extent up to a power of two of at least one block, capped at the tile.
            auto powerOfTwo = [tileSize](uint32_t extent) {
                uint32_t p = GM_MAP_DXT_BLOCK_SIZE;
                while (p < extent && p < tileSize)
                    p *= 2;
                return std::min(p, tileSize);
            };
            GmMapSatelliteUpdate u = {tx, ty, cx0, cy0, powerOfTwo(cx1 - cx0), powerOfTwo(cy1 - cy0)};
            // Rounding up may overrun the tile, so the rectangle moves back and still covers the
            // change. In a 256-texel tile, 236 .. 256 is 20 wide, becomes 32 and starts at 224.
            u.x = std::min(u.x, tileSize - u.width);
            u.y = std::min(u.y, tileSize - u.height);
            updates.push_back(u);
        }
    }
    return updates;
}

void GmMapBuildChunkGeometry(uint32_t cx, uint32_t cy, uint32_t gridW, uint32_t gridH, GmMapChunkGeometry* geometry) {
    ASSERT(geometry);
    constexpr uint32_t n = GM_MAP_CHUNK_CELLS;
    constexpr float cell = (float)(GM_MAP_CHUNK_PIXELS / GM_MAP_CHUNK_CELLS);
    geometry->vertices.clear();
    geometry->indices.clear();
    geometry->vertices.reserve(n * n * 4);
    geometry->indices.reserve(n * n * 6);
    const int64_t firstX = (int64_t)cx * n, firstY = (int64_t)cy * n;
    CGmMapExploredWindow explored(firstX, firstY, firstX + n, firstY + n, gridW, gridH);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t corners[4];
            GmMapVisCorners(explored.Mask(firstX + j, firstY + i), corners);
            const float left = (float)(cx * GM_MAP_CHUNK_PIXELS) + cell * j;
            const float top = (float)(cy * GM_MAP_CHUNK_PIXELS) + cell * i;
            // At most 16 * 16 * 4 = 1024 vertices, so 16-bit indices suffice.
            const uint16_t base = (uint16_t)geometry->vertices.size();
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t dx = k & 1, dy = k >> 1;
                const float vis = (float)corners[k] / 4.0f;
                geometry->vertices.push_back({left + cell * dx, -(top + cell * dy), 0.0f, (float)(j + dx) / n,
                                              (float)(i + dy) / n, vis, vis});
            }
            // Both triangles share the top-left to bottom-right diagonal and wind the same way,
            // clockwise with y up.
            for (uint16_t k : {0, 3, 2, 0, 1, 3})
                geometry->indices.push_back((uint16_t)(base + k));
        }
    }
}
