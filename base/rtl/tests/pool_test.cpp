/*
 * Exercises a pool that cuts chunks into blocks of one size and hands freed blocks out again. Some
 * tests read the pool's own fields to follow how chunks grow and how destroying the pool resets
 * it. Others write patterns into blocks and read them back, so that two blocks sharing memory
 * would show up as changed bytes. The death tests cover a second block size and, under the address
 * sanitizer, use of a freed block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "base/rtl/pool.h"
#include "tests/support/testasan.h"

namespace {

// The block count of each new chunk, read as the chunks are made.
std::vector<uint32_t> ChunkCounts(size_t blockSize, int chunks) {
    CBlockPool pool;
    std::vector<uint32_t> counts;
    // Nothing is freed here, so a new chunk is made only when the last one is used up. The list
    // head changes at that moment, and m_chunkCount then holds the new chunk's block count.
    while ((int)counts.size() < chunks) {
        void* before = pool.m_chunkList;
        PoolAlloc(&pool, blockSize, "test");
        if (pool.m_chunkList != before)
            counts.push_back(pool.m_chunkCount);
    }
    return counts;
}

TEST(BlockPool, ChunksGrowGeometricallyBetweenTheBounds) {
    struct Case {
        size_t blockSize;
        std::vector<uint32_t> counts;
    } cases[] = {
        {16, {16, 32, 64, 128, 256, 512, 1024, 2048, 2048, 2048}},
        {300, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},  // 256 / 300 is 0, raised to 1
        {8, {32, 64, 128, 256, 512, 1024, 2048, 4096, 4096}},
        // The bounds follow the block size, not the aligned stride (16).
        {12, {21, 42, 84, 168, 336, 672, 1344, 2688, 2730, 2730}},
        {100000, {1, 2, 4}},
    };
    // For 12-byte blocks the first chunk has 256 / 12 = 21; doubling reaches 2688, and the next
    // step, 5376, is cut to 32768 / 12 = 2730. For 300 bytes that quotient would be 109, yet the
    // count still climbs to 512.
    for (const Case& c : cases)
        EXPECT_EQ(ChunkCounts(c.blockSize, (int)c.counts.size()), c.counts) << c.blockSize;
}

TEST(BlockPool, TakesAChunkFromItsEndAndReusesFreedBlocksFirst) {
    CBlockPool pool;
    auto* first = static_cast<uint8_t*>(PoolAlloc(&pool, 16, "test"));
    auto* second = static_cast<uint8_t*>(PoolAlloc(&pool, 16, "test"));
    EXPECT_EQ(second, first - 16);  // the chunk is used from its end backwards
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    // The first chunk holds 16 blocks, so 14 are still untouched here; the freed two must
    // nevertheless be handed out before them.
    PoolFree(&pool, first);
    PoolFree(&pool, second);
    EXPECT_EQ(PoolAlloc(&pool, 16, "test"), second);  // last freed, first taken
    EXPECT_EQ(PoolAlloc(&pool, 16, "test"), first);
    PoolFree(&pool, nullptr);  // null is accepted
}

TEST(BlockPool, SmallAndOddSizesGetAlignedDistinctBlocks) {
    for (size_t size : {1u, 4u, 12u, 300u}) {
        CBlockPool pool;
        std::vector<uint8_t*> blocks;
        for (int i = 0; i < 600; ++i) {
            auto* block = static_cast<uint8_t*>(PoolAlloc(&pool, size, "test"));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
            memset(block, i & 0xFF, size);  // fills the whole requested size
            blocks.push_back(block);
        }
        // Checking starts only after all 600 blocks are filled, so a later block that overlaps an
        // earlier one has already overwritten its pattern. For each size, 600 blocks need more
        // than one chunk.
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t b = 0; b < size; ++b)
                ASSERT_EQ(blocks[i][b], i & 0xFF) << size << " block " << i;
    }
}

// Random allocations and releases: a live block is never handed out again and
// its contents survive every other operation.
TEST(BlockPool, LiveBlocksNeverOverlap) {
    constexpr size_t SIZE = 24;
    CBlockPool pool;
    std::mt19937 rng(99);
    std::vector<std::pair<uint8_t*, uint8_t>> live;
    std::set<uint8_t*> liveSet;
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 3) {
            auto* block = static_cast<uint8_t*>(PoolAlloc(&pool, SIZE, "test"));
            ASSERT_TRUE(liveSet.insert(block).second) << "block handed out twice";
            uint8_t tag = (uint8_t)rng();
            memset(block, tag, SIZE);
            live.emplace_back(block, tag);
        } else {
            // Two steps in three allocate, so the live set keeps growing while blocks are
            // recycled. The contents are checked before the release, because afterwards the bytes
            // belong to the pool.
            size_t i = rng() % live.size();
            for (size_t b = 0; b < SIZE; ++b)
                ASSERT_EQ(live[i].first[b], live[i].second);
            PoolFree(&pool, live[i].first);
            liveSet.erase(live[i].first);
            live[i] = live.back();
            live.pop_back();
        }
    }
}

TEST(BlockPool, DestroyLeavesAnEmptyReusablePool) {
    CBlockPool pool;
    for (int i = 0; i < 100; ++i)
        PoolAlloc(&pool, 16, "test");
    PoolDestroy(&pool);
    EXPECT_EQ(pool.m_freeList, nullptr);
    EXPECT_EQ(pool.m_chunkList, nullptr);
    EXPECT_EQ(pool.m_chunkCount, 0u);
    // Growth starts over, and another block size is allowed now.
    PoolAlloc(&pool, 64, "test");
    // 256 / 64 = 4, the starting count for this size; the 100 blocks before had already taken
    // growth to a chunk of 64.
    EXPECT_EQ(pool.m_chunkCount, 4u);
}

TEST(BlockPoolDeathTest, BlockSizeMustStayTheSame) {
    CBlockPool pool;
    PoolAlloc(&pool, 16, "test");
    EXPECT_EXIT(PoolAlloc(&pool, 32, "test"), testing::ExitedWithCode(1),
                "!pool->m_blockSize \\|\\| pool->m_blockSize == blockSize");
}

#ifdef TQ_TEST_ASAN
TEST(BlockPoolDeathTest, FreedBlocksAreReportedWhenUsed) {
    // The pool keeps the freed memory, so the sanitizer sees no heap release; the report comes
    // from the pool marking the block as poisoned. The volatile pointer keeps the compiler from
    // dropping the write.
    EXPECT_DEATH(
        {
            CBlockPool pool;
            auto* block = static_cast<volatile uint8_t*>(PoolAlloc(&pool, 32, "test"));
            PoolFree(&pool, (void*)block);
            block[20] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            CBlockPool pool;
            void* block = PoolAlloc(&pool, 32, "test");
            PoolFree(&pool, block);
            PoolFree(&pool, block);
        },
        "use-after-poison");
}
#endif

}  // namespace
