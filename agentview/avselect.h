// The player's target: the manual selection, the automatic one the client
// picks every other frame among the enemies in front of the camera (or the
// nearest usable agent), and the agent under the cursor.
#pragma once

#include <cstdint>

#include "engine/agent/agent.h"

constexpr uint32_t AV_MSG_SELECTION = 0x10000020;
constexpr uint32_t AV_SELECTION_WORDS = 6;
// Living characters of allegiance 3.
constexpr uint32_t SELECT_ENEMY_MASK = 0x1F808;
// Allegiance-6 characters, gadgets and own items; no dead, not the focus.
constexpr uint32_t SELECT_USABLE_MASK = 0x301FE80;
constexpr float SELECT_ENEMY_RANGE_SQ = 1562500.0f;
constexpr float SELECT_USABLE_RANGE_SQ = 40000.0f;
constexpr float SELECT_STICKINESS = 0.2f;

// What the selection asks of and tells the character client, which links
// the views rather than the other way round; kept across start-ups.
struct SelectSource {
    uint32_t (*allegiance)(AgentId agent);
    uint32_t (*charFlags)(AgentId agent);
    // The target the game server hears of: the shown agent and the
    // secondary (automatic) one.
    void (*setTarget)(AgentId shown, AgentId secondary);
};
void SelectSetSource(const SelectSource& source);
const SelectSource& SelectGetSource();

void SelectStartup();
void SelectShutdown();
// Agents without a view are logged and the selection stays as it is.
void SelectSet(AgentId manual, AgentId autoAgent);
void SelectSetManual(AgentId agent);
// The facade's name for it: the character client's observer selects the
// agent it follows, or none.
void AvSelectSetAgent(AgentId agent);
void SelectSetHover(AgentId agent);
void SelectRefresh(AgentId agent);
void SelectOnViewDestroyed(AgentId agent, bool keep);
void SelectOnCharCreated(AgentId agent);
void SelectSuspend(bool suspend);
void SelectUpdateAuto();
void SelectStep(float seconds);
constexpr uint32_t SELECT_TARGET_CURSOR_FILE = 9097;
struct AvGhost;
// The one-shot cursor at a target point on the ground; a new one replaces
// it. None while suspended or for a point that is not finite.
void SelectShowTargetCursor(const AgentPoint& position);
AvGhost* SelectGetTargetCursor();
// The horizontal direction the camera looks along (unit length).
void SelectSetViewDirection(float x, float y);
void SelectSetAutoEnemies(bool on);
void SelectSetAutoNearest(bool on);
// The interface's names: any nonzero value turns the setting on.
void AvSelectSetAutoEnemies(uint32_t enable);
void AvSelectSetAutoNearest(uint32_t enable);
void AvSelectShowTargetCursor(const AgentPoint& position);

// The scoring of one enemy at (dx, dy) from the reference position.
float SelectEnemyScore(float dx, float dy, const float direction[2]);
AgentId SelectPickBestEnemy();
AgentId SelectPickNearestUsable();

AgentId AvSelectGetAgent();
AgentId AvSelectGetAutoAgent();
AgentId AvSelectGetManualAgent();
AgentId AvSelectGetHoverAgent();
AgentId SelectGetPendingAgent();
float SelectGetStickiness();
