// Creation, import, destruction and conversion of the map objects that have
// no code yet: each object is empty.
#include "base/rtl/rtlassert.h"
#include "engine/map/mapobjects.h"

// Empty objects: each holds nothing until its code lands.
struct Water {
    float level;
};
struct Shore {
    uint32_t unused;
};
struct MapSound {
    uint32_t mixers;
};

Water* WaterCreate() {
    return new Water();
}
Water* WaterImport(uint32_t, const void*, const char16_t*) {
    return new Water();
}
void WaterDestroy(Water* water) {
    delete water;
}

Shore* ShoreCreate(const MapParams&) {
    return new Shore();
}
Shore* ShoreImport(const MapParams&, uint32_t, const void*, const char16_t*) {
    return new Shore();
}
void ShoreDestroy(Shore* shore) {
    delete shore;
}

MapSound* MapSoundCreate() {
    return new MapSound();
}
MapSound* MapSoundImport(const MapParams&, uint32_t, const void*, const char16_t*) {
    return new MapSound();
}
void MapSoundDestroy(MapSound* sound) {
    delete sound;
}
