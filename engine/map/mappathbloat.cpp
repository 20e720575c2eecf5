// The path chunk's bloat on the user's machine. Apart from the hooks, so
// that the map's loader tests can put their recording bloat in its place.
#include <algorithm>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/mapdata.h"
#include "engine/map/mappath.h"
#include "engine/map/msprogress.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/props/props.h"

namespace {

PathBuildSegment Segment(double x0, double y0, double x1, double y1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, 0, 0xFFFF};
}

void BuildProgressPush(void* ctx, float cost) {
    MapProgressPush(static_cast<MsProgress*>(ctx), cost);
}

void BuildProgressPop(void* ctx) {
    MapProgressPop(static_cast<MsProgress*>(ctx));
}

}  // namespace

uint32_t MapPathBloat(const MapBloatState& state, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output) {
    const MapParams& p = state.params;
    PathBloatInputs in;
    // The terrain's walkable outline is the map's rectangle.
    in.segments = {Segment(p.x0, p.y0, p.x1, p.y0), Segment(p.x1, p.y0, p.x1, p.y1),
                   Segment(p.x1, p.y1, p.x0, p.y1), Segment(p.x0, p.y1, p.x0, p.y0)};
    std::vector<PropCollisionVertex> vertices;
    std::vector<Coord2f> portals;
    uint32_t owners = 0;
    const uint16_t* owner = nullptr;
    if (state.props) {
        PropsGetPathData(state.props, &vertices, &portals);
        owner = PropsGetPlaneOwners(state.props, &owners);
    }
    std::vector<PathVertexRecord> records;
    records.reserve(vertices.size());
    for (const PropCollisionVertex& v : vertices)
        records.push_back({v.x, v.y, v.z, v.plane, v.flags, v.portal, v.portalPlane});
    std::vector<PathBuildSegment> layers;
    PathDataAddSegments(records, &layers, &in.portals, &in.seeds);
    in.segments.insert(in.segments.end(), layers.begin(), layers.end());
    std::stable_sort(in.segments.begin(), in.segments.end(),
                     [](const PathBuildSegment& a, const PathBuildSegment& b) { return a.map < b.map; });
    std::stable_sort(in.portals.begin(), in.portals.end(),
                     [](const PathBuildPortalDef& a, const PathBuildPortalDef& b) { return a.map < b.map; });
    in.propTable.assign(owner, owner + owners);
    if (in.propTable.empty())
        in.propTable.push_back(0);
    in.propTable[0] = 0xFFFF;
    uint32_t maps = 1;
    for (const PathBuildSegment& s : in.segments)
        maps = std::max<uint32_t>(maps, s.map + 1u);
    if (maps > in.propTable.size()) {
        LogMsg(LOG_ERROR, "Path: %u path maps but %u owners", maps, (uint32_t)in.propTable.size());
        return 0;
    }
    PathBuildProgress steps;
    steps.ctx = progress;
    steps.push = BuildProgressPush;
    steps.pop = BuildProgressPop;
    std::vector<uint8_t> out;
    if (!PathBloat(data, data ? bytes : 0, in, {p.x0, p.y0, p.x1, p.y1}, progress ? &steps : nullptr, &out))
        return 0;
    output->Append(out.data(), (uint32_t)out.size());
    return 1;
}
