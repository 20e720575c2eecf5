/*
 * Creates terrains straight from rectangles and checks the outcome: rounding to chunks, the
 * contents when no map data is loaded, and the refusal of unusable rectangles. It then uses the
 * chunk manager inside such a terrain to follow records through creation, release and reuse, and
 * ends with the borrowed scratch blocks. Broken preconditions are tested as process deaths,
 * matched against the text of the failed condition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/map/terrain/trn.h"
#include "tests/support/testlog.h"

namespace {

// Owns a terrain for one scope. A refused rectangle leaves the pointer null, and the destructor
// must then skip TrnDestroy, which dies on null.
struct Created {
    TerrainInstance* terrain;
    Created(const MathRect& rect, uint32_t flags = 0) : terrain(TrnCreate(rect, flags)) {}
    ~Created() {
        if (terrain)
            TrnDestroy(terrain);
    }
};

TEST(TrnCreate, RoundsTheRectangleToWholeChunks) {
    struct Case {
        MathRect rect;
        Coord2u dims;
        MathRect adjusted;
    };
    // x0 and y1 stay fixed while x1 and y0 move. The second case is 97 wide, just over one 96-unit
    // cell, so one chunk of 32 cells holds it: 32 * 96 = 3072, measured right from 10 and down
    // from 116. Forty rows need a second chunk and become 64. A rectangle of no size gets 64 by 64
    // cells, not a single chunk.
    const Case cases[] = {
        {{0, 0, 0, 0}, {64, 64}, {0, -6144, 6144, 0}},
        {{10, 20, 107, 116}, {32, 32}, {10, 116 - 3072, 10 + 3072, 116}},
        {{0, 0, 96 * 64, 96 * 40}, {64, 64}, {0, 96 * 40 - 96 * 64, 96 * 64, 96 * 40}},
        {{0, 0, 96 * 4096, 96 * 32}, {4096, 32}, {0, 0, 96 * 4096, 96 * 32}},
    };
    for (const Case& c : cases) {
        Created t(c.rect, TRN_LOAD_DISPLAY_MODE1);
        ASSERT_TRUE(t.terrain);
        EXPECT_EQ(t.terrain->dims.x, c.dims.x);
        EXPECT_EQ(t.terrain->dims.y, c.dims.y);
        EXPECT_EQ(t.terrain->gridDims.x, c.dims.x / 32);
        EXPECT_EQ(t.terrain->mapRect.x0, c.adjusted.x0);
        EXPECT_EQ(t.terrain->mapRect.y0, c.adjusted.y0);
        EXPECT_EQ(t.terrain->mapRect.x1, c.adjusted.x1);
        EXPECT_EQ(t.terrain->mapRect.y1, c.adjusted.y1);
        EXPECT_EQ(t.terrain->textureMgr.displayMode, 1u);
    }
}

TEST(TrnCreate, AnEmptyTerrainIsLowFlatAndLit) {
    Created t({0, 0, 96 * 32, 96 * 64});
    ASSERT_TRUE(t.terrain);
    const TerrainMapMgr& map = t.terrain->mapMgr;
    // Both limits are inclusive because the height map has one border sample past the last cell in
    // each direction: 33 by 65 samples for 32 by 64 cells.
    for (uint32_t r = 0; r <= 64; ++r)
        for (uint32_t c = 0; c <= 32; ++c)
            ASSERT_EQ(map.heights.At(c, r), -100.0f);
    // The bounds hold the ground at -100: the segment query rejects chunks
    // by them.
    EXPECT_EQ(map.bounds[0].min, -100.0f);
    EXPECT_EQ(map.bounds[1].max, -100.0f);
    EXPECT_EQ(map.GetTileCount(), 1u);
    EXPECT_EQ(TrnMapGetSurfaceClass(t.terrain, {31, 63}), 0u);
    // 0.55 + 0.7 sin 40 degrees is above 1: full light.
    EXPECT_EQ(map.intensity.At(5, 5), 255);
    // One entry per chunk, and the grid is 1 by 2 chunks.
    EXPECT_EQ(map.shadows.entries.Count(), 2u);
    EXPECT_GT(map.shadows.entries[1].codeLength, 0u);
    EXPECT_EQ(t.terrain->textureMgr.tileTextures.Count(), 0u);
}

TEST(TrnCreate, RefusesRectanglesWithoutATerrain) {
    const float inf = std::numeric_limits<float>::infinity();
    // Besides NaN, infinite and inverted edges, the list has sizes one cell past the 4096 limit on
    // either axis. In the last case both edges are finite, but the width of 6e38 overflows a
    // float.
    const MathRect cases[] = {
        {NAN, 0, 100, 100},   {0, 0, inf, 100},           {-inf, 0, 0, 100},
        {0, 0, 100, NAN},     {100, 0, 0, 100},           {0, 100, 100, 0},
        {0, 0, 96 * 4097, 96}, {0, 0, 96, 96 * 4096 + 96}, {-3e38f, 0, 3e38f, 96},
    };
    for (const MathRect& rect : cases) {
        LogCapture log;
        Created t(rect);
        EXPECT_FALSE(t.terrain) << rect.x0 << " " << rect.y0 << " " << rect.x1 << " " << rect.y1;
        EXPECT_EQ(s_logged.size(), 1u);
    }
}

TEST(TrnChunk, RecordsAreKeptPerSlotAndRecycled) {
    Created t({0, 0, 96 * 64, 96 * 64});
    TerrainChunkMgr* mgr = &t.terrain->chunkMgr;
    EXPECT_FALSE(TrnChunkGet(mgr, {1, 1}));
    TerrainChunk* a = TrnChunkGetOrCreate(mgr, {1, 1});
    EXPECT_EQ(TrnChunkGetOrCreate(mgr, {1, 1}), a);
    EXPECT_EQ(TrnChunkGet(mgr, {1, 1}), a);
    EXPECT_EQ(a->flags, 0xA00u);
    EXPECT_EQ(a->lodLevel, -1);
    EXPECT_EQ(a->activeBoxMap, &a->boxMap);
    EXPECT_EQ(a->boxMap.m_boxMap[0], 0xFF);
    EXPECT_EQ(a->boxMap.leafCount, 1u);
    // Both fields lie in one block, so keeping the peak block on reuse keeps the error field's
    // storage too.
    EXPECT_EQ(a->m_errorField, a->m_peakField + 682);
    // Row 1 starts one chunk below the map's y1: 6144 - 3072 = 3072.
    TrnChunkSetOrigin(a, {1, 1}, t.terrain->mapRect);
    EXPECT_EQ(a->origin.x, 3072.0f);
    EXPECT_EQ(a->origin.y, 96.0f * 64 - 3072.0f);
    uint8_t* peaks = a->m_peakField;
    // Dirties the record so that the checks after its reuse can tell a reset from values that were
    // never changed.
    a->flags |= CHUNK_FLAG_BUILT | CHUNK_FLAG_NEAR;
    a->lodLevel = 2;

    TerrainChunk* b = TrnChunkGetOrCreate(mgr, {0, 1});
    TrnChunkRelease(mgr, {1, 1});
    EXPECT_FALSE(TrnChunkGet(mgr, {1, 1}));
    EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_DESTROYED));
    TrnChunkRelease(mgr, {0, 1});
    // The record released longest ago comes back first, reset, its peak
    // block kept.
    TerrainChunk* c = TrnChunkGetOrCreate(mgr, {0, 0});
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->flags, 0xA00u);
    EXPECT_EQ(c->lodLevel, -1);
    EXPECT_EQ(c->m_peakField, peaks);
    EXPECT_EQ(TrnChunkGetOrCreate(mgr, {1, 0}), b);
    // Both released records are in use again by now, so this slot needs another one.
    EXPECT_NE(TrnChunkGetOrCreate(mgr, {1, 1}), b);
}

TEST(TrnChunk, IteratorVisitsRowsInOrder) {
    Created t({0, 0, 96 * 128, 96 * 96});
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // The rectangle is half open: columns 1 and 2 of rows 1 and 2. No chunk record was created
    // here, so empty slots are visited as well.
    for (TrnChunkIter it(&t.terrain->chunkMgr, {1, 1, 3, 3}); !it.Done(); it.Next())
        seen.push_back({it.X(), it.Y()});
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {2, 1}, {1, 2}, {2, 2}}));
    TrnChunkIter empty(&t.terrain->chunkMgr, {2, 0, 2, 3});
    EXPECT_TRUE(empty.Done());
}

// The grid is 2 by 1 chunks, so {2, 0} and {0, 1} are each one past an edge. The death statements
// run in a child process and leave this process's terrain unchanged.
TEST(TrnChunkDeathTest, ContractsAreFatal) {
    Created t({0, 0, 96 * 64, 96 * 32});
    TerrainChunkMgr* mgr = &t.terrain->chunkMgr;
    EXPECT_DEATH(TrnChunkGet(mgr, {2, 0}), "coord.x < m_gridDims.x");
    EXPECT_DEATH(TrnChunkGetOrCreate(mgr, {0, 1}), "coord.y < m_gridDims.y");
    EXPECT_DEATH(TrnChunkRelease(mgr, {0, 0}), "chunk");
    EXPECT_DEATH(TrnChunkIter(mgr, {0, 0, 3, 1}), "rect.x1 <= m_mgr->m_gridDims.x");
    EXPECT_DEATH(TrnChunkIter(mgr, {1, 0, 0, 1}), "rect.x1 >= rect.x0");
    TrnChunkGetOrCreate(mgr, {0, 0});
    // The pointer is kept across the release on purpose: the record's memory stays readable and
    // carries the destroyed flag that the setters check.
    TerrainChunk* chunk = TrnChunkGet(mgr, {0, 0});
    TrnChunkRelease(mgr, {0, 0});
    EXPECT_DEATH(TrnChunkSetOrigin(chunk, {0, 0}, t.terrain->mapRect), "!FlagTest\\(CHUNK_FLAG_DESTROYED\\)");
    EXPECT_DEATH(TrnChunkSetTexture(chunk, nullptr), "!FlagTest\\(CHUNK_FLAG_DESTROYED\\)");
    EXPECT_DEATH(TrnDestroy(nullptr), "terrain");
}

TEST(TrnStack, ScratchBlocksAreBorrowedOnce) {
    uint8_t* a = (uint8_t*)TrnStackAlloc(0);
    // Touches the last byte to show that the block has its full size.
    a[TRN_STACK_BYTES - 1] = 1;
    EXPECT_EQ(TrnStackGet(0), a);
    EXPECT_DEATH(TrnStackAlloc(0), "!s_stack\\[index\\]");
    EXPECT_DEATH(TrnStackAlloc(4), "index < arrsize\\(s_stack\\)");
    EXPECT_DEATH(TrnStackGet(1), "s_stack\\[index\\]");
    TrnStackFree(0);
    EXPECT_DEATH(TrnStackFree(0), "s_stack\\[index\\]");
}

}  // namespace
