#include "agentview/avaction.h"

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
    auto* action = new AvActionChar{code, agent, TriggerGetClock(), {}, {}};
    Global().LinkTail(action);
    return action;
}

void AvActionFinish(AvActionChar* action) {
    ASSERT(action);
    delete action;  // the link leaves the list as it goes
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
        AvActionChar* next = Global().Next(a);
        if (!a->agent)
            AvActionFinish(a);
        a = next;
    }
}

void AvActionShutdown() {
    while (AvActionChar* a = Global().Head())
        AvActionFinish(a);
}
