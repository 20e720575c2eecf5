// Installing a map in the context's map slot.
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/mappath.h"
#include "engine/map/mapquery.h"
#include "engine/sound/sndapi.h"

namespace {

// Sounds are occluded by the map's line of sight.
const SndOcclusionWorld OCCLUSION_WORLD = {
    [] { return MapIsCreated(); },
    [](const float from[3], const float to[3], uint32_t flags, float* fraction) {
        return MapQueryLineOfSight({from[0], from[1], from[2]}, {to[0], to[1], to[2]}, flags, fraction, 0.0f) != 0;
    },
};

}  // namespace

// The old map goes only once the new one exists.
void MapInstall(MapInstance* map) {
    if (MapInstance* old = MapCurrent())
        MapDataFree(old);
    PropSet(PROP_SLOT_MAP, map);
    SndSetOcclusionWorld(&OCCLUSION_WORLD);
}

void MapLoadDefaultSized(const float dims[2]) {
    MapPrefsPushToTerrain();
    MapPathSetHooks();
    MapVisReset();
    MsProgress tracker;
    MapInstance* map = MapDataCreateDefault(MAP_TYPE_CLIENT, dims, &tracker);
    ASSERTMSG(map, "map");
    MapInstall(map);
}

