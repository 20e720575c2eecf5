/*
 * Checks doubly linked lists whose links sit inside the nodes, in two forms: a list with its own
 * terminator that finds the link by offset, and a ring whose nodes point straight at each other.
 * The tests own the nodes, and linking only rewrites pointers. Order is read with Values and,
 * where the back links matter, with ValuesBackwards too, so an operation that repairs just one
 * direction fails. Splicing is driven by a table in which 0 stands for the terminator.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "base/rtl/list.h"

namespace {

struct Node {
    int value;
    double pad;  // keeps the link at a non-zero offset
    TLink link;
    explicit Node(int v = 0) : value(v), pad(0) {}
};

using NodeList = TListDeclare<Node, &Node::link>;

std::vector<int> Values(const NodeList& list) {
    std::vector<int> out;
    for (Node* n = list.Head(); n; n = list.Next(n))
        out.push_back(n->value);
    return out;
}

// Follows the prev links from the tail but inserts at the front, so the result equals Values()
// when both directions agree.
std::vector<int> ValuesBackwards(const NodeList& list) {
    std::vector<int> out;
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        out.insert(out.begin(), n->value);
    return out;
}

TEST(List, EmptyListHasNoEnds) {
    NodeList list;
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // The link lies behind value and pad, so an offset of 0 would mean that the declared member
    // was not taken into account.
    EXPECT_NE(list.m_linkOffset, 0u);
}

TEST(List, LinkAfterAndBeforeWithAndWithoutAnchor) {
    NodeList list;
    Node a(1), b(2), c(3), d(4);
    // A null anchor means the terminator, which closes the list into a circle: after it is the
    // head, before it is the tail.
    list.Link(&a, LIST_LINK_AFTER, nullptr);   // 1
    list.Link(&b, LIST_LINK_BEFORE, nullptr);  // 1 2
    list.Link(&c, LIST_LINK_AFTER, nullptr);   // 3 1 2
    list.Link(&d, LIST_LINK_BEFORE, &a);       // 3 4 1 2
    EXPECT_EQ(Values(list), (std::vector<int>{3, 4, 1, 2}));
    EXPECT_EQ(ValuesBackwards(list), Values(list));
    // Node c is still linked at the head here. Link takes it out of its old place first, so
    // callers need no separate unlink to move a node.
    list.Link(&c, LIST_LINK_AFTER, &b);  // moves: 4 1 2 3
    EXPECT_EQ(Values(list), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_EQ(ValuesBackwards(list), Values(list));
}

TEST(List, UnlinkNeedsNoListAndLeavesLinkAlone) {
    NodeList list;
    Node a(1), b(2), c(3);
    list.LinkTail(&a);
    list.LinkTail(&b);
    list.LinkTail(&c);
    // The link alone is enough, because its neighbours are patched through its own pointers. The
    // list object is not passed.
    ListUnlink(&b.link);
    EXPECT_FALSE(b.link.IsLinked());
    EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
    ListUnlink(&b.link);  // unlinked twice: unchanged
    ListUnlink(&a.link);
    ListUnlink(&c.link);
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
}

TEST(List, NodeRemovesItselfWhenDestroyed) {
    NodeList list;
    Node a(1);
    {
        Node b(2);
        list.LinkTail(&a);
        list.LinkTail(&b);
    }
    // Node b left its scope while linked. Its destruction must have joined a to the terminator
    // again, or this walk would step into a dead object.
    EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

TEST(List, UnlinkAllEmptiesWithoutFreeing) {
    NodeList list;
    Node a(1), b(2);
    list.LinkTail(&a);
    list.LinkTail(&b);
    list.UnlinkAll();
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_FALSE(a.link.IsLinked());
    EXPECT_FALSE(b.link.IsLinked());
    list.LinkTail(&b);
    EXPECT_EQ(Values(list), (std::vector<int>{2}));
}

// One row of the splice table. The bounds are exclusive: after 2 and before 4 moves just node 3,
// which lands before 13 to give 11 12 3 13, and the call returns node 4.
struct SpliceCase {
    int after, before;  // source bounds by value, 0 = terminator
    uint32_t linkType;
    int destNode;  // 0 = terminator
    std::vector<int> source, dest;
    int returned;  // value of the node returned, 0 = none
};

class ListSpliceTest : public testing::TestWithParam<SpliceCase> {};

TEST_P(ListSpliceTest, MovesTheRunBetweenBounds) {
    const SpliceCase& c = GetParam();
    // A deque does not relocate its elements when it grows at the end, so nodes with embedded
    // links can be built in place and keep their addresses.
    std::deque<Node> nodes;
    NodeList src, dst;
    for (int i = 1; i <= 5; ++i) {
        nodes.emplace_back(i);
    }
    for (int i = 11; i <= 13; ++i) {
        nodes.emplace_back(i);
    }
    // Yields null for 0, which turns the table's terminator marker into the null that ListSplice
    // expects.
    auto find = [&](int v) -> Node* {
        for (Node& n : nodes)
            if (n.value == v)
                return &n;
        return nullptr;
    };
    for (int i = 1; i <= 5; ++i)
        src.LinkTail(find(i));
    for (int i = 11; i <= 13; ++i)
        dst.LinkTail(find(i));
    void* next = ListSplice(&dst, &src, find(c.after), find(c.before), c.linkType, find(c.destNode));
    EXPECT_EQ(Values(src), c.source);
    EXPECT_EQ(Values(dst), c.dest);
    EXPECT_EQ(ValuesBackwards(src), c.source);
    EXPECT_EQ(ValuesBackwards(dst), c.dest);
    // The result is the node at the "before" bound, as a node address and not a link address, or
    // null when that bound is the terminator.
    EXPECT_EQ(next, find(c.returned));
    // The lists were declared after the nodes and are destroyed before them, so they are emptied
    // while both still exist.
    src.UnlinkAll();
    dst.UnlinkAll();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSpliceTest,
    testing::Values(
        // Whole list to the destination's end.
        SpliceCase{0, 0, LIST_LINK_BEFORE, 0, {}, {11, 12, 13, 1, 2, 3, 4, 5}, 0},
        // Whole list to the destination's head.
        SpliceCase{0, 0, LIST_LINK_AFTER, 0, {}, {1, 2, 3, 4, 5, 11, 12, 13}, 0},
        // Middle run after a destination node.
        SpliceCase{1, 5, LIST_LINK_AFTER, 11, {1, 5}, {11, 2, 3, 4, 12, 13}, 5},
        // Middle run before a destination node.
        SpliceCase{2, 4, LIST_LINK_BEFORE, 13, {1, 2, 4, 5}, {11, 12, 3, 13}, 4},
        // Tail run from a node to the terminator.
        SpliceCase{3, 0, LIST_LINK_BEFORE, 12, {1, 2, 3}, {11, 4, 5, 12, 13}, 0},
        // Adjacent bounds: nothing moves.
        SpliceCase{2, 3, LIST_LINK_AFTER, 0, {1, 2, 3, 4, 5}, {11, 12, 13}, 3}));

TEST(List, SpliceIntoEmptyDestination) {
    NodeList src, dst;
    Node a(1), b(2);
    src.LinkTail(&a);
    src.LinkTail(&b);
    ListSplice(&dst, &src, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
    EXPECT_EQ(Values(dst), (std::vector<int>{1, 2}));
    EXPECT_EQ(src.Head(), nullptr);
    Node c(3);
    // Appending afterwards shows that the destination's tail was set by the splice; a stale tail
    // would put 3 in the wrong place.
    dst.LinkTail(&c);
    EXPECT_EQ(ValuesBackwards(dst), (std::vector<int>{1, 2, 3}));
}

struct RingNode {
    int value;
    TRingLink<RingNode> ring;
};

TEST(Ring, SetOwnerAndDissolve) {
    RingNode a{1, {}}, b{2, {}}, c{3, {}};
    // The ring starts as a alone, and the inserts then make it a, b, c and back to a. There is no
    // head, so a call may start from whichever node is at hand.
    RingInit<RingNode, &RingNode::ring>(&a);
    RingInsertAfter<RingNode, &RingNode::ring>(&a, &b);
    RingInsertAfter<RingNode, &RingNode::ring>(&b, &c);
    int owner = 0;
    // Starting at b must still reach a and c, so the owner is written around the whole ring.
    RingSetOwner<RingNode, &RingNode::ring>(&b, &owner);
    EXPECT_EQ(a.ring.m_owner, &owner);
    EXPECT_EQ(c.ring.m_owner, &owner);
    EXPECT_EQ(a.ring.m_next, &b);
    EXPECT_EQ(c.ring.m_next, &a);
    EXPECT_EQ(a.ring.m_prev, &c);
    // Dissolving leaves three rings of one: nodes point at themselves, not at null, and the owner
    // is cleared.
    RingDissolve<RingNode, &RingNode::ring>(&a);
    for (RingNode* n : {&a, &b, &c}) {
        EXPECT_EQ(n->ring.m_next, n);
        EXPECT_EQ(n->ring.m_prev, n);
        EXPECT_EQ(n->ring.m_owner, nullptr);
    }
}

using ListDeathTest = testing::Test;

TEST(ListDeathTest, MisuseIsFatal) {
    // EXPECT_EXIT pins the exit code to 1 as well as the message. A plain TList has no link offset
    // set, so the first link attempt must stop here.
    EXPECT_EXIT(
        {
            TList<Node> list;
            Node a;
            list.LinkTail(&a);
        },
        testing::ExitedWithCode(1), "m_linkOffset != LINK_OFFSET_UNINIT");
    EXPECT_EXIT(
        {
            NodeList list;
            Node a;
            list.Link(&a, 3, nullptr);
        },
        testing::ExitedWithCode(1), "linkType == LIST_LINK_AFTER");
    // A node cannot be its own anchor, since it is taken out of the list before it is placed
    // beside the anchor.
    EXPECT_EXIT(
        {
            NodeList list;
            Node a;
            list.LinkTail(&a);
            list.Link(&a, LIST_LINK_AFTER, &a);
        },
        testing::ExitedWithCode(1), "node != existingNode");
    EXPECT_EXIT(
        {
            NodeList list;
            Node a;
            list.LinkTail(&a);
            ListSplice(&list, &list, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
        },
        testing::ExitedWithCode(1), "sourceTerminator != &m_terminator");
    EXPECT_EXIT(
        {
            NodeList list;
            Node a;
            list.LinkTail(&a);
            list.Next(nullptr);
        },
        testing::ExitedWithCode(1), "node");
}

}  // namespace
