// A stand-in of the sight tree until the sight code lands: a tree holds
// solids only when a test puts one across every line (blocking at a given
// fraction); the keys it knows and the values set for them, and the lines
// asked, are recorded. The names are the sight code's own.
#pragma once

#include <cstdint>
#include <map>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

struct Sight;
struct MapParams;
struct MapBloatState;
class MsProgress;
struct Props;
struct Zones;

constexpr uint32_t SIGHT_DEFAULT_FLAGS = 8;

Sight* SightCreate(const uint32_t guid[4], const MapParams& params);
// The stand-in reads no chunk: any data gives a tree as SightCreate.
Sight* SightImport(const uint32_t guid[4], const MapParams& params, uint32_t bytes, const void* data);
// The stand-in's Bloated chunk is the Stripped one copied.
uint32_t SightBloat(MapBloatState* state, uint32_t flags, uint32_t bytes, const void* data, Props* props,
                    Zones* zones, MsProgress* progress, TArray<uint8_t>* output);
void SightDestroy(Sight* sight);
// Nonzero when a solid blocks from -> to; *fraction is then where (0..1).
uint32_t SightQueryLine(const Sight* sight, const Coord3f& from, const Coord3f& to, uint32_t flags,
                        float* fraction, float radius);
void SightSetValue(Sight* sight, uint32_t key, uint32_t value);

struct SightFakeRecord {
    // A solid across every line at this fraction; none when not below 1.
    float blockAt = 1.0f;
    uint32_t queries = 0;
    uint32_t lastFlags = 0;
    float lastRadius = 0;
    Coord3f lastFrom = {};
    Coord3f lastTo = {};
    // Keys the trees know, with their values.
    std::map<uint32_t, uint32_t> values;
};
SightFakeRecord& SightFakeGet();
void SightFakeReset();
