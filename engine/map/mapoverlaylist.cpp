// An overlay's end and the end of a map's overlay list, apart from the
// overlays' drawing, so that freeing a map needs nothing of what overlays
// are drawn on.
#include "engine/map/mapoverlayint.h"

MapOverlay::~MapOverlay() {
    if (map) {
        TArray<MapOverlay*>& list = map->overlays;
        for (uint32_t k = 0; k < list.Count(); ++k)
            if (list[k] == this) {
                list.DeleteOrdered(k);
                break;
            }
    }
    HandleCloseSafe(model);
    HandleCloseSafe(geometry);
    for (MapOverlayLayer& l : layers)
        HandleCloseSafe(l.texture);
}

void MapOverlaysDestroyAll(MapInstance* map) {
    // Overlays whose handles outlive the map stay alive without it.
    for (MapOverlay* o : map->overlays)
        o->map = nullptr;
    map->overlays.Clear();
}
