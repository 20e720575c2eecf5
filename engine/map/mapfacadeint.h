// What the facade's files share: the current map and the preference push.
#pragma once

#include "base/rtl/prop.h"
#include "engine/map/mapdata.h"

inline MapInstance* MapCurrent() {
    return static_cast<MapInstance*>(PropGet(PROP_SLOT_MAP));
}

// The current map; fatal without one (the callers' precondition).
MapInstance* MapCurrentChecked();

// Hands the map's preference values to the terrain once, before the first
// terrain is made, so a new terrain starts with them.
void MapPrefsPushToTerrain();

// Makes `map` the current map, freeing the one before.
void MapInstall(MapInstance* map);

// Where the last update put the sound listener.
Coord3f MapFrameLastListener();
