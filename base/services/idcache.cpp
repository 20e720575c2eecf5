/*
 * Finds an id by stepping through one flat array from the slot its low bits pick until it meets
 * the id or an empty slot. Adding checks the fill first: with room to spare the ids go straight
 * in, otherwise the whole table is gathered, resized and filled again. Lookups rely on an empty
 * slot ending each run, so the table is emptied as a whole and not id by id.
 */
#include "base/services/idcache.h"

#include "base/rtl/rtlassert.h"

namespace {

void Resize(IdCache* cache, uint32_t idCount) {
    uint32_t slots = 2;
    while (slots < 2 * idCount)
        slots <<= 1;
    cache->m_slots.SetCount(slots);
    cache->m_slots.ZeroRange(0, slots);
    cache->m_slotMask = slots - 1;
    cache->m_count = 0;
}

// Probes from (id AND mask); false when the id is already there.
bool Insert(IdCache* cache, uint32_t id) {
    // With 8 slots the mask is 7, so ids 3 and 11 both start at slot 3 and the later one lands in
    // slot 4.
    uint32_t start = id & cache->m_slotMask;
    uint32_t index = start;
    for (;;) {
        uint32_t& slot = cache->m_slots[index];
        if (slot == id)
            return false;
        if (!slot) {
            slot = id;
            ++cache->m_count;
            return true;
        }
        index = (index + 1) & cache->m_slotMask;
        ASSERT(index != start);
    }
}

// Gathers the present ids and the new ones and re-adds them all into a table
// sized for them.
void Rebuild(IdCache* cache, uint32_t n, const uint32_t* ids) {
    TArray<uint32_t> all(64);
    for (uint32_t id : cache->m_slots)
        if (id)
            all.Add(id);
    all.Append(ids, n);
    // Repeated ids only make the table roomier; Insert skips them, so m_count, zeroed by Resize,
    // ends as the number of distinct ids.
    Resize(cache, all.Count());
    for (uint32_t id : all)
        Insert(cache, id);
}

}  // namespace

void IdSetReserve(IdCache* cache, uint32_t n) {
    ASSERT(cache);
    ASSERT(!cache->m_count);
    Resize(cache, n);
}

bool IdSetAdd(IdCache* cache, uint32_t id) {
    ASSERT(cache);
    ASSERT(id);
    if (IdSetContains(cache, id))
        return false;
    // Grown before it fills, as a batch of one.
    if ((cache->m_count + 1) * 3 >= cache->m_slots.Count() * 2)
        Rebuild(cache, 1, &id);
    else
        Insert(cache, id);
    return true;
}

void IdSetAddMany(IdCache* cache, uint32_t n, const uint32_t* ids) {
    ASSERT(cache);
    ASSERT(ids || !n);
    for (uint32_t i = 0; i < n; ++i)
        ASSERT(ids[i]);
    if ((uint64_t)(cache->m_count + n) * 3 < (uint64_t)cache->m_slots.Count() * 2) {
        for (uint32_t i = 0; i < n; ++i)
            Insert(cache, ids[i]);
    } else {
        Rebuild(cache, n, ids);
    }
}

bool IdSetContains(const IdCache* cache, uint32_t id) {
    ASSERT(cache);
    // Also covers a cache that has no slots yet, where index 0 does not exist.
    if (!cache->m_count)
        return false;
    uint32_t start = id & cache->m_slotMask;
    uint32_t index = start;
    do {
        uint32_t slot = cache->m_slots[index];
        if (slot == id)
            return true;
        if (!slot)
            return false;
        index = (index + 1) & cache->m_slotMask;
    } while (index != start);
    return false;
}

void IdSetClear(IdCache* cache) {
    ASSERT(cache);
    // The slots and the mask stay, so the table keeps its size for the next ids.
    cache->m_count = 0;
    if (cache->m_slots.Count())
        cache->m_slots.ZeroRange(0, cache->m_slots.Count());
}
