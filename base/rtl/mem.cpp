/*
 * Passes heap requests to the ExeHeap functions and wraps the C library's raw memory routines. The
 * file and line tag travels through unchanged, and MemDup and the default pair are built on
 * MemAlloc and MemFree.
 */
#include "base/rtl/mem.h"

#include <cstring>

#include "base/os/exe/exeheap.h"

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, int line) {
    return ExeHeapAlloc(bytes, flags, file, line);
}

void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line) {
    ASSERT(bytes);
    return ExeHeapRealloc(block, bytes, flags, file, line);
}

void MemFree(void* block) {
    ExeHeapFree(block);
}

size_t MemSize(const void* block) {
    return ExeHeapSize(block);
}

void* MemDup(const void* source, size_t bytes, uint32_t flags, const char* file, int line) {
    // The copy overwrites the whole block, so zeroing it first would be wasted work.
    void* block = MemAlloc(bytes, flags & ~MEM_FLAG_ZERO, file, line);
    MemCopy(block, source, bytes);
    return block;
}

void* MemAllocDefault(size_t bytes) {
    return MemAlloc(bytes, 0, "base\\rtl\\mem", __LINE__);
}

void MemFreeDefault(void* block) {
    MemFree(block);
}

void MemCopy(void* dest, const void* source, size_t bytes) {
    // memcpy requires valid pointers even for a length of zero; the test lets callers pass null
    // with an empty range.
    if (bytes)
        memcpy(dest, source, bytes);
}

void MemMove(void* dest, const void* source, size_t bytes) {
    if (bytes)
        memmove(dest, source, bytes);
}

void MemSet(void* dest, int value, size_t bytes) {
    if (bytes)
        memset(dest, value, bytes);
}

void MemZero(void* dest, size_t bytes) {
    if (bytes)
        memset(dest, 0, bytes);
}

int MemCompare(const void* a, const void* b, size_t bytes) {
    const unsigned char* pa = static_cast<const unsigned char*>(a);
    const unsigned char* pb = static_cast<const unsigned char*>(b);
    // Four bytes at a time while equal; bytes decide the order.
    while (bytes >= 4) {
        uint32_t wa, wb;
        memcpy(&wa, pa, 4);
        memcpy(&wb, pb, 4);
        // The words show that there is a difference but not, on a little-endian machine, its
        // order: 01 00 00 02 reads as 0x02000001, above 02 00 00 01, though its first byte is
        // lower.
        if (wa != wb)
            break;
        pa += 4;
        pb += 4;
        bytes -= 4;
    }
    for (; bytes; --bytes, ++pa, ++pb) {
        if (*pa != *pb)
            return *pa < *pb ? -1 : 1;
    }
    return 0;
}

// Counts dwords, not bytes, and copies upwards, so overlapping ranges need dest at or below
// source.
void MemCopyDwords(uint32_t* dest, const uint32_t* source, size_t count) {
    for (size_t i = 0; i < count; ++i)
        dest[i] = source[i];
}
