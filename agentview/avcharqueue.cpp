/*
 * Turns calls about one agent into numbered records on that agent's AvCharActions queue. The
 * event-named functions forward to the action-named ones, which give a fixed code and up to six
 * 32-bit parameters to one of two helpers. Both helpers fetch the queue through the same view
 * check, so a call for an agent without a character view ends there. The only state carried from
 * one call to another is the queue's m_nextAttack: it has to be set before the action 3 or 21 it
 * is meant for, which uses it up.
 */
#include "agentview/avcharqueue.h"

#include <bit>

#include "agentview/avcharaction.h"
#include "agentview/avmanager.h"

namespace {

// The view is asked for first, and a null result makes the callers here do nothing.
AvCharActions* QueueOf(AgentId agent) {
    return ManagerFindCharView(agent) ? AvCharActionsFind(agent) : nullptr;
}

// The order inside the braces is the param[] order the view later reads by index, so changing it
// changes the action's meaning.
void Queue(AgentId agent, uint32_t code, std::initializer_list<uint32_t> params = {}) {
    if (AvCharActions* q = QueueOf(agent))
        q->Queue(code, params.begin(), (uint32_t)params.size());
}

void Attack(AgentId agent, uint32_t code, AgentId source, uint32_t value) {
    AvCharActions* q = QueueOf(agent);
    if (!q)
        return;
    // Read and cleared before queueing, so one flagging marks one action: flag, attack, attack
    // gives last parameters of 1 and then 0.
    const uint32_t flag = q->m_nextAttack ? 1 : 0;
    q->m_nextAttack = false;
    // CCharView::Attack reads slot 0 as the target, slot 2 to choose the animation and slot 3 as
    // the mark.
    const uint32_t params[4] = {source, 0, value, flag};
    q->Queue(code, params, 4);
}

}  // namespace

void AvCharFlagNextAttack(AgentId agent) {
    if (AvCharActions* q = QueueOf(agent))
        q->m_nextAttack = true;
}

void AvCharQueueAction3(AgentId agent, AgentId source, uint32_t value) {
    Attack(agent, 3, source, value);
}

void AvCharQueueAction11(AgentId agent, const uint32_t point[3], float f, uint32_t a, uint32_t b) {
    // The stored order is not the argument order: b, the float's bits, a, then the point's three
    // words.
    Queue(agent, 11, {b, std::bit_cast<uint32_t>(f), a, point[0], point[1], point[2]});
}

void AvCharQueueAction12(AgentId agent, uint32_t a, uint32_t b) {
    Queue(agent, 12, {a, b});
}

void AvCharQueueAction17(AgentId agent) {
    Queue(agent, 17);
}

void AvCharQueueAction18(AgentId agent) {
    Queue(agent, 18);
}

void AvCharQueueAction19(AgentId agent) {
    Queue(agent, 19);
}

void AvCharQueueAction22(AgentId agent) {
    Queue(agent, 22);
}

void AvCharQueueAction23(AgentId agent) {
    Queue(agent, 23);
}

void AvCharQueueAction21(AgentId agent, AgentId source, uint32_t value) {
    Attack(agent, 21, source, value);
}

void AvCharSetSkillTime(AgentId agent, float seconds) {
    Queue(agent, 24, {std::bit_cast<uint32_t>(seconds)});
}

void AvCharQueueAction25(AgentId agent, AgentId source, uint32_t value) {
    Queue(agent, 25, {source, value});
}

void AvCharEvent50(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharQueueAction21(agent, source, value);
}

void AvCharEvent60(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharQueueAction25(agent, source, value);
}

void AvCharActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b) {
    // x and y travel as float bits, while the plane is converted as an integer.
    const uint32_t point[3] = {std::bit_cast<uint32_t>(position.x), std::bit_cast<uint32_t>(position.y),
                               (uint32_t)position.plane};
    AvCharQueueAction11(agent, point, x, a, b);
}

void AvCharSetValues(uint32_t agent, uint32_t a, uint32_t b) {
    AvCharQueueAction12(agent, a, b);
}

void AvCharQueueAction0(AgentId agent) {
    Queue(agent, 0);
}

void AvCharQueueAction1(AgentId agent) {
    Queue(agent, 1);
}

void AvCharInterrupt(AgentId agent) {
    Queue(agent, 2);
}

void AvCharQueueAction13(AgentId agent, uint32_t a) {
    Queue(agent, 13, {a});
}

void AvCharEvent1(uint32_t agent) {
    AvCharQueueAction0(agent);
}

void AvCharEvent2(uint32_t agent) {
    AvCharQueueAction1(agent);
}

void AvCharEvent3(uint32_t agent) {
    AvCharInterrupt(agent);
}

void AvCharEvent4(uint32_t agent, uint32_t source, uint32_t value) {
    AvCharQueueAction3(agent, source, value);
}

void AvCharEvent19(uint32_t agent) {
    AvCharFlagNextAttack(agent);
}

void AvCharEvent39(uint32_t agent, uint32_t value) {
    AvCharQueueAction13(agent, value);
}

void AvCharEvent46(uint32_t agent) {
    AvCharQueueAction17(agent);
}

void AvCharEvent47(uint32_t agent) {
    AvCharQueueAction18(agent);
}

void AvCharEvent49(uint32_t agent) {
    AvCharQueueAction19(agent);
}

void AvCharEvent58(uint32_t agent) {
    AvCharQueueAction22(agent);
}

void AvCharEvent59(uint32_t agent) {
    AvCharQueueAction23(agent);
}
