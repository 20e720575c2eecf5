// The path maps' sources: polylines of the collision data and the props.
#include <cmath>
#include <unordered_map>

#include "base/rtl/log.h"
#include "engine/map/path/pathbuild.h"

void PathDataAddSegment(const PathVertexRecord& a, const PathVertexRecord& b, uint32_t firstPortal,
                        std::vector<PathBuildSegment>* segments, std::vector<PathBuildPortalDef>* portals) {
    const bool reversed = b.y > a.y || (b.y == a.y && b.x >= a.x);
    const PathVertexRecord& s = reversed ? b : a;
    const PathVertexRecord& e = reversed ? a : b;
    // A NaN or infinite point would leave the decomposition unable to place
    // the segment and fail every map of the chunk; it goes like a degenerate one.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        LogMsg(LOG_ERROR, "Path: segment of map %u with a non-finite point dropped", (unsigned)a.map);
        return;
    }
    PathBuildSegment seg{s.x, s.y, e.x, e.y, (double)e.x - s.x, (double)e.y - s.y, 0, 0xFFFF};
    if (seg.vectorX == 0 && seg.vectorY == 0) {
        LogMsg(LOG_NOTE, "Degenerate pathing segment at (%g, %g)", seg.startX, seg.startY);
        return;
    }
    if (a.map > 0xFFFF) {
        LogMsg(LOG_ERROR, "Path: segment of map %u dropped", (unsigned)a.map);
        return;
    }
    seg.map = (uint16_t)a.map;
    if (a.flags & PATH_VERTEX_PORTAL) {
        const size_t index = portals->size() - firstPortal;
        if (index >= 0xFFFF) {
            LogMsg(LOG_ERROR, "Path: too many portals in map %u", (unsigned)a.map);
            return;
        }
        seg.portal = (uint16_t)index;
        uint8_t flags = 0;
        if (a.flags & PATH_VERTEX_ONE_WAY_A)
            flags += reversed ? 2 : 1;
        if (a.flags & PATH_VERTEX_ONE_WAY_B)
            flags += reversed ? 1 : 2;
        portals->push_back(PathBuildPortalDef{(uint16_t)a.map, a.pairMap, a.pairKey, flags});
    }
    segments->push_back(seg);
}

void PathDataAddSegments(const std::vector<PathVertexRecord>& records, std::vector<PathBuildSegment>* segments,
                         std::vector<PathBuildPortalDef>* portals, std::vector<PathBuildSeed>* seeds) {
    // A map's portals are numbered in its own order, as its definitions are
    // later gathered by map: records that come back to a map after another
    // (a model may list a higher layer first) go on from its last portal
    // instead of numbering from 0 again onto the earlier portals.
    std::unordered_map<uint32_t, uint32_t> portalsOf;
    uint32_t firstPortal = (uint32_t)portals->size();
    bool first = true;
    uint32_t map = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const PathVertexRecord& r = records[i];
        if (first || r.map != map) {
            first = false;
            map = r.map;
            firstPortal = (uint32_t)portals->size() - portalsOf[map];
        }
        if (r.flags & PATH_VERTEX_SEED) {
            if (std::isfinite(r.x) && std::isfinite(r.y))
                seeds->push_back(PathBuildSeed{r.x, r.y, r.map});
            else
                LogMsg(LOG_ERROR, "Path: non-finite seed of map %u dropped", (unsigned)r.map);
            continue;
        }
        if (r.flags & PATH_VERTEX_END)
            continue;
        // A polyline that runs off the end of the records has no last segment.
        if (i + 1 == records.size()) {
            LogMsg(LOG_ERROR, "Path: polyline of map %u without an end", (unsigned)r.map);
            break;
        }
        const size_t defined = portals->size();
        PathDataAddSegment(r, records[i + 1], firstPortal, segments, portals);
        if (portals->size() != defined)
            ++portalsOf[map];
    }
}
