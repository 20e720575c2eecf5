/*
 * Runs named threads, each described by a record in a live list and by a handle shared between the
 * thread and its creator. The record belongs to the thread, which unlinks and frees it on the way
 * out; the handle lives until both sides have let go. One lock guards the list, and reports walk
 * it with that lock held. A separate watchdog thread polls for report requests, and shutdown stops
 * it before waiting for the named threads.
 */
#include "base/os/exe/exethread.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/exeevent.h"
#include "base/os/exe/exefatal.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exeperf.h"
#include "base/os/exe/exetime.h"
#include "base/os/oslock.h"
#include "base/os/osstr.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "platform/crash/crash.h"

// Outlives the record, so an owner can still wait on `done` after the thread has freed everything
// else.
struct ExeThreadHandle {
    std::thread thread;
    ExeEvent* done;
    std::atomic<int> refs;
};

namespace {

constexpr uint32_t SHUTDOWN_LIMIT_MS = 10000;
constexpr unsigned WATCHDOG_WAKE_MS = 5000;

CritSect s_threadLock;
TListDeclare<ExeThreadRecord, &ExeThreadRecord::link> s_threads;
std::atomic<DeadlockReportProc> s_reportProc{nullptr};

struct Watchdog {
    std::atomic<uint32_t> enable{0};
    std::atomic<uint32_t> started{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::atomic<DeadlockKeysProc> keys{nullptr};
    sem_t wake;  // a semaphore, as the signal handler may post it
    std::thread thread;
};
Watchdog s_watchdog;
// Set by the signal handler, so lock-free.
std::atomic<int> s_signalRequest{0};
static_assert(std::atomic<int>::is_always_lock_free);

void Release(ExeThreadHandle* handle) {
    if (handle->refs.fetch_sub(1) == 1) {
        // Destroying a std::thread that is still joinable would terminate the process.
        if (handle->thread.joinable())
            handle->thread.detach();
        ExeEventClose(handle->done);
        delete handle;
    }
}

void ThreadWrapper(ExeThreadRecord* record) {
    char name[THREAD_NAME_CHARS];
    OsStrToNarrow(name, record->name, sizeof(name));
    // Linux accepts at most 16 bytes for a thread name, terminator included, which is the size of
    // this buffer.
    name[THREAD_NAME_CHARS - 1] = 0;
    pthread_setname_np(pthread_self(), name);
    // Its own signal stack, so that an overflow of its stack is reported too.
    if (CrashFilterInstalled())
        CrashAttachThread();
    {
        // Reports read the id under the same lock; until this runs they see 0.
        CritSectScope scope(&s_threadLock);
        record->threadId = (uint32_t)gettid();
    }
    ExePerfCounterAdd(IOPERF_THREADS_STARTED, 1);
    ExePerfCounterAdd(IOPERF_THREADS_RUNNING, 1);
    // Copied now because the record is freed before the handle is last used.
    ExeThreadHandle* handle = record->handle;
    record->proc(record);
    {
        // Unlinking comes before the free, so a walk under the lock cannot meet a freed record.
        CritSectScope scope(&s_threadLock);
        s_threads.Unlink(record);
    }
    MemFree(record);
    CrashDetachThread();
    // Lowered before the event is set, so whoever waits for this thread finds it no longer
    // counted.
    ExePerfCounterAdd(IOPERF_THREADS_RUNNING, -1);
    ExeEventSet(handle->done);
    Release(handle);
}

constexpr unsigned REPORT_THREADS = 64;

struct ReportList {
    ErrDumpThreadInfo threads[REPORT_THREADS];
    unsigned count;
};

void AddToReport(const ExeThreadRecord* record, void* param) {
    auto* list = static_cast<ReportList*>(param);
    // Threads beyond the first 64 are left out of the report.
    if (list->count < REPORT_THREADS)
        list->threads[list->count++] = {record->threadId, record->name};
}

// Under the thread lock, so that no listed thread leaves while it is read.
void DefaultReport(const char*) {
    // One static list serves every report; the caller's hold on the thread lock keeps two reports
    // from filling it together.
    static ReportList s_list;
    s_list.count = 0;
    ThreadsForEach(AddToReport, &s_list);
    DeadlockReportWrite(s_list.threads, s_list.count);
}

// Does only what a signal handler may do: a lock-free store and a semaphore post. The report
// itself is written by the watchdog thread.
void OnSignal(int) {
    s_signalRequest.store(1);
    sem_post(&s_watchdog.wake);
}

void WatchdogProc() {
    for (;;) {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += WATCHDOG_WAKE_MS / 1000;
        // The deadline is absolute, so retrying after an interruption does not lengthen the
        // 5-second wait. A timeout and a post both go on to the checks below.
        while (sem_clockwait(&s_watchdog.wake, CLOCK_MONOTONIC, &until) && errno == EINTR) {
        }
        // Tested before the lock is taken, so a stop does not depend on the lock being free.
        if (s_watchdog.stop.load()) {
            s_watchdog.ended = true;
            return;
        }
        CritSectScope scope(&s_threadLock);
        // Leaves a signal request pending while the flag is off; it is answered at the first wake
        // after the flag comes on.
        if (!(s_watchdog.enable.load() & WATCHDOG_ENABLE_KEYS))
            continue;
        // Several signals between two wakes merge into one report.
        bool request = s_signalRequest.exchange(0) != 0;
        DeadlockKeysProc keys = s_watchdog.keys.load();
        // The report takes the thread lock again while this loop holds it, so the lock must let
        // its holder re-enter.
        if (request || (keys && keys()))
            ThreadsDeadlockReport("Deadlock report requested");
    }
}

}  // namespace

// The caller owns one reference to the result and must give it up through ThreadClose or
// ThreadWaitAndClose. The record is the thread's own and may be gone as soon as the thread has
// started.
ExeThreadHandle* ThreadCreate(ExeThreadProc proc, void* data, const char16_t* name) {
    ASSERT(proc && name);
    auto* record = static_cast<ExeThreadRecord*>(MEMALLOC(sizeof(ExeThreadRecord), MEM_FLAG_ZERO));
    new (&record->link) TLink;
    record->proc = proc;
    record->data = data;
    StrCopy(record->name, name, THREAD_NAME_CHARS);
    auto* handle = new ExeThreadHandle;
    handle->done = ExeEventCreate(true, false);
    handle->refs = 2;  // the owner's and the thread's
    record->handle = handle;
    {
        // Listed before its first instruction runs.
        CritSectScope scope(&s_threadLock);
        s_threads.LinkTail(record);
    }
    try {
        // The thread may finish before this assignment does; the owner's reference keeps the
        // handle alive until then.
        handle->thread = std::thread(ThreadWrapper, record);
    } catch (...) {
        LogMsg(LOG_ERROR, "%s (%u)", __FILE__, (unsigned)errno);
        FATAL("_beginthreadex");
    }
    return handle;
}

bool ThreadWait(ExeThreadHandle* handle, uint32_t timeoutMs) {
    ASSERT(handle);
    return ExeEventWait(handle->done, timeoutMs);
}

void ThreadClose(ExeThreadHandle* handle) {
    if (!handle)
        return;
    // Once `done` is set only the release is left to run, so the join is short. Otherwise the
    // thread is detached and frees the handle itself when it ends.
    if (ExeEventWait(handle->done, 0))
        handle->thread.join();
    else
        handle->thread.detach();
    Release(handle);
}

// Unlike ThreadClose, this does not accept null.
void ThreadWaitAndClose(ExeThreadHandle* handle) {
    ThreadWait(handle, EXE_INFINITE);
    ThreadClose(handle);
}

// No named thread can be listed or leave during the walk, so visit should be brief. It must not
// unlink the record it is given, whose link is read afterwards.
void ThreadsForEach(void (*visit)(const ExeThreadRecord* record, void* param), void* param) {
    CritSectScope scope(&s_threadLock);
    for (ExeThreadRecord* r = s_threads.Head(); r; r = s_threads.Next(r))
        visit(r, param);
}

// Null brings back the default report.
void ThreadsSetDeadlockReport(DeadlockReportProc proc) {
    s_reportProc = proc;
}

void ThreadsDeadlockReport(const char* reason) {
    CritSectScope scope(&s_threadLock);
    DeadlockReportProc proc = s_reportProc.load();
    (proc ? proc : DefaultReport)(reason);
}

void DeadlockWatchdogStart(uint32_t enable, uint32_t disable) {
    uint32_t flags = s_watchdog.enable.load();
    // Disable wins over enable: a bit given in both ends up clear. The loop repeats if another
    // thread changed the flags meanwhile.
    while (!s_watchdog.enable.compare_exchange_weak(flags, (flags | enable) & ~disable)) {
    }
    // Later calls change only the flags, and a call that enables nothing starts no thread.
    if (!enable || s_watchdog.started.exchange(1))
        return;
    // The semaphore must exist before the handler is installed, because the handler posts to it.
    if (sem_init(&s_watchdog.wake, 0, 0))
        ExeFatal("CreateEvent %#x", (unsigned)errno);
    s_watchdog.stop = false;
    s_watchdog.ended = false;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    try {
        // Not a named thread: it must be able to report on the named ones.
        // Linux gives unprivileged processes no higher priority.
        s_watchdog.thread = std::thread(WatchdogProc);
    } catch (...) {
        ExeFatal("_beginthreadex %#x", (unsigned)errno);
    }
}

void DeadlockWatchdogSetKeyProc(DeadlockKeysProc proc) {
    s_watchdog.keys = proc;
}

// The limit applies to each of the three waits separately: 3000 ms allows up to 300 steps of 10 ms
// in each, about 9 s in all.
void ThreadsShutdown(uint32_t timeoutMs) {
    // Every wait is counted in steps, so that a test clock that stands still
    // cannot hold it.
    uint32_t limit = timeoutMs < SHUTDOWN_LIMIT_MS ? timeoutMs : SHUTDOWN_LIMIT_MS;
    if (s_watchdog.started.load()) {
        // Set before the post, so the woken watchdog sees it. The handler is removed before the
        // semaphore is destroyed, as it would otherwise post to a dead one.
        s_watchdog.stop = true;
        signal(SIGUSR2, SIG_DFL);
        sem_post(&s_watchdog.wake);
        for (uint32_t waited = 0; !s_watchdog.ended.load() && waited < limit; waited += 10)
            ExeSleep(10);
        if (s_watchdog.ended.load()) {
            s_watchdog.thread.join();
            sem_destroy(&s_watchdog.wake);
        } else {
            // Stuck (inside a report): it keeps its semaphore and goes its way.
            LogMsg(LOG_ERROR, "Deadlock watchdog did not stop");
            s_watchdog.thread.detach();
        }
        s_watchdog.started = 0;
    }
    // A thread that was created but has not begun is not counted yet, though it is already listed
    // and so is caught by the list check below.
    for (uint32_t waited = 0; ExePerfCounterGet(IOPERF_THREADS_RUNNING) && waited < limit; waited += 10)
        ExeSleep(10);
    // A watchdog stuck in a report holds the thread lock.
    bool locked = false;
    // Polled instead of entered, so that a holder that never lets go cannot hang the exit.
    for (uint32_t waited = 0; !(locked = s_threadLock.m_mutex.try_lock()) && waited < limit; waited += 10)
        ExeSleep(10);
    if (!locked) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        return;
    }
    if (!s_threads.IsEmpty()) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        ThreadsDeadlockReport("Deadlock on shutdown");
    }
    // Pairs with the successful try_lock above.
    CritSectLeave(&s_threadLock);
}
