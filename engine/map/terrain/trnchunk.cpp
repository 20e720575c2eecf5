// Chunk records of the grid: handed out per slot, recycled through a free
// list when they leave the active area, freed only with the terrain.
#include <cstring>

#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"

namespace {

// Keeps a row-major table of chunk pointers and supplies it with records: TrnChunkGetOrCreate
// takes one from the free list or allocates it, and TrnChunkRelease strips it of handles, index
// buffer and leaf chains and queues it for reuse. ChunkReset therefore has to work on a used
// record as well as on zeroed memory. The split pool and the chain buffer are shared by all
// managers and last while lists are registered through TrnSplitListsAdd, so a chunk gives up its
// nodes and chains before it unregisters. The scratch stacks at the end are independent of the
// chunks.
void ChunkReset(TerrainChunk* chunk, TerrainChunkMgr* mgr) {
    chunk->coord = {};
    chunk->origin = {};
    for (TerrainChunk*& n : chunk->neighbour)
        n = nullptr;
    chunk->lodDistance = 0.0f;
    for (float& h : chunk->cornerHeight)
        h = 0.0f;
    chunk->indexCount = 0;
    chunk->vertexCount = 0;
    chunk->m_indexBuffer = nullptr;
    // A recycled chunk still has its block, so the allocation and its zero fill happen once per
    // record. m_errorField points into the same block, past two bytes for each split box, and is
    // not freed by itself.
    if (!chunk->m_peakField) {
        ASSERTMSG(!chunk->m_errorField, "!m_errorField");
        chunk->m_peakField = (uint8_t*)MEMALLOC(TRN_PEAK_BLOCK_BYTES, MEM_FLAG_ZERO);
        chunk->m_errorField = chunk->m_peakField + TRN_SPLIT_BOXES * 2;
    }
    chunk->heightMin = chunk->heightMax = 0.0f;
    TrnChunkBoxReset(&chunk->boxMap, mgr);
    TrnChunkBoxReset(&chunk->sentBoxMap, mgr);
    chunk->activeBoxMap = &chunk->boxMap;
    chunk->flags = CHUNK_FLAGS_AT_RESET;
    chunk->lodLevel = -1;
    chunk->textureLevel = -1;
    chunk->triangleCount = 0;
    for (TrnSplitList& list : chunk->edgeSplits)
        list = {0, nullptr};
    chunk->splitsReceived = 0;
    chunk->m_splitsToBeSent = 0;
    for (void*& h : chunk->handles)
        h = nullptr;
}

// The zeroed memory matters: ChunkReset tests m_peakField and the chain allocators before anything
// has set them. The lists registered here are taken off again in ChunkFree.
TerrainChunk* ChunkNew(TerrainChunkMgr* mgr) {
    TerrainChunk* chunk = (TerrainChunk*)MEMALLOC(sizeof(TerrainChunk), MEM_FLAG_ZERO);
    new (&chunk->freeLink) TLink();
    TrnSplitListsAdd(DIRECTIONS);
    ChunkReset(chunk, mgr);
    return chunk;
}

// Leaves the peak block and the split lists with the record, for reuse or for ChunkFree. The
// destroyed flag set at the end is what TrnChunkGetOrCreate checks before recycling.
void ChunkReleaseResources(TerrainChunk* chunk) {
    for (void*& h : chunk->handles) {
        HandleCloseSafe(h);
        h = nullptr;
    }
    MemFree(chunk->m_indexBuffer);
    chunk->m_indexBuffer = nullptr;
    chunk->indexCount = 0;
    chunk->vertexCount = 0;
    TrnChunkBoxClear(&chunk->boxMap);
    TrnChunkBoxClear(&chunk->sentBoxMap);
    chunk->flags |= CHUNK_FLAG_DESTROYED;
}

void ChunkFree(TerrainChunk* chunk) {
    ASSERTMSG(chunk->m_peakField, "m_peakField");
    MemFree(chunk->m_peakField);
    // The nodes go back to the pool first, because unregistering the last lists deletes the pool.
    for (TrnSplitList& list : chunk->edgeSplits)
        TrnSplitListClear(&list);
    TrnSplitListsRemove(DIRECTIONS);
    chunk->freeLink.~TLink();
    MemFree(chunk);
}

// The chunk holds a duplicate of its own and closes the one it held before; the caller's handle is
// not closed here. A null handle just empties the slot.
void SetHandle(TerrainChunk* chunk, uint32_t slot, void* handle) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    HandleCloseSafe(chunk->handles[slot]);
    chunk->handles[slot] = handle ? HandleDuplicate(handle) : nullptr;
}

}  // namespace

// Peaks are stored low byte first: bytes 0x34, 0x12 read as 0x1234.
uint16_t TerrainChunk::Peak(uint32_t box) const {
    ASSERT(box < TRN_SPLIT_BOXES);
    return (uint16_t)(m_peakField[2 * box] | (m_peakField[2 * box + 1] << 8));
}

// The division drops a remainder, so only whole chunks get a slot. Slots start null and are filled
// on demand.
void TrnChunkMgrInit(TerrainChunkMgr* mgr, Coord2u dims) {
    mgr->m_gridDims = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    uint32_t slots = mgr->m_gridDims.x * mgr->m_gridDims.y;
    mgr->slots.SetCount(slots);
    mgr->slots.ZeroRange(0, slots);
    mgr->freeList.SetLinkOffset(offsetof(TerrainChunk, freeLink));
}

void TrnChunkMgrDestroy(TerrainChunkMgr* mgr) {
    for (TerrainChunk*& chunk : mgr->slots) {
        if (!chunk)
            continue;
        ChunkReleaseResources(chunk);
        ChunkFree(chunk);
        chunk = nullptr;
    }
    // These chunks gave up their resources in TrnChunkRelease, so only the records are left to
    // free. Each is unlinked first because the link lies inside the record.
    while (TerrainChunk* chunk = mgr->freeList.Head()) {
        mgr->freeList.Unlink(chunk);
        ChunkFree(chunk);
    }
    mgr->slots.Destroy();
}

// Answers null for a slot that has no chunk at present.
TerrainChunk* TrnChunkGet(TerrainChunkMgr* mgr, Coord2u coord) {
    ASSERTMSG(coord.x < mgr->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < mgr->m_gridDims.y, "coord.y < m_gridDims.y");
    return mgr->slots[coord.y * mgr->m_gridDims.x + coord.x];
}

TerrainChunk* TrnChunkGetOrCreate(TerrainChunkMgr* mgr, Coord2u coord) {
    ASSERTMSG(coord.x < mgr->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < mgr->m_gridDims.y, "coord.y < m_gridDims.y");
    // Held by reference, so that assigning it below fills the table itself.
    TerrainChunk*& slot = mgr->slots[coord.y * mgr->m_gridDims.x + coord.x];
    if (slot)
        return slot;
    if (TerrainChunk* chunk = mgr->freeList.Head()) {
        ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
        mgr->freeList.Unlink(chunk);
        ChunkReset(chunk, mgr);
        slot = chunk;
    } else {
        slot = ChunkNew(mgr);
    }
    return slot;
}

void TrnChunkRelease(TerrainChunkMgr* mgr, Coord2u coord) {
    TerrainChunk* chunk = TrnChunkGet(mgr, coord);
    ASSERTMSG(chunk, "chunk");
    ChunkReleaseResources(chunk);
    // Added at the tail and taken from the head, so the record released longest ago is reused
    // first.
    mgr->freeList.LinkTail(chunk);
    mgr->slots[coord.y * mgr->m_gridDims.x + coord.x] = nullptr;
}

void TrnChunkSetOrigin(TerrainChunk* chunk, Coord2u coord, const MathRect& mapRect) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    chunk->coord = coord;
    // Rows count down from the top edge: coord (2, 1) lies two extents right of x0 and one below
    // y1.
    chunk->origin = {mapRect.x0 + CHUNK_EXTENT * coord.x, mapRect.y1 - CHUNK_EXTENT * coord.y};
}

void TrnChunkSetCorners(TerrainChunk* chunk, float h0, float h1, float h2, float h3) {
    chunk->cornerHeight[0] = h0;
    chunk->cornerHeight[1] = h1;
    chunk->cornerHeight[2] = h2;
    chunk->cornerHeight[3] = h3;
}

void TrnChunkSetGeometry(TerrainChunk* chunk, void* geoset) {
    SetHandle(chunk, TRN_HANDLE_PENDING_GEOSET, geoset);
    // Records whether the chunk is near at this moment, so the flag describes the geometry just
    // set even if CHUNK_FLAG_NEAR changes afterwards.
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_NEAR_GEOMETRY) |
                   (chunk->FlagTest(CHUNK_FLAG_NEAR) ? CHUNK_FLAG_NEAR_GEOMETRY : 0);
}

void TrnChunkSetMaterial(TerrainChunk* chunk, void* material) {
    SetHandle(chunk, TRN_HANDLE_PENDING_MATERIAL, material);
    // Same snapshot as for the geometry, kept in a flag of its own because the two are set
    // separately.
    chunk->flags = (chunk->flags & ~CHUNK_FLAG_NEAR_TEXTURE) |
                   (chunk->FlagTest(CHUNK_FLAG_NEAR) ? CHUNK_FLAG_NEAR_TEXTURE : 0);
}

void TrnChunkSetTexture(TerrainChunk* chunk, void* texture) {
    SetHandle(chunk, TRN_HANDLE_TEXTURE, texture);
}

// The rectangle leaves out x1 and y1, which may therefore equal the grid's dimensions.
TrnChunkIter::TrnChunkIter(TerrainChunkMgr* mgr, const TrnGridRect& rect)
    : m_mgr(mgr), m_rect(rect), m_x(rect.x0), m_y(rect.y0) {
    ASSERTMSG(rect.x1 <= mgr->m_gridDims.x && rect.y1 <= mgr->m_gridDims.y,
              "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
}

// Goes row by row: with x0 = 2 and x1 = 4 it gives columns 2, 3, then 2 on the next row. It does
// not stop at y1 by itself.
void TrnChunkIter::Next() {
    if (++m_x >= m_rect.x1) {
        m_x = m_rect.x0;
        ++m_y;
    }
}

void TrnChunkBoxReset(ChunkBox* box, TerrainChunkMgr* owner) {
    // Must come before the allocator is set: a used chain returns its blocks through the allocator
    // it has, and a new one has null there and skips that step.
    TrnChainClear(&box->leaves);
    box->leaves.m_allocator = TrnChainBufferGet();
    box->leafCount = 1;
    box->owner = owner;
    std::memset(box->m_boxMap, 0, sizeof(box->m_boxMap));
    box->m_boxMap[0] = 0xFF;
    std::memset(box->triMap, 0, sizeof(box->triMap));
    box->hash = 0;
}

void TrnChunkBoxClear(ChunkBox* box) {
    TrnChainClear(&box->leaves);
}

// ---------------------------------------------------------------------------
// Shared chain buffer and split-node pool of the level of detail

namespace {

TrnChainBuffer s_chainBuffer;

// liveLists counts registered lists, not nodes; the pool is deleted only when it is zero.
struct SplitPool {
    CBlockPool pool;
    uint32_t liveLists = 0;
};
SplitPool* s_splitPool;

}  // namespace

TrnChainBuffer* TrnChainBufferGet() {
    return &s_chainBuffer;
}

void TrnChainClear(TrnChain* chain) {
    if (chain->m_allocator) {
        TrnChainBuffer* buffer = chain->m_allocator;
        uint16_t block = chain->firstBlock;
        while (block) {
            ASSERT(block < buffer->m_chunkBuffer.Count());
            // Read before the free list link overwrites it, or the rest of the chain would be
            // lost.
            uint16_t next = buffer->m_chunkBuffer[block].next;
            buffer->m_chunkBuffer[block].next = buffer->freeHead;
            buffer->freeHead = block;
            block = next;
        }
    }
    chain->firstBlock = chain->currentBlock = 0;
    chain->count = chain->position = 0;
}

// Needs a list registered through TrnSplitListsAdd, which creates the pool.
TrnSplitNode* TrnSplitNodeAlloc() {
    ASSERT(s_splitPool);
    return (TrnSplitNode*)PoolAlloc(&s_splitPool->pool, sizeof(TrnSplitNode), "TrnSplitNode");
}

void TrnSplitListClear(TrnSplitList* list) {
    while (TrnSplitNode* node = list->head) {
        list->head = node->next;
        PoolFree(&s_splitPool->pool, node);
    }
    list->count = 0;
}

void TrnSplitListsAdd(uint32_t lists) {
    if (!s_splitPool)
        s_splitPool = new SplitPool;
    s_splitPool->liveLists += lists;
}

void TrnSplitListsRemove(uint32_t lists) {
    ASSERT(s_splitPool && s_splitPool->liveLists >= lists);
    s_splitPool->liveLists -= lists;
    if (!s_splitPool->liveLists)
        TrnLodNodePoolFree();
}

// Does nothing while lists are registered. Otherwise the chain buffer goes with the pool, so no
// chain may still hold blocks by then. freeHead is zeroed because its index would point into the
// destroyed buffer; BlockAlloc sets block 0 aside again on next use.
void TrnLodNodePoolFree() {
    if (s_splitPool && !s_splitPool->liveLists) {
        delete s_splitPool;
        s_splitPool = nullptr;
    }
    if (!s_splitPool)
        s_chainBuffer.m_chunkBuffer.Destroy(), s_chainBuffer.freeHead = 0;
}

// ---------------------------------------------------------------------------
// Scratch stacks of the queries

namespace {
void* s_stack[TRN_STACKS];
}

// Each index serves one user at a time and must be freed before it is allocated again. The memory
// is not requested zeroed.
void* TrnStackAlloc(uint32_t index) {
    ASSERTMSG(index < TRN_STACKS, "index < arrsize(s_stack)");
    ASSERTMSG(!s_stack[index], "!s_stack[index]");
    s_stack[index] = MEMALLOC(TRN_STACK_BYTES, 0);
    return s_stack[index];
}

void* TrnStackGet(uint32_t index) {
    ASSERTMSG(index < TRN_STACKS, "index < arrsize(s_stack)");
    ASSERTMSG(s_stack[index], "s_stack[index]");
    return s_stack[index];
}

void TrnStackFree(uint32_t index) {
    ASSERTMSG(index < TRN_STACKS, "index < arrsize(s_stack)");
    ASSERTMSG(s_stack[index], "s_stack[index]");
    MemFree(s_stack[index]);
    // Null marks the index as free for the next TrnStackAlloc.
    s_stack[index] = nullptr;
}
