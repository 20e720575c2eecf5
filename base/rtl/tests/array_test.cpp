/*
 * Exercises TArray, first its growth arithmetic alone and then through the array itself. Capacity
 * is read straight from m_alloc, so the expected numbers follow from the steps in the first test's
 * table, and a change of growth policy has to change both. Fatal checks run as death tests, which
 * execute their statement in a child process and leave the parent's array as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/rtl/array.h"

namespace {

TEST(ArrayGrowSize, FollowsTheGrowthSteps) {
    struct Case {
        uint32_t request, old, chunk, expected, chunkAfter;
    } cases[] = {
        {5, 0, 16, 5, 16},        // empty: exactly the request
        {6, 5, 16, 10, 16},       // below the chunk: doubled
        {40, 5, 16, 40, 16},      // at least twice the capacity: the request
        {17, 16, 16, 32, 16},     // request at least a chunk: rounded to whole chunks
        {49, 40, 16, 56, 16},     // below a + c and below 16 chunks: one chunk more
        {301, 300, 16, 332, 32},  // 16 chunks reached: the chunk doubles first
        {333, 332, 32, 364, 32},
        {7, 6, 0, 12, 0},         // no chunk: doubling, never a division by zero
        {30, 20, 0, 40, 0},
    };
    for (const Case& c : cases) {
        // ArrayGrowSize writes the new chunk size back through the pointer, so each case works on
        // a copy of its own.
        uint32_t chunk = c.chunk;
        EXPECT_EQ(ArrayGrowSize(c.request, c.old, &chunk), c.expected) << c.request << "/" << c.old;
        EXPECT_EQ(chunk, c.chunkAfter);
    }
}

TEST(Array, AddGrowsByThePolicy) {
    TArray<int> a(16);
    a.SetCount(5);
    EXPECT_EQ(a.m_alloc, 5u);
    // Asks for 6 with a capacity of 5 and a chunk of 16, which is the doubling case: 10.
    a.Add(1);
    EXPECT_EQ(a.m_alloc, 10u);
    EXPECT_EQ(a.Count(), 6u);
    EXPECT_EQ(a.Top(), 1);
    // A smaller count keeps the storage.
    a.SetCount(2);
    EXPECT_EQ(a.m_alloc, 10u);
}

TEST(Array, LargeArrayGrowsInChunksAndDoublesChunk) {
    TArray<uint8_t> a(16);
    a.SetCapacity(300, 300);
    // The count is already 300, so this asks for 301. 300 has reached 16 * 16 = 256, so the chunk
    // becomes 32 and the capacity 300 + 32 = 332.
    a.Add(7);
    EXPECT_EQ(a.m_alloc, 332u);
    EXPECT_EQ(a.m_chunkSize, 32u);
}

TEST(Array, OperationsKeepOrderAndContents) {
    TArray<int> a;
    for (int i = 0; i < 10; ++i)
        a.Add(i);
    a.DeleteOrdered(2);  // 0 1 3 4 5 6 7 8 9
    EXPECT_EQ(a[2], 3);
    a.DeleteUnordered(0);  // 9 1 3 4 5 6 7 8
    EXPECT_EQ(a[0], 9);
    EXPECT_EQ(a.Count(), 8u);
    EXPECT_EQ(a.Pop(), 8);
    // The destination index comes first. Three elements shift up by one over themselves, where a
    // plain forward copy would spread the 9; the next move overlaps in the other direction.
    a.Move(1, 0, 3);  // 9 9 1 3 5 6 7
    EXPECT_EQ((std::vector<int>(a.begin(), a.end())), (std::vector<int>{9, 9, 1, 3, 5, 6, 7}));
    a.Move(0, 2, 3);  // 1 3 5 3 5 6 7
    EXPECT_EQ((std::vector<int>(a.begin(), a.end())), (std::vector<int>{1, 3, 5, 3, 5, 6, 7}));
    int extra[] = {40, 41};
    // Append gives the index of the first new element, here the old count of 7.
    EXPECT_EQ(a.Append(extra, 2), 7u);
    EXPECT_EQ(a.Top(), 41);
    a.ZeroRange(0, 2);
    EXPECT_EQ(a[1], 0);
    a.Assign(extra, 1);
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(a[0], 40);
}

TEST(Array, CopyIsExactlySized) {
    TArray<int> a(8);
    for (int i = 0; i < 5; ++i)
        a.Add(i);
    // The growth steps took a through 1, 2, 4 and 8, so a capacity of 5 shows that the copy is
    // sized by the count.
    TArray<int> b(a);
    EXPECT_EQ(b.m_alloc, 5u);
    EXPECT_EQ(b.m_chunkSize, 8u);
    EXPECT_EQ(b[4], 4);
    a[4] = 99;
    EXPECT_EQ(b[4], 4);
}

TEST(Array, SetCapacityZeroReleasesStorage) {
    TArray<int> a;
    a.SetCount(10);
    a.SetCapacity(0, 0);
    EXPECT_EQ(a.Ptr(), nullptr);
    EXPECT_EQ(a.m_alloc, 0u);
}

TEST(Array, AdoptTakesUsableSize) {
    TArray<uint32_t> a;
    auto* block = static_cast<uint32_t*>(MEMALLOC(sizeof(uint32_t) * 3, 0));
    block[0] = 5;
    // Only the count of 1 is passed. The capacity comes from the block's own size, which may be
    // rounded up beyond the 3 elements asked for.
    a.Adopt(block, 1);
    EXPECT_GE(a.m_alloc, 3u);
    EXPECT_EQ(a[0], 5u);
}

TEST(Array, FindSortedGivesInsertionPoint) {
    TArray<uint32_t> a;
    // Ascending as unsigned values. The repeated 4 must give its first index, 1, and 0x80000000
    // would belong in front if the keys were compared as signed.
    for (uint32_t v : {2u, 4u, 4u, 9u, 0x80000000u})
        a.Add(v);
    struct Case {
        uint32_t key;
        uint32_t index;
        bool found;
    } cases[] = {{0, 0, false}, {2, 0, true}, {3, 1, false}, {4, 1, true},
                 {10, 4, false}, {0x80000000u, 4, true}, {0xFFFFFFFFu, 5, false}};
    for (const Case& c : cases) {
        // 77 is no valid answer, so an index left unwritten shows up, also for a key that is
        // missing.
        uint32_t index = 77;
        uint32_t* hit = a.FindSorted(c.key, &index);
        EXPECT_EQ(index, c.index) << c.key;
        EXPECT_EQ(hit != nullptr, c.found) << c.key;
    }
}

TEST(Array, OwningElementsAreConstructedAndDestroyed) {
    TArray<std::string> a;
    a.Add("alpha");
    a.Add(std::string(100, 'x'));
    for (int i = 0; i < 50; ++i)
        a.Add(std::to_string(i));
    EXPECT_EQ(a[0], "alpha");
    EXPECT_EQ(a[51], "49");
    a.DeleteOrdered(0);
    EXPECT_EQ(a[0].size(), 100u);
    TArray<std::string> b = a;
    // Destroys 50 of the 51 strings in a; b must still hold its own.
    a.SetCount(1);
    EXPECT_EQ(b.Count(), 51u);
    EXPECT_EQ(b[50], "49");
}

using ArrayDeathTest = testing::Test;

TEST(ArrayDeathTest, BoundsAreFatal) {
    TArray<int> a;
    EXPECT_EXIT(a.Pop(), testing::ExitedWithCode(1), "this->m_count");
    EXPECT_EXIT(a.Top(), testing::ExitedWithCode(1), "m_count");
    a.Add(1);
    // With one element, index 1 is the first out of range.
    EXPECT_EXIT(a[1], testing::ExitedWithCode(1), "index < m_count");
    EXPECT_EXIT(a.DeleteOrdered(1), testing::ExitedWithCode(1), "index < this->m_count");
    EXPECT_EXIT(a.DeleteUnordered(5), testing::ExitedWithCode(1), "index < this->m_count");
    EXPECT_EXIT(a.ZeroRange(0, 2), testing::ExitedWithCode(1), "index \\+ count <= m_count");
    EXPECT_EXIT(a.Move(0, 1, 1), testing::ExitedWithCode(1), "sourceIndex \\+ count <= this->m_count");
}

TEST(ArrayDeathTest, AppendingFromItsOwnStorageIsFatal) {
    TArray<int> a;
    a.SetCount(4);
    EXPECT_EXIT(a.Append(a.Ptr() + 1, 2), testing::ExitedWithCode(1), "dest \\+ destBytes <= source");
}

}  // namespace

namespace {

// Each side is measured by its own size: a short source just below a large
// storage block does not overlap it.
TEST(ArrayOverlap, EachBlockByItsOwnSize) {
    static char buffer[256];
    struct Case {
        size_t dest, destBytes, source, sourceBytes;
        bool overlaps;
    } cases[] = {
        {100, 100, 90, 10, false},  // source ends where the storage starts
        {100, 100, 90, 11, true},
        {100, 100, 200, 50, false},  // source starts at the storage's end
        {100, 100, 199, 1, true},
        {100, 10, 50, 40, false},
        {100, 10, 105, 1, true},
    };
    // A case without overlap passes simply by returning, since a failed assertion ends the
    // process.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        if (c.overlaps)
            EXPECT_DEATH(ArrayAssertNoOverlap(buffer + c.dest, c.destBytes, buffer + c.source, c.sourceBytes), "");
        else
            ArrayAssertNoOverlap(buffer + c.dest, c.destBytes, buffer + c.source, c.sourceBytes);
    }
}

}  // namespace
