// Item timers: one agent timer armed for the earliest of a key's actions.
#include "item/itemtimer.h"

#include "base/rtl/rtlassert.h"

ItemTimer::~ItemTimer() {
    ASSERTMSG(m_list.empty(), "m_list.IsEmpty()");
    AgentTimerRemove(this);
}

void ItemTimer::Add(uintptr_t object, uint32_t delayMs, uint32_t value) {
    if (!delayMs) {
        OnDue(object, value);
        return;
    }
    const uint32_t due = AgentGetSyncTime() + delayMs;
    auto it = m_list.begin();
    // The signed difference keeps the order when the 32-bit clock wraps: due 0xFFFFFFF0 against
    // 0x10 gives -32, so it counts as earlier. On a tie the new action goes ahead of the older
    // ones.
    while (it != m_list.end() && (int32_t)(it->due - due) < 0)
        ++it;
    const bool head = it == m_list.begin();
    m_list.insert(it, Action{due, object, value});
    if (head)
        AgentTimerSchedule(this, due);
}

void ItemTimer::Rearm() {
    if (m_list.empty())
        AgentTimerRemove(this);
    else
        AgentTimerSchedule(this, m_list.front().due);
}

void ItemTimer::Remove(uintptr_t object) {
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->object != object)
            continue;
        // Copied before the erase, since OnCancelled runs last, when list and agent timer agree
        // again.
        const Action action = *it;
        const bool head = it == m_list.begin();
        m_list.erase(it);
        if (head)
            Rearm();
        OnCancelled(action.object, action.value);
        return;
    }
}

void ItemTimer::Destroy() {
    // The front is read anew each round, so an action added by OnCancelled is cancelled too.
    while (!m_list.empty()) {
        const Action action = m_list.front();
        m_list.pop_front();
        OnCancelled(action.object, action.value);
    }
    delete this;
}

void ItemTimer::OnTimer() {
    ASSERTMSG(!m_list.empty(), "m_list.Head()");
    const Action action = m_list.front();
    // Popped and rearmed before OnDue, so an Add or Remove made from it finds the list consistent.
    m_list.pop_front();
    Rearm();
    OnDue(action.object, action.value);
}
