// Timed events on the agent view clock: each trigger is due at a clock time
// and is delivered to the view of its agent or to a callback.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/agent/agent.h"

constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_START = 12;
constexpr uint32_t TRIGGER_TYPE_SEQUENCE_CHANGE = 17;

// Character actions queued behind a trigger run when it fires; a ghost's
// sequence changes are code 28.
constexpr uint32_t ACTION_GHOST_CHANGE_SEQUENCE = 28;
struct AvAction {
    uint32_t code;
    uint32_t hash;
};

namespace IAgentView {

class CTrigger;
using TriggerCallback = void (*)(CTrigger* trigger);

// An owner's pending triggers (a view's or a ghost's).
using CTriggerList = std::vector<CTrigger*>;

class CTrigger {
public:
    uint32_t GetType() const { return m_type; }
    double GetDueTime() const { return m_due; }

    // Due as the clock's own double: a single-precision due time would lose
    // milliseconds after a few hours of play.
    double m_due = 0;
    AgentId m_agent = 0;
    uint32_t m_fired = 0;
    uint32_t m_type = 0;
    TriggerCallback m_callback = nullptr;
    uintptr_t m_value = 0;
    void* m_owner = nullptr;
    CTriggerList* m_list = nullptr;
    bool m_queued = false;
    std::vector<AvAction> m_actions;
    std::multimap<std::pair<double, uint64_t>, CTrigger*>::iterator m_queuePos;
};

}  // namespace IAgentView

using AvTrigger = IAgentView::CTrigger;

// Both queue the trigger due after `delay` seconds and, with a list, add it
// to the owner's list.
AvTrigger* TriggerCreateForAgent(uint32_t type, float delay, uintptr_t value, void* owner, AgentId agent,
                                 IAgentView::CTriggerList* list = nullptr);
AvTrigger* TriggerCreateWithCallback(uint32_t type, float delay, uintptr_t value, void* owner,
                                     IAgentView::TriggerCallback callback, IAgentView::CTriggerList* list = nullptr);
void TriggerFireNow(AvTrigger* trigger);
void TriggerRelease(AvTrigger* trigger);
void TriggerRemove(AvTrigger* trigger);
void TriggerStep(float seconds);
void TriggerClockReset();
double TriggerGetClock();
uint32_t TriggerCount();
void TriggerShutdown();
