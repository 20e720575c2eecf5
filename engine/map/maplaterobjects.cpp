// Creation, import, destruction and conversion of the map objects that have
// no code yet: each object is empty, each conversion copies its chunk.
#include "base/rtl/rtlassert.h"
#include "engine/map/mapobjects.h"

// Empty objects: each holds nothing until its code lands.
struct Zones {
    Terrain* terrain;
    Environment* environment;
};

namespace {

uint32_t CopyChunk(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    ASSERTMSG(output, "buffer");
    if (bytes && data)
        output->Append((const uint8_t*)data, bytes);
    return 1;
}

}  // namespace

Zones* ZonesCreate(const MapParams&, uint32_t) {
    return new Zones();
}
Zones* ZonesImport(const MapParams&, uint32_t, uint32_t, const void*, const char16_t*) {
    return new Zones();
}
void ZonesDestroy(Zones* zones) {
    delete zones;
}
uint32_t ZonesBloat(const MapParams&, uint32_t, uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    return CopyChunk(bytes, data, output);
}
void ZonesSetTerrain(Zones* zones, Terrain* terrain) {
    ASSERTMSG(zones, "map->zones");
    zones->terrain = terrain;
}
void ZonesSetEnvironment(Zones* zones, Environment* environment) {
    ASSERTMSG(zones, "map->zones");
    zones->environment = environment;
}
