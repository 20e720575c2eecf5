// The map preferences: process-wide, not part of a map.
#include "base/rtl/rtlassert.h"
#include "engine/map/map.h"
#include "engine/map/envapi.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/mapterrain.h"
#include "engine/model/mdlanim.h"

namespace {

constexpr float DETAIL_HAZE_SCALE = 1.55f;
constexpr float DETAIL_LOD_SCALE = 10.0f;
constexpr uint32_t DETAIL_LEVEL = 2;

uint32_t s_visDebug = 0;
uint32_t s_reflections = MAP_PREF_REFLECTIONS_START;
// Holds 0 or 1, whatever value the caller set, so that MapPrefSet can tell a real change from a
// repeat.
uint32_t s_detail = 0;

// Null without a current map: the preferences can be read and set when there is none.
TerrainInstance* CurrentTerrain() {
    MapInstance* map = MapCurrent();
    return map ? map->terrain : nullptr;
}

// Moves every detail setting together. On gives a haze scale of 1.55, zones and props at 2,
// terrain level 2 and a LOD scale of 10; off puts each of these back to 1 and lifts the forced
// model detail.
void SetDetail(uint32_t on) {
    EnvSetHazeScale(on ? DETAIL_HAZE_SCALE : 1.0f);
    const float scale = on ? (float)DETAIL_LEVEL : 1.0f;
    ZonesSetDetailScale(scale);
    PropsSetDetailScale(scale);
    TerrainSetDetailLevel(on ? DETAIL_LEVEL : 1);
    TerrainSetLodScale(CurrentTerrain(), on ? DETAIL_LOD_SCALE : 1.0f);
    if (on) {
        ModelForceFullDetail(true);
        ModelForceDetail(true);
    } else {
        ModelForceFullDetail(false);
        ModelForceDetail(false);
    }
}

}  // namespace

uint32_t MapPrefGet(uint32_t pref) {
    switch (pref) {
    case MAP_PREF_VIS_DEBUG:
        return s_visDebug;
    case MAP_PREF_REFLECTIONS:
        return s_reflections;
    // No copy is kept here, the terrain holds the value. The push comes first so that a read
    // before any set gives the map's start value and not the terrain's own.
    case MAP_PREF_TEX_QUALITY:
        MapPrefsPushToTerrain();
        return TerrainPrefGet(MAP_PREF_TEX_QUALITY);
    case MAP_PREF_DETAIL:
        return s_detail;
    default:
        FATAL("No valid case for switch variable 'pref'");
    }
    return 0;
}

void MapPrefSet(uint32_t pref, uint32_t value) {
    // Must come before the switch: a first push made after a write would put the start values over
    // the value just set.
    MapPrefsPushToTerrain();
    switch (pref) {
    case MAP_PREF_VIS_DEBUG:
        s_visDebug = value;
        break;
    case MAP_PREF_REFLECTIONS:
        s_reflections = value;
        TerrainPrefSet(pref, value);
        break;
    case MAP_PREF_TEX_QUALITY:
        TerrainPrefSet(pref, value);
        break;
    case MAP_PREF_DETAIL: {
        // Any nonzero value counts as on, so setting 5 and then 7 runs SetDetail once.
        const uint32_t on = value ? 1 : 0;
        if (on != s_detail) {
            s_detail = on;
            SetDetail(on);
        }
        break;
    }
    default:
        FATAL("No valid case for switch variable 'pref'");
    }
}

// Does nothing without a current terrain.
void MapApplyPrefs() {
    if (TerrainInstance* terrain = CurrentTerrain())
        TerrainApplyPrefs(terrain);
}
