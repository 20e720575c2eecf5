// Occluders of the current view: each hides what lies behind it from the eye.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

// `count` quads, four corners each in a row, in either winding.
void GrTransformSetOccluders(uint32_t count, const Coord3f* corners);
