#include "base/os/exe/w9x/w9xthread.h"

#include "base/os/exe/w9x/w9xapi.h"
#include "base/os/exe/w9x/w9xsocket.h"

#include <time.h>

#include <new>

#include "base/os/exe/exeevent.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"

namespace {

constexpr unsigned NUM_WORKERS = 2;

struct Waiter {
    ExeEvent* event;
    TLink link;
};

struct WorkItem {
    WorkObject* object;
    void* request;
    uint32_t id;
    TListDeclare<Waiter, &Waiter::link> waiters;
    TLink link;
};

ExeEvent* s_shutdownEvent;
ExeEvent* s_signalEvent;
ExeEvent* s_destroyEvent;
std::atomic<bool> s_destroying;
// Set by destroy: the workers are not started again after it.
std::atomic<bool> s_destroyed;
ExeThreadHandle* s_workers[NUM_WORKERS];
std::atomic<int32_t> s_idleRole{-1};

CritSect s_workLock;
TListDeclare<WorkItem, &WorkItem::link> s_pending;
TListDeclare<WorkItem, &WorkItem::link> s_inProgress;
uint32_t s_itemCounter;
std::atomic<uint32_t> s_pendingCount;
// Items started and finished; destroy waits while it grows.
std::atomic<uint32_t> s_progress;

// Under the work lock.
void DropReference(WorkObject* object) {
    uint32_t prevCount = object->refs.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount == 1)
        object->ops->destroy(object, 1);
}

// Under the work lock: the item is done, its waiters are woken and its
// reference goes.
void EndItem(WorkItem* item) {
    s_inProgress.Unlink(item);
    while (Waiter* waiter = item->waiters.Head()) {
        item->waiters.Unlink(waiter);
        ExeEventSet(waiter->event);
    }
    DropReference(item->object);
}

// Runs the first pending item; false when there was none.
bool RunOneItem() {
    CritSectEnter(&s_workLock);
    WorkItem* item = s_pending.Head();
    if (!item) {
        CritSectLeave(&s_workLock);
        return false;
    }
    s_inProgress.LinkTail(item);
    s_pendingCount.fetch_sub(1);
    s_progress.fetch_add(1);
    // run hands over from the work lock to the object's lock.
    item->object->ops->run(item->object, item->request, &s_workLock, item->id);
    item->object->ops->finish(item->object, item->request);
    CritSectEnter(&s_workLock);
    EndItem(item);
    s_progress.fetch_add(1);
    CritSectLeave(&s_workLock);
    item->~WorkItem();
    MemFree(item);
    return true;
}

uint32_t W9xWorkerProc(ExeThreadRecord* record) {
    uint32_t worker = (uint32_t)(uintptr_t)record->data + 1;
    ExeTimeBase timeBase;
    ExeTimeBaseInit(&timeBase);
    // A worker outside the idle procedures must not block.
    ExeSetFailWaitCall(1);
    ExeEvent* events[2] = {s_destroyEvent, s_signalEvent};
    bool hasRole = false;
    for (;;) {
        uint32_t wait = EXE_INFINITE;
        bool runQueue = true;
        bool handOff = false;
        if (!hasRole) {
            if (s_idleRole.fetch_add(1) + 1 == 0)
                hasRole = true;
            else
                s_idleRole.fetch_sub(1);
        }
        if (hasRole) {
            wait = ExeIdleProcsRun(ExeTimeBaseNow(&timeBase), worker);
            if (wait) {
                s_idleRole.fetch_sub(1);
                hasRole = false;
                // 1: the due work belongs to the other worker, which may be
                // asleep; wake it and leave the signal to it.
                handOff = wait == 1;
            } else {
                runQueue = false;
                // The signal that this worker took may have been meant for a
                // queued item: pass it on, or the item waits for the next one.
                if (s_pendingCount.load())
                    ExeEventSet(s_signalEvent);
            }
        }
        if (runQueue && RunOneItem())
            wait = 0;
        // Polling tests only the destroy event: taking the auto-reset signal
        // here would keep the other worker from waking for a queued item.
        bool destroy;
        if (handOff && wait) {
            ExeEventSet(s_signalEvent);
            destroy = ExeEventWait(s_destroyEvent, wait);
        } else {
            destroy = wait ? ExeEventWaitAny(events, 2, wait) == 0 : ExeEventWait(s_destroyEvent, 0);
        }
        if (destroy)
            return 0;
    }
}

// A request stands until a run takes it: one made before the back end is
// initialised, or before a file open initialises it again, is not lost.
void RequestShutdown() {
    if (!s_shutdownEvent)
        s_shutdownEvent = ExeEventCreate(true, false);
    ExeEventSet(s_shutdownEvent);
}

void Run() {
    if (!s_shutdownEvent || !s_signalEvent)
        return;
    ExeEventSet(s_signalEvent);
    ExeEventWait(s_shutdownEvent, EXE_INFINITE);
    ExeEventReset(s_shutdownEvent);
}

// Creates only what is missing: a shut-down request made meanwhile stays
// pending, and after destroy nothing starts again (no one would stop it).
void Initialize() {
    if (s_destroyed) {
        LogMsg(LOG_ERROR, "W9xWorker: start after shut-down refused");
        return;
    }
    if (!s_destroyEvent)
        s_destroyEvent = ExeEventCreate(true, false);
    ASSERT(s_destroyEvent);
    if (!s_signalEvent)
        s_signalEvent = ExeEventCreate(false, false);
    ASSERT(s_signalEvent);
    if (!s_shutdownEvent)
        s_shutdownEvent = ExeEventCreate(true, false);
    ASSERT(s_shutdownEvent);
    for (unsigned i = 0; i < NUM_WORKERS; ++i) {
        if (!s_workers[i])
            s_workers[i] = ThreadCreate(W9xWorkerProc, (void*)(uintptr_t)i, u"W9xWorker");
    }
}

// The items that will never run (already moved to the in-progress list, where
// a wait still finds them) are completed with an error, each logged, and let
// go of their objects.
void AbandonItems(const TArray<WorkItem*>& left) {
    for (WorkItem* item : left) {
        const char* kind = item->object->ops->abandon(item->object, item->request, item->id);
        LogMsg(LOG_ERROR, "W9xWorker: %s item %u of object %p not run at exit", kind, item->id,
               (void*)item->object);
        item->object->ops->finish(item->object, item->request);
        {
            CritSectScope scope(&s_workLock);
            EndItem(item);
        }
        item->~WorkItem();
        MemFree(item);
    }
}

void Destroy(uint32_t timeoutMs) {
    s_destroyed = true;
    if (!s_destroyEvent)
        return;
    // Drain while items still start or finish: a slow save at exit keeps its
    // last writes. Only a queue that stands still for the whole time is given
    // up; a hung item then ends in the report below.
    TArray<WorkItem*> left;
    uint32_t seen = s_progress.load();
    for (uint32_t still = 0;; still += 10) {
        {
            CritSectScope scope(&s_workLock);
            if (s_pending.IsEmpty() && s_inProgress.IsEmpty()) {
                s_destroying = true;
                break;
            }
            if (still >= timeoutMs) {
                s_destroying = true;
                while (WorkItem* item = s_pending.Head()) {
                    s_inProgress.LinkTail(item);
                    s_pendingCount.fetch_sub(1);
                    left.Add(item);
                }
                break;
            }
        }
        ExeSleep(10);
        uint32_t now = s_progress.load();
        if (now != seen) {
            seen = now;
            still = 0;
        }
    }
    AbandonItems(left);
    ExeEventSet(s_destroyEvent);
    bool hung = false;
    for (unsigned i = NUM_WORKERS; i-- > 0;) {
        if (!s_workers[i])
            continue;
        if (!ThreadWait(s_workers[i], timeoutMs))
            hung = true;
        ThreadClose(s_workers[i]);
        s_workers[i] = nullptr;
    }
    if (hung) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        ThreadsDeadlockReport("Deadlock on shutdown");
        return;
    }
    W9xSocketStop();
    ExeEventClose(s_destroyEvent);
    ExeEventClose(s_shutdownEvent);
    ExeEventClose(s_signalEvent);
    s_destroyEvent = s_shutdownEvent = s_signalEvent = nullptr;
}

void Sleep(uint32_t ms) {
    timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    if (!ms)
        sched_yield();
    else
        while (nanosleep(&ts, &ts)) {
        }
}

}  // namespace

uint32_t WorkQueueAdd(WorkObject* object, void* request) {
    ASSERT(object);
    auto* item = new (MEMALLOC(sizeof(WorkItem), MEM_FLAG_ZERO)) WorkItem;
    item->object = object;
    item->request = request;
    uint32_t id;
    {
        CritSectScope scope(&s_workLock);
        ASSERT(!s_destroying);
        object->refs.fetch_add(1);
        id = ++s_itemCounter;
        if (!id)
            id = s_itemCounter = 1;
        item->id = id;
        s_pending.LinkTail(item);
        s_pendingCount.fetch_add(1);
    }
    if (s_signalEvent)
        ExeEventSet(s_signalEvent);
    return id;
}

uint32_t WorkQueueWait(uint32_t id, uint32_t timeoutMs) {
    CritSectEnter(&s_workLock);
    WorkItem* found = nullptr;
    // The few items in progress first; the pending ones are in id order from
    // the oldest, so the walk stops at the first later id.
    for (WorkItem* i = s_inProgress.Head(); i && !found; i = s_inProgress.Next(i))
        if (i->id == id)
            found = i;
    for (WorkItem* i = s_pending.Head(); i && !found && (int32_t)(id - i->id) >= 0; i = s_pending.Next(i))
        if (i->id == id)
            found = i;
    if (!found || !timeoutMs) {
        CritSectLeave(&s_workLock);
        return found ? 0 : 1;
    }
    Waiter waiter;
    waiter.event = ExeEventCreate(false, false);
    found->waiters.LinkTail(&waiter);
    CritSectLeave(&s_workLock);
    bool signalled = ExeEventWait(waiter.event, timeoutMs);
    if (!signalled) {
        CritSectScope scope(&s_workLock);
        // The item may have finished between the time-out and the lock.
        signalled = !waiter.link.IsLinked();
        if (!signalled)
            found->waiters.Unlink(&waiter);
    }
    ExeEventClose(waiter.event);
    return signalled ? 1 : 0;
}

void W9xThreadApiInit(IoApi* api) {
    api->requestShutdown = RequestShutdown;
    api->run = Run;
    api->initialize = Initialize;
    api->destroy = Destroy;
    api->sleep = Sleep;
    api->waitForItem = WorkQueueWait;
}
