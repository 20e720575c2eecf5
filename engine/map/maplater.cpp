// The per-frame and query calls of the map objects that have no code yet.
// They read nothing of the objects, which stay opaque here.
#include "engine/map/maplater.h"

float WaterGetLevel(const Water*) {
    return 0.0f;
}
void WaterRender(Water*, std::vector<HGrModel>*) {}
void WaterDrawReflection(Water*, uint32_t, const HGrModel*) {}

void MapSoundUpdate(MapSound*, const Coord3f&) {}
void MapSoundSetEnabled(MapSound*, uint32_t, uint32_t) {}

void ShoreUpdate(Shore*, float, float, const Coord3f&) {}
void ShoreSetLight(Shore*, const Coord3f&, const uint8_t[4], float, const uint8_t[4], float) {}
void ShoreRender(Shore*, std::vector<HGrModel>*) {}

void ZonesRender(Zones*, uint32_t, float, float, uint32_t, std::vector<HGrModel>*) {}
void ZonesSetUpdating(Zones*, uint32_t) {}

