// The per-frame and query calls of the map objects that have no code yet.
// They read nothing of the objects, which stay opaque here.
#include "engine/map/maplater.h"

float WaterGetLevel(const Water*) {
    return 0.0f;
}
void WaterRender(Water*, std::vector<HGrModel>*) {}
void WaterDrawReflection(Water*, uint32_t, const HGrModel*) {}


