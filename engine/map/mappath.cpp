/*
 * Answers the path code's questions about the loaded map through a table of plain functions. Each
 * map query looks up the current map when called, so the table need not be set again when the map
 * changes. The progress hooks instead work on the pointer they are handed.
 */
#include "engine/map/mappath.h"

#include "engine/event/evtapi.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapquery.h"
#include "engine/map/msprogress.h"
#include "engine/map/path/path.h"

namespace {

uint32_t HookMapId() {
    const MapInstance* map = MapCurrent();
    return map ? (uint32_t)map->mapId : 0;
}

// Without a current map the caller's rectangle is left as it was.
void HookRect(MathRect* rect) {
    if (const MapInstance* map = MapCurrent())
        *rect = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
}

uint32_t HookPlayback() {
    return EvtIsPlayback() ? 1 : 0;
}

void HookPush(void* progress, float cost) {
    MapProgressPush(static_cast<MsProgress*>(progress), cost);
}

void HookPop(void* progress) {
    MapProgressPop(static_cast<MsProgress*>(progress));
}

// The debug model is drawn only over a current map.
float HookAltitude(float x, float y, float radius) {
    return MapCurrent() ? MapGetTerrainAltitude(x, y, radius) : 0.0f;
}

const PathMapHooks HOOKS = {HookMapId, HookRect, HookPlayback, HookPush, HookPop, HookAltitude};

}  // namespace

void MapPathSetHooks() {
    PathSetMapHooks(&HOOKS);
}
