#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/services/space.h"

namespace {

#define SPACE_CHECK(cond)                                        \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "line %d: %s\n", __LINE__, #cond);  \
            exit(1);                                             \
        }                                                        \
    } while (0)

// The order in which spares come back depends on every block the process
// released before, so these checks run in a fresh process of their own.
void CheckReuse() {
    // A released block comes back for a small request.
    void* a = SpaceAlloc(65536, false);
    SpaceFree(a);
    void* again = SpaceAlloc(100, false);
    SPACE_CHECK(again == a);
    void* b = SpaceAlloc(4096, false);
    SpaceFree(b);
    SpaceFree(again);
    // The largest spare first.
    SPACE_CHECK(SpaceAlloc(100, false) == again);
    SPACE_CHECK(SpaceAlloc(100, false) == b);
    SpaceFree(b);
    SpaceFree(again);

    // A spare too small is grown (or replaced) to the request.
    void* big = SpaceAlloc(65536, false);
    SPACE_CHECK(big == again);
    void* c = SpaceAlloc(65536, false);  // the 4 KB spare, grown
    memset(c, 0x5A, 65536);
    SpaceFree(c);

    // Zero-filled on request, also when reused.
    auto* d = static_cast<uint8_t*>(SpaceAlloc(65536, true));
    SPACE_CHECK(d == c);
    for (size_t i = 0; i < 65536; ++i)
        SPACE_CHECK(d[i] == 0);

    // Requests above 64 KB never take a spare, and their blocks are not kept.
    SpaceFree(d);
    void* huge = SpaceAlloc(70000, false);
    SPACE_CHECK(huge != d && huge != big);
    memset(huge, 1, 70000);
    SpaceFree(huge);
    SPACE_CHECK(SpaceAlloc(100, false) == d);
    SpaceFree(d);
    SpaceFree(big);
    SpaceFree(nullptr);
    exit(0);
}

TEST(SpaceDeathTest, ReusesReleasedBlocksLargestFirst) {
    EXPECT_EXIT(CheckReuse(), testing::ExitedWithCode(0), "");
}

TEST(Space, ThreadsNeverShareABlock) {
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                size_t bytes = 64 + (size_t)((i * 7919 + t * 104729) % 20000);
                auto* p = static_cast<uint8_t*>(SpaceAlloc(bytes, i % 2 == 0));
                memset(p, t + 1, bytes);
                std::this_thread::yield();
                for (size_t k = 0; k < bytes; k += 97)
                    if (p[k] != t + 1)
                        ++failures;
                SpaceFree(p);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// Far more blocks in use than the record table has slots.
TEST(Space, ManyBlocksInUseAtOnce) {
    constexpr int COUNT = 6000;
    std::vector<uint32_t*> blocks;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < COUNT; ++i) {
            auto* p = static_cast<uint32_t*>(SpaceAlloc(16 + (size_t)(i % 7) * 4, false));
            *p = (uint32_t)i;
            blocks.push_back(p);
        }
        for (int i = 0; i < COUNT; ++i)
            ASSERT_EQ(*blocks[i], (uint32_t)i);
        // Every other one first, so the releases come in a mixed order.
        for (int i = 0; i < COUNT; i += 2)
            SpaceFree(blocks[i]);
        for (int i = 1; i < COUNT; i += 2)
            SpaceFree(blocks[i]);
        blocks.clear();
    }
}

TEST(SpaceDeathTest, ForeignAndRepeatedReleasesAreFatal) {
    int local = 0;
    EXPECT_DEATH(SpaceFree(&local), "space");
    EXPECT_DEATH(
        {
            void* p = SpaceAlloc(10, false);
            SpaceFree(p);
            SpaceFree(p);
        },
        "space");
    EXPECT_DEATH(
        {
            void* p = SpaceAlloc(70000, false);
            SpaceFree(p);
            SpaceFree(p);
        },
        "space");
    EXPECT_DEATH(SpaceAlloc(0, false), "bytes > 0");
    // A block still in use at exit.
    EXPECT_DEATH(
        {
            SpaceAlloc(10, false);
            exit(0);
        },
        "spaceReleased");
}

}  // namespace
