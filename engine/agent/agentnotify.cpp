// Notifications to the modules that own agents, queued when they arise and
// delivered at fixed points, so that no callback runs inside a movement.
#include "base/rtl/rtlassert.h"
#include "engine/agent/agentint.h"

void AgentNotifySubscribe(AgentId agent, AgentNotifyFunc func, uintptr_t param) {
    ASSERT(agent);
    ASSERT(func);
    AgentNotifyState& q = AgentContextGet()->notifyQueue;
    if (q.subscriptions.size() <= agent)
        q.subscriptions.resize(agent + 1);
    q.subscriptions[agent] = {func, param};
}

void AgentNotifyUnsubscribe(AgentId agent) {
    AgentNotifyState& q = AgentContextGet()->notifyQueue;
    if (agent < q.subscriptions.size())
        q.subscriptions[agent] = {};
}

void AgentNotifyQueue(uint32_t kind, CAgent* agent, CAgent* other, uint32_t value) {
    ASSERTMSG(agent, "target");
    AgentContext* context = AgentContextGet();
    CAgent* sync = AgentFind(WORLD_SYNC, agent->m_agent);
    CAgent* otherSync = other ? AgentFind(WORLD_SYNC, other->m_agent) : nullptr;
    if ((sync && sync->IsDestroying()) || (otherSync && otherSync->IsDestroying()))
        return;
    AgentNotifyState& q = context->notifyQueue;
    const AgentSubscription entry =
        agent->m_agent < q.subscriptions.size() ? q.subscriptions[agent->m_agent] : AgentSubscription{};
    ASSERTMSG(entry.func, "entry.func");
    AgentSubscription otherEntry;
    if (other && other->m_agent < q.subscriptions.size())
        otherEntry = q.subscriptions[other->m_agent];
    AgentQueuedNotification n;
    n.func = entry.func;
    n.note = {kind,
              agent->m_agent,
              agent->m_agentDef,
              entry.param,
              other ? other->m_agent : 0,
              other ? other->m_agentDef : 0,
              otherEntry.param,
              value};
    q.queues[q.current].push_back(n);
}

void AgentNotifyDeliver() {
    AgentNotifyState& q = AgentContextGet()->notifyQueue;
    // A callback that steps or removes agents must not deliver again: the
    // inner call would take the queue the outer one is still walking and
    // hand its notifications out twice. The outer call's second pass or the
    // next delivery takes what the callbacks queue.
    if (q.delivering)
        return;
    q.delivering = 1;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        if (q.queues[q.current].empty())
            break;
        // What the callbacks queue goes to the other queue: delivered by the
        // second pass, or by the next delivery when queued during it.
        q.current ^= 1;
        std::vector<AgentQueuedNotification>& queue = q.queues[q.current ^ 1];
        for (size_t i = 0; i < queue.size(); ++i) {
            const AgentQueuedNotification n = queue[i];
            n.func(&n.note);
            if (n.note.kind == AGENT_NOTIFY_DESTROYED)
                AgentDelete(n.note.agent);
        }
        queue.clear();
    }
    q.delivering = 0;
}

void AgentDelete(AgentId agent) {
    AgentContext* context = AgentContextGet();
    for (uint32_t world = 0; world < AGENT_WORLDS; ++world) {
        CAgent* a = AgentFind(world, agent);
        ASSERT(a);
        ASSERTMSG(a->IsDestroying(), "m_flags & INTERNAL_FLAG_DESTROYING");
        ASSERTMSG(!a->IsInWorld(), "!(m_flags & INTERNAL_FLAG_IN_WORLD)");
        ASSERTMSG(a->m_bindSourceArray.empty(), "!m_bindSourceArray.Count()");
        ASSERTMSG(!a->m_bindTarget, "!m_bindTarget");
        context->worlds[world].agentArray[agent] = nullptr;
        delete a;
    }
    AgentNotifyUnsubscribe(agent);
}
