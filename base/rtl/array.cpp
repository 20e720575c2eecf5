/*
 * Sizes, obtains and checks storage for the array template; copying elements and freeing the old
 * block stay with the caller.
 */
#include "base/rtl/array.h"

uint32_t ArrayGrowSize(uint32_t request, uint32_t oldCapacity, uint32_t* chunkSize) {
    uint32_t chunk = *chunkSize;
    if (!oldCapacity)
        return request;
    uint32_t doubled = oldCapacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : oldCapacity * 2;
    if (request >= (chunk > doubled ? chunk : doubled))
        return request;
    // Without a chunk the array only doubles.
    if (!chunk || request < chunk)
        return doubled > request ? doubled : request;
    // With capacity 100 and chunk 10, a request of 155 rounds up to 160.
    if (request >= oldCapacity + chunk)
        return (request + chunk - 1) / chunk * chunk;
    if ((uint64_t)request >= (uint64_t)chunk * 16) {
        chunk *= 2;
        *chunkSize = chunk;
    }
    // Capacity 1024, chunk 64 and request 1025 reach the 16 chunk limit of 1024, so the chunk
    // becomes 128 and the result 1152.
    return oldCapacity + chunk;
}

void* ArrayRealloc(void* block, size_t bytes) {
    if (!bytes)
        return nullptr;
    if (block) {
        void* inPlace = MemRealloc(block, bytes, MEM_FLAG_IN_PLACE, "base\\rtl\\array", 85);
        if (inPlace)
            return inPlace;
    }
    return MemAlloc(bytes, 0, "base\\rtl\\array", 88);
}

void ArrayAssertNoOverlap(const void* destBlock, size_t destBytes, const void* sourceBlock,
                          size_t sourceBytes) {
    uintptr_t dest = (uintptr_t)destBlock;
    uintptr_t source = (uintptr_t)sourceBlock;
    // Touching ranges pass, and so does an empty array's null block of zero bytes.
    ASSERT((dest + destBytes <= source) || (source + sourceBytes <= dest));
}
