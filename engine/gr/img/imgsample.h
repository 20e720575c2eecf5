// Reading one texel's alpha of a "DXT5" level.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// uv in [0, 1] picks the nearest texel at or before it.
uint32_t ImgSampleAlpha(const uint8_t* bits, uint32_t format, Coord2u dims, const float uv[2]);
