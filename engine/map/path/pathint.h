// The run-time form of the path maps: trapezoids with neighbour pointers, the
// point-location graph and the portals, and the scratch of the searches.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/priq.h"
#include "engine/gr/grmodel.h"
#include "engine/map/path/path.h"

constexpr uint16_t PATH_NO_PORTAL = 0xFFFF;
constexpr uint32_t PATH_NO_INDEX = 0xFFFFFFFF;
constexpr uint32_t FIRST_X_NODE_INDEX = 0;
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;

struct PathTrapezoid {
    uint32_t id;
    PathTrapezoid* above[2];
    PathTrapezoid* below[2];
    uint16_t portalLeft;
    uint16_t portalRight;
    float topLeftX;
    float topRightX;
    float yTop;
    float bottomLeftX;
    float bottomRightX;
    float yBottom;
};

enum PathNodeType : uint32_t { X_NODE = 0, Y_NODE = 1, SINK_NODE = 2 };

// One record serves the three forms. X: (x, y) the segment's upper vertex,
// (dx, dy) to its lower one, child[0] the side of smaller x. Y: (x, y) the
// vertex, child[0] above, child[1] below. Sink: the trapezoid.
struct PathQueryNode {
    uint32_t type;
    uint32_t id;
    float x, y, dx, dy;
    PathQueryNode* child[2];
    PathTrapezoid* trapezoid;
};

struct PathPortal {
    uint16_t map;
    uint16_t pairMap;
    uint8_t flags;
    PathPortal* pair;
    uint32_t trapezoidCount;
    PathTrapezoid** trapezoids;
};

struct PathMap {
    uint32_t propIndex;
    uint32_t layer;
    void* storage;
    uint32_t seedCount;
    Coord2f* seeds;
    uint32_t trapezoidCount;
    PathTrapezoid* trapezoids;
    uint32_t sinkNodeCount;
    PathQueryNode* sinkNodes;
    uint32_t xNodeCount;
    PathQueryNode* xNodes;
    uint32_t yNodeCount;
    PathQueryNode* yNodes;
    uint32_t portalRefCount;
    PathTrapezoid** portalRefs;
    uint32_t portalCount;
    PathPortal* portals;
    PathQueryNode* root;
};

struct PathObstacle {
    float x, y, radius;
};

struct PathObstacleCell {
    uint32_t count;
    const PathObstacle* first;
};

struct PathObstacleGrid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<PathObstacleCell> cells;
    std::vector<PathObstacle> circles;
};

struct PathPropEntry {
    uint32_t key;
    uint32_t map;
};

struct PathStaticData {
    uint32_t refCount = 0;
    uint32_t guid[4] = {};
    std::vector<PathMap> map;
    PathObstacleGrid obstacles;
    std::vector<PathPropEntry> propEntries;
    std::vector<Coord2f> startPoints;
    uint32_t totalTrapezoids = 0;
    uint32_t checksumMismatch = 0;

    ~PathStaticData();
};

namespace IPath {
struct PathNode {
    uint32_t closed;
    float cost;
    CPriorityFloat link;
    PathPoint entry;
    PathNode* parent;
    PathNode* next;
};
}  // namespace IPath

// {segment start, vector, map on the far side, trapezoid there}.
struct PathCrossing {
    float x, y, dx, dy;
    uint32_t map;
    PathTrapezoid* trapezoid;
};

struct PathState {
    PathStaticData* staticData = nullptr;
    std::vector<uint32_t> mapFlags;
    std::vector<IPath::PathNode*> nodeSlots;
    // Visited marks of the buffered point location, by node id.
    std::vector<uint32_t> nodeCacheMark;
    uint32_t nodeCacheStamp = 0;
    TPriQueueDeclare<IPath::PathNode, CPriorityFloat, &IPath::PathNode::link> openQueue;
    std::vector<IPath::PathNode*> nodePool;
    std::vector<IPath::PathNode*> allocated;
    std::vector<PathCrossing> crossings;
    std::vector<const PathQueryNode*> stack;
    std::vector<uint8_t> trapezoidBytes;
    uint32_t totalNodeIds = 0;
    HGrModel debugModel = nullptr;

    ~PathState();
};

// Stored node index to node; null for none or an index out of range.
PathQueryNode* PathNodeFromIndex(PathMap* map, uint32_t index, bool* bad);

// The map's hooks, with their defaults.
uint32_t PathHookMapId();
MathRect PathHookRect();
uint32_t PathHookPlayback();
float PathHookAltitude(float x, float y, float radius);
