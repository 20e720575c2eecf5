/*
 * Checks the growth arithmetic of FifoGrowSize against worked cases, then drives TFifo through
 * pushes, pops, growth and shrinking and compares what comes out with a known order. The random
 * test repeats each operation on a std::deque, so order and count are compared with an independent
 * queue at every step.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "base/rtl/fifo.h"

namespace {

TEST(Fifo, GrowthRule) {
    struct Case {
        uint32_t request, capacity, chunk, defaultChunk;
        uint32_t result, chunkAfter;
    } cases[] = {
        {5, 0, 0, 64, 5, 0},          // empty: the request
        {20, 8, 0, 64, 20, 0},        // at least twice: the request
        {9, 8, 0, 64, 16, 0},         // small, no chunk: doubles
        {70, 40, 0, 64, 104, 64},     // large: chunk 64 taken, a + c
        {70, 40, 0, 32, 72, 32},      // the 32-entry instance
        {130, 100, 16, 64, 144, 16},  // a + c falls short: rounded up to c
        {110, 100, 16, 64, 116, 16},  // a + c reaches it
        {12, 10, 4, 64, 14, 4},       // small request with a chunk
        {40, 30, 100, 64, 130, 100},  // below 2a and c: a + c
    };
    for (const Case& c : cases) {
        uint32_t chunk = c.chunk;
        // The chunk goes in by address because the call may replace a zero one. Rounding up,
        // traced: capacity 100 plus chunk 16 is 116, short of 130, so 130 goes up to the next
        // multiple of 16, 144.
        EXPECT_EQ(FifoGrowSize(c.request, c.capacity, &chunk, c.defaultChunk), c.result) << c.request;
        EXPECT_EQ(chunk, c.chunkAfter) << c.request;
    }
}

TEST(Fifo, KeepsOrderAcrossWrapsAndGrowth) {
    for (uint32_t chunk : {0u, 3u, 64u}) {
        TFifo<uint32_t> fifo(chunk);
        std::deque<uint32_t> ref;
        std::mt19937 rng(chunk + 1);
        uint32_t next = 0;
        for (int step = 0; step < 20000; ++step) {
            // Pushes win three times in five, so the queue gains about one entry every five steps
            // and passes through many growths on its way to some 4,000.
            if (rng() % 5 < 3) {
                fifo.Push(next);
                ref.push_back(next++);
            } else if (!ref.empty()) {
                ASSERT_EQ(fifo.Pop(), ref.front());
                ref.pop_front();
            }
            ASSERT_EQ(fifo.Count(), ref.size());
            ASSERT_LE(fifo.Count(), fifo.Capacity());
        }
        while (!ref.empty()) {
            ASSERT_EQ(fifo.Pop(), ref.front());
            ref.pop_front();
        }
    }
}

TEST(Fifo, GrowingAWrappedFullRingKeepsOldestFirst) {
    TFifo<uint64_t> fifo;
    fifo.SetCapacity(4, 0);
    for (uint64_t v : {1, 2, 3, 4})
        fifo.Push(v);
    // Removing 1 and 2 frees the places that 5 and 6 then take, so the oldest value, 3, lies
    // behind newer ones in storage when 7 forces the growth.
    fifo.Pop();
    fifo.Pop();
    fifo.Push(5);
    fifo.Push(6);  // full, read position mid-storage
    fifo.Push(7);  // grows
    for (uint64_t v : {3, 4, 5, 6, 7})
        EXPECT_EQ(fifo.Pop(), v);
    EXPECT_EQ(fifo.Count(), 0u);
}

TEST(Fifo, ShrinkingTheCountDropsTheOldest) {
    TFifo<int> fifo;
    for (int v = 1; v <= 6; ++v)
        fifo.Push(v);
    // The second argument is the count to keep: 2 of the 6 values stay.
    fifo.SetCapacity(0, 2);
    EXPECT_EQ(fifo.Pop(), 5);
    EXPECT_EQ(fifo.Pop(), 6);
    fifo.Push(9);
    FifoSetCapacity(&fifo, 100);
    EXPECT_GE(fifo.Capacity(), 100u);
    EXPECT_EQ(fifo.Count(), 1u);
    EXPECT_EQ(*fifo.Peek(), 9);
    fifo.Clear();
    // An empty fifo gives null here, while Pop on one is fatal.
    EXPECT_EQ(fifo.Peek(), nullptr);
}

TEST(FifoDeathTest, PopOfAnEmptyFifoIsFatal) {
    TFifo<int> fifo;
    EXPECT_DEATH(fifo.Pop(), "m_count");
}

}  // namespace
