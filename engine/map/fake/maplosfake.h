// A stand-in of the map's line-of-sight query until the map module lands:
// the answer (blocked or not, and the fraction of the nearest hit) is the
// test's to set; the queries asked are counted. Callers use the real
// module's name.
#pragma once

#include <cstdint>

// True when the segment from `from` to `to` is blocked; *fraction is then
// where along it (0..1) the nearest hit lies.
bool MapQueryLineOfSight(const float from[3], const float to[3], uint32_t flags, float radius, float* fraction);

struct MapLosFakeRecord {
    bool blocked = false;
    float fraction = 1.0f;
    uint32_t queries = 0;
    uint32_t lastFlags = 0;
    float lastFrom[3] = {};
    float lastTo[3] = {};
};
MapLosFakeRecord& MapLosFakeGet();
void MapLosFakeReset();
// Whether a map exists, as MapIsCreated answers it.
void MapLosFakeSetCreated(bool created);
