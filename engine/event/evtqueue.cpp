/*
 * Stores events as records of a 4-byte header and a payload, padded to four bytes, in a locked
 * list of memory chunks. Writers append to the last chunk. A reader takes the whole list at once
 * with EvtQueueTake, walks it with the lock held only to hand back finished chunks, and ends with
 * EvtQueueEndRead, which returns unread chunks to the front. Finished chunks wait in a free list
 * for later appends. EvtQueuePutBack can undo the latest read.
 */
#include "engine/event/evtqueue.h"

#include <new>

#include "base/rtl/mem.h"
#include "engine/event/evtapi.h"

namespace {

// Two 16-bit fields: the id with the source flag in it, then the payload size without padding.
constexpr uint32_t HDR_BYTES = 4;

uint32_t Align4(uint32_t n) {
    return (n + 3) & ~3u;
}

EvtChunk* NewChunk(uint32_t capacity) {
    auto* chunk = static_cast<EvtChunk*>(MEMALLOC(sizeof(EvtChunk) + capacity, 0));
    new (&chunk->link) TLink;
    chunk->read = chunk->write = chunk->lastRead = 0;
    chunk->capacity = capacity;
    return chunk;
}

void FreeChunks(EvtChunkList* list) {
    while (EvtChunk* chunk = list->Head()) {
        list->Unlink(chunk);
        chunk->~EvtChunk();
        MemFree(chunk);
    }
}

// Under the queue lock.
EvtChunk* ChunkWithRoom(EvtQueue* queue, uint32_t need) {
    EvtChunk* last = queue->chunks.Tail();
    // Only the last chunk may take more: filling an earlier one would put the record ahead of
    // others already waiting.
    if (last && last->capacity - last->write >= need)
        return last;
    for (EvtChunk* chunk = queue->freeChunks.Head(); chunk; chunk = queue->freeChunks.Next(chunk)) {
        if (chunk->capacity >= need) {
            queue->freeChunks.Unlink(chunk);
            chunk->read = chunk->write = chunk->lastRead = 0;
            queue->chunks.LinkTail(chunk);
            return chunk;
        }
    }
    uint32_t capacity = need > EVT_CHUNK_BYTES ? (need + 1023) & ~1023u : EVT_CHUNK_BYTES;
    EvtChunk* chunk = NewChunk(capacity);
    queue->chunks.LinkTail(chunk);
    return chunk;
}

}  // namespace

// A reader's chunks are in neither list, so EvtQueueEndRead has to come first for them to be
// freed.
void EvtQueueDestroy(EvtQueue* queue) {
    CritSectScope scope(&queue->lock);
    FreeChunks(&queue->chunks);
    FreeChunks(&queue->freeChunks);
}

uint32_t EvtQueueAppend(EvtQueue* queue, uint32_t id, const void* data, uint32_t bytes, const void* data2,
                        uint32_t bytes2, bool source) {
    ASSERT(id < SOURCE_FLAG);
    ASSERT(!bytes || data);
    ASSERT(!bytes2 || data2);
    uint64_t total = (uint64_t)bytes + bytes2;
    // The size field has 16 bits: a larger payload is refused, not cut.
    if (total > 0xFFFF)
        return 0;
    uint16_t hdr[2] = {(uint16_t)(id | (source ? SOURCE_FLAG : 0)), (uint16_t)total};
    CritSectScope scope(&queue->lock);
    if (queue->flags & EVT_QUEUE_CLOSED)
        return 0;
    // Set after the test above, so the quit record itself is still stored and everything later is
    // refused.
    if (id == EVENT_QUIT)
        queue->flags |= EVT_QUEUE_CLOSED;
    uint32_t need = HDR_BYTES + (uint32_t)total;
    EvtChunk* chunk = ChunkWithRoom(queue, need);
    uint8_t* at = chunk->data + chunk->write;
    MemCopy(at, hdr, HDR_BYTES);
    if (bytes)
        MemCopy(at + HDR_BYTES, data, bytes);
    if (bytes2)
        MemCopy(at + HDR_BYTES + bytes, data2, bytes2);
    uint32_t end = Align4(chunk->write + need);
    // Padding must not carry write past the capacity, from which ChunkWithRoom subtracts it.
    chunk->write = end < chunk->capacity ? end : chunk->capacity;
    return 1;
}

uint32_t EvtQueueAppendMarked(EvtQueue* queue, uint32_t id, const void* data, uint32_t bytes) {
    bool source;
    {
        CritSectScope scope(&queue->lock);
        source = (queue->flags & EVT_QUEUE_SOURCE) != 0;
    }
    return EvtQueueAppend(queue, id, data, bytes, nullptr, 0, source);
}

void EvtQueueTake(EvtQueue* queue, EvtQueueReader* reader) {
    CritSectScope scope(&queue->lock);
    while (EvtChunk* chunk = queue->chunks.Head()) {
        queue->chunks.Unlink(chunk);
        reader->chunks.LinkTail(chunk);
    }
    reader->last = nullptr;
}

// The payload points into the chunk and holds only until the next EvtQueueRead or EvtQueueEndRead,
// which may put the chunk up for reuse.
bool EvtQueueRead(EvtQueue* queue, EvtQueueReader* reader, uint32_t* id, uint32_t* bytes, bool* source,
                  const void** payload) {
    while (EvtChunk* chunk = reader->chunks.Head()) {
        if (chunk->read >= chunk->write) {
            // Read to its end: back to the queue's free list.
            reader->chunks.Unlink(chunk);
            if (reader->last == chunk)
                reader->last = nullptr;
            CritSectScope scope(&queue->lock);
            queue->freeChunks.LinkTail(chunk);
            continue;
        }
        uint16_t hdr[2];
        MemCopy(hdr, chunk->data + chunk->read, HDR_BYTES);
        *id = hdr[0] & ~SOURCE_FLAG;
        *source = (hdr[0] & SOURCE_FLAG) != 0;
        *bytes = hdr[1];
        *payload = chunk->data + chunk->read + HDR_BYTES;
        chunk->lastRead = chunk->read;
        uint32_t end = Align4(chunk->read + HDR_BYTES + hdr[1]);
        chunk->read = end < chunk->write ? end : chunk->write;
        reader->last = chunk;
        return true;
    }
    return false;
}

// Steps back over the latest record only; last is then cleared, so a second call in a row fails
// the assertion.
void EvtQueuePutBack(EvtQueueReader* reader, uint32_t id, bool source) {
    EvtChunk* chunk = reader->last;
    ASSERT(chunk && chunk == reader->chunks.Head());
    uint16_t hdr[2];
    MemCopy(hdr, chunk->data + chunk->lastRead, HDR_BYTES);
    ASSERTMSG(hdr[0] == (source ? (id | SOURCE_FLAG) : id),
              "((Hdr *)node->curr)->id == source ? id & SOURCE_FLAG : id");
    chunk->read = chunk->lastRead;
    reader->last = nullptr;
}

void EvtQueueEndRead(EvtQueue* queue, EvtQueueReader* reader) {
    CritSectScope scope(&queue->lock);
    // Unread chunks go back in front, so a record put back is read first.
    while (EvtChunk* chunk = reader->chunks.Tail()) {
        // Going from tail to head while linking at the front keeps the order: A, B comes back as
        // A, B, ahead of chunks appended meanwhile.
        reader->chunks.Unlink(chunk);
        if (chunk->read >= chunk->write)
            queue->freeChunks.LinkTail(chunk);
        else
            queue->chunks.LinkHead(chunk);
    }
    reader->last = nullptr;
}

// Counts headers and padding too: a payload of 5 bytes counts as 12. Chunks held by a reader are
// not included.
uint32_t EvtQueueBytesPending(EvtQueue* queue) {
    CritSectScope scope(&queue->lock);
    uint32_t total = 0;
    for (EvtChunk* chunk = queue->chunks.Head(); chunk; chunk = queue->chunks.Next(chunk))
        total += chunk->write - chunk->read;
    return total;
}

bool EvtQueueIsEmpty(EvtQueue* queue) {
    return !EvtQueueBytesPending(queue);
}
