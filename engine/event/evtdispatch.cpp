// Handler lists, dispatch, posting and context timers.
#include <new>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/memwipe.h"
#include "base/rtl/time.h"
#include "engine/event/evtint.h"
#include "engine/event/evtos.h"

// Carries a context's events to their handlers. EvtPost and, in a live context, EvtPostCompletion
// append to the context's queue, which EvtDispatchQueue drains; EvtDeliver takes events made on
// the spot, such as the updates and renders of EvtContextRun. Both paths keep one order: input
// state, the effect on the context, the recording, then the handlers. Handler lists and timers
// take no lock here, so they belong to the thread running the context, while posting may come from
// elsewhere. Timers run on context time and fire as part of a render's effect.
const uint32_t s_sizeof[EVENT_IDS] = {
    4, 4, 4, 12, EVENT_SIZE_VAR, 4, 0, 16, 0, 0,                                    // 0-9
    4, 4, 28, 8, 8, EVENT_SIZE_VAR, 0, EVENT_SIZE_VAR, 12, 12,                      // 10-19
    EVENT_SIZE_VAR, 0, 12, EVENT_SIZE_VAR, 4, 12, 12, 0, 24, 24,                    // 20-29
    0, 24, 24, 24, 8, EVENT_SIZE_VAR, 0, 8, 0, 8,                                   // 30-39
    4, 8,                                                                           // 40-41
};

// Applies what an event does to the context itself, whatever its origin.
void EvtApplyEffect(EvtContext* context, uint32_t id, const void* data, uint32_t bytes) {
    // Runs before the event's handlers on every path, so an update's handlers already see the new
    // context time.
    switch (id) {
        case EVENT_UPDATE: {
            uint32_t dt = 0;
            if (bytes >= 4)
                MemCopy(&dt, data, 4);
            context->time = TimeAdvance(dt);
            break;
        }
        case EVENT_RENDER:
            // Timers go first, against the time set by the last update. The result is cleared
            // after them, so the render handlers, which get it through info.extra, start from
            // zeros.
            EvtFireTimers(context);
            MemZero(context->renderResult, sizeof(context->renderResult));
            break;
        case EVENT_CREATE: {
            EvtCreateData create;
            // A creation too short for its header leaves EVT_FLAG_STARTED unset, and EvtReplay
            // then skips the records that follow it.
            if (bytes < sizeof(create))
                break;
            MemCopy(&create, data, sizeof(create));
            TimeSetRealTime((uint32_t)create.fileTime, (uint32_t)(create.fileTime >> 32), create.ms);
            context->flags |= EVT_FLAG_STARTED;
            // startTime stays fixed from here on: EvtReplay subtracts it from time to learn how
            // far the recording has come.
            context->time = context->startTime = create.ms;
            break;
        }
        case EVENT_QUIT:
            // Only marks the context. EvtContextRun destroys it once the step is over, so code
            // still on the stack can go on using it.
            context->flags |= EVT_FLAG_QUITTING;
            break;
        case EVENT_RENDER_RESULT:
            // Reached in a replay, just after the render it belongs to: the recorded bytes are
            // held against what the replayed render left. On a difference the mismatch handlers
            // get 16 bytes, the recorded 8 first, then the context's own.
            if (bytes == 8 && MemCompare(data, context->renderResult, 8)) {
                uint8_t both[16];
                MemCopy(both, data, 8);
                MemCopy(both + 8, context->renderResult, 8);
                EvtDispatchHandlers(context, 0, EVENT_RENDER_MISMATCH, 16, both, nullptr);
            }
            break;
        default:
            break;
    }
}

void EvtDropRecordedData(EvtContext* context) {
    // Makes a second call harmless: the context's destruction calls this again after the creation
    // was recorded.
    if (!context->recordedData)
        return;
    MemWipe(context->recordedData, context->recordedBytes);
    MemFree(context->recordedData);
    context->recordedData = nullptr;
    context->recordedBytes = 0;
}

// An empty recordFile means the context is not recorded. A failure below empties the name too,
// which stops later records and also the save in EvtContextRun.
void EvtRecordEvent(EvtContext* context, uint32_t id, uint32_t bytes, const void* payload, bool source) {
    if (!context->recordFile[0])
        return;
    uint8_t* recorded = nullptr;
    if (id == EVENT_CREATE && context->recordedData) {
        // The creation with its data as the recording takes it.
        const uint32_t head = (uint32_t)sizeof(EvtCreateData);
        if (bytes == head + context->recordedBytes) {
            recorded = static_cast<uint8_t*>(MEMALLOC(bytes, 0));
            MemCopy(recorded, payload, head);
            MemCopy(recorded + head, context->recordedData, context->recordedBytes);
            payload = recorded;
        }
        // Needed for one creation only, so it goes whether or not it was used.
        EvtDropRecordedData(context);
        if (!recorded) {
            // Nothing is kept of data the recording cannot take in its stead.
            EvtRecClear(&context->recorder);
            context->recordFile[0] = 0;
            return;
        }
    }
    const uint32_t written = EvtRecWrite(&context->recorder, id, bytes, payload, source);
    if (recorded) {
        MemWipe(recorded, bytes);
        MemFree(recorded);
    }
    // One record that cannot be written gives up the whole recording, as a replay with a gap would
    // no longer follow the same course.
    if (!written) {
        EvtRecClear(&context->recorder);
        context->recordFile[0] = 0;
    }
}

namespace {

EvtContext* ActiveChecked() {
    EvtContext* context = EvtActiveContext();
    ASSERT(context);
    return context;
}

}  // namespace

// Walks the list with a marker node on the stack instead of a plain pointer, so handlers may
// register and unregister while it runs. With handlers A and B the list goes from cursor, A, B to
// A, cursor, B before A is called.
void EvtDispatchHandlers(EvtContext* context, uint32_t mode, uint32_t id, uint32_t bytes, const void* payload,
                         void* extra) {
    ASSERTMSG(id < EVENTS, "id < arrsize(m_handler)");
    // Completions and render results, ids 40 and 41, have no handler list.
    if (id >= EVENTS)
        return;
    uint32_t stop = 0;
    EventInfo info{mode, id, bytes, &stop, extra};
    EvtHandlerList& list = context->handlers[id];
    EvtHandlerNode cursor;
    cursor.marker = 1;
    cursor.proc = nullptr;
    cursor.priority = 0;
    list.LinkHead(&cursor);
    for (;;) {
        EvtHandlerNode* node = list.Next(&cursor);
        if (!node || node->marker)
            break;  // the end, or the cursor of a nested dispatch of this id
        // The cursor moves past the node before the call because the handler may unregister
        // itself, which frees the node. The next step starts from the cursor and never touches the
        // node again.
        list.Unlink(&cursor);
        list.Link(&cursor, LIST_LINK_AFTER, node);
        node->proc(&info, payload);
        if (stop)
            break;
    }
    // Every way out of the loop must come through here: the cursor lives in this stack frame and
    // may not stay in the list.
    list.Unlink(&cursor);
}

// Recording before the handlers run also means that a handler which quits or posts does so after
// its cause is in the recording.
void EvtDeliver(EvtContext* context, uint32_t id, const void* data, uint32_t bytes, bool source) {
    EvtUpdateInputState(id, data, bytes);
    EvtApplyEffect(context, id, data, bytes);
    EvtRecordEvent(context, id, bytes, data, source);
    if (id < EVENTS) {
        EvtDispatchHandlers(context, source ? EVENT_MODE_SOURCE : 0, id, bytes, data,
                            id == EVENT_RENDER ? context->renderResult : nullptr);
    }
}

void EvtDispatchQueue(EvtContext* context) {
    EvtQueueReader reader;
    EvtQueueTake(&context->queue, &reader);
    uint32_t id, bytes;
    bool source;
    const void* payload;
    while (EvtQueueRead(&context->queue, &reader, &id, &bytes, &source, &payload)) {
        EvtUpdateInputState(id, payload, bytes);
        EvtApplyEffect(context, id, payload, bytes);
        EvtRecordEvent(context, id, bytes, payload, source);
        if (id < EVENTS) {
            EvtDispatchHandlers(context, source ? EVENT_MODE_SOURCE : 0, id, bytes, payload,
                                id == EVENT_RENDER ? context->renderResult : nullptr);
        }
        // The creation data may hold a secret (the login's password): its
        // handler has taken what it needs, and the queue's chunk lives on.
        if (id == EVENT_CREATE)
            MemWipe(const_cast<void*>(payload), bytes);
    }
    // Payloads point into the queue's own memory, so the reader is given back only after the last
    // one was used and wiped.
    EvtQueueEndRead(&context->queue, &reader);
}

// Registers with the calling thread's context. The same handler may be registered twice and is
// then called twice. EVENT_TIMER is refused because each timer carries its own handler.
void EvtRegisterHandler(uint32_t id, EvtHandler handler, int32_t priority) {
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    EvtContext* context = ActiveChecked();
    if (!context || id >= EVENTS || id == EVENT_TIMER || !handler)
        return;
    auto* node = new (MEMALLOC(sizeof(EvtHandlerNode), MEM_FLAG_ZERO)) EvtHandlerNode;
    node->proc = handler;
    node->priority = priority;
    EvtHandlerList& list = context->handlers[id];
    EvtHandlerNode* before = list.Head();
    // Highest priority first, and equal ones in order of registration. Cursors are stepped over:
    // with A at 10 running and B at 0 still to come, a new handler at 5 lands between the cursor
    // and B and is called for the current event, while one at 20 lands before A and is not.
    while (before && (before->marker || before->priority >= priority))
        before = list.Next(before);
    list.Link(node, LIST_LINK_BEFORE, before);
}

void EvtUnregisterHandler(uint32_t id, EvtHandler handler) {
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    EvtContext* context = ActiveChecked();
    if (!context || id >= EVENTS)
        return;
    EvtHandlerList& list = context->handlers[id];
    for (EvtHandlerNode* node = list.Head(); node; node = list.Next(node)) {
        // Removes one registration per call, the first in list order. The return that follows
        // keeps the loop from reading the freed node.
        if (!node->marker && node->proc == handler) {
            list.Unlink(node);
            node->~EvtHandlerNode();
            MemFree(node);
            return;
        }
    }
}

uint32_t EvtPost(EvtContext* context, uint32_t channel, uint32_t code, const void* data, uint32_t bytes) {
    ASSERT(context);
    if (!context)
        return 0;
    // A playback drops posts on channel 0 but reports them accepted, so the caller goes on as in
    // the recorded run; the recorded posts come from the stream.
    if ((context->flags & EVT_FLAG_PLAYBACK) && !channel)
        return 1;
    // The header is 12 bytes, so 65523 bytes of data still pass, for 65535 in all, and 65524 are
    // refused.
    if (bytes > 0xFFFF - sizeof(EvtPostData)) {
        LogMsg(LOG_ERROR, "EvtPost: payload of %u bytes refused", bytes);
        return 0;
    }
    EvtPostData hdr{code, channel, bytes};
    return EvtQueueAppend(&context->queue, EVENT_POST, &hdr, sizeof(hdr), data, bytes,
                          !(context->flags & EVT_FLAG_PLAYBACK));
}

void EvtPostCompletion(EvtContext* context, uint32_t n) {
    ASSERT(context);
    if (!context)
        return;
    if (!(context->flags & EVT_FLAG_PLAYBACK)) {
        EvtQueueAppend(&context->queue, EVENT_COMPLETION, &n, sizeof(n), nullptr, 0, true);
        return;
    }
    // The awaited completion can let the replay run to its end on a worker at
    // once; the wake stays under the lock that the context's destruction
    // passes through, so it never reaches a freed context.
    CritSectScope scope(&context->completionLock);
    // CompletionArrived notes the awaited number and tests the bit under this same lock, so either
    // it sees the bit or this sees the number, and no wake is lost. Zero stands for nothing
    // awaited.
    BitArraySet(&context->completionBits, n);
    if (n && n == context->awaitedCompletion)
        EvtContextWake(context);
}

void EvtSetTimer(float seconds, EvtHandler handler, uint32_t param) {
    ASSERT(handler);
    EvtContext* context = ActiveChecked();
    if (!context || !handler)
        return;
    auto* timer = new (MEMALLOC(sizeof(EvtTimer), MEM_FLAG_ZERO)) EvtTimer;
    timer->handler = handler;
    timer->param = param;
    timer->setTime = context->time;
    // Due in context time, cut to whole milliseconds: 1.5 seconds set at 10000 is due at 11500. A
    // negative time wraps to a moment already past and fires at the next render.
    timer->due.m_time = context->time + (uint32_t)(int64_t)((double)seconds * 1000.0);
    context->timers.Add(timer);
}

void EvtKillTimer(EvtHandler handler, uint32_t param) {
    EvtContext* context = ActiveChecked();
    if (!context)
        return;
    // Removes at most one timer per call. A timer that is firing has already left the queue, so
    // its handler finds only others here.
    for (uint32_t i = 0; i < context->timers.Count(); ++i) {
        EvtTimer* timer = context->timers[i];
        if (timer->handler == handler && timer->param == param) {
            context->timers.Remove(timer);
            timer->~EvtTimer();
            MemFree(timer);
            return;
        }
    }
}

void EvtFireTimers(EvtContext* context) {
    while (EvtTimer* timer = context->timers.Root()) {
        // The signed difference holds across the wrap of the 32-bit clock: due 5 at time
        // 0xFFFFFFFE gives 7, still to come.
        if ((int32_t)(timer->due.m_time - context->time) > 0)
            break;
        // The timer is taken out and freed before its handler runs, since the handler may set or
        // kill timers. One set again for under a millisecond is due at once and fires in this same
        // loop.
        context->timers.Remove(timer);
        EvtTimerData data{timer->param, (float)(context->time - timer->setTime) / 1000.0f};
        EvtHandler handler = timer->handler;
        timer->~EvtTimer();
        MemFree(timer);
        // There is no stop flag here, unlike in EvtDispatchHandlers: a timer's handler must not
        // write through info->stop.
        EventInfo info{0, EVENT_TIMER, sizeof(data), nullptr, nullptr};
        handler(&info, &data);
    }
}

void EvtDestroyHandlersAndTimers(EvtContext* context) {
    while (EvtTimer* timer = context->timers.Dequeue()) {
        timer->~EvtTimer();
        MemFree(timer);
    }
    for (EvtHandlerList& list : context->handlers) {
        while (EvtHandlerNode* node = list.Head()) {
            list.Unlink(node);
            // A marker belongs to a dispatch's stack frame and is only unlinked, never freed.
            if (!node->marker) {
                node->~EvtHandlerNode();
                MemFree(node);
            }
        }
    }
}
