// CBlockPool: fixed-size blocks from a free list, carved from chunks that
// grow geometrically (roughly 256 bytes to 32 KB of blocks each). Taking and
// returning a block is one pointer exchange. Blocks are handed out
// uninitialised and 8-byte aligned; they live until the pool is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>

struct CBlockPool;

void PoolInit(CBlockPool* pool);
// The block size must be the same on every call for one pool; `tag` names
// the chunk allocations.
void* PoolAlloc(CBlockPool* pool, size_t blockSize, const char* tag);
// Accepts null.
void PoolFree(CBlockPool* pool, void* block);
// Frees every chunk; blocks still handed out become invalid. The pool is
// empty and reusable afterwards, with any block size.
void PoolDestroy(CBlockPool* pool);

struct CBlockPool {
    void* m_freeList;       // the first word of a free block links the next
    void* m_chunkList;      // the header word of a chunk links the next
    uint32_t m_chunkCount;  // blocks in the last chunk
    uint32_t m_blockSize;   // 0 until the first allocation

    CBlockPool() { PoolInit(this); }
    ~CBlockPool() { PoolDestroy(this); }
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;
};
