// A recording stand-in for the map's chunk objects, for the loader's tests,
// fuzz targets and benchmarks: every object keeps the bytes it was read
// from; the calls are logged in order; an import or bloat fails for the
// object kinds the test names, and for data starting with "BAD!".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct MapObjFake {
    std::vector<std::string> calls;
    std::set<std::string> failing;  // object kinds: "Terrain", "Zones" ...
    int live = 0;                   // objects created and not yet destroyed
    uint32_t bloats = 0;
    bool quiet = false;             // no call log (fuzzing, benchmarks)
};

MapObjFake& MapObjFakeGet();
void MapObjFakeReset();

// What a fake object holds.
struct MapFakeObject {
    std::string kind;
    std::vector<uint8_t> data;
    std::u16string deps;
    bool imported = false;
    void* terrain = nullptr;      // zones: the terrain handed over
    void* environment = nullptr;  // zones: the environment handed over
};
struct Water;
struct TerrainInstance;
// The fake terrain is one of the installed terrain table; this is its record.
const MapFakeObject* MapObjFakeTerrain(const TerrainInstance* terrain);
// The fake water is a real one; this is what it was made from.
const MapFakeObject* MapObjFakeWater(const Water* water);
// The prefix each fake bloat puts before the data it copies.
constexpr char MAP_FAKE_BLOAT_PREFIX = '+';
