/*
 * Hands out heap blocks and keeps released ones of moderate size for reuse. Each block has a
 * record that stays in a hash table keyed by address until the block is freed; while the block is
 * spare, the record is also linked in a priority queue, largest first. Allocation takes from that
 * queue when it can, and release finds the record by address and either queues or deletes it. One
 * lock covers both.
 */
#include "base/services/space.h"

#include <new>

#include "base/os/oslock.h"
#include "base/rtl/hash.h"
#include "base/rtl/mem.h"
#include "base/rtl/priq.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr size_t SPACE_KEEP_BYTES = 65536;
constexpr uint32_t SPACE_SPARE_CHUNK = 64;
constexpr uint32_t SPACE_MAX_SLOTS = 1024;

// Queued while the block is spare; the largest block first.
class CPrioritySize : public TPriority {
public:
    size_t m_bytes = 0;

    bool IsPriorityHigher(const TPriority* other) const override {
        return m_bytes > static_cast<const CPrioritySize*>(other)->m_bytes;
    }
};

struct SpaceRecord {
    void* m_block = nullptr;
    CPrioritySize m_priority;
    THashLink m_link;  // keyed by m_block

    bool IsSpare() const { return m_priority.IsLinked(); }
};

// Only the low 32 bits of the address are hashed; blocks that collide are told apart by the full
// comparison in Find.
uint32_t HashBlock(const void* block) {
    return HashKey32((uint32_t)(uintptr_t)block);
}

class CSpace {
public:
    CSpace() {}
    ~CSpace();

    void* Alloc(size_t bytes, bool zero);
    void Free(void* block);

private:
    SpaceRecord* Find(const void* block) const {
        return m_records.Find(HashBlock(block), [block](const SpaceRecord* record) { return record->m_block == block; });
    }
    void Enter(SpaceRecord* record) { m_records.Add(record, HashBlock(record->m_block)); }
    static void Delete(SpaceRecord* record);

    CritSect m_lock;
    // Released records; they stay in the record table.
    TPriQueueDeclare<SpaceRecord, CPrioritySize, &SpaceRecord::m_priority> m_spares{SPACE_SPARE_CHUNK};
    // Every record, in use or spare.
    THashTableDeclare<SpaceRecord, &SpaceRecord::m_link> m_records{HASH_DEFAULT_SLOTS, SPACE_MAX_SLOTS};
};

CSpace::~CSpace() {
    // Every block must have been released by now.
    for (SpaceRecord* record = m_records.Head(); record; record = m_records.Next(record)) {
        bool spaceReleased = record->IsSpare();
        ASSERT(spaceReleased);
    }
    while (SpaceRecord* record = m_records.Head())
        Delete(record);
}

void CSpace::Delete(SpaceRecord* record) {
    MemFree(record->m_block);
    // Leaves the spare queue and the record table.
    record->~SpaceRecord();
    MemFree(record);
}

void* CSpace::Alloc(size_t bytes, bool zero) {
    ASSERT(bytes > 0);
    CritSectScope scope(&m_lock);
    SpaceRecord* record;
    // Spares never exceed SPACE_KEEP_BYTES, so a larger request could not fit in one and gets a
    // new record.
    if (m_spares.Count() && bytes <= SPACE_KEEP_BYTES) {
        // The largest spare comes out, so if it is too small, all of them are. With spares of 4096
        // and 20000 bytes, a request for 30000 grows the 20000 one, and a request for 100 takes it
        // as it is.
        record = m_spares.Dequeue();
        if (record->m_priority.m_bytes < bytes) {
            // The table is keyed by address, so the record leaves it before the block can move;
            // otherwise Free would search under the new address and miss it.
            m_records.Remove(record);
            void* grown = MemRealloc(record->m_block, bytes, MEM_FLAG_IN_PLACE, "base\\services\\space", 99);
            if (!grown) {
                // The old contents are not kept.
                MemFree(record->m_block);
                grown = MemAlloc(bytes, 0, "base\\services\\space", 102);
            }
            record->m_block = grown;
            record->m_priority.m_bytes = bytes;
            Enter(record);
        }
    } else {
        void* memory = MemAlloc(sizeof(SpaceRecord), 0, "base\\services\\space", 151);
        record = new (memory) SpaceRecord;
        record->m_block = MemAlloc(bytes, 0, "base\\services\\space", 86);
        record->m_priority.m_bytes = bytes;
        Enter(record);
    }
    if (zero)
        MemZero(record->m_block, bytes);
    return record->m_block;
}

void CSpace::Free(void* block) {
    if (!block)
        return;
    CritSectScope scope(&m_lock);
    SpaceRecord* record = Find(block);
    bool space = record && !record->IsSpare();
    ASSERT(space);
    // The size compared is the block's capacity, which may be larger than the last request it
    // served.
    if (record->m_priority.m_bytes <= SPACE_KEEP_BYTES)
        m_spares.Add(record);
    else
        Delete(record);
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
