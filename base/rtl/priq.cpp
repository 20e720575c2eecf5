/*
 * Keeps nodes, held by pointer, in heap order through a priority member at a fixed offset inside
 * each. The link offset must be set before a node is added. Place writes a node's slot together
 * with its stored queue and index, so the two stay in step. A queued node's key must not change in
 * place: remove the node, then add it again.
 */
#include "base/rtl/priq.h"

// Works during destruction because Remove never calls the comparison of the node it takes out,
// whose derived part is already gone.
TPriority::~TPriority() {
    if (m_queue)
        m_queue->Remove(m_index);
}

void TPriQueueBase::SetLinkOffset(uintptr_t linkOffset) {
    ASSERT(m_linkOffset == LINK_OFFSET_UNINIT);
    m_linkOffset = linkOffset;
}

void TPriQueueBase::Place(void* node, uint32_t index) {
    m_array.m_data[index] = node;
    TPriority* priority = PriorityOf(node);
    priority->m_queue = this;
    priority->m_index = index;
}

// Treats index as a gap: parents that order after the node move down into it, and the node is
// written once, where the climb stops. A tie stops it too.
uint32_t TPriQueueBase::SiftUp(void* node, uint32_t index) {
    TPriority* priority = PriorityOf(node);
    while (index) {
        uint32_t parent = (index - 1) / 2;
        void* parentNode = m_array.m_data[parent];
        if (!priority->IsPriorityHigher(PriorityOf(parentNode)))
            break;
        Place(parentNode, index);
        index = parent;
    }
    Place(node, index);
    return index;
}

uint32_t TPriQueueBase::SiftDown(void* node, uint32_t index) {
    TPriority* priority = PriorityOf(node);
    uint32_t count = m_array.Count();
    for (;;) {
        uint32_t child = 2 * index + 1;
        if (child >= count)
            break;
        // The left child wins a tie.
        if (child + 1 < count && PriorityOf(m_array.m_data[child + 1])->IsPriorityHigher(PriorityOf(m_array.m_data[child])))
            ++child;
        void* childNode = m_array.m_data[child];
        if (!PriorityOf(childNode)->IsPriorityHigher(priority))
            break;
        Place(childNode, index);
        index = child;
    }
    Place(node, index);
    return index;
}

uint32_t TPriQueueBase::AddNode(void* node) {
    ASSERT(node);
    TPriority* priority = PriorityOf(node);
    ASSERT(!priority->IsLinked());
    uint32_t index = m_array.Count();
    m_array.Add(node);
    return SiftUp(node, index);
}

void TPriQueueBase::Remove(uint32_t index) {
    ASSERTMSG(index < m_array.m_count, "index < m_count");
    TPriority* removed = PriorityOf(m_array.m_data[index]);
    removed->m_queue = nullptr;
    removed->m_index = 0;
    void* last = m_array.Pop();
    // The removed node was itself the last, so no gap is left.
    if (index == m_array.Count())
        return;
    uint32_t parent = index ? (index - 1) / 2 : 0;
    // The last node may come from another branch and belong above the gap. With due times 1, 10,
    // 2, 11, 12, 3, 4, removing index 3 puts 4 under parent 10, so it must rise.
    if (index && PriorityOf(last)->IsPriorityHigher(PriorityOf(m_array.m_data[parent])))
        SiftUp(last, index);
    else
        SiftDown(last, index);
}

void TPriQueueBase::Clear() {
    for (uint32_t i = m_array.Count(); i-- > 0;) {
        TPriority* priority = PriorityOf(m_array.m_data[i]);
        // Once unlinked, a node can be destroyed or queued elsewhere without reaching back into
        // this queue.
        priority->m_queue = nullptr;
        priority->m_index = 0;
    }
    m_array.Clear();
}

void TPriQueueBase::Destroy() {
    if (m_array.Count())
        Clear();
    m_array.Destroy();
}
