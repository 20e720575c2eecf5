// Mip generation: the missing levels of a chain, each from the level above,
// by the filter registered for the pixel format.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// Fills levels levelsProvided to levelsRequested - 1 (all allocated) of the
// level array; dims are level 0's, pitches per level (null or 0 natural).
void ImgMipGenerate(uint8_t* const* bits, uint32_t format, Coord2u dims, const uint32_t* pitches,
                    uint32_t levelsProvided, uint32_t levelsRequested);

// True when the format has a generator.
bool ImgMipIsSupported(uint32_t format);
