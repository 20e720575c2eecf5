// The agent views by AgentId, stepped every frame: each view follows its
// agent and fades by its distance from the eye point.
#pragma once

#include <cstdint>
#include <memory>

#include "agentview/avview.h"

void AvManagerStartup();
void AvManagerShutdown();
// Takes the view; one view per agent, a second for the same agent is refused.
bool AvManagerAdd(std::unique_ptr<AvView> view);
void AvManagerRemove(AgentId agent);
AvView* AvManagerFind(AgentId agent);
uint32_t AvManagerCount();

void AvManagerSetFocusPoint(const Coord3f& point);
const Coord3f& AvManagerGetFocusPoint();
void AvManagerSetEyePoint(const Coord3f& point);
float AvGetEyeDistance(const Coord3f& point);
void AvManagerSetCinematic(bool on);
void AvManagerSuspend(bool suspended);
bool AvManagerIsSuspended();
AgentId ManagerGetFocusAgent();
void AvManagerSetFocusAgent(AgentId agent);

// One frame: every view updates, then fades by distance.
void AvManagerStep(float seconds);
