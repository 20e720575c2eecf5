/*
 * Exercises the terrain's map layers apart from any map file: serialized bytes go in through a
 * cursor and an end pointer, and the samples, bounds and bytes that come out are compared with
 * values computed here. The paged layers arrive chunk by chunk and gain a border column and row
 * that repeat the last real samples. Readers must stop exactly at the end of their data and refuse
 * input that is too short. The later tests use a whole terrain for surface classes, exported
 * heights and chunk boxes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/map/terrain/tests/trnfixture.h"
#include "engine/map/terrain/trn.h"

namespace {

// A map manager without a terrain around it, with TrnMapInit and TrnMapDestroy paired by scope.
struct MapMgr {
    TerrainMapMgr mgr;
    explicit MapMgr(Coord2u dims) { TrnMapInit(&mgr, dims); }
    ~MapMgr() { TrnMapDestroy(&mgr); }
};

TEST(TrnMap, PagesAndBordersOfA64By32Grid) {
    MapMgr m({64, 32});
    // Two chunk pages across and one down, plus one page each way for the border.
    EXPECT_EQ(m.mgr.heights.pageWidth, 3u);
    EXPECT_EQ(m.mgr.heights.pageHeight, 2u);
    std::vector<uint8_t> data;
    // Chunk order: page (0,0) then page (1,0); value = column * 100 + row.
    for (uint32_t cx = 0; cx < 2; ++cx)
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 32; ++c)
                TrnPutF32(&data, (float)((cx * 32 + c) * 100 + r));
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(TrnMapReadHeights(&m.mgr.heights, &cursor, data.data() + data.size()));
    EXPECT_EQ(cursor, data.data() + data.size());
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 64; ++c)
            ASSERT_EQ(m.mgr.heights.At(c, r), (float)(c * 100 + r));
        // Column 64 is not in the data; it repeats column 63, just as row 32 below repeats row 31.
        EXPECT_EQ(m.mgr.heights.At(64, r), (float)(63 * 100 + r));
    }
    for (uint32_t c = 0; c < 64; ++c)
        EXPECT_EQ(m.mgr.heights.At(c, 32), (float)(c * 100 + 31));
    EXPECT_EQ(m.mgr.heights.At(64, 32), (float)(63 * 100 + 31));
    TrnMapComputeAllBounds(&m.mgr);
    EXPECT_EQ(m.mgr.bounds[0].min, 0.0f);
    // Column 32, row 31 gives 32 * 100 + 31 = 3231. Row 32 adds nothing higher, being a copy of
    // row 31.
    EXPECT_EQ(m.mgr.bounds[0].max, 3231.0f);  // column 32 belongs to both chunks
    EXPECT_EQ(m.mgr.bounds[1].max, 6331.0f);

    // The iterator reaches the border too.
    std::vector<float> row;
    // Columns 62 to 64 of rows 31 and 32. Column 64 copies 63 and row 32 copies 31, so 6331 comes
    // twice in a row and both rows are equal.
    for (TrnMapGridIter<float> it(&m.mgr.heights, {62, 31, 65, 33}); !it.Done(); it.Next())
        row.push_back(it.Value());
    EXPECT_EQ(row, (std::vector<float>{6231, 6331, 6331, 6231, 6331, 6331}));

    std::vector<uint8_t> shortData(data.begin(), data.end() - 1);
    cursor = shortData.data();
    EXPECT_FALSE(TrnMapReadHeights(&m.mgr.heights, &cursor, shortData.data() + shortData.size()));
}

TEST(TrnMap, BorderPagesOfManyChunksDoNotOverlap) {
    // 33 x 33 chunks: more border pages than one spare block holds.
    MapMgr m({33 * 32, 33 * 32});
    std::vector<uint8_t> data(33 * 33 * 1024);
    // 1024 is a multiple of 256, so i alone would give identical pages. The first term adds 31 per
    // page, so the same cell in two neighbouring pages differs and a mixed-up page shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8_t)(i * 31 / 1024 + i);
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(TrnMapReadBytes(&m.mgr.tileIds, &cursor, data.data() + data.size()));
    const uint32_t n = 33 * 32;
    // Finds a cell in the chunk-ordered data. Column 33 of row 1 is in page 1 at offset 1 * 32 +
    // 1, which is byte 1024 + 33.
    auto expected = [&](uint32_t c, uint32_t r) {
        size_t page = (r / 32) * 33 + c / 32;
        return data[page * 1024 + (r % 32) * 32 + c % 32];
    };
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < n; ++c)
            ASSERT_EQ(m.mgr.tileIds.At(c, r), expected(c, r));
        ASSERT_EQ(m.mgr.tileIds.At(n, r), expected(n - 1, r)) << r;
    }
    for (uint32_t c = 0; c < n; ++c)
        ASSERT_EQ(m.mgr.tileIds.At(c, n), expected(c, n - 1)) << c;
    EXPECT_EQ(m.mgr.tileIds.At(n, n), expected(n - 1, n - 1));
}

TEST(TrnMap, ShadowEntriesFollowOneAnother) {
    MapMgr m({96, 32});
    TrnTestTerrain t;
    t.dims = {96, 32};
    t.shadows.resize(3);
    t.shadows[0].code.assign(10, 1);
    t.shadows[2].code.assign(5, 2);
    t.shadows[2].cells[127] = 9;
    std::vector<uint8_t> data = TrnShadowBytes(t);
    // A byte that belongs to no entry: the reader must leave the cursor in front of it.
    data.push_back(0xEE);
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(TrnMapReadShadows(&m.mgr.shadows, &cursor, data.data() + data.size()));
    // Each entry takes 132 bytes plus its code. The codes are 10, 0 and 5 bytes long, so the total
    // is 396 + 15 = 411.
    EXPECT_EQ(cursor - data.data(), 3 * (4 + 128) + 15);
    EXPECT_EQ(m.mgr.shadows.entries[0].codeLength, 10u);
    EXPECT_EQ(m.mgr.shadows.entries[2].code[4], 2);
    EXPECT_EQ(m.mgr.shadows.entries[2].cells[127], 9);

    TArray<uint8_t> out;
    TrnMapWriteShadows(&m.mgr.shadows, &out);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(data.begin(), data.end() - 1));

    // Entries that do not fit their range are refused, nothing read past it.
    for (size_t cut = 0; cut < data.size() - 1; cut += 7) {
        std::vector<uint8_t> part(data.begin(), data.begin() + cut);
        cursor = part.data();
        ASSERT_FALSE(TrnMapReadShadows(&m.mgr.shadows, &cursor, part.data() + part.size())) << cut;
    }
}

TEST(TrnMap, TwoBitMapComesInChunkOrder) {
    MapMgr m({64, 64});
    TrnTestTerrain t;
    t.dims = {64, 64};
    t.Fill([](uint32_t, uint32_t) { return 0.0f; });
    std::vector<uint8_t> data = t.TwoBitChunkOrder();
    const uint8_t* cursor = data.data();
    ASSERT_TRUE(TrnMapReadTwoBit(&m.mgr.twoBit, &cursor, data.data() + data.size()));
    // The reader rearranges the chunk-ordered input into the layout the fixture keeps in twoBit.
    EXPECT_EQ(std::vector<uint8_t>(m.mgr.twoBit.bytes.begin(), m.mgr.twoBit.bytes.end()), t.twoBit);
    // The successful read moved the cursor, so it goes back to the start before the input that is
    // one byte short.
    cursor = data.data();
    EXPECT_FALSE(TrnMapReadTwoBit(&m.mgr.twoBit, &cursor, data.data() + data.size() - 1));
}

TEST(TrnMap, SurfaceClassOfASample) {
    TerrainInstance* t = TrnCreate({0, 0, 96 * 32, 96 * 32}, 0);
    ASSERT_TRUE(t);
    const uint8_t classes[] = {0, 2, 2, 0x85};
    const uint8_t types[] = {0, 0, 0, 0};
    TrnMapSetSurfaceClasses(&t->mapMgr, 4, classes);
    TrnMapSetTileTypes(&t->mapMgr, 4, types);
    t->mapMgr.tileIds.At(3, 4) = 3;
    // Tile 3 has class byte 0x85, and the lookup returns 5: the top bit is not part of the class.
    EXPECT_EQ(TrnMapGetSurfaceClass(t, {3, 4}), 5u);
    uint32_t count = 0;
    EXPECT_EQ(TrnMapGetSurfaceClassTable(t, &count)[1], 2u);
    EXPECT_EQ(count, 4u);
    EXPECT_TRUE(TrnMapCheckTileIds(&t->mapMgr));
    // With four tiles the valid ids are 0 to 3, so 4 is the first bad one. The check reports it,
    // while the lookup dies on it.
    t->mapMgr.tileIds.At(31, 31) = 4;
    EXPECT_FALSE(TrnMapCheckTileIds(&t->mapMgr));
    EXPECT_DEATH(TrnMapGetSurfaceClass(t, {31, 31}), "tileId < terrain->mapMgr.GetTileCount\\(\\)");
    TrnDestroy(t);
}

}  // namespace

namespace {

TEST(TrnMap, ExportAndChunkBoxes) {
    TerrainInstance* t = TrnCreate({100, 200, 100 + 96 * 64, 200 + 96 * 32}, 0);
    ASSERT_TRUE(t);
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 64; ++c)
            t->mapMgr.heights.At(c, r) = (float)(c + 1000 * r);
    // Assigning through At changes only the sample, so the bounds must be recomputed before they
    // describe these heights.
    TrnMapComputeAllBounds(&t->mapMgr);
    Coord2u dims;
    TArray<float> heights;
    TrnMapExportHeights(&t->mapMgr, &dims, &heights);
    EXPECT_EQ(dims.x, 64u);
    ASSERT_EQ(heights.Count(), 64u * 32);
    // The export leaves out the border, so a row is 64 samples long and this index is column 5 of
    // row 3: 5 + 3000.
    EXPECT_EQ(heights[3 * 64 + 5], 3005.0f);
    Coord3f lo, hi;
    TrnMapGetChunkBox(&t->mapMgr, t->mapRect, {1, 0}, &lo, &hi);
    EXPECT_EQ(lo.x, 100 + 3072.0f);
    EXPECT_EQ(hi.x, 100 + 6144.0f);
    EXPECT_EQ(lo.y, 200.0f);
    EXPECT_EQ(hi.y, 200 + 3072.0f);
    EXPECT_EQ(lo.z, 32.0f);
    // The top comes from the border corner, column 64 and row 32, since a chunk's box includes the
    // samples it shares with its neighbours.
    EXPECT_EQ(hi.z, 64.0f + 32000.0f);
    // The border allows x1 up to 65, so 66 is the first value refused.
    EXPECT_DEATH(TrnMapIterBegin(t, {0, 0, 66, 1}), "rect.x1 <= terrain->dims.x \\+ 1");
    EXPECT_DEATH(TrnMapTileIterBegin(t, {0, 2, 1, 1}), "rect.y0 <= rect.y1");
    TrnDestroy(t);
}

}  // namespace
