// Terrain tile blending.
#include "engine/map/terrain/trnblend.h"

#include <cstring>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/trndxt.h"
#include "engine/map/terrain/trnlightmap.h"

namespace {

// Lo-res pieces whose single pattern is quadrant v, unturned.
constexpr uint16_t s_loResVariation[4] = {12, 2, 5, 8};
// Rows of cells one colour step composes at level b. Coarser levels have fewer blocks a cell, so a
// step takes more rows.
constexpr uint32_t s_rowsPerStep[4] = {1, 4, 16, 32};
constexpr uint32_t s_costA[4] = {2048, 512, 128, 32};
constexpr uint32_t s_costB[4] = {700, 748, 983, 1147};
constexpr int32_t TRN_COLOUR_MIPS_COST = 265;

// A layer block that covers nothing.
constexpr uint8_t s_clearBlock[TRN_DXT3_BLOCK_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};

// The tile of a list position; a tile id beyond the list (the map's tile
// tables and its texture names disagree) paints solid white.
const TrnTileTexture* TileRecord(const TrnTileSet* set, uint32_t tile) {
    if (tile < set->list.Count())
        return set->list[tile];
    // Made on first need and kept for later calls, so a bad tile id costs one allocation, not one
    // a cell.
    static TrnTileTexture* s_white = TrnTileTextureSolidWhite();
    return s_white;
}

// The cell's corners are its own sample and the next ones right and below, so the last cells of a
// chunk read into its neighbours' samples.
void CellCorners(const TerrainInstance* terrain, Coord2u chunk, uint32_t i, uint32_t j, uint8_t tiles[4]) {
    uint32_t x = chunk.x * CHUNK_SIZE + i, y = chunk.y * CHUNK_SIZE + j;
    const TrnPagedGrid<uint8_t>& ids = terrain->mapMgr.tileIds;
    tiles[0] = ids.At(x, y);
    tiles[1] = ids.At(x + 1, y);
    tiles[2] = ids.At(x, y + 1);
    tiles[3] = ids.At(x + 1, y + 1);
}

// A tile without an entry in the rank table ranks 0, the lowest, and so sorts towards the base.
inline uint32_t Rank(const uint8_t* tileTypes, uint32_t tileCount, uint8_t tile) {
    return tile < tileCount ? tileTypes[tile] : 0;
}

}  // namespace

// Sorts the corner numbers by ascending rank and packs them two bits each, the lowest rank in bits
// 0-1. Ranks {5, 2, 5, 2} sort to corners 1, 3, 2, 0 and give 1 | 3 << 2 | 2 << 4 | 0 << 6 = 45.
// Corners of equal rank may end out of corner order, as 2 before 0 does here.
uint8_t TrnBlendCode(const uint32_t ranks[4]) {
    uint32_t slot[4] = {0, 1, 2, 3};
    auto exchange = [&](uint32_t a, uint32_t b) {
        if (ranks[slot[a]] > ranks[slot[b]]) {
            uint32_t t = slot[a];
            slot[a] = slot[b];
            slot[b] = t;
        }
    };
    exchange(0, 1);
    exchange(0, 2);
    exchange(0, 3);
    exchange(1, 2);
    exchange(1, 3);
    exchange(2, 3);
    return (uint8_t)(slot[0] | slot[1] << 2 | slot[2] << 4 | slot[3] << 6);
}

void TrnChunkTileTypes(TrnBlendWork* work, const TerrainInstance* terrain, Coord2u chunk) {
    const TArray<uint8_t>& tileTypes = terrain->mapMgr.tileTypes;
    ASSERTMSG(tileTypes.Count(), "tileTypes");
    ASSERT(chunk.x < terrain->gridDims.x && chunk.y < terrain->gridDims.y);
    // The codes are kept by chunk coordinates alone. After a change of tile ids or ranks
    // codesChunk must be reset, or the old codes stay in use for this chunk. The initial
    // 0xFFFFFFFF matches no chunk the assertion lets through.
    if (work->codesChunk.x == chunk.x && work->codesChunk.y == chunk.y)
        return;
    for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            uint8_t tiles[4];
            CellCorners(terrain, chunk, i, j, tiles);
            uint32_t ranks[4];
            for (uint32_t k = 0; k < 4; ++k)
                ranks[k] = Rank(tileTypes.Ptr(), tileTypes.Count(), tiles[k]);
            work->codes[j * CHUNK_SIZE + i] = TrnBlendCode(ranks);
        }
    }
    work->codesChunk = chunk;
}

void TrnChunkSeedRandom(TrnBlendWork* work, Coord2u chunk) {
    // The seed depends on the chunk alone, so composing it again repeats the same draws; chunk (3,
    // 5) seeds 0x30005.
    RandInit(&work->generator, (chunk.x << 16) ^ chunk.y);
}

uint32_t TrnCellVariation(TrnBlendWork* work, const TerrainInstance* terrain, uint32_t x, uint32_t y) {
    const TrnTwoBitMap& bits = terrain->mapMgr.twoBit;
    uint32_t variant = 0;
    // Four cells share a byte, the first in the low bits. With 64 cells a row, cell (6, 1) is in
    // byte 1 * 16 + 1 = 17, shifted down by 4.
    uint32_t pitch = bits.dims.x / 4;
    if (x < bits.dims.x && y < bits.dims.y && y * pitch + x / 4 < bits.bytes.Count())
        variant = (bits.bytes[y * pitch + x / 4] >> (2 * (x & 3))) & 3;
    // Drawn even when the map holds a variation, so later cells get the same draws whatever is
    // stored here. A stored 0 means the draw decides.
    uint32_t draw = RandNext(&work->generator) & 3;
    return variant ? variant : draw;
}

// Walks the corners in the order of the blend code. The lowest rank gives the base, which fills
// the whole cell, and each higher rank adds an overlay masked to its corners. Code 45 with ranks
// {5, 2, 5, 2} takes corner 1's tile as base, then corner 2's tile with mask 1 << 2 | 1 << 0 = 5.
uint32_t TrnCellLayers(uint8_t code, const uint8_t cornerTiles[4], const uint8_t* tileTypes, uint32_t variation,
                       bool hiRes, TrnTileLayer layers[TRN_TILE_LAYERS]) {
    uint32_t c[4], r[4];
    for (uint32_t k = 0; k < 4; ++k) {
        c[k] = (code >> (2 * k)) & 3;
        r[k] = tileTypes[cornerTiles[c[k]]];
    }
    uint32_t count = 0;
    layers[count++] = {cornerTiles[c[0]], (uint16_t)(hiRes ? variation & 3 : s_loResVariation[variation & 3])};
    uint32_t k = 1;
    // Corners ranked equal to the base need no overlay, even when their tile differs: the first
    // corner in code order stands for its rank.
    while (k < 4 && r[k] == r[0])
        ++k;
    // Groups of equal rank above the base; a cell needing more layers than
    // the list holds keeps the first three.
    while (k < 4) {
        uint32_t first = k, mask = 0;
        while (k < 4 && r[k] == r[first])
            mask |= 1u << c[k++];
        uint32_t tile = cornerTiles[c[first]];
        if (!hiRes) {
            if (count < TRN_TILE_LAYERS)
                layers[count++] = {tile, (uint16_t)mask};
            continue;
        }
        // A hi-res mask can need two atlas patterns, and then the same tile takes two of the three
        // layers.
        for (uint32_t p = 0; p < 2; ++p) {
            uint16_t pattern = g_trnTileMaskPatterns[mask][p];
            if (pattern != TILE_PATTERN_NONE && count < TRN_TILE_LAYERS)
                layers[count++] = {tile, pattern};
        }
    }
    return count;
}

void TrnLoResCellBlocks(const TrnTileSet* set, const TrnTileLayer* layers, uint32_t layerCount, uint32_t b,
                        uint8_t* image, uint32_t imageBlocksWide, uint32_t cellX, uint32_t cellY) {
    ASSERT(b < TILE_LEVELS && layerCount >= 1 && layerCount <= TRN_TILE_LAYERS);
    // Blocks along a cell's side: 8, 4, 2 and 1 for levels 0 to 3.
    uint32_t n = 8 >> b;
    const uint8_t* pieces[TRN_TILE_LAYERS];
    for (uint32_t k = 0; k < TRN_TILE_LAYERS; ++k)
        pieces[k] = k < layerCount ? TileRecord(set, layers[k].tile)->loRes[b] : nullptr;
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const uint8_t* blocks[TRN_TILE_LAYERS];
            // The blend reads a block for each of the three layers, so absent ones get the clear
            // block.
            for (uint32_t k = 0; k < TRN_TILE_LAYERS; ++k)
                blocks[k] = pieces[k] ? pieces[k] + TrnTilePieceBlock(b, layers[k].pattern, x, y) : s_clearBlock;
            // At level 2 a cell is 2 blocks wide and the image 64. Block (1, 0) of cell (3, 1) is
            // in row 2, column 7, so its index is 2 * 64 + 7 = 135.
            uint8_t* out = image + ((n * cellY + y) * imageBlocksWide + n * cellX + x) * TRN_DXT1_BLOCK_BYTES;
            TrnDxtBlendLayers(blocks, out);
        }
    }
}

// Composes one band of rows of one level per successful call and leaves the next position in
// job->step. When a level's rows are done it moves to the next coarser one, and after level 3 it
// hands the job to TrnTexColourMips. The caller must keep the same work and job through the phase,
// since the image lives in work.
uint32_t TrnTexColourStep(TrnBlendWork* work, const TerrainInstance* terrain, const TrnTileSet* set,
                          TrnColourJob* job, int32_t* budget) {
    ASSERT(job->level < TILE_LEVELS);
    // Step 0x10010 on a level 1 chunk means row 16 at level offset 1, so b = 2.
    uint32_t row = job->step & 0xFFFF, b = job->level + (job->step >> 16);
    ASSERT(b < TILE_LEVELS && row < CHUNK_SIZE);
    uint32_t rows = s_rowsPerStep[b];
    // The tables give 1400, 1496, 1966 and 1147 for the four levels, so the cap applies and a step
    // costs 1000.
    uint32_t cost = (s_costA[b] * s_costB[b] * rows) >> 10;
    if (*budget < (int32_t)(cost < 1000 ? cost : 1000))
        return 0;
    *budget -= (int32_t)(cost < 1000 ? cost : 1000);
    TrnChunkTileTypes(work, terrain, job->chunk);
    uint32_t side = 1024 >> job->level;
    // Step is 0 only at the start of a job. The image is allocated here once with its full mip
    // chain; later steps and the mip phase write into it, so the buffer of the chunk before must
    // be gone by now.
    if (job->step == 0) {
        ASSERTMSG(!work->m_loResBuffer, "!m_loResBuffer");
        TrnChunkSeedRandom(work, job->chunk);
        Coord2u dims = {side, side};
        work->m_loResBuffer = GrImageAlloc(GR_FMT_DXT1, &dims, GrImageGetLevelCount(&dims), nullptr);
    }
    const uint8_t* tileTypes = terrain->mapMgr.tileTypes.Ptr();
    uint32_t blocksWide = (1024 >> b) / 4;
    for (uint32_t j = row; j < row + rows && j < CHUNK_SIZE; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            uint8_t tiles[4];
            CellCorners(terrain, job->chunk, i, j, tiles);
            uint32_t v = TrnCellVariation(work, terrain, job->chunk.x * CHUNK_SIZE + i, job->chunk.y * CHUNK_SIZE + j);
            TrnTileLayer layers[TRN_TILE_LAYERS];
            uint32_t count = TrnCellLayers(work->codes[j * CHUNK_SIZE + i], tiles, tileTypes, v, false, layers);
            TrnLoResCellBlocks(set, layers, count, b, work->m_loResBuffer[b - job->level], blocksWide, i, j);
        }
    }
    row += rows;
    if (row < CHUNK_SIZE) {
        // The level offset stays in the high half while the row moves on.
        job->step = (job->step & 0xFFFF0000) | row;
    } else if (b == 3) {
        job->phase = TRN_TEX_PHASE_MIPS;
        job->step = 0;
    } else {
        job->step = ((b + 1 - job->level) << 16);
        // Each level starts the draws afresh. Cells are visited in the same order, so a cell gets
        // the same variation at each level; without this its tile would change with distance.
        TrnChunkSeedRandom(work, job->chunk);
    }
    return 1;
}

// Fills the rest of the mip chain in a single call by averaging, since at level 3 a cell is
// already one block and cannot be composed any smaller.
uint32_t TrnTexColourMips(TrnBlendWork* work, TrnColourJob* job, int32_t* budget) {
    if (*budget < TRN_COLOUR_MIPS_COST)
        return 0;
    *budget -= TRN_COLOUR_MIPS_COST;
    ASSERTMSG(work->m_loResBuffer, "m_loResBuffer");
    uint32_t side = 1024 >> job->level;
    Coord2u dims = {side, side};
    uint32_t levels = GrImageGetLevelCount(&dims);
    // Colour steps filled image levels 0 to 3 - level, so a level 1 chunk starts here at image
    // level 3. The order must ascend because each level is made from the one before it.
    for (uint32_t lv = 4 - job->level; lv < levels; ++lv) {
        // Rounding up keeps one block for the levels of 2 and 1 texels.
        uint32_t srcBlocks = ((side >> (lv - 1)) + 3) / 4, blocks = ((side >> lv) + 3) / 4;
        const uint8_t* src = work->m_loResBuffer[lv - 1];
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                // A source level of one block stands for all four.
                uint8_t group[4 * TRN_DXT1_BLOCK_BYTES];
                for (uint32_t k = 0; k < 4; ++k) {
                    uint32_t x = 2 * bx + (k & 1), y = 2 * by + (k >> 1);
                    x = x < srcBlocks ? x : srcBlocks - 1;
                    y = y < srcBlocks ? y : srcBlocks - 1;
                    std::memcpy(group + k * TRN_DXT1_BLOCK_BYTES, src + (y * srcBlocks + x) * TRN_DXT1_BLOCK_BYTES,
                                TRN_DXT1_BLOCK_BYTES);
                }
                TrnDxtDownsample(group, 2, work->m_loResBuffer[lv] + (by * blocks + bx) * TRN_DXT1_BLOCK_BYTES);
            }
        }
    }
    job->phase = TRN_TEX_PHASE_INSTALL;
    job->step = 0;
    return 1;
}

// Builds the same layer list as the colour image, but with atlas patterns, and turns each layer
// into a texture window over the cell's four vertices.
void TrnCellTileCoords(const TrnTileSet* set, const uint8_t* tileTypes, const uint8_t cornerTiles[4], uint8_t code,
                       uint32_t variation, TrnNearVertex* vertices[4]) {
    TrnTileLayer layers[TRN_TILE_LAYERS];
    uint32_t count = TrnCellLayers(code, cornerTiles, tileTypes, variation, true, layers);
    const TrnTileAtlas& atlas = set->atlas;
    for (uint32_t s = 0; s < TRN_TILE_LAYERS; ++s) {
        float corner[4][2];
        if (s < count) {
            const TrnTileTexture* record = TileRecord(set, layers[s].tile);
            // A tile beyond the list has no slot: the clear tile's.
            Coord2f slot = layers[s].tile < set->list.Count() ? Coord2f{record->slotU, record->slotV} : atlas.clearOrigin;
            const Coord2f& q = atlas.quadrantOrigin[layers[s].pattern & 3];
            // The window starts 8.5 texels inside its 128-texel quadrant and is 111 wide, ending
            // at 119.5. The equal margins keep filtering away from the neighbouring quadrants.
            float a = slot.x + q.x, b = slot.y + q.y, w = atlas.windowSize.x, h = atlas.windowSize.y;
            float quad[4][2] = {{a, b}, {a + w, b}, {a, b + h}, {a + w, b + h}};
            // Taking corner 3 - k swaps opposite corners, a half turn of the tile.
            bool turned = layers[s].pattern & TILE_PATTERN_TURNED;
            for (uint32_t k = 0; k < 4; ++k) {
                corner[k][0] = quad[turned ? 3 - k : k][0];
                corner[k][1] = quad[turned ? 3 - k : k][1];
            }
        } else {
            // An unused layer samples one texel at the middle of the clear slot, 128 texels from
            // its edges, so it adds nothing at the atlas's coarser levels either.
            float c = atlas.clearCentre.x, d = atlas.clearCentre.y, du = atlas.texelSize.x, dv = atlas.texelSize.y;
            float quad[4][2] = {{c, d}, {c + du, d}, {c, d + dv}, {c + du, d + dv}};
            std::memcpy(corner, quad, sizeof(corner));
        }
        for (uint32_t k = 0; k < 4; ++k) {
            vertices[k]->tile[s][0] = corner[k][0];
            vertices[k]->tile[s][1] = corner[k][1];
        }
    }
}
