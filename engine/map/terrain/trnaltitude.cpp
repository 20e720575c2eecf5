// The highest point of the full-resolution surface inside a small disk,
// with the averaged upward normal of the triangles it touched. Each cell is
// cut along its top-right to bottom-left diagonal.
#include <cmath>
#include <limits>

#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"

namespace {

// Starting value for the minimum searches: every finite z is smaller, so the first touched point
// replaces it, and merging it untouched changes nothing.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr uint32_t kModeAltitude = TRN_MODE_ALTITUDE;
constexpr uint32_t kModeNormal = TRN_MODE_NORMAL;
using AltitudeState = TrnAltitudeState;

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Min(float a, float b) {
    return b < a ? b : a;
}
// Strict, so a point exactly on the circle is not inside.
bool Inside(const Coord3f& p, float r2) {
    return p.x * p.x + p.y * p.y < r2;
}

// Whether the edge from s along d meets the disk; lowers *m to the highest
// point of the edge inside it.
bool SegmentDiskTest(const Coord3f& s, const Coord3f& d, float radius, float* m) {
    float r2 = radius * radius;
    Coord3f e = {s.x + d.x, s.y + d.y, s.z + d.z};
    // z is linear along the edge, so with both ends in the disk the higher end is the highest
    // point and no crossing is needed.
    if (Inside(s, r2) && e.x * e.x + e.y * e.y <= r2) {
        *m = Min(*m, Min(s.z, e.z));
        return true;
    }
    // Crossings solve a*t*t + b*t + c = 0 with t running from 0 at s to 1 at s + d. For s = (-20,
    // 0), d = (40, 0) and radius 10: a = 1600, b = -1600, c = 300, root = 800, so t is 0.75 and
    // 0.25, the points x = 10 and x = -10.
    float a = d.x * d.x + d.y * d.y;
    float b = 2.0f * (s.x * d.x + s.y * d.y);
    float c = s.x * s.x + s.y * s.y - r2;
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    float root = std::sqrt(disc);
    bool touched = false;
    float t[2];
    uint32_t roots = 0;
    if (a != 0.0f) {
        t[roots++] = (root - b) / (2.0f * a);
        t[roots++] = (-b - root) / (2.0f * a);
    } else {
        // An edge without horizontal length has a = 0 and b = 0, which would divide by zero above.
        // Here root is 0 as well, so q - b is 0 and no crossing is recorded.
        float q = b > 0.0f ? -root : root;
        if (q - b != 0.0f)
            t[roots++] = 2.0f * c / (q - b);
    }
    for (uint32_t i = 0; i < roots; ++i) {
        // The roots belong to the endless line; only those from 0 to 1 lie on the edge.
        if (t[i] >= 0.0f && t[i] <= 1.0f) {
            *m = Min(*m, s.z + t[i] * d.z);
            touched = true;
        }
    }
    if (Inside(s, r2))
        *m = Min(*m, s.z);
    if (Inside(e, r2))
        *m = Min(*m, e.z);
    return touched;
}

// z of (b - a) x (p - a): not above 0 on the inner side of each edge.
float EdgeSide(const Coord3f& a, const Coord3f& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

}  // namespace

// The height over the part of the triangle inside the disk is linear, so its highest point is on
// an edge inside the disk, which the three segment tests find in m, or at the circle's uphill
// point, which the plane step finds. Corners must run in the order TrnChunkCellsAltitude passes
// them: reversed, the side tests change sign and the normal points down.
uint32_t TrnTriangleDiskTest(const Coord3f& u0, const Coord3f& u1, const Coord3f& u2, float radius,
                          AltitudeState* state) {
    float r2 = radius * radius;
    float m = kInfinity;
    bool e0 = SegmentDiskTest(u0, Sub(u1, u0), radius, &m);
    bool e1 = SegmentDiskTest(u1, Sub(u2, u1), radius, &m);
    bool e2 = SegmentDiskTest(u2, Sub(u0, u2), radius, &m);
    bool edgeTouched = e0 || e1 || e2;
    bool planeStep = true;
    if (!edgeTouched) {
        // A corner inside normally makes its edges report a touch, so this catches rounding near
        // the circle; the corner heights then stand in for the plane step.
        if (Inside(u0, r2) || Inside(u1, r2) || Inside(u2, r2)) {
            if (state->mode & kModeAltitude)
                state->altitude = Min(state->altitude, Min(u0.z, Min(u1.z, u2.z)));
            // With no edge touched and no corner inside, the disk lies either wholly within the
            // triangle or wholly outside it. Its centre, the origin, decides which.
            planeStep = false;
        } else if (EdgeSide(u0, u1, 0.0f, 0.0f) > 0.0f || EdgeSide(u1, u2, 0.0f, 0.0f) > 0.0f ||
                   EdgeSide(u2, u0, 0.0f, 0.0f) > 0.0f) {
            return 0;
        }
    }
    if (planeStep && (state->mode & kModeAltitude)) {
        state->altitude = Min(state->altitude, m);
        // For a level cell's corners tl, tr, bl this is (-96, -96, 0) x (-96, 0, 0) = (0, 0,
        // -9216): negative z, which is up here.
        Coord3f n = Cross(Sub(u2, u1), Sub(u0, u1));
        float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x / length, n.y / length, n.z / length};
        float d = -(n.x * u0.x + n.y * u0.y + n.z * u0.z);
        if (n.x == 0.0f && n.y == 0.0f) {
            state->altitude = Min(state->altitude, u0.z);
        } else {
            // The plane's height changes fastest along the normal's horizontal part, so its
            // extremes on the circle are the two opposite points there. With n = (0.6, 0, -0.8), d
            // = 0 and radius 10, x = 10 gives z = 7.5 and x = -10 gives z = -7.5, and the second
            // is taken as the higher.
            float scale = radius / std::sqrt(n.x * n.x + n.y * n.y);
            float px[2] = {n.x * scale, -n.x * scale};
            float py[2] = {n.y * scale, -n.y * scale};
            float pz[2];
            for (int i = 0; i < 2; ++i)
                pz[i] = -(d + n.x * px[i] + n.y * py[i]) / n.z;
            int best = pz[1] < pz[0] ? 1 : 0;
            // Once an edge crosses the disk, the uphill point may lie beyond the triangle, on a
            // plane extended past the real surface, so it must pass all three side tests.
            bool counts = !edgeTouched || (EdgeSide(u0, u1, px[best], py[best]) <= 0.0f &&
                                           EdgeSide(u1, u2, px[best], py[best]) <= 0.0f &&
                                           EdgeSide(u2, u0, px[best], py[best]) <= 0.0f);
            if (counts)
                state->altitude = Min(state->altitude, pz[best]);
        }
    }
    // Each touched triangle adds a unit normal, so steepness and the size of the overlap carry no
    // weight in the average.
    if (state->mode & kModeNormal) {
        Coord3f n = Cross(Sub(u2, u1), Sub(u0, u1));
        float s = MathFastRSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        state->normal.x += n.x * s;
        state->normal.y += n.y * s;
        state->normal.z += n.z * s;
    }
    return 1;
}

uint32_t TrnChunkCellsAltitude(const TerrainInstance* terrain, Coord2u chunk, const TrnGridRect& rect,
                            const TerrainCircle& circle, AltitudeState* state) {
    const TrnPagedGrid<float>& h = terrain->mapMgr.heights;
    // Clips the rectangle to this chunk, so a disk spanning several chunks visits each cell once;
    // without overlap the loops do not run.
    uint32_t c0 = rect.x0 > CHUNK_SIZE * chunk.x ? rect.x0 : CHUNK_SIZE * chunk.x;
    uint32_t c1 = rect.x1 < CHUNK_SIZE * chunk.x + CHUNK_SIZE ? rect.x1 : CHUNK_SIZE * chunk.x + CHUNK_SIZE;
    uint32_t r0 = rect.y0 > CHUNK_SIZE * chunk.y ? rect.y0 : CHUNK_SIZE * chunk.y;
    uint32_t r1 = rect.y1 < CHUNK_SIZE * chunk.y + CHUNK_SIZE ? rect.y1 : CHUNK_SIZE * chunk.y + CHUNK_SIZE;
    uint32_t found = 0;
    for (uint32_t r = r0; r < r1; ++r) {
        for (uint32_t c = c0; c < c1; ++c) {
            // Corners are taken relative to the disk centre, as the triangle test expects. Row 0
            // lies at mapRect.y1 and y falls as rows increase.
            float x = terrain->mapRect.x0 + XY_DIST * c - circle.x;
            float y = terrain->mapRect.y1 - XY_DIST * r - circle.y;
            Coord3f tl = {x, y, h.At(c, r)};
            // The cells of the last column and row read one sample past the terrain, which the
            // grid's border pages supply.
            Coord3f tr = {x + XY_DIST, y, h.At(c + 1, r)};
            Coord3f bl = {x, y - XY_DIST, h.At(c, r + 1)};
            Coord3f br = {x + XY_DIST, y - XY_DIST, h.At(c + 1, r + 1)};
            // Both triangles must be tested even after a hit, since each can raise the altitude or
            // add to the normal.
            found |= TrnTriangleDiskTest(tl, tr, bl, circle.radius, state);
            found |= TrnTriangleDiskTest(tr, br, bl, circle.radius, state);
        }
    }
    return found;
}

uint32_t TrnDiskRects(const TerrainInstance* terrain, const TerrainCircle& circle, TrnGridRect* sampleRect,
                      TrnGridRect* chunkRect) {
    ASSERTMSG(circle.radius != 0.0f, "circle.radius");
    const MathRect& map = terrain->mapRect;
    float x0 = circle.x - circle.radius > map.x0 ? circle.x - circle.radius : map.x0;
    float x1 = circle.x + circle.radius < map.x1 ? circle.x + circle.radius : map.x1;
    float y0 = circle.y - circle.radius > map.y0 ? circle.y - circle.radius : map.y0;
    float y1 = circle.y + circle.radius < map.y1 ? circle.y + circle.radius : map.y1;
    // Also true for a disk wholly off the map, where clipping leaves the bounds reversed; the
    // output rectangles are then not written.
    if (!(x0 < x1 && y0 < y1))
        return 0;
    *sampleRect = {MathFloorU((x0 - map.x0) / XY_DIST), MathFloorU((map.y1 - y1) / XY_DIST),
                   MathCeilU((x1 - map.x0) / XY_DIST), MathCeilU((map.y1 - y0) / XY_DIST)};
    *chunkRect = {sampleRect->x0 >> 5, sampleRect->y0 >> 5, (sampleRect->x1 + 31) >> 5, (sampleRect->y1 + 31) >> 5};
    return 1;
}

// Either output may be null, and its work is then skipped. The one state is carried through all
// chunks under the disk, so altitude and normal cover the whole disk.
uint32_t TrnQueryAltitude(const TerrainInstance* terrain, const TerrainCircle& circle, float* altitude,
                          Coord3f* normal) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    ASSERTMSG(circle.radius >= 0, "circle.radius >= 0");
    // A radius of at least 1 lets a point query with radius 0 pass the nonzero check in
    // TrnDiskRects.
    TerrainCircle disk = {circle.x, circle.y, circle.radius > 1.0f ? circle.radius : 1.0f};
    TrnGridRect samples, chunks;
    // A disk that is not finite touches nothing (rather than the whole map).
    bool finite = std::isfinite(disk.x) && std::isfinite(disk.y) && std::isfinite(disk.radius);
    // This returns before the floor is considered, so off the map the result is 0 even with the
    // floor flag set.
    if (!finite || !TrnDiskRects(terrain, disk, &samples, &chunks)) {
        if (altitude)
            *altitude = 0.0f;
        if (normal)
            *normal = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    AltitudeState state = {kInfinity, {0.0f, 0.0f, 0.0f}, (altitude ? kModeAltitude : 0u) | (normal ? kModeNormal : 0u)};
    uint32_t found = 0;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx)
            found |= TrnChunkCellsAltitude(terrain, {cx, cy}, samples, disk, &state);
    if (found && normal) {
        Coord3f& n = state.normal;
        float s = MathFastRSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = {n.x * s, n.y * s, n.z * s};
    }
    if (altitude) {
        // A positive z is below the floor at 0. The infinite start value also passes, so the floor
        // answers when no triangle was touched.
        if (state.altitude > 0.0f && (terrain->loadFlags & TRN_LOAD_FLOOR)) {
            state.altitude = 0.0f;
            state.normal = {0.0f, 0.0f, -1.0f};
            found = 1;
        } else if (!found) {
            // Keeps the infinite start value from reaching the caller.
            state.altitude = 0.0f;
        }
        *altitude = state.altitude;
    }
    if (normal)
        *normal = state.normal;
    return found;
}
