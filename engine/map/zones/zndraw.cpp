// The zone map's draw lists: the placements of levels 1 to 4 in the cells
// the visibility map marks as seen, in the normal view and the reflection.
#include <algorithm>

#include "base/rtl/rtlassert.h"
#include "engine/map/mapvis.h"
#include "engine/map/zones/zonesint.h"

namespace {

// The viewer's block is the middle one of the 25 x 25 the planes cover.
constexpr int32_t VIEWER_BLOCK = 12;

}  // namespace

void ZoneMapCollectVisible(Zones* zones, uint32_t level, const uint32_t* normal, const uint32_t* reflect,
                           uint32_t words, int32_t bx, int32_t by, std::vector<ZoneProp*>* normalList,
                           std::vector<ZoneProp*>* reflectList) {
    ASSERTMSG(level > 0 && level - 1 < MAP_VIS_MIP_LEVELS, "visLevel < MAP_VIS_MIP_LEVELS");
    const ZoneLevelCells& cells = zones->levels[level];
    int32_t rowBits = MAP_CX >> (level - 1);
    uint32_t rowWords = (uint32_t)(rowBits + 31) / 32;
    int32_t blockCells = 32 >> level;
    // Plane column 0 and row 0 in this level's cells from the map's left
    // and top edges; rows run down from the top.
    int32_t left = (bx - VIEWER_BLOCK) * blockCells;
    int32_t top = (by - VIEWER_BLOCK) * blockCells;
    const ZoneCellRect& active = cells.active;
    for (int32_t cy = active.y0; cy < active.y1; ++cy) {
        int32_t row = (cells.y1 - 1 - cy) - top;
        if (row < 0 || row >= rowBits)
            continue;
        for (int32_t cx = active.x0; cx < active.x1; ++cx) {
            int32_t col = (cx - cells.x0) - left;
            if (col < 0 || col >= rowBits)
                continue;
            // Cells past the planes' words (a short plane) are not seen.
            uint32_t word = (uint32_t)row * rowWords + (uint32_t)col / 32;
            if (word >= words)
                continue;
            uint32_t bit = 1u << (col & 31);
            bool seen = normal && (normal[word] & bit);
            bool mirrored = reflect && (reflect[word] & bit);
            if (!seen && !mirrored)
                continue;
            const ZoneCellSlot* slot = ZoneFindSlot(zones, level, cx, cy);
            if (!slot)
                continue;
            for (ZoneProp& prop : slot->props) {
                if (seen)
                    normalList->push_back(&prop);
                if (mirrored)
                    reflectList->push_back(&prop);
            }
        }
    }
}

void ZoneMapBuildDrawLists(Zones* zones) {
    zones->drawNormal.clear();
    zones->drawReflect.clear();
    zones->clusterNormal.clear();
    zones->clusterReflect.clear();
    // The planes lie around the block the visibility map took for the eye.
    // On the map's east or south edge (or past it) that is not the block of
    // the clamped eye: the map's last column and row keep the eye's block.
    const MathRect& map = zones->mapRect;
    const MapVisSource area{map.x0, map.y0, map.x1, map.y1, nullptr, nullptr, nullptr};
    const MapVisWindow window = MapVisPlaceWindow(area, zones->eye);
    int32_t bx = window.originX / MAP_CHUNK_SIZE + CAMERA_CHUNK_X;
    int32_t by = window.originY / MAP_CHUNK_SIZE + CAMERA_CHUNK_Y;
    for (uint32_t level = 1; level < ZONE_LEVEL_COUNT; ++level) {
        const uint32_t* normalEnd = nullptr;
        const uint32_t* reflectEnd = nullptr;
        const uint32_t* normal = MapVisGetLevelData(0, level - 1, &normalEnd);
        const uint32_t* reflect = MapVisGetLevelData(1, level - 1, &reflectEnd);
        uint32_t words = (uint32_t)std::min(normalEnd - normal, reflectEnd - reflect);
        ZoneMapCollectVisible(zones, level, normal, reflect, words, bx, by, &zones->drawNormal, &zones->drawReflect);
    }
    const uint32_t* normalEnd = nullptr;
    const uint32_t* reflectEnd = nullptr;
    const uint32_t* normal = MapVisGetLevelData(0, 1, &normalEnd);
    const uint32_t* reflect = MapVisGetLevelData(1, 1, &reflectEnd);
    uint32_t words = (uint32_t)std::min(normalEnd - normal, reflectEnd - reflect);
    ZoneMapCollectClusters(zones, normal, reflect, words, bx, by);
    zones->propsInvalid = false;
}
