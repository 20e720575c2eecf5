// Release heap: the C library's allocator with source tags that only serve as
// the place reported when memory runs out. Each block carries the size it was
// given in a header, so a block's size is what was asked for in every build:
// the C library rounds its usable size up, and a count checked against that
// would pass for bytes nobody wrote.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TQ_HEAP_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_HEAP_POISON 1
#endif
#endif

#ifdef TQ_HEAP_POISON
#include <sanitizer/asan_interface.h>
// The header and the bytes a shrink in place gave up are poisoned: the
// address sanitizer reports a byte used just outside a block as it would
// without the header.
#define HEAP_POISON(at, bytes) ASAN_POISON_MEMORY_REGION((at), (bytes))
#define HEAP_UNPOISON(at, bytes) ASAN_UNPOISON_MEMORY_REGION((at), (bytes))
#else
#define HEAP_POISON(at, bytes) ((void)(at), (void)(bytes))
#define HEAP_UNPOISON(at, bytes) ((void)(at), (void)(bytes))
#endif

#include "base/os/exe/exeheap.h"
#include "base/rtl/mem.h"

namespace {

std::atomic<bool> s_outOfMemory{false};
std::atomic<bool> s_leakReportOff{false};
thread_local PropContext* s_propContext = nullptr;
std::atomic<ExeHeapFreeHook> s_freeHook{nullptr};

// Keeps the blocks handed out aligned as the C library's own.
constexpr size_t HEADER_BYTES = alignof(std::max_align_t);
static_assert(HEADER_BYTES >= sizeof(size_t));

void CheckSize(size_t bytes, const char* file, int line) {
    if (bytes >= MAX_ALLOC)
        AssertFail("bytes < MAX_ALLOC", file, line);
}

char* BaseOf(const void* block) {
    return static_cast<char*>(const_cast<void*>(block)) - HEADER_BYTES;
}

size_t GivenSize(const void* block) {
    size_t size;
    HEAP_UNPOISON(BaseOf(block), HEADER_BYTES);
    memcpy(&size, BaseOf(block), sizeof(size));
    HEAP_POISON(BaseOf(block), HEADER_BYTES);
    return size;
}

void* Hand(void* base, size_t bytes) {
    HEAP_UNPOISON(base, HEADER_BYTES);
    memcpy(base, &bytes, sizeof(bytes));
    HEAP_POISON(base, HEADER_BYTES);
    return static_cast<char*>(base) + HEADER_BYTES;
}

}  // namespace

void* ExeHeapAlloc(size_t bytes, uint32_t flags, const char* file, int line) {
    CheckSize(bytes, file, line);
    // The header makes a request of 0 bytes a distinct, freeable block too.
    void* base = (flags & MEM_FLAG_ZERO) ? calloc(1, HEADER_BYTES + bytes) : malloc(HEADER_BYTES + bytes);
    if (!base)
        MemOutOfMemory(file, line);
    return Hand(base, bytes);
}

void* ExeHeapRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line) {
    CheckSize(bytes, file, line);
    if (!block)
        return ExeHeapAlloc(bytes, flags & MEM_FLAG_ZERO, file, line);
    size_t oldSize = GivenSize(block);
    if (flags & MEM_FLAG_IN_PLACE) {
        // The allocator has no in-place resize; a block resizes where it lies
        // exactly when the memory under it already covers the request.
        if (malloc_usable_size(BaseOf(block)) < HEADER_BYTES + bytes)
            return nullptr;
        if (bytes > oldSize)
            HEAP_UNPOISON(static_cast<char*>(block) + oldSize, bytes - oldSize);
        else
            HEAP_POISON(static_cast<char*>(block) + bytes, oldSize - bytes);
        if ((flags & MEM_FLAG_ZERO) && bytes > oldSize)
            memset(static_cast<char*>(block) + oldSize, 0, bytes - oldSize);
        return Hand(BaseOf(block), bytes);
    }
    // The allocator copies the memory under the block, the size first.
    HEAP_UNPOISON(BaseOf(block), malloc_usable_size(BaseOf(block)));
    void* moved = realloc(BaseOf(block), HEADER_BYTES + bytes);
    if (!moved)
        MemOutOfMemory(file, line);
    void* result = Hand(moved, bytes);
    if ((flags & MEM_FLAG_ZERO) && bytes > oldSize)
        memset(static_cast<char*>(result) + oldSize, 0, bytes - oldSize);
    return result;
}

void ExeHeapFree(void* block) {
    if (!block)
        return;
    if (ExeHeapFreeHook hook = s_freeHook.load(std::memory_order_relaxed))
        hook(block, GivenSize(block));
    free(BaseOf(block));
}

void ExeHeapSetFreeHook(ExeHeapFreeHook hook) {
    s_freeHook = hook;
}

size_t ExeHeapSize(const void* block) {
    return block ? GivenSize(block) : 0;
}

void MemOutOfMemory(const char* file, int line) {
    if (s_outOfMemory.exchange(true)) {
        // Another thread is already reporting and will end the process.
        for (;;)
            pause();
    }
    // The release heap keeps no per-block bookkeeping, so the "MemErr.log"
    // report of live blocks has no lines and no file is created.
    s_leakReportOff = true;
    AssertFail("Out of memory", file, line);
}

void MemDisableLeakReport() {
    s_leakReportOff = true;
}

bool MemIsLeakReportEnabled() {
    return !s_leakReportOff;
}

PropContext* PropContextGet() {
    return s_propContext;
}

void PropContextSet(PropContext* context) {
    s_propContext = context;
}
