// Map 0's walls from the terrain: the slopes the start points reach, traced
// into outlines and simplified; and the path tile map.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "base/rtl/fifo.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathint.h"

namespace {

// Side of a grid cell, of a terrain sample step and of a path tile, in world units. Classify
// writes the same length as a literal 96 in its edge vectors, so the two must change together.
constexpr double CELL = 96.0;
// Beyond this many triangles the terrain is not one a map can carry.
constexpr uint64_t MAX_TRIANGLES = 1ull << 26;
constexpr float SHORTCUT_DIST2 = 18496.0f;  // 136 units
// Limit on the summed distances of the vertices one chord skips. Three vertices 110 units off each
// pass the 136 unit test, but their 330 together refuse the chord.
constexpr float SHORTCUT_SUM = 300.0f;
constexpr uint32_t SHORTCUT_MISSES = 7;

// Angles in radians. Above walk a triangle is steep, above block it is closed, and step is the
// difference in slope below which the flood may enter a steep one.
struct Thresholds {
    float walk, block, step;
};

Thresholds ForStyle(uint32_t style) {
    // These are 30, 35 and 15 degrees, against 40, 45 and 10 for the other styles. A slope of 32
    // degrees is therefore steep for style 0 and plain ground for style 2.
    if (style < 2)
        return {0.5235988f, 0.6108653f, 0.2617994f};
    return {0.69813174f, 0.7853982f, 0.17453294f};
}

// Rounds as the map data does, within the range it can hold.
float RoundCoord(float v) {
    if (v >= -0x001FFFFF && v <= 0x001FFFFF)
        return (float)MathRound(v);
    return std::nearbyint(v);
}

// Angle between a triangle and the horizontal, from the cross product of two of its edges.
// Classify passes the edges in an order that makes nz negative, so negating it gives 0 for level
// ground.
float SlopeAngle(float dx0, float dy0, float dz0, float dx1, float dy1, float dz1) {
    const float nx = dy0 * dz1 - dz0 * dy1;
    const float ny = dz0 * dx1 - dx0 * dz1;
    const float nz = dx0 * dy1 - dy0 * dx1;
    float len2 = nx * nx + ny * ny + nz * nz;
    if (!(len2 > 0) || !std::isfinite(len2))
        return NAN;
    MathFastRSqrt(&len2);
    // The fast root can land a hair past 1 on flat ground.
    return std::acos(std::clamp(-nz * len2, -1.0f, 1.0f));
}

// Addresses the triangles of a grid. The diagonal runs from a cell's top right to its bottom left
// corner; half 0 is the upper left triangle, half 1 the lower right one. With 10 columns, column
// 3, row 2, half 1 is 2 * 20 + 6 + 1 = 47.
struct Flood {
    const PathFloodGrid& g;
    uint32_t rowTris() const { return 2 * g.columns; }
    uint32_t Tri(uint32_t col, uint32_t row, uint32_t half) const { return row * rowTris() + 2 * col + half; }
    // Coordinates are signed because callers probe one cell beyond the grid. Outside counts as not
    // reached.
    bool Reached(int64_t col, int64_t row, uint32_t half) const {
        if (col < 0 || row < 0 || col >= g.columns || row >= g.rows)
            return false;
        return (g.flags[Tri((uint32_t)col, (uint32_t)row, half)] & PATH_FLOOD_REACHED) != 0;
    }
};

// The cells a segment crosses, in order (cell coordinates: column from the
// origin's x, row from its y downwards), clipped to the grid.
template <typename Visit>
void WalkCells(const PathFloodGrid& g, double ax, double ay, double bx, double by, Visit visit) {
    const double u0 = (ax - g.ox) / CELL, v0 = (g.oy - ay) / CELL;
    const double u1 = (bx - g.ox) / CELL, v1 = (g.oy - by) / CELL;
    if (!std::isfinite(u0) || !std::isfinite(v0) || !std::isfinite(u1) || !std::isfinite(v1))
        return;
    // Clip to the grid so that the steps stay bounded.
    double t0 = 0, t1 = 1;
    const double du = u1 - u0, dv = v1 - v0;
    const double lo[2] = {0, 0}, hi[2] = {(double)g.columns, (double)g.rows};
    const double p[2] = {u0, v0}, d[2] = {du, dv};
    // Each axis narrows the part [t0, t1] of the segment that lies inside the grid. An axis
    // without movement has nothing to divide by, so only its fixed position is tested.
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (p[k] < lo[k] || p[k] > hi[k])
                return;
            continue;
        }
        double ta = (lo[k] - p[k]) / d[k], tb = (hi[k] - p[k]) / d[k];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    if (t0 > t1)
        return;
    auto cellOf = [&](double t, int k) {
        // A point on the far border floors to one past the last cell, and the clamp brings it
        // back.
        const double c = std::floor(p[k] + d[k] * t);
        return (int64_t)std::clamp(c, 0.0, hi[k] - 1);
    };
    int64_t cx = cellOf(t0, 0), cy = cellOf(t0, 1);
    const int64_t ex = cellOf(t1, 0), ey = cellOf(t1, 1);
    const int sx = du > 0 ? 1 : -1, sy = dv > 0 ? 1 : -1;
    const double dtx = du != 0 ? std::fabs(1 / du) : INFINITY, dty = dv != 0 ? std::fabs(1 / dv) : INFINITY;
    // tx and ty tell where the segment next leaves its column and its row, measured from its
    // original start and not from t0. From (0.5, 0.5) to (2.5, 1.5) they begin at 0.25 and 0.5,
    // and the walk visits (0,0), (1,0), (1,1) and (2,1).
    double tx = du != 0 ? ((double)(du > 0 ? cx + 1 : cx) - u0) / du : INFINITY;
    double ty = dv != 0 ? ((double)(dv > 0 ? cy + 1 : cy) - v0) / dv : INFINITY;
    // A straight walk enters fewer than columns + rows cells, so the guard matters only when
    // rounding carries the walk past its end cell.
    for (uint64_t guard = (uint64_t)g.columns + g.rows + 2; guard-- > 0;) {
        visit((uint32_t)cx, (uint32_t)cy);
        if (cx == ex && cy == ey)
            return;
        if (tx < ty) {
            cx += sx;
            tx += dtx;
        } else {
            cy += sy;
            ty += dty;
        }
        if (cx < 0 || cy < 0 || cx >= g.columns || cy >= g.rows)
            return;
    }
}

// Opens one cell and marks the 5 by 5 block around it, cut off at the grid's border. The cell must
// lie in the grid.
void MarkCell(PathFloodGrid& g, uint32_t col, uint32_t row) {
    Flood f{g};
    const uint32_t c0 = col >= 2 ? col - 2 : 0, r0 = row >= 2 ? row - 2 : 0;
    const uint32_t c1 = std::min(col + 2, g.columns - 1), r1 = std::min(row + 2, g.rows - 1);
    for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c) {
            g.flags[f.Tri(c, r, 0)] |= PATH_FLOOD_NEAR_PORTAL;
            g.flags[f.Tri(c, r, 1)] |= PATH_FLOOD_NEAR_PORTAL;
        }
    // Plain assignment drops the steep or blocked flag the terrain gave this cell, so the flood
    // can pass here on any slope. The block around it is changed with |= and keeps its flags.
    g.flags[f.Tri(col, row, 0)] = PATH_FLOOD_PORTAL | PATH_FLOOD_NEAR_PORTAL;
    g.flags[f.Tri(col, row, 1)] = PATH_FLOOD_PORTAL | PATH_FLOOD_NEAR_PORTAL;
}

// The cell coordinates of a point clamped into the grid.
void ClampedCell(const PathFloodGrid& g, const Coord2f& p, double* u, double* v) {
    // The margin keeps the truncated index at the last cell for a point on or beyond the far
    // border. NaN passes through the clamp, so callers test the results before converting them.
    const double eps = 1e-9;
    *u = std::clamp(((double)p.x - g.ox) / CELL, 0.0, (double)g.columns - eps);
    *v = std::clamp((g.oy - (double)p.y) / CELL, 0.0, (double)g.rows - eps);
}

// Gives each triangle between the samples an angle and its flags. Cell (i, j) spans samples i - 1
// to i and j - 1 to j, because column 0 and row 0 belong to the outer ring. It must run before
// MarkPortalsAndStarts, which overrides flags set here.
void Classify(const PathFloodInputs& in, PathFloodGrid& g) {
    Flood f{g};
    const Thresholds th = ForStyle(in.style);
    const uint32_t w = in.dims.x, h = in.dims.y;
    auto height = [&](uint32_t i, uint32_t j) { return in.heights[(size_t)j * w + i]; };
    for (uint32_t j = 1; j + 1 <= h; ++j)
        for (uint32_t i = 1; i + 1 <= w; ++i) {
            if (i >= w || j >= h)
                continue;
            const float z0 = height(i - 1, j - 1), z1 = height(i, j - 1), z2 = height(i - 1, j), z3 = height(i, j);
            const float corners[2][3] = {{z0, z1, z2}, {z1, z3, z2}};
            // (P2 - P1) x (P0 - P1) and (P2 - P3) x (P1 - P3).
            const float angles[2] = {SlopeAngle(-96, -96, z2 - z1, -96, 0, z0 - z1),
                                     SlopeAngle(-96, 0, z2 - z3, 0, 96, z1 - z3)};
            for (uint32_t half = 0; half < 2; ++half) {
                const float a = angles[half];
                const float* z = corners[half];
                uint32_t flags = 0;
                // With in.flag set, a triangle whose first corner is at zero or above is open
                // whatever its slope. That corner is the upper left one for half 0 and the upper
                // right one for half 1.
                if (in.flag && z[0] >= 0)
                    flags = 0;
                else if ((z[0] > 40 && z[1] > 40 && z[2] > 40) || !(a <= th.block))
                    flags = PATH_FLOOD_BLOCKED;  // a sample that is not a number blocks too
                else if (a > th.walk)
                    flags = PATH_FLOOD_STEEP;
                g.angle[f.Tri(i, j, half)] = a;
                g.flags[f.Tri(i, j, half)] = flags;
            }
        }
    // Column w and row h have no samples on their far side and copy the cells before them. With w
    // = 4, columns 1 to 3 are measured, 4 is a copy, and 0 and 5 are the ring. Columns go first so
    // that the row copy also fills the corner.
    for (uint32_t j = 1; j < h; ++j)
        for (uint32_t half = 0; half < 2; ++half) {
            g.angle[f.Tri(w, j, half)] = g.angle[f.Tri(w - 1, j, half)];
            g.flags[f.Tri(w, j, half)] = g.flags[f.Tri(w - 1, j, half)];
        }
    for (uint32_t t = 0; t < f.rowTris(); ++t) {
        g.angle[(size_t)h * f.rowTris() + t] = g.angle[(size_t)(h - 1) * f.rowTris() + t];
        g.flags[(size_t)h * f.rowTris() + t] = g.flags[(size_t)(h - 1) * f.rowTris() + t];
    }
}

void MarkPortalsAndStarts(const PathFloodInputs& in, PathFloodGrid& g) {
    // Points come in pairs, the two ends of a line; a last point without a partner is left out.
    for (uint32_t k = 0; k + 1 < in.portalPointCount; k += 2) {
        const Coord2f a = in.portalPoints[k], b = in.portalPoints[k + 1];
        WalkCells(g, a.x, a.y, b.x, b.y, [&](uint32_t c, uint32_t r) { MarkCell(g, c, r); });
    }
    for (uint32_t k = 0; k < in.startCount; ++k) {
        double u, v;
        ClampedCell(g, in.starts[k], &u, &v);
        if (std::isfinite(u) && std::isfinite(v))
            MarkCell(g, (uint32_t)u, (uint32_t)v);
    }
    Flood f{g};
    // This runs last so that the ring wins over portal and start cells on the border. FloodFrom
    // steps up and down a row without a range check and relies on the ring being closed.
    for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t c = 0; c < g.columns; ++c)
            if (r == 0 || c == 0 || r + 1 == g.rows || c + 1 == g.columns)
                for (uint32_t half = 0; half < 2; ++half) {
                    g.angle[f.Tri(c, r, half)] = 1.5707964f;
                    g.flags[f.Tri(c, r, half)] = PATH_FLOOD_BLOCKED;
                }
}

// Spreads the reached flag breadth first from the triangle under the start. Flags stay from one
// start to the next, so a start on ground already reached adds nothing.
void FloodFrom(const PathFloodInputs& in, PathFloodGrid& g, const Coord2f& start) {
    Flood f{g};
    double u, v;
    ClampedCell(g, start, &u, &v);
    if (!std::isfinite(u) || !std::isfinite(v))
        return;
    const uint32_t c = (uint32_t)u, r = (uint32_t)v;
    // On the diagonal the two fractions add up to 1. At u = 3.7, v = 2.6 they give 1.3, so the
    // start lies in half 1.
    const uint32_t first = f.Tri(c, r, (u - c) + (v - r) <= 1 ? 0 : 1);
    if (g.flags[first] & PATH_FLOOD_BLOCKED)
        return;
    const float step = ForStyle(in.style).step;
    TFifo<uint32_t> queue;
    queue.Push(first);
    while (queue.Count()) {
        const uint32_t t = queue.Pop();
        // Triangles are flagged when popped, not when pushed, so two neighbours may queue the same
        // one; the second copy is dropped here.
        if (g.flags[t] & PATH_FLOOD_REACHED)
            continue;
        g.flags[t] |= PATH_FLOOD_REACHED;
        const uint32_t row = t / f.rowTris();
        // The blocked ring keeps every neighbour of a reached triangle inside.
        const uint32_t across = (t & 1) ? t + f.rowTris() - 1 : t - f.rowTris() + 1;
        for (uint32_t n : {t - 1, t + 1, across}) {
            if (n / f.rowTris() != row && n != across)
                continue;
            const uint32_t nf = g.flags[n];
            if (nf & (PATH_FLOOD_BLOCKED | PATH_FLOOD_REACHED))
                continue;
            // For style 0 a slope of 32 degrees can be entered from one of 20 but not from one of
            // 10. A refused triangle stays unmarked, so another neighbour may still let it in.
            if ((nf & PATH_FLOOD_STEEP) && !(std::fabs(g.angle[n] - g.angle[t]) < step))
                continue;
            queue.Push(n);
        }
    }
}

// Lattice points are (column, row) cell corners.
struct Lattice {
    int64_t c, r;
    bool operator==(const Lattice&) const = default;
};

// A directed side of a reached triangle, with the reached ground on its right when y points up.
// The fixed direction lets TraceOne chain edges end to start; outer outlines run clockwise and
// holes counterclockwise.
struct Edge {
    Lattice a, b;
    uint32_t tri;
    bool used;
};

// Only a hash: different edges may share a key, so Find compares the end points too.
uint64_t EdgeKey(const Lattice& a, const Lattice& b) {
    return ((uint64_t)(uint32_t)a.c * 0x9E3779B1u) ^ ((uint64_t)(uint32_t)a.r << 21) ^
           ((uint64_t)(uint32_t)b.c << 42) ^ ((uint64_t)(uint32_t)b.r * 0x85EBCA77u);
}

// Find and First hand out pointers into edges, so nothing may be added once tracing has begun;
// growth of the vector would leave them dangling.
struct EdgeTable {
    std::vector<Edge> edges;
    std::unordered_multimap<uint64_t, uint32_t> byEnds;
    size_t next = 0;

    void Add(Lattice a, Lattice b, uint32_t tri) {
        byEnds.emplace(EdgeKey(a, b), (uint32_t)edges.size());
        edges.push_back(Edge{a, b, tri, false});
    }
    Edge* Find(const Lattice& a, const Lattice& b) {
        auto range = byEnds.equal_range(EdgeKey(a, b));
        for (auto it = range.first; it != range.second; ++it) {
            Edge& e = edges[it->second];
            if (!e.used && e.a == a && e.b == b)
                return &e;
        }
        return nullptr;
    }
    // Used edges never become free again, so the cursor only moves forward.
    Edge* First() {
        while (next < edges.size() && edges[next].used)
            ++next;
        return next < edges.size() ? &edges[next] : nullptr;
    }
};

// A side is kept only where the triangle beyond it is not reached. A lone half 0 of cell (3, 2)
// gives (3,2) to (4,2), (4,2) to (3,3) and (3,3) to (3,2), a closed loop.
void CollectEdges(const PathFloodGrid& g, EdgeTable* table) {
    Flood f{g};
    for (uint32_t r = 0; r < g.rows; ++r)
        for (uint32_t c = 0; c < g.columns; ++c) {
            const int64_t C = c, R = r;
            if (f.Reached(C, R, 0)) {
                const uint32_t t = f.Tri(c, r, 0);
                if (!f.Reached(C, R - 1, 1))
                    table->Add({C, R}, {C + 1, R}, t);  // top, rightwards
                if (!f.Reached(C - 1, R, 1))
                    table->Add({C, R + 1}, {C, R}, t);  // left, upwards
                if (!f.Reached(C, R, 1))
                    table->Add({C + 1, R}, {C, R + 1}, t);  // diagonal, downwards
            }
            if (f.Reached(C, R, 1)) {
                const uint32_t t = f.Tri(c, r, 1);
                if (!f.Reached(C + 1, R, 0))
                    table->Add({C + 1, R}, {C + 1, R + 1}, t);  // right, downwards
                if (!f.Reached(C, R + 1, 0))
                    table->Add({C + 1, R + 1}, {C, R + 1}, t);  // bottom, leftwards
                if (!f.Reached(C, R, 0))
                    table->Add({C, R + 1}, {C + 1, R}, t);  // diagonal, upwards
            }
        }
}

// The six triangles around a lattice point counterclockwise (y up) from the
// east, and the point each boundary ray between one and the next leads to.
struct Around {
    int64_t c, r;
    uint32_t half;
};
// There are six because the diagonal splits the upper right and lower left cells at this point,
// while the other two cells touch it with one triangle each.
constexpr Around AROUND[6] = {{0, -1, 1}, {0, -1, 0}, {-1, -1, 1}, {-1, 0, 0}, {-1, 0, 1}, {0, 0, 0}};
constexpr Lattice RAY_AFTER[6] = {{1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 0}};

// Follows one boundary until it would take its first edge again. The outline then ends with a
// repeat of its first vertex, and each vertex carries the flags of the triangle whose edge led to
// it.
bool TraceOne(const PathFloodGrid& g, EdgeTable* table, Edge* first, std::vector<PathFloodVertex>* outline) {
    Flood f{g};
    auto world = [&](const Lattice& p, uint32_t tri) {
        return PathFloodVertex{(float)(g.ox + CELL * (double)p.c), (float)(g.oy - CELL * (double)p.r),
                               g.flags[tri]};
    };
    first->used = true;
    outline->push_back(world(first->a, first->tri));
    Edge* e = first;
    for (;;) {
        outline->push_back(world(e->b, e->tri));
        const Lattice v = e->b;
        int k = -1;
        for (int i = 0; i < 6; ++i) {
            const Around& t = AROUND[i];
            if (v.c + t.c >= 0 && v.r + t.r >= 0 &&
                f.Tri((uint32_t)(v.c + t.c), (uint32_t)(v.r + t.r), t.half) == e->tri)
                k = i;
        }
        if (k < 0)
            return false;
        int last = -1;
        // Turns over reached triangles until the first gap; the boundary leaves along the ray
        // behind the last one. Where two areas touch only in this point, the gap keeps the trace
        // from jumping across.
        for (int step = 0; step < 6; ++step) {
            const int i = (k + step) % 6;
            const Around& t = AROUND[i];
            if (!f.Reached(v.c + t.c, v.r + t.r, t.half))
                break;
            last = i;
        }
        if (last < 0)
            return false;
        const Lattice to{v.c + RAY_AFTER[last].c, v.r + RAY_AFTER[last].r};
        // The whole edge is compared, not just the point, since an outline may pass through its
        // first point more than once.
        if (first->a == v && first->b == to) {
            // The last edge leads to the first vertex.
            (*outline)[0].flags = outline->back().flags;
            return true;
        }
        Edge* n = table->Find(v, to);
        if (!n)
            return false;
        n->used = true;
        e = n;
    }
}

bool OnPortalCell(const PathFloodGrid& g, const PathFloodVertex& a, const PathFloodVertex& b) {
    Flood f{g};
    bool hit = false;
    WalkCells(g, a.x, a.y, b.x, b.y, [&](uint32_t c, uint32_t r) {
        if ((g.flags[f.Tri(c, r, 0)] | g.flags[f.Tri(c, r, 1)]) & PATH_FLOOD_PORTAL)
            hit = true;
    });
    return hit;
}

// Tells whether the chord from a to e may replace the vertices between them. These must lie on it
// or to its left, away from the reached ground, so a cut gives up walkable ground instead of
// adding any. From (0,0) to (192,0), a vertex at (96,96) passes and one at (96,-96) does not.
bool Shortcut(const std::vector<PathFloodVertex>& v, size_t a, size_t e, const PathFloodGrid* grid) {
    const float ex = v[e].x - v[a].x, ey = v[e].y - v[a].y;
    float len2 = ex * ex + ey * ey;
    float inv = 0;
    // In a closed outline a and e can be the same point. inv then stays 0 and distances are
    // measured from that point.
    if (len2 > 0) {
        inv = len2;
        MathFastRecip(&inv);
    }
    float sum = 0;
    bool walked = false;
    for (size_t m = a + 1; m < e; ++m) {
        const float mx = v[m].x - v[a].x, my = v[m].y - v[a].y;
        if (ex * my - ey * mx < 0)
            return false;
        const float t = std::clamp((mx * ex + my * ey) * inv, 0.0f, 1.0f);
        const float dx = mx - t * ex, dy = my - t * ey;
        const float d2 = dx * dx + dy * dy;
        if (d2 > SHORTCUT_DIST2)
            return false;
        sum += std::sqrt(d2);
        if (sum > SHORTCUT_SUM)
            return false;
        // The chord is the same for all skipped vertices, so the grid is walked at most once, and
        // only if one of them lies near a portal or start cell.
        if ((v[m].flags & PATH_FLOOD_NEAR_PORTAL) && grid && !walked) {
            if (OnPortalCell(*grid, v[a], v[e]))
                return false;
            walked = true;
        }
    }
    return true;
}

double Cross(const PathFloodVertex& o, const PathFloodVertex& a, const PathFloodVertex& b) {
    return ((double)a.x - o.x) * ((double)b.y - o.y) - ((double)a.y - o.y) * ((double)b.x - o.x);
}

}  // namespace

// Simplifies in place, chords first and spikes second. The outline must be closed, with its first
// vertex repeated at the end, and comes back empty when less than a triangle is left. A null grid
// turns off the portal test.
void PathFloodSimplify(std::vector<PathFloodVertex>* outline, const PathFloodGrid* grid,
                       std::vector<PathFloodVertex>* shortcuts) {
    std::vector<PathFloodVertex>& v = *outline;
    if (v.size() < 3) {
        v.clear();
        return;
    }
    std::vector<PathFloodVertex> out{v[0]};
    for (size_t a = 0; a + 1 < v.size();) {
        size_t best = 0;
        uint32_t misses = 0;
        // A refused chord does not rule out a longer one, so the search stops only after seven
        // refusals in a row. If 2 passes and 3 to 9 fail, best is 2. Zero can mean none because e
        // starts at 2.
        for (size_t e = a + 2; e < v.size() && misses < SHORTCUT_MISSES; ++e) {
            if (Shortcut(v, a, e, grid)) {
                best = e;
                misses = 0;
            } else {
                ++misses;
            }
        }
        if (!best)
            best = a + 1;
        const PathFloodVertex& n = v[best];
        // A tiny outline can be skipped right back to its first point, and the size test below
        // then drops it. A lone triangle away from portals does so, with distances 96 + 96 = 192.
        if (!(n.x == out.back().x && n.y == out.back().y)) {
            if (out.size() >= 2 && Cross(out[out.size() - 2], out.back(), n) == 0)
                out.back() = n;
            else
                out.push_back(n);
        }
        a = best;
    }
    if (shortcuts)
        *shortcuts = out;
    if (out.size() < 4) {
        v.clear();
        return;
    }
    // Spikes narrower than 60 degrees (45 near a short side) are cut back.
    for (size_t i = 1; i + 1 < out.size(); ++i) {
        PathFloodVertex& s = out[i];
        const PathFloodVertex& p = out[i - 1];
        const PathFloodVertex& q = out[i + 1];
        const float qx = q.x - s.x, qy = q.y - s.y, px = p.x - s.x, py = p.y - s.y;
        const float dot = qx * px + qy * py;
        // A right or wider angle is no spike. A positive product also means that both sides have
        // length, which the divisions below need.
        if (!(dot > 0))
            continue;
        const float lq = qx * qx + qy * qy, lp = px * px + py * py;
        const float c2 = dot * dot / (lq * lp);
        // c2 is the squared cosine. Above 0.75 the angle is under 30 degrees; above 0.5 it is
        // under 45, which counts only if the shorter side is at most 136 units.
        if (!(c2 > 0.75f || (c2 > 0.49999997f && std::min(lp, lq) <= SHORTCUT_DIST2)))
            continue;
        // The nearer neighbour's foot on the line towards the farther one.
        const bool pNear = lp <= lq;
        const float nx = pNear ? px : qx, ny = pNear ? py : qy;
        const float fx = pNear ? qx : px, fy = pNear ? qy : py;
        const float lf = pNear ? lq : lp;
        // With the tip at (0,0), the nearer neighbour at (100,20) and the farther at (400,0), t is
        // 40000 / 160000 = 0.25 and the tip moves to (100,0).
        const float t = (nx * fx + ny * fy) / lf;
        s.x = RoundCoord(s.x + t * fx);
        s.y = RoundCoord(s.y + t * fy);
    }
    // Rounding can put neighbours on one spot, so repeats are dropped and the size is tested
    // again.
    v.clear();
    for (const PathFloodVertex& p : out)
        if (v.empty() || !(v.back().x == p.x && v.back().y == p.y))
            v.push_back(p);
    if (v.size() < 4)
        v.clear();
}

// Appends to segments without clearing it; after a failed trace the walls of earlier outlines stay
// in it. trace may be null.
bool PathFloodBuild(const PathFloodInputs& in, std::vector<PathBuildSegment>* segments, PathFloodTrace* trace) {
    const uint64_t w = in.dims.x, h = in.dims.y;
    if (w < 2 || h < 2 || !in.heights || in.heightCount != w * h || (w + 2) * (h + 2) * 2 > MAX_TRIANGLES) {
        LogMsg(LOG_ERROR, "Path: terrain samples %llu x %llu (%llu heights) cannot be flooded", (unsigned long long)w,
               (unsigned long long)h, (unsigned long long)in.heightCount);
        return false;
    }
    PathFloodTrace local;
    PathFloodTrace& tr = trace ? *trace : local;
    tr = PathFloodTrace{};
    PathFloodGrid& g = tr.grid;
    g.columns = (uint32_t)w + 2;
    g.rows = (uint32_t)h + 2;
    // The origin moves out by one ring cell, which puts sample (0, 0) on lattice point (1, 1).
    g.ox = in.x0 - CELL;
    g.oy = in.y1 + CELL;
    g.angle.assign((size_t)g.columns * g.rows * 2, 0.0f);
    g.flags.assign((size_t)g.columns * g.rows * 2, 0);
    Classify(in, g);
    MarkPortalsAndStarts(in, g);
    // After each start point's flood every area reached so far is traced
    // and emitted again: an area holding several start points (or reached
    // before a later one) gives its walls more than once. The stored path
    // checksums are of walls built so; the decomposition takes the repeats.
    for (uint32_t k = 0; k < in.startCount; ++k) {
        FloodFrom(in, g, in.starts[k]);
        // The trace keeps the outlines of the last round only, while the grid's flags carry over.
        tr.outlines.clear();
        tr.shortcuts.clear();
        tr.simplified.clear();
        EdgeTable table;
        CollectEdges(g, &table);
        while (Edge* first = table.First()) {
            std::vector<PathFloodVertex> outline;
            if (!TraceOne(g, &table, first, &outline)) {
                LogMsg(LOG_ERROR, "Path: terrain outline does not close");
                return false;
            }
            tr.outlines.push_back(outline);
            tr.shortcuts.emplace_back();
            PathFloodSimplify(&outline, &g, &tr.shortcuts.back());
            tr.simplified.push_back(outline);
            for (size_t i = 0; i + 1 < outline.size(); ++i) {
                const PathFloodVertex& a = outline[i];
                const PathFloodVertex& b = outline[i + 1];
                double sx = a.x, sy = a.y, ex = b.x, ey = b.y;
                // Walls run from their higher end to the lower, level ones from right to left. A
                // side from (0,0) to (96,96) is stored from (96,96) with differences -96 and -96.
                if (ey > sy || (ey == sy && ex > sx)) {
                    std::swap(sx, ex);
                    std::swap(sy, ey);
                }
                if (sx == ex && sy == ey)
                    continue;
                segments->push_back(PathBuildSegment{sx, sy, ex, ey, ex - sx, ey - sy, 0, 0xFFFF});
            }
        }
    }
    return true;
}

// A fixed shuffle, so every machine inserts the walls in one order and builds
// the same bytes; the random order keeps the decomposition near n log n.
void PathFloodShuffle(PathBuildSegment* segments, uint32_t count) {
    RandGen gen;
    RandInit(&gen, 0);
    // Each slot is swapped with one drawn from the whole range, and any other way of drawing would
    // change the order and so the built bytes. With count 0 the modulo is never reached.
    for (uint32_t k = count; k-- > 0;)
        std::swap(segments[k], segments[RandNext(&gen) % count]);
}

// Clears the tiles that map 0's trapezoids overlap and leaves the others as they were, so the
// caller must fill the array first. Tiles are stored row by row, going down from y1.
void PathFloodTileMap(const PathState* path, double x0, double y1, const Coord2u& tileDims, uint8_t* tiles,
                      size_t tileCount) {
    if (!path || !path->staticData || path->staticData->map.empty() || !tiles)
        return;
    const uint64_t cols = tileDims.x, rows = tileDims.y;
    if (cols * rows > tileCount)
        return;
    const PathMap& m = path->staticData->map[0];
    for (uint32_t i = 0; i < m.trapezoidCount; ++i) {
        const PathTrapezoid& t = m.trapezoids[i];
        const double height = (double)t.yTop - t.yBottom;
        if (!(height > 0) || !std::isfinite(t.topLeftX) || !std::isfinite(t.topRightX) ||
            !std::isfinite(t.bottomLeftX) || !std::isfinite(t.bottomRightX) || !std::isfinite(height))
            continue;
        // Every tile the trapezoid overlaps, clipped to the array. Stepping
        // whole tiles down from its top and across from its left end instead
        // misses the row its bottom reaches into, the tiles a slanted side
        // widens it into further down a row, and clears the tile right of an
        // end lying on a tile border.
        const double top = y1 - t.yTop, bottom = y1 - t.yBottom;
        const auto sideAt = [&](double topX, double bottomX, double y) {
            return topX + (bottomX - topX) * ((y - top) / height) - x0;
        };
        const double firstRow = std::floor(top / CELL);
        // With top 60 and bottom 260 the rows are 0 to 2, since 260 / 96 rounds up to 3. A bottom
        // of exactly 192 ends with row 1.
        const double endRow = std::min(std::max(std::ceil(bottom / CELL), firstRow + 1), (double)rows);
        for (double row = std::max(firstRow, 0.0); row < endRow; ++row) {
            const double ya = std::max(top, row * CELL), yb = std::min(bottom, (row + 1) * CELL);
            // The sides are straight, so their extremes within a row lie at the upper or lower end
            // of the band.
            const double u = std::min(sideAt(t.topLeftX, t.bottomLeftX, ya), sideAt(t.topLeftX, t.bottomLeftX, yb));
            const double o =
                std::max(sideAt(t.topRightX, t.bottomRightX, ya), sideAt(t.topRightX, t.bottomRightX, yb));
            if (o < u)
                continue;
            const double first = std::floor(u / CELL);
            const double from = std::max(first, 0.0);
            // first + 1 keeps one tile for a band of no width on a tile border, where floor and
            // ceil agree.
            const double to = std::min(std::max(std::ceil(o / CELL), first + 1), (double)cols);
            for (double col = from; col < to; ++col)
                tiles[(size_t)row * cols + (size_t)col] = 0;
        }
    }
}
