// The build side of the path maps: wall segments of one path map, cut where
// they meet so that the trapezoidal decomposition only sees pieces that never
// cross.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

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
