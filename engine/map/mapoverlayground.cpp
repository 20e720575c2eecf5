// The terrain's triangles under an overlay's footprint.
#include "engine/map/mapoverlayint.h"
#include "engine/map/mapterrain.h"
#include "engine/map/terrain/trnquery.h"

// A map without a terrain of its own has nothing under any footprint.
uint32_t MapOverlayGroundGeoset(MapOverlay* o) {
    TerrainInstance* terrain = o->map->terrain;
    if (!terrain) {
        // Geometry or a checksum left from an earlier build counts as a change, so
        // MapOverlayRebuild drops the model made from it; once both are cleared, further calls
        // answer 0.
        const uint32_t changed = o->geometry != nullptr || o->checksum != 0;
        HandleCloseSafe(o->geometry);
        o->geometry = nullptr;
        o->checksum = 0;
        return changed;
    }
    uint32_t changed = 0;
    if (o->flags & MAP_OVERLAY_CIRCLE) {
        TrnQueryDiskGeoset(terrain, TerrainCircle{o->pos.x, o->pos.y, o->radius}, &o->geometry, &o->checksum,
                           &changed);
    } else {
        const float sinA = o->rotation[0], cosA = o->rotation[1];
        const MathRect& r = o->rect;
        // The corners run round the rectangle's edge, so neighbours in the quad share a side.
        const Coord2f corners[4] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}};
        TrnQuad quad;
        // Turned by the sine and cosine, then moved: with sine 1, cosine 0 and position (10, 10),
        // corner (2, 0) lands on (10, 12).
        for (int k = 0; k < 4; ++k)
            quad.p[k] = {o->pos.x + cosA * corners[k].x - sinA * corners[k].y,
                         o->pos.y + sinA * corners[k].x + cosA * corners[k].y};
        TrnQueryQuadGeoset(terrain, quad, &o->geometry, &o->checksum, &changed);
    }
    return changed;
}
