// What the agent view knows of the map it runs on: the mission client's kind
// of map and the map's row of the mission table, cached at start-up.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/agent/agent.h"

constexpr uint32_t AV_MAP_OUTPOST = 0;
constexpr uint32_t AV_MAP_GAME = 1;
// The kind while the agent view is not started.
constexpr uint32_t AV_MAP_NOT_STARTED = 2;

// The mission client links the views, not the other way round: it gives
// these; kept across start-ups. Without a source the map is a game map of
// row 0.
struct AvMapSource {
    uint32_t (*mapKind)();
    uint32_t (*mapId)();
};
void AvMapSetSource(const AvMapSource& source);
const AvMapSource& AvMapGetSource();

void AvMapStartup();
void AvMapShutdown();
uint32_t AvMapGetKind();
// Only while started.
uint32_t AvMapGetRowFlags();
uint32_t AvMapGetRowType();
// The point on the ground of the map at (x, y) on the plane.
void AvMapGroundPoint(Coord3f* out, const AgentPoint& position);
