// TIdMgr: small integer ids for objects. Entry 0 holds null from the start,
// so id 0 is never handed out and always names no object. Freed ids are
// reused last-freed first, and the array never shrinks.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

template <class T>
class TIdMgr {
public:
    TArray<T*> m_refArray;
    TArray<uint32_t> m_freeIds;

    explicit TIdMgr(uint32_t chunkSize = 0) : m_refArray(chunkSize), m_freeIds(chunkSize) { m_refArray.Add(nullptr); }
    TIdMgr(const TIdMgr&) = delete;
    TIdMgr& operator=(const TIdMgr&) = delete;

    uint32_t New(T* object) {
        ASSERT(object);
        if (m_freeIds.Count()) {
            uint32_t id = m_freeIds.Pop();
            m_refArray[id] = object;
            return id;
        }
        m_refArray.Add(object);
        return m_refArray.Count() - 1;
    }

    // The object of an id; null for id 0.
    T* Get(uint32_t id) const {
        uint32_t index = id;
        ASSERT(index < m_refArray.Count());
        ASSERT(!index || m_refArray[index]);
        return index < m_refArray.Count() ? m_refArray[index] : nullptr;
    }

    // Callers assert this with their own texts.
    bool Validate(uint32_t id) const { return id < m_refArray.Count() && m_refArray[id]; }

    void Free(uint32_t id) {
        uint32_t index = id;
        ASSERT(index < m_refArray.Count());
        ASSERT(m_refArray[index]);
        m_refArray[index] = nullptr;
        m_freeIds.Add(index);
    }
};
