/*
 * Keeps one list of actions in queue order for all characters, used both to hold callbacks back
 * until earlier work is done and to notice when the oldest action has waited too long. Finishing
 * an action deletes it, which also takes it out of the list. A callback is an ordinary entry that
 * runs once it reaches the head; finishing does not run callbacks itself, so RunGlobalCallbacks
 * has to be called after it.
 */
#include "agentview/avaction.h"

#include "agentview/avcharfx.h"
#include "agentview/avtrigger.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr double kStallSeconds = 5.0;
// The clock's first half minute holds start-up's loading.
constexpr double kStallWarmUp = 30.0;

TListDeclare<AvActionChar, &AvActionChar::sequenceLink>& Global() {
    static TListDeclare<AvActionChar, &AvActionChar::sequenceLink> list;
    return list;
}

}  // namespace

AvActionChar* AvActionQueue(uint32_t code, AgentId agent) {
    auto* action = new AvActionChar{code, agent, TriggerGetClock(), {}, {}, {}};
    Global().LinkTail(action);
    return action;
}

void AvActionFinish(AvActionChar* action) {
    ASSERT(action);
    AvCharFxActionFinished(action);
    delete action;  // the link leaves the list as it goes
}

void AvActionUnlinkGlobal(AvActionChar* action) {
    Global().Unlink(action);
}

void WorldQueueCallback(AvActionCallback callback, uintptr_t param) {
    if (!Global().Head()) {
        callback(param);
        return;
    }
    AvActionChar* action = AvActionQueue(ACTION_CALLBACK, 0);
    action->callback = callback;
    action->callbackParam = param;
}

void RunGlobalCallbacks() {
    // A callback may queue or finish actions: the head is read again.
    while (AvActionChar* head = Global().Head()) {
        if (head->code != ACTION_CALLBACK)
            break;
        // Both are copied first because AvActionFinish deletes the action. The callback runs after
        // its entry has left the list, so a nested call sees the next one.
        AvActionCallback callback = head->callback;
        uintptr_t param = head->callbackParam;
        AvActionFinish(head);
        if (callback)
            callback(param);
    }
}

AvActionChar* AvActionGlobalHead() {
    return Global().Head();
}

AvActionChar* AvActionGlobalNext(const AvActionChar* action) {
    return Global().Next(action);
}

bool GlobalQueueStalled() {
    const AvActionChar* oldest = Global().Head();
    double now = TriggerGetClock();
    return oldest && now > kStallWarmUp && now - oldest->time > kStallSeconds;
}

void WorldCharFlush() {
    for (AvActionChar* a = Global().Head(); a;) {
        // The successor is read first, since finishing frees the action the loop stands on.
        AvActionChar* next = Global().Next(a);
        if (!a->agent)
            AvActionFinish(a);
        a = next;
    }
    // Callbacks that waited only for the world character's actions.
    RunGlobalCallbacks();
}

void AvActionShutdown() {
    // Callbacks still queued are freed without being run.
    while (AvActionChar* a = Global().Head())
        AvActionFinish(a);
}
