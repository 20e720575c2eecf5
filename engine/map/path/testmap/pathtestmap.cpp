/*
 * Collects an area, walls, obstacles and layers in one static state and turns them into path maps.
 * The setters only record; PathTestMapChunk reads the state when it is called, turning it into
 * segments, seeds and placements that PathBloat adds to a minimal chunk. PathTestMapCreate keeps
 * the last chunk and imports it anew for each caller, and PathTestMapInstall puts the result into
 * the current map. The state outlives a test, so reset it first and add everything before
 * creating; later additions do not reach a path already made.
 */
#include "engine/map/path/testmap/pathtestmap.h"

#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/mapdata.h"
#include "engine/map/path/pathbuild.h"

namespace {

struct Wall {
    float x0, y0, x1, y1;
};

struct TestMapState {
    // While false, area is ignored and the map's own rectangle is used.
    bool bounded = false;
    MathRect area = {0, 0, 0, 0};
    std::vector<Wall> walls;
    std::vector<PathObstaclePlacement> obstacles;
    std::vector<uint16_t> layers;  // prop index of path map 1, 2...
    uint32_t outOfSync = 0;
};

TestMapState& State() {
    static TestMapState s;
    return s;
}

// The start is the upper end (larger y, on a tie the larger x).
PathBuildSegment Segment(double x0, double y0, double x1, double y1, uint16_t map) {
    // A wall from (900, 1100) to (1100, 1100) is swapped to start at x 1100, with differences -200
    // and 0; the y difference is never positive.
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, map, 0xFFFF};
}

void Outline(const MathRect& r, uint16_t map, std::vector<PathBuildSegment>* out) {
    out->push_back(Segment(r.x0, r.y0, r.x1, r.y0, map));
    out->push_back(Segment(r.x1, r.y0, r.x1, r.y1, map));
    out->push_back(Segment(r.x1, r.y1, r.x0, r.y1, map));
    out->push_back(Segment(r.x0, r.y1, r.x0, r.y0, map));
}

// Seeds over the whole area, so that a pocket the walls close keeps its
// ground as well.
void Seeds(const MathRect& r, uint32_t map, std::vector<PathBuildSeed>* out) {
    // Seeds sit at the centres of a 16 by 16 grid: on an area from 0 to 16384 they start at 512
    // and lie 1024 apart.
    constexpr int STEPS = 16;
    for (int i = 0; i < STEPS; ++i)
        for (int j = 0; j < STEPS; ++j)
            out->push_back(PathBuildSeed{r.x0 + (r.x1 - r.x0) * (i + 0.5) / STEPS,
                                         r.y0 + (r.y1 - r.y0) * (j + 0.5) / STEPS, map});
}

std::vector<uint8_t> Stripped(const MathRect& area) {
    // The sum follows the writes below, 27 bytes in all; a field added there needs its bytes added
    // here.
    std::vector<uint8_t> b(9 + 3 + 8 + 1 + 5 + 1);
    ByteWriter w(b.data(), b.size());
    w.U32(PATH_CHUNK_MAGIC);
    w.U8((uint8_t)PATH_CHUNK_VERSION);
    w.U32(1);
    w.U8(7);
    w.U16(1);
    w.F32((area.x0 + area.x1) / 2);
    w.F32((area.y0 + area.y1) / 2);
    w.U8(14);
    w.U32(0);
    w.U8(0);
    w.U8(255);
    ASSERT(w.Ok());
    return b;
}

}  // namespace

void PathTestMapReset() {
    State() = TestMapState();
}

void PathTestMapSetArea(const MathRect& area) {
    State().bounded = true;
    State().area = area;
}

void PathTestMapAddWall(float x0, float y0, float x1, float y1) {
    State().walls.push_back({x0, y0, x1, y1});
}

void PathTestMapAddObstacle(float x, float y, float radius) {
    State().obstacles.push_back({x, y, radius});
}

// Map 0 is the ground, so the size after the push is the new layer's map: 1 for the first. 0xFFFF
// is refused because it marks the ground in the prop table.
uint32_t PathTestMapAddLayer(uint32_t propIndex) {
    ASSERT(propIndex < 0xFFFF);
    State().layers.push_back((uint16_t)propIndex);
    return (uint32_t)State().layers.size();
}

void PathTestMapSetOutOfSync(uint32_t on) {
    State().outOfSync = on;
}

std::vector<uint8_t> PathTestMapChunk(const MathRect& mapRect) {
    const TestMapState& s = State();
    const MathRect area = s.bounded ? s.area : mapRect;
    PathBloatInputs in;
    Outline(area, 0, &in.segments);
    // Walls stand on map 0 only, and those without length are left out.
    for (const Wall& w : s.walls)
        if (w.x0 != w.x1 || w.y0 != w.y1)
            in.segments.push_back(Segment(w.x0, w.y0, w.x1, w.y1, 0));
    Seeds(area, 0, &in.seeds);
    // The table is indexed by path map, so the ground's entry must come before the layers, which
    // follow in the order PathTestMapAddLayer numbered them.
    in.propTable.push_back(0xFFFF);
    for (size_t i = 0; i < s.layers.size(); ++i) {
        Outline(area, (uint16_t)(i + 1), &in.segments);
        Seeds(area, (uint32_t)(i + 1), &in.seeds);
        in.propTable.push_back(s.layers[i]);
    }
    in.placements = s.obstacles;
    const std::vector<uint8_t> stripped = Stripped(area);
    std::vector<uint8_t> out;
    if (!PathBloat(stripped.data(), stripped.size(), in, mapRect, nullptr, &out))
        return {};
    // The checksum record ends the chunk before the end record: its
    // mismatch byte is the sixth from the end.
    out[out.size() - 6] = s.outOfSync ? 1 : 0;
    return out;
}

// What the last chunk was built from: fuzz targets and benchmarks ask for
// the same test map over and over.
static std::vector<float> Key(const MathRect& mapRect) {
    const TestMapState& s = State();
    std::vector<float> key = {mapRect.x0, mapRect.y0, mapRect.x1, mapRect.y1, s.area.x0, s.area.y0, s.area.x1,
                              s.area.y1, (float)s.bounded, (float)s.outOfSync};
    for (const Wall& w : s.walls)
        key.insert(key.end(), {w.x0, w.y0, w.x1, w.y1});
    // Without these marks, three walls and four obstacles made of the same 12 numbers would give
    // the same key.
    key.push_back(-1);
    for (const PathObstaclePlacement& o : s.obstacles)
        key.insert(key.end(), {o.x, o.y, o.radius});
    key.push_back(-1);
    for (uint16_t l : s.layers)
        key.push_back(l);
    return key;
}

PathState* PathTestMapCreate(const uint32_t guid[4], const MathRect& mapRect) {
    static std::vector<float> s_key;
    static std::vector<uint8_t> s_chunk;
    std::vector<float> key = Key(mapRect);
    // The sizes are compared first, so memcmp stays within both keys. The guid is not part of the
    // key, as the chunk does not depend on it.
    if (s_chunk.empty() || key.size() != s_key.size() ||
        std::memcmp(key.data(), s_key.data(), key.size() * sizeof(float))) {
        s_chunk = PathTestMapChunk(mapRect);
        s_key = std::move(key);
    }
    const std::vector<uint8_t>& chunk = s_chunk;
    ASSERTMSG(!chunk.empty(), "the test map builds");
    PathState* path = PathImport(guid, (uint32_t)chunk.size(), chunk.data(), nullptr);
    ASSERTMSG(path, "the test map imports");
    return path;
}

void PathTestMapInstall() {
    auto* map = static_cast<MapInstance*>(PropGet(PROP_SLOT_MAP));
    ASSERTMSG(map, "a current map");
    const MapParams& p = map->params;
    // The new path is complete before the old one is destroyed; pointers to the old one are
    // invalid afterwards.
    PathState* path = PathTestMapCreate(p.guid, {p.x0, p.y0, p.x1, p.y1});
    if (map->path)
        PathDestroy(map->path);
    map->path = path;
}
