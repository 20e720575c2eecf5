/*
 * Turns a stored path chunk into a PathState and takes it down again. PathDataImport runs a fixed
 * list of steps over one Import, whose reader moves through the records in order; a step that
 * returns false ends the import and deletes the half-built state. In each map the counts come
 * first and size one block of memory, so later records can turn indices into pointers to entries
 * not yet read. Ids and portal keys run on across the maps. The hook calls fall back to neutral
 * values when no hook is installed.
 */
#include <cmath>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathint.h"

namespace {

// Borrowed, not copied: the installed struct must stay alive until it is replaced or set to null.
const PathMapHooks* s_hooks = nullptr;

// Bytes that each counted record takes in the chunk.
constexpr uint64_t SEED_BYTES = 8, VERTEX_BYTES = 8, TRAPEZOID_BYTES = 44, X_NODE_BYTES = 16, Y_NODE_BYTES = 12,
                   SINK_BYTES = 4, REF_BYTES = 4, PORTAL_BYTES = 9;
// Stored coordinates lie well inside this; anything beyond is not ours.
constexpr float COORD_LIMIT = 262144.0f;

// State shared by the import steps. The two id counters are not reset between maps, so ids are
// unique in the whole chunk.
struct Import {
    ByteReader in;
    PathState* path;
    uint32_t mapIndex = 0;
    uint32_t nodeIds = 0;
    uint32_t trapezoidIds = 0;
    // Portals read so far, under map index << 16 | pair key. The pointers stay good because each
    // map's block is allocated once and never moved.
    std::unordered_map<uint32_t, PathPortal*> portalKeys;
    // Vertices of the map being read. Nodes copy their coordinates, so ReadMaps can clear the list
    // after each map.
    std::vector<Coord2f> vertices;
};

// Reads a five byte header, a tag and a 32-bit length. The length is only held against what
// remains; the readers go by their own counts.
bool SubRecord(Import& im, uint8_t tag) {
    const uint8_t got = im.in.U8();
    const uint32_t length = im.in.U32();
    if (im.in.Failed() || got != tag)
        return false;
    return length <= im.in.Remaining();
}

bool CoordOk(float v) {
    return std::isfinite(v) && std::fabs(v) < COORD_LIMIT;
}

bool ReadHeader(Import& im) {
    const uint32_t magic = im.in.U32();
    const uint32_t version = im.in.U32();
    const uint32_t sequence = im.in.U32();
    return !im.in.Failed() && magic == PATH_CHUNK_MAGIC && version == PATH_CHUNK_VERSION &&
           sequence != PATH_SEQUENCE_FAST_SAVE;
}

// The tag is read but not compared, and the content is passed over by its stored length.
bool SkipStartPoints(Import& im) {
    im.in.U8();
    const uint32_t length = im.in.U32();
    return !im.in.Failed() && im.in.Skip(length);
}

// Reads the eight counts, checks them and allocates the map's arrays. The other readers of the map
// rely on these counts and on the arrays being in place.
bool ReadCounts(Import& im, PathMap& map) {
    if (!SubRecord(im, 0))
        return false;
    uint32_t c[8];
    for (uint32_t& v : c)
        v = im.in.U32();
    if (im.in.Failed())
        return false;
    // The byte constants are 64-bit, so large counts cannot wrap the sum. One seed, four vertices
    // and two trapezoids need 8 + 32 + 88 = 128 bytes.
    const uint64_t need = c[0] * SEED_BYTES + c[1] * VERTEX_BYTES + c[2] * TRAPEZOID_BYTES + c[3] * X_NODE_BYTES +
                          c[4] * Y_NODE_BYTES + c[5] * SINK_BYTES + c[6] * PORTAL_BYTES + c[7] * REF_BYTES;
    // Every record must be held before anything is sized for it.
    if (need > im.in.Remaining())
        return false;
    map.seedCount = c[0];
    map.trapezoidCount = c[2];
    map.xNodeCount = c[3];
    map.yNodeCount = c[4];
    map.sinkNodeCount = c[5];
    map.portalCount = c[6];
    map.portalRefCount = c[7];
    // The portal limit keeps the highest index one below PATH_NO_PORTAL, so no real portal can be
    // mistaken for the marker.
    if ((uint64_t)im.nodeIds + c[3] + c[4] + c[5] >= 0xFFFFFFFFull ||
        (uint64_t)im.trapezoidIds + c[2] >= 0xFFFFFFFFull || map.portalCount > PATH_NO_PORTAL)
        return false;
    // One zeroed block holds the seven arrays, and the destructor releases them with a single
    // free. Each term here must match a pointer step below, or the last arrays run past the end.
    const uint64_t bytes = c[0] * sizeof(Coord2f) + c[2] * sizeof(PathTrapezoid) +
                           ((uint64_t)c[3] + c[4] + c[5]) * sizeof(PathQueryNode) +
                           c[7] * sizeof(PathTrapezoid*) + c[6] * sizeof(PathPortal);
    uint8_t* block = (uint8_t*)std::calloc(1, bytes ? bytes : 1);
    if (!block)
        return false;
    // Stored at once, so that a failure in a later record still frees the block through the
    // destructor.
    map.storage = block;
    map.seeds = (Coord2f*)block;
    block += c[0] * sizeof(Coord2f);
    map.trapezoids = (PathTrapezoid*)block;
    block += c[2] * sizeof(PathTrapezoid);
    map.xNodes = (PathQueryNode*)block;
    block += c[3] * sizeof(PathQueryNode);
    map.yNodes = (PathQueryNode*)block;
    block += c[4] * sizeof(PathQueryNode);
    map.sinkNodes = (PathQueryNode*)block;
    block += c[5] * sizeof(PathQueryNode);
    map.portalRefs = (PathTrapezoid**)block;
    block += c[7] * sizeof(PathTrapezoid*);
    map.portals = (PathPortal*)block;
    im.vertices.assign(c[1], Coord2f{0, 0});
    return true;
}

// Serves the seeds and the vertices. out must have room for count pairs, which ReadCounts has
// arranged for both.
bool ReadPairs(Import& im, uint8_t tag, Coord2f* out, uint64_t count) {
    if (!SubRecord(im, tag))
        return false;
    for (uint64_t i = 0; i < count; i++) {
        out[i].x = im.in.F32();
        out[i].y = im.in.F32();
        if (!CoordOk(out[i].x) || !CoordOk(out[i].y))
            return false;
    }
    return !im.in.Failed();
}

// Turns a stored index into a pointer, or into null for PATH_NO_INDEX. The target may not be
// filled in yet, but its address is already fixed.
bool Neighbour(PathMap& map, uint32_t index, PathTrapezoid** out) {
    if (index == PATH_NO_INDEX) {
        *out = nullptr;
        return true;
    }
    if (index >= map.trapezoidCount)
        return false;
    *out = &map.trapezoids[index];
    return true;
}

bool ReadTrapezoids(Import& im, PathMap& map) {
    if (!SubRecord(im, 2))
        return false;
    for (uint32_t i = 0; i < map.trapezoidCount; i++) {
        PathTrapezoid& t = map.trapezoids[i];
        t.id = im.trapezoidIds++;
        // Each index is read in a statement of its own, which keeps the reads in chunk order.
        bool ok = Neighbour(map, im.in.U32(), &t.above[0]);
        ok &= Neighbour(map, im.in.U32(), &t.above[1]);
        ok &= Neighbour(map, im.in.U32(), &t.below[0]);
        ok &= Neighbour(map, im.in.U32(), &t.below[1]);
        t.portalLeft = im.in.U16();
        t.portalRight = im.in.U16();
        t.yTop = im.in.F32();
        t.yBottom = im.in.F32();
        t.topLeftX = im.in.F32();
        t.topRightX = im.in.F32();
        t.bottomLeftX = im.in.F32();
        t.bottomRightX = im.in.F32();
        if (!ok || im.in.Failed())
            return false;
        // Portals are read later, but their number is known from ReadCounts, so the indices can be
        // checked here.
        if ((t.portalLeft != PATH_NO_PORTAL && t.portalLeft >= map.portalCount) ||
            (t.portalRight != PATH_NO_PORTAL && t.portalRight >= map.portalCount))
            return false;
        const float v[6] = {t.yTop, t.yBottom, t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX};
        for (float f : v)
            if (!CoordOk(f))
                return false;
        // Trapezoids of no height or no width are let through; only reversed ones are refused.
        if (!(t.yTop >= t.yBottom && t.topRightX >= t.topLeftX && t.bottomRightX >= t.bottomLeftX))
            return false;
    }
    return true;
}

// ReadMaps uses the type as an index into its three-entry tables, so a value above SINK_NODE must
// fail here.
bool ReadRoot(Import& im, PathMap& map, uint8_t* rootType) {
    if (!SubRecord(im, 3))
        return false;
    *rootType = im.in.U8();
    (void)map;
    return !im.in.Failed() && *rootType <= SINK_NODE;
}

bool Vertex(Import& im, uint32_t index, Coord2f* out) {
    if (index >= im.vertices.size())
        return false;
    *out = im.vertices[index];
    return true;
}

// A missing child is valid and gives null; only an index outside its node array is an error.
bool Child(PathMap& map, uint32_t index, PathQueryNode** out) {
    bool bad = false;
    *out = PathNodeFromIndex(&map, index, &bad);
    return !bad;
}

// An x node keeps a point and a direction. Vertices (10, 20) and (40, 60) become x = 10, y = 20,
// dx = 30, dy = 40.
bool ReadXNodes(Import& im, PathMap& map) {
    if (!SubRecord(im, 4))
        return false;
    for (uint32_t i = 0; i < map.xNodeCount; i++) {
        PathQueryNode& n = map.xNodes[i];
        n.type = X_NODE;
        // Node ids start at 1, and for this reason PathStateInitScratch sizes its marks at the
        // total plus one.
        n.id = ++im.nodeIds;
        Coord2f a = {0, 0}, b = {0, 0};
        bool ok = Vertex(im, im.in.U32(), &a);
        ok &= Vertex(im, im.in.U32(), &b);
        ok &= Child(map, im.in.U32(), &n.child[0]);
        ok &= Child(map, im.in.U32(), &n.child[1]);
        if (!ok || im.in.Failed())
            return false;
        n.x = a.x;
        n.y = a.y;
        n.dx = b.x - a.x;
        n.dy = b.y - a.y;
    }
    return true;
}

// Same as for x nodes, but with a single vertex; dx and dy stay zero from the cleared block.
bool ReadYNodes(Import& im, PathMap& map) {
    if (!SubRecord(im, 5))
        return false;
    for (uint32_t i = 0; i < map.yNodeCount; i++) {
        PathQueryNode& n = map.yNodes[i];
        n.type = Y_NODE;
        n.id = ++im.nodeIds;
        Coord2f a = {0, 0};
        bool ok = Vertex(im, im.in.U32(), &a);
        ok &= Child(map, im.in.U32(), &n.child[0]);
        ok &= Child(map, im.in.U32(), &n.child[1]);
        if (!ok || im.in.Failed())
            return false;
        n.x = a.x;
        n.y = a.y;
    }
    return true;
}

bool ReadSinks(Import& im, PathMap& map) {
    if (!SubRecord(im, 6))
        return false;
    for (uint32_t i = 0; i < map.sinkNodeCount; i++) {
        PathQueryNode& n = map.sinkNodes[i];
        n.type = SINK_NODE;
        n.id = ++im.nodeIds;
        const uint32_t index = im.in.U32();
        if (im.in.Failed() || index >= map.trapezoidCount)
            return false;
        n.trapezoid = &map.trapezoids[index];
    }
    return true;
}

// Fills one flat list of trapezoid pointers, from which each portal takes a run in ReadPortals.
bool ReadRefs(Import& im, PathMap& map) {
    if (!SubRecord(im, 10))
        return false;
    for (uint32_t i = 0; i < map.portalRefCount; i++) {
        const uint32_t index = im.in.U32();
        if (im.in.Failed() || index >= map.trapezoidCount)
            return false;
        map.portalRefs[i] = &map.trapezoids[index];
    }
    return true;
}

// Reads the portals and links partners. Both sides store the same pair key and name each other's
// map, so whichever comes second finds the first.
bool ReadPortals(Import& im, PathMap& map, uint32_t mapCount) {
    if (!SubRecord(im, 9))
        return false;
    for (uint32_t i = 0; i < map.portalCount; i++) {
        PathPortal& p = map.portals[i];
        const uint16_t count = im.in.U16();
        const uint16_t first = im.in.U16();
        const uint16_t pairMap = im.in.U16();
        const uint16_t pairKey = im.in.U16();
        const uint8_t flags = im.in.U8();
        if (im.in.Failed() || (uint64_t)first + count > map.portalRefCount || pairMap >= mapCount)
            return false;
        p.map = (uint16_t)im.mapIndex;
        p.pairMap = pairMap;
        p.flags = flags;
        p.trapezoidCount = count;
        p.trapezoids = map.portalRefs + first;
        p.pair = nullptr;
        // The key under which the partner would be listed. A portal of map 1 with partner map 2
        // and pair key 7 looks for 0x20007 and is itself listed as 0x10007, where the portal of
        // map 2 finds it.
        const uint32_t key = (uint32_t)pairMap << 16 | pairKey;
        auto found = im.portalKeys.find(key);
        if (found != im.portalKeys.end()) {
            PathPortal* other = found->second;
            if (other->pair)
                return false;  // paired twice
            other->pair = &p;
            p.pair = other;
        }
        // Listed only after the search, so that a portal whose partner is in the same map does not
        // find itself.
        im.portalKeys[im.mapIndex << 16 | pairKey] = &p;
    }
    return true;
}

bool ReadMaps(Import& im) {
    if (!SubRecord(im, 8))
        return false;
    const uint32_t count = im.in.U32();
    // Each map takes at least its ten sub-record headers.
    if (im.in.Failed() || count > 0xFFFF || (uint64_t)count * 50 > im.in.Remaining())
        return false;
    PathStaticData* data = im.path->staticData;
    // Sized once for all maps, before any of them is read.
    data->map.assign(count, PathMap{});
    for (im.mapIndex = 0; im.mapIndex < count; im.mapIndex++) {
        PathMap& map = data->map[im.mapIndex];
        uint8_t rootType = 0;
        // The records must be read in this order: the counts size the arrays, and the nodes need
        // the vertices. The first failure skips the rest.
        if (!ReadCounts(im, map) || !ReadPairs(im, 11, map.seeds, map.seedCount) ||
            !ReadPairs(im, 1, im.vertices.data(), im.vertices.size()) || !ReadTrapezoids(im, map) ||
            !ReadRoot(im, map, &rootType) || !ReadXNodes(im, map) || !ReadYNodes(im, map) || !ReadSinks(im, map) ||
            !ReadRefs(im, map) || !ReadPortals(im, map, count))
            return false;
        const uint32_t rootCount[3] = {map.xNodeCount, map.yNodeCount, map.sinkNodeCount};
        PathQueryNode* const rootArray[3] = {map.xNodes, map.yNodes, map.sinkNodes};
        // The root is the first entry of the array its type names, or null if that array is empty.
        map.root = rootCount[rootType] ? rootArray[rootType] : nullptr;
        im.vertices.clear();
    }
    data->totalTrapezoids = im.trapezoidIds;
    im.path->totalNodeIds = im.nodeIds;
    // The search and the walk cross only paired portals.
    for (PathMap& map : data->map)
        for (uint32_t i = 0; i < map.portalCount; i++) {
            // A partner may come in a later map, so this can be decided only when all maps are
            // read.
            PathPortal& p = map.portals[i];
            if (!p.pair && !(p.flags & PATH_PORTAL_FLAG_CLOSED)) {
                LogMsg(2, "Path: open portal %u of map %u has no partner; closed", i, (unsigned)p.map);
                p.flags |= PATH_PORTAL_FLAG_CLOSED;
            }
        }
    return true;
}

// Assigns maps to props and must follow ReadMaps. Map 0 gets no prop, and its stored entry is read
// but not used.
bool ReadProps(Import& im) {
    if (!SubRecord(im, 12))
        return false;
    PathStaticData* data = im.path->staticData;
    const uint16_t count = im.in.U16();
    if (im.in.Failed() || count > data->map.size())
        return false;
    std::vector<uint16_t> entries(count);
    for (uint16_t& e : entries)
        e = im.in.U16();
    if (im.in.Failed())
        return false;
    if (!data->map.empty()) {
        data->map[0].propIndex = PATH_NO_INDEX;
        data->map[0].layer = PATH_NO_INDEX;
    }
    for (uint32_t i = 1; i < count; i++) {
        PathMap& map = data->map[i];
        map.propIndex = entries[i];
        // Neighbouring maps with the same prop are its layers. Entries 5, 5, 8 for maps 1 to 3
        // give layers 0, 1, 0. Map 1 is not compared with the unused entry of map 0.
        map.layer = (i > 1 && entries[i] == entries[i - 1]) ? data->map[i - 1].layer + 1 : 0;
        const uint32_t key = map.propIndex << 16 | (map.layer & 0xFFFF);
        data->propEntries.push_back({key, i});
    }
    return true;
}

bool ReadObstacles(Import& im) {
    if (!SubRecord(im, 13))
        return false;
    PathObstacleGrid& grid = im.path->staticData->obstacles;
    const uint32_t columns = im.in.U16();
    const uint32_t rows = im.in.U16();
    const uint32_t circles = im.in.U16();
    if (im.in.Failed() || (uint64_t)columns * rows * 3 + circles * 12ull > im.in.Remaining())
        return false;
    grid.columns = columns;
    grid.rows = rows;
    grid.cells.resize((size_t)columns * rows);
    // Circles are sized before the cells are read, because the cells keep pointers into this
    // vector and a later resize would break them.
    grid.circles.resize(circles);
    for (PathObstacleCell& cell : grid.cells) {
        cell.count = im.in.U8();
        const uint32_t first = im.in.U16();
        // The run must end within the circles. An empty cell gets a null pointer whatever its
        // stored start.
        if (im.in.Failed() || first + cell.count > circles)
            return false;
        cell.first = cell.count ? grid.circles.data() + first : nullptr;
    }
    for (PathObstacle& c : grid.circles) {
        c.x = im.in.F32();
        c.y = im.in.F32();
        c.radius = im.in.F32();
        if (!CoordOk(c.x) || !CoordOk(c.y) || !CoordOk(c.radius) || c.radius < 0)
            return false;
    }
    return !im.in.Failed();
}

// The stored 32-bit value is read past; only the mismatch byte is kept, reduced to 0 or 1.
bool ReadChecksum(Import& im) {
    if (!SubRecord(im, 14))
        return false;
    im.in.U32();
    const uint8_t mismatch = im.in.U8();
    if (im.in.Failed())
        return false;
    im.path->staticData->checksumMismatch = mismatch ? 1 : 0;
    return true;
}

bool ReadEnd(Import& im) {
    const uint8_t tag = im.in.U8();
    return !im.in.Failed() && tag == 255;
}

}  // namespace

// The count must have dropped to zero first. Freeing storage releases a map's arrays together, and
// a map that was never filled has a null block, which free accepts.
PathStaticData::~PathStaticData() {
    ASSERTMSG(refCount == 0, "refCount == 0");
    for (PathMap& m : map)
        std::free(m.storage);
}

PathState::~PathState() {
    if (debugModel)
        HandleClose(debugModel);
    openQueue.Clear();
    for (IPath::PathNode* n : nodePool)
        delete n;
    for (IPath::PathNode* n : allocated)
        delete n;
    // The state deletes the static data whatever the count. Lowering it from the 1 set by
    // PathDataImport satisfies the assertion in the destructor.
    if (staticData) {
        staticData->refCount--;
        delete staticData;
    }
}

void PathSetMapHooks(const PathMapHooks* hooks) {
    s_hooks = hooks;
}

uint32_t PathHookMapId() {
    return s_hooks && s_hooks->getMapId ? s_hooks->getMapId() : 0;
}

MathRect PathHookRect() {
    // Without a hook the rectangle is unbounded.
    MathRect rect = {-HUGE_VALF, -HUGE_VALF, HUGE_VALF, HUGE_VALF};
    if (s_hooks && s_hooks->getRect)
        s_hooks->getRect(&rect);
    return rect;
}

float PathHookAltitude(float x, float y, float radius) {
    return s_hooks && s_hooks->getAltitude ? s_hooks->getAltitude(x, y, radius) : 0.0f;
}

uint32_t PathHookPlayback() {
    return s_hooks && s_hooks->isPlayback ? s_hooks->isPlayback() : 0;
}

// Node indices share one number space: x nodes from 0, y nodes from FIRST_Y_NODE_INDEX, sinks from
// FIRST_SINK_NODE_INDEX. bad is set on an index past its array and never cleared, so the caller
// must start it at false.
PathQueryNode* PathNodeFromIndex(PathMap* map, uint32_t index, bool* bad) {
    if (index == PATH_NO_INDEX)
        return nullptr;
    if (index >= FIRST_SINK_NODE_INDEX) {
        if (index - FIRST_SINK_NODE_INDEX < map->sinkNodeCount)
            return &map->sinkNodes[index - FIRST_SINK_NODE_INDEX];
    } else if (index < FIRST_Y_NODE_INDEX) {
        if (index < map->xNodeCount)
            return &map->xNodes[index];
    } else if (index - FIRST_Y_NODE_INDEX < map->yNodeCount) {
        return &map->yNodes[index - FIRST_Y_NODE_INDEX];
    }
    *bad = true;
    return nullptr;
}

// Sizes the working arrays from the totals, so it must run after the import has set them. The
// arrays are per map, per trapezoid and per node id.
void PathStateInitScratch(PathState* path) {
    const PathStaticData* data = path->staticData;
    path->mapFlags.assign(data->map.size(), 0);
    path->nodeSlots.assign(data->totalTrapezoids, nullptr);
    path->trapezoidBytes.assign(data->totalTrapezoids, 0);
    path->nodeCacheMark.assign((size_t)path->totalNodeIds + 1, 0);
    path->nodeCacheStamp = 0;
    path->stack.reserve(64);
    path->crossings.reserve(10);
}

// Returns a state the caller must release with PathStateDestroy, or null if any step fails. A null
// guid is stored as zeros.
PathState* PathDataImport(const uint32_t guid[4], const void* data, uint64_t bytes, void* progress) {
    PathState* path = new PathState;
    path->staticData = new PathStaticData;
    path->staticData->refCount = 1;
    for (int i = 0; i < 4; i++)
        path->staticData->guid[i] = guid ? guid[i] : 0;
    Import im{ByteReader(data, (size_t)bytes), path, 0, 0, 0, {}, {}};
    struct Step {
        bool (*run)(Import&);
        float cost;
    };
    static const Step steps[] = {{ReadHeader, 0},    {SkipStartPoints, 0}, {ReadMaps, 0.9f}, {ReadProps, 0.1f},
                                 {ReadObstacles, 0}, {ReadChecksum, 0},    {ReadEnd, 0}};
    for (const Step& step : steps) {
        if (progress && s_hooks && s_hooks->progressPush)
            s_hooks->progressPush(progress, step.cost);
        const bool ok = step.run(im);
        // Popped before the result is tested, so a failed step does not leave its progress entry
        // open.
        if (progress && s_hooks && s_hooks->progressPop)
            s_hooks->progressPop(progress);
        if (!ok) {
            delete path;
            return nullptr;
        }
    }
    PathStateInitScratch(path);
    return path;
}

// Accepts null, as delete does.
void PathStateDestroy(PathState* path) {
    delete path;
}

uint32_t PathGetMapCount(const PathState* path) {
    return path ? (uint32_t)path->staticData->map.size() : 0;
}

uint32_t PathGetTrapezoidCount(const PathState* path) {
    return path ? path->staticData->totalTrapezoids : 0;
}

// A null path or an unknown map gives zero for both counts. The two output pointers must be valid.
void PathGetMapCounts(const PathState* path, uint32_t map, uint32_t* trapezoids, uint32_t* portals) {
    const bool held = path && map < path->staticData->map.size();
    *trapezoids = held ? path->staticData->map[map].trapezoidCount : 0;
    *portals = held ? path->staticData->map[map].portalCount : 0;
}
