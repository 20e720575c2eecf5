#include "base/rtl/memwipe.h"

#include <alloca.h>
#include <cstring>

void MemWipe(void* dest, size_t bytes) {
    if (bytes)
        explicit_bzero(dest, bytes);
}

// Not inlined, so the area lies below the caller's frame, where its callees'
// frames were.
__attribute__((noinline)) void MemWipeStack(size_t bytes) {
    void* area = alloca(bytes);
    explicit_bzero(area, bytes);
    __asm__ __volatile__("" : : "r"(area) : "memory");
}
