// The surface under overlays and footprints: the triangles that touch a
// disk or a quad, from the displayed mesh where a chunk is built and from
// the full-resolution cells elsewhere, and the ground normals.
#include <cmath>

#include "base/rtl/hash.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trnmeshwalk.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// The triangles of the current query, three corners each, shared by all queries: ShapeGeoset
// empties the list, the two collectors fill it and GeosetFromVertices reads it. Two queries must
// therefore not run at once. A query turned away before ShapeGeoset empties the list leaves the
// previous corners in it.
TArray<Coord3f> s_vertices;

// The answer wherever no normal can be worked out; z grows downwards, so up is -1.
const Coord3f kUp = {0.0f, 0.0f, -1.0f};

bool Finite(float v) {
    return std::isfinite(v);
}

// The chunk being collected: its world origin and first sample.
struct ChunkFrame {
    const TerrainInstance* terrain;
    Coord2u coord;
    float ox, oy;

    // Takes sample offsets within the chunk. An offset of CHUNK_SIZE is the far border and reads
    // the first sample of the next chunk.
    float H(int32_t x, int32_t y) const {
        return terrain->mapMgr.heights.At(CHUNK_SIZE * coord.x + (uint32_t)x, CHUNK_SIZE * coord.y + (uint32_t)y);
    }
    Coord3f World(const TrnCellPoint& p) const {
        return {ox + XY_DIST * (float)p.x, oy - XY_DIST * (float)p.y, H(p.x, p.y)};
    }
    // Box corners: (x0, y0) its top-left, (x1, y1) its bottom-right.
    void Box(uint32_t b, float* x0, float* y0, float* x1, float* y1) const {
        // Rows run towards -y, so y0 is the larger of the two y values; callers that need a low
        // and a high bound must swap them.
        const TrnTableBox& box = g_trnBoxes[b];
        *x0 = ox + XY_DIST * box.x;
        *y0 = oy - XY_DIST * box.y;
        *x1 = *x0 + XY_DIST * box.size;
        *y1 = *y0 - XY_DIST * box.size;
    }
};

// --- Disk tests (relative to the centre) ------------------------------------

struct DiskShape {
    float x, y, r;

    // Compares the box with the square around the disk, so a box near the square's corner can pass
    // although the disk misses it. For a built mesh TriTest settles that; CollectCells has no
    // finer test and keeps such a cell. The comparison is strict: with r = 96, a box that starts
    // at x0 = 96 is a miss.
    uint32_t BoxTest(const ChunkFrame& f, uint32_t b) const {
        float x0, y0, x1, y1;
        f.Box(b, &x0, &y0, &x1, &y1);
        x0 -= x, x1 -= x, y0 -= y, y1 -= y;
        if (r > 0.0f)
            return std::fmax(x0, -r) < std::fmin(x1, r) && std::fmax(y1, -r) < std::fmin(y0, r) ? TRN_BOX_TOUCH
                                                                                                 : TRN_BOX_MISS;
        // Without a radius the shape is its centre point, and the box touches when it holds that
        // point, borders included: x0 lies in -s to 0 and y0 in 0 to s.
        float s = XY_DIST * g_trnBoxes[b].size;
        return -s <= x0 && x0 <= 0 && 0 <= y0 && y0 <= s ? TRN_BOX_TOUCH : TRN_BOX_MISS;
    }

    // Takes ends relative to the centre and solves |a + t (b - a)| = r for t; the edge meets the
    // circle when a root lies in 0 to 1. From (-10, 0) to (10, 0) with r = 5, qa = 400, qb = -400
    // and qc = 75 give a root of 200 and t = 0.75 and 0.25. With both ends inside there is no
    // crossing to find, so that case is answered first.
    bool EdgeMeets(const Coord3f& a, const Coord3f& b) const {
        float r2 = r * r;
        bool aIn = a.x * a.x + a.y * a.y < r2, bIn = b.x * b.x + b.y * b.y < r2;
        if (aIn && bIn)
            return true;
        float dx = b.x - a.x, dy = b.y - a.y;
        float qa = dx * dx + dy * dy, qb = 2.0f * (a.x * dx + a.y * dy), qc = a.x * a.x + a.y * a.y - r2;
        float disc = qb * qb - 4.0f * qa * qc;
        // The edge's whole line passes the circle by, and the square root below needs a value that
        // is not negative.
        if (disc < 0.0f)
            return false;
        float root = std::sqrt(disc);
        float t[2];
        uint32_t n = 0;
        if (qa != 0.0f) {
            t[n++] = (root - qb) / (2.0f * qa);
            t[n++] = (-qb - root) / (2.0f * qa);
        } else {
            // An edge without length in plan has qa = 0, which the usual formula would divide by.
            // This form divides by q - qb instead, with the sign of q chosen so that the two parts
            // do not cancel; when that is 0 too, no t is tested.
            float q = qb > 0.0f ? -root : root;
            if (q - qb != 0.0f)
                t[n++] = 2.0f * qc / (q - qb);
        }
        for (uint32_t i = 0; i < n; ++i)
            if (t[i] >= 0.0f && t[i] <= 1.0f)
                return true;
        return false;
    }

    // Covers the three ways to overlap in plan: a corner lies in the disk, the centre lies in the
    // triangle, or an edge crosses the circle. Heights play no part.
    bool TriTest(const Coord3f* w) const {
        Coord3f u[3];
        for (uint32_t k = 0; k < 3; ++k)
            u[k] = {w[k].x - x, w[k].y - y, w[k].z};
        float r2 = r * r;
        for (const Coord3f& p : u)
            if (p.x * p.x + p.y * p.y < r2)
                return true;
        bool holds = true;
        for (uint32_t k = 0; k < 3; ++k) {
            const Coord3f& a = u[k];
            const Coord3f& b = u[(k + 1) % 3];
            // A positive product puts the centre left of the edge, so the corners must run
            // clockwise with y up for the centre to count as inside. For (-1, 1), (1, 1), (0, -2)
            // all three products are -2 and the centre is held.
            if ((b.x - a.x) * (-a.y) - (b.y - a.y) * (-a.x) > 0.0f)
                holds = false;
        }
        if (holds)
            return true;
        for (uint32_t k = 0; k < 3; ++k)
            if (EdgeMeets(u[k], u[(k + 1) % 3]))
                return true;
        return false;
    }
};

// --- Quad tests (world coordinates) -----------------------------------------

bool RightOf(const Coord2f& a, const Coord2f& b, float px, float py) {
    // Strict, so a point on the line is not to its right. For a = (0, 0), b = (0, 1) and the point
    // (1, 0) this is 1 > 0, true.
    return (b.y - a.y) * (px - a.x) > (py - a.y) * (b.x - a.x);
}

// Whether the segment a->b meets the closed rectangle.
bool SegmentMeetsBox(const Coord2f& a, const Coord2f& b, float x0, float y0, float x1, float y1) {
    // Clips the segment against one axis after the other; t0 to t1 is the part still inside. From
    // (-1, 0.5) to (3, 0.5) against the unit square, x leaves 0.25 to 0.5 and y takes nothing
    // away, so they meet.
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float p[2] = {a.x, a.y};
    const float lo[2] = {x0, y0}, hi[2] = {x1, y1};
    for (uint32_t i = 0; i < 2; ++i) {
        // A segment that does not move along this axis is either within the bounds for its whole
        // length or outside them, and dividing by d would fail.
        if (d[i] == 0.0f) {
            if (p[i] < lo[i] || p[i] > hi[i])
                return false;
            continue;
        }
        float ta = (lo[i] - p[i]) / d[i], tb = (hi[i] - p[i]) / d[i];
        // A segment running towards the low side reaches hi first; the swap keeps ta the entry and
        // tb the exit.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::fmax(t0, ta);
        t1 = std::fmin(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// The corners must go round clockwise with y up, since Inside asks for points to the right of each
// edge.
struct QuadShape {
    TrnQuad q;

    // Points on an edge are outside here; the edge tests in BoxTest and TriTest come first and
    // deal with contact.
    bool Inside(float px, float py) const {
        for (uint32_t i = 0; i < 4; ++i)
            if (!RightOf(q.p[i], q.p[(i + 1) % 4], px, py))
                return false;
        return true;
    }

    uint32_t BoxTest(const ChunkFrame& f, uint32_t b) const {
        float x0, y0, x1, y1;
        f.Box(b, &x0, &y0, &x1, &y1);
        // The bounds go in as y1, y0 because y1 is the lower. A quad wholly within the box is
        // found here as well, since its edges lie in the closed rectangle.
        for (uint32_t i = 0; i < 4; ++i)
            if (SegmentMeetsBox(q.p[i], q.p[(i + 1) % 4], x0, y1, x1, y0))
                return TRN_BOX_TOUCH;
        // With no edge meeting the box, the quad either surrounds it or is clear of it, so one
        // corner decides for the whole box.
        return Inside(x1, y0) ? TRN_BOX_TOUCH : TRN_BOX_MISS;
    }

    bool TriTest(const Coord3f* w) const {
        Coord2f t[3] = {{w[0].x, w[0].y}, {w[1].x, w[1].y}, {w[2].x, w[2].y}};
        for (uint32_t i = 0; i < 4; ++i) {
            // MathSegmentsCross2 is given each segment as a start and a direction, not as two end
            // points.
            Coord2f u = {q.p[(i + 1) % 4].x - q.p[i].x, q.p[(i + 1) % 4].y - q.p[i].y};
            for (uint32_t k = 0; k < 3; ++k) {
                Coord2f v = {t[(k + 1) % 3].x - t[k].x, t[(k + 1) % 3].y - t[k].y};
                if (MathSegmentsCross2(&q.p[i], &u, &t[k], &v))
                    return true;
            }
        }
        // Without a crossing, one shape holds the other or they are apart, so testing a single
        // corner each way is enough.
        bool inTri = true;
        for (uint32_t k = 0; k < 3; ++k)
            if (!RightOf(t[k], t[(k + 1) % 3], q.p[0].x, q.p[0].y))
                inTri = false;
        return inTri || Inside(t[0].x, t[0].y);
    }
};

// Hands the shape's tests to the walk over the chunk's displayed triangles. A triangle passed with
// split set is tested and the answer returned to the walk, but its corners are not stored.
template <class Shape>
void CollectMesh(const ChunkFrame& f, const TerrainChunk* chunk, const Shape& shape) {
    auto boxTest = [&](uint32_t b) { return shape.BoxTest(f, b); };
    auto triTest = [&](bool split, const TrnCellPoint* c) {
        Coord3f w[3] = {f.World(c[0]), f.World(c[1]), f.World(c[2])};
        bool touches = shape.TriTest(w);
        if (touches && !split)
            for (const Coord3f& p : w)
                s_vertices.Add(p);
        return touches;
    };
    TrnMeshWalk(chunk, boxTest, triTest);
}

// Walks the box tree from box 0 down to single cells and drops a whole branch as soon as its box
// misses the shape. The stack is ample: each of the five splits from size 32 to size 1 takes one
// entry and adds four, so it holds at most 16.
template <class Shape>
void CollectCells(const ChunkFrame& f, const Shape& shape) {
    uint16_t stack[64];
    uint32_t top = 0;
    stack[top++] = 0;
    // The box tests below read g_trnBoxes, so the tables must exist before the first one.
    TrnTablesBuild();
    while (top) {
        uint32_t b = stack[--top];
        if (shape.BoxTest(f, b) != TRN_BOX_TOUCH)
            continue;
        const TrnTableBox& box = g_trnBoxes[b];
        if (box.size >= 2) {
            // Pushed in reverse so that child 1 comes off first. The order of the corners enters
            // the hash, so it has to be the same from one query to the next.
            for (uint32_t j = 4; j >= 1; --j)
                stack[top++] = (uint16_t)(4 * b + j);
            continue;
        }
        // Without a mesh of its own, a touching cell goes whole.
        int32_t c = box.x, r = box.y;
        Coord3f tl = f.World({c, r}), tr = f.World({c + 1, r}), bl = f.World({c, r + 1}), br = f.World({c + 1, r + 1});
        for (const Coord3f& p : {tl, tr, bl, br, tr, bl})
            s_vertices.Add(p);
    }
}

// Leaves the caller with no geometry set and hash 0, and reports a change even when there was no
// set before.
void EmptyResult(HGrGeoset* geoset, uint32_t* hash, uint32_t* changed) {
    *hash = 0;
    if (*geoset) {
        HandleClose(*geoset);
        *geoset = nullptr;
    }
    *changed = 1;
}

// Replaces the caller's geometry set only when the corners differ from those it was made of. The
// caller must therefore keep the set and its hash together and pass both in again.
void GeosetFromVertices(HGrGeoset* geoset, uint32_t* hash, uint32_t* changed) {
    uint32_t n = s_vertices.Count();
    ASSERTMSG(n, "count");
    // Indices are 16-bit: a shape this large is refused, not cut short.
    if (n >= TRN_GEOSET_MAX_VERTICES) {
        LogMsg(LOG_ERROR, "Terrain: %u vertices under a shape are more than a geometry set holds", n);
        EmptyResult(geoset, hash, changed);
        return;
    }
    uint32_t h = HashBytes32(s_vertices.Ptr(), n * sizeof(Coord3f)) ^ n;
    // The hash alone is not enough: with no set in hand one has to be made, whatever the hash
    // says.
    if (h == *hash && *geoset) {
        *changed = 0;
        return;
    }
    *hash = h;
    if (*geoset) {
        HandleClose(*geoset);
        *geoset = nullptr;
    }
    // Corners are not shared between triangles, so index i is simply vertex i. The array is handed
    // over with GR_GEOSET_TAKE_INDICES and is not freed here.
    uint16_t* indices = (uint16_t*)MEMALLOC(n * sizeof(uint16_t), 0);
    for (uint32_t i = 0; i < n; ++i)
        indices[i] = (uint16_t)i;
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, s_vertices.Ptr(), n, indices, GR_GEOSET_TAKE_INDICES);
    *changed = 1;
}

// The common path of both shape queries: finds the chunks under the bounds, collects the touching
// triangles of each, and makes, keeps or drops the geometry set. The bounds must already be
// clipped to the map.
template <class Shape>
void ShapeGeoset(TerrainInstance* terrain, const MathRect& bounds, const Shape& shape, HGrGeoset* geoset,
                 uint32_t* hash, uint32_t* changed) {
    TrnGridRect chunks;
    TrnQueryChunkRect(terrain, bounds, &chunks);
    // Clipping to the active chunks can leave the ends crossed, such as x0 = 5 with x1 = 3, so
    // this tests for less-than and not for equality.
    if (!(chunks.x0 < chunks.x1 && chunks.y0 < chunks.y1)) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    s_vertices.SetCount(0);
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx) {
            ChunkFrame f = {terrain, {cx, cy}, terrain->mapRect.x0 + CHUNK_EXTENT * (float)cx,
                            terrain->mapRect.y1 - CHUNK_EXTENT * (float)cy};
            if (TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {cx, cy}))
                TrnChunkEnsureTriangulated(terrain, chunk, 3);
            // Looked up again so that the built flag is read as triangulation leaves it. A chunk
            // without a record, or still not built, falls back to its full-resolution cells.
            TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {cx, cy});
            if (chunk && chunk->FlagTest(CHUNK_FLAG_BUILT))
                CollectMesh(f, chunk, shape);
            else
                CollectCells(f, shape);
        }
    }
    if (s_vertices.Count())
        GeosetFromVertices(geoset, hash, changed);
    else
        EmptyResult(geoset, hash, changed);
}

void CheckTerrain(const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
}

// A zero vector in the exact form gives 0 times infinity, which is not a number; that and any
// height that is not a number come out as straight up.
Coord3f Normalised(const Coord3f& n, bool fast) {
    float sq = n.x * n.x + n.y * n.y + n.z * n.z;
    float s = fast ? MathFastRSqrt(sq) : 1.0f / std::sqrt(sq);
    Coord3f out = {n.x * s, n.y * s, n.z * s};
    if (!Finite(out.x) || !Finite(out.y) || !Finite(out.z))
        return kUp;
    return out;
}

}  // namespace

// Gives half-open chunk ranges, which may be empty or crossed, so callers have to check them.
void TrnQueryChunkRect(const TerrainInstance* terrain, const MathRect& rect, TrnGridRect* chunkRect) {
    const MathRect& map = terrain->mapRect;
    // Starts round down and ends round up: 1.2 to 2.5 chunk extents from the left gives 1 to 3,
    // chunks 1 and 2. Rows count from the top, so y1 gives the first row and y0 the end.
    TrnGridRect r = {MathFloorU((rect.x0 - map.x0) / CHUNK_EXTENT), MathFloorU((map.y1 - rect.y1) / CHUNK_EXTENT),
                     MathCeilU((rect.x1 - map.x0) / CHUNK_EXTENT), MathCeilU((map.y1 - rect.y0) / CHUNK_EXTENT)};
    const TrnGridRect& a = terrain->update.active;
    r.x0 = r.x0 > a.x0 ? r.x0 : a.x0;
    r.y0 = r.y0 > a.y0 ? r.y0 : a.y0;
    r.x1 = r.x1 < a.x1 ? r.x1 : a.x1;
    r.y1 = r.y1 < a.y1 ? r.y1 : a.y1;
    *chunkRect = r;
}

// Rectangles that lie apart give crossed bounds, which callers catch with MathRectIsEmpty.
MathRect* TrnRectIntersect(MathRect* out, const MathRect& a, const MathRect& b) {
    *out = {std::fmax(a.x0, b.x0), std::fmax(a.y0, b.y0), std::fmin(a.x1, b.x1), std::fmin(a.y1, b.y1)};
    return out;
}

// The geometry set and hash are both input and output: the caller passes back what the last call
// left, and changed tells whether the set was replaced or dropped.
void TrnQueryDiskGeoset(TerrainInstance* terrain, const TerrainCircle& circle, HGrGeoset* geoset, uint32_t* hash,
                        uint32_t* changed) {
    CheckTerrain(terrain);
    const MathRect& map = terrain->mapRect;
    // A disk that is not a number or not a disk covers nothing.
    if (circle.radius == 0.0f || !(circle.radius > 0.0f) || !Finite(circle.x) || !Finite(circle.y) ||
        !Finite(circle.radius)) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    MathRect bounds = {std::fmax(circle.x - circle.radius, map.x0), std::fmax(circle.y - circle.radius, map.y0),
                       std::fmin(circle.x + circle.radius, map.x1), std::fmin(circle.y + circle.radius, map.y1)};
    if (MathRectIsEmpty(bounds)) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    ShapeGeoset(terrain, bounds, DiskShape{circle.x, circle.y, circle.radius}, geoset, hash, changed);
}

void TrnQueryQuadGeoset(TerrainInstance* terrain, const TrnQuad& quad, HGrGeoset* geoset, uint32_t* hash,
                        uint32_t* changed) {
    CheckTerrain(terrain);
    const MathRect& map = terrain->mapRect;
    MathRect box = {quad.p[0].x, quad.p[0].y, quad.p[0].x, quad.p[0].y};
    bool finite = true;
    // Finiteness is tracked apart from the box because fmin and fmax return the other operand when
    // one is not a number, so a bad corner would not show in the bounds.
    for (const Coord2f& p : quad.p) {
        finite = finite && Finite(p.x) && Finite(p.y);
        box = {std::fmin(box.x0, p.x), std::fmin(box.y0, p.y), std::fmax(box.x1, p.x), std::fmax(box.y1, p.y)};
    }
    MathRect bounds;
    TrnRectIntersect(&bounds, box, map);
    if (!finite || MathRectIsEmpty(bounds)) {
        EmptyResult(geoset, hash, changed);
        return;
    }
    ShapeGeoset(terrain, bounds, QuadShape{quad}, geoset, hash, changed);
}

void TrnQueryTriangleNormal(const TerrainInstance* terrain, const Coord2f& point, Coord3f* normal) {
    ASSERTMSG(terrain, "terrainPtr");
    const MathRect& map = terrain->mapRect;
    float dx = point.x - map.x0, dy = map.y1 - point.y;
    float w = XY_DIST * (float)terrain->dims.x, h = XY_DIST * (float)terrain->dims.y;
    // Off the terrain there is no triangle: the ground counts as level.
    if (!(dx >= 0.0f && dy >= 0.0f && dx <= w && dy <= h)) {
        *normal = kUp;
        return;
    }
    // Through the chunk, as the chunk index rounds, then into its cells.
    uint32_t cx = MathFloorU(dx / CHUNK_EXTENT), cy = MathFloorU(dy / CHUNK_EXTENT);
    float ox = CHUNK_EXTENT * (float)cx, oy = CHUNK_EXTENT * (float)cy;
    // The division can round up to the next chunk, which would put the origin past the point and
    // make the offset below negative; stepping back one chunk prevents that.
    if (ox > dx && cx)
        --cx, ox -= CHUNK_EXTENT;
    if (oy > dy && cy)
        --cy, oy -= CHUNK_EXTENT;
    uint32_t c = CHUNK_SIZE * cx + MathFloorU((dx - ox) / XY_DIST);
    uint32_t r = CHUNK_SIZE * cy + MathFloorU((dy - oy) / XY_DIST);
    // A point on the far border belongs to the last cell: with 64 cells c comes out as 64, is
    // drawn back to 63, and fx is then a full XY_DIST.
    c = c < terrain->dims.x ? c : terrain->dims.x - 1;
    r = r < terrain->dims.y ? r : terrain->dims.y - 1;
    float fx = dx - XY_DIST * (float)c, fy = dy - XY_DIST * (float)r;
    const TrnPagedGrid<float>& hs = terrain->mapMgr.heights;
    float tl = hs.At(c, r), tr = hs.At(c + 1, r), bl = hs.At(c, r + 1), br = hs.At(c + 1, r + 1);
    // The triangle is chosen across the TL-BR diagonal although the cells
    // are cut along TR-BL: callers (footprints, overlays) were tuned to the
    // normals this gives, so it stays.
    Coord3f n = fy < fx ? Coord3f{XY_DIST * (br - bl), XY_DIST * (tr - br), -XY_DIST * XY_DIST}
                        : Coord3f{XY_DIST * (tr - tl), XY_DIST * (tl - bl), -XY_DIST * XY_DIST};
    *normal = Normalised(n, false);
}

void TrnQueryGroundNormal(const TerrainInstance* terrain, const TerrainCircle& circle, Coord3f* normal) {
    CheckTerrain(terrain);
    // Only a negative radius is the caller's fault; one that is not a
    // number is answered like a centre that is not.
    ASSERTMSG(!(circle.radius < 0), "circle.radius >= 0");
    if (!Finite(circle.x) || !Finite(circle.y) || !Finite(circle.radius)) {
        *normal = kUp;
        return;
    }
    if (circle.radius < XY_DIST) {
        TrnQueryTriangleNormal(terrain, {circle.x, circle.y}, normal);
        return;
    }
    const MathRect& map = terrain->mapRect;
    MathRect square = {circle.x - circle.radius, circle.y - circle.radius, circle.x + circle.radius,
                       circle.y + circle.radius};
    MathRect bounds;
    TrnRectIntersect(&bounds, square, map);
    if (MathRectIsEmpty(bounds)) {
        *normal = kUp;
        return;
    }
    uint32_t c0 = MathFloorU((bounds.x0 - map.x0) / XY_DIST), c1 = MathCeilU((bounds.x1 - map.x0) / XY_DIST);
    uint32_t r0 = MathFloorU((map.y1 - bounds.y1) / XY_DIST), r1 = MathCeilU((map.y1 - bounds.y0) / XY_DIST);
    // Sample 0 has no neighbour to the left or above, so the ranges start at 1.
    c0 = c0 ? c0 : 1;
    r0 = r0 ? r0 : 1;
    // Every sample used has its four neighbours.
    c1 = c1 < terrain->dims.x ? c1 : terrain->dims.x - 1;
    r1 = r1 < terrain->dims.y ? r1 : terrain->dims.y - 1;
    // Along the terrain's border no sample with all four neighbours may be left. The centre's
    // triangle answers instead, or straight up if the centre is off the map.
    if (!(c0 < c1 && r0 < r1)) {
        TrnQueryTriangleNormal(terrain, {circle.x, circle.y}, normal);
        return;
    }
    const TrnPagedGrid<float>& hs = terrain->mapMgr.heights;
    Coord3f sum = {0.0f, 0.0f, 0.0f};
    float r2 = circle.radius * circle.radius;
    for (uint32_t r = r0; r < r1; ++r) {
        for (uint32_t c = c0; c < c1; ++c) {
            float px = map.x0 + XY_DIST * (float)c - circle.x, py = map.y1 - XY_DIST * (float)r - circle.y;
            float w = 1.0f - (px * px + py * py) / r2;
            if (w < 0.0f)
                continue;
            // Points the same way as TrnSampleNormal, only XY_DIST times as long, which spares the
            // divisions.
            Coord3f n = {hs.At(c + 1, r) - hs.At(c - 1, r), hs.At(c, r - 1) - hs.At(c, r + 1), -2.0f * XY_DIST};
            // Each normal is brought to about unit length before it is added; otherwise steep
            // samples would count for more than their weight.
            float s = MathFastRSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            sum.x += w * n.x * s;
            sum.y += w * n.y * s;
            sum.z += w * n.z * s;
        }
    }
    *normal = Normalised(sum, true);
}

// A reference to the shared list, not a copy: the next query that collects triangles overwrites
// what it shows.
const TArray<Coord3f>& TrnGeoVertices() {
    return s_vertices;
}

void TrnGeoFree() {
    s_vertices.Destroy();
}
