// The sight build's inputs from the map being converted.
#pragma once

#include "engine/map/mapdata.h"
#include "engine/map/sight/sight.h"

// The props' and zones' placements over the map rectangle, their solids
// read from the model files.
void MapSightGatherInputs(const MapBloatState& state, SightBuildInputs* inputs);
