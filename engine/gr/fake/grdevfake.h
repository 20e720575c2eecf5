// A recording fake of the graphics core's device queries that the alerts use
// (whether the 3D device exists, and its window): the core's own
// declarations, answered without a device, for the alerts' unit tests.
#pragma once

#include <cstdint>

#include "engine/gr/grdev.h"

// The fake's own controls.
void GrDevFakeSet(bool exists, void* window);
uint32_t GrDevFakeWindowReads();
void GrDevFakeReset();
