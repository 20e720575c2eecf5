#include "base/rtl/btree.h"

#include "base/rtl/mem.h"

namespace {

using Node = CBTree::Node;

// The first position whose record the key orders before: equal records stay
// on the left, so the key goes after them.
uint32_t UpperBound(const Node* node, const void* key, FBTreeCompare compare, void* user) {
    uint32_t lo = 0, hi = node->m_count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (compare(key, node->m_records[mid], user) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The first position whose record the key does not order after.
uint32_t LowerBound(const Node* node, const void* key, FBTreeCompare compare, void* user) {
    uint32_t lo = 0, hi = node->m_count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (compare(key, node->m_records[mid], user) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The search rule in one node: the last record that is not greater than the
// key. True with its position when it is equal; otherwise false with the
// child to descend into.
bool SearchNode(const Node* node, const void* key, FBTreeCompare compare, void* user, uint32_t* position) {
    uint32_t j = UpperBound(node, key, compare, user);
    if (j && !compare(key, node->m_records[j - 1], user)) {
        *position = j - 1;
        return true;
    }
    *position = j;
    return false;
}

void MoveRecords(void** dest, void* const* source, uint32_t count) {
    MemMove(dest, source, count * sizeof(void*));
}

void MoveChildren(Node** dest, Node* const* source, uint32_t count) {
    MemMove(dest, source, count * sizeof(Node*));
}

}  // namespace

void CBTree::Create(FBTreeCompare compare, uint32_t recordSize) {
    ASSERT(compare);
    ASSERT(recordSize);
    Destroy();
    m_compare = compare;
    m_recordSize = recordSize;
}

CBTree::Node* CBTree::NewNode(bool leaf) {
    Node* node = static_cast<Node*>(MEMALLOC(sizeof(Node), 0));
    node->m_count = 0;
    node->m_leaf = leaf;
    return node;
}

void CBTree::FreeSubtree(Node* node) {
    if (!node->m_leaf) {
        for (uint32_t i = 0; i <= node->m_count; ++i)
            FreeSubtree(node->m_children[i]);
    }
    for (uint32_t i = 0; i < node->m_count; ++i)
        PoolFree(&m_pool, node->m_records[i]);
    MemFree(node);
}

void CBTree::Insert(const void* record) {
    ASSERT(!m_iterators);
    ASSERT(m_compare);
    void* copy = PoolAlloc(&m_pool, m_recordSize, "BTreeSpare");
    MemCopy(copy, record, m_recordSize);
    if (!m_root) {
        m_root = NewNode(true);
        m_root->m_records[0] = copy;
        m_root->m_count = 1;
        return;
    }
    void* up;
    Node* right = InsertInto(m_root, copy, &up);
    if (right) {
        Node* root = NewNode(false);
        root->m_records[0] = up;
        root->m_children[0] = m_root;
        root->m_children[1] = right;
        root->m_count = 1;
        m_root = root;
    }
}

// Inserts into the subtree of `node`. When the node splits, returns the new
// right half and the record that moves up into the parent.
CBTree::Node* CBTree::InsertInto(Node* node, void* record, void** up) {
    uint32_t j = UpperBound(node, record, m_compare, nullptr);
    if (node->m_leaf)
        return InsertAt(node, j, record, nullptr, up);
    void* raised;
    Node* right = InsertInto(node->m_children[j], record, &raised);
    if (!right)
        return nullptr;
    return InsertAt(node, j, raised, right, up);
}

// Puts the record at `position` with `right` as the child after it (inner
// nodes). A full node splits into two halves of 8 records around the middle
// record, which goes up.
CBTree::Node* CBTree::InsertAt(Node* node, uint32_t position, void* record, Node* right, void** up) {
    uint32_t count = node->m_count;
    if (count < MAX_RECORDS) {
        MoveRecords(node->m_records + position + 1, node->m_records + position, count - position);
        node->m_records[position] = record;
        if (!node->m_leaf) {
            MoveChildren(node->m_children + position + 2, node->m_children + position + 1, count - position);
            node->m_children[position + 1] = right;
        }
        node->m_count = count + 1;
        return nullptr;
    }

    void* records[MAX_RECORDS + 1];
    Node* children[MAX_RECORDS + 2];
    MoveRecords(records, node->m_records, position);
    records[position] = record;
    MoveRecords(records + position + 1, node->m_records + position, count - position);
    if (!node->m_leaf) {
        MoveChildren(children, node->m_children, position + 1);
        children[position + 1] = right;
        MoveChildren(children + position + 2, node->m_children + position + 1, count - position);
    }

    Node* half = NewNode(node->m_leaf);
    MoveRecords(node->m_records, records, MIN_RECORDS);
    *up = records[MIN_RECORDS];
    MoveRecords(half->m_records, records + MIN_RECORDS + 1, MIN_RECORDS);
    if (!node->m_leaf) {
        MoveChildren(node->m_children, children, MIN_RECORDS + 1);
        MoveChildren(half->m_children, children + MIN_RECORDS + 1, MIN_RECORDS + 1);
    }
    node->m_count = MIN_RECORDS;
    half->m_count = MIN_RECORDS;
    return half;
}

const void* CBTree::Find(const void* key, FBTreeCompare compare, void* user) const {
    const Node* node = m_root;
    while (node) {
        uint32_t position;
        if (SearchNode(node, key, compare, user, &position))
            return node->m_records[position];
        node = node->m_leaf ? nullptr : node->m_children[position];
    }
    return nullptr;
}

const void* CBTree::FindFirstAtLeast(const void* key, FBTreeCompare compare, void* user) const {
    // The deepest candidate is the first in order: a child holds the records
    // between its parent's neighbours.
    const void* best = nullptr;
    for (const Node* node = m_root; node;) {
        uint32_t j = LowerBound(node, key, compare, user);
        if (j < node->m_count)
            best = node->m_records[j];
        node = node->m_leaf ? nullptr : node->m_children[j];
    }
    return best;
}

const void* CBTree::FindLastBelow(const void* key, FBTreeCompare compare, void* user) const {
    const void* best = nullptr;
    for (const Node* node = m_root; node;) {
        uint32_t j = LowerBound(node, key, compare, user);
        if (j)
            best = node->m_records[j - 1];
        node = node->m_leaf ? nullptr : node->m_children[j];
    }
    return best;
}

bool CBTree::Delete(const void* key) {
    ASSERT(!m_iterators);
    if (!m_root)
        return false;
    void* record = RemoveKey(m_root, key);
    if (!record)
        return false;
    PoolFree(&m_pool, record);
    if (!m_root->m_count) {
        Node* empty = m_root;
        m_root = empty->m_leaf ? nullptr : empty->m_children[0];
        MemFree(empty);
    }
    return true;
}

// Removes the first record found equal to the key from the subtree and
// returns it (null when there is none). A record in an inner node gives its
// place to its successor, which leaves the leftmost leaf of the next child.
void* CBTree::RemoveKey(Node* node, const void* key) {
    uint32_t position;
    if (SearchNode(node, key, m_compare, nullptr, &position)) {
        void* record = node->m_records[position];
        if (node->m_leaf) {
            MoveRecords(node->m_records + position, node->m_records + position + 1, node->m_count - position - 1);
            --node->m_count;
        } else {
            node->m_records[position] = RemoveFirst(node->m_children[position + 1]);
            Repair(node, position + 1);
        }
        return record;
    }
    if (node->m_leaf)
        return nullptr;
    void* record = RemoveKey(node->m_children[position], key);
    if (record)
        Repair(node, position);
    return record;
}

void* CBTree::RemoveFirst(Node* node) {
    if (node->m_leaf) {
        void* record = node->m_records[0];
        MoveRecords(node->m_records, node->m_records + 1, node->m_count - 1);
        --node->m_count;
        return record;
    }
    void* record = RemoveFirst(node->m_children[0]);
    Repair(node, 0);
    return record;
}

// Refills a child left with fewer than 8 records from a neighbour: merging
// when the neighbour holds exactly 8, borrowing one record otherwise.
void CBTree::Repair(Node* parent, uint32_t child) {
    Node** children = parent->m_children;
    if (children[child]->m_count >= MIN_RECORDS)
        return;
    if (child == 0) {
        if (children[1]->m_count == MIN_RECORDS)
            Merge(parent, 0);
        else
            BorrowFromRight(parent, 0);
    } else if (child == parent->m_count || children[child - 1]->m_count > MIN_RECORDS) {
        if (children[child - 1]->m_count == MIN_RECORDS)
            Merge(parent, child - 1);
        else
            BorrowFromLeft(parent, child);
    } else if (children[child + 1]->m_count == MIN_RECORDS) {
        Merge(parent, child - 1);
    } else {
        BorrowFromRight(parent, child);
    }
}

// Joins child left + 1 and the separator between them into child left.
void CBTree::Merge(Node* parent, uint32_t left) {
    Node* a = parent->m_children[left];
    Node* b = parent->m_children[left + 1];
    ASSERT(a->m_count + 1 + b->m_count <= MAX_RECORDS);
    a->m_records[a->m_count] = parent->m_records[left];
    MoveRecords(a->m_records + a->m_count + 1, b->m_records, b->m_count);
    if (!a->m_leaf)
        MoveChildren(a->m_children + a->m_count + 1, b->m_children, b->m_count + 1);
    a->m_count += 1 + b->m_count;
    MemFree(b);

    uint32_t count = parent->m_count;
    MoveRecords(parent->m_records + left, parent->m_records + left + 1, count - left - 1);
    MoveChildren(parent->m_children + left + 1, parent->m_children + left + 2, count - left - 1);
    parent->m_count = count - 1;
}

// The left sibling's last record goes up, the separator comes down to the
// front of the child, and the sibling's last child moves with it.
void CBTree::BorrowFromLeft(Node* parent, uint32_t child) {
    Node* a = parent->m_children[child - 1];
    Node* c = parent->m_children[child];
    MoveRecords(c->m_records + 1, c->m_records, c->m_count);
    c->m_records[0] = parent->m_records[child - 1];
    if (!c->m_leaf) {
        MoveChildren(c->m_children + 1, c->m_children, c->m_count + 1);
        c->m_children[0] = a->m_children[a->m_count];
    }
    ++c->m_count;
    parent->m_records[child - 1] = a->m_records[a->m_count - 1];
    --a->m_count;
}

// The right sibling's first record goes up, the separator comes down to the
// end of the child, and the sibling's first child moves with it.
void CBTree::BorrowFromRight(Node* parent, uint32_t child) {
    Node* c = parent->m_children[child];
    Node* b = parent->m_children[child + 1];
    c->m_records[c->m_count] = parent->m_records[child];
    if (!c->m_leaf)
        c->m_children[c->m_count + 1] = b->m_children[0];
    ++c->m_count;
    parent->m_records[child] = b->m_records[0];
    MoveRecords(b->m_records, b->m_records + 1, b->m_count - 1);
    if (!b->m_leaf)
        MoveChildren(b->m_children, b->m_children + 1, b->m_count);
    --b->m_count;
}

void CBTree::Clear() {
    ASSERT(!m_iterators);
    if (m_root)
        FreeSubtree(m_root);
    m_root = nullptr;
}

void CBTree::Destroy() {
    Clear();
    PoolDestroy(&m_pool);
}

void CBTree::CIterator::DescendRight(const Node* node) {
    for (;;) {
        ASSERT(m_depth < MAX_DEPTH);
        m_stack[m_depth++] = {node, node->m_count};
        if (node->m_leaf)
            return;
        node = node->m_children[node->m_count];
    }
}

const void* CBTree::CIterator::Next() {
    if (m_done)
        return nullptr;
    if (!m_attached) {
        if (!m_tree->m_root) {
            m_done = true;
            return nullptr;
        }
        m_attached = true;
        ++m_tree->m_iterators;
        m_depth = 0;
        DescendRight(m_tree->m_root);
    }
    while (m_depth) {
        Frame& frame = m_stack[m_depth - 1];
        if (frame.position) {
            uint32_t i = --frame.position;
            const Node* node = frame.node;
            // Next come the records of the child before this one.
            if (!node->m_leaf)
                DescendRight(node->m_children[i]);
            return node->m_records[i];
        }
        --m_depth;
    }
    Reset();
    m_done = true;
    return nullptr;
}

void CBTree::CIterator::Reset() {
    if (m_attached) {
        ASSERT(m_tree->m_iterators);
        --m_tree->m_iterators;
        m_attached = false;
    }
    m_depth = 0;
    m_done = false;
}
