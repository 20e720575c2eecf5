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

// worldRect: the map's rectangle, which the partition covers; without one
// the partition links nothing.
void ManagerStartup(const MathRect* worldRect = nullptr);
// Removes every view and frees the arrays.
void ManagerShutdown();
// Takes the view; a second view for the same agent is refused (and deleted).
bool ManagerAddAgent(std::unique_ptr<AvView> view);
void ManagerRemoveAgent(AgentId agent);
AvView* ManagerFindAgent(AgentId agent);
AvView* ManagerFindCharView(AgentId agent);
AvView* ManagerFindGadgetView(AgentId agent);
AvView* ManagerFindItemView(AgentId agent);
// The AgentIds of the views in the partition's cells over the rectangle
// that accept the mask, each once.
void ManagerEnumAgentsInRect(const MathRect& rect, uint32_t mask, std::vector<AgentId>* out);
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
// Manager flag 0x4 is set unless the agent is the player's own.
void ManagerSetFocusAgent(AgentId agent);
// What the manager asks of the mission and character clients, which link
// the views rather than the other way round; kept across ManagerStartup.
struct ManagerPlayerSource {
    uint32_t (*isObserver)();   // the mission client's observer state
    AgentId (*playerAgent)();   // the local player's own agent
};
void ManagerSetPlayerSource(const ManagerPlayerSource& source);
// The mission client reports an observer, or the focus is not the
// player's own agent (flag 0x4).
bool ManagerIsObserving();
// The focus moves to a map marker the caller has looked up (unknown ones
// are the caller's to refuse): no focus agent, the reference position on
// the ground at the marker.
void ManagerSetFocusMarker(uint32_t marker, float x, float y);
uint32_t ManagerGetFocusMarker();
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
Coord3f AvGetEyePoint();
float AvGetEyeDistance(const Coord3f& point);

// One frame: deferred handles close; a stalled global action list is
// logged and flushed (the world character, then every character view);
// every view updates and fades by its distance from the eye point.
void ManagerUpdate(float seconds);
// One frame's draw: the views in visible cells near the eye animate, the
// character views first; the models go to the draw list as new handles.
void ManagerRender(float seconds, std::vector<HGrModel>* drawList);
// The view under the screen point (device coordinates, y up) that accepts
// the mask: the nearest by its own test beyond the near limit, else by its
// drawn models; keeps the under-the-cursor highlights (view flag 0x8).
AvView* ManagerPickAgent(uint32_t mask, const float screenPoint[2]);
// The same along a ray of unit direction from the eye; reach: how far the
// ray runs before the ground stops it.
AvView* ManagerPickRay(uint32_t mask, const Coord3f& origin, const Coord3f& direction, float reach);
// Whether the last draw found the view in a visible cell.
bool ManagerWasDrawn(const AvView* view);

// The partition's cells around the eye point (7 cells of 768 units every
// way) that the map's visibility planes of level 2 show: bit 0x1 from the
// main view's, 0x2 from the reflection's. Before the map's first visibility
// pass (or after a reset), or while its window is one placed for an eye in
// another block, every cell in range has both.
void ManagerCollectVisible(const Coord3f& eye, std::vector<PartitionVisibleCell>* cells);
