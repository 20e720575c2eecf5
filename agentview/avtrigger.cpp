#include "agentview/avtrigger.h"

#include <algorithm>
#include <cmath>

#include "agentview/avmanager.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"

using IAgentView::CTrigger;
using IAgentView::CTriggerList;

namespace {

struct TriggerState {
    double clock = 0;
    // Earliest first; among equal due times, in the order they were made.
    std::multimap<std::pair<double, uint64_t>, CTrigger*> queue;
    uint64_t serial = 0;
};

TriggerState& S() {
    static TriggerState state;
    return state;
}

AvTrigger* Create(uint32_t type, float delay, uintptr_t value, void* owner, AgentId agent,
                  IAgentView::TriggerCallback callback, CTriggerList* list) {
    TriggerState& s = S();
    // Delays reach here from server and model data; a NaN due time would
    // sort first and never come due, holding back every trigger behind it.
    if (std::isnan(delay)) {
        LogMsgW(LOG_WARNING, u"Trigger type %u: delay is not a number; due at once.", type);
        delay = 0;
    }
    auto* t = new CTrigger;
    t->m_due = s.clock + delay;
    t->m_agent = agent;
    t->m_type = type;
    t->m_callback = callback;
    t->m_value = value;
    t->m_owner = owner;
    t->m_queuePos = s.queue.emplace(std::make_pair(t->m_due, s.serial++), t);
    t->m_queued = true;
    if (list) {
        list->push_back(t);
        t->m_list = list;
    }
    return t;
}

void Deliver(CTrigger* t) {
    t->m_fired = 1;
    if (t->m_agent) {
        // A view gone before its trigger came due: nothing to tell.
        if (AvView* view = ManagerFindAgent(t->m_agent))
            view->OnTrigger(t);
    } else if (t->m_callback) {
        t->m_callback(t);
    }
}

}  // namespace

AvTrigger* TriggerCreateForAgent(uint32_t type, float delay, uintptr_t value, void* owner, AgentId agent,
                                 CTriggerList* list) {
    return Create(type, delay, value, owner, agent, nullptr, list);
}

AvTrigger* TriggerCreateWithCallback(uint32_t type, float delay, uintptr_t value, void* owner,
                                     IAgentView::TriggerCallback callback, CTriggerList* list) {
    return Create(type, delay, value, owner, 0, callback, list);
}

void TriggerRemove(AvTrigger* t) {
    if (t->m_queued) {
        S().queue.erase(t->m_queuePos);
        t->m_queued = false;
    }
    if (t->m_list) {
        auto it = std::find(t->m_list->begin(), t->m_list->end(), t);
        if (it != t->m_list->end())
            t->m_list->erase(it);
        t->m_list = nullptr;
    }
}

void TriggerRelease(AvTrigger* t) {
    TriggerRemove(t);
    // A fired trigger belongs to the code that fires it.
    if (!t->m_fired)
        delete t;
}

void TriggerFireNow(AvTrigger* t) {
    Deliver(t);
    TriggerRemove(t);
    delete t;
}

void TriggerStep(float seconds) {
    TriggerState& s = S();
    s.clock += seconds;
    // Re-read the earliest after every delivery: receivers make and release
    // triggers, and one made due by now fires in this step.
    while (!s.queue.empty() && s.queue.begin()->first.first <= s.clock) {
        CTrigger* t = s.queue.begin()->second;
        Deliver(t);
        TriggerRemove(t);
        delete t;
    }
}

void TriggerClockReset() {
    S().clock = 0;
}

double TriggerGetClock() {
    return S().clock;
}

uint32_t TriggerCount() {
    return (uint32_t)S().queue.size();
}

void TriggerShutdown() {
    TriggerState& s = S();
    while (!s.queue.empty()) {
        CTrigger* t = s.queue.begin()->second;
        TriggerRemove(t);
        delete t;
    }
}
