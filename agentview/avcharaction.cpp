/*
 * Plays a character's actions in order, holding some back until a trigger fires. Queue puts an
 * action in the view's own queue and in the global list; ProcessActions takes the head and either
 * has the host perform it at once or parks it on the sideline with a trigger. OnTrigger completes
 * what waits on that trigger or hands it to the next. While the waiting flag is set the queue
 * stands still, and RunActions and Drain are the ways past a queue that has fallen behind.
 * Handlers may call back in and change the lists.
 */
#include "agentview/avcharaction.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

#include "agentview/avcharviewout.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/rtlassert.h"

namespace {

constexpr uint32_t kTriggerNone = 22;
constexpr uint32_t kTriggerCombat = 1;
constexpr uint32_t kTriggerHit = 6;
constexpr uint32_t kTriggerSecondHit = 7;
constexpr uint32_t kTriggerPrepare = 8;
constexpr uint32_t kTriggerProjectile = 14;
constexpr uint32_t kTriggerFidget = 9;
constexpr uint32_t kCodeProjectileWait = 12;

// Infinity means that no skill time is known. Code 24 sets a time; codes 2, 19 and 23 put infinity
// back.
float s_nextSkillTime = std::numeric_limits<float>::infinity();
AvCharLastAction s_lastAction = {0, 0};

// The first group is remembered, the second leaves the record alone, and other codes clear it.
void RecordLastAction(uint32_t code, AgentId agent) {
    switch (code) {
    case 0:
    case 1:
    case 11:
    case 12:
    case 17:
    case 18:
    case 22:
        s_lastAction = {code, agent};
        break;
    case 2:
    case 19:
    case 23:
    case 24:
        break;
    default:
        s_lastAction = {0, 0};
        break;
    }
}

bool Queueable(uint32_t code) {
    return code <= 27 && code != 4 && code != 10 && code != 14 && code != 20 && code != 26 &&
           code != ACTION_CALLBACK;
}

}  // namespace

// Only these types have a bit in m_animFlags, which says that a trigger of the type is pending.
// For the others the mask is 0, and setting or clearing it does nothing.
uint32_t AvCharTriggerBits(uint32_t type) {
    switch (type) {
    case 3:
        return 0x40;
    case 4:
        return 0x100;
    case 5:
        return 0x200;
    case 10:
        return 0x80;
    default:
        return 0;
    }
}

bool AvCharTriggerFlushFires(uint32_t type) {
    switch (type) {
    case 0:
    case 9:
    case 10:
    case 11:
    case 12:
    case 17:
    case 20:
        return false;
    default:
        return type < AV_TRIGGER_TYPES;
    }
}

// Bit 0x1 parks the action for the hit and 0x2 for the second hit; 0x4 beside 0x1 makes it wait
// for the preparation first. Codes 0 and 17 thus park on trigger 8, codes 11 and 22 on 6, codes 1
// and 18 on 7. Apart from code 12, an action with neither low bit is performed at once.
uint32_t AvCharActionFlags(uint32_t code) {
    switch (code) {
    case 0:
    case 17:
        return 0x5;
    case 1:
    case 18:
        return 0x2;
    case 11:
    case 22:
        return 0x1;
    default:
        return 0;
    }
}

uint32_t AvCharParkingType(uint32_t flags) {
    if (flags & 0x1)
        return (flags & 0x4) ? kTriggerPrepare : kTriggerHit;
    if (flags & 0x2)
        return kTriggerSecondHit;
    return kTriggerNone;
}

float AvCharGetNextSkillTime() {
    return s_nextSkillTime;
}

namespace {

// The queue of each character that has a view, for the facade's calls.
std::unordered_map<AgentId, AvCharActions*>& Queues() {
    static std::unordered_map<AgentId, AvCharActions*> queues;
    return queues;
}

}  // namespace

AvCharLastAction AvCharGetLastAction() {
    return s_lastAction;
}

void AvCharClearLastAction() {
    s_lastAction = {0, 0};
}

void AvCharSetLastAction(uint32_t code, AgentId agent) {
    s_lastAction = {code, agent};
}

AvCharActions* AvCharActionsFind(AgentId agent) {
    auto it = Queues().find(agent);
    return it == Queues().end() ? nullptr : it->second;
}

void AvCharResetNextSkillTime() {
    s_nextSkillTime = std::numeric_limits<float>::infinity();
}

AvCharActions::AvCharActions(AgentId agent, AvCharActionHost* host) : m_agent(agent), m_host(host) {
    ASSERT(host);
    Queues()[agent] = this;
}

AvCharActions::~AvCharActions() {
    // A newer object for the same agent may have replaced this entry, and that one must stay.
    auto it = Queues().find(m_agent);
    if (it != Queues().end() && it->second == this)
        Queues().erase(it);
    while (!m_triggers.empty())
        TriggerRelease(m_triggers.front());
    while (AvActionChar* a = m_queue.Head())
        AvActionFinish(a);
    while (AvActionChar* a = m_sideline.Head())
        AvActionFinish(a);
    // The actions freed above may have been all that stood ahead of a global callback.
    RunGlobalCallbacks();
}

AvActionChar* AvCharActions::Queue(uint32_t code, const uint32_t* params, uint32_t count) {
    ASSERTMSG(Queueable(code), "No valid case for switch variable 'action->code'");
    ASSERT(count <= 6);
    AvActionChar* action = AvActionQueue(code, m_agent);
    if (count)
        std::memcpy(action->param, params, count * sizeof(uint32_t));
    m_queue.LinkTail(action);
    RecordLastAction(code, m_agent);
    return action;
}

// Actions are parked from the head of the queue, so whatever is still queued is newer than
// whatever is parked, and the queue is searched first.
AvActionChar* AvCharActions::Newest(uint32_t code) const {
    for (AvActionChar* a = m_queue.Tail(); a; a = m_queue.Prev(a))
        if (a->code == code)
            return a;
    for (AvActionChar* a = m_sideline.Tail(); a; a = m_sideline.Prev(a))
        if (a->code == code)
            return a;
    return nullptr;
}

uint32_t AvCharActions::QueueCount() const {
    uint32_t n = 0;
    for (AvActionChar* a = m_queue.Head(); a; a = m_queue.Next(a))
        ++n;
    return n;
}

uint32_t AvCharActions::ParkedCount() const {
    uint32_t n = 0;
    for (AvActionChar* a = m_sideline.Head(); a; a = m_sideline.Next(a))
        n += a->code != kCodeProjectileWait;
    return n;
}

AvTrigger* AvCharActions::FirstPending(uint32_t type, AvTrigger* except) const {
    for (AvTrigger* t : m_triggers)
        if (t != except && !t->m_fired && t->m_type == type)
            return t;
    return nullptr;
}

bool AvCharActions::HasPending(uint32_t type) const {
    return FirstPending(type) != nullptr;
}

AvTrigger* AvCharActions::AddTrigger(float delay, uint32_t type, uintptr_t a, uint32_t b) {
    m_animFlags |= AvCharTriggerBits(type);
    return TriggerCreateForAgent(type, delay, a, (void*)(uintptr_t)b, m_agent, &m_triggers);
}

bool AvCharActions::HoldsActions(const AvTrigger* t) {
    for (AvActionChar* a = m_sideline.Head(); a; a = m_sideline.Next(a))
        if (a->trigger == t)
            return true;
    return false;
}

// Triggers that parked actions wait on are kept, since releasing one would leave those actions
// pointing at it; the type's bit then stays set too. A copy is walked because a release changes
// m_triggers.
void AvCharActions::DiscardTriggers(uint32_t type) {
    bool withActions = false;
    std::vector<AvTrigger*> pending(m_triggers);
    for (AvTrigger* t : pending) {
        if (t->m_fired || t->m_type != type)
            continue;
        if (HoldsActions(t))
            withActions = true;
        else
            TriggerRelease(t);
    }
    if (!withActions)
        m_animFlags &= ~AvCharTriggerBits(type);
}

void AvCharActions::DiscardOneTrigger(uint32_t type) {
    for (AvTrigger* t : m_triggers) {
        if (t->m_fired || t->m_type != type)
            continue;
        if (HoldsActions(t))
            continue;
        TriggerRelease(t);
        break;
    }
    if (!HasPending(type))
        m_animFlags &= ~AvCharTriggerBits(type);
}

void AvCharActions::FinishAction(AvActionChar* action) {
    AvActionFinish(action);
    RunGlobalCallbacks();
}

void AvCharActions::FreeQueued() {
    while (AvActionChar* a = m_sideline.Head())
        FinishAction(a);
    while (AvActionChar* a = m_queue.Head())
        FinishAction(a);
    m_animFlags &= ~AV_ANIM_WAITING;
}

// Each call restarts the combat timeout: a pending trigger is dropped and a new one runs the full
// time, while the host hears only of the change into combat.
void AvCharActions::EnterCombat() {
    if (m_charFlags & AV_CHAR_VIEW_COMBAT) {
        DiscardOneTrigger(kTriggerCombat);
    } else {
        m_charFlags |= AV_CHAR_VIEW_COMBAT;
        m_host->CombatChanged(true);
    }
    AddTrigger(AV_COMBAT_TIMEOUT, kTriggerCombat, 0, 0);
}

void AvCharActions::LeaveCombat() {
    if (!(m_charFlags & AV_CHAR_VIEW_COMBAT))
        return;
    m_charFlags &= ~AV_CHAR_VIEW_COMBAT;
    m_host->CombatChanged(false);
}

void AvCharActions::Park(AvActionChar* action) {
    m_queue.Unlink(action);
    m_sideline.LinkTail(action);
    if (action->code == kCodeProjectileWait) {
        // It waits for its projectile, not in the global order.
        AvActionUnlinkGlobal(action);
        RunGlobalCallbacks();
        AvTrigger* t = nullptr;
        for (AvTrigger* p : m_triggers)
            if (!p->m_fired && p->m_type == kTriggerProjectile && p->m_value == action->param[0])
                t = p;
        // An infinite delay never comes due by the clock. CompleteImpact or an arrival set by
        // TimeImpact ends the wait, as does a flush or catch-up that fires the triggers at hand.
        if (!t)
            t = AddTrigger(std::numeric_limits<float>::infinity(), kTriggerProjectile, action->param[0], 0);
        action->trigger = t;
        return;
    }
    uint32_t type = AvCharParkingType(AvCharActionFlags(action->code));
    // Actions of one type share a pending trigger and so complete together. Without one, a trigger
    // with no delay is made, so that the action is not stuck.
    AvTrigger* t = FirstPending(type);
    if (!t)
        t = AddTrigger(0, type, 0, 0);
    action->trigger = t;
    EnterCombat();
    m_animFlags |= AV_ANIM_WAITING;
}

// Takes heads until the queue is empty, the budget is spent or a parked action sets the waiting
// flag. Returns how many it took, not counting those parked by the inner loop. With codes 0, 1, 3
// queued, 0 parks on trigger 8 and sets the flag, 1 follows onto trigger 7, 3 stays queued, and
// the result is 1.
uint32_t AvCharActions::ProcessActions(uint32_t budget) {
    uint32_t ran = 0;
    while (AvActionChar* action = m_queue.Head()) {
        if (ran == budget) {
            LogMsg(2, "ActionChar queue: agent %u has %u actions left for the next frame", m_agent, QueueCount());
            break;
        }
        ++ran;
        if (action->code == kCodeProjectileWait || (AvCharActionFlags(action->code) & 0x3)) {
            Park(action);
        } else {
            switch (action->code) {
            case 2:
            case 19:
                // An interrupted use ends as the activity does: its swing,
                // hit and arrow triggers go with it.
                s_nextSkillTime = std::numeric_limits<float>::infinity();
                if (m_animFlags & AvCharTriggerBits(4))
                    DiscardOneTrigger(4);
                for (uint32_t type : {2u, 18u, 8u, 6u, 7u})
                    DiscardOneTrigger(type);
                break;
            case 23:
                s_nextSkillTime = std::numeric_limits<float>::infinity();
                if (m_animFlags & AvCharTriggerBits(5))
                    DiscardOneTrigger(5);
                DiscardOneTrigger(kTriggerHit);
                break;
            case 24:
                std::memcpy(&s_nextSkillTime, &action->param[0], sizeof(float));
                break;
            default:
                break;
            }
            m_host->Perform(action);
            // Perform may have finished it already (a flush from within).
            if (m_queue.Head() == action)
                FinishAction(action);
        }
        if (m_animFlags & AV_ANIM_WAITING) {
            // Actions that would park anyway follow at once, in order, so that they are attached
            // before the triggers fire. The first other one, code 12 included, ends this.
            while (AvActionChar* next = m_queue.Head()) {
                if (!(AvCharActionFlags(next->code) & 0x3))
                    break;
                Park(next);
            }
            break;
        }
    }
    return ran;
}

void AvCharActions::RunAttached(AvTrigger* trigger) {
    bool any = false;
    for (AvActionChar* a = m_sideline.Head(); a;) {
        AvActionChar* next = m_sideline.Next(a);
        if (a->trigger == trigger) {
            any = true;
            // Cleared before the host is called, so that a nested pass for the same trigger does
            // not take this action again.
            a->trigger = nullptr;
            m_host->Complete(trigger->m_type, a);
            CharViewGetOutlet()->RunActionEffects(a);
            FinishAction(a);
            // The host may have finished others: start over.
            next = m_sideline.Head();
        }
        a = next;
    }
    if (!any)
        return;
    // The skill is over at its last hit: the second one, or the first when no second is pending. A
    // trigger that nothing waited on ends no skill.
    if (trigger->m_type == kTriggerSecondHit || (trigger->m_type == kTriggerHit && !HasPending(kTriggerSecondHit)))
        m_host->ClearSkill();
}

void AvCharActions::MoveToHit(AvTrigger* trigger) {
    // The preparation only readies the hit: what waits on it is shown at the
    // hit itself.
    AvTrigger* hit = nullptr;
    for (AvActionChar* p = m_sideline.Head(); p; p = m_sideline.Next(p)) {
        if (p->trigger != trigger)
            continue;
        if (!hit && !(hit = FirstPending(kTriggerHit)))
            hit = AddTrigger(0, kTriggerHit, 0, 0);
        p->trigger = hit;
    }
}

void AvCharActions::OnTrigger(AvTrigger* trigger) {
    uint32_t type = trigger->m_type;
    if (!FirstPending(type, trigger))
        m_animFlags &= ~AvCharTriggerBits(type);
    uintptr_t a = trigger->m_value;
    auto b = (uint32_t)(uintptr_t)trigger->m_owner;
    switch (type) {
    case kTriggerCombat:
        LeaveCombat();
        break;
    case kTriggerSecondHit:
        m_host->Fired(type, a, b);
        RunAttached(trigger);
        break;
    case kTriggerHit:
        // The first hit lets the queue go on, even if actions are still parked for the second.
        m_animFlags &= ~AV_ANIM_WAITING;
        RunAttached(trigger);
        break;
    case kTriggerPrepare:
        m_host->Fired(type, a, b);
        MoveToHit(trigger);
        break;
    case kTriggerProjectile:
        RunAttached(trigger);
        break;
    default:
        m_host->Fired(type, a, b);
        break;
    }
    // Waiting ends when nothing parked is left to wait for.
    bool parked = false;
    for (AvActionChar* p = m_sideline.Head(); p && !parked; p = m_sideline.Next(p))
        parked = p->code != kCodeProjectileWait;
    if (!parked)
        m_animFlags &= ~AV_ANIM_WAITING;
}

// Replaces the pending fidget; a cinematic gets no new one. A random value of 0.5 gives a delay of
// 12.5 for the player, 230 with flag 0x200 and 10 otherwise.
void AvCharActions::ScheduleFidget(bool player, uint32_t defFlags, bool cinematic) {
    if (AvTrigger* t = FirstPending(kTriggerFidget))
        TriggerRelease(t);
    if (cinematic)
        return;
    float r = RandomFloat();
    float delay;
    if (player)
        delay = 5.0f + 15.0f * r;
    else if (defFlags & 0x200)
        delay = 60.0f + 340.0f * r;
    else
        delay = 5.0f + 10.0f * r;
    AddTrigger(delay, kTriggerFidget, 0, 0);
}

// Fires at most one trigger and returns, because OnTrigger and the removal change the list being
// walked.
void AvCharActions::CompleteImpact(uint32_t key) {
    for (AvTrigger* t : m_triggers)
        if (!t->m_fired && t->m_type == kTriggerProjectile && t->m_value == key) {
            // Set before OnTrigger, so that the lookups made from there no longer count this
            // trigger as pending.
            t->m_fired = 1;
            OnTrigger(t);
            TriggerRemove(t);
            delete t;
            return;
        }
}

// The new trigger is added first, so that parked actions can be moved to it before the old ones
// are deleted. An action parked later finds it by its key.
void AvCharActions::TimeImpact(uint32_t key, float delay) {
    AvTrigger* arrival = AddTrigger(delay, kTriggerProjectile, key, 0);
    // Those already waiting for the projectile wait for its arrival now.
    for (AvTrigger* t : std::vector<AvTrigger*>(m_triggers)) {
        if (t == arrival || t->m_fired || t->m_type != kTriggerProjectile || t->m_value != key)
            continue;
        for (AvActionChar* a = m_sideline.Head(); a; a = m_sideline.Next(a))
            if (a->trigger == t)
                a->trigger = arrival;
        TriggerRemove(t);
        delete t;
    }
}

void AvCharActions::FireOrDiscardByFlush() {
    std::vector<AvTrigger*> snapshot(m_triggers);
    for (AvTrigger* t : snapshot) {
        // Handling an earlier trigger may have deleted this one, so membership is checked before
        // the pointer is read. Triggers made during the pass are not in the copy and wait for the
        // next call.
        if (std::find(m_triggers.begin(), m_triggers.end(), t) == m_triggers.end() || t->m_fired)
            continue;
        if (AvCharTriggerFlushFires(t->m_type)) {
            t->m_fired = 1;
            OnTrigger(t);
            TriggerRemove(t);
            delete t;
        } else {
            TriggerRelease(t);
        }
    }
}

// The age of the queue's head decides. While waiting, nothing happens until the wait limit is
// passed, and then the flag is dropped. A young head gets one normal pass; an old one leads to the
// catch-up below, which fires triggers whatever their delay.
void AvCharActions::RunActions() {
    AvActionChar* head = m_queue.Head();
    if (!head)
        return;
    double now = TriggerGetClock();
    if (m_animFlags & AV_ANIM_WAITING) {
        if (now - head->time <= AV_ACTION_WAIT_LIMIT)
            return;
        LogMsg(2, "ActionChar queue congestion");
        m_animFlags &= ~AV_ANIM_WAITING;
    }
    if (now - head->time < AV_ACTION_CATCH_UP) {
        ProcessActions();
        return;
    }
    // Catch up: what is due by now is shown now, within the frame's bound.
    // Each pass fires the triggers it starts with, not those it makes.
    uint32_t budget = AV_ACTIONS_PER_FRAME;
    for (uint32_t pass = 0; pass < AV_ACTIONS_PER_FRAME && (head = m_queue.Head()) &&
                            now - head->time >= AV_ACTION_CATCH_UP_AGE && budget;
         ++pass) {
        // For an action parked on the preparation, one pass fires trigger 8 and moves the action
        // to a hit trigger, and the next fires that one and completes it.
        std::vector<AvTrigger*> present(m_triggers);
        bool fired = false;
        for (AvTrigger* t : present) {
            if (std::find(m_triggers.begin(), m_triggers.end(), t) == m_triggers.end() || t->m_fired)
                continue;
            t->m_fired = 1;
            OnTrigger(t);
            TriggerRemove(t);
            delete t;
            fired = true;
        }
        // Actions a fired trigger handed on to another wait for that one.
        if (fired && (m_animFlags & AV_ANIM_WAITING))
            continue;
        uint32_t ran = ProcessActions(budget);
        budget -= ran;
        if (!ran && !fired)
            break;
    }
}

// Empties the view whatever it holds. The passes are bounded because a fired trigger may make new
// ones; what is left after them is finished without being shown.
void AvCharActions::Drain() {
    if (!(m_animFlags & AV_ANIM_WAITING))
        ProcessActions();
    uint32_t passes = 0;
    while ((!m_triggers.empty() || m_queue.Head()) && passes < AV_DRAIN_PASSES) {
        FireOrDiscardByFlush();
        // Parked actions go first while a trigger may still release them.
        if (!(m_animFlags & AV_ANIM_WAITING) || m_triggers.empty())
            ProcessActions();
        ++passes;
    }
    if (m_queue.Head())
        LogMsg(2, "ActionChar drain: agent %u finishes %u actions unshown", m_agent, QueueCount());
    FireOrDiscardByFlush();
    while (AvActionChar* a = m_sideline.Head())
        FinishAction(a);
    while (AvActionChar* a = m_queue.Head())
        FinishAction(a);
    // Released last, since the flush above and the callbacks run by FinishAction may have made new
    // ones.
    while (!m_triggers.empty())
        TriggerRelease(m_triggers.front());
    m_animFlags &= ~AV_ANIM_WAITING;
    ASSERTMSG(!m_queue.Head(), "!m_actionQueue.Head()");
    ASSERTMSG(!m_sideline.Head(), "!m_actionSidelineQueue.Head()");
    ASSERTMSG(m_triggers.empty(), "!m_triggerList.Head()");
}
