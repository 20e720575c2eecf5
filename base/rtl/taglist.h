// TTagList: a doubly linked list of one-word tags whose entries come from
// pooled chunks. Removed entries go back to the list's own free entries; the
// chunks are freed only when the list is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "base/rtl/mem.h"

// The entry count of the next chunk: the size doubles, within 21 to 2730.
uint32_t TagListNextChunkSize(uint32_t chunkSize);

template <class T = uintptr_t>
class TTagList {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*), "a tag is one word");

public:
    struct Entry {
        T m_tag;
        Entry* m_next;
        Entry* m_prev;
    };
    struct Chunk {
        Chunk* m_next;
        Entry m_entries[1];
    };

    Entry* m_head = nullptr;
    Entry* m_tail = nullptr;
    Entry* m_free = nullptr;
    Chunk* m_chunks = nullptr;
    uint32_t m_chunkSize = 0;

    TTagList() = default;
    ~TTagList() { Destroy(); }
    TTagList(const TTagList&) = delete;
    TTagList& operator=(const TTagList&) = delete;

    Entry* Head() const { return m_head; }
    bool IsEmpty() const { return !m_head; }

    // Links a new entry after `after`, or at the tail when it is null.
    Entry* Add(T tag, Entry* after = nullptr) {
        if (!m_free)
            AddChunk();
        Entry* entry = m_free;
        m_free = entry->m_next;
        entry->m_tag = tag;
        if (!after)
            after = m_tail;
        entry->m_prev = after;
        if (after) {
            entry->m_next = after->m_next;
            after->m_next = entry;
        } else {
            entry->m_next = m_head;
            m_head = entry;
        }
        if (entry->m_next)
            entry->m_next->m_prev = entry;
        else
            m_tail = entry;
        return entry;
    }

    // Unlinks the entry and gives the one that followed it.
    Entry* Remove(Entry* entry) {
        ASSERTMSG(entry, "iterator.m_ptr");
        Entry* next = entry->m_next;
        if (entry->m_prev)
            entry->m_prev->m_next = next;
        else
            m_head = next;
        if (next)
            next->m_prev = entry->m_prev;
        else
            m_tail = entry->m_prev;
        entry->m_prev = nullptr;
        entry->m_next = m_free;
        m_free = entry;
        return next;
    }

    // Every entry must have been removed.
    void Destroy() {
        ASSERT(!m_head);
        while (m_chunks) {
            Chunk* next = m_chunks->m_next;
            MemFree(m_chunks);
            m_chunks = next;
        }
        m_free = nullptr;
        m_tail = nullptr;
        m_chunkSize = 0;
    }

private:
    void AddChunk() {
        m_chunkSize = TagListNextChunkSize(m_chunkSize);
        size_t bytes = offsetof(Chunk, m_entries) + (size_t)m_chunkSize * sizeof(Entry);
        Chunk* chunk = static_cast<Chunk*>(MemAlloc(bytes, 0, "base\\rtl\\taglist", 135));
        chunk->m_next = m_chunks;
        m_chunks = chunk;
        // Threaded in address order, the first entry first.
        Entry* entries = chunk->m_entries;
        for (uint32_t i = 0; i + 1 < m_chunkSize; ++i)
            entries[i].m_next = &entries[i + 1];
        entries[m_chunkSize - 1].m_next = m_free;
        m_free = entries;
    }
};
