// TFifo: a growable ring of plain elements. Unlike TArray's, the growth chunk
// never doubles.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/rtl/mem.h"

// The capacity for a request above the present capacity; a chunk size of 0
// becomes `defaultChunk` once a request reaches it.
uint32_t FifoGrowSize(uint32_t request, uint32_t capacity, uint32_t* chunkSize, uint32_t defaultChunk);

// The live elements start at m_read and run for m_count slots, stepping from m_term back to
// m_data. m_read equals m_write both when the ring is empty and when it is full, so only m_count
// tells the two apart.
template <class T, uint32_t DEFAULT_CHUNK = 64>
class TFifo {
    static_assert(std::is_trivially_copyable_v<T>, "ring elements are moved as bytes");

public:
    uint32_t m_count = 0;
    uint32_t m_alloc = 0;
    uint32_t m_chunkSize;
    T* m_data = nullptr;
    T* m_write = nullptr;
    T* m_read = nullptr;
    T* m_term = nullptr;

    explicit TFifo(uint32_t chunkSize = 0) : m_chunkSize(chunkSize) {}
    ~TFifo() { Destroy(); }
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_alloc; }

    void Push(const T& value) {
        if (m_count == m_alloc) {
            // The value may be a reference into this ring, whose slots Grow can move or free, so
            // it is copied out first.
            T copy(value);
            SetCapacity(m_count + 1, m_count);
            Store(copy);
        } else {
            Store(value);
        }
    }

    T Pop() {
        ASSERT(m_count);
        T value = *m_read;
        if (++m_read == m_term)
            m_read = m_data;
        --m_count;
        return value;
    }

    // The oldest element, or null.
    T* Peek() const { return m_count ? m_read : nullptr; }

    // Grows the storage to at least `capacity` by the growth rule, then sets
    // the count: a smaller count drops the oldest elements, a larger one
    // appends zeroed elements.
    void SetCapacity(uint32_t capacity, uint32_t count) {
        if (capacity < count)
            capacity = count;
        if (capacity > m_alloc)
            Grow(FifoGrowSize(capacity, m_alloc, &m_chunkSize, DEFAULT_CHUNK));
        while (m_count > count)
            Pop();
        while (m_count < count) {
            T zero;
            MemZero(&zero, sizeof(zero));
            Store(zero);
        }
    }

    // Keeps the storage and its capacity, so refilling needs no allocation up to m_alloc elements;
    // Destroy frees them.
    void Clear() {
        m_count = 0;
        m_read = m_write = m_data;
    }

    void Destroy() {
        MemFree(m_data);
        m_data = m_write = m_read = m_term = nullptr;
        m_count = 0;
        m_alloc = 0;
    }

private:
    void Store(const T& value) {
        *m_write = value;
        if (++m_write == m_term)
            m_write = m_data;
        ++m_count;
    }

    void Grow(uint32_t capacity) {
        size_t bytes = (size_t)capacity * sizeof(T);
        ASSERT(bytes < MAX_ALLOC);
        // A full ring has m_read equal to m_write and counts as wrapped, even when both stand at
        // m_data.
        bool wrapped = m_count && m_read >= m_write;
        if (m_data && MemRealloc(m_data, bytes, MEM_FLAG_IN_PLACE, "base\\rtl\\fifo", 314)) {
            T* term = m_data + capacity;
            if (wrapped) {
                // The block grew where it stands, so the part from m_read to the old end slides up
                // to the new end and the gap opens at m_write. Growing from 4 to 6 with m_read at
                // slot 3 and m_write at slot 2 moves one element to slot 5 and leaves slots 2 to 4
                // free.
                size_t tail = (size_t)(m_term - m_read);
                MemMove(term - tail, m_read, tail * sizeof(T));
                m_read = term - tail;
            } else if (!m_count) {
                m_read = m_write = m_data;
            }
            m_term = term;
        } else {
            T* block = static_cast<T*>(MemAlloc(bytes, 0, "base\\rtl\\fifo", 335));
            uint32_t first = 0;
            if (m_count) {
                // A new block gets the elements in age order from slot 0: the run up to m_term
                // first, then the rest from m_data.
                first = wrapped ? (uint32_t)(m_term - m_read) : m_count;
                MemCopy(block, m_read, (size_t)first * sizeof(T));
                MemCopy(block + first, m_data, (size_t)(m_count - first) * sizeof(T));
            }
            MemFree(m_data);
            m_data = block;
            m_term = block + capacity;
            m_read = block;
            m_write = block + m_count;
            if (m_write == m_term)
                m_write = block;
        }
        m_alloc = capacity;
    }
};

template <class T, uint32_t C>
void FifoSetCapacity(TFifo<T, C>* fifo, uint32_t capacity) {
    fifo->SetCapacity(capacity, fifo->Count());
}
