// The per-frame and query calls of the map objects that have no code yet.
// They read nothing of the objects, which stay opaque here.
#include "engine/map/maplater.h"

void ZonesRender(Zones*, uint32_t, float, float, uint32_t, std::vector<HGrModel>*) {}
void ZonesSetUpdating(Zones*, uint32_t) {}

