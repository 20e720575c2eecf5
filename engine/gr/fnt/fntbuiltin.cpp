#include "engine/gr/fnt/fntbuiltin.h"

// Made from a free face by the world's font writer (fntbuiltindata.cpp).
extern const uint8_t g_fontBuiltinData[];
extern const uint32_t g_fontBuiltinBytes;

void FontGetBuiltinData(uint32_t* first, const uint8_t** data, uint32_t* bytes, Coord2u* cell) {
    if (first)
        *first = 33;
    if (data)
        *data = g_fontBuiltinData;
    if (bytes)
        *bytes = g_fontBuiltinBytes;
    if (cell)
        *cell = {18, 21};
}
