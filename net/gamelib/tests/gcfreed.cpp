/*
 * Replaces the global new and delete with malloc and free, and reads blocks just before they are
 * freed. Those from delete come through Searched, those of the Exe heap through the free hook, and
 * both end in Search, which counts matches under s_lock. FreedSearchStart and FreedSearchStop
 * bracket a run; end one before starting another.
 */
#include "net/gamelib/tests/gcfreed.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>

#include "base/os/exe/exeheap.h"

namespace {

std::atomic<bool> s_searching;
std::mutex s_lock;
std::vector<uint8_t> s_sought;
int s_found;

void Search(const void* block, size_t bytes) {
    if (!s_searching.load(std::memory_order_relaxed) || !block)
        return;
    std::lock_guard<std::mutex> hold(s_lock);
    const std::string_view held(static_cast<const char*>(block), bytes);
    const std::string_view sought(reinterpret_cast<const char*>(s_sought.data()), s_sought.size());
    if (held.find(sought) != std::string_view::npos)
        ++s_found;
}

void Searched(void* block) {
    // The usable size can exceed what was asked for, so leftover bytes past the end are searched
    // too.
    if (block)
        Search(block, malloc_usable_size(block));
    free(block);
}

}  // namespace

void FreedSearchStart(const std::vector<uint8_t>& sought) {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        s_sought = sought;
        s_found = 0;
    }
    ExeHeapSetFreeHook(Search);
    // Set last: assigning s_sought can itself free memory through operator delete, and with the
    // flag up Search would wait for the s_lock already held here.
    s_searching = true;
}

int FreedSearchStop() {
    s_searching = false;
    ExeHeapSetFreeHook(nullptr);
    std::lock_guard<std::mutex> hold(s_lock);
    return s_found;
}

// The test program's own allocation, so that what it frees can be read first.
void* operator new(size_t bytes) {
    // malloc(0) may return null, which would read as out of memory, so at least one byte is asked
    // for.
    if (void* block = malloc(bytes ? bytes : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t bytes) {
    return operator new(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return malloc(bytes ? bytes : 1);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return malloc(bytes ? bytes : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Searched(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Searched(block);
}
void operator delete(void* block) noexcept {
    Searched(block);
}
void operator delete[](void* block) noexcept {
    Searched(block);
}
void operator delete(void* block, size_t) noexcept {
    Searched(block);
}
void operator delete[](void* block, size_t) noexcept {
    Searched(block);
}
