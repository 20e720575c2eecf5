// The profile of the displayed surface under a line on the ground: the
// points where the line crosses the edges of the drawn triangles, chunk by
// chunk, from its start to its end.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnmeshwalk.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"
#include "engine/services/partition.h"

namespace {

TArray<Coord3f> s_line;

constexpr uint32_t TRN_LINE_STEPS = 1000;
constexpr float TRN_LINE_THIN = 0.1f;
constexpr float TRN_LINE_END_SQ = 10.0f;
constexpr float TRN_LINE_COINCIDE = 0.0001f;

enum StepResult : uint32_t {
    STEP_DONE,  // the line ended, or left the chunk
    STEP_ON,
    STEP_FAIL,  // an edge of no length: the mesh is not what it should be
};

// A crossing of a triangle edge: the ranges of the line's parameter t and
// the edge's s at both ends of it (one point unless the two run together).
struct Crossing {
    float tLo, tHi;
    float sAtLo, sAtHi;
};

struct LineState {
    float x0, y0, x1, y1;  // the chunk square
    Coord2f p;
    Coord2f r;  // what remains of the line from p
    const TerrainInstance* terrain;
    const TerrainChunk* chunk;
    const ChunkBox* map;
    uint32_t box;
    uint32_t node;

    float H(int32_t x, int32_t y) const {
        return terrain->mapMgr.heights.At(CHUNK_SIZE * chunk->coord.x + (uint32_t)x,
                                          CHUNK_SIZE * chunk->coord.y + (uint32_t)y);
    }
};

// The node's corners in cells of the chunk.
void NodeCorners(uint32_t box, uint32_t node, TrnCellPoint out[3]) {
    const TrnTableBox& b = g_trnBoxes[box];
    const TrnTableNode& n = g_trnNodes[node];
    const uint32_t verts[3] = {n.apex, n.b, n.c};
    for (uint32_t k = 0; k < 3; ++k) {
        out[k].x = b.x + g_trnVerts[verts[k]].x * b.size / 32;
        out[k].y = b.y + g_trnVerts[verts[k]].y * b.size / 32;
    }
}

bool NodeSplit(const ChunkBox* map, uint32_t box, uint32_t node) {
    const TrnTableBox& b = g_trnBoxes[box];
    uint32_t splittable = 2u * b.size * b.size - 2u;
    return node < splittable && TrnTriPresent(map, b.bitOffset, 2 * node + 2) &&
           TrnTriPresent(map, b.bitOffset, 2 * node + 3);
}

// Boundary included, whichever way the corners turn. (px, py) in units
// from the chunk's top-left corner, y growing downward as the rows do.
bool HoldsPoint(const TrnCellPoint c[3], float px, float py) {
    float s[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const TrnCellPoint& a = c[k];
        const TrnCellPoint& b = c[(k + 1) % 3];
        s[k] = XY_DIST * (float)(b.x - a.x) * (py - XY_DIST * (float)a.y) -
               XY_DIST * (float)(b.y - a.y) * (px - XY_DIST * (float)a.x);
    }
    return (s[0] >= 0.0f && s[1] >= 0.0f && s[2] >= 0.0f) || (s[0] <= 0.0f && s[1] <= 0.0f && s[2] <= 0.0f);
}

uint32_t FindBox(const ChunkBox* map, float px, float py) {
    if (!TrnBoxIsSplit(map, 0))
        return 0;
    uint16_t stack[64];
    uint32_t top = 0;
    for (uint16_t b = 1; b <= 4; ++b)
        stack[top++] = b;
    while (top) {
        uint32_t b = stack[--top];
        const TrnTableBox& box = g_trnBoxes[b];
        float dx = px - XY_DIST * box.x, dy = py - XY_DIST * box.y, side = XY_DIST * box.size;
        if (!(dx >= 0.0f && dx <= side && dy >= 0.0f && dy <= side))
            continue;
        if (b < TRN_SPLIT_BOXES && TrnBoxIsSplit(map, b)) {
            ASSERT(top + 4 <= 64);
            for (uint32_t j = 1; j <= 4; ++j)
                stack[top++] = (uint16_t)(4 * b + j);
            continue;
        }
        return b;
    }
    ASSERTMSG(false, "found");
    return 0;
}

uint32_t FindNode(const ChunkBox* map, uint32_t box, float px, float py) {
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 1;
    stack[top++] = 0;
    while (top) {
        uint32_t t = stack[--top];
        TrnCellPoint c[3];
        NodeCorners(box, t, c);
        if (!HoldsPoint(c, px, py))
            continue;
        if (!NodeSplit(map, box, t))
            return t;
        ASSERT(top + 2 <= 64);
        stack[top++] = (uint16_t)(2 * t + 3);
        stack[top++] = (uint16_t)(2 * t + 2);
    }
    return 0;
}

void Locate(LineState* s, uint32_t* box, uint32_t* node) {
    float px = std::fmin(std::fmax(s->p.x - s->x0, 0.0f), CHUNK_EXTENT);
    float py = std::fmin(std::fmax(s->y1 - s->p.y, 0.0f), CHUNK_EXTENT);
    *box = FindBox(s->map, px, py);
    *node = FindNode(s->map, *box, px, py);
}

double Cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Where the line p + t r (0 <= t <= 1) meets the edge w + s e (0 <= s <= 1).
// Worked in double, with a slack of what the float positions may be off by
// (a few units in the last place of the coordinates: far from the origin
// more than 0.0001): a line that runs along an edge, or through a vertex,
// must not slip past it.
StepResult EdgeCrossing(const Coord2f& p, const Coord2f& r, const Coord3f& w, const Coord3f& e, bool* met,
                        Crossing* out) {
    *met = false;
    if (e.x == 0.0f && e.y == 0.0f)
        return STEP_FAIL;
    const double ex = e.x, ey = e.y, rx = r.x, ry = r.y;
    const double qx = (double)p.x - w.x, qy = (double)p.y - w.y;
    const double scale =
        std::fmax(std::fmax(std::fabs(p.x), std::fabs(p.y)), std::fmax(std::fabs(w.x), std::fabs(w.y)));
    const double eps = TRN_LINE_COINCIDE + 8.0 * FLT_EPSILON * scale;
    const double el = std::sqrt(ex * ex + ey * ey), rl = std::sqrt(rx * rx + ry * ry);
    const double c = ex * ry - ey * rx;
    // Parallel when the line comes no nearer the edge's line than that
    // slack over its whole length.
    if (std::fabs(c) > eps * el) {
        const double sl = eps / el, tl = eps / rl;
        double s = Cross(qx, qy, rx, ry) / c;
        double t = Cross(qx, qy, ex, ey) / c;
        if (s >= -sl && s <= 1.0 + sl && t >= -tl && t <= 1.0 + tl) {
            s = std::clamp(s, 0.0, 1.0);
            t = std::clamp(t, 0.0, 1.0);
            *out = {(float)t, (float)t, (float)s, (float)s};
            *met = true;
        }
        return STEP_ON;
    }
    // They cross only where they run together. Measured along the axis in
    // which the edge is not vertical.
    bool alongX = ex != 0.0;
    if (alongX) {
        double y = w.y + ((double)p.x - w.x) * ey / ex;
        if (!(std::fabs(p.y - y) < eps))
            return STEP_ON;
    } else if (!(std::fabs(qx) < eps)) {
        return STEP_ON;
    }
    double ew = alongX ? ex : ey, rw = alongX ? rx : ry;
    double wa = alongX ? w.x : w.y, pa = alongX ? p.x : p.y;
    if (rw == 0.0)
        return STEP_ON;
    // The overlap of both in the axis, then each end in both parameters.
    double lo = std::fmax(std::fmin(wa, wa + ew), std::fmin(pa, pa + rw));
    double hi = std::fmin(std::fmax(wa, wa + ew), std::fmax(pa, pa + rw));
    if (!(lo <= hi))
        return STEP_ON;
    double tA = (lo - pa) / rw, tB = (hi - pa) / rw;
    double sA = (lo - wa) / ew, sB = (hi - wa) / ew;
    if (tA <= tB)
        *out = {(float)tA, (float)tB, (float)sA, (float)sB};
    else
        *out = {(float)tB, (float)tA, (float)sB, (float)sA};
    *met = true;
    return STEP_ON;
}

Coord3f OnEdge(const Coord3f& w, const Coord3f& e, float s) {
    return {w.x + s * e.x, w.y + s * e.y, w.z + s * e.z};
}

StepResult Step(LineState* s) {
    TrnCellPoint c[3];
    NodeCorners(s->box, s->node, c);
    Coord3f w[3];
    for (uint32_t k = 0; k < 3; ++k)
        w[k] = {s->chunk->origin.x + XY_DIST * (float)c[k].x, s->chunk->origin.y - XY_DIST * (float)c[k].y,
                s->H(c[k].x, c[k].y)};
    Coord3f e[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const Coord3f& a = w[k];
        const Coord3f& b = w[(k + 1) % 3];
        e[k] = {b.x - a.x, b.y - a.y, b.z - a.z};
    }
    Crossing cross[3];
    int entry = -1, exit = -1;
    for (int k = 2; k >= 0; --k) {
        bool met;
        if (EdgeCrossing(s->p, s->r, w[k], e[k], &met, &cross[k]) == STEP_FAIL)
            return STEP_FAIL;
        if (!met)
            continue;
        if (entry < 0 || cross[k].tLo < cross[entry].tLo)
            entry = k;
        if (exit < 0 || cross[k].tHi > cross[exit].tHi)
            exit = k;
    }
    if (entry < 0) {
        // The line ends inside the triangle.
        Coord3f n = {e[0].y * e[1].z - e[0].z * e[1].y, e[0].z * e[1].x - e[0].x * e[1].z,
                     e[0].x * e[1].y - e[0].y * e[1].x};
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / len, n.y / len, n.z / len};
        Coord2f q = {s->p.x + s->r.x, s->p.y + s->r.y};
        float z = (n.x * w[0].x + n.y * w[0].y + n.z * w[0].z - n.x * q.x - n.y * q.y) / n.z;
        s_line.Add({q.x, q.y, z});
        s->r = {0.0f, 0.0f};
        return STEP_DONE;
    }
    s_line.Add(OnEdge(w[entry], e[entry], cross[entry].sAtLo));
    Coord3f out = OnEdge(w[exit], e[exit], cross[exit].sAtHi);
    // From a point on the triangle's edge (where the line enters a chunk,
    // or along an edge the line runs on) the exit lies further on: a vertex
    // of its own, which the next step, starting past it, would not give.
    if (cross[exit].tHi > cross[entry].tLo)
        s_line.Add(out);
    float tExit = cross[exit].tHi;
    s->p = {out.x, out.y};
    s->r = {(1.0f - tExit) * s->r.x, (1.0f - tExit) * s->r.y};
    // One unit on, into the next triangle.
    float k = MathFastRSqrt(s->r.x * s->r.x + s->r.y * s->r.y);
    Coord2f unit = {s->r.x * k, s->r.y * k};
    if (std::isfinite(unit.x) && std::isfinite(unit.y)) {
        s->p = {s->p.x + unit.x, s->p.y + unit.y};
        s->r = {s->r.x - unit.x, s->r.y - unit.y};
    }
    if (s->p.x > s->x1 || s->p.x < s->x0 || s->p.y > s->y1 || s->p.y < s->y0)
        return STEP_DONE;
    uint32_t box, node;
    Locate(s, &box, &node);
    if (tExit >= 0.0f && (box != s->box || node != s->node)) {
        s->box = box;
        s->node = node;
        return STEP_ON;
    }
    // Still in this triangle: the line left the last one where it came in
    // (on a chunk's edge). It goes on from here, to its exit or its end.
    return STEP_ON;
}

// The chunk's part of the line; false when the walk cannot be trusted.
bool WalkChunk(TerrainInstance* terrain, TerrainChunk* chunk, const GridWalker& walker) {
    LineState s = {};
    s.x0 = chunk->origin.x;
    s.y0 = chunk->origin.y - CHUNK_EXTENT;
    s.x1 = chunk->origin.x + CHUNK_EXTENT;
    s.y1 = chunk->origin.y;
    s.p = walker.m_pos;
    s.r = {walker.m_dir.x * walker.m_remaining, walker.m_dir.y * walker.m_remaining};
    s.terrain = terrain;
    s.chunk = chunk;
    s.map = chunk->activeBoxMap;
    Locate(&s, &s.box, &s.node);
    for (uint32_t loop = 0; s.r.x * s.r.x + s.r.y * s.r.y >= TRN_LINE_END_SQ; ++loop) {
        if (loop >= TRN_LINE_STEPS) {
            LogMsg(LOG_WARNING, "Terrain: the line walk did not end in chunk (%u, %u)", chunk->coord.x,
                   chunk->coord.y);
            return false;
        }
        StepResult result = Step(&s);
        if (result == STEP_FAIL) {
            LogMsg(LOG_WARNING, "Terrain: the line met an edge of no length in chunk (%u, %u)", chunk->coord.x,
                   chunk->coord.y);
            return false;
        }
        if (result == STEP_DONE)
            break;
    }
    return true;
}

bool LineWalk(TerrainInstance* terrain, const Coord2f& p0, const Coord2f& p1) {
    const MathRect grid = TrnChunkGridRect(terrain);
    double ta, tb;
    if (!TrnClipLine(grid, p0.x, p0.y, p1.x, p1.y, &ta, &tb))
        return false;
    // Only the part over the map is walked.
    auto at = [&](double s) {
        return Coord2f{(float)(p0.x + s * ((double)p1.x - p0.x)), (float)(p0.y + s * ((double)p1.y - p0.y))};
    };
    GridWalker walker;
    GridWalkerInit(&walker, grid, terrain->gridDims.x, terrain->gridDims.y);
    if (!GridWalkerStart(&walker, ta > 0.0 ? at(ta) : p0, tb < 1.0 ? at(tb) : p1))
        return false;
    float z0 = 0.0f;
    TrnQueryMeshAltitude(terrain, {walker.m_pos.x, walker.m_pos.y, 0.0f}, &z0);
    s_line.SetCount(0);
    s_line.Add({walker.m_pos.x, walker.m_pos.y, z0});
    TrnTablesBuild();
    TrnStackAlloc(0);
    bool ok = true;
    do {
        Coord2u coord = {(uint32_t)walker.m_cx, (uint32_t)walker.m_cy};
        ASSERTMSG(coord.x < terrain->chunkMgr.m_gridDims.x, "coord.x < m_gridDims.x");
        ASSERTMSG(coord.y < terrain->chunkMgr.m_gridDims.y, "coord.y < m_gridDims.y");
        TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
        if (!chunk)
            continue;
        TrnChunkEnsureTriangulated(terrain, chunk, 3);
        // A chunk the work could not build is not drawn: nothing to follow.
        chunk = TrnChunkGet(&terrain->chunkMgr, coord);
        if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT) || !chunk->activeBoxMap)
            continue;
        ok = WalkChunk(terrain, chunk, walker);
    } while (ok && GridWalkerStep(&walker));
    TrnStackFree(0);
    return ok;
}

}  // namespace

uint32_t TrnQueryLine(TerrainInstance* terrain, const Coord2f& p0, const Coord2f& p1, TArray<Coord3f>* lineVertices) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERTMSG(lineVertices, "lineVertices");
    uint32_t result = 0;
    bool finite = std::isfinite(p0.x) && std::isfinite(p0.y) && std::isfinite(p1.x) && std::isfinite(p1.y);
    if (finite && LineWalk(terrain, p0, p1)) {
        uint32_t n = s_line.Count();
        for (uint32_t i = 0; i < n; ++i) {
            const Coord3f& v = s_line[i];
            if (n > 2 && i + 1 < n) {
                const Coord3f& next = s_line[i + 1];
                if (!(std::fabs(v.x - next.x) > TRN_LINE_THIN || std::fabs(v.y - next.y) > TRN_LINE_THIN ||
                      std::fabs(v.z - next.z) > TRN_LINE_THIN))
                    continue;
            }
            lineVertices->Add(v);
        }
        result = 1;
    }
    if (lineVertices->Count() < 2) {
        lineVertices->SetCount(0);
        lineVertices->Add({p0.x, p0.y, 0.0f});
        lineVertices->Add({p1.x, p1.y, 0.0f});
    }
    return result;
}

void TrnLineFree() {
    s_line.Destroy();
}
