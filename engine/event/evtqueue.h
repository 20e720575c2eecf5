// The event queue: records {u16 id (bit 15 source), u16 bytes, payload} back
// to back in reusable chunks, appended from any thread and read on the
// context's thread without the lock.
#pragma once

#include <cstdint>

#include "base/os/oslock.h"
#include "base/rtl/list.h"

constexpr uint32_t SOURCE_FLAG = 0x8000;
constexpr uint32_t EVT_QUEUE_CLOSED = 1;
constexpr uint32_t EVT_QUEUE_SOURCE = 2;
constexpr uint32_t EVT_CHUNK_BYTES = 8192;

struct EvtChunk {
    TLink link;
    uint32_t read;
    uint32_t write;
    uint32_t capacity;
    uint32_t lastRead;  // start of the record read last
    uint8_t data[1];
};

using EvtChunkList = TListDeclare<EvtChunk, &EvtChunk::link>;

struct EvtQueue {
    uint32_t flags = 0;
    EvtChunkList chunks;
    EvtChunkList freeChunks;
    CritSect lock;
};

// A read in progress: the chunks taken from the queue.
struct EvtQueueReader {
    EvtChunkList chunks;
    EvtChunk* last = nullptr;  // chunk of the record read last
};

void EvtQueueDestroy(EvtQueue* queue);
uint32_t EvtQueueAppend(EvtQueue* queue, uint32_t id, const void* data, uint32_t bytes, const void* data2,
                        uint32_t bytes2, bool source);
uint32_t EvtQueueAppendMarked(EvtQueue* queue, uint32_t id, const void* data, uint32_t bytes);
void EvtQueueTake(EvtQueue* queue, EvtQueueReader* reader);
bool EvtQueueRead(EvtQueue* queue, EvtQueueReader* reader, uint32_t* id, uint32_t* bytes, bool* source,
                  const void** payload);
void EvtQueuePutBack(EvtQueueReader* reader, uint32_t id, bool source);
void EvtQueueEndRead(EvtQueue* queue, EvtQueueReader* reader);
uint32_t EvtQueueBytesPending(EvtQueue* queue);
bool EvtQueueIsEmpty(EvtQueue* queue);
