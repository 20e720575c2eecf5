// The sphere tree over the planes' centres and the gather through it.
#include <cmath>

#include "base/rtl/log.h"
#include "engine/map/occluders/occluders.h"

namespace {

float Distance2(const Coord3f& a, const Coord3f& b) {
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Walks down until a node has a free slot. Where both are taken, the plane goes below the nearer
// of the two (slot 1 on a tie) and that slot's radius grows to reach it. So radius[slot] is at
// least the distance from plane[slot]'s centre to each centre below it, which the pruning in
// Gather relies on.
void Insert(OccluderNode* node, OccluderPlane* plane) {
    for (;;) {
        if (!node->plane[0]) {
            node->plane[0] = plane;
            return;
        }
        if (!node->plane[1]) {
            node->plane[1] = plane;
            return;
        }
        float d0 = Distance2(plane->centre, node->plane[0]->centre);
        float d1 = Distance2(plane->centre, node->plane[1]->centre);
        int slot = d0 < d1 ? 0 : 1;
        // Exact radii: the tree prunes by them, and a short radius would lose
        // planes that lie in range.
        float distance = std::sqrt(slot ? d1 : d0);
        if (distance > node->radius[slot])
            node->radius[slot] = distance;
        if (!node->child[slot])
            node->child[slot] = new OccluderNode();
        node = node->child[slot];
    }
}

void Rebuild(Occluders* occluders) {
    OccludersFreeTree(occluders->root);
    // The root is made even when there are no planes, since Gather reads its node without a null
    // test.
    occluders->root = new OccluderNode();
    for (OccluderPlane* plane : occluders->planes)
        Insert(occluders->root, plane);
    occluders->rebuild = false;
}

void Gather(const OccluderNode* node, const Coord3f& view, std::vector<const OccluderPlane*>* planes) {
    // Squared distances against the squared range: an approximate root
    // would drop planes at the range's edge and let the pruning cut off
    // planes in range.
    constexpr float RANGE2 = OCCLUDERS_RANGE * OCCLUDERS_RANGE;
    for (int slot = 0; slot < 2; ++slot) {
        const OccluderPlane* plane = node->plane[slot];
        if (!plane)
            continue;
        float d2 = Distance2(plane->centre, view);
        if (d2 <= RANGE2)
            planes->push_back(plane);
        // A centre below this slot is at least the distance minus the radius away from the view,
        // so the branch is skipped once that exceeds the range. At a distance of 25000, a radius
        // of 4000 skips it (25000 > 24000) and one of 6000 searches it. The plane itself being out
        // of range does not rule out those below it.
        if (node->child[slot] && std::sqrt(d2) <= OCCLUDERS_RANGE + node->radius[slot])
            Gather(node->child[slot], view, planes);
    }
}

}  // namespace

// Frees the nodes, children first, but not the planes: Rebuild inserts the same ones again.
void OccludersFreeTree(OccluderNode* node) {
    if (!node)
        return;
    OccludersFreeTree(node->child[0]);
    OccludersFreeTree(node->child[1]);
    delete node;
}

uint32_t OccludersGatherPlanes(Occluders* occluders, const Coord3f& view, std::vector<const OccluderPlane*>* planes) {
    // Cleared before the null test, so that null occluders also leave an empty result.
    planes->clear();
    if (!occluders)
        return 0;
    if (occluders->rebuild)
        Rebuild(occluders);
    Gather(occluders->root, view, planes);
    return (uint32_t)planes->size();
}

uint32_t OccludersGather(Occluders* occluders, const Coord3f& view, std::vector<Coord3f>* points) {
    std::vector<const OccluderPlane*> planes;
    OccludersGatherPlanes(occluders, view, &planes);
    points->clear();
    for (const OccluderPlane* plane : planes)
        points->insert(points->end(), plane->points.begin(), plane->points.end());
    return (uint32_t)planes.size();
}

void OccludersRender(Occluders*, std::vector<HGrModel>*) {}

void OccludersShow(Occluders*) {
    LogMsg(LOG_NOTE, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
