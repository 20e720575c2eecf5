// Little-endian chunk bytes built field by field for the map objects' tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/rtl/byteio.h"

// Appends each value to the end of one growing buffer and returns the object, so calls chain in
// field order and the finished bytes are read from out.
struct MapTestBytes {
    std::vector<uint8_t> out;
    MapTestBytes& U8(uint8_t v) {
        out.push_back(v);
        return *this;
    }
    MapTestBytes& U16(uint16_t v) {
        out.resize(out.size() + 2);
        ByteStoreU16(out.data() + out.size() - 2, v);
        return *this;
    }
    MapTestBytes& U32(uint32_t v) {
        out.resize(out.size() + 4);
        ByteStoreU32(out.data() + out.size() - 4, v);
        return *this;
    }
    MapTestBytes& I32(int32_t v) { return U32((uint32_t)v); }
    // Goes through the float's bit pattern, so 1.0f is stored as 0x3F800000 and not as the integer
    // 1.
    MapTestBytes& F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    MapTestBytes& Raw(const std::vector<uint8_t>& bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
};
