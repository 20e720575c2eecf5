// Where a segment or a ray first meets the full-resolution surface: the
// chunks and then the cells under its ground projection, in the order it
// crosses them, and the floor at z = 0 on maps that have one.
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/gr/grmatrix.h"
#include "engine/map/terrain/trn.h"
#include "engine/services/partition.h"

namespace {

constexpr float TRN_SEGMENT_REACH = 40000.0f;

bool Finite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

float Dot(const float n[4], const Coord3f& p) {
    return n[0] * p.x + n[1] * p.y + n[2] * p.z;
}

// A surface is hit only from above: its upward normal must not point along
// the segment.
bool PlaneHit(const float plane[4], const Coord3f& p0, const Coord3f& p1, const Coord3f& u, float tmin, float* t) {
    if (Dot(plane, u) > 0.0f)
        return false;
    float e = plane[3] + Dot(plane, p0);
    float a = plane[3] + Dot(plane, p1);
    if ((e > 0.0f && a > 0.0f) || (e < 0.0f && a < 0.0f))
        return false;
    float at = e == a ? 0.0f : e / (e - a);
    if (!(at >= tmin))
        return false;
    *t = at;
    return true;
}

bool Overlap(float a, float b, float lo, float hi) {
    return std::fmin(a, b) <= hi && std::fmax(a, b) >= lo;
}

bool ChunkHit(const TerrainInstance* terrain, Coord2u chunk, const Coord3f& p0, const Coord3f& p1,
              const Coord3f& u, float* t) {
    Coord3f lo, hi;
    TrnMapGetChunkBox(&terrain->mapMgr, terrain->mapRect, chunk, &lo, &hi);
    if (!Overlap(p0.x, p1.x, lo.x, hi.x) || !Overlap(p0.y, p1.y, lo.y, hi.y) || !Overlap(p0.z, p1.z, lo.z, hi.z))
        return false;
    GridWalker walker;
    GridWalkerInit(&walker, {lo.x, lo.y, hi.x, hi.y}, CHUNK_SIZE, CHUNK_SIZE);
    bool walking = GridWalkerStart(&walker, {p0.x, p0.y}, {p1.x, p1.y});
    if (!walking) {
        // The chunk walk puts a point on a chunk's top edge into that chunk,
        // whose own walk leaves the edge out; a segment straight up or down
        // has no other way in.
        if (p0.x != p1.x || p0.y != p1.y || !(p0.x >= lo.x && p0.x <= hi.x && p0.y >= lo.y && p0.y <= hi.y))
            return false;
        uint32_t cx = MathFloorU((p0.x - lo.x) / XY_DIST), cy = MathFloorU((hi.y - p0.y) / XY_DIST);
        walker.m_cx = (int32_t)(cx < CHUNK_SIZE ? cx : CHUNK_SIZE - 1);
        walker.m_cy = (int32_t)(cy < CHUNK_SIZE ? cy : CHUNK_SIZE - 1);
    }
    const TrnPagedGrid<float>& h = terrain->mapMgr.heights;
    do {
        uint32_t c = CHUNK_SIZE * chunk.x + (uint32_t)walker.m_cx;
        uint32_t r = CHUNK_SIZE * chunk.y + (uint32_t)walker.m_cy;
        float x0 = lo.x + XY_DIST * (float)walker.m_cx, y0 = hi.y - XY_DIST * (float)walker.m_cy;
        Coord3f tl = {x0, y0, h.At(c, r)};
        Coord3f tr = {x0 + XY_DIST, y0, h.At(c + 1, r)};
        Coord3f bl = {x0, y0 - XY_DIST, h.At(c, r + 1)};
        Coord3f br = {x0 + XY_DIST, y0 - XY_DIST, h.At(c + 1, r + 1)};
        float plane[4], at;
        GrPlaneFromPoints(plane, &tl, &tr, &bl);
        if (PlaneHit(plane, p0, p1, u, 0.0f, &at)) {
            float x = p0.x + at * (p1.x - p0.x), y = p0.y + at * (p1.y - p0.y);
            if (x >= tl.x && y <= tl.y && x - tr.x <= y - tr.y) {
                *t = at;
                return true;
            }
        }
        GrPlaneFromPoints(plane, &tr, &br, &bl);
        if (PlaneHit(plane, p0, p1, u, 0.0f, &at)) {
            float x = p0.x + at * (p1.x - p0.x), y = p0.y + at * (p1.y - p0.y);
            if (x <= tr.x && y >= bl.y && y - bl.y <= x - bl.x) {
                *t = at;
                return true;
            }
        }
    } while (walking && GridWalkerStep(&walker));
    return false;
}

}  // namespace

MathRect TrnChunkGridRect(const TerrainInstance* terrain) {
    const MathRect& m = terrain->mapRect;
    return {m.x0, m.y1 - CHUNK_EXTENT * (float)terrain->gridDims.y, m.x0 + CHUNK_EXTENT * (float)terrain->gridDims.x,
            m.y1};
}

bool TrnClipLine(const MathRect& rect, double x0, double y0, double x1, double y1, double* ta, double* tb) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - rect.x0, rect.x1 - x0, y0 - rect.y0, rect.y1 - y0};
    double a = 0.0, b = 1.0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        double r = q[i] / p[i];
        if (p[i] < 0.0)
            a = r > a ? r : a;
        else
            b = r < b ? r : b;
    }
    if (!(a <= b))
        return false;
    *ta = a;
    *tb = b;
    return true;
}

uint32_t TrnQuerySegmentT(const TerrainInstance* terrain, const Coord3f& p0, const Coord3f& p1, float* t) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(t, "t");
    *t = 0.0f;
    // A position gone bad meets nothing; neither does a segment of no length.
    if (!Finite(p0) || !Finite(p1))
        return 0;
    // In double: the ends of a segment may lie far apart.
    const double dx = (double)p1.x - p0.x, dy = (double)p1.y - p0.y, dz = (double)p1.z - p0.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0))
        return 0;
    const MathRect grid = TrnChunkGridRect(terrain);
    double ta, tb;
    if (!TrnClipLine(grid, p0.x, p0.y, p1.x, p1.y, &ta, &tb))
        return 0;
    // The chunks see only the part over the map.
    auto at = [&](double s) {
        return Coord3f{(float)(p0.x + s * dx), (float)(p0.y + s * dy), (float)(p0.z + s * dz)};
    };
    const Coord3f a = at(ta), b = at(tb);
    GridWalker walker;
    GridWalkerInit(&walker, grid, terrain->gridDims.x, terrain->gridDims.y);
    if (!GridWalkerStart(&walker, {a.x, a.y}, {b.x, b.y}))
        return 0;
    const Coord3f u = {(float)(dx / length), (float)(dy / length), (float)(dz / length)};

    bool floorHit = false;
    float tz = 0.0f;
    if (terrain->loadFlags & TRN_LOAD_FLOOR) {
        const float floor[4] = {0.0f, 0.0f, -1.0f, 0.0f};
        const MathRect& m = terrain->mapRect;
        if (PlaneHit(floor, p0, p1, u, 0.0f, &tz)) {
            double x = p0.x + tz * dx, y = p0.y + tz * dy;
            floorHit = x >= m.x0 && x < m.x1 && y >= m.y0 && y < m.y1;
        }
    }
    do {
        float hit;
        if (ChunkHit(terrain, {(uint32_t)walker.m_cx, (uint32_t)walker.m_cy}, a, b, u, &hit)) {
            float whole = (float)(ta + hit * (tb - ta));
            *t = floorHit ? std::fmin(whole, tz) : whole;
            return 1;
        }
    } while (GridWalkerStep(&walker));
    if (!floorHit)
        return 0;
    *t = tz;
    return 1;
}

uint32_t TrnQuerySegment(const TerrainInstance* terrain, const Coord3f& start, const Coord3f& direction,
                         float* distance) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(distance, "distance");
    // Written so that a distance that is not a number reaches nothing.
    if (!(*distance > 0.0f))
        return 0;
    float d = std::fmin(*distance, TRN_SEGMENT_REACH);
    Coord3f p1 = {start.x + d * direction.x, start.y + d * direction.y, start.z + d * direction.z};
    float t;
    if (!TrnQuerySegmentT(terrain, start, p1, &t))
        return 0;
    *distance = t * d;
    return 1;
}
