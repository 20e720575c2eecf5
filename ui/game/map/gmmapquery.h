// The world map's small queries, shared by the map window, its layers, the
// world map frame, the location tags, the frontier lines and the compass.
// Map pixels: 96 world units each; map y grows downwards while world y
// grows upwards. Mission ids that come from a server (the active quest's)
// are checked against the mission table; ids the program passes itself
// are asserted by the table.
#pragma once

#include <cstdint>
#include <vector>

constexpr float GM_MAP_WORLD_UNITS_PER_PIXEL = 96.0f;
// One explored cell is 32 x 32 map pixels.
constexpr uint32_t GM_MAP_EXPLORED_CELL = 32;
// The marker stands this far above a mission's world-map point.
constexpr uint32_t GM_MAP_MARKER_RISE = 35;
constexpr uint32_t GM_MAP_KIND_OUTPOST = 0;
// World 2, the only world whose locations the factions hold.
constexpr uint32_t GM_MAP_FACTION_WORLD = 2;
constexpr uint32_t GM_MAP_FACTION_NONE = 4;
// Worlds from here on have no world-map tiles, tags or frontier.
constexpr uint32_t GM_MAP_WORLDS_DRAWN = 6;

// Map flags (mission rows and the current map).
constexpr uint32_t GM_MAP_FLAG_BLOCKED = 0x20;
constexpr uint32_t GM_MAP_FLAG_NO_TRAVEL_UNLOCK = 0x10000;
constexpr uint32_t GM_MAP_FLAG_REVEALED = 0x40000;
constexpr uint32_t GM_MAP_FLAG_SUCCESSOR = 0x8000000;

// Travel flags of a mission: where the world map shows it and what a
// double click does.
constexpr uint32_t GM_MAP_TRAVEL_LOCATION = 1;
constexpr uint32_t GM_MAP_TRAVEL_OUTPOST = 2;
constexpr uint32_t GM_MAP_TRAVEL_TRAVEL = 4;

struct GmMapPoint {
    float x, y;
};
// Map pixels.
struct GmMapBounds {
    uint32_t x0, y0, x1, y1;
};

bool GmMapIsFullyRevealed();
uint32_t GmMapUsesExploration(uint32_t mapKind, uint32_t flags);
// Whether a map-pixel point is explored: everything is while the grid is
// empty (width 0); a point outside the grid is not.
bool GmMapIsExplored(const GmMapPoint& point);
// The one accessor of the explored grid's cells. `width` is the grid width
// the caller's image was made for (0: any); a grid of another width counts
// as unexplored everywhere, an empty one (when any width will do) as
// explored.
bool GmMapIsCellExplored(uint32_t cellX, uint32_t cellY, uint32_t width);
GmMapPoint GmMapWorldToMap(const GmMapBounds& bounds, const GmMapPoint& world);
// The mission's rectangle on the world map for the current map's kind;
// all zero for a mission past the table.
GmMapBounds GmMapGetMissionRect(uint32_t mission);
// (+inf, +inf) where the mission has no place in the current world.
GmMapPoint GmMapGetMissionWorldPos(const GmMapBounds& bounds, uint32_t mission);
// MISSIONS without an active quest, or when its mission is past the table.
uint32_t GmMapGetActiveQuestMission();
void GmMapGetPortList(uint32_t sourceWorld, std::vector<uint32_t>* portList);
uint32_t GmMapGetMissionFaction(uint32_t mission);
uint32_t GmMapGetFactionColor(uint32_t faction);
// GM_MAP_TRAVEL_* bits; `locked` (may be null) whether the travel unlock is
// missing. A mission past the table offers nothing and counts as locked.
uint32_t GmMapGetMissionTravelFlags(uint32_t mission, bool* locked);
