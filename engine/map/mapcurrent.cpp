// The current map: the one in the context's map slot.
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"

MapInstance* MapCurrentChecked() {
    MapInstance* map = MapCurrent();
    ASSERTMSG(map, "map");
    return map;
}

bool MapIsCreated() {
    return MapCurrent() != nullptr;
}

void MapSetId(int32_t id) {
    MapCurrentChecked()->mapId = id;
}

int32_t MapGetId() {
    const MapInstance* map = MapCurrent();
    return map ? map->mapId : 0;
}
