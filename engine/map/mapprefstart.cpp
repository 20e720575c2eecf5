// The map's preference start values, handed to the terrain before the first
// terrain exists: the terrain's own start values differ from the map's, and
// the map's win.
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapterrain.h"

void MapPrefsPushToTerrain() {
    static bool s_pushed = false;
    if (s_pushed)
        return;
    s_pushed = true;
    TerrainPrefSet(MAP_PREF_REFLECTIONS, MAP_PREF_REFLECTIONS_START);
    TerrainPrefSet(MAP_PREF_TEX_QUALITY, MAP_PREF_TEX_QUALITY_START);
}
