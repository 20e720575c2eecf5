// The build side of the path maps: wall segments of one path map, cut where
// they meet so that the trapezoidal decomposition only sees pieces that never
// cross.
#pragma once

#include <cstdint>
#include <deque>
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
