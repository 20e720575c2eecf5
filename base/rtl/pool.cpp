#include "base/rtl/pool.h"

#include "base/rtl/mem.h"

#if defined(__SANITIZE_ADDRESS__)
#define TQ_POOL_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_POOL_POISON 1
#endif
#endif

#ifdef TQ_POOL_POISON
#include <sanitizer/asan_interface.h>
// Free blocks are poisoned, so that a block used after PoolFree, or freed
// twice, is reported where it happens.
#define POOL_POISON(block, bytes) ASAN_POISON_MEMORY_REGION((block), (bytes))
#define POOL_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION((block), (bytes))
#else
#define POOL_POISON(block, bytes) ((void)(block), (void)(bytes))
#define POOL_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace {

constexpr size_t CHUNK_HEADER_BYTES = 8;
static_assert(sizeof(void*) <= CHUNK_HEADER_BYTES);

// Blocks are at least one link wide and strided so that the link (and the
// caller's record) stays aligned.
size_t BlockStride(size_t blockSize) {
    size_t stride = (blockSize + 7) & ~(size_t)7;
    return stride ? stride : 8;
}

void*& Link(void* block) {
    return *static_cast<void**>(block);
}

// The bounds count blocks of the caller's size; the stride only spaces them.
void NewChunk(CBlockPool* pool, size_t blockSize, size_t stride, const char* tag) {
    size_t count = (size_t)pool->m_chunkCount * 2;
    size_t least = 256 / blockSize ? 256 / blockSize : 1;
    size_t most = 32768 / blockSize > 512 ? 32768 / blockSize : 512;
    if (count < least)
        count = least;
    if (count > most)
        count = most;
    pool->m_chunkCount = (uint32_t)count;

    uint8_t* chunk = static_cast<uint8_t*>(MemAlloc(count * stride + CHUNK_HEADER_BYTES, 0, tag, 0));
    Link(chunk) = pool->m_chunkList;
    pool->m_chunkList = chunk;

    // Threaded first to last, so the last block is taken first.
    uint8_t* block = chunk + CHUNK_HEADER_BYTES;
    for (size_t i = 0; i < count; ++i, block += stride) {
        Link(block) = pool->m_freeList;
        pool->m_freeList = block;
        POOL_POISON(block, stride);
    }
}

}  // namespace

void PoolInit(CBlockPool* pool) {
    pool->m_freeList = nullptr;
    pool->m_chunkList = nullptr;
    pool->m_chunkCount = 0;
    pool->m_blockSize = 0;
}

void* PoolAlloc(CBlockPool* pool, size_t blockSize, const char* tag) {
    ASSERT(blockSize && blockSize < MAX_ALLOC);
    // A pool that changed its block size would hand out overlapping blocks.
    ASSERT(!pool->m_blockSize || pool->m_blockSize == blockSize);
    pool->m_blockSize = (uint32_t)blockSize;
    size_t stride = BlockStride(blockSize);
    if (!pool->m_freeList)
        NewChunk(pool, blockSize, stride, tag);
    void* block = pool->m_freeList;
    POOL_UNPOISON(block, stride);
    pool->m_freeList = Link(block);
    return block;
}

void PoolFree(CBlockPool* pool, void* block) {
    if (!block)
        return;
    ASSERT(pool->m_blockSize);
    Link(block) = pool->m_freeList;
    pool->m_freeList = block;
    POOL_POISON(block, BlockStride(pool->m_blockSize));
}

void PoolDestroy(CBlockPool* pool) {
    void* chunk = pool->m_chunkList;
    while (chunk) {
        void* next = Link(chunk);
        MemFree(chunk);
        chunk = next;
    }
    PoolInit(pool);
}
