/*
 * Gives TTagList its chunk sizes: 0 yields 21, then 42, 84, up to 2688, then 2730.
 */
#include "base/rtl/taglist.h"

uint32_t TagListNextChunkSize(uint32_t chunkSize) {
    uint32_t size = chunkSize > 0xFFFFu ? 0xFFFFu : chunkSize * 2;
    if (size < 22)
        return 21;
    if (size >= 2730)
        return 2730;
    return size;
}
