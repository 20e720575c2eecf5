// The walls of a path map, as the debug model shows them.
#include "engine/map/path/pathint.h"

namespace {

struct Walls {
    std::vector<PathWallSegment>* out;
    void Add(Coord2f a, Coord2f b) {
        if (a.x != b.x || a.y != b.y)
            out->push_back({a, b});
    }
    void Flat(float x0, float x1, float y) {
        if (x0 != x1)
            out->push_back({{x0, y}, {x1, y}});
    }
};

uint32_t Count(PathTrapezoid* const* n) {
    return (n[0] ? 1u : 0u) + (n[1] ? 1u : 0u);
}

}  // namespace

void PathDebugWallSegments(const PathState* path, uint32_t mapIndex, std::vector<PathWallSegment>* out) {
    out->clear();
    if (mapIndex >= path->staticData->map.size())
        return;
    const PathMap& map = path->staticData->map[mapIndex];
    Walls w{out};
    for (uint32_t i = 0; i < map.trapezoidCount; i++) {
        const PathTrapezoid& t = map.trapezoids[i];
        const Coord2f tl = {t.topLeftX, t.yTop}, tr = {t.topRightX, t.yTop};
        const Coord2f bl = {t.bottomLeftX, t.yBottom}, br = {t.bottomRightX, t.yBottom};
        const bool portals = t.portalLeft != PATH_NO_PORTAL && t.portalRight != PATH_NO_PORTAL;
        if (t.portalLeft == PATH_NO_PORTAL)
            w.Add(tl, bl);
        if (t.portalRight == PATH_NO_PORTAL)
            w.Add(tr, br);
        if (!Count(t.above)) {
            if (tl.x != tr.x)
                w.Add(tl, tr);
            else if (portals)
                w.Add(bl, br);
        }
        if (!Count(t.below)) {
            if (bl.x != br.x)
                w.Add(br, bl);
            else if (portals)
                w.Add(tr, tl);
        }
        const float y = t.yTop;
        if (Count(t.above) == 1) {
            const PathTrapezoid* n = t.above[0] ? t.above[0] : t.above[1];
            if (Count(n->below) < 2) {
                w.Flat(t.topLeftX, n->bottomLeftX, y);
                w.Flat(t.topRightX, n->bottomRightX, y);
            } else if (n->below[0] == &t) {
                w.Flat(t.topLeftX, n->bottomLeftX, y);
                w.Flat(t.topRightX, n->below[1]->topLeftX, y);
            } else {
                w.Flat(t.topRightX, n->bottomRightX, y);
            }
        } else if (Count(t.above) == 2) {
            const PathTrapezoid* n0 = t.above[0];
            const PathTrapezoid* n1 = t.above[1];
            w.Flat(t.topLeftX, n0->bottomLeftX, y);
            w.Flat(n0->bottomRightX, n1->bottomLeftX, y);
            w.Flat(t.topRightX, n1->below[1] ? n1->below[1]->topLeftX : n1->bottomRightX, y);
        }
    }
}
