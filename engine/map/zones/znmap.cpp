// The zone map's windows: for each level the cells around the eye that hold
// placements, moved as the eye moves, coarse levels first so that finer
// placements keep clear of coarser ones.
#include <algorithm>
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/map/maplater.h"
#include "engine/map/zones/zonesint.h"

namespace {

constexpr uint32_t LEVEL_RANGE[ZONE_LEVEL_COUNT] = {1920, 4416, 7296, 12288, 15360};
constexpr int32_t LEVEL_PAD[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
// Eye moves of more level-0 cells than this recentre every level at once.
constexpr int32_t FAR_MOVE = 32;
// Beyond any map: eyes out here are not followed.
constexpr float EYE_LIMIT = 1e6f;

void PopulateRect(Zones* zones, uint32_t level, const ZoneCellRect& r, const ZoneCellRect& skip) {
    for (int32_t cy = r.y0; cy < r.y1; ++cy)
        for (int32_t cx = r.x0; cx < r.x1; ++cx)
            if (!skip.Holds(cx, cy))
                ZonePopulateCell(zones, level, cx, cy);
}

void ReleaseRect(Zones* zones, uint32_t level, const ZoneCellRect& r, const ZoneCellRect& keep) {
    for (int32_t cy = r.y0; cy < r.y1; ++cy)
        for (int32_t cx = r.x0; cx < r.x1; ++cx)
            if (!keep.Holds(cx, cy))
                ZoneReleaseCell(zones, level, cx, cy);
}

}  // namespace

int32_t ZoneLevelRadius(uint32_t detailScale, uint32_t level) {
    uint32_t range = (level == 0 && detailScale >= 2) ? detailScale * 3840u : detailScale * LEVEL_RANGE[level];
    return (int32_t)(range / (96u << level)) + LEVEL_PAD[level];
}

void ZoneMapRecenter(Zones* zones, uint32_t level, int32_t cx, int32_t cy) {
    ZoneLevelCells& cells = zones->levels[level];
    ZoneCellRect next = {std::max(cx - cells.radius, cells.x0), std::max(cy - cells.radius, cells.y0),
                         std::min(cx + cells.radius, cells.x1), std::min(cy + cells.radius, cells.y1)};
    if (next.Empty())
        next = ZoneCellRect{};
    ZoneCellRect old = cells.active;
    if (next == old)
        return;
    ReleaseRect(zones, level, old, next);
    cells.active = next;
    PopulateRect(zones, level, next, old);
    if (level == 0)
        ZoneClustersMoveWindow(zones, old, next);
}

void ZoneMapReset(Zones* zones) {
    ZoneClustersBuild(zones);
    zones->propsInvalid = true;
    for (uint32_t level = ZONE_LEVEL_COUNT; level-- > 0;) {
        ZoneLevelCells& cells = zones->levels[level];
        ZoneCellRect active = cells.active;
        ReleaseRect(zones, level, active, ZoneCellRect{});
        PopulateRect(zones, level, active, ZoneCellRect{});
    }
    ZoneClustersMoveWindow(zones, ZoneCellRect{}, zones->levels[0].active);
}

namespace {

void FollowEye(Zones* zones, const Coord3f& eye, const Coord3f& target) {
    bool first = !zones->eyeFollowed;
    if (!first && eye.x == zones->eye.x && eye.y == zones->eye.y) {
        if (target.x != zones->target.x || target.y != zones->target.y || target.z != zones->target.z)
            zones->propsInvalid = true;
        zones->target = target;
        return;
    }
    zones->propsInvalid = true;
    // Cells are 96 units. The first update places every window: on a small
    // map the old eye off the map may share a coarse cell with the new one,
    // which would leave that level empty.
    int32_t ou = MathFloor(zones->eye.x / ZONE_CELL_SIZE), ow = MathFloor(zones->eye.y / ZONE_CELL_SIZE);
    int32_t u = MathFloor(eye.x / ZONE_CELL_SIZE), w = MathFloor(eye.y / ZONE_CELL_SIZE);
    zones->eye = eye;
    zones->target = target;
    zones->eyeFollowed = true;
    if (!first && u == ou && w == ow)
        return;
    if (first || std::abs(u - ou) > FAR_MOVE || std::abs(w - ow) > FAR_MOVE) {
        for (uint32_t level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
            ZoneMapRecenter(zones, level, u >> level, w >> level);
        ZoneMapRecenter(zones, 0, u & ~3, w & ~3);
        return;
    }
    for (uint32_t level = ZONE_LEVEL_COUNT - 1; level >= 1; --level)
        if ((u >> level) != (ou >> level) || (w >> level) != (ow >> level))
            ZoneMapRecenter(zones, level, u >> level, w >> level);
    // Truncating toward zero, as the level-0 window has always moved.
    if (u / 4 != ou / 4 || w / 4 != ow / 4)
        ZoneMapRecenter(zones, 0, (u / 4) * 4, (w / 4) * 4);
}

}  // namespace

void ZonesUpdate(Zones* zones, const Coord3f& eye, const Coord3f& target) {
    ASSERTMSG(zones, "zones");
    if (!(std::fabs(eye.x) < EYE_LIMIT && std::fabs(eye.y) < EYE_LIMIT))
        return;
    FollowEye(zones, eye, target);
    if (zones->propsInvalid)
        ZoneMapBuildDrawLists(zones);
}
