// The bridge to the external path library: one per loaded map. With a mesh
// the map asks it for altitudes, walks and direct routes; without one (no
// library, no mesh) the own path maps and the terrain answer.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/map/path/path.h"

struct PathEngineBridge;

// Always a bridge; without the library it has no mesh.
PathEngineBridge* PeBridgeCreate();
// Null when the library is present and the mesh fails to load.
PathEngineBridge* PeBridgeCreateFromMesh(uint32_t bytes, const void* data);
void PeBridgeDestroy(PathEngineBridge* bridge);
uint32_t PeBridgeHasMesh(const PathEngineBridge* bridge);

// 1 when the point lies on the mesh; altitude in the game's downward z.
uint32_t PeQueryAltitude(PathEngineBridge* bridge, const Coord2f& point, float* altitude);
// Moves from start by the vector, sliding once along what blocks the move:
// the points reached (at most 2). stop: only up to the first contact.
void PeWalk(PathEngineBridge* bridge, const Coord2f& start, const Coord2f& vector, uint32_t stop,
            uint32_t maxCount, uint32_t* count, PathPoint* points);
void PeFindPath(PathEngineBridge* bridge, const Coord2f& start, const Coord2f& goal, uint32_t smooth,
                float unused, uint32_t maxCount, uint32_t* count, PathPoint* points);
