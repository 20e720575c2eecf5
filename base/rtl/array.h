// TArray: a growable array of one element type. Small arrays double, large
// ones grow in whole chunks, and the chunk doubles once a request reaches 16
// chunks, so growth stays a bounded fraction of the size.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "base/rtl/mem.h"

// Returns the new capacity in elements. The chunk size is read and may be doubled in place, so the
// caller's array remembers it for the next growth. A first allocation, with old capacity 0, gets
// exactly the request.
uint32_t ArrayGrowSize(uint32_t request, uint32_t oldCapacity, uint32_t* chunkSize);
// Returns the same pointer if the block could be resized in place, otherwise a new block with
// nothing copied into it. The old block is not freed, so the caller must compare the pointers.
// Zero bytes give null.
void* ArrayRealloc(void* block, size_t bytes);
// Each block is measured by its own size: the storage by its capacity, the
// source by what is copied from it.
void ArrayAssertNoOverlap(const void* dest, size_t destBytes, const void* source, size_t sourceBytes);

// Owns one heap block with room for m_alloc elements, of which the first m_count are live. For
// types that are not trivially copyable the slots beyond m_count are raw memory: they are
// constructed before use and destroyed when the count drops. Growing can move the block, so
// pointers and references to elements do not survive it.
template <class T>
class TArray {
public:
    T* m_data = nullptr;
    uint32_t m_alloc = 0;
    uint32_t m_count = 0;
    uint32_t m_chunkSize = 0;

    explicit TArray(uint32_t chunkSize = 0) : m_chunkSize(chunkSize) {}
    TArray(const TArray& other) : m_chunkSize(other.m_chunkSize) { CopyFrom(other); }
    TArray(TArray&& other) noexcept
        : m_data(other.m_data), m_alloc(other.m_alloc), m_count(other.m_count), m_chunkSize(other.m_chunkSize) {
        // The source is left empty, so its destructor does not free the block taken over here.
        other.m_data = nullptr;
        other.m_alloc = 0;
        other.m_count = 0;
    }
    TArray& operator=(const TArray& other) {
        if (this != &other) {
            Destroy();
            m_chunkSize = other.m_chunkSize;
            CopyFrom(other);
        }
        return *this;
    }
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            // Releases the old elements and block before the fields are overwritten; otherwise
            // they would leak.
            Destroy();
            m_data = other.m_data;
            m_alloc = other.m_alloc;
            m_count = other.m_count;
            m_chunkSize = other.m_chunkSize;
            other.m_data = nullptr;
            other.m_alloc = 0;
            other.m_count = 0;
        }
        return *this;
    }
    ~TArray() { Destroy(); }

    uint32_t Count() const { return m_count; }
    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }
    T* Term() { return m_data + m_count; }
    const T* Term() const { return m_data + m_count; }
    size_t Bytes() const { return (size_t)m_count * sizeof(T); }
    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    T& Top() {
        ASSERT(m_count);
        return m_data[m_count - 1];
    }
    const T& Top() const {
        ASSERT(m_count);
        return m_data[m_count - 1];
    }
    T& operator[](uint32_t index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](uint32_t index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }

    // Grows the storage to at least `capacity` by the growth policy, then sets
    // the count. New trivial elements are left uninitialised.
    void SetCount(uint32_t capacity, uint32_t count) {
        if (capacity < count)
            capacity = count;
        if (capacity > m_alloc)
            Reallocate(ArrayGrowSize(capacity, m_alloc, &m_chunkSize));
        Resize(count);
    }
    void SetCount(uint32_t count) { SetCount(count, count); }

    // Makes the capacity exactly `capacity` (no growth policy).
    void SetCapacity(uint32_t capacity, uint32_t count) {
        ASSERT(count <= capacity);
        // Surplus elements are destroyed first because Reallocate requires room for all live ones.
        // With 10 elements, SetCapacity(6, 4) drops to 6, reallocates to 6, then drops to 4.
        if (capacity < m_count)
            Resize(capacity);
        Reallocate(capacity);
        Resize(count);
    }

    T& Add(const T& value) {
        if (m_count == m_alloc) {
            // The value may be an element of this very array, and growing would free it before it
            // is read. It is copied out first; the second call then sees a value outside the
            // storage and grows.
            if (&value >= m_data && &value < m_data + m_count) {
                T copy(value);
                return Add(copy);
            }
            Reallocate(ArrayGrowSize(m_count + 1, m_alloc, &m_chunkSize));
        }
        T* slot = new (m_data + m_count) T(value);
        ++m_count;
        return *slot;
    }
    T& Add() {
        if (m_count == m_alloc)
            Reallocate(ArrayGrowSize(m_count + 1, m_alloc, &m_chunkSize));
        // The empty brackets value-initialise, so a plain number starts at 0, unlike the elements
        // added by SetCount.
        T* slot = new (m_data + m_count) T();
        ++m_count;
        return *slot;
    }

    void Assign(const T* source, uint32_t n) {
        // Checked against the whole capacity, not just the live part, so assigning from the
        // array's own storage is refused. A count of 0 skips the check.
        if (n)
            ArrayAssertNoOverlap(m_data, (size_t)m_alloc * sizeof(T), source, (size_t)n * sizeof(T));
        // Old elements go first, so a reallocation has none to carry over and the copies below are
        // constructed in raw slots.
        Resize(0);
        if (n > m_alloc)
            Reallocate(ArrayGrowSize(n, m_alloc, &m_chunkSize));
        CopyConstruct(m_data, source, n);
        m_count = n;
    }

    // Returns the index of the first appended element, which is the old count; with n = 0 that is
    // one past the end.
    uint32_t Append(const T* source, uint32_t n) {
        uint32_t first = m_count;
        if (!n)
            return first;
        ArrayAssertNoOverlap(m_data, (size_t)m_alloc * sizeof(T), source, (size_t)n * sizeof(T));
        if (m_count + n > m_alloc)
            Reallocate(ArrayGrowSize(m_count + n, m_alloc, &m_chunkSize));
        CopyConstruct(m_data + m_count, source, n);
        m_count += n;
        return first;
    }

    T Pop() {
        ASSERT(this->m_count);
        // Moves the value out first; Resize then destroys the emptied slot.
        T value(std::move(m_data[m_count - 1]));
        Resize(m_count - 1);
        return value;
    }

    // Keeps the order by shifting each later element down one place, so the cost grows with the
    // distance to the end.
    void DeleteOrdered(uint32_t index) {
        ASSERT(index < this->m_count);
        for (uint32_t i = index; i + 1 < m_count; ++i)
            m_data[i] = std::move(m_data[i + 1]);
        Resize(m_count - 1);
    }

    void DeleteUnordered(uint32_t index) {
        ASSERT(index < this->m_count);
        // Fills the hole with the last element, which changes the order but moves only one. The
        // last element itself is just dropped, avoiding a move onto itself.
        if (index != m_count - 1)
            m_data[index] = std::move(m_data[m_count - 1]);
        Resize(m_count - 1);
    }

    void Move(uint32_t destIndex, uint32_t sourceIndex, uint32_t count) {
        ASSERT(destIndex + count <= this->m_count);
        ASSERT(sourceIndex + count <= this->m_count);
        if (destIndex == sourceIndex || !count)
            return;
        // The ranges may overlap, so the direction ensures that no source is overwritten before it
        // is read. Moving two elements from index 0 to 1 in A B C runs backwards and gives A A B;
        // forwards would give A A A.
        if (destIndex < sourceIndex) {
            for (uint32_t i = 0; i < count; ++i)
                m_data[destIndex + i] = std::move(m_data[sourceIndex + i]);
        } else {
            for (uint32_t i = count; i-- > 0;)
                m_data[destIndex + i] = std::move(m_data[sourceIndex + i]);
        }
    }

    void ZeroRange(uint32_t index, uint32_t count) {
        static_assert(std::is_trivially_copyable_v<T>, "ZeroRange needs plain elements");
        ASSERT(index + count <= m_count);
        MemZero(m_data + index, (size_t)count * sizeof(T));
    }

    // Takes a heap block as storage; its usable size sets the capacity.
    void Adopt(T* block, uint32_t count) {
        static_assert(std::is_trivially_copyable_v<T>, "Adopt needs plain elements");
        Destroy();
        m_data = block;
        // The division drops a partial element at the end: 66 usable bytes hold 16 elements of 4
        // bytes. A null block has capacity 0, so the assertion below then allows only a count of
        // 0.
        m_alloc = block ? (uint32_t)(MemSize(block) / sizeof(T)) : 0;
        m_count = count;
        ASSERT(m_alloc >= m_count);
    }

    // For ascending arrays of unsigned 32-bit values: the first element not
    // below the key; `*index` is that position, the element when it equals.
    T* FindSorted(uint32_t key, uint32_t* index)
        requires std::is_same_v<T, uint32_t>
    {
        uint32_t lo = 0, hi = m_count;
        while (lo < hi) {
            // Written this way because lo + hi could overflow 32 bits. For 2 5 9 and key 6, lo
            // goes to 2 and then hi to 2: the index is 2 and the result null. Among equal values
            // the first is found.
            uint32_t mid = lo + (hi - lo) / 2;
            if (m_data[mid] < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (index)
            *index = lo;
        return (lo < m_count && m_data[lo] == key) ? m_data + lo : nullptr;
    }

    // Keeps the storage for reuse, while Destroy gives it back.
    void Clear() { Resize(0); }

    void Destroy() {
        Resize(0);
        MemFree(m_data);
        m_data = nullptr;
        m_alloc = 0;
    }

private:
    void CopyFrom(const TArray& other) {
        // Overwrites the fields without freeing, so callers must have released the old storage.
        // The copy gets a capacity of exactly the source's count.
        m_data = nullptr;
        m_alloc = 0;
        m_count = 0;
        if (other.m_count) {
            Reallocate(other.m_count);
            CopyConstruct(m_data, other.m_data, other.m_count);
            m_count = other.m_count;
        }
    }

    static void CopyConstruct(T* dest, const T* source, uint32_t n) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            MemCopy(dest, source, (size_t)n * sizeof(T));
        } else {
            for (uint32_t i = 0; i < n; ++i)
                new (dest + i) T(source[i]);
        }
    }

    // Changes the count within the capacity, constructing or destroying
    // elements of owning types.
    void Resize(uint32_t count) {
        ASSERT(count <= m_alloc);
        if constexpr (!std::is_trivially_copyable_v<T>) {
            // Destroys from the end backwards, the reverse of the order of construction.
            for (uint32_t i = m_count; i > count; --i)
                m_data[i - 1].~T();
            for (uint32_t i = m_count; i < count; ++i)
                new (m_data + i) T();
        }
        m_count = count;
    }

    void Reallocate(uint32_t capacity) {
        ASSERT(capacity >= m_count);
        if (capacity == m_alloc)
            return;
        size_t bytes = (size_t)capacity * sizeof(T);
        ASSERT(bytes < MAX_ALLOC);
        if constexpr (std::is_trivially_copyable_v<T>) {
            void* block = ArrayRealloc(m_data, bytes);
            // A different pointer means the block could not be resized in place, or the new size
            // is zero. The live elements are copied if there is a new block, and only then is the
            // old one freed.
            if (block != m_data) {
                if (block)
                    MemCopy(block, m_data, (size_t)m_count * sizeof(T));
                MemFree(m_data);
            }
            m_data = static_cast<T*>(block);
        } else {
            // Owning types always get a new block, since their elements have to be moved by
            // constructor, not as bytes. Each old element is destroyed right after its move, so
            // the old block holds no live objects when it is freed.
            T* block = static_cast<T*>(bytes ? MemAlloc(bytes, 0, "base\\rtl\\array", 88) : nullptr);
            for (uint32_t i = 0; i < m_count; ++i) {
                new (block + i) T(std::move(m_data[i]));
                m_data[i].~T();
            }
            MemFree(m_data);
            m_data = block;
        }
        m_alloc = capacity;
    }
};
