/*
 * Tests a set of non-zero ids kept in a table of slots. The main rule checked is that the ids fill
 * less than two thirds of the slots, so a search for an absent id can end at an empty slot. Single
 * adds, bulk adds and a reservation must all keep to it, and a random run compares the results
 * with std::set.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "base/services/idcache.h"

namespace {

void ExpectLoadBelowTwoThirds(const IdCache& cache) {
    // The comparison without division: 10 ids in 16 slots give 30 < 32, but 11 give 33.
    EXPECT_LT(cache.m_count * 3, cache.m_slots.Count() * 2);
    // Counts the slots afresh, since a slot of 0 means empty, and so catches an m_count that has
    // drifted.
    uint32_t used = 0;
    for (uint32_t slot : cache.m_slots)
        used += slot != 0;
    EXPECT_EQ(used, cache.m_count);
}

TEST(IdCache, AddsOnceAndReserves) {
    IdCache cache;
    // A lookup must work before the table has any ids or a reservation.
    EXPECT_FALSE(IdSetContains(&cache, 5));
    IdSetReserve(&cache, 3);
    EXPECT_EQ(cache.m_slots.Count(), 8u);
    EXPECT_TRUE(IdSetAdd(&cache, 5));
    EXPECT_FALSE(IdSetAdd(&cache, 5));
    EXPECT_TRUE(IdSetContains(&cache, 5));
    EXPECT_FALSE(IdSetContains(&cache, 13));  // same start slot
    EXPECT_EQ(cache.m_count, 1u);

    IdSetClear(&cache);
    EXPECT_EQ(cache.m_count, 0u);
    EXPECT_FALSE(IdSetContains(&cache, 5));
    // Clearing drops the ids but keeps the reserved slots.
    EXPECT_EQ(cache.m_slots.Count(), 8u);
}

TEST(IdCache, SingleAddsGrowAnUnreservedCache) {
    // Never reserved, then filled one id at a time with colliding ids: the
    // table grows before it can fill.
    IdCache cache;
    for (uint32_t i = 1; i <= 200; ++i) {
        EXPECT_TRUE(IdSetAdd(&cache, i * 1024));
        ExpectLoadBelowTwoThirds(cache);
    }
    for (uint32_t i = 1; i <= 200; ++i)
        EXPECT_TRUE(IdSetContains(&cache, i * 1024));
    // An absent id that collides with all the stored ones must still end its search.
    EXPECT_FALSE(IdSetContains(&cache, 201 * 1024));

    // A reserved cache also grows past its reservation.
    IdCache small;
    IdSetReserve(&small, 1);
    for (uint32_t id = 1; id <= 10; ++id)
        EXPECT_TRUE(IdSetAdd(&small, id));
    ExpectLoadBelowTwoThirds(small);
}

TEST(IdCache, RandomAddsAgreeWithASet) {
    std::mt19937 rng(8);
    IdCache cache;
    std::set<uint32_t> model;
    for (int round = 0; round < 300; ++round) {
        // About two rounds in three add one id; the others add a batch of up to 19 ids plus one
        // repeat.
        if (rng() % 3) {
            uint32_t id = 1 + rng() % 500;
            // Both sides report whether the id was new.
            ASSERT_EQ(IdSetAdd(&cache, id), model.insert(id).second);
        } else {
            std::vector<uint32_t> ids;
            for (uint32_t n = rng() % 20; n; --n)
                ids.push_back(1 + rng() % 500);
            // front() needs a non-empty list, so an empty batch stays empty and tests adding
            // nothing.
            if (!ids.empty())
                ids.push_back(ids.front());  // duplicates collapse
            IdSetAddMany(&cache, (uint32_t)ids.size(), ids.data());
            model.insert(ids.begin(), ids.end());
        }
        ASSERT_EQ(cache.m_count, model.size());
        ExpectLoadBelowTwoThirds(cache);
    }
    // Ids 501 to 600 were never added, so the loop also checks misses.
    for (uint32_t id = 1; id <= 600; ++id)
        ASSERT_EQ(IdSetContains(&cache, id), model.count(id) == 1) << id;
}

TEST(IdCache, AddManyRebuildsOnlyWhenTheLoadWouldReachTwoThirds) {
    IdCache cache;
    IdSetReserve(&cache, 8);  // 16 slots: up to 10 ids stay below two thirds
    const uint32_t ids[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    IdSetAddMany(&cache, 10, ids);
    EXPECT_EQ(cache.m_slots.Count(), 16u);
    // The eleventh id would break the two-thirds rule, so the table doubles before it goes in.
    IdSetAddMany(&cache, 1, ids + 10);
    EXPECT_EQ(cache.m_count, 11u);
    EXPECT_EQ(cache.m_slots.Count(), 32u);
}

TEST(IdCacheDeathTest, ProgramErrorsAreFatal) {
    IdCache cache;
    // 0 marks an empty slot and so can't be an id.
    EXPECT_DEATH(IdSetAdd(&cache, 0), "id");
    IdSetAdd(&cache, 3);
    // Reserving is for an empty cache only; one stored id makes it fatal.
    EXPECT_DEATH(IdSetReserve(&cache, 4), "m_count");
}

}  // namespace
