// The build side of the path maps: wall segments of one path map, cut where
// they meet so that the trapezoidal decomposition only sees pieces that never
// cross.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "base/rtl/rtlmath.h"
#include "engine/map/path/path.h"

// A wall segment of a path map; the start is the upper end (larger y, on a
// tie the larger x).
struct PathBuildSegment {
    double startX, startY;
    double endX, endY;
    double vectorX, vectorY;
    uint16_t map;
    uint16_t portal;  // 0xFFFF: a plain wall
};

// A cut along a segment. coveredAfter: the stretch up to the next cut lies on
// earlier collinear segments and gives no piece of its own.
struct PathBspParam {
    double t;
    uint32_t newVertex;
    bool coveredAfter;
};

namespace IPath {
struct BspNode {
    double startX, startY, endX, endY, vectorX, vectorY;
    uint32_t portal;
    BspNode* behind;
    BspNode* front;
};
struct RangeEntry {
    double first, last;
};
}  // namespace IPath

struct PathBsp {
    std::vector<IPath::BspNode**> slots;
    std::vector<IPath::RangeEntry> ranges;  // sorted, disjoint
    uint32_t map = 0;
    IPath::BspNode* root = nullptr;
    std::deque<IPath::BspNode> nodes;
    std::vector<IPath::BspNode*> stack;
    std::vector<PathBspParam> work;
};

PathBsp* PathBspCreate(uint32_t map);
void PathBspDestroy(PathBsp* bsp);
// Fills params (sorted, t in [0, 1]) and files the trimmed segment in the
// tree; no params: earlier segments cover the whole of s.
void PathBspSplit(PathBsp* bsp, const PathBuildSegment& s, PathBuildSegment* trimmed,
                  std::vector<PathBspParam>* params);

// The trapezoidal decomposition of one path map.
namespace IPath::IBuild {
enum : uint8_t { X_NODE = 0, Y_NODE = 1, SINK_NODE = 2 };
enum : uint8_t { NODE_REACHED = 0x1, NODE_DEAD = 0x2, NODE_VISITED = 0x4, NODE_NUMBERED = 0x8, NODE_QUEUED = 0x10 };

struct QueryNodeContainer;

struct Point {
    double x, y;
};

struct Trapezoid {
    uint32_t id;
    uint32_t outputIndex;
    Trapezoid* above[2];
    Trapezoid* below[2];
    uint16_t leftPortal, rightPortal;
    const PathBuildSegment* left;  // null: unbounded
    const PathBuildSegment* right;
    double topLeftX, topRightX;
    Point top;
    double bottomLeftX, bottomRightX;
    Point bottom;
    QueryNodeContainer* sink;
    Trapezoid* prev;  // the list of live trapezoids, in creation order
    Trapezoid* next;
    bool live;
};

struct QueryNodeContainer {
    uint8_t type;
    uint8_t flags;
    uint32_t id;
    Trapezoid* trapezoid;  // sink
    Point point;           // Y node
    PathBuildSegment piece;  // X node
    QueryNodeContainer* first;  // Y: above; X: left of the piece (and on it)
    QueryNodeContainer* second;  // Y: below; X: right
    bool live;
};
}  // namespace IPath::IBuild

// A vertex key: coordinates truncated to multiples of 0.01.
struct PathVertexKey {
    double x, y;
    bool operator==(const PathVertexKey& o) const { return x == o.x && y == o.y; }
};
struct PathVertexKeyHash {
    size_t operator()(const PathVertexKey& k) const;
};
PathVertexKey PathVertexKeyOf(double x, double y);

struct PathBuilder {
    std::deque<IPath::IBuild::QueryNodeContainer> nodes;
    IPath::IBuild::QueryNodeContainer* root = nullptr;
    uint32_t nodeCount = 0;
    uint32_t nodeIds = 0;
    std::deque<IPath::IBuild::Trapezoid> trapezoids;
    IPath::IBuild::Trapezoid* head = nullptr;
    IPath::IBuild::Trapezoid* tail = nullptr;
    uint32_t trapezoidCount = 0;
    uint32_t trapezoidIds = 0;
    std::unordered_map<PathVertexKey, uint32_t, PathVertexKeyHash> vertexIndex;
    std::vector<PathVertexKey> vertices;  // in insertion order
    std::deque<PathBuildSegment> pieces;
    PathBsp* bsp = nullptr;
    uint32_t map = 0;
    bool failed = false;
    std::vector<PathBspParam> params;
};

PathBuilder* PathBuilderCreate(uint32_t map);
void PathBuilderDestroy(PathBuilder* b);
void PathBuildDecompose(PathBuilder* b, uint32_t count, const PathBuildSegment* segments,
                        void (*progress)(void* ctx, float fraction), void* progressCtx);
void PathBuildInsertSegment(PathBuilder* b, const PathBuildSegment& s);
IPath::IBuild::Trapezoid* PathBuildLocate(const PathBuilder* b, double x, double y);
double PathSegmentXAtY(const PathBuildSegment& s, double y);
// Splits t horizontally at v; answers the lower part (the upper through *upper).
IPath::IBuild::Trapezoid* PathBuildSplitHorizontal(PathBuilder* b, IPath::IBuild::Trapezoid* t,
                                                   IPath::IBuild::Point v, IPath::IBuild::Trapezoid** upper);

// ---------------------------------------------------------------------------
// Finishing and output of one path map, and the maps record.

// Portal definition of a map (portal index = its position in the map's run).
struct PathBuildPortalDef {
    uint16_t map;
    uint16_t pairMap;
    uint16_t pairKey;
    uint8_t flags;  // bit 0, bit 1: the one-way markers
};

struct PathBuildSeed {
    double x, y;
    uint32_t map;
};

// The vertical extent of a portal as built in an earlier map.
struct PathPairEntry {
    IPath::IBuild::Point top, bottom;
};
// The pairing table of one bloat, and the portal keys as the import will
// pair them (key -> already paired), so that no chunk is written that the
// import refuses.
struct PathPairingTable {
    std::unordered_map<uint32_t, PathPairEntry> extents;
    std::unordered_map<uint32_t, bool> importKeys;
};

// Bytes appended to a growable buffer, little-endian, field by field.
struct PathOut {
    std::vector<uint8_t>* buf;
    void U8(uint8_t v) { buf->push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void F32(float v);
    // A Bloated sub-record {tag, length}; Finish patches the length.
    size_t Begin(uint8_t tag);
    void Finish(size_t at);
};

// Progress of a build: fractions of the current sub-task and nested
// sub-tasks, as the map core's loader keeps them.
struct PathBuildProgress {
    void* ctx = nullptr;
    void (*set)(void* ctx, float fraction) = nullptr;
    void (*push)(void* ctx, float cost) = nullptr;
    void (*pop)(void* ctx) = nullptr;
};

// Builds map `map` from its segments, portal definitions and seeds, appends
// its ten sub-records to out; false when the map cannot be built.
bool PathBuildMap(uint32_t map, uint32_t segmentCount, const PathBuildSegment* segments, uint32_t portalCount,
                  const PathBuildPortalDef* portals, uint32_t seedCount, const PathBuildSeed* seeds,
                  const PathBuildProgress* progress, PathPairingTable* pairing, std::vector<uint8_t>* out);

// The steps of PathBuildMap, open to the tests.
bool PathBuildRemoveZeroHeight(PathBuilder* b);
void PathBuildFloodAndPrune(PathBuilder* b, uint32_t seedCount, const PathBuildSeed* seeds);

// All maps of a chunk (segments, portal definitions and seeds sorted by map)
// as the content of sub-record 8.
bool PathDataWriteMaps(uint32_t expectedMaps, const std::vector<PathBuildSegment>& segments,
                       const std::vector<PathBuildPortalDef>& portals, const std::vector<PathBuildSeed>& seeds,
                       const PathBuildProgress* progress, std::vector<uint8_t>* out);

// ---------------------------------------------------------------------------
// The path chunk's bloat: Stripped (start points and checksum) to Bloated.

// Shuffles map 0's walls into their insertion order (generator seeded 0,
// each partner drawn modulo the full count).
void PathFloodShuffle(PathBuildSegment* segments, uint32_t count);

// ---------------------------------------------------------------------------
// Map 0's walls: the border of the terrain that the start points reach.

// Triangle flags of the flood grid.
constexpr uint32_t PATH_FLOOD_BLOCKED = 0x1;
constexpr uint32_t PATH_FLOOD_STEEP = 0x2;
constexpr uint32_t PATH_FLOOD_REACHED = 0x4;
constexpr uint32_t PATH_FLOOD_PORTAL = 0x10;
constexpr uint32_t PATH_FLOOD_NEAR_PORTAL = 0x20;

// The terrain's cells, one ring more than the samples span, each split from
// its top-right to its bottom-left corner: triangle 2i is the top-left half
// of cell i of its row, 2i + 1 the bottom-right one. Rows grow towards -y
// from the origin (x0 - 96, y1 + 96).
struct PathFloodGrid {
    uint32_t columns = 0, rows = 0;
    double ox = 0, oy = 0;
    std::vector<float> angle;
    std::vector<uint32_t> flags;
};

// A vertex of a traced outline with the flags of the reached triangle whose
// border leads to it.
struct PathFloodVertex {
    float x, y;
    uint32_t flags;
};

// What a flood leaves for a look inside: the grid, every closed outline as
// traced (first vertex repeated at the end), after the shortcuts and as
// simplified (empty when dropped).
struct PathFloodTrace {
    PathFloodGrid grid;
    std::vector<std::vector<PathFloodVertex>> outlines;
    std::vector<std::vector<PathFloodVertex>> shortcuts;
    std::vector<std::vector<PathFloodVertex>> simplified;
};

// Inputs of the flood: the terrain's samples (dims.x by dims.y heights, row
// by row, 96 apart, sample (i, j) at (x0 + 96 i, y1 - 96 j)), its style and
// the flood flag, the start points and the props' portal footprints (pairs).
struct PathFloodInputs {
    uint32_t style = 0;
    bool flag = false;
    Coord2u dims{0, 0};
    const float* heights = nullptr;
    size_t heightCount = 0;
    double x0 = 0, y1 = 0;
    const Coord2f* starts = nullptr;
    uint32_t startCount = 0;
    const Coord2f* portalPoints = nullptr;
    uint32_t portalPointCount = 0;
};

// Appends map 0's walls in outline order (PathBloat shuffles them); false,
// logged, when the samples do not match their dims or the grid is too big.
bool PathFloodBuild(const PathFloodInputs& in, std::vector<PathBuildSegment>* segments,
                    PathFloodTrace* trace = nullptr);
// Simplifies a closed outline in place (empty when it is dropped); the grid
// keeps shortcuts off portal cells and may be null when no vertex is near one.
// `shortcuts` receives the outline before its spikes are cut.
void PathFloodSimplify(std::vector<PathFloodVertex>* outline, const PathFloodGrid* grid,
                       std::vector<PathFloodVertex>* shortcuts = nullptr);
// Clears the byte of every 96-unit tile (row 0 at y1, column 0 at x0) that a
// trapezoid of map 0 covers; nothing is written outside the array.
void PathFloodTileMap(const PathState* path, double x0, double y1, const Coord2u& tileDims, uint8_t* tiles,
                      size_t tileCount);

// What the map's terrain, props, collision data and zones give the build.
struct PathBloatInputs {
    // Wall segments and portal definitions sorted by map (map 0's walls in
    // outline order: the bloat shuffles them); seeds of the maps (the chunk's
    // start points are added to map 0's).
    std::vector<PathBuildSegment> segments;
    std::vector<PathBuildPortalDef> portals;
    std::vector<PathBuildSeed> seeds;
    // One prop index per path map of a prop.
    std::vector<uint16_t> propTable;
    std::vector<PathObstaclePlacement> placements;
    // The terrain map 0's walls are flooded from (its start points are the
    // chunk's); null: the segments hold map 0's walls already.
    const PathFloodInputs* terrain = nullptr;
};

// Appends the Bloated chunk to out: 1 on success, 0 when the chunk or the
// build fails (out may then hold a partial chunk).
uint32_t PathBloat(const void* stripped, size_t length, const PathBloatInputs& inputs, const MathRect& rect,
                   const PathBuildProgress* progress, std::vector<uint8_t>* out);

// A path vertex record of the collision data or a prop: records form
// polylines, a segment running from each record to the next.
struct PathVertexRecord {
    float x, y, z;
    uint32_t map;
    uint32_t flags;  // PATH_VERTEX_*
    uint16_t pairKey;
    uint16_t pairMap;
};
constexpr uint32_t PATH_VERTEX_SEED = 0x1;
constexpr uint32_t PATH_VERTEX_END = 0x2;
constexpr uint32_t PATH_VERTEX_PORTAL = 0x4;
constexpr uint32_t PATH_VERTEX_ONE_WAY_A = 0x8;
constexpr uint32_t PATH_VERTEX_ONE_WAY_B = 0x10;

// Appends the segment a -> b (portal index counted from the map's first
// portal definition); a degenerate one is logged and dropped.
void PathDataAddSegment(const PathVertexRecord& a, const PathVertexRecord& b, uint32_t firstPortal,
                        std::vector<PathBuildSegment>* segments, std::vector<PathBuildPortalDef>* portals);
// Walks the records in order: seeds, polyline segments and portals.
void PathDataAddSegments(const std::vector<PathVertexRecord>& records, std::vector<PathBuildSegment>* segments,
                         std::vector<PathBuildPortalDef>* portals, std::vector<PathBuildSeed>* seeds);
