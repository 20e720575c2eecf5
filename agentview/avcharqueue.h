// The facade's attack and skill calls: each queues one action on the
// character's view, in the order the server reported them. Agents without a
// character view are left alone.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

// The next attack or skill use of the agent carries the flag.
void AvCharFlagNextAttack(AgentId agent);
// Action 3: an attack on `source`'s behalf (its target and outcome value).
void AvCharQueueAction3(AgentId agent, AgentId source, uint32_t value);
// Action 11: a projectile launch toward the ground point (x, y, plane),
// flying f seconds, effect a, key b.
void AvCharQueueAction11(AgentId agent, const uint32_t point[3], float f, uint32_t a, uint32_t b);
// Action 12: the arrival of the projectile with key a.
void AvCharQueueAction12(AgentId agent, uint32_t a, uint32_t b);
// Actions 17 and 18 (hit preparation and hit), 19 and 23 (interruptions),
// 22 (the skill executed).
void AvCharQueueAction17(AgentId agent);
void AvCharQueueAction18(AgentId agent);
void AvCharQueueAction19(AgentId agent);
void AvCharQueueAction22(AgentId agent);
void AvCharQueueAction23(AgentId agent);
// Action 21: a skill use, as action 3.
void AvCharQueueAction21(AgentId agent, AgentId source, uint32_t value);
// Action 24: the activation time of the next skill.
void AvCharSetSkillTime(AgentId agent, float seconds);
// Action 25: a skill activation.
void AvCharQueueAction25(AgentId agent, AgentId source, uint32_t value);

// The character client's names for them, by the server's value codes: 50
// (a skill used at once on the source's target, the value its skill), 60 (a
// skill's activation), and the launch toward a point and the wait for its
// arrival.
void AvCharEvent50(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent60(uint32_t agent, uint32_t source, uint32_t value);
void AvCharActionAtPoint(uint32_t agent, const AgentPoint& position, float x, uint32_t a, uint32_t b);
void AvCharSetValues(uint32_t agent, uint32_t a, uint32_t b);

// Actions 0 and 1: the hit's preparation and the second hit wait for their
// triggers; 2: the activity ends; 13: a pick-up.
void AvCharQueueAction0(AgentId agent);
void AvCharQueueAction1(AgentId agent);
void AvCharInterrupt(AgentId agent);
void AvCharQueueAction13(AgentId agent, uint32_t a);
// The character client's names for the other value codes that queue an
// action: 1, 2, 3 (those above), 4 (an attack), 19 (the next attack's flag),
// 39 (a pick-up), 46, 47, 49, 58 and 59 (actions 17, 18, 19, 22 and 23).
void AvCharEvent1(uint32_t agent);
void AvCharEvent2(uint32_t agent);
void AvCharEvent3(uint32_t agent);
void AvCharEvent4(uint32_t agent, uint32_t source, uint32_t value);
void AvCharEvent19(uint32_t agent);
void AvCharEvent39(uint32_t agent, uint32_t value);
void AvCharEvent46(uint32_t agent);
void AvCharEvent47(uint32_t agent);
void AvCharEvent49(uint32_t agent);
void AvCharEvent58(uint32_t agent);
void AvCharEvent59(uint32_t agent);
