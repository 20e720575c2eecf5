// Tagged heap requests and raw memory helpers. Running out of memory is fatal
// in the heap, so no caller tests an allocation for null.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/rtlassert.h"

constexpr uint32_t MEM_FLAG_IN_PLACE = 1;
constexpr uint32_t MEM_FLAG_ZERO = 2;
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;

void* MemAlloc(size_t bytes, uint32_t flags, const char* file, int line);
void* MemRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line);
void MemFree(void* block);
size_t MemSize(const void* block);
void* MemDup(const void* source, size_t bytes, uint32_t flags, const char* file, int line);
void* MemAllocDefault(size_t bytes);
void MemFreeDefault(void* block);

void MemCopy(void* dest, const void* source, size_t bytes);
void MemMove(void* dest, const void* source, size_t bytes);
void MemSet(void* dest, int value, size_t bytes);
void MemZero(void* dest, size_t bytes);
int MemCompare(const void* a, const void* b, size_t bytes);
void MemCopyDwords(uint32_t* dest, const uint32_t* source, size_t count);

// Requests tagged with the calling place.
#define MEMALLOC(bytes, flags) MemAlloc((bytes), (flags), __FILE__, __LINE__)
#define MEMREALLOC(block, bytes, flags) MemRealloc((block), (bytes), (flags), __FILE__, __LINE__)
#define MEMDUP(source, bytes, flags) MemDup((source), (bytes), (flags), __FILE__, __LINE__)
