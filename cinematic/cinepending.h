// The pending statements of a cinematic script, in list order (not
// necessarily time order: a step appends its statements as listed). Kept
// as a balanced tree by position with each subtree's latest time, so that
// finding the first node later than a time - which every scheduled repeat
// does - costs a logarithm of the nodes instead of a walk over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CinePendingStatement {
    float time;
    uint32_t type;
    uint32_t groupToken;
    uint32_t argA;
    uint32_t argB;
    uint32_t argC;
};

class CinePendingQueue {
public:
    CinePendingQueue() = default;
    ~CinePendingQueue();
    CinePendingQueue(const CinePendingQueue&) = delete;
    CinePendingQueue& operator=(const CinePendingQueue&) = delete;

    size_t Size() const;
    bool Empty() const { return !m_root; }
    const CinePendingStatement& At(size_t rank) const;
    void PushBack(const CinePendingStatement& node);
    // The rank of the first node at or after `from` whose time is later
    // than `time`, or Size() when there is none.
    size_t FindLater(size_t from, float time) const;
    void Insert(size_t rank, const CinePendingStatement& node);
    void Erase(size_t rank);
    void Clear();
    std::vector<CinePendingStatement> ToVector() const;

private:
    struct Node;
    static size_t SizeOf(const Node* n);
    static void Update(Node* n);
    static void Split(Node* n, size_t count, Node** left, Node** right);
    static Node* Merge(Node* a, Node* b);
    static void Free(Node* n);
    static size_t Find(const Node* n, size_t from, float time, size_t base);
    static void Collect(const Node* n, std::vector<CinePendingStatement>* out);

    Node* m_root = nullptr;
    uint32_t m_seed = 0x9e3779b9;
};
