// Searching and inserting in arrays of plain records kept in ascending order
// of their first 32-bit word.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/rtl/array.h"

// The record whose first word equals `key`, or null; `*position` is where
// such a record belongs (the first record whose key is not below `key`).
template <class T>
T* ArraySearchSorted(TArray<T>* array, uint32_t key, uint32_t* position) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) >= 4, "records begin with a 32-bit key");
    uint32_t lo = 0, hi = array->Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t midKey;
        memcpy(&midKey, &array->m_data[mid], 4);
        if (midKey < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (position)
        *position = lo;
    if (lo < array->Count()) {
        uint32_t found;
        memcpy(&found, &array->m_data[lo], 4);
        if (found == key)
            return &array->m_data[lo];
    }
    return nullptr;
}

// Inserts one zeroed record at `position` (later records move up).
template <class T>
T* ArrayInsertAt(TArray<T>* array, uint32_t position) {
    static_assert(std::is_trivially_copyable_v<T>, "plain records");
    uint32_t count = array->Count();
    ASSERT(position <= count);
    array->SetCount(count + 1);
    array->Move(position + 1, position, count - position);
    array->ZeroRange(position, 1);
    return &array->m_data[position];
}

// Names other modules use for these.
template <class T>
T* ArraySearchSorted12(TArray<T>* array, uint32_t key, uint32_t* position) {
    static_assert(sizeof(T) == 12);
    return ArraySearchSorted(array, key, position);
}
template <class T>
T* ArrayInsert12At(TArray<T>* array, uint32_t position) {
    static_assert(sizeof(T) == 12);
    return ArrayInsertAt(array, position);
}
template <class T>
T* ArrayInsert8At(TArray<T>* array, uint32_t position) {
    static_assert(sizeof(T) == 8);
    return ArrayInsertAt(array, position);
}
// Inserts a zeroed record at `index` and stores `key` in its third word.
template <class T>
T* ArrayInsertRec12(TArray<T>* array, uint32_t key, uint32_t index) {
    static_assert(sizeof(T) == 12);
    T* record = ArrayInsertAt(array, index);
    memcpy((char*)record + 8, &key, 4);
    return record;
}
