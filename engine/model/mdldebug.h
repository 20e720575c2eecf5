// The debug display of an instance: an extra graphics model drawn beside
// its own. 1 the collision hulls, 2 the collision layers and paths, 3 both,
// 4 the paths flat, 5 the normals, 6 the bone weighting (both follow the
// bones), 7 and 8 a bounding cylinder, 9 the reach of the model's lights.
// Type 10 is taken and shows nothing: the model file carries no points
// for it.
#pragma once

#include <cstdint>

#include "engine/model/mdlinst.h"

constexpr uint32_t MODEL_DEBUG_TYPE_COUNT = 10;

// 1 for types 1 to 10, 0 (and no display) for any other.
uint32_t ModelSetDebugDisplay(HModel model, uint32_t type);
// Builds the display of the stored type again; 0 when none is set.
uint32_t ModelRebuildDebugDisplay(HModel model);
