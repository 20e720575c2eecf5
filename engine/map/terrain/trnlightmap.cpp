// Terrain light maps.
#include "engine/map/terrain/trnlightmap.h"

#include <bit>
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/trndxt.h"

namespace {

// Budget costs by texture level. The first two rows costs lie above the cap, so TrnLightRows
// charges 1000 for them; the pack costs are charged as they stand. A budget of 1000 is therefore
// enough for any single step.
constexpr int32_t s_rowsCost[TRN_LIGHT_LEVELS] = {1500, 1300, 210, 125};
constexpr int32_t s_packCost[TRN_LIGHT_LEVELS] = {1000, 601, 151, 38};
constexpr int32_t TRN_LIGHT_COST_CAP = 1000;

// One shadow bit by its place in the framed buffer: cell-local bit
// coordinates may run one cell out on every side.
inline uint32_t ShadowBit(const uint8_t* shadow, int32_t x, int32_t y) {
    // Bit 7 is the leftmost. The buffer's frame is one cell wide, so cell 0 starts at bit 8 and a
    // reach to the left of it still lands in byte 0.
    return (shadow[y * TRN_SHADOW_ROW_BYTES + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// The texels from the corner intensities: the cell's two triangles split
// along the top-right to bottom-left diagonal, like the mesh.
void CornerTexels(uint32_t n, uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint8_t* out, uint32_t pitch) {
    // Signed, since the corner differences may be negative. Each result is a weighted mean of
    // three corners plus a rounding half, so it stays within 0 to 255.
    int32_t a = (int32_t)c00, b = (int32_t)c10, c = (int32_t)c01, d = (int32_t)c11, m = (int32_t)n;
    for (int32_t r = 0; r < m; ++r) {
        for (int32_t k = 0; k < m; ++k) {
            // With n = 4 and corners 100, 120, 140, 200, texel (1, 1) is (400 + 2 + 20 + 40) / 4 =
            // 115 and texel (3, 3) is (800 + 2 - 60 - 80) / 4 = 165. On the diagonal k + r = m
            // both formulas give the same value.
            int32_t v = k + r <= m ? (m * a + m / 2 + k * (b - a) + r * (c - a)) / m
                                   : (m * d + m / 2 - (m - k) * (d - c) - (m - r) * (d - b)) / m;
            out[r * pitch + k] = (uint8_t)v;
        }
    }
}

// Blends from texel to shade by w / 2^shift, rounding down: texel 200, w 4, shift 4 and shade 0
// give 12 * 200 / 16 = 150. w must not exceed 2^shift, or the unsigned m - w wraps; each shader
// picks the shift that matches its largest weight.
inline uint8_t Darken(uint32_t texel, uint32_t w, uint32_t shift, uint32_t shade) {
    uint32_t m = 1u << shift;
    return (uint8_t)(((m - w) * texel + w * shade) >> shift);
}

// Weighted 3 x 3 sum of groups of g x g bits around group (gx, gy) of the
// cell whose first bit is (x0, y0), weights (1, 2, 1) x (1, 2, 1).
uint32_t NeighbourWeight(const uint8_t* shadow, int32_t x0, int32_t y0, int32_t gx, int32_t gy, int32_t g) {
    // The nine products add up to 16, so the largest result is 16 * g * g: 16 for single bits
    // (shift 4) and 64 for groups of 2 x 2 (shift 6).
    static constexpr uint32_t weight[3] = {1, 2, 1};
    uint32_t w = 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            uint32_t bits = 0;
            for (int32_t y = 0; y < g; ++y)
                for (int32_t x = 0; x < g; ++x)
                    bits += ShadowBit(shadow, x0 + (gx + dx) * g + x, y0 + (gy + dy) * g + y);
            w += bits * weight[dx + 1] * weight[dy + 1];
        }
    }
    return w;
}

// No shadow bit in reach of a cell's texels (one bit around it, whole
// bytes): every weight would be 0, so the texels stay as they are.
bool Unshadowed(const uint8_t* shadow, int32_t x0, int32_t y0) {
    for (int32_t y = y0 - 1; y <= y0 + 8; ++y) {
        const uint8_t* row = shadow + y * TRN_SHADOW_ROW_BYTES + (x0 >> 3);
        if (row[-1] | row[0] | row[1])
            return false;
    }
    return true;
}

}  // namespace

// One texel for the whole cell. With n = 1 only c00 counts, and the weight is the plain number of
// the cell's 64 shadow bits, hence shift 6. Bits of neighbouring cells play no part.
void TrnTileShader3(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade) {
    CornerTexels(1, c00, c10, c01, c11, out, pitch);
    uint32_t w = 0;
    // The + 1 on cellX and cellY steps over the frame. A cell is 8 bits wide and starts on a byte,
    // so one byte per row holds all of it.
    for (uint32_t y = 0; y < 8; ++y)
        w += std::popcount((uint32_t)shadow[(8 * (cellY + 1) + y) * TRN_SHADOW_ROW_BYTES + cellX + 1]);
    out[0] = Darken(out[0], w, 6, shade);
}

// Four texels, each darkened by the 4 x 4 bits of its own quarter, unfiltered. 16 bits at most
// give shift 4.
void TrnTileShader2(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade) {
    CornerTexels(2, c00, c10, c01, c11, out, pitch);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t k = 0; k < 2; ++k) {
            uint32_t w = 0;
            for (uint32_t y = 0; y < 4; ++y) {
                uint8_t byte = shadow[(8 * (cellY + 1) + 4 * r + y) * TRN_SHADOW_ROW_BYTES + cellX + 1];
                // Bit 7 is leftmost, so the high nibble belongs to the left texel (k = 0) and the
                // low nibble to the right one.
                w += std::popcount((uint32_t)(k ? byte & 0x0F : byte & 0xF0));
            }
            out[r * pitch + k] = Darken(out[r * pitch + k], w, 4, shade);
        }
    }
}

// Sixteen texels, each covering 2 x 2 shadow bits and softened by the eight groups around it, so
// shadows from neighbouring cells fade in across the cell border.
void TrnTileShader1(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade) {
    CornerTexels(4, c00, c10, c01, c11, out, pitch);
    int32_t x0 = 8 * ((int32_t)cellX + 1), y0 = 8 * ((int32_t)cellY + 1);
    if (Unshadowed(shadow, x0, y0))
        return;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t k = 0; k < 4; ++k)
            out[r * pitch + k] = Darken(out[r * pitch + k], NeighbourWeight(shadow, x0, y0, k, r, 2), 6, shade);
}

// One texel per shadow bit, smoothed over the 3 x 3 bits around it. A lone bit darkens its own
// texel by 4/16, those beside it by 2/16 and the diagonal ones by 1/16.
void TrnTileShader0(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, const uint8_t* shadow, uint32_t cellX,
                    uint32_t cellY, uint8_t* out, uint32_t pitch, uint32_t shade) {
    CornerTexels(8, c00, c10, c01, c11, out, pitch);
    int32_t x0 = 8 * ((int32_t)cellX + 1), y0 = 8 * ((int32_t)cellY + 1);
    // Single-bit groups reach rows y0 - 1 to y0 + 8, just the rows tested here, so leaving early
    // gives the same texels as the loop would.
    if (Unshadowed(shadow, x0, y0))
        return;
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t k = 0; k < 8; ++k)
            out[r * pitch + k] = Darken(out[r * pitch + k], NeighbourWeight(shadow, x0, y0, k, r, 1), 4, shade);
}

namespace {
// Indexed by texture level; the order must match the texel counts of 8, 4, 2 and 1 a side that
// TrnLightCells works out as 8 >> level.
constexpr TrnTileShaderProc s_tileShader[TRN_LIGHT_LEVELS] = {TrnTileShader0, TrnTileShader1, TrnTileShader2,
                                                              TrnTileShader3};
}

HGrTexture TrnGetChunkLightTexture(TerrainInstance* terrain, Coord2u coord, int32_t* level) {
    ASSERTMSG(coord.x < terrain->dims.x && coord.y < terrain->dims.y,
              "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    *level = 0;
    TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {coord.x >> CHUNK_SIZE_LOG2, coord.y >> CHUNK_SIZE_LOG2});
    if (!chunk)
        return nullptr;
    *level = chunk->textureLevel;
    // The level is already written at this point, so a chunk that has no texture yet returns null
    // together with its real level.
    HGrTexture texture = (HGrTexture)chunk->handles[TRN_HANDLE_TEXTURE];
    return texture ? GrTextureDuplicate(texture) : nullptr;
}

// Starts a job at step 0 of the light phase with no light map. The intensities are copied, but
// into the caller's array, and the job holds plain pointers to that array, the light buffer, the
// shadow buffer and the cells. All must stay in place until the packing step is done. The shadow
// buffer is one per terrain and is not filled here, so it must hold this chunk's bits while the
// rows steps run.
TrnLightJob TrnLightJobForChunk(const TerrainInstance* terrain, Coord2u coord, uint32_t level, bool nearChunk,
                                uint8_t* intensity, uint8_t* lightBuffer) {
    ASSERT(coord.x < terrain->gridDims.x && coord.y < terrain->gridDims.y);
    ASSERTMSG(level < TRN_LIGHT_LEVELS, "level < 4");
    // 33 samples a side, because 32 cells need a closing corner. The last row and column belong to
    // the next chunk or, at the map's edge, are the copies TrnLightTaskStep keeps past dims.
    for (uint32_t j = 0; j <= CHUNK_SIZE; ++j)
        for (uint32_t i = 0; i <= CHUNK_SIZE; ++i)
            intensity[j * 33 + i] = terrain->mapMgr.intensity.At(coord.x * CHUNK_SIZE + i, coord.y * CHUNK_SIZE + j);
    const TrnShadowStore& store = terrain->mapMgr.shadows;
    // Repeated in both halves of the job's word below: 0x1234 becomes 0x12341234. This needs a
    // colour that fits 16 bits.
    uint32_t colour = terrain->textureMgr.colour;
    return {level,
            0,
            TRN_TEX_PHASE_LIGHT,
            nearChunk,
            intensity,
            terrain->textureMgr.shadowBuffer,
            store.entries[coord.y * store.grid.x + coord.x].cells,
            lightBuffer,
            colour | colour << 16,
            nullptr};
}

int32_t TrnLightRowsCost(uint32_t level) {
    ASSERTMSG(level < TRN_LIGHT_LEVELS, "level < 4");
    return s_rowsCost[level];
}

int32_t TrnLightPackCost(uint32_t level) {
    ASSERTMSG(level < TRN_LIGHT_LEVELS, "level < 4");
    return s_packCost[level];
}

// Level 0 has the most texels and is split into two halves of 16 cell rows; the other levels do
// all 32 at once. The count must divide CHUNK_SIZE, or TrnLightRows would leave rows out.
uint32_t TrnLightStepCount(uint32_t level) {
    return level == 0 ? 2 : 1;
}

void TrnLightCells(uint32_t level, uint32_t row0, uint32_t row1, const uint8_t* intensity, const uint8_t* shadow,
                   const uint8_t* fullShadowCells, uint8_t* lightBuffer) {
    ASSERTMSG(level < TRN_LIGHT_LEVELS, "level < 4");
    ASSERT(row0 <= row1 && row1 <= CHUNK_SIZE);
    // At level 1 a cell is 4 texels a side and a row 128 bytes, so cell (5, 2) starts at 4 * 2 *
    // 128 + 4 * 5 = 1044.
    uint32_t n = 8 >> level, pitch = 256 >> level;
    for (uint32_t j = row0; j < row1; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            uint8_t* out = lightBuffer + n * j * pitch + n * i;
            // A cell wholly in shadow needs no shader: full weight with the shade of 0 passed
            // below would give 0 for each texel anyway.
            if ((fullShadowCells[j * 4 + (i >> 3)] >> (7 - (i & 7))) & 1) {
                for (uint32_t r = 0; r < n; ++r)
                    std::memset(out + r * pitch, 0, n);
                continue;
            }
            const uint8_t* s = intensity + j * 33 + i;
            s_tileShader[level](s[0], s[1], s[33], s[34], shadow, i, j, out, pitch, 0);
        }
    }
}

// Builds the mip chain in one pass: packing a 4 x 4 block also yields the 2 x 2 means that become
// the next level's texels. The returned bits are newly allocated and pass to the caller.
uint8_t** TrnLightPackBuffer(uint32_t level, uint32_t colour, uint8_t* lightBuffer) {
    ASSERTMSG(level < TRN_LIGHT_LEVELS, "level < 4");
    uint32_t side = 256 >> level;
    Coord2u dims = {side, side};
    uint32_t levels = GrImageGetLevelCount(&dims);
    uint8_t** bits = GrImageAlloc(GR_FMT_DXT5, &dims, levels, nullptr);
    // Holds the next level while the current one is still being read; writing the means straight
    // into lightBuffer would overwrite texels of blocks to come. 128 x 128 fits the half size of
    // the largest level. Being static, it is shared by all calls, so two must not overlap.
    static uint8_t s_next[128 * 128];
    for (uint32_t lv = 0; lv < levels; ++lv) {
        uint32_t w = side >> lv, blocks = (w + 3) / 4, half = w / 2;
        uint8_t* out = bits[lv];
        for (uint32_t by = 0; by < blocks; ++by) {
            for (uint32_t bx = 0; bx < blocks; ++bx) {
                // The levels under 4 texels repeat their last row and column
                // to fill the block.
                uint8_t tile[16], means[16];
                for (uint32_t r = 0; r < 4; ++r) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        uint32_t x = 4 * bx + c, y = 4 * by + r;
                        tile[4 * r + c] = lightBuffer[(y < w ? y : w - 1) * w + (x < w ? x : w - 1)];
                    }
                }
                TrnDxtAlphaBlock(tile, 4, colour, out + (by * blocks + bx) * TRN_DXT5_BLOCK_BYTES, means);
                // The test against half drops means that come from repeated texels: at w = 2 half
                // is 1 and only the first is kept, and at w = 1 none is.
                for (uint32_t r = 0; r < 2; ++r)
                    for (uint32_t c = 0; c < 2; ++c)
                        if (2 * by + r < half && 2 * bx + c < half)
                            s_next[(2 * by + r) * half + 2 * bx + c] = means[4 * r + c];
            }
        }
        // The next level lies tightly packed at the buffer's start, matching the smaller w that
        // the next round uses as its row length.
        std::memcpy(lightBuffer, s_next, half * half);
    }
    return bits;
}

uint32_t TrnLightRows(TrnLightJob* job, int32_t* budget) {
    // The stated cost is capped, as asked and as charged: a run is never
    // overdrawn by a rows step.
    int32_t cost = TrnLightRowsCost(job->level);
    if (cost > TRN_LIGHT_COST_CAP)
        cost = TRN_LIGHT_COST_CAP;
    // A short budget leaves job and budget untouched, so the same step can be asked for again
    // later.
    if (*budget < cost)
        return 0;
    *budget -= cost;
    uint32_t steps = TrnLightStepCount(job->level);
    ASSERT(job->step < steps);
    // At level 0 step 0 lights rows 0 to 15 and step 1 rows 16 to 31; after that the step word
    // jumps to TRN_LIGHT_STEP_PACK.
    uint32_t rows = CHUNK_SIZE / steps;
    TrnLightCells(job->level, job->step * rows, (job->step + 1) * rows, job->intensity, job->shadow,
                  job->fullShadowCells, job->lightBuffer);
    job->step = job->step + 1 == steps ? TRN_LIGHT_STEP_PACK : job->step + 1;
    return 1;
}

uint32_t TrnLightCompress(TrnLightJob* job, int32_t* budget) {
    int32_t cost = TrnLightPackCost(job->level);
    if (*budget < cost)
        return 0;
    // The job must not hold a light map yet, since the pointer is overwritten below and the
    // earlier bits would be lost.
    ASSERTMSG(!job->m_lightMap, "!m_lightMap");
    *budget -= cost;
    job->m_lightMap = TrnLightPackBuffer(job->level, job->colour, job->lightBuffer);
    // The step word starts again at 0 for the phase that follows. A near chunk goes straight to
    // installing and passes over the colour phase.
    job->step = 0;
    job->phase = job->nearChunk ? TRN_TEX_PHASE_INSTALL : TRN_TEX_PHASE_COLOUR;
    return 1;
}

// Does at most one step a call and returns 1 if it did. A level 0 job takes three working calls,
// two for rows and one to pack, for 3000 in all; a level 3 job takes two, for 125 + 38 = 163.
uint32_t TrnTexLightStep(TrnLightJob* job, int32_t* budget) {
    if (job->step < TRN_LIGHT_STEP_PACK)
        return TrnLightRows(job, budget);
    if (job->step == TRN_LIGHT_STEP_PACK)
        return TrnLightCompress(job, budget);
    ASSERT_SWITCH(task->step);
}
