// Path maps for tests: a walkable rectangle (the map's own unless a test
// bounds it) with free-standing wall segments, obstacle circles and prop
// layers over the same rectangle, built through the path code's own
// builder into a chunk that the path code imports.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/map/path/path.h"

void PathTestMapReset();
void PathTestMapSetArea(const MathRect& area);
void PathTestMapAddWall(float x0, float y0, float x1, float y1);
void PathTestMapAddObstacle(float x, float y, float radius);
// A walkable layer of a prop over the area; answers its path map. Layers of
// one prop are numbered in the order they are added.
uint32_t PathTestMapAddLayer(uint32_t propIndex);
// Chunks built from now on carry the checksum mismatch mark.
void PathTestMapSetOutOfSync(uint32_t on);

// The Bloated path chunk of the test map on a map of the rectangle; empty
// when it cannot be built.
std::vector<uint8_t> PathTestMapChunk(const MathRect& mapRect);
// The chunk imported; fatal when it cannot be built.
PathState* PathTestMapCreate(const uint32_t guid[4], const MathRect& mapRect);
// The current map's path maps replaced by the test map's.
void PathTestMapInstall();
