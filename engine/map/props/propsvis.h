// The visibility bit maps the props' grid query reads: main view (0) and
// reflection view (1) of a detail level. Until the map's visibility data
// hands them on, there are none and every cell near the eye counts as seen.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grtex.h"

// Null when no bit map is held.
const uint32_t* PropsVisLevelBits(uint32_t which, uint32_t level);

// The cube-map sample texture nearest a point (no new reference), or null.
HGrTexture PropsCubeSampleTexture(const Coord3f& point);
