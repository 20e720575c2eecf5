// Where a segment or a ray first meets the full-resolution surface: the
// chunks and then the cells under its ground projection, in the order it
// crosses them, and the floor at z = 0 on maps that have one.
#include <cmath>

#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trncellwalk.h"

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

// The segment o + s d over lo <= s <= hi, in double.
struct Segment {
    double o[3], d[3];
    double lo, hi;
};

// How far outside a triangle (in units) a hit still counts: a segment along
// the edge two triangles share meets both planes at a point that rounding
// may put a hair outside each.
constexpr double TRN_SEGMENT_SLACK = 1e-4;

// Where the segment meets the plane through q, r, w (oriented as
// GrPlaneFromPoints orients it) from above; negative when it does not.
double PlaneHitAt(const Segment& seg, const Coord3f& q, const Coord3f& r, const Coord3f& w) {
    const double ux = (double)w.x - r.x, uy = (double)w.y - r.y, uz = (double)w.z - r.z;
    const double vx = (double)q.x - r.x, vy = (double)q.y - r.y, vz = (double)q.z - r.z;
    const double n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const double nd = n[0] * seg.d[0] + n[1] * seg.d[1] + n[2] * seg.d[2];
    if (nd > 0.0)
        return -1.0;
    const double f = n[0] * (seg.o[0] - q.x) + n[1] * (seg.o[1] - q.y) + n[2] * (seg.o[2] - q.z);
    double at;
    if (nd == 0.0) {
        if (f != 0.0)
            return -1.0;
        at = seg.lo;
    } else {
        at = -f / nd;
    }
    return at >= seg.lo && at <= seg.hi ? at : -1.0;
}

// The nearer hit on the cell's two triangles (top-left, top-right,
// bottom-left and top-right, bottom-right, bottom-left), or negative.
double CellHit(const Segment& seg, const Coord3f& tl, const Coord3f& tr, const Coord3f& bl, const Coord3f& br) {
    const double e = TRN_SEGMENT_SLACK, side = XY_DIST;
    double best = -1.0;
    // Positions from the cell's top-left corner.
    auto local = [&](double at, double* px, double* py) {
        *px = seg.o[0] + at * seg.d[0] - tl.x;
        *py = seg.o[1] + at * seg.d[1] - tl.y;
    };
    double at = PlaneHitAt(seg, tl, tr, bl), px, py;
    if (at >= 0.0) {
        local(at, &px, &py);
        if (px >= -e && py <= e && px - py <= side + e)
            best = at;
    }
    at = PlaneHitAt(seg, tr, br, bl);
    if (at >= 0.0 && (best < 0.0 || at < best)) {
        local(at, &px, &py);
        if (px <= side + e && py >= -side - e && px - py >= side - e)
            best = at;
    }
    return best;
}

double ChunkHit(const TerrainInstance* terrain, Coord2u chunk, const Segment& seg) {
    Coord3f lo, hi;
    TrnMapGetChunkBox(&terrain->mapMgr, terrain->mapRect, chunk, &lo, &hi);
    const double z0 = seg.o[2] + seg.lo * seg.d[2], z1 = seg.o[2] + seg.hi * seg.d[2];
    if (std::fmax(z0, z1) < lo.z || std::fmin(z0, z1) > hi.z)
        return -1.0;
    const TrnPagedGrid<float>& h = terrain->mapMgr.heights;
    const TrnCellGrid cells = {lo.x, hi.y, XY_DIST, CHUNK_SIZE, CHUNK_SIZE};
    return TrnWalkCells(cells, seg.o, seg.d, seg.lo, seg.hi, [&](uint32_t cx, uint32_t cy) {
        const uint32_t c = CHUNK_SIZE * chunk.x + cx, r = CHUNK_SIZE * chunk.y + cy;
        const float x0 = lo.x + XY_DIST * (float)cx, y0 = hi.y - XY_DIST * (float)cy;
        const Coord3f tl = {x0, y0, h.At(c, r)};
        const Coord3f tr = {x0 + XY_DIST, y0, h.At(c + 1, r)};
        const Coord3f bl = {x0, y0 - XY_DIST, h.At(c, r + 1)};
        const Coord3f br = {x0 + XY_DIST, y0 - XY_DIST, h.At(c + 1, r + 1)};
        return CellHit(seg, tl, tr, bl, br);
    });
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
    // The chunks see only the part over the map.
    const Segment seg = {{p0.x, p0.y, p0.z}, {dx, dy, dz}, ta, tb};
    const TrnCellGrid chunks = {grid.x0, grid.y1, CHUNK_EXTENT, terrain->gridDims.x, terrain->gridDims.y};
    const double hit = TrnWalkCells(chunks, seg.o, seg.d, seg.lo, seg.hi, [&](uint32_t cx, uint32_t cy) {
        return ChunkHit(terrain, {cx, cy}, seg);
    });
    if (hit >= 0.0) {
        *t = floorHit ? std::fmin((float)hit, tz) : (float)hit;
        return 1;
    }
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
