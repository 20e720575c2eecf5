/*
 * Keeps a list of statements as a randomly balanced binary tree in which a node's position, not a
 * key, decides its place. Inserting and erasing cut the tree at a rank with Split and join the
 * pieces again with Merge, while random priorities keep the expected depth logarithmic. Nodes also
 * carry the size and the latest time of their subtree, which rank look-ups and the search for a
 * later statement use to skip whole branches. Whatever changes a child link must therefore call
 * Update on that node, children first.
 */
#include "cinematic/cinepending.h"

#include <algorithm>

#include "base/rtl/rtlassert.h"

struct CinePendingQueue::Node {
    CinePendingStatement value;
    uint32_t priority;
    size_t size;
    float latest;
    Node* left;
    Node* right;
};

CinePendingQueue::~CinePendingQueue() {
    Free(m_root);
}

size_t CinePendingQueue::SizeOf(const Node* n) {
    return n ? n->size : 0;
}

void CinePendingQueue::Update(Node* n) {
    n->size = 1 + SizeOf(n->left) + SizeOf(n->right);
    n->latest = n->value.time;
    if (n->left && n->left->latest > n->latest)
        n->latest = n->left->latest;
    if (n->right && n->right->latest > n->latest)
        n->latest = n->right->latest;
}

// Puts the first `count` nodes in *left and the rest in *right, order kept. With two nodes in the
// left branch and a count of 3, the root goes left and its right branch is split at 0.
void CinePendingQueue::Split(Node* n, size_t count, Node** left, Node** right) {
    if (!n) {
        *left = *right = nullptr;
        return;
    }
    if (SizeOf(n->left) >= count) {
        Split(n->left, count, left, &n->left);
        *right = n;
    } else {
        Split(n->right, count - SizeOf(n->left) - 1, &n->right, right);
        *left = n;
    }
    Update(n);
}

// Expects the whole of `a` to come before `b` in the list. The higher priority becomes the root,
// which keeps the tree balanced.
CinePendingQueue::Node* CinePendingQueue::Merge(Node* a, Node* b) {
    if (!a || !b)
        return a ? a : b;
    if (a->priority > b->priority) {
        a->right = Merge(a->right, b);
        Update(a);
        return a;
    }
    b->left = Merge(a, b->left);
    Update(b);
    return b;
}

void CinePendingQueue::Free(Node* n) {
    // Iterative on the right spine: a long list must not use a deep stack.
    while (n) {
        Free(n->left);
        Node* right = n->right;
        delete n;
        n = right;
    }
}

// `base` is the number of list nodes before this subtree. For times 1, 5, 3 and a time of 3,
// searched from 0, the result is rank 1; an equal time is not later.
size_t CinePendingQueue::Find(const Node* n, size_t from, float time, size_t base) {
    if (!n || !(n->latest > time))
        return SIZE_MAX;
    const size_t here = base + SizeOf(n->left);
    if (from < here) {
        const size_t found = Find(n->left, from, time, base);
        if (found != SIZE_MAX)
            return found;
    }
    if (here >= from && n->value.time > time)
        return here;
    return Find(n->right, from, time, here + 1);
}

void CinePendingQueue::Collect(const Node* n, std::vector<CinePendingStatement>* out) {
    if (!n)
        return;
    Collect(n->left, out);
    out->push_back(n->value);
    Collect(n->right, out);
}

size_t CinePendingQueue::Size() const {
    return SizeOf(m_root);
}

const CinePendingStatement& CinePendingQueue::At(size_t rank) const {
    ASSERT(rank < Size());
    const Node* n = m_root;
    for (;;) {
        const size_t left = SizeOf(n->left);
        if (rank == left)
            return n->value;
        if (rank < left) {
            n = n->left;
        } else {
            // Skips the left branch and this node, making the rank relative to the right branch.
            rank -= left + 1;
            n = n->right;
        }
    }
}

void CinePendingQueue::PushBack(const CinePendingStatement& node) {
    Insert(Size(), node);
}

size_t CinePendingQueue::FindLater(size_t from, float time) const {
    const size_t found = Find(m_root, from, time, 0);
    return found == SIZE_MAX ? Size() : found;
}

void CinePendingQueue::Insert(size_t rank, const CinePendingStatement& node) {
    ASSERT(rank <= Size());
    // xorshift: priorities only need to be spread, not secret.
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    Node* added = new Node{node, m_seed, 1, node.time, nullptr, nullptr};
    Node *left, *right;
    Split(m_root, rank, &left, &right);
    m_root = Merge(Merge(left, added), right);
}

void CinePendingQueue::Erase(size_t rank) {
    ASSERT(rank < Size());
    Node *left, *middle, *right;
    Split(m_root, rank, &left, &right);
    // Split takes its input by value, so `right` can be both the tree to cut and the place for the
    // remainder.
    Split(right, 1, &middle, &right);
    delete middle;
    m_root = Merge(left, right);
}

void CinePendingQueue::Clear() {
    Free(m_root);
    m_root = nullptr;
}

std::vector<CinePendingStatement> CinePendingQueue::ToVector() const {
    std::vector<CinePendingStatement> out;
    out.reserve(Size());
    Collect(m_root, &out);
    return out;
}
