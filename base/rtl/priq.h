// TPriQueue: an intrusive binary heap. Each node embeds a priority member
// that knows its queue and its heap index, so a known node is removed or
// re-keyed with one logarithmic sift. The node at index i has its children at
// 2i + 1 and 2i + 2; the root orders before every other node.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/list.h"

class TPriQueueBase;

// The priority member. Each kind defines the order over its own key fields.
class TPriority {
public:
    TPriQueueBase* m_queue = nullptr;  // null while not queued
    uint32_t m_index = 0;

    TPriority() = default;
    TPriority(const TPriority&) = delete;
    TPriority& operator=(const TPriority&) = delete;
    // A node destroyed while queued leaves its queue.
    virtual ~TPriority();

    bool IsLinked() const { return m_queue != nullptr; }
    // True when this node belongs nearer the root than `other`, which is of
    // the same kind.
    virtual bool IsPriorityHigher(const TPriority* other) const = 0;
};

// Due times in milliseconds, compared as signed differences so that the
// clock may wrap; the earlier first.
class CPriorityTime : public TPriority {
public:
    uint32_t m_time = 0;

    bool IsPriorityHigher(const TPriority* other) const override {
        return (int32_t)(m_time - static_cast<const CPriorityTime*>(other)->m_time) < 0;
    }
};

// Due time, then creation sequence, both as signed differences.
class CPriorityTimeSeq : public TPriority {
public:
    uint32_t m_time = 0;
    uint32_t m_sequence = 0;

    bool IsPriorityHigher(const TPriority* other) const override {
        const CPriorityTimeSeq* o = static_cast<const CPriorityTimeSeq*>(other);
        int32_t diff = (int32_t)(m_time - o->m_time);
        if (diff)
            return diff < 0;
        return (int32_t)(m_sequence - o->m_sequence) < 0;
    }
};

// A float priority, larger first.
class CPriorityFloat : public TPriority {
public:
    float m_priority = 0;

    bool IsPriorityHigher(const TPriority* other) const override {
        return m_priority > static_cast<const CPriorityFloat*>(other)->m_priority;
    }
};

class TPriQueueBase {
public:
    uintptr_t m_linkOffset = LINK_OFFSET_UNINIT;
    TArray<void*> m_array;

    explicit TPriQueueBase(uint32_t chunkSize = 0) : m_array(chunkSize) {}
    ~TPriQueueBase() { Destroy(); }
    TPriQueueBase(const TPriQueueBase&) = delete;
    TPriQueueBase& operator=(const TPriQueueBase&) = delete;

    void SetLinkOffset(uintptr_t linkOffset);
    uint32_t Count() const { return m_array.Count(); }
    TPriority* PriorityOf(const void* node) const {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        return (TPriority*)((uintptr_t)node + m_linkOffset);
    }
    void* RootNode() const { return m_array.Count() ? m_array.m_data[0] : nullptr; }
    void* NodeAt(uint32_t index) const {
        ASSERTMSG(index < m_array.m_count, "index < m_count");
        return m_array.m_data[index];
    }

    // Returns the node's final index.
    uint32_t AddNode(void* node);
    void Remove(uint32_t index);
    // Detaches every node, last to first, and empties the array.
    void Clear();
    // As Clear, and frees the array.
    void Destroy();

private:
    void Place(void* node, uint32_t index);
    uint32_t SiftUp(void* node, uint32_t index);
    uint32_t SiftDown(void* node, uint32_t index);
};

template <class T>
class TPriQueue : public TPriQueueBase {
public:
    explicit TPriQueue(uint32_t chunkSize = 0) : TPriQueueBase(chunkSize) {}
    TPriQueue(uintptr_t linkOffset, uint32_t chunkSize) : TPriQueueBase(chunkSize) { SetLinkOffset(linkOffset); }

    T* Root() const { return static_cast<T*>(RootNode()); }
    T* operator[](uint32_t index) const { return static_cast<T*>(NodeAt(index)); }
    uint32_t Add(T* node) { return AddNode(node); }
    using TPriQueueBase::Remove;
    // A node that is not queued is left alone.
    void Remove(T* node) {
        TPriority* priority = PriorityOf(node);
        if (priority->m_queue == this)
            Remove(priority->m_index);
    }
    // Takes the root out; null when empty.
    T* Dequeue() {
        T* root = Root();
        if (root)
            Remove(0u);
        return root;
    }
};

// A queue whose link offset is fixed by the node type's member.
template <class T, class P, P T::*Member>
class TPriQueueDeclare : public TPriQueue<T> {
public:
    explicit TPriQueueDeclare(uint32_t chunkSize = 0) : TPriQueue<T>(Offset(), chunkSize) {}

private:
    static uintptr_t Offset() {
        alignas(T) static unsigned char probe[sizeof(T)];
        T* node = reinterpret_cast<T*>(probe);
        return (uintptr_t) static_cast<TPriority*>(&(node->*Member)) - (uintptr_t)node;
    }
};
