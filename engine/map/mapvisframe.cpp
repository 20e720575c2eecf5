// The visibility map over the current map: terrain heights through the
// facade's terrain, the map's VisData, and the view frustum's columns.
#include <cmath>

#include "engine/gr/grcullgrid.h"
#include "engine/gr/grdev.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/mapvis.h"

namespace {

constexpr float CELL_UNITS = 192.0f;

void TerrainHeights(void* user, int32_t x, int32_t y, int32_t w, int32_t h, float* out) {
    const MapInstance* map = (const MapInstance*)user;
    for (int32_t row = 0; row < h; ++row) {
        for (int32_t col = 0; col < w; ++col) {
            MathCircle at = {map->params.x0 + (float)(x + col) * MAP_VIS_SAMPLE_UNITS,
                             map->params.y1 - (float)(y + row) * MAP_VIS_SAMPLE_UNITS, 0.0f};
            float z = 0.0f;
            if (!map->terrain || !TerrainQueryAltitude(map->terrain, at, &z, nullptr))
                z = 0.0f;
            out[row * w + col] = z;
        }
    }
}

// Per window row the cells the view frustum's footprint covers.
void FrustumColumns(const MapInstance* map, const MapVisWindow& win, int32_t (*columns)[2]) {
    const float left = map->params.x0 + (float)win.originX * MAP_VIS_SAMPLE_UNITS;
    const float top = map->params.y1 - (float)win.originY * MAP_VIS_SAMPLE_UNITS;
    const int32_t firstColumn = (int32_t)std::floor(left / CELL_UNITS);
    const int32_t topRow = (int32_t)std::floor(top / CELL_UNITS) - 1;  // grid row of window row 0
    const int32_t range[2] = {topRow - (MAP_CY - 1), topRow + 1};
    int32_t rows[MAP_CY][2];
    const float step[2] = {CELL_UNITS, CELL_UNITS};
    GrCullGrid(step, range, rows, nullptr);
    for (int32_t i = 0; i < MAP_CY; ++i) {
        const int32_t* entry = rows[topRow - i - range[0]];
        columns[i][0] = entry[0] - firstColumn;
        columns[i][1] = entry[1] - firstColumn;
    }
}

}  // namespace

void MapVisUpdate(const Coord3f& eye, float referenceZ, uint32_t* changed, uint32_t* waterVisible) {
    *changed = 0;
    *waterVisible = 0;
    MapInstance* map = MapCurrent();
    if (!map)
        return;
    MapVisSource source = {map->params.x0, map->params.y0, map->params.x1, map->params.y1, TerrainHeights, map,
                           map->visData};
    // Without a device there is no view to cull by: every cell counts.
    if (!GrDeviceExists()) {
        MapVisCompute(source, eye, referenceZ, nullptr, changed, waterVisible);
        return;
    }
    int32_t columns[MAP_CY][2];
    FrustumColumns(map, MapVisPlaceWindow(source, eye), columns);
    MapVisCompute(source, eye, referenceZ, columns, changed, waterVisible);
}
