// The walls of a path map and the debug model that shows them with the
// obstacle circles.
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtransform.h"
#include "engine/map/path/pathint.h"

namespace {

// Turns a path map's trapezoids into wall segments and shows map 0's walls, together with the
// obstacle circles, as one debug model. PathDebugWallSegments gathers the edges through which no
// portal or neighbour leads, and the helper here drops those of zero length. PathSetDebugModel
// raises each wall to a vertical quad, batches the quads into geosets, adds the cylinders and
// keeps the resulting model in the PathState. The debugModel handle is the state they share: null
// means nothing is shown, and the remaining functions go by it.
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

// Borders between trapezoids are handled from the lower one through t.above, so a step between two
// neighbours is not written again from the upper one. A map index out of range leaves out empty.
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
        // A top that narrows to a point has no edge to add; if both sides are portals, and so were
        // skipped above, the bottom edge is added instead.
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
            // With t's top from 0 to 10 under a bottom from -5 to 10, the stretch from -5 to 0
            // becomes a wall and the matching right corners add nothing.
            const PathTrapezoid* n = t.above[0] ? t.above[0] : t.above[1];
            if (Count(n->below) < 2) {
                w.Flat(t.topLeftX, n->bottomLeftX, y);
                w.Flat(t.topRightX, n->bottomRightX, y);
            } else if (n->below[0] == &t) {
                w.Flat(t.topLeftX, n->bottomLeftX, y);
                // The neighbour rests on two trapezoids and t is the left one, so the wall on the
                // right ends at the sibling's left corner.
                w.Flat(t.topRightX, n->below[1]->topLeftX, y);
            } else {
                // The gap on the left is written when the left sibling is handled.
                w.Flat(t.topRightX, n->bottomRightX, y);
            }
        } else if (Count(t.above) == 2) {
            const PathTrapezoid* n0 = t.above[0];
            const PathTrapezoid* n1 = t.above[1];
            w.Flat(t.topLeftX, n0->bottomLeftX, y);
            // The wall between the two upper neighbours, where t's top meets neither.
            w.Flat(n0->bottomRightX, n1->bottomLeftX, y);
            w.Flat(t.topRightX, n1->below[1] ? n1->below[1]->topLeftX : n1->bottomRightX, y);
        }
    }
}

namespace {

// Indices are 16 bits wide. A flush comes at 60006 indices at the latest, which is 10001 quads or
// 40004 vertices, so base stays below 65536.
constexpr uint32_t DEBUG_INDEX_LIMIT = 60000;
constexpr float WALL_HALF = 100.0f;

struct Geometry {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
};

// A geometry becomes a geoset of its own once it holds enough indices.
void Flush(Geometry& g, HGrMaterial material, std::vector<HGrGeometry>* parts,
           std::vector<HGrMaterial>* materials) {
    if (g.indices.empty())
        return;
    HGrGeoset geoset = GrGeosetCreate((uint32_t)(g.vertices.size() / 3), GR_FVF_POSITION, g.vertices.data(),
                                      (uint32_t)g.indices.size(), g.indices.data(), 0);
    if (geoset) {
        parts->push_back(geoset);
        materials->push_back(material);
    }
    // Cleared even when no geoset was created, because the next quad counts its base from an empty
    // vertex list.
    g.vertices.clear();
    g.indices.clear();
}

// The caller owns the returned handle and has to close it.
HGrMaterial SolidMaterial(uint32_t colour) {
    HGrTexture texture = GrTextureCreateSolid(colour);
    const uint32_t op = 0, flags = 0;
    const int32_t set = 0, transform = -1;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, &set, &transform, 0, 0);
    HandleClose(texture);
    return material;
}

}  // namespace

void PathSetDebugModel(PathState* path, uint32_t show, uint32_t colour) {
    if (!show) {
        if (path->debugModel)
            HandleClose(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    if (path->staticData->map.empty())
        return;
    HGrMaterial material = SolidMaterial(colour);
    if (!material)
        return;
    // An existing model only changes its material; the walls and circles are not collected again.
    if (path->debugModel) {
        GrModelSetMaterial(path->debugModel, material);
        HandleClose(material);
        return;
    }
    std::vector<HGrGeometry> parts;
    std::vector<HGrMaterial> materials;
    std::vector<PathWallSegment> walls;
    PathDebugWallSegments(path, 0, &walls);
    Geometry g;
    for (const PathWallSegment& w : walls) {
        const float za = PathHookAltitude(w.a.x, w.a.y, 10), zb = PathHookAltitude(w.b.x, w.b.y, 10);
        const uint16_t base = (uint16_t)(g.vertices.size() / 3);
        const float quad[12] = {w.a.x, w.a.y, za + WALL_HALF, w.a.x, w.a.y, za - WALL_HALF,
                                w.b.x, w.b.y, zb - WALL_HALF, w.b.x, w.b.y, zb + WALL_HALF};
        g.vertices.insert(g.vertices.end(), quad, quad + 12);
        const uint16_t tris[6] = {base, (uint16_t)(base + 1), (uint16_t)(base + 2),
                                  base, (uint16_t)(base + 2), (uint16_t)(base + 3)};
        g.indices.insert(g.indices.end(), tris, tris + 6);
        if (g.indices.size() > DEBUG_INDEX_LIMIT)
            Flush(g, material, &parts, &materials);
    }
    Flush(g, material, &parts, &materials);
    for (const PathObstacle& c : path->staticData->obstacles.circles) {
        const float z = PathHookAltitude(c.x, c.y, 10);
        const float range[2] = {z - WALL_HALF, z};
        HGrGeoset cylinder = GrBuildCylinder({c.x, c.y, z}, c.radius, range, 16);
        if (cylinder) {
            parts.push_back(cylinder);
            // The same handle is listed once per part without a further reference, hence the
            // single close at the end.
            materials.push_back(material);
        }
    }
    if (!parts.empty()) {
        path->debugModel = GrModelCreate((uint32_t)parts.size(), parts.data(), materials.data(), nullptr, nullptr);
        if (path->debugModel) {
            GrTransformPush(2);
            GrTransformIdentity(2);
            GrModelSetTransform(path->debugModel, 0);
            GrTransformPop(2, 1);
        }
    }
    for (HGrGeometry part : parts)
        HandleClose(part);
    HandleClose(material);
}

// Goes by the handle, so after a build that gave no model the next toggle tries to build again.
void PathToggleDebugModel(PathState* path, uint32_t colour) {
    PathSetDebugModel(path, path->debugModel ? 0 : 1, colour);
}

void PathAddDebugModel(const PathState* path, std::vector<HGrModel>* models) {
    if (path->debugModel)
        models->push_back(path->debugModel);
}

// The handle still belongs to path, and hiding the model closes it; null while nothing is shown.
HGrModel PathGetDebugModel(const PathState* path) {
    return path->debugModel;
}
