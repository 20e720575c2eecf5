/*
 * Chooses the next capacity of a growing ring: the exact request, one chunk more, whole chunks or
 * double.
 */
#include "base/rtl/fifo.h"

uint32_t FifoGrowSize(uint32_t request, uint32_t capacity, uint32_t* chunkSize, uint32_t defaultChunk) {
    ASSERT(request > capacity);
    uint32_t chunk = *chunkSize;
    uint32_t twice = capacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : 2 * capacity;
    if (!capacity || request >= (twice > chunk ? twice : chunk))
        return request;
    if (request >= defaultChunk && !chunk)
        *chunkSize = chunk = defaultChunk;
    // With chunk 64, capacity 40 and request 65 give 104; capacity 200 and request 300 give 320,
    // since 264 falls short.
    if (chunk) {
        if ((uint64_t)capacity + chunk >= request)
            return capacity + chunk;
        uint64_t rounded = ((uint64_t)request + chunk - 1) / chunk * chunk;
        ASSERT(rounded <= 0xFFFFFFFFu);
        return (uint32_t)rounded;
    }
    return twice;
}
