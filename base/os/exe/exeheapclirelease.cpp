// Release heap: the C library's allocator with source tags that only serve as
// the place reported when memory runs out.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/os/exe/exeheap.h"
#include "base/rtl/mem.h"

namespace {

std::atomic<bool> s_outOfMemory{false};
std::atomic<bool> s_leakReportOff{false};
thread_local PropContext* s_propContext = nullptr;

void CheckSize(size_t bytes, const char* file, int line) {
    if (bytes >= MAX_ALLOC)
        AssertFail("bytes < MAX_ALLOC", file, line);
}

}  // namespace

void* ExeHeapAlloc(size_t bytes, uint32_t flags, const char* file, int line) {
    CheckSize(bytes, file, line);
    // A request of 0 bytes still yields a distinct, freeable block.
    void* block = (flags & MEM_FLAG_ZERO) ? calloc(1, bytes ? bytes : 1) : malloc(bytes ? bytes : 1);
    if (!block)
        MemOutOfMemory(file, line);
    return block;
}

void* ExeHeapRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line) {
    CheckSize(bytes, file, line);
    if (!block)
        return ExeHeapAlloc(bytes, flags & MEM_FLAG_ZERO, file, line);
    if (flags & MEM_FLAG_IN_PLACE) {
        // The allocator has no in-place resize; a block resizes where it lies
        // exactly when its usable size already covers the request.
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    }
    size_t oldSize = malloc_usable_size(block);
    void* moved = realloc(block, bytes);
    if (!moved)
        MemOutOfMemory(file, line);
    if ((flags & MEM_FLAG_ZERO) && bytes > oldSize)
        memset(static_cast<char*>(moved) + oldSize, 0, bytes - oldSize);
    return moved;
}

void ExeHeapFree(void* block) {
    free(block);
}

size_t ExeHeapSize(const void* block) {
    return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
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
