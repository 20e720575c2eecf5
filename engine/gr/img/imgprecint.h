// The table check over any table of the shape of g_imgPrecTable.
#pragma once

#include <cstdint>

void ImgPrecCheckTableOf(const uint32_t* table);
