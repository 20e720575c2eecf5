// The debug display of an instance: an extra graphics model drawn beside
// its own. Types 7 and 8 show a bounding cylinder, type 9 the reach of the
// model's lights; the other types (1 to 6, 10) are kept and show nothing
// yet.
#pragma once

#include <cstdint>

#include "engine/model/mdlinst.h"

constexpr uint32_t MODEL_DEBUG_TYPE_COUNT = 10;

// 1 for types 1 to 10, 0 (and no display) for any other.
uint32_t ModelSetDebugDisplay(HModel model, uint32_t type);
// Builds the display of the stored type again; 0 when none is set.
uint32_t ModelRebuildDebugDisplay(HModel model);
