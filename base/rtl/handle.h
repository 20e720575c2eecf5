// Typed handles. An object handed to other modules is given out as the
// address of a small record naming the object, its type and a four-letter
// access key; every lookup compares the key it expects with the record's, so
// a handle of the wrong type is caught at once. The objects are
// reference-counted and each handle holds one reference.
//
// Handle records are carved 256 at a time and kept for the whole run, so a
// handle used after its close always reaches a dead record and fails
// "rec->object" instead of reading freed memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A distinct opaque pointer type per kind of handle.
#define DECLARE_HANDLE(name) \
    struct name##__;         \
    using name = name##__*

// Four ASCII letters, the first in the most significant byte; shorter keys
// leave the high bytes 0 ("cmd" is 0x00636D64).
template <size_t N>
constexpr uint32_t HandleKey(const char (&letters)[N]) {
    static_assert(N >= 2 && N <= 5, "one to four letters");
    uint32_t key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = (key << 8) | (uint8_t)letters[i];
    return key;
}

constexpr uint32_t HANDLE_KEY_CLOSED = 0xFFFFFFFF;

// Base of every object reached through a handle. The count changes only by
// atomic operations; the last release deletes the object.
class HandleObject {
public:
    std::atomic<uint32_t> m_refCount{0};

    HandleObject() = default;
    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
    virtual ~HandleObject();

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    uint32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
};

using HandleCloseProc = void (*)(void* handle);
using HandleDuplicateProc = void (*)(void* oldHandle, void* newHandle);

struct HandleRec {
    HandleObject* object;  // null once closed
    const char* typeName;
    uint32_t accessKey;  // 0: not checked; HANDLE_KEY_CLOSED once closed
    HandleCloseProc closeProc;
    HandleDuplicateProc duplicateProc;
    HandleRec* nextFree;
};

// Takes one reference on the object.
void* HandleCreate(HandleObject* object, const char* typeName, uint32_t accessKey, HandleCloseProc closeProc,
                   HandleDuplicateProc duplicateProc);
// The handle's object; null for a null handle. A closed handle or a record
// key that is not 0 and differs from `accessKey` is fatal.
HandleObject* HandleLookup(const void* handle, uint32_t accessKey);
// Drops the handle's reference and returns the record to the table.
void HandleClose(const void* handle);
// As HandleClose; a null handle is ignored.
void HandleCloseSafe(const void* handle);
// A second handle of the same object, type and key (one more reference).
void* HandleDuplicate(const void* handle);
