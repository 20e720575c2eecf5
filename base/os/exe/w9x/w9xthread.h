// The thread part of the worker back end: two "W9xWorker" threads share the
// idle role and a first-in-first-out work queue.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/os/oslock.h"

struct WorkObject;

// An object whose operations run queued items (the file back end's file
// object). run is called with the work lock held and must take the object's
// own lock before it releases the work lock, so that one object's items
// start in queue order.
struct WorkObjectOps {
    void (*destroy)(WorkObject* object, int freeObject);
    void (*run)(WorkObject* object, void* request, CritSect* workLock, uint32_t id);
    void (*finish)(WorkObject* object, void* request);
    // Completes a request that will never run (the queue was given up at
    // exit) with an error; answers the request's kind for the log.
    const char* (*abandon)(WorkObject* object, void* request, uint32_t id);
};

struct WorkObject {
    const WorkObjectOps* ops;
    std::atomic<uint32_t> refs;
};

uint32_t WorkQueueAdd(WorkObject* object, void* request);
uint32_t WorkQueueWait(uint32_t id, uint32_t timeoutMs);
