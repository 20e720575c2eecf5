// Shore chunks (Bloated stage) written field by field.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlmath.h"

// One chain as ShoreTestChunk stores it: 24 bytes of fixed fields plus 8 per point. The point
// count is not a field here; it is taken from points when writing.
struct ShoreTestChain {
    uint32_t flags;
    float height, opacity, waveRate;
    std::vector<Coord2f> points;
    uint32_t texture;
};

inline void ShoreTestPut32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    ByteStoreU32(b, v);
    out->insert(out->end(), b, b + 4);
}
inline void ShoreTestPutF(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    // Copies the bit pattern, so 1.0f goes out as 0x3F800000 and a NaN survives; a cast to
    // uint32_t would store 1.
    std::memcpy(&bits, &v, 4);
    ShoreTestPut32(out, bits);
}

// The field order is the format, and texture comes after the variable-length points. No chains
// give 17 bytes (12 of header, 5 of ending); one chain of two points gives 57.
inline std::vector<uint8_t> ShoreTestChunk(const std::vector<ShoreTestChain>& chains) {
    std::vector<uint8_t> out;
    ShoreTestPut32(&out, 0x53484F52);
    ShoreTestPut32(&out, 3);
    ShoreTestPut32(&out, (uint32_t)chains.size());
    for (const ShoreTestChain& c : chains) {
        ShoreTestPut32(&out, c.flags);
        ShoreTestPutF(&out, c.height);
        ShoreTestPutF(&out, c.opacity);
        ShoreTestPutF(&out, c.waveRate);
        ShoreTestPut32(&out, (uint32_t)c.points.size());
        for (const Coord2f& p : c.points) {
            ShoreTestPutF(&out, p.x);
            ShoreTestPutF(&out, p.y);
        }
        ShoreTestPut32(&out, c.texture);
    }
    // A single byte, so the zero that follows it is not 4-byte aligned.
    out.push_back(255);
    ShoreTestPut32(&out, 0);
    return out;
}
