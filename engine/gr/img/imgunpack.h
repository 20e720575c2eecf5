// Splitting alpha into two masks: mode 1 keeps the lower half of the range
// (doubled), mode 0 the upper half.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

// Rewrites the alpha of `levels` levels in place; colour is untouched. The
// format needs an unpacker ("ARGB 8888" or "DXT5").
void ImgUnpack(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, uint32_t mode);
