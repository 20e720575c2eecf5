// The agent views, kept in an array by AgentId and stepped every frame; the
// view-wide state: reference position, focus agent, cinematic flag, filter
// marks, suspension and the combat tally.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "agentview/avview.h"

constexpr uint32_t MANAGER_FLAG_CINEMATIC = 0x1;
constexpr uint32_t MANAGER_FLAG_NOT_OWN_FOCUS = 0x4;

void ManagerStartup();
// Removes every view and frees the arrays.
void ManagerShutdown();
// Takes the view; a second view for the same agent is refused (and deleted).
bool ManagerAddAgent(std::unique_ptr<AvView> view);
void ManagerRemoveAgent(AgentId agent);
AvView* ManagerFindAgent(AgentId agent);
// Entries of the view array: the highest registered id + 1.
uint32_t ManagerArrayCount();
void ManagerEnumAgents(uint32_t mask, std::vector<AgentId>* out);
void ManagerDeferClose(const void* handle);

void ManagerSetFlags(uint32_t bits);
void ManagerClearFlags(uint32_t bits);
uint32_t ManagerTestFlags(uint32_t bits);
void ManagerSetReferencePosition(const Coord3f& point);
const Coord3f& ManagerGetReferencePosition();
// The focus agent while it has a view, else 0.
AgentId ManagerGetFocusAgent();
void ManagerSetFocusAgent(AgentId agent);
void ManagerMarkByFilter(uint32_t mask);
void ManagerMarkByFilterAlt(uint32_t mask);
void ManagerRefreshMarks(AvView* view);
void ManagerSuspend();
void ManagerResume();
bool ManagerIsActive();
void ManagerCombatTallyAdd();
void ManagerCombatTallyRemove();
bool ManagerIsCombatActive();

// The camera record the facade hands over; null when none.
void ManagerSetCamera(const void* camera);
const void* ManagerGetCamera();

// Where the views fade from; the facade sets it from the camera.
void ManagerSetEyePoint(const Coord3f& point);
float AvGetEyeDistance(const Coord3f& point);

// One frame: deferred handles close, every view updates and fades by its
// distance from the eye point.
void ManagerUpdate(float seconds);
