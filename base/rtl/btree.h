// CBTree: an in-memory B-tree of fixed-size records. The tree copies each
// record into a block of its own pool and keeps them ordered by its compare
// function; equal records are all kept, later ones after earlier ones. Nodes
// hold 8 to 16 records (the root 1 to 16) and every leaf lies at one depth.
#pragma once

#include <cstdint>

#include "base/rtl/pool.h"

// Negative when a orders before b, zero when equal, positive after.
using FBTreeCompare = int (*)(const void* a, const void* b, void* user);

class CBTree {
public:
    static constexpr uint32_t MAX_RECORDS = 16;
    static constexpr uint32_t MIN_RECORDS = 8;
    // Deeper than any tree that fits in memory with nodes at least half full.
    static constexpr uint32_t MAX_DEPTH = 16;

    struct Node {
        uint32_t m_count;
        bool m_leaf;
        void* m_records[MAX_RECORDS];
        Node* m_children[MAX_RECORDS + 1];  // inner nodes: child j lies between records j - 1 and j
    };

    // Yields the records from the last to the first. While it walks, the
    // tree must not change.
    class CIterator {
    public:
        explicit CIterator(CBTree* tree) : m_tree(tree) {}
        ~CIterator() { Reset(); }
        CIterator(const CIterator&) = delete;
        CIterator& operator=(const CIterator&) = delete;

        // The next record going backwards; null (and detached) after the first.
        const void* Next();
        // Detaches; the next call of Next starts over at the last record.
        void Reset();

    private:
        struct Frame {
            const Node* node;
            uint32_t position;  // records still to yield in the node, or children still to visit
        };
        void DescendRight(const Node* node);

        CBTree* m_tree;
        Frame m_stack[MAX_DEPTH];
        uint32_t m_depth = 0;
        bool m_attached = false;
        bool m_done = false;
    };

    CBTree() = default;
    CBTree(FBTreeCompare compare, uint32_t recordSize) { Create(compare, recordSize); }
    ~CBTree() { Destroy(); }
    CBTree(const CBTree&) = delete;
    CBTree& operator=(const CBTree&) = delete;

    void Create(FBTreeCompare compare, uint32_t recordSize);

    // Stores a copy of the record.
    void Insert(const void* record);

    // A stored record equal to the key under `compare` (the tree's own order
    // or one consistent with it), or null.
    const void* Find(const void* key, FBTreeCompare compare, void* user) const;
    const void* Find(const void* key) const { return Find(key, m_compare, nullptr); }

    // The first record in order that the key does not order after (the
    // smallest record >= key), or null.
    const void* FindFirstAtLeast(const void* key, FBTreeCompare compare, void* user) const;
    // The last record in order that orders before the key, or null.
    const void* FindLastBelow(const void* key, FBTreeCompare compare, void* user) const;

    // Removes one record equal to the key; false when there is none.
    bool Delete(const void* key);

    // Removes every record; the record pool keeps its chunks.
    void Clear();
    // Removes every record and frees the record pool.
    void Destroy();

    const Node* Root() const { return m_root; }
    bool IsEmpty() const { return !m_root; }

    uint32_t m_iterators = 0;

private:
    Node* NewNode(bool leaf);
    void FreeSubtree(Node* node);
    Node* InsertInto(Node* node, void* record, void** up);
    Node* InsertAt(Node* node, uint32_t position, void* record, Node* right, void** up);
    void* RemoveKey(Node* node, const void* key);
    void* RemoveFirst(Node* node);
    void Repair(Node* parent, uint32_t child);
    void Merge(Node* parent, uint32_t left);
    void BorrowFromLeft(Node* parent, uint32_t child);
    void BorrowFromRight(Node* parent, uint32_t child);

    Node* m_root = nullptr;
    FBTreeCompare m_compare = nullptr;
    uint32_t m_recordSize = 0;
    CBlockPool m_pool;
};
