/*
 * Tests a doubly linked list of tagged entries whose storage comes from chunks of growing size.
 * Adding links an entry at the tail or after a given one, and removing returns the following entry
 * and frees the slot for reuse. Lists must be emptied before Destroy, which asserts this, so the
 * tests remove the entries first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/taglist.h"

namespace {

using List = TTagList<uintptr_t>;

std::vector<uintptr_t> Tags(const List& list) {
    std::vector<uintptr_t> out;
    const List::Entry* prev = nullptr;
    // Walking forward while checking each back link and the final tail verifies both directions of
    // the chain.
    for (List::Entry* e = list.m_head; e; e = e->m_next) {
        EXPECT_EQ(e->m_prev, prev);
        prev = e;
        out.push_back(e->m_tag);
    }
    EXPECT_EQ(list.m_tail, prev);
    return out;
}

void Empty(List& list) {
    for (List::Entry* e = list.m_head; e;)
        e = list.Remove(e);
}

TEST(TagList, ChunkSizes) {
    // Sizes double from 21 up to a cap: 2688 would become 5376 but is held at 2730. A size below
    // the minimum, such as 5, is raised to 21.
    std::vector<uint32_t> sizes;
    uint32_t size = 0;
    for (int i = 0; i < 10; ++i)
        sizes.push_back(size = TagListNextChunkSize(size));
    EXPECT_EQ(sizes, (std::vector<uint32_t>{21, 42, 84, 168, 336, 672, 1344, 2688, 2730, 2730}));
    EXPECT_EQ(TagListNextChunkSize(5), 21u);
}

TEST(TagList, AddAtTailOrAfterAnEntryAndRemoveYieldsTheNext) {
    List list;
    List::Entry* a = list.Add(1);
    List::Entry* c = list.Add(3);
    list.Add(2, a);
    list.Add(4, c);
    EXPECT_EQ(Tags(list), (std::vector<uintptr_t>{1, 2, 3, 4}));
    EXPECT_EQ(list.Remove(c)->m_tag, 4u);
    EXPECT_EQ(list.Remove(list.m_tail), nullptr);
    EXPECT_EQ(list.Remove(list.m_head)->m_tag, 2u);
    EXPECT_EQ(Tags(list), (std::vector<uintptr_t>{2}));
    Empty(list);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(TagList, EntriesComeFromChunksInAddressOrderAndAreReused) {
    List list;
    List::Entry* first = list.Add(1);
    List::Entry* second = list.Add(2);
    EXPECT_EQ(second, first + 1);
    for (uintptr_t i = 3; i <= 21; ++i)
        list.Add(i);
    EXPECT_EQ(list.m_chunkSize, 21u);
    list.Add(22);  // the first chunk is used up
    EXPECT_EQ(list.m_chunkSize, 42u);
    list.Remove(second);
    // The freed slot is taken before the unused space in the second chunk.
    EXPECT_EQ(list.Add(99), second);
    Empty(list);
    list.Destroy();
    EXPECT_EQ(list.m_chunks, nullptr);
    EXPECT_EQ(list.m_chunkSize, 0u);
}

TEST(TagList, ManyEntries) {
    List list;
    // The first eight chunk sizes add up to 5355, so 6000 entries also need one of the capped
    // size.
    for (uintptr_t i = 0; i < 6000; ++i)
        list.Add(i);
    std::vector<uintptr_t> tags = Tags(list);
    ASSERT_EQ(tags.size(), 6000u);
    EXPECT_EQ(tags[5999], 5999u);
    Empty(list);
}

TEST(TagListDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(
        {
            List list;
            list.Add(1);
            list.Destroy();
        },
        "!m_head");
    List list;
    EXPECT_DEATH(list.Remove(nullptr), "iterator.m_ptr");
}

}  // namespace
