// Map sound chunks and their dependency name lists, written field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/byteio.h"

// Writes the bytes that MapSoundImport reads, in its field order, along with the name list that
// goes with them. Nothing is checked on the way, so a test can ask for zero radii, places that are
// not finite or name numbers beyond the list. The name numbers are positions in the vector given
// to MapSoundTestDeps.
struct MapSoundTestSource {
    uint16_t nameA, nameB;
    float x, y;
    uint32_t r0, r1, r2;
};

inline void MapSoundTestPut16(std::vector<uint8_t>* out, uint16_t v) {
    uint8_t b[2];
    ByteStoreU16(b, v);
    out->insert(out->end(), b, b + 2);
}
inline void MapSoundTestPut32(std::vector<uint8_t>* out, uint32_t v) {
    uint8_t b[4];
    ByteStoreU32(b, v);
    out->insert(out->end(), b, b + 4);
}
inline void MapSoundTestPutF(std::vector<uint8_t>* out, float v) {
    uint32_t bits;
    // Copying the bits keeps NaN and infinity as they are.
    std::memcpy(&bits, &v, 4);
    MapSoundTestPut32(out, bits);
}

inline std::vector<uint8_t> MapSoundTestChunk(uint16_t defaultA, uint16_t defaultB,
                                              const std::vector<MapSoundTestSource>& sources) {
    std::vector<uint8_t> out;
    MapSoundTestPut32(&out, 0x6D736E64);
    MapSoundTestPut32(&out, 2);
    out.push_back(0);
    MapSoundTestPut16(&out, defaultA);
    MapSoundTestPut16(&out, defaultB);
    out.push_back(1);
    MapSoundTestPut16(&out, (uint16_t)sources.size());
    for (const MapSoundTestSource& s : sources) {
        MapSoundTestPut16(&out, s.nameA);
        MapSoundTestPut16(&out, s.nameB);
        MapSoundTestPutF(&out, s.x);
        MapSoundTestPutF(&out, s.y);
        MapSoundTestPut32(&out, s.r0);
        // r2 goes out before r1, matching the reader and unlike the struct.
        MapSoundTestPut32(&out, s.r2);
        MapSoundTestPut32(&out, s.r1);
    }
    out.push_back(255);
    return out;
}

inline std::u16string MapSoundTestDeps(const std::vector<std::u16string>& names) {
    std::u16string deps;
    for (const std::u16string& name : names) {
        deps += name;
        deps.push_back(0);
    }
    // One more zero closes the list: "a" and "b" become a, 0, b, 0, 0.
    deps.push_back(0);
    return deps;
}
