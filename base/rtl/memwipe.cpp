#include "base/rtl/memwipe.h"

#include <cstring>

void MemWipe(void* dest, size_t bytes) {
    if (bytes)
        explicit_bzero(dest, bytes);
}
