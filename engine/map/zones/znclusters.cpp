// Ground-cover clusters: the per-frame fade of a 4 x 4 block of level-0
// cells, the sway phase, the terrain tile under a block, and the placement
// transforms a cluster's instances are drawn with.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/map/zones/zonesint.h"

namespace {

// Clusters fade over their last eight cells.
constexpr float CLUSTER_FADE_SPAN = 768.0f;
// Single-precision 2 pi, as the sway shader's phase wraps.
constexpr double SWAY_PERIOD = 6.2831854820251465;

}  // namespace

float ZoneClusterReach(uint32_t detailScale) {
    uint32_t range = detailScale < 2 ? detailScale * 1920u : detailScale * 3840u;
    return (float)((range / 96u + 3u) * 96u);
}

uint32_t ZoneClusterFadeAlpha(uint32_t detailScale, const Coord2f& center, const Coord2f& eye) {
    float reach = ZoneClusterReach(detailScale);
    float fadeStart = reach - CLUSTER_FADE_SPAN;
    float dx = center.x - eye.x;
    float dy = center.y - eye.y;
    float d2 = dx * dx + dy * dy;
    if (d2 > reach * reach)
        return 0;
    if (d2 > fadeStart * fadeStart) {
        float o = std::max(0.0f, 1.0f - (MathFastSqrt(d2) - fadeStart) / (reach - fadeStart));
        return MathRoundU(o * 255.0f);
    }
    return 255;
}

float ZoneClustersAdvanceSway(Zones* zones, float dt, float swayRate) {
    zones->swayPhase = (float)std::fmod((double)(float)(dt * swayRate + zones->swayPhase), SWAY_PERIOD);
    return zones->swayPhase;
}

Coord2f ZoneClusterTileOrigin(int32_t mapX0, int32_t mapY1, int32_t bx, int32_t by) {
    // The terrain chunk (32 x 32 cells, counted from the map's left and top
    // edges) that holds the block.
    int32_t tx = mapX0 + ((bx - mapX0) & ~31);
    int32_t ty = mapY1 - ((mapY1 - (by + 4)) & ~31) - 32;
    return {-96.0f * (float)tx, -96.0f * (float)ty};
}

void ZoneClusterInstanceRows(const ZoneProp& prop, float rows[3][4]) {
    Coord3f c;
    MathVecCross(&c, &prop.forward, &prop.up);
    const Coord3f axes[3] = {c, prop.forward, prop.up};
    const float origin[3] = {prop.position.x, prop.position.y, prop.position.z};
    for (int r = 0; r < 3; ++r) {
        rows[r][0] = -axes[r].x;
        rows[r][1] = axes[r].y;
        rows[r][2] = -axes[r].z;
        rows[r][3] = origin[r];
    }
}

bool ZoneClusterGather(const Zones* zones, int32_t bx, int32_t by, ZoneClusterData* out) {
    out->props.clear();
    float zSum = 0.0f;
    // Rows, then cells, then records: the order the instances are merged in.
    for (int32_t cy = by; cy < by + 4; ++cy) {
        for (int32_t cx = bx; cx < bx + 4; ++cx) {
            const ZoneCellSlot* slot = ZoneFindSlot(zones, 0, cx, cy);
            if (!slot)
                continue;
            for (const ZoneProp& prop : slot->props) {
                if (!prop.model)
                    continue;
                out->props.push_back(&prop);
                zSum += prop.position.z;
            }
        }
    }
    if (out->props.empty())
        return false;
    const ZoneLevelCells& cells = zones->levels[0];
    out->center = {(float)bx * ZONE_CELL_SIZE + 192.0f, (float)by * ZONE_CELL_SIZE + 192.0f};
    out->z = zSum / (float)out->props.size();
    out->tileOrigin = ZoneClusterTileOrigin(cells.x0, cells.y1, bx, by);
    return true;
}
