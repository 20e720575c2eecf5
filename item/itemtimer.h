// A timer of any number of delayed actions for one key, on one agent timer
// of the server-synchronised agent world: the pending actions are sorted by
// due time and the agent timer is armed for the earliest.
#pragma once

#include <cstdint>
#include <list>

#include "engine/agent/agent.h"

class ItemTimer : public AgentTimer {
public:
    ItemTimer() = default;
    // The pending actions must be gone (Destroy reports them).
    ~ItemTimer() override;
    ItemTimer(const ItemTimer&) = delete;
    ItemTimer& operator=(const ItemTimer&) = delete;

    uint32_t m_key = 0;

    // Delay 0 calls OnDue at once and keeps nothing.
    void Add(uintptr_t object, uint32_t delayMs, uint32_t value);
    // The first pending action of the object is cancelled; nothing when none.
    void Remove(uintptr_t object);
    // Cancels every pending action in due order, then deletes the timer.
    void Destroy();
    uint32_t PendingCount() const { return (uint32_t)m_list.size(); }

protected:
    virtual void OnDue(uintptr_t object, uint32_t value) = 0;
    virtual void OnCancelled(uintptr_t, uint32_t) {}

private:
    struct Action {
        uint32_t due;
        uintptr_t object;
        uint32_t value;
    };
    void OnTimer() override;
    void Rearm();
    std::list<Action> m_list;
};

// The names the item client's callers use.
inline void ItemTimerAdd(ItemTimer* timer, uintptr_t object, uint32_t delayMs, uint32_t value) {
    timer->Add(object, delayMs, value);
}
inline void ItemTimerRemove(ItemTimer* timer, uintptr_t object) {
    timer->Remove(object);
}
inline void ItemTimerDestroy(ItemTimer* timer) {
    timer->Destroy();
}
