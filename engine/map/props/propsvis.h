// What the props read of the rest of the map: the visibility bit maps the
// grid query walks, main view (0) and reflection view (1) of a detail level,
// and the cube-map sample nearest a prop.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"
#include "engine/gr/grtex.h"

// Null when no full bit map of the level is held (every cell near the eye
// then counts as seen).
const uint32_t* PropsVisLevelBits(uint32_t which, uint32_t level);

// The cube-map sample texture nearest a point (no new reference), or null.
HGrTexture PropsCubeSampleTexture(const Coord3f& point);
