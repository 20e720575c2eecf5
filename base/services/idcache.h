// Id caches: a compact set of non-zero 32-bit ids in an open-addressed table
// whose load stays below two thirds.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

struct IdCache {
    uint32_t m_count = 0;
    uint32_t m_slotMask = 0;
    TArray<uint32_t> m_slots;  // power-of-two count; 0 is an empty slot
};

// Only while the cache is empty: room for n ids (2n slots, rounded up to a
// power of two).
void IdSetReserve(IdCache* cache, uint32_t n);
// False when the id was already present.
bool IdSetAdd(IdCache* cache, uint32_t id);
void IdSetAddMany(IdCache* cache, uint32_t n, const uint32_t* ids);
bool IdSetContains(const IdCache* cache, uint32_t id);
void IdSetClear(IdCache* cache);
