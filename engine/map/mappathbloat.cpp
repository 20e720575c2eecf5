// The path chunk's bloat on the user's machine: what the map's terrain,
// collision outlines, props and zones give the path build. Apart from the hooks, so that the
// map's loader tests can put their recording bloat in its place.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/log.h"
#include "engine/map/collision/collapi.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapobjects.h"
#include "engine/map/mappath.h"
#include "engine/map/msprogress.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/props/props.h"
#include "engine/map/terrain/trn.h"

namespace {

void BuildProgressPush(void* ctx, float cost) {
    MapProgressPush(static_cast<MsProgress*>(ctx), cost);
}

void BuildProgressPop(void* ctx) {
    MapProgressPop(static_cast<MsProgress*>(ctx));
}

// The collision outlines' and the props' walls and portals; one prop index per
// path map.
void GatherProps(const Collision* collision, const Props* props, PathBloatInputs* in,
                 std::vector<Coord2f>* portalPoints) {
    std::vector<PathVertexRecord> records;
    MapPathGatherRecords(collision, props, &records, portalPoints);
    PathDataAddSegments(records, &in->segments, &in->portals, &in->seeds);
    // The maps are built in order: props' layers may interleave.
    std::stable_sort(in->segments.begin(), in->segments.end(),
                     [](const PathBuildSegment& a, const PathBuildSegment& b) { return a.map < b.map; });
    std::stable_sort(in->portals.begin(), in->portals.end(),
                     [](const PathBuildPortalDef& a, const PathBuildPortalDef& b) { return a.map < b.map; });
    uint32_t owners = 0;
    const uint16_t* owner = PropsGetPlaneOwners(props, &owners);
    in->propTable.assign(owner, owner + owners);
    // The terrain's map has no prop.
    if (in->propTable.empty())
        in->propTable.push_back(0xFFFF);
    in->propTable[0] = 0xFFFF;
    // A last layer without a walkable segment has no path map: it is left
    // out rather than failing every map of the chunk (characters keep the
    // ground). A gap before other layers still fails the build.
    size_t maps = 1;
    for (const PathBuildSegment& s : in->segments)
        maps = std::max<size_t>(maps, s.map + 1u);
    if (in->propTable.size() > maps) {
        LogMsg(LOG_WARNING, "Path: %u prop layers without walkable segments left out",
               (uint32_t)(in->propTable.size() - maps));
        in->propTable.resize(maps);
    }
}

void GatherZones(Zones* zones, PathBloatInputs* in) {
    std::vector<Coord3f> circles;
    ZonesGetPathObstacles(zones, &circles);
    for (const Coord3f& c : circles)
        in->placements.push_back(PathObstaclePlacement{c.x, c.y, c.z});
}

}  // namespace

void MapPathGatherRecords(const Collision* collision, const Props* props, std::vector<PathVertexRecord>* records,
                          std::vector<Coord2f>* portalPoints) {
    TArray<CollisionPathVertex> outline;
    TArray<CollisionPathPoint> edges;
    CollisionAddToPathBuild(collision, &outline, &edges);
    for (const CollisionPathVertex& v : outline) {
        float z;
        std::memcpy(&z, &v.zero[0], sizeof z);
        records->push_back(PathVertexRecord{v.x, v.y, z, v.zero[1], v.flags, v.edge, v.pad});
    }
    for (const CollisionPathPoint& e : edges)
        portalPoints->push_back({e.x, e.y});
    if (!props)
        return;
    std::vector<PropCollisionVertex> vertices;
    PropsGetPathData(props, &vertices, portalPoints);
    for (const PropCollisionVertex& v : vertices)
        records->push_back(PathVertexRecord{v.x, v.y, v.z, v.plane, v.flags, v.portal, v.portalPlane});
}

uint32_t MapPathBloat(const MapBloatState& state, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output) {
    const MapParams& p = state.params;
    const TerrainInstance* terrain = state.terrain;
    if (!terrain || !state.props) {
        LogMsg(LOG_ERROR, "Path: the map has no terrain or props to build path maps from");
        return 0;
    }
    Coord2u dims{0, 0};
    TArray<float> heights;
    TrnMapExportHeights(&terrain->mapMgr, &dims, &heights);
    PathBloatInputs in;
    std::vector<Coord2f> portalPoints;
    GatherProps(state.collision, state.props, &in, &portalPoints);
    if (state.zones)
        GatherZones(state.zones, &in);
    PathFloodInputs flood;
    flood.style = p.flags >> 24;
    flood.flag = (p.flags & 1) != 0;
    flood.dims = dims;
    flood.heights = heights.Ptr();
    flood.heightCount = heights.Count();
    flood.x0 = p.x0;
    flood.y1 = p.y1;
    flood.portalPoints = portalPoints.data();
    flood.portalPointCount = (uint32_t)portalPoints.size();
    in.terrain = &flood;
    PathBuildProgress steps;
    steps.ctx = progress;
    steps.push = BuildProgressPush;
    steps.pop = BuildProgressPop;
    std::vector<uint8_t> out;
    if (!PathBloat(data, data ? bytes : 0, in, {p.x0, p.y0, p.x1, p.y1}, progress ? &steps : nullptr, &out))
        return 0;
    // What the conversion built, a line a path map (once per converted map).
    if (PathState* built = PathDataImport(p.guid, out.data(), out.size(), nullptr)) {
        for (uint32_t m = 0; m < PathGetMapCount(built); ++m) {
            uint32_t trapezoids = 0, portals = 0;
            PathGetMapCounts(built, m, &trapezoids, &portals);
            LogMsg(LOG_NOTE, "Path: path map %u built: %u trapezoids, %u portals", m, trapezoids, portals);
        }
        PathStateDestroy(built);
    }
    output->Append(out.data(), (uint32_t)out.size());
    return 1;
}
