// Little-endian pixels of 1 to 4 bytes, and the row walk of pixel kernels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/rtlmath.h"

// Bytes must be 1 to 4. Reading byte by byte needs no alignment and gives the same value on any
// host: 0x34 0x12 loads as 0x1234, with the bits above it zero.
template <unsigned Bytes>
inline uint32_t ImgPixLoad(const uint8_t* p) {
    uint32_t value = p[0];
    if constexpr (Bytes > 1)
        value |= (uint32_t)p[1] << 8;
    if constexpr (Bytes > 2)
        value |= (uint32_t)p[2] << 16;
    if constexpr (Bytes > 3)
        value |= (uint32_t)p[3] << 24;
    return value;
}

// Writes exactly Bytes bytes, lowest first, and drops the higher bits of `value`.
template <unsigned Bytes>
inline void ImgPixStore(uint8_t* p, uint32_t value) {
    p[0] = (uint8_t)value;
    if constexpr (Bytes > 1)
        p[1] = (uint8_t)(value >> 8);
    if constexpr (Bytes > 2)
        p[2] = (uint8_t)(value >> 16);
    if constexpr (Bytes > 3)
        p[3] = (uint8_t)(value >> 24);
}

// Converts every pixel of a rectangle, row by row: dest = convert(source).
template <unsigned DestBytes, unsigned SourceBytes, class Convert>
inline void ImgPixConvertRect(uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
                              const Coord2u* dims, Convert convert) {
    for (uint32_t y = 0; y < dims->y; ++y) {
        // Pitches are in bytes. The cast widens the product before it can overflow 32 bits where
        // size_t is larger, and padding after a row is left alone.
        uint8_t* out = dest + (size_t)y * destPitch;
        const uint8_t* in = source + (size_t)y * sourcePitch;
        for (uint32_t x = 0; x < dims->x; ++x)
            ImgPixStore<DestBytes>(out + x * DestBytes, convert(ImgPixLoad<SourceBytes>(in + x * SourceBytes)));
    }
}
