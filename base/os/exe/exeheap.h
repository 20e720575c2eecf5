// The process heap behind the memory interface, and the thread's slot for its
// current property context.
#pragma once

#include <cstddef>
#include <cstdint>

struct PropContext;

void* ExeHeapAlloc(size_t bytes, uint32_t flags, const char* file, int line);
void* ExeHeapRealloc(void* block, size_t bytes, uint32_t flags, const char* file, int line);
void ExeHeapFree(void* block);
size_t ExeHeapSize(const void* block);
// Tests: sees every block, with the size it was given, just before it goes
// back (what a freed block still holds). Null removes it.
using ExeHeapFreeHook = void (*)(const void* block, size_t bytes);
void ExeHeapSetFreeHook(ExeHeapFreeHook hook);

// Writes the out-of-memory report and fails an assertion at the requesting place.
[[noreturn]] void MemOutOfMemory(const char* file, int line);
void MemDisableLeakReport();
bool MemIsLeakReportEnabled();

PropContext* PropContextGet();
void PropContextSet(PropContext* context);
