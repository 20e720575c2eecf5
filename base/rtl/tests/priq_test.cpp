/*
 * Checks an intrusive priority queue: each node embeds its priority object, which records the
 * queue and index it is linked at, and the queue finds it through a member pointer. Tests add
 * nodes, then compare either the exact heap layout or the order in which they are dequeued. The
 * queue stores plain pointers, so each test declares it before its nodes; nodes still linked are
 * then destroyed first and can unlink from a live queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "base/rtl/priq.h"

namespace {

struct Timer {
    int id;
    CPriorityTime pri;
    Timer(int i, uint32_t time) : id(i) { pri.m_time = time; }
};
using TimerQueue = TPriQueueDeclare<Timer, CPriorityTime, &Timer::pri>;

struct Ctx {
    int id;
    CPriorityTimeSeq pri;
    Ctx(int i, uint32_t time, uint32_t seq) : id(i) {
        pri.m_time = time;
        pri.m_sequence = seq;
    }
};

struct PathNode {
    int id;
    CPriorityFloat pri;
    PathNode(int i, float cost) : id(i) { pri.m_priority = cost; }
};

// Every node knows its queue and index, and no child orders before its parent.
template <class Q>
void ExpectHeap(const Q& q) {
    for (uint32_t i = 0; i < q.Count(); ++i) {
        TPriority* p = q.PriorityOf(q[i]);
        ASSERT_EQ(p->m_queue, &q);
        ASSERT_EQ(p->m_index, i);
        // The root has no parent, and with i unsigned (0 - 1) / 2 would index far past the end.
        // The test is strict, so a child equal to its parent is allowed.
        if (i) {
            ASSERT_FALSE(p->IsPriorityHigher(q.PriorityOf(q[(i - 1) / 2]))) << i;
        }
    }
}

template <class Q>
std::vector<int> Drain(Q& q) {
    std::vector<int> out;
    while (auto* node = q.Dequeue())
        out.push_back(node->id);
    return out;
}

TEST(PriQueue, MatchesASortUnderRandomAddsAndRemoves) {
    TimerQueue q;
    std::mt19937 rng(3);
    std::vector<std::unique_ptr<Timer>> nodes;
    for (int i = 0; i < 400; ++i) {
        nodes.push_back(std::make_unique<Timer>(i, rng() % 1000));
        q.Add(nodes.back().get());
    }
    // Remove a third from arbitrary positions, including by destruction.
    for (int i = 0; i < 130; ++i) {
        size_t k = rng() % nodes.size();
        // Odd rounds unlink the node before destroying it; even rounds destroy it while linked, so
        // its priority's destructor has to take it out of the heap. The node's own m_index says
        // where it sits, and later removals depend on it being kept up to date.
        if (i % 2)
            q.Remove(nodes[k]->pri.m_index);
        nodes.erase(nodes.begin() + k);
        ExpectHeap(q);
    }
    std::vector<uint32_t> expected, got;
    // Only times are compared, since they are drawn from 0 to 999 and nodes with equal times have
    // no promised order.
    for (auto& n : nodes)
        if (n->pri.IsLinked())
            expected.push_back(n->pri.m_time);
    std::sort(expected.begin(), expected.end());
    while (Timer* t = q.Dequeue()) {
        got.push_back(t->pri.m_time);
        EXPECT_FALSE(t->pri.IsLinked());
    }
    EXPECT_EQ(got, expected);
}

TEST(PriQueue, RootRemovalPromotesTheLeftChildOnATie) {
    TimerQueue q;
    Timer root(0, 1), left(1, 5), right(2, 5), last(3, 9);
    for (Timer* t : {&root, &left, &right, &last})
        q.Add(t);
    ASSERT_EQ(q[1], &left);
    ASSERT_EQ(q[2], &right);
    // The u suffix selects the index overload; a plain 0 could also convert to a null node
    // pointer. The left child fills the root, and the last node drops into index 1, which that
    // leaves empty.
    q.Remove(0u);
    EXPECT_EQ(q.Root(), &left);
    EXPECT_EQ(q[1], &last);
    EXPECT_EQ(q[2], &right);
    ExpectHeap(q);
}

TEST(PriQueue, EqualKeysDoNotRiseAndLastRemovalDoesNotSift) {
    TimerQueue q;
    Timer a(0, 5), b(1, 5), c(2, 7);
    q.Add(&a);
    EXPECT_EQ(q.Add(&b), 1u);  // an equal key stays below its parent
    EXPECT_EQ(q.Add(&c), 2u);
    q.Remove(2u);
    EXPECT_EQ(q[0], &a);
    EXPECT_EQ(q[1], &b);
    EXPECT_FALSE(c.pri.IsLinked());
    // A detached node's index is 0, which is also the root's, so only IsLinked tells the two
    // apart.
    EXPECT_EQ(c.pri.m_index, 0u);
}

TEST(PriQueue, DueTimesAcrossTheClockWrapOrderCorrectly) {
    TimerQueue q;
    // Times compare by wrapped difference: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32, so a comes after
    // b although its number is smaller.
    Timer a(0, 0x10), b(1, 0xFFFFFFF0), c(2, 0xFFFFFF00), d(3, 0x7FFFFF00);
    for (Timer* t : {&a, &b, &c, &d})
        q.Add(t);
    // Relative to 0xFFFFFF00, the last one is "due" far later.
    EXPECT_EQ(Drain(q), (std::vector<int>{2, 1, 0, 3}));
}

TEST(PriQueue, ContextsOrderByTimeThenSequence) {
    TPriQueueDeclare<Ctx, CPriorityTimeSeq, &Ctx::pri> q;
    Ctx a(0, 100, 0xFFFFFFFF), b(1, 100, 1), c(2, 99, 50), d(3, 100, 0xFFFFFFFE);
    for (Ctx* x : {&a, &b, &c, &d})
        q.Add(x);
    // Sequence numbers wrap too: 0xFFFFFFFE, 0xFFFFFFFF, then 1.
    EXPECT_EQ(Drain(q), (std::vector<int>{2, 3, 0, 1}));
}

TEST(PriQueue, FloatCostsLargerFirst) {
    TPriQueueDeclare<PathNode, CPriorityFloat, &PathNode::pri> q(64);
    PathNode a(0, -3.5f), b(1, 2.0f), c(2, -0.5f);
    for (PathNode* x : {&a, &b, &c})
        q.Add(x);
    // Floats order the opposite way to times: the largest value leaves first, so -0.5 comes before
    // -3.5.
    EXPECT_EQ(Drain(q), (std::vector<int>{1, 2, 0}));
}

TEST(PriQueue, ChangeKeyAndClearDetach) {
    TimerQueue q;
    Timer a(0, 10), b(1, 20), c(2, 30);
    for (Timer* t : {&a, &b, &c})
        q.Add(t);
    // A key may change only while its node is unlinked. Nothing tells the queue about a write to
    // m_time, so a linked node would stay where its old key had put it.
    q.Remove(&c);
    c.pri.m_time = 5;
    q.Add(&c);
    EXPECT_EQ(q.Root(), &c);
    q.Clear();
    EXPECT_EQ(q.Count(), 0u);
    EXPECT_EQ(q.Root(), nullptr);
    for (Timer* t : {&a, &b, &c})
        EXPECT_FALSE(t->pri.IsLinked());
    q.Add(&a);  // reusable
    EXPECT_EQ(q.Root(), &a);
}

TEST(PriQueueDeathTest, MisuseIsFatal) {
    TimerQueue q;
    Timer a(0, 1);
    q.Add(&a);
    EXPECT_DEATH(q.Add(&a), "!priority->IsLinked\\(\\)");
    EXPECT_DEATH(q.Remove(1u), "index < m_count");
    EXPECT_DEATH(q.SetLinkOffset(0), "m_linkOffset == LINK_OFFSET_UNINIT");
    TPriQueue<Timer> unset;
    // The timer is still linked in q, so this message also shows that the offset is checked before
    // the link, which cannot be found without it.
    EXPECT_DEATH(unset.Add(&a), "m_linkOffset != LINK_OFFSET_UNINIT");
}

}  // namespace
