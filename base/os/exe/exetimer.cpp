// Idle procedures and the "ExeTimer" thread.
#include <atomic>

#include "base/os/exe/exeevent.h"
#include "base/os/exe/exeheap.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exethread.h"
#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/priq.h"

// Deletion only links a timer into the free list; the memory goes later, in FreeDeleted. A timer
// can be in the queue and in the free list at once.
struct ExeTimer {
    CPriorityTime due;  // place in the queue by due time
    ExeTimerProc proc;
    void* param;
    PropContext* context;
    bool negativeReported;
    TLink deleteLink;
};

namespace {

constexpr int32_t NEGATIVE_SLEEP_MS = 120000;

CritSect s_idleLock;
TArray<ExeIdleProc> s_idleProcs;

CritSect s_timerLock;
TPriQueueDeclare<ExeTimer, CPriorityTime, &ExeTimer::due> s_timerProcs;
TListDeclare<ExeTimer, &ExeTimer::deleteLink> s_timerFree;
ExeThreadHandle* s_timerThread;
ExeEvent* s_timerEvent;
std::atomic<bool> s_timerRunning;
// The timer whose procedure is running now, or null; ExeTimerDelete polls it without the lock.
std::atomic<ExeTimer*> s_timerCalling;
thread_local uint32_t s_tlsFailWaitCall = 0;

// Under the timer lock.
void QueueTimer(ExeTimer* timer, uint32_t due) {
    // Taken out before its key changes, since the queue is ordered by due time.
    s_timerProcs.Remove(timer);
    timer->due.m_time = due;
    s_timerProcs.Add(timer);
    // The thread needs waking only when this timer is now the earliest; otherwise it already wakes
    // soon enough.
    if (s_timerProcs.Root() == timer && s_timerEvent)
        ExeEventSet(s_timerEvent);
}

// Callers deal with -1 first. Any other negative delay, such as -5, becomes 120000 ms and is
// logged once per timer.
int32_t CheckDelay(ExeTimer* timer, int32_t delay) {
    if (delay < 0) {
        if (!timer->negativeReported) {
            timer->negativeReported = true;
            LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p", (void*)timer->proc);
        }
        return NEGATIVE_SLEEP_MS;
    }
    return delay;
}

// Runs under the timer lock, and on the timer thread only between calls, so a timer deleted during
// its own procedure stays valid until the loop has finished with it.
void FreeDeleted() {
    while (ExeTimer* timer = s_timerFree.Head()) {
        s_timerFree.Unlink(timer);
        s_timerProcs.Remove(timer);
        timer->~ExeTimer();
        MemFree(timer);
    }
}

uint32_t TimerThreadProc(ExeThreadRecord*) {
    CritSectEnter(&s_timerLock);
    while (s_timerRunning.load()) {
        uint32_t now = ExeTimeGetMs();
        FreeDeleted();
        uint32_t wait = EXE_INFINITE;
        ExeTimer* timer = s_timerProcs.Root();
        // The signed difference works across the wrap: due 0x10 at now 0xFFFFFFF0 is 32 ms away.
        if (timer && (int32_t)(timer->due.m_time - now) > 0) {
            wait = timer->due.m_time - now;
        } else if (timer) {
            // Removed before the call, so that being linked afterwards means someone set it again
            // meanwhile.
            s_timerProcs.Remove(timer);
            s_timerCalling = timer;
            // The procedure runs without the lock, so it may create, set or delete timers itself.
            CritSectLeave(&s_timerLock);
            PropContextSet(timer->context);
            int32_t answer = timer->proc(timer->param);
            PropContextSet(nullptr);
            s_timerCalling = nullptr;
            CritSectEnter(&s_timerLock);
            now = ExeTimeGetMs();
            // An answer of -1 adds no due time but leaves one that was set during the call. If the
            // procedure answers 1000, a time set for 50 ms stands, while one set for 5000 ms is
            // replaced.
            if (answer != -1) {
                uint32_t due = now + (uint32_t)CheckDelay(timer, answer);
                // A due time set while the procedure ran stands when earlier.
                if (!timer->due.IsLinked() || (int32_t)(timer->due.m_time - due) > 0)
                    QueueTimer(timer, due);
            }
            continue;
        }
        CritSectLeave(&s_timerLock);
        // A change made after the lock was released has set the event, so this wait returns at
        // once and the loop looks at the queue again.
        ExeEventWait(s_timerEvent, wait);
        CritSectEnter(&s_timerLock);
    }
    CritSectLeave(&s_timerLock);
    return 0;
}

// Under the timer lock.
void StartTimerThread() {
    if (s_timerThread)
        return;
    // The event and the running flag must be in place before the thread starts, as its loop uses
    // both.
    s_timerEvent = ExeEventCreate(false, false);
    s_timerRunning = true;
    s_timerThread = ThreadCreate(TimerThreadProc, nullptr, u"ExeTimer");
}

}  // namespace

void ExeIdleProcAdd(ExeIdleProc proc) {
    ExeInitialize();
    CritSectScope scope(&s_idleLock);
    // Duplicates are kept: a procedure added twice runs twice a round and needs two removals.
    s_idleProcs.Add(proc);
}

void ExeIdleProcRemove(ExeIdleProc proc) {
    CritSectScope scope(&s_idleLock);
    for (uint32_t i = 0; i < s_idleProcs.Count(); ++i) {
        if (s_idleProcs[i] == proc) {
            // The last entries may change places, so the order in which procedures run is not
            // fixed.
            s_idleProcs.DeleteUnordered(i);
            break;
        }
    }
}

uint32_t ExeIdleProcsRun(uint32_t now, uint32_t worker) {
    PropContextSet(nullptr);
    // A copy, so that procedures may add and remove procedures while they run.
    ExeIdleProc local[16];
    TArray<ExeIdleProc> spill;
    ExeIdleProc* procs = local;
    uint32_t count;
    {
        // The lock covers only the copying. A procedure removed during the round can therefore
        // still be called once more from the copy.
        CritSectScope scope(&s_idleLock);
        count = s_idleProcs.Count();
        if (count > 16) {
            spill.Assign(s_idleProcs.Ptr(), count);
            procs = spill.Ptr();
        } else {
            for (uint32_t i = 0; i < count; ++i)
                local[i] = s_idleProcs[i];
        }
    }
    ExeSetFailWaitCall(0);
    // The smallest answer wins: 500, 20 and all ones give 20. With no procedures the result is
    // EXE_INFINITE.
    uint32_t result = EXE_INFINITE;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t answer = procs[i](now, worker);
        if (answer < result)
            result = answer;
    }
    // Set to 1 whatever it was before, so the calling thread leaves here marked as one that must
    // not block.
    ExeSetFailWaitCall(1);
    PropContextSet(nullptr);
    return result;
}

void ExeTimerCreate(ExeTimer** timer, ExeTimerProc proc, int32_t delay, void* param, PropContext* context) {
    ASSERT(timer && proc);
    ExeTimer* t = new (MEMALLOC(sizeof(ExeTimer), MEM_FLAG_ZERO)) ExeTimer;
    t->proc = proc;
    t->param = param;
    t->context = context;
    t->negativeReported = false;
    // The timer thread needs this lock to reach the timer, so the caller's pointer is filled in
    // before the first call can happen. A delay of -1 creates the timer without queueing it.
    CritSectScope scope(&s_timerLock);
    *timer = t;
    StartTimerThread();
    if (delay != -1)
        QueueTimer(t, ExeTimeGetMs() + (uint32_t)CheckDelay(t, delay));
}

void ExeTimerSet(ExeTimer* timer, int32_t delay, uint32_t flags) {
    ASSERT(timer);
    CritSectScope scope(&s_timerLock);
    // With the keep-earlier flag, -1 changes nothing; without it, the pending call is cancelled.
    if (delay == -1) {
        if (!(flags & EXE_TIMER_FLAG_KEEP_EARLIER))
            s_timerProcs.Remove(timer);
        return;
    }
    uint32_t due = ExeTimeGetMs() + (uint32_t)CheckDelay(timer, delay);
    // With the flag, a timer due in 50 ms ignores a new delay of 200 but moves up for one of 20.
    if ((flags & EXE_TIMER_FLAG_KEEP_EARLIER) && timer->due.IsLinked() && (int32_t)(timer->due.m_time - due) <= 0)
        return;
    QueueTimer(timer, due);
}

void ExeTimerDelete(ExeTimer* timer, uint32_t flags) {
    if (!timer)
        return;
    {
        CritSectScope scope(&s_timerLock);
        // A timer may be deleted only once.
        ASSERT(!timer->deleteLink.IsLinked());
        s_timerFree.LinkTail(timer);
        if (s_timerEvent)
            ExeEventSet(s_timerEvent);
    }
    // Waits for a running procedure to return, not for the memory to be freed. A timer's own
    // procedure must not pass this flag for its timer, as it would wait for itself.
    if (flags & EXE_TIMER_FLAG_WAIT) {
        ExeAssertCanWait();
        while (s_timerCalling.load() == timer)
            ExeSleep(1);
    }
}

void ExeTimerShutdown(uint32_t timeoutMs) {
    ExeThreadHandle* thread;
    {
        CritSectScope scope(&s_timerLock);
        thread = s_timerThread;
        // Cleared under the lock, so a later ExeTimerCreate starts a new thread.
        s_timerThread = nullptr;
        s_timerRunning = false;
        if (s_timerEvent)
            ExeEventSet(s_timerEvent);
    }
    if (thread) {
        // Waited for without the lock, which the timer thread needs in order to leave its loop.
        ThreadWait(thread, timeoutMs);
        ThreadClose(thread);
    }
    CritSectScope scope(&s_timerLock);
    ExeEventClose(s_timerEvent);
    s_timerEvent = nullptr;
    // Frees the timers that were deleted after the thread's last pass.
    FreeDeleted();
    // Left-over timers and idle procedures are a leak of their owners, not a
    // reason to crash a process that is ending anyway.
    unsigned timers = s_timerProcs.Count();
    if (timers)
        LogMsg(LOG_ERROR, "ExeTimer: %u timers left at exit", timers);
    CritSectScope idle(&s_idleLock);
    if (s_idleProcs.Count())
        LogMsg(LOG_ERROR, "ExeIdleProc: %u idle procedures left at exit", s_idleProcs.Count());
}

uint32_t ExeGetFailWaitCall() {
    return s_tlsFailWaitCall;
}

void ExeSetFailWaitCall(uint32_t value) {
    s_tlsFailWaitCall = value;
}

void ExeAssertCanWait() {
    ASSERTMSG(!s_tlsFailWaitCall, "AssertCanWait");
}
