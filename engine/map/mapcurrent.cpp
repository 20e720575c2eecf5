// The current map: the one in the context's map slot.
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"

// For callers that need a map: the assert reports a missing one here. The other queries accept
// that there is none.
MapInstance* MapCurrentChecked() {
    MapInstance* map = MapCurrent();
    ASSERTMSG(map, "map");
    return map;
}

bool MapIsCreated() {
    return MapCurrent() != nullptr;
}

uint32_t MapMissionGetStartCount(uint32_t type) {
    const MapInstance* map = MapCurrent();
    return map ? MapMissionGetStartCountOf(map->mission, type) : 0;
}

// `point` is written only when the result is true; without a map or a matching start it keeps its
// value.
bool MapMissionGetStartPoint(uint32_t type, uint32_t index, Coord2f* point) {
    const MapInstance* map = MapCurrent();
    const MapStartPoint* start = map ? MapMissionGetStart(map->mission, type, index) : nullptr;
    if (!start)
        return false;
    *point = {start->x, start->y};
    return true;
}

void MapSetId(int32_t id) {
    MapCurrentChecked()->mapId = id;
}

// 0 also stands for no current map.
int32_t MapGetId() {
    const MapInstance* map = MapCurrent();
    return map ? map->mapId : 0;
}
