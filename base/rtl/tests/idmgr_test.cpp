/*
 * Pins down how TIdMgr hands out ids: a new manager counts up from 1, freed ids are taken from a
 * stack before the array grows, and id 0 is accepted by Get and Validate but names no object. Null
 * objects and bad ids passed to Get or Free must end the process with the failed check's text.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/idmgr.h"

namespace {

TEST(IdMgr, IdsStartAtOneAndAreReusedLastFreedFirst) {
    TIdMgr<int> ids;
    int objects[6] = {};
    std::vector<uint32_t> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(ids.New(&objects[i]));
    EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    ids.Free(3);
    ids.Free(5);
    EXPECT_FALSE(ids.Validate(3));
    EXPECT_EQ(ids.New(&objects[5]), 5u);
    EXPECT_EQ(ids.New(&objects[2]), 3u);
    EXPECT_EQ(ids.New(&objects[0]), 6u);  // free stack empty: the array grows
    EXPECT_EQ(ids.Get(5), &objects[5]);
    EXPECT_EQ(ids.Get(3), &objects[2]);
    // Six ids are live and slot 0 counts as well, which makes 7.
    EXPECT_EQ(ids.m_refArray.Count(), 7u);
}

TEST(IdMgr, IdZeroNamesNothing) {
    TIdMgr<int> ids;
    EXPECT_EQ(ids.Get(0), nullptr);
    EXPECT_FALSE(ids.Validate(0));
    EXPECT_FALSE(ids.Validate(1));
    int x = 0;
    EXPECT_EQ(ids.New(&x), 1u);
    EXPECT_TRUE(ids.Validate(1));
    EXPECT_FALSE(ids.Validate(0xFFFFFFFF));
}

TEST(IdMgrDeathTest, MisuseIsFatal) {
    TIdMgr<int> ids;
    int x = 0;
    uint32_t id = ids.New(&x);
    EXPECT_DEATH(ids.Get(9), "index < m_refArray.Count\\(\\)");
    EXPECT_DEATH(ids.New(nullptr), "object");
    ids.Free(id);
    // A freed id is still within the array, so the empty slot stops it rather than the range
    // check.
    EXPECT_DEATH(ids.Get(id), "!index \\|\\| m_refArray\\[index\\]");
    EXPECT_DEATH(ids.Free(id), "m_refArray\\[index\\]");
    EXPECT_DEATH(ids.Free(7), "index < m_refArray.Count\\(\\)");
}

}  // namespace
