// Leaf lists: four entries in the chain itself, the rest in 16-entry blocks
// of the terrain's shared chain buffer (block 0 is never handed out).
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trnlod.h"

namespace {

// Grows, reads and moves lists of 16-bit values whose overflow blocks are linked by index, with 0
// marking the end. Appending takes a block from the shared free list, which TrnChainClear refills,
// and extends the buffer only when that list is empty.
uint16_t BlockAlloc(TrnChainBuffer* buffer) {
    if (!buffer->m_chunkBuffer.Count())
        buffer->m_chunkBuffer.Add(TrnChainBlock{});
    uint16_t block = buffer->freeHead;
    if (block) {
        buffer->freeHead = buffer->m_chunkBuffer[block].next;
    } else {
        ASSERTMSG(buffer->m_chunkBuffer.Count() < (1 << 16) - 1, "m_chunkBuffer.Count() < (1 << 16) - 1");
        block = (uint16_t)buffer->m_chunkBuffer.Count();
        buffer->m_chunkBuffer.Add(TrnChainBlock{});
    }
    // A recycled block still holds its free list link, which would tie the chain to free blocks.
    buffer->m_chunkBuffer[block].next = 0;
    return block;
}

}  // namespace

void TrnChainAppend(TrnChain* chain, uint16_t value) {
    if (chain->count < 4) {
        chain->entry[chain->count++] = value;
        return;
    }
    TrnChainBuffer* buffer = chain->m_allocator;
    ASSERT(buffer);
    uint32_t slot = (chain->count - 4) % 16;
    // Slot 0 comes up at counts 4, 20, 36 and so on: there is no block yet, or the last one is
    // full.
    if (!slot) {
        uint16_t block = BlockAlloc(buffer);
        if (chain->currentBlock)
            buffer->m_chunkBuffer[chain->currentBlock].next = block;
        else
            chain->firstBlock = block;
        chain->currentBlock = block;
    }
    buffer->m_chunkBuffer[chain->currentBlock].entry[slot] = value;
    ++chain->count;
}

// Follows the links from the first block, so the cost grows with the index. Index 25 takes (25 -
// 4) / 16 = 1 link and reads slot 5.
uint16_t TrnChainAt(const TrnChain* chain, uint32_t index) {
    ASSERT(index < chain->count);
    if (index < 4)
        return chain->entry[index];
    const TrnChainBuffer* buffer = chain->m_allocator;
    uint16_t block = chain->firstBlock;
    for (uint32_t i = (index - 4) / 16; i; --i)
        block = buffer->m_chunkBuffer[block].next;
    return buffer->m_chunkBuffer[block].entry[(index - 4) % 16];
}

void TrnChainMove(TrnChain* dest, TrnChain* source) {
    ASSERTMSG(source->m_allocator == dest->m_allocator, "rhs->m_allocator == m_allocator");
    if (dest == source)
        return;
    // Gives back dest's own blocks while its links can still find them.
    TrnChainClear(dest);
    std::memcpy(dest->entry, source->entry, sizeof(dest->entry));
    dest->firstBlock = source->firstBlock;
    dest->currentBlock = source->currentBlock;
    dest->count = source->count;
    dest->position = 0;
    // The blocks now belong to dest; a later clear of the source must not free them.
    source->firstBlock = source->currentBlock = 0;
    source->count = source->position = 0;
}
