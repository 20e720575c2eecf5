// Vertex and index buffers: small pieces share buffers of one size class,
// large ones get a buffer of their own; dynamic pieces live one frame.
// Geosets keep their pieces between frames, dynasets are written anew for
// every draw.
#include <new>

#include "base/os/exe/exeheap.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "engine/gr/dx9/dx9int.h"
#include "engine/gr/grperf.h"

// A buffer sits on the use-ordered list and on one of the four kind lists; a piece sits on the
// list of pieces, on its buffer's own list and, once it is to be freed, on the retire list. The
// links are part of the objects, so destroying an object takes it off its lists.
struct DxBufferAllocator {
    CBlockPool pool;  // first in, last out: the lists below hold its blocks
    TListDeclare<DxBufferAlloc, &DxBufferAlloc::allLink> pieces;
    TListDeclare<DxBuffer, &DxBuffer::useLink> buffers;  // least recently used first
    TListDeclare<DxBuffer, &DxBuffer::kindLink> sharedIndex;
    TListDeclare<DxBuffer, &DxBuffer::kindLink> dedicatedIndex;
    TListDeclare<DxBuffer, &DxBuffer::kindLink> sharedVertex;
    TListDeclare<DxBuffer, &DxBuffer::kindLink> dedicatedVertex;
    // Pieces freed at the next frame end. Dynamic ones are put here as soon as they are allocated,
    // others by DxBufferRelease.
    TListDeclare<DxBufferAlloc, &DxBufferAlloc::retireLink> retire;
    // Starts at 1 and wraps back to 1, so 0 is never the number of a frame.
    uint32_t frame = 1;
};

namespace {

constexpr uint32_t DX_MATERIAL_LIT = 0x80000;
constexpr uint32_t DX_MATERIAL_NORMALS = 0x100000;
constexpr uint32_t DX_MATERIAL_TANGENT_FRAME = 0x200000;
// The three separate basis vectors, which DxGeosetFill replaces by the single tangent frame when a
// material asks for that.
constexpr uint32_t GR_FVF_TANGENT_BASIS = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
// Pieces larger than this are refused rather than wrapped.
constexpr uint64_t DX_MAX_PIECE_BYTES = 0x7FFFFFFF;
// Byte offset of the bone group word in a vertex whose layout has GR_FVF_GROUP.
constexpr uint32_t DX_GROUP_OFFSET = 12;

// Scratch of the sorted index fill, shared by every sorted draw.
TArray<uint16_t> s_sortIndices;
// One key for each vertex of the span, looked up through the indices being sorted. Both arrays are
// overwritten by the next sorted draw.
TArray<float> s_sortKeys;

// Makes the allocator at first use, and again after DxBufferReleaseAll has dropped it.
// CreateBuffer reads context->bufferAllocator untested, so allocation has to come through here
// first.
DxBufferAllocator* Allocator(DxContext* context) {
    if (!context->bufferAllocator)
        context->bufferAllocator = new DxBufferAllocator;
    return context->bufferAllocator;
}

// A buffer has one of the two handles, according to the kind it was created with.
D3d9Buffer* DeviceBuffer(const DxBuffer* buffer) {
    return buffer->vertexBuffer ? buffer->vertexBuffer : buffer->indexBuffer;
}

// The freed mark goes in first, so that the guard asserts can catch a stale pointer until the
// block is used again. The destructor unlinks the piece; loops that keep freeing a list's head end
// only because of that.
void FreePiece(DxBufferAllocator* allocator, DxBufferAlloc* alloc) {
    alloc->guardValue = BUFFER_GUARD_FREED;
    alloc->~DxBufferAlloc();
    PoolFree(&allocator->pool, alloc);
}

// Leaves the pieces alive without a buffer. DxGeosetFill takes a null buffer as the sign to
// rebuild. The byte counts are not touched, so callers reset them or delete the buffer.
void OrphanPieces(DxBuffer* buffer) {
    while (DxBufferAlloc* alloc = buffer->pieces.Head()) {
        buffer->pieces.Unlink(alloc);
        alloc->buffer = nullptr;
    }
}

void DestroyBuffer(DxContext* context, DxBuffer* buffer) {
    D3d9Buffer* deviceBuffer = DeviceBuffer(buffer);
    if (deviceBuffer)
        DxApi().releaseBuffer(deviceBuffer);
    // A later buffer may come back at the same address.
    if (deviceBuffer && context->drawState.vertexBuffer == deviceBuffer)
        context->drawState.vertexBuffer = nullptr;
    if (deviceBuffer && context->drawState.indexBuffer == deviceBuffer)
        context->drawState.indexBuffer = nullptr;
    OrphanPieces(buffer);
    // Deleting also unlinks the buffer from the use and kind lists, which lets the loop in
    // DxBufferReleaseAll come to an end.
    delete buffer;
}

// Tries the default pool, then the default pool again after evicting managed resources, then
// system memory. The caller puts the result on a kind list and places a piece in it. Returns null
// when no attempt succeeds.
DxBuffer* CreateBuffer(DxContext* context, uint32_t capacity, uint32_t kind, bool dynamic) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    auto* buffer = new DxBuffer();
    buffer->capacity = capacity;
    buffer->dynamic = dynamic;
    allocator->buffers.LinkTail(buffer);
    const D3d9Api& api = DxApi();
    uint32_t usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (context->softwareVertexProcessing)
        usage |= D3DUSAGE_SOFTWAREPROCESSING;
    uint32_t pool = D3DPOOL_DEFAULT;
    D3d9Result result = D3D_OK;
    for (uint32_t attempt = 0; attempt < 3; ++attempt) {
        if (kind == DX_BUFFER_VERTEX)
            result = api.createVertexBuffer(context->device, capacity, usage, 0, pool, &buffer->vertexBuffer);
        else
            result = api.createIndexBuffer(context->device, capacity, usage, D3DFMT_INDEX16, pool,
                                           &buffer->indexBuffer);
        // An internal driver error ends the attempts at once, since another pool is no answer to
        // it; it is recorded in driverError below.
        if (!D3d9Failed(result) || result == D3DERR_DRIVERINTERNALERROR)
            break;
        if (attempt == 0)
            api.evictManagedResources(context->device);
        else
            pool = D3DPOOL_SYSTEMMEM;
    }
    if (!D3d9Failed(result))
        return buffer;
    buffer->vertexBuffer = buffer->indexBuffer = nullptr;
    delete buffer;
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->driverError = 1;
    else if (result == E_OUTOFMEMORY)
        MemOutOfMemory(__FILE__, __LINE__);
    return nullptr;
}

// Hands out the next bytes of the buffer. The padding is charged to the piece, so freeing it gives
// back the same amount to inUse. handedOut only grows here: gaps left by freed pieces are not used
// again until the frame end resets the buffer.
void Place(DxBuffer* buffer, DxBufferAlloc* alloc, uint32_t pad) {
    buffer->pieces.LinkTail(alloc);
    alloc->buffer = buffer;
    alloc->offset = buffer->handedOut + pad;
    alloc->reserved = alloc->used + pad;
    buffer->inUse += alloc->reserved;
    buffer->handedOut += alloc->reserved;
}

// Linking a buffer that is already on the list moves it to the tail, which keeps the list in order
// of use. The frame number keeps the buffer from expiring.
void Touch(DxBufferAllocator* allocator, DxBuffer* buffer) {
    buffer->lastUseFrame = allocator->frame;
    allocator->buffers.LinkTail(buffer);
}

// Both arrays grow together and new entries start empty, so the count of one holds for the other;
// DxGeosetRelease relies on this.
void GrowEntries(DxContext* context, uint32_t id) {
    uint32_t count = context->geosetIndices.Count();
    if (id < count)
        return;
    context->geosetIndices.SetCount(id + 1);
    context->geosetVertices.SetCount(id + 1);
    for (uint32_t i = count; i <= id; ++i) {
        context->geosetIndices[i] = {};
        context->geosetVertices[i] = {};
    }
}

// The largest bone group any vertex names: the low byte of its group word.
uint32_t LargestGroup(const void* vertices, uint32_t count, uint32_t stride) {
    const uint8_t* at = static_cast<const uint8_t*>(vertices) + DX_GROUP_OFFSET;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i, at += stride) {
        if (*at > largest)
            largest = *at;
    }
    return largest;
}

// One order is chosen when several flags are set: the minimum wins over the sum, and the maximum
// is used when neither is given.
uint32_t SortFlag(uint32_t itemFlags) {
    if (itemFlags & DX_SORT_MIN)
        return DX_SORT_MIN;
    if (itemFlags & DX_SORT_SUM)
        return DX_SORT_SUM;
    return DX_SORT_MAX;
}

// Geometry that would make a draw read outside its vertices is refused,
// once a while in the log.
bool GeosetUsable(DxContext* context, const DxDrawItem* item, uint32_t vertexCount, const void* vertices,
                  uint32_t indexCount, const uint16_t* indices, uint32_t span) {
    const char* fault = nullptr;
    if (!vertices)
        fault = "no vertices";
    else if (indexCount % 3)
        fault = "a partial triangle";
    else if (span > vertexCount)
        fault = "indices spanning more than its vertices";
    else if (indexCount && !indices)
        fault = "no indices";
    // Together with the span test above, this keeps each index inside the vertices: a span of 4
    // allows indices 0 to 3. The loop stops at the first fault.
    for (uint32_t i = 0; !fault && i < indexCount; ++i) {
        if (indices[i] >= span)
            fault = "an index past its span";
    }
    if (!fault)
        return true;
    // The tag serves only the log line, so a missing upcall simply gives 0.
    uint32_t tag = context->upcalls.modelGetTag ? context->upcalls.modelGetTag(item->modelId) : 0;
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "Geoset %u of model 0x%08x not drawn: %s (%u indices, span %u, %u vertices)",
               item->geometryId, tag, fault, indexCount, span, vertexCount);
    return false;
}

}  // namespace

// Returns a placed but unfilled piece, or null if it is too large or no buffer can be made. The
// caller sets fvf, then locks, fills and unlocks it. A dynamic piece needs no release; any other
// must be given to DxBufferRelease.
DxBufferAlloc* DxBufferAllocate(DxContext* context, uint32_t kind, uint32_t stride, uint32_t count, bool dynamic) {
    ASSERT(stride);
    // Multiplied in 64 bits, because a stride of 32 and a count of 0x08000000 would wrap to 0 in
    // 32 and pass the limit.
    uint64_t bytes = (uint64_t)stride * count;
    if (bytes > DX_MAX_PIECE_BYTES)
        return nullptr;
    DxBufferAllocator* allocator = Allocator(context);
    auto* alloc = new (PoolAlloc(&allocator->pool, sizeof(DxBufferAlloc), "IDx9::DxBufferAlloc")) DxBufferAlloc();
    alloc->guardValue = BUFFER_GUARD_VALUE;
    alloc->stride = stride;
    alloc->used = (uint32_t)bytes;
    allocator->pieces.LinkTail(alloc);
    if (dynamic)
        allocator->retire.LinkTail(alloc);

    bool vertex = kind == DX_BUFFER_VERTEX;
    if (alloc->used < DX_BUFFER_SHARED_LIMIT) {
        auto& shared = vertex ? allocator->sharedVertex : allocator->sharedIndex;
        for (DxBuffer* buffer = shared.Head(); buffer; buffer = shared.Next(buffer)) {
            // Dynamic and lasting pieces must not mix, since a dynamic buffer is handed out from
            // the front again after each frame. The size test without padding only rules out
            // hopeless buffers early.
            if (buffer->dynamic != (uint32_t)dynamic || buffer->capacity - buffer->handedOut < alloc->used)
                continue;
            // A piece must start at a multiple of its stride, because draws address it by vertex
            // number. With 100 bytes handed out and a stride of 32, the remainder is 4 and the
            // padding 28, so the piece starts at 128.
            uint32_t misalign = buffer->handedOut % stride;
            uint32_t pad = misalign ? stride - misalign : 0;
            if (buffer->capacity - buffer->handedOut >= alloc->used + pad) {
                Place(buffer, alloc, pad);
                return alloc;
            }
        }
        if (DxBuffer* buffer = CreateBuffer(context, DX_BUFFER_CLASS_BYTES, kind, dynamic)) {
            shared.LinkTail(buffer);
            Place(buffer, alloc, 0);
            return alloc;
        }
    } else if (DxBuffer* buffer = CreateBuffer(context, alloc->used, kind, dynamic)) {
        (vertex ? allocator->dedicatedVertex : allocator->dedicatedIndex).LinkTail(buffer);
        // The piece takes up the whole buffer, so reserved equals capacity. DxBufferFrameEnd uses
        // that to free the two together.
        Place(buffer, alloc, 0);
        return alloc;
    }
    // Also takes the piece off the retire list, where a dynamic one already stands.
    FreePiece(allocator, alloc);
    return nullptr;
}

// Returns the address of the piece's bytes, or null on failure, in which case there is nothing to
// unlock. The piece must have a buffer, so an orphaned one can't be locked.
void* DxBufferLock(DxContext* context, DxBufferAlloc* alloc) {
    ASSERT(alloc);
    DxBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    uint32_t frame = context->bufferAllocator->frame;
    // The first lock of a dynamic buffer in a frame discards what it held, so the driver need not
    // wait for draws still reading it. Later locks in that frame must keep the pieces already
    // written, and so promise not to overwrite them. Lasting buffers are locked with that promise
    // each time.
    uint32_t flags = buffer->dynamic && buffer->lastLockFrame != frame ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK
                                                                       : D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (context->adapter.compatFlags & COMPAT_LOCK_WITHOUT_FLAGS)
        flags = 0;
    void* data = nullptr;
    D3d9Result result = DxApi().lockBuffer(DeviceBuffer(buffer), alloc->offset, alloc->used, &data, flags);
    if (!D3d9Failed(result)) {
        // Recorded only on success: after a failed first lock, the next one in the frame still
        // discards.
        buffer->lastLockFrame = frame;
        return data;
    }
    if (result == D3DERR_DRIVERINTERNALERROR)
        context->driverError = 1;
    return nullptr;
}

void DxBufferUnlock(DxBufferAlloc* alloc) {
    ASSERT(alloc);
    DxBuffer* buffer = alloc->buffer;
    ASSERT(buffer);
    DxApi().unlockBuffer(DeviceBuffer(buffer));
}

// Only queues the piece. Its bytes stay reserved until the frame end, so draws of the current
// frame can go on using it, but the caller must forget its pointer. A piece that has lost its
// buffer may be passed too.
void DxBufferRelease(DxContext* context, DxBufferAlloc* alloc) {
    ASSERT(context->bufferAllocator);
    context->bufferAllocator->retire.LinkTail(alloc);
}

// Frees the retired pieces first, because the buffer pass relies on it: a dynamic buffer can start
// over only when its pieces are gone, and inUse must be up to date before a buffer is judged
// mostly empty.
void DxBufferFrameEnd(DxContext* context) {
    DxBufferAllocator* allocator = context->bufferAllocator;
    if (!allocator)
        return;
    while (DxBufferAlloc* alloc = allocator->retire.Head()) {
        ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
        if (DxBuffer* buffer = alloc->buffer) {
            if (alloc->reserved == buffer->capacity) {
                // This orphans the piece as well, so FreePiece below handles it as it would any
                // other.
                DestroyBuffer(context, buffer);
            } else {
                buffer->inUse -= alloc->reserved;
                buffer->pieces.Unlink(alloc);
            }
        }
        FreePiece(allocator, alloc);
    }
    for (DxBuffer* buffer = allocator->buffers.Head(); buffer;) {
        // Fetched first, since the buffer may be deleted in this pass.
        DxBuffer* next = allocator->buffers.Next(buffer);
        // The unsigned difference survives the wrap of the frame counter: last used in frame
        // 0xFFFFFFFF and now in frame 1 gives 2.
        if (allocator->frame - buffer->lastUseFrame > DX_BUFFER_EXPIRY_FRAMES) {
            DestroyBuffer(context, buffer);
        } else if (buffer->dynamic) {
            buffer->handedOut = buffer->inUse = 0;
        } else if (buffer->handedOut > buffer->capacity / 4 * 3 && buffer->inUse < buffer->capacity / 4) {
            // Mostly freed: start over at the front, and let the pieces
            // still in it be rebuilt by their owners.
            OrphanPieces(buffer);
            // A capacity of 1000 gets here with more than 750 bytes handed out and fewer than 250
            // in use.
            buffer->handedOut = buffer->inUse = 0;
            void* data = nullptr;
            // Locking the whole buffer with discard drops the old contents. Lasting buffers are
            // otherwise locked with a promise not to overwrite, which new pieces at the front
            // would break while earlier draws are still being read.
            if (!D3d9Failed(DxApi().lockBuffer(DeviceBuffer(buffer), 0, 0, &data, D3DLOCK_DISCARD)))
                DxApi().unlockBuffer(DeviceBuffer(buffer));
        }
        buffer = next;
    }
    allocator->frame = allocator->frame == 0xFFFFFFFF ? 1 : allocator->frame + 1;
}

// Buffers go first, which orphans their pieces, then the pieces, and last the allocator whose pool
// holds them. The next allocation starts with a new allocator.
void DxBufferReleaseAll(DxContext* context) {
    ASSERTMSG(!context->drawInBatch, "!context->drawInBatch");
    if (DxBufferAllocator* allocator = context->bufferAllocator) {
        while (DxBuffer* buffer = allocator->buffers.Head())
            DestroyBuffer(context, buffer);
        while (DxBufferAlloc* alloc = allocator->pieces.Head())
            FreePiece(allocator, alloc);
        delete allocator;
        context->bufferAllocator = nullptr;
    }
    // The entries are dropped without a release, because the pieces they point to were freed
    // above.
    context->geosetIndices.SetCapacity(0, 0);
    context->geosetVertices.SetCapacity(0, 0);
    // The bindings are forgotten too, so that the next bind calls the device again.
    context->drawState.vertexBuffer = nullptr;
    context->drawState.stride = 0;
    context->drawState.indexBuffer = nullptr;
    context->drawState.fvf = 0;
}

// Gives the piece's place in elements rather than bytes: offset 128 and 320 bytes used with a
// stride of 32 give first 4 and count 10.
void DxBufferGetRange(const DxBufferAlloc* alloc, uint32_t* first, uint32_t* count) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG((alloc->offset % alloc->stride) == 0, "(alloc->offset % alloc->stride) == 0");
    ASSERTMSG((alloc->used % alloc->stride) == 0, "(alloc->used % alloc->stride) == 0");
    *first = alloc->offset / alloc->stride;
    *count = alloc->used / alloc->stride;
}

uint32_t DxBufferGetFvf(const DxBufferAlloc* alloc) {
    return alloc->fvf;
}

void DxBufferBindIndices(DxContext* context, DxBufferAlloc* indexAlloc) {
    ASSERTMSG(indexAlloc->guardValue == BUFFER_GUARD_VALUE, "indexAlloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    DxBuffer* indexBuffer = indexAlloc->buffer;
    ASSERT(indexBuffer);
    // Done even when the buffer is already bound; otherwise one bound for many frames without a
    // change would expire while in use.
    Touch(context->bufferAllocator, indexBuffer);
    ASSERTMSG(indexBuffer->indexBuffer, "indexBuffer");
    if (indexBuffer->indexBuffer != context->drawState.indexBuffer) {
        DX_CHECK(DxApi().setIndices(context->device, indexBuffer->indexBuffer));
        context->drawState.indexBuffer = indexBuffer->indexBuffer;
    }
}

void DxBufferBindVertices(DxContext* context, DxBufferAlloc* alloc) {
    ASSERTMSG(alloc->guardValue == BUFFER_GUARD_VALUE, "alloc->guardValue == BUFFER_GUARD_VALUE");
    ASSERTMSG(context->bufferAllocator, "context->bufferAllocator");
    DxBuffer* vertexBuffer = alloc->buffer;
    ASSERT(vertexBuffer);
    ASSERTMSG(vertexBuffer->vertexBuffer, "vertexBuffer->vertex");
    ASSERTMSG(alloc->fvf, "alloc->fvf");
    Touch(context->bufferAllocator, vertexBuffer);
    // The stride is compared as well, since pieces of different strides share a buffer. The stream
    // offset stays 0: a draw reaches its piece through the first vertex from DxBufferGetRange.
    if (vertexBuffer->vertexBuffer != context->drawState.vertexBuffer || alloc->stride != context->drawState.stride) {
        DxApi().setStreamSource(context->device, 0, vertexBuffer->vertexBuffer, 0, alloc->stride);
        context->drawState.vertexBuffer = vertexBuffer->vertexBuffer;
        context->drawState.stride = alloc->stride;
    }
}

// Writes one draw's vertices and indices into pieces that last a frame. Returns false if there are
// no vertices or a piece can't be had or locked; the piece pointers are then null, though
// vertexCount is already set. Without indices it succeeds and leaves indices null.
bool DxDynasetFill(DxContext* context, const DxDrawItem* item, uint32_t* worldSpace, uint32_t* fvf,
                   DxBufferAlloc** vertices, DxBufferAlloc** indices, uint32_t* vertexCount) {
    *worldSpace = 0;
    *fvf = 0;
    *vertices = *indices = nullptr;
    Allocator(context);
    const DdiUpcalls& up = context->upcalls;
    uint32_t id = item->geometryId;
    uint32_t layout = up.dynamicGetVertexFvf(id);
    uint32_t count = up.dynamicGetVertexCount(id);
    *vertexCount = count;
    uint32_t code = DxFvfFromGr(layout);
    ASSERTMSG(code, "fvf");
    uint32_t stride = DxGrFvfStride(layout);
    if (!count)
        return false;

    DxBufferAlloc* vb = DxBufferAllocate(context, DX_BUFFER_VERTEX, stride, count, true);
    void* vertexData = nullptr;
    if (vb) {
        vb->fvf = code;
        vertexData = DxBufferLock(context, vb);
    }
    uint32_t indexCount = up.dynamicGetIndexCount(id);
    DxBufferAlloc* ib = nullptr;
    void* indexData = nullptr;
    if (indexCount) {
        ib = DxBufferAllocate(context, DX_BUFFER_INDEX, 2, indexCount, true);
        if (ib) {
            ib->fvf = 0;
            indexData = DxBufferLock(context, ib);
        }
    }
    const GrMatrix* transforms = nullptr;
    up.modelGetSkinPalette(item->modelId, item->submodel, &transforms);
    // Filled only if every piece needed could be locked, so the upcall gets no null index pointer
    // along with a nonzero index count.
    bool filled = vertexData && (!indexCount || indexData);
    if (filled)
        up.dynamicFillBuffers(count, vertexData, layout, indexCount, static_cast<uint16_t*>(indexData), id,
                              item->frustumId, transforms, worldSpace, item->itemFlags);
    // Both pieces are dynamic: the frame end frees them, filled or not.
    if (indexData)
        DxBufferUnlock(ib);
    if (vertexData)
        DxBufferUnlock(vb);
    // Tested after the unlocks, so that a piece locked before the other failed is not left locked.
    if (!filled)
        return false;
    *fvf = code;
    *vertices = vb;
    *indices = ib;
    return true;
}

// Reuses the geoset's kept pieces where they still have a buffer and builds the rest from the
// source data. Sorted indices and vertices skinned here are made for one draw and are not kept.
// Returns false when the geometry is unusable or a piece can't be made; the caller must then not
// draw.
bool DxGeosetFill(DxContext* context, uint32_t materialFlags, const DxDrawItem* item, uint32_t* worldSpace,
                  uint32_t* fvf, DxBufferAlloc** vertices, DxBufferAlloc** indices, uint32_t* vertexSpan) {
    *worldSpace = 0;
    *fvf = 0;
    *vertices = *indices = nullptr;
    *vertexSpan = 0;
    Allocator(context);
    const DdiUpcalls& up = context->upcalls;
    uint32_t id = item->geometryId;
    // Done before the references below are taken, since growing may move the arrays.
    GrowEntries(context, id);
    DxGeosetVertexEntry& geosetVb = context->geosetVertices[id];
    DxGeosetIndexEntry& geosetIb = context->geosetIndices[id];
    bool sorting = (item->itemFlags & DX_SORT_ANY) != 0;

    bool rebuildVertices = true;
    if (DxBufferAlloc* vbAlloc = geosetVb.vertex) {
        ASSERTMSG(vbAlloc->guardValue == BUFFER_GUARD_VALUE, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(vbAlloc->fvf != 0, "vbAlloc->fvf != 0");
        if (vbAlloc->buffer) {
            rebuildVertices = false;
            *vertices = vbAlloc;
            *worldSpace = geosetVb.worldSpace;
            *fvf = geosetVb.fvf;
        } else {
            // A piece without a buffer was orphaned at a frame end. The entry is cleared before
            // the piece is queued, so that no freed pointer stays in it.
            geosetVb = {};
            DxBufferRelease(context, vbAlloc);
        }
    }
    bool rebuildIndices = true;
    if (DxBufferAlloc* ibAlloc = geosetIb.index) {
        ASSERTMSG(ibAlloc->guardValue == BUFFER_GUARD_VALUE, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERTMSG(ibAlloc->fvf == 0, "ibAlloc->fvf == 0");
        // A kept piece holds the source order of the triangles, so a sorted draw gives it up and
        // builds its own. The next unsorted draw builds a lasting one again.
        if (ibAlloc->buffer && !sorting) {
            rebuildIndices = false;
            *indices = ibAlloc;
            *vertexSpan = geosetIb.vertexSpan;
        } else {
            geosetIb = {};
            DxBufferRelease(context, ibAlloc);
        }
    }

    bool stored = false;
    if (rebuildVertices || rebuildIndices) {
        uint32_t indexCount = 0, span = 0;
        const uint16_t* indexSource = nullptr;
        up.geosetGetIndexData(id, &indexCount, &indexSource, &span);
        uint32_t vertexCount = 0, layout = 0;
        const void* vertexSource = nullptr;
        // Fetched even when only the indices are rebuilt, because the checks and the sort keys
        // need the vertices.
        up.geosetGetVertexData(id, &vertexCount, &vertexSource, &layout);
        if (!vertexCount)
            return false;
        if (!GeosetUsable(context, item, vertexCount, vertexSource, indexCount, indexSource, span))
            return false;
        *vertexSpan = span;

        if (rebuildVertices) {
            uint32_t target = layout;
            // Lighting needs normals when the vertices bring no colour of their own.
            if ((materialFlags & DX_MATERIAL_LIT) && !(layout & GR_FVF_DIFFUSE))
                target |= GR_FVF_NORMAL;
            if (materialFlags & DX_MATERIAL_NORMALS)
                target |= GR_FVF_NORMAL;
            // Converts when there is no tangent frame yet, or when the full set of normal, tangent
            // and bitangent is there; these are taken out in favour of the frame.
            if ((materialFlags & DX_MATERIAL_TANGENT_FRAME) &&
                (!(layout & GR_FVF_TANGENT_FRAME) || (layout & GR_FVF_TANGENT_BASIS) == GR_FVF_TANGENT_BASIS))
                target = (target & ~GR_FVF_TANGENT_BASIS) | GR_FVF_TANGENT_FRAME;
            bool dynamicVertices = false;
            if ((layout & GR_FVF_GROUP) && (target & GR_FVF_GROUP)) {
                uint32_t groups = LargestGroup(vertexSource, vertexCount, DxGrFvfStride(layout));
                // Groups count from 0, so with a capacity of 20 group 19 still fits and group 20
                // does not. Past that the vertices are skinned during conversion.
                if ((context->adapter.compatFlags & COMPAT_SOFTWARE_SKINNING) || groups >= context->boneCapacity) {
                    target &= ~GR_FVF_GROUP;
                    // The result depends on the bones of this draw, so it can't be kept for the
                    // next one.
                    dynamicVertices = true;
                }
            }
            const GrMatrix* palette = nullptr;
            if ((layout & GR_FVF_GROUP) && !(target & GR_FVF_GROUP)) {
                ASSERT(dynamicVertices);
                up.modelGetSkinPalette(item->modelId, item->submodel, &palette);
            }
            uint32_t code = DxFvfFromGr(target);
            ASSERTMSG(code, "fvf");
            // Vertices for one draw need only the span the indices reach; a kept piece takes the
            // whole geoset.
            uint32_t count = dynamicVertices ? span : vertexCount;
            DxBufferAlloc* vb =
                count ? DxBufferAllocate(context, DX_BUFFER_VERTEX, DxGrFvfStride(target), count, dynamicVertices)
                      : nullptr;
            void* dest = nullptr;
            if (vb) {
                vb->fvf = code;
                dest = DxBufferLock(context, vb);
            }
            if (!dest) {
                if (vb)
                    DxBufferRelease(context, vb);
                return false;
            }
            up.fvfConvertVertices(dest, target, vertexSource, layout, count, palette);
            DxBufferUnlock(vb);
            // True when the group was taken out, meaning that the palette has already been applied
            // to the vertices.
            uint32_t world = (layout & GR_FVF_GROUP) && !(target & GR_FVF_GROUP);
            if (!dynamicVertices) {
                geosetVb = {vb, code, world};
                stored = true;
            } else {
                ASSERTMSG(!geosetVb.vertex, "!geosetVb.vertex");
            }
            *vertices = vb;
            *fvf = code;
            *worldSpace = world;
        }

        if (rebuildIndices && indexCount) {
            const uint16_t* source = indexSource;
            if (sorting) {
                s_sortIndices.SetCount(indexCount);
                // Sorting reorders the indices in place, so it works on a copy and leaves the
                // geoset's own data as it is.
                MemCopy(s_sortIndices.Ptr(), indexSource, indexCount * sizeof(uint16_t));
                s_sortKeys.SetCount(span);
                const float (*planes)[4] = nullptr;
                up.transformGetSortPlanes(item->frustumId, item->modelId, item->submodel, &planes);
                // Makes a key for each vertex below span, enough because GeosetUsable has refused
                // any index at or past it.
                up.fvfComputePlaneDistances(s_sortKeys.Ptr(), vertexSource, layout, span, planes);
                DxSortTriangles(s_sortIndices.Ptr(), indexCount / 3, s_sortKeys.Ptr(), SortFlag(item->itemFlags));
                source = s_sortIndices.Ptr();
            }
            // A sorted piece is dynamic and goes at the frame end; an unsorted one lasts and is
            // kept in the entry below.
            DxBufferAlloc* ib = DxBufferAllocate(context, DX_BUFFER_INDEX, 2, indexCount, sorting);
            void* dest = nullptr;
            if (ib) {
                ib->fvf = 0;
                dest = DxBufferLock(context, ib);
            }
            if (!dest) {
                if (ib)
                    DxBufferRelease(context, ib);
                *vertices = nullptr;
                return false;
            }
            MemCopy(dest, source, indexCount * sizeof(uint16_t));
            DxBufferUnlock(ib);
            if (!sorting) {
                ASSERTMSG(ib->fvf == 0, "geosetIb.index->fvf == 0");
                geosetIb = {ib, span};
                stored = true;
            } else {
                ASSERTMSG(!geosetIb.index, "!geosetIb.index");
            }
            *indices = ib;
        }
    }

    // Reported only when a piece was newly kept, not for pieces reused or made for one draw.
    if (stored)
        up.idSetHeld(context->deviceIndex, GR_ID_GEOMETRY, id);
    // Not null here: the vertices were either reused or built, and each failure to build them has
    // returned.
    DxBufferAlloc* vb = *vertices;
    up.perfAddCounter(*worldSpace ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                      vb->used / vb->stride);
    return true;
}

// Gives up the pieces kept for a geometry; they are freed at the next frame end. An id past the
// arrays was never filled, and clearing the entries makes a second call harmless.
void DxGeosetRelease(DxContext* context, uint32_t id) {
    if (id >= context->geosetIndices.Count())
        return;
    DxGeosetIndexEntry& geosetIb = context->geosetIndices[id];
    if (geosetIb.index) {
        DxBufferRelease(context, geosetIb.index);
        geosetIb = {};
    }
    DxGeosetVertexEntry& geosetVb = context->geosetVertices[id];
    if (geosetVb.vertex) {
        DxBufferRelease(context, geosetVb.vertex);
        geosetVb = {};
    }
}
