// A character's reported actions, shown one at a time and in order: the
// queue, the sideline queue of actions parked on a trigger of the
// animation, the pending triggers and the combat stance. What each action
// does to the character's model belongs to the view that hosts the queue.
#pragma once

#include <cstdint>

#include "agentview/avaction.h"
#include "agentview/avtrigger.h"
#include "base/rtl/list.h"

// m_animFlags bits kept here.
constexpr uint32_t AV_ANIM_WAITING = 0x400;
constexpr uint32_t AV_CHAR_VIEW_COMBAT = 0x1;

// One frame runs at most this many actions of one character; the rest wait
// for the next frame.
constexpr uint32_t AV_ACTIONS_PER_FRAME = 500;
constexpr uint32_t AV_DRAIN_PASSES = 100;
constexpr double AV_ACTION_WAIT_LIMIT = 6.0;
constexpr double AV_ACTION_CATCH_UP = 2.0;
constexpr double AV_ACTION_CATCH_UP_AGE = 0.05;
constexpr float AV_COMBAT_TIMEOUT = 4.0f;
constexpr uint32_t AV_TRIGGER_TYPES = 22;

// Set by code 24 for the next activation; +infinity when unset.
float AvCharGetNextSkillTime();
// An activation took it.
void AvCharResetNextSkillTime();
// The pending bits of a trigger type and whether a flush fires it.
uint32_t AvCharTriggerBits(uint32_t type);
bool AvCharTriggerFlushFires(uint32_t type);
// Action flags by code: 0x1 and 0x2 park, 0x4 picks the type-8 trigger.
uint32_t AvCharActionFlags(uint32_t code);
// The trigger type an action of these flags parks on (22: none).
uint32_t AvCharParkingType(uint32_t flags);

// The last queued action that effects queued after it wait for: codes 0,
// 1, 11, 12, 17, 18 and 22 record themselves, 2, 19, 23 and 24 leave the
// record, any other code clears it (agent 0: none).
struct AvCharLastAction {
    uint32_t code;
    AgentId agent;
};
AvCharLastAction AvCharGetLastAction();
void AvCharClearLastAction();
// The world character's impact is the last action (the effects reported
// with it wait for it).
void AvCharSetLastAction(uint32_t code, AgentId agent);

// What the view does for the queue.
class AvCharActionHost {
public:
    virtual ~AvCharActionHost() = default;
    // Runs an action that finishes at once (or starts the timing that a
    // parked one will wait on).
    virtual void Perform(AvActionChar* action) = 0;
    // A parked action whose moment came (trigger type 6, 7 or 14).
    virtual void Complete(uint32_t triggerType, AvActionChar* action) = 0;
    // Any other trigger of the character.
    virtual void Fired(uint32_t type, uintptr_t a, uint32_t b) = 0;
    virtual void CombatChanged(bool on) = 0;
    virtual void ClearSkill() = 0;
};

class AvCharActions {
public:
    AvCharActions(AgentId agent, AvCharActionHost* host);
    ~AvCharActions();
    AvCharActions(const AvCharActions&) = delete;
    AvCharActions& operator=(const AvCharActions&) = delete;

    // Queued now at the tail of the character's queue and the global list.
    AvActionChar* Queue(uint32_t code, const uint32_t* params = nullptr, uint32_t count = 0);
    // Runs the queue once: at most `budget` actions; the count it ran.
    uint32_t ProcessActions(uint32_t budget = AV_ACTIONS_PER_FRAME);
    // The per-frame step: congestion, catch-up and the frame's bound.
    void RunActions();
    // Runs everything queued now and leaves nothing behind.
    void Drain();
    // Every queued and parked action goes unshown; its effects are free.
    void FreeQueued();
    void OnTrigger(AvTrigger* trigger);
    AvTrigger* AddTrigger(float delay, uint32_t type, uintptr_t a, uint32_t b);
    void DiscardTriggers(uint32_t type);
    void DiscardOneTrigger(uint32_t type);
    // A parked action waits on it.
    bool HoldsActions(const AvTrigger* t);
    void FinishAction(AvActionChar* action);
    void EnterCombat();
    void LeaveCombat();
    // Replaces the pending idle fidget (trigger type 9) with one after a
    // random wait; none while a cinematic runs.
    void ScheduleFidget(bool player, uint32_t defFlags, bool cinematic);
    // The projectile with this key arrived.
    void CompleteImpact(uint32_t key);
    // The projectile with this key arrives after `delay`.
    void TimeImpact(uint32_t key, float delay);

    AvActionChar* QueueHead() const { return m_queue.Head(); }
    AvActionChar* SidelineHead() const { return m_sideline.Head(); }
    AvActionChar* SidelineNext(const AvActionChar* a) const { return m_sideline.Next(a); }
    // The newest action of the code, queued or parked; null when none.
    AvActionChar* Newest(uint32_t code) const;
    uint32_t QueueCount() const;
    // Parked actions that keep their place in the global order (all but
    // those waiting for a projectile).
    uint32_t ParkedCount() const;
    const IAgentView::CTriggerList& Triggers() const { return m_triggers; }
    bool HasPending(uint32_t type) const;

    uint32_t m_animFlags = 0;
    uint32_t m_charFlags = 0;
    // The next attack or skill use is marked (AvCharFlagNextAttack); the
    // mark goes with the character.
    bool m_nextAttack = false;

private:
    void Park(AvActionChar* action);
    void RunAttached(AvTrigger* trigger);
    void MoveToHit(AvTrigger* trigger);
    AvTrigger* FirstPending(uint32_t type, AvTrigger* except = nullptr) const;
    void FireOrDiscardByFlush();

    AgentId m_agent;
    AvCharActionHost* m_host;
    TListDeclare<AvActionChar, &AvActionChar::queueLink> m_queue;
    TListDeclare<AvActionChar, &AvActionChar::queueLink> m_sideline;
    IAgentView::CTriggerList m_triggers;
};

// The queue of the agent's character, the last made for it; null when none.
AvCharActions* AvCharActionsFind(AgentId agent);
