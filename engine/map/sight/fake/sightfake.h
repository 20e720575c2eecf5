// A stand-in of the sight module (engine/map/sight, sight.h) for tests that
// want no geometry: a tree holds solids only when a test puts one across
// every line (blocking at a given fraction); the keys it knows and the
// values set for them, and the lines asked, are recorded. The calls are the
// sight module's own.
#pragma once

#include <cstdint>
#include <map>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"

struct SightInstance;
struct MapBloatState;
class MsProgress;
struct SightBuildInputs;

constexpr uint32_t SIGHT_DEFAULT_FLAGS = 8;

SightInstance* SightCreate(const MathRect& rect1, const MathRect& rect2);
// The stand-in reads no chunk: any data gives a tree as SightCreate.
SightInstance* SightImport(const MathRect& rect1, const MathRect& rect2, uint32_t bloatDataLength,
                           const void* bloatData);
// The stand-in's Bloated chunk is the Stripped one copied.
uint32_t SightBloat(MapBloatState* state, uint32_t flags, uint32_t stripDataLength, const void* stripData,
                    const SightBuildInputs* inputs, MsProgress* progress, TArray<uint8_t>* buffer);
void SightDestroy(SightInstance* sight);
// Nonzero when a solid blocks a -> b; *fraction is then where (0..1).
uint32_t SightQueryLine(SightInstance* sight, const Coord3f& a, const Coord3f& b, uint32_t mask, float* fraction,
                        float thickness);
void SightSetPlacementState(SightInstance* sight, uint32_t key, uint32_t value);
inline void SightSetValue(SightInstance* sight, uint32_t key, uint32_t value) {
    SightSetPlacementState(sight, key, value);
}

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
