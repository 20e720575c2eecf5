// Event contexts and the scheduler, the worker back end's idle procedure.
#include "engine/event/evtapi.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "base/os/exe/errdump/ederror.h"
#include "base/os/exe/exeevent.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/event/evtint.h"

namespace {

constexpr uint32_t MAX_DT_MS = 600000;

CritSect s_eventLock;
std::atomic<uint32_t> s_sequence;
uint32_t s_contextCount;
bool s_quit;
std::atomic<int64_t> s_framePeriodUs;
// At least this long between frames that nobody can see; 0 while seen.
std::atomic<int64_t> s_unseenPeriodUs;
std::atomic<void (*)()> s_interactiveEndHook;
std::atomic<void (*)(EvtContext*)> s_inputPump;

using EvtScheduleQueue = TPriQueueDeclare<EvtContext, CPriorityTimeSeq, &EvtContext::schedule>;

// Never destroyed: workers may still look at it while the process exits.
EvtScheduleQueue& ScheduleQueue() {
    static auto* s_queue = new EvtScheduleQueue;
    return *s_queue;
}

// What the scheduling worker waits on until a context is due: set when a
// context becomes due earlier than the wait was planned for. Never
// destroyed, as the queue.
ExeEvent* ScheduleWakeEvent() {
    static ExeEvent* s_wake = ExeEventCreate(false, false);
    return s_wake;
}

void WakeScheduler() {
    ExeEventSet(ScheduleWakeEvent());
}

// Under the event lock: (re)places the context by due time, then sequence.
void ScheduleInsert(EvtContext* context) {
    ScheduleQueue().Remove(context);
    ScheduleQueue().Add(context);
}

// Under the event lock: every change of key needs the heap rebuilt.
void MakeAllDue(uint32_t due) {
    EvtScheduleQueue& queue = ScheduleQueue();
    TArray<EvtContext*> contexts;
    while (EvtContext* c = queue.Dequeue())
        contexts.Add(c);
    for (EvtContext* c : contexts) {
        c->schedule.m_time = due;
        queue.Add(c);
    }
}

// The performance counter's value at which the context's next frame may
// start.
uint64_t FrameDeadline(const EvtContext* context, int64_t periodUs) {
    return context->frameStamp + (uint64_t)periodUs * ExePerfCounterFrequency() / 1000000;
}

int64_t MicrosecondsSince(uint64_t stamp) {
    uint64_t elapsed = ExePerfCounterValue() - stamp;
    return (int64_t)(elapsed * 1000000 / ExePerfCounterFrequency());
}

void* EvtPropCreate() {
    {
        CritSectScope scope(&s_eventLock);
        if (!s_contextCount++) {
            TimeModeContext();
            ExeIdleProcAdd(EvtSchedule);
        }
    }
    auto* context = new (MEMALLOC(sizeof(EvtContext), MEM_FLAG_ZERO)) EvtContext;
    context->frameStamp = ExePerfCounterValue();
    return context;
}

void EvtPropDestroy(void* value) {
    auto* context = static_cast<EvtContext*>(value);
    if (context->flags & EVT_FLAG_INTERACTIVE) {
        if (void (*hook)() = s_interactiveEndHook.exchange(nullptr))
            hook();
        CritSectScope scope(&s_eventLock);
        if (!s_quit) {
            s_quit = true;
            MakeAllDue(context->now);
        }
    }
    {
        CritSectScope scope(&s_eventLock);
        ScheduleQueue().Remove(context);
    }
    EvtPlayerDestroy(context);
    EvtDropRecordedData(context);
    EvtRecClear(&context->recorder);
    EvtDestroyHandlersAndTimers(context);
    EvtQueueDestroy(&context->queue);
    EvtQueueDestroy(&context->streamQueue);
    // A completion posted as the replay ended may still be waking the context.
    { CritSectScope wait(&context->completionLock); }
    // A crash report from here on, or from a module destroyed after this one,
    // must not find the freed record in the slot.
    if (context->property && context->property->slots[PROP_SLOT_EVENT] == context)
        context->property->slots[PROP_SLOT_EVENT] = nullptr;
    context->~EvtContext();
    MemFree(context);
    CritSectScope scope(&s_eventLock);
    ASSERT(s_contextCount);
    if (!--s_contextCount) {
        ExeIdleProcRemove(EvtSchedule);
        TimeModeReal();
        ExeRequestShutdown();
    }
}

void RegisterSlot() {
    static bool s_registered = [] {
        PropRegister(PROP_SLOT_EVENT, EvtPropCreate);
        PropRegisterDestroy(PROP_SLOT_EVENT, EvtPropDestroy);
        // A crash inside a context's run describes the thread's context.
        ErrDumpAddSectionProc("Game Context", EvtCrashSection);
        return true;
    }();
    (void)s_registered;
}

}  // namespace

EvtContext* EvtActiveContext() {
    PropContext* property = PropContextGet();
    ASSERTMSG(property, "PropContextGet()");
    return property ? static_cast<EvtContext*>(property->slots[PROP_SLOT_EVENT]) : nullptr;
}

EvtContext* EventContextGetActive() {
    return EvtActiveContext();
}

void EvtContextCreateWith(uint32_t flags, EvtHandler createHandler, uint32_t dataBytes, const void* data,
                          const char16_t* recordFile, EvtPlayer* player, const void* recordedData) {
    RegisterSlot();
    PropContext* property = PropContextCreate((flags & EVT_FLAG_INTERACTIVE) ? PROP_CONTEXT_INTERACTIVE : 0);
    ASSERT(property);
    PropContextSet(property);
    auto* context = static_cast<EvtContext*>(property->slots[PROP_SLOT_EVENT]);
    context->flags = flags;
    context->property = property;
    context->now = context->begin = TimeGetReal();
    if (!(flags & EVT_FLAG_PLAYBACK))
        context->queue.flags |= EVT_QUEUE_SOURCE;
    context->schedule.m_sequence = s_sequence.fetch_add(1);
    context->schedule.m_time = context->now;
    if (recordFile && *recordFile) {
        StrCopy(context->recordFile, recordFile, 260);
        context->recorder.limit = EVT_REC_LIMIT;
        if (recordedData && dataBytes) {
            context->recordedData = MEMDUP(recordedData, dataBytes, 0);
            context->recordedBytes = dataBytes;
        }
    }
    if (player) {
        context->player = player;
        player->ops->attach(player, context);
    }
    EvtRegisterHandler(EVENT_CREATE, createHandler, 0);
    // A playback's recording holds its creation.
    if (!(flags & EVT_FLAG_PLAYBACK)) {
        EvtCreateData create{ExeTimeGetFileTime(), context->now, dataBytes};
        EvtQueueAppend(&context->queue, EVENT_CREATE, &create, sizeof(create), data, dataBytes, true);
    }
    PropContextSet(nullptr);
    bool queued;
    {
        CritSectScope scope(&s_eventLock);
        queued = !s_quit;
        if (queued)
            ScheduleInsert(context);
    }
    if (queued)
        WakeScheduler();
    // A context made after the quit would never run nor end, and the event
    // system would never shut down: it ends at once.
    if (!queued)
        PropContextDestroy(property);
}

void EvtContextCreate(EvtHandler createHandler, uint32_t dataBytes, const void* data, const char16_t* recordFile,
                      const void* recordedData) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    if (PropContextGet() || !createHandler)
        return;
    EvtContextCreateWith(EVT_FLAG_INTERACTIVE, createHandler, dataBytes, data, recordFile, nullptr, recordedData);
}

bool EvtIsPlayback() {
    EvtContext* context = EvtActiveContext();
    return context && (context->flags & EVT_FLAG_PLAYBACK);
}

void EvtDisablePacing() {
    if (EvtContext* context = EvtActiveContext())
        context->flags |= EVT_FLAG_NO_PACING;
}

void EvtSetMapId(uint32_t value) {
    if (EvtContext* context = EvtActiveContext())
        context->mapId = value;
}

void EvtSetFrameRate(uint32_t fps) {
    s_framePeriodUs = fps ? 1000000 / (int64_t)fps : 0;
}

void EvtSetUnseenFrameRate(uint32_t fps) {
    s_unseenPeriodUs = fps ? 1000000 / (int64_t)fps : 0;
}

void EvtContextQuit() {
    EvtContext* context = EvtActiveContext();
    if (!context)
        return;
    EvtQueueAppend(&context->queue, EVENT_QUIT, nullptr, 0, nullptr, 0, !(context->flags & EVT_FLAG_PLAYBACK));
    CritSectScope scope(&s_eventLock);
    if (context->schedule.IsLinked()) {
        context->schedule.m_time = context->now;
        ScheduleInsert(context);
    }
    WakeScheduler();
}

void EvtQuit() {
    PropContext* property = PropContextGet();
    if (property && property->slots[PROP_SLOT_EVENT] &&
        (static_cast<EvtContext*>(property->slots[PROP_SLOT_EVENT])->flags & EVT_FLAG_PLAYBACK))
        return;
    bool none;
    {
        CritSectScope scope(&s_eventLock);
        s_quit = true;
        MakeAllDue(TimeGetReal());
        none = !s_contextCount;
    }
    WakeScheduler();
    if (none)
        ExeRequestShutdown();
}

void EvtQuitResetForTests() {
    CritSectScope scope(&s_eventLock);
    ASSERT(!s_contextCount);
    s_quit = false;
}

void EvtContextWake(EvtContext* context) {
    ASSERT(context);
    uint32_t due = TimeGetReal();
    {
        CritSectScope scope(&s_eventLock);
        if (!context->schedule.IsLinked() || (int32_t)(due - context->schedule.m_time) > 0)
            return;
        context->schedule.m_time = due;
        context->schedule.m_sequence = s_sequence.fetch_add(1);
        ScheduleInsert(context);
    }
    WakeScheduler();
}

bool EvtCrashSection(char* text, unsigned chars) {
    PropContext* property = PropContextGet();
    auto* context = property ? static_cast<EvtContext*>(property->slots[PROP_SLOT_EVENT]) : nullptr;
    if (!context || !(context->flags & EVT_FLAG_INTERACTIVE) || !text || !chars)
        return false;
    uint32_t elapsed = context->now - context->begin;
    char section[64];
    StrPrintfA(section, sizeof(section), "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n",
               context->mapId, context->flags.load(), elapsed / 3600000, elapsed % 3600000 / 60000,
               elapsed % 60000 / 1000);
    StrCopyA(text, section, chars);
    return true;
}

void EvtSetInteractiveEndHook(void (*hook)()) {
    s_interactiveEndHook = hook;
}

void EvtSetInputPump(void (*pump)(EvtContext* context)) {
    s_inputPump = pump;
}

uint32_t EvtContextRun(EvtContext* context, uint32_t now) {
    int32_t delta = (int32_t)(now - context->now);
    uint32_t dt = delta < 1 ? 0 : (uint32_t)delta > MAX_DT_MS - 1 ? MAX_DT_MS : (uint32_t)delta;
    context->now = now;
    PropContextSet(context->property);
    if (context->flags & EVT_FLAG_INTERACTIVE) {
        if (void (*pump)(EvtContext*) = s_inputPump.load())
            pump(context);
    }
    bool source = !(context->flags & EVT_FLAG_PLAYBACK);
    bool quit;
    {
        CritSectScope scope(&s_eventLock);
        quit = s_quit;
    }
    if (quit) {
        EvtDeliver(context, EVENT_QUIT, nullptr, 0, source);
    } else if (!context->player && EvtQueueIsEmpty(&context->streamQueue)) {
        if ((context->flags & EVT_FLAG_PLAYBACK) && (context->flags & EVT_FLAG_QUIT_AT_END)) {
            EvtDeliver(context, EVENT_QUIT, nullptr, 0, false);
        } else if (context->flags & EVT_FLAG_STARTED) {
            EvtDeliver(context, EVENT_UPDATE, &dt, sizeof(dt), true);
            EvtDispatchQueue(context);
            if (!(context->flags & EVT_FLAG_QUITTING)) {
                // Its effect fires the timers and clears the render result.
                EvtDeliver(context, EVENT_RENDER, &dt, sizeof(dt), true);
                EvtRecordEvent(context, EVENT_RENDER_RESULT, sizeof(context->renderResult), context->renderResult,
                               true);
            }
        } else {
            EvtDispatchQueue(context);
        }
    } else {
        EvtReplay(context, now);
    }
    if (context->flags & EVT_FLAG_QUITTING) {
        if ((context->flags & EVT_FLAG_INTERACTIVE) && context->recordFile[0])
            EvtRecSave(&context->recorder, context->recordFile);
        PropContext* property = context->property;
        PropContextSet(nullptr);
        PropContextDestroy(property);
        return 0;
    }
    return 1;
}

uint32_t EvtSchedule(uint32_t now, uint32_t worker) {
    ASSERTMSG(worker, "threadId");
    uint32_t seq = s_sequence.fetch_add(1);
    uint32_t result = EXE_INFINITE;
    bool interactive = false;
    // With a cap: the instant the first context's next frame may start.
    uint64_t frameDue = 0;
    int64_t period = std::max(s_framePeriodUs.load(), s_unseenPeriodUs.load());
    EvtScheduleQueue& queue = ScheduleQueue();
    CritSectEnter(&s_eventLock);
    while (EvtContext* c = queue.Root()) {
        if (c->worker && c->worker != worker) {
            result = 1;
            break;
        }
        c->worker = worker;
        interactive = true;
        result = 0;
        if ((int32_t)(c->schedule.m_sequence - seq) >= 0 || (int32_t)(c->schedule.m_time - now) > 0) {
            result = (int32_t)(c->schedule.m_time - now) > 0 ? c->schedule.m_time - now : 0;
            if (!period)
                result = 0;
            else if (result)
                frameDue = FrameDeadline(c, period);
            break;
        }
        bool paced = period != 0;
        if (paced) {
            if (period - MicrosecondsSince(c->frameStamp) > 0) {
                frameDue = FrameDeadline(c, period);
                result = 1;
                break;
            }
            c->frameStamp = ExePerfCounterValue();
        }
        queue.Remove(c);
        CritSectLeave(&s_eventLock);
        uint32_t alive = EvtContextRun(c, now);
        CritSectEnter(&s_eventLock);
        if (!alive)
            continue;
        c->schedule.m_sequence = s_sequence.fetch_add(1);
        c->schedule.m_time = c->now;
        int64_t rem = paced ? period - MicrosecondsSince(c->frameStamp) : 0;
        if (rem > 0)
            c->schedule.m_time = c->now + (uint32_t)(rem / 1000);
        ScheduleInsert(c);
        if (rem > 0)
            result = (uint32_t)(rem / 1000);
    }
    CritSectLeave(&s_eventLock);
    PropContextSet(nullptr);
    // The worker keeps the game context: it waits here, not on its own
    // events, until the next frame or until a context is made due sooner.
    // The frame's instant is waited for as it stands, in one wait, rather
    // than in whole milliseconds and then by spinning: frames start on time
    // and the processor sleeps in between.
    if (interactive && result) {
        if (frameDue && (int64_t)(frameDue - ExePerfCounterValue()) > 0)
            ExeEventWaitUntil(ScheduleWakeEvent(), frameDue);
        else
            ExeEventWait(ScheduleWakeEvent(), result);
        result = 0;
    }
    return result;
}
