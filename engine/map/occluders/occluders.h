// Occluder polygons of a map: large opaque faces whose points the graphics
// core culls against. A sphere tree over their centres finds those near the
// eye.
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/rtlmath.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mapobjects.h"

inline constexpr uint32_t OCCLUDERS_SIGNATURE = 0x46554342;
inline constexpr uint32_t OCCLUDERS_VERSION = 1;
inline constexpr float OCCLUDERS_RANGE = 20000.0f;
// Fewer points make no face.
inline constexpr uint32_t OCCLUDER_MIN_POINTS = 3;

struct OccluderPlane {
    uint32_t id;
    TArray<Coord3f> points{21};
    Coord3f centre;
};

struct OccluderNode {
    OccluderPlane* plane[2] = {nullptr, nullptr};
    float radius[2] = {0.0f, 0.0f};
    OccluderNode* child[2] = {nullptr, nullptr};
};

struct Occluders {
    TArray<OccluderPlane*> planes{64};
    OccluderNode* root = nullptr;
    bool rebuild = true;
};

void OccludersFreeTree(OccluderNode* node);

// Adds a plane (at least three points); the tree is rebuilt on the next gather.
void OccludersAdd(Occluders* occluders, uint32_t id, uint32_t count, const Coord3f* points);
// The planes whose centre lies within 20000 units of the view position, in
// the tree's order; their points go to `points` in order, one plane after
// the other. Answers the number of planes.
uint32_t OccludersGatherPlanes(Occluders* occluders, const Coord3f& view, std::vector<const OccluderPlane*>* planes);
uint32_t OccludersGather(Occluders* occluders, const Coord3f& view, std::vector<Coord3f>* points);
// Appends nothing: occluder planes show only in development builds.
void OccludersRender(Occluders* occluders, std::vector<HGrModel>* models);
void OccludersShow(Occluders* occluders);
