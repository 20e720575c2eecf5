#include "base/services/space.h"

#include <new>

#include "base/os/oslock.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr size_t SPACE_KEEP_BYTES = 65536;
constexpr uint32_t SPACE_MAX_SLOTS = 1024;
constexpr uint32_t SPACE_NOT_SPARE = UINT32_MAX;

struct SpaceRecord {
    void* m_block;
    size_t m_bytes;
    uint32_t m_heapIndex;     // in the spare queue, or SPACE_NOT_SPARE
    SpaceRecord* m_hashNext;  // in the record table's slot chain
};

uint32_t HashPointer(const void* block) {
    uint64_t key = (uint64_t)(uintptr_t)block;
    key ^= key >> 33;
    key *= 0xFF51AFD7ED558CCDull;
    key ^= key >> 33;
    return (uint32_t)key;
}

class CSpace {
public:
    CSpace() {}
    ~CSpace();

    void* Alloc(size_t bytes, bool zero);
    void Free(void* block);

private:
    // Spare queue: a binary heap of released records, largest block first.
    void SparePush(SpaceRecord* record);
    SpaceRecord* SparePopLargest();
    void SpareSwap(uint32_t a, uint32_t b);
    bool SpareLarger(uint32_t a, uint32_t b) const { return m_spares[a]->m_bytes > m_spares[b]->m_bytes; }

    // Record table: every record, in use or spare, by its block's address.
    void TableAdd(SpaceRecord* record);
    SpaceRecord* TableRemove(const void* block);
    SpaceRecord* TableFind(const void* block) const;
    void TableGrow();

    CritSect m_lock;
    TArray<SpaceRecord*> m_spares{64};
    TArray<SpaceRecord*> m_slots;
    uint32_t m_recordCount = 0;
};

CSpace::~CSpace() {
    // Every block must have been released by now.
    for (SpaceRecord* chain : m_slots) {
        for (SpaceRecord* record = chain; record; record = record->m_hashNext) {
            bool spaceReleased = record->m_heapIndex != SPACE_NOT_SPARE;
            ASSERT(spaceReleased);
        }
    }
    for (SpaceRecord* chain : m_slots) {
        while (chain) {
            SpaceRecord* next = chain->m_hashNext;
            MemFree(chain->m_block);
            MemFree(chain);
            chain = next;
        }
    }
    m_slots.Destroy();
    m_spares.Destroy();
}

void* CSpace::Alloc(size_t bytes, bool zero) {
    ASSERT(bytes > 0);
    CritSectScope scope(&m_lock);
    SpaceRecord* record;
    if (m_spares.Count() && bytes <= SPACE_KEEP_BYTES) {
        record = SparePopLargest();
        if (record->m_bytes < bytes) {
            TableRemove(record->m_block);
            void* grown = MemRealloc(record->m_block, bytes, MEM_FLAG_IN_PLACE, "base\\services\\space", 99);
            if (!grown) {
                // The old contents are not kept.
                MemFree(record->m_block);
                grown = MemAlloc(bytes, 0, "base\\services\\space", 102);
            }
            record->m_block = grown;
            record->m_bytes = bytes;
            TableAdd(record);
        }
    } else {
        record = static_cast<SpaceRecord*>(MemAlloc(sizeof(SpaceRecord), 0, "base\\services\\space", 151));
        record->m_block = MemAlloc(bytes, 0, "base\\services\\space", 86);
        record->m_bytes = bytes;
        record->m_heapIndex = SPACE_NOT_SPARE;
        record->m_hashNext = nullptr;
        TableAdd(record);
    }
    if (zero)
        MemZero(record->m_block, bytes);
    return record->m_block;
}

void CSpace::Free(void* block) {
    if (!block)
        return;
    CritSectScope scope(&m_lock);
    SpaceRecord* record = TableFind(block);
    bool space = record && record->m_heapIndex == SPACE_NOT_SPARE;
    ASSERT(space);
    if (record->m_bytes <= SPACE_KEEP_BYTES) {
        SparePush(record);
    } else {
        TableRemove(block);
        MemFree(record->m_block);
        MemFree(record);
    }
}

void CSpace::SpareSwap(uint32_t a, uint32_t b) {
    SpaceRecord* t = m_spares[a];
    m_spares[a] = m_spares[b];
    m_spares[b] = t;
    m_spares[a]->m_heapIndex = a;
    m_spares[b]->m_heapIndex = b;
}

void CSpace::SparePush(SpaceRecord* record) {
    uint32_t i = m_spares.Count();
    m_spares.Add(record);
    record->m_heapIndex = i;
    while (i && SpareLarger(i, (i - 1) / 2)) {
        SpareSwap(i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
}

SpaceRecord* CSpace::SparePopLargest() {
    SpaceRecord* top = m_spares[0];
    uint32_t last = m_spares.Count() - 1;
    if (last)
        SpareSwap(0, last);
    m_spares.Pop();
    top->m_heapIndex = SPACE_NOT_SPARE;
    uint32_t count = m_spares.Count();
    for (uint32_t i = 0;;) {
        uint32_t largest = i, left = 2 * i + 1, right = left + 1;
        if (left < count && SpareLarger(left, largest))
            largest = left;
        if (right < count && SpareLarger(right, largest))
            largest = right;
        if (largest == i)
            break;
        SpareSwap(i, largest);
        i = largest;
    }
    return top;
}

void CSpace::TableGrow() {
    uint32_t slots = m_slots.Count() ? m_slots.Count() * 2 : 16;
    TArray<SpaceRecord*> old(std::move(m_slots));
    m_slots.SetCount(slots);
    m_slots.ZeroRange(0, slots);
    for (SpaceRecord* chain : old) {
        while (chain) {
            SpaceRecord* next = chain->m_hashNext;
            SpaceRecord*& head = m_slots[HashPointer(chain->m_block) & (slots - 1)];
            chain->m_hashNext = head;
            head = chain;
            chain = next;
        }
    }
}

void CSpace::TableAdd(SpaceRecord* record) {
    // About one record per slot, up to the table's maximum.
    if (m_recordCount >= m_slots.Count() && m_slots.Count() < SPACE_MAX_SLOTS)
        TableGrow();
    SpaceRecord*& head = m_slots[HashPointer(record->m_block) & (m_slots.Count() - 1)];
    record->m_hashNext = head;
    head = record;
    ++m_recordCount;
}

SpaceRecord* CSpace::TableFind(const void* block) const {
    if (!m_slots.Count())
        return nullptr;
    SpaceRecord* record = m_slots[HashPointer(block) & (m_slots.Count() - 1)];
    while (record && record->m_block != block)
        record = record->m_hashNext;
    return record;
}

SpaceRecord* CSpace::TableRemove(const void* block) {
    SpaceRecord** link = &m_slots[HashPointer(block) & (m_slots.Count() - 1)];
    while (*link && (*link)->m_block != block)
        link = &(*link)->m_hashNext;
    SpaceRecord* record = *link;
    ASSERT(record);
    *link = record->m_hashNext;
    record->m_hashNext = nullptr;
    --m_recordCount;
    return record;
}

CSpace& Space() {
    static CSpace s_space;
    return s_space;
}

}  // namespace

void* SpaceAlloc(size_t bytes, bool zero) {
    return Space().Alloc(bytes, zero);
}

void SpaceFree(void* block) {
    Space().Free(block);
}
