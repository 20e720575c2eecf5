// The program's own small font: one range of printable codes from 33 up.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

void FontGetBuiltinData(uint32_t* first, const uint8_t** data, uint32_t* bytes, Coord2u* cell);
