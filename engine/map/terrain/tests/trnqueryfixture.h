// Terrains for the query and update tests, built through the real update
// and work loop, and brute-force views of the surface they display: every
// triangle of every chunk, from the level-of-detail modeling (the index
// list it emits) or, for a near-form chunk or an empty slot, the cells.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/rtl/mem.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trnupdate.h"

struct TrnTri {
    Coord3f v[3];
};

// Rolling hills, a ridge and noise; heights in z-down units.
inline float TrnHillHeight(uint32_t c, uint32_t r, uint32_t seed) {
    uint32_t s = (c * 73856093u) ^ (r * 19349663u) ^ (seed * 83492791u);
    s = s * 1664525u + 1013904223u;
    float noise = (float)(s >> 8) / 16777216.0f - 0.5f;
    float x = (float)c, y = (float)r;
    float hills = 400.0f * std::sin(x * 0.21f + (float)seed) * std::cos(y * 0.17f) + 3.0f * x - 2.0f * y;
    float ridge = (c % 37 == 5) ? -300.0f : 0.0f;
    return hills + ridge + 60.0f * noise;
}

// A terrain of gx x gy chunks at map x0 = 1000, y1 = 5000.
inline TerrainInstance* TrnHillTerrain(uint32_t gx, uint32_t gy, uint32_t seed, uint32_t flags = 0) {
    MathRect rect = {1000.0f, 5000.0f - 3072.0f * (float)gy, 1000.0f + 3072.0f * (float)gx, 5000.0f};
    TerrainInstance* t = TrnCreate(rect, flags);
    for (uint32_t r = 0; r <= 32 * gy; ++r)
        for (uint32_t c = 0; c <= 32 * gx; ++c)
            t->mapMgr.heights.At(c, r) = TrnHillHeight(c, r, seed);
    TrnMapComputeAllBounds(&t->mapMgr);
    return t;
}

inline Coord2f TrnChunkCentre(const TerrainInstance* t, uint32_t cx, uint32_t cy) {
    return {t->mapRect.x0 + 3072.0f * (float)cx + 1536.0f, t->mapRect.y1 - 3072.0f * (float)cy - 1536.0f};
}

// The camera over a point; every queued task is run.
inline void TrnBuildAround(TerrainInstance* t, Coord2f at) {
    TrnUpdate(t, {at.x, at.y, -2000.0f}, {at.x, at.y, 0.0f}, 0);
    while (t->taskMgr.total)
        TrnRunTasks(t, TRN_BUDGET_FLUSH);
}

inline float TrnH(const TerrainInstance* t, uint32_t c, uint32_t r) {
    return t->mapMgr.heights.At(c, r);
}

inline Coord3f TrnSamplePoint(const TerrainInstance* t, uint32_t c, uint32_t r) {
    return {t->mapRect.x0 + 96.0f * (float)c, t->mapRect.y1 - 96.0f * (float)r, TrnH(t, c, r)};
}

inline void TrnCellTris(const TerrainInstance* t, uint32_t c, uint32_t r, std::vector<TrnTri>* out) {
    Coord3f tl = TrnSamplePoint(t, c, r), tr = TrnSamplePoint(t, c + 1, r), bl = TrnSamplePoint(t, c, r + 1),
            br = TrnSamplePoint(t, c + 1, r + 1);
    out->push_back({{tl, tr, bl}});
    out->push_back({{tr, br, bl}});
}

// Every displayed triangle of the terrain: what modeling emits for each
// built chunk (re-run here on the chunk as it stands), the cells of a
// near-form chunk, and the cells of a slot in the active rectangle without
// a record.
inline std::vector<TrnTri> TrnDisplayedTriangles(TerrainInstance* t) {
    std::vector<TrnTri> out;
    TrnTablesBuild();
    const TrnGridRect& a = t->update.active;
    for (uint32_t cy = a.y0; cy < a.y1; ++cy) {
        for (uint32_t cx = a.x0; cx < a.x1; ++cx) {
            TerrainChunk* chunk = TrnChunkGet(&t->chunkMgr, {cx, cy});
            if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT) || chunk->FlagTest(CHUNK_FLAG_NEAR) ||
                chunk->FlagTest(CHUNK_FLAG_LEVEL0)) {
                for (uint32_t r = 0; r < 32; ++r)
                    for (uint32_t c = 0; c < 32; ++c)
                        TrnCellTris(t, 32 * cx + c, 32 * cy + r, &out);
                continue;
            }
            uint16_t* saved = chunk->m_indexBuffer;
            uint32_t savedCount = chunk->indexCount, savedVerts = chunk->vertexCount;
            chunk->m_indexBuffer = nullptr;
            chunk->flags |= CHUNK_FLAG_AWAITING_MODELING;
            TrnChunkModel(chunk);
            for (uint32_t i = 0; i + 2 < chunk->indexCount; i += 3) {
                TrnTri tri;
                for (uint32_t k = 0; k < 3; ++k) {
                    const TrnTableVert& v = g_trnVerts[chunk->m_indexBuffer[i + k]];
                    tri.v[k] = TrnSamplePoint(t, 32 * cx + (uint32_t)v.x, 32 * cy + (uint32_t)v.y);
                }
                out.push_back(tri);
            }
            MemFree(chunk->m_indexBuffer);
            chunk->m_indexBuffer = saved;
            chunk->indexCount = savedCount;
            chunk->vertexCount = savedVerts;
        }
    }
    return out;
}

// Exact geometry in double precision.
struct TrnD2 {
    double x, y;
};

inline double TrnPointSegmentDist(TrnD2 p, TrnD2 a, TrnD2 b) {
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    double s = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    double qx = a.x + s * dx - p.x, qy = a.y + s * dy - p.y;
    return std::sqrt(qx * qx + qy * qy);
}

inline bool TrnPointInTri(TrnD2 p, const TrnTri& t, double eps = 0) {
    double s[3];
    for (int k = 0; k < 3; ++k) {
        const Coord3f& a = t.v[k];
        const Coord3f& b = t.v[(k + 1) % 3];
        s[k] = ((double)b.x - a.x) * (p.y - a.y) - ((double)b.y - a.y) * (p.x - a.x);
    }
    return (s[0] >= -eps && s[1] >= -eps && s[2] >= -eps) || (s[0] <= eps && s[1] <= eps && s[2] <= eps);
}

// Distance in the plane from a point to a triangle (0 inside).
inline double TrnTriDist(TrnD2 p, const TrnTri& t) {
    if (TrnPointInTri(p, t))
        return 0;
    double d = 1e300;
    for (int k = 0; k < 3; ++k) {
        TrnD2 a = {t.v[k].x, t.v[k].y}, b = {t.v[(k + 1) % 3].x, t.v[(k + 1) % 3].y};
        d = std::fmin(d, TrnPointSegmentDist(p, a, b));
    }
    return d;
}

// The smallest z of the triangle's plane over the triangle inside the disk
// (+infinity when they do not meet): a linear function is least at a corner
// of the intersection (a vertex inside, an edge's crossing of the circle) or
// on the arc where the plane rises fastest.
inline double TrnTriDiskMinZ(const TrnTri& t, double cx, double cy, double r) {
    if (TrnTriDist({cx, cy}, t) > r)
        return INFINITY;
    const Coord3f &p0 = t.v[0], &p1 = t.v[1], &p2 = t.v[2];
    double ux = (double)p1.x - p0.x, uy = (double)p1.y - p0.y, uz = (double)p1.z - p0.z;
    double vx = (double)p2.x - p0.x, vy = (double)p2.y - p0.y, vz = (double)p2.z - p0.z;
    double det = ux * vy - uy * vx;
    double gx = (uz * vy - vz * uy) / det, gy = (ux * vz - vx * uz) / det;
    auto z = [&](double x, double y) { return (double)p0.z + gx * (x - p0.x) + gy * (y - p0.y); };
    double best = INFINITY;
    for (const Coord3f& v : t.v)
        if ((v.x - cx) * (v.x - cx) + (v.y - cy) * (v.y - cy) <= r * r)
            best = std::fmin(best, (double)v.z);
    for (int k = 0; k < 3; ++k) {
        const Coord3f& a = t.v[k];
        const Coord3f& b = t.v[(k + 1) % 3];
        double sx = a.x - cx, sy = a.y - cy, dx = (double)b.x - a.x, dy = (double)b.y - a.y;
        double A = dx * dx + dy * dy, B = 2 * (sx * dx + sy * dy), C = sx * sx + sy * sy - r * r;
        double D = B * B - 4 * A * C;
        if (D < 0 || A == 0)
            continue;
        for (double s : {(-B - std::sqrt(D)) / (2 * A), (-B + std::sqrt(D)) / (2 * A)})
            if (s >= 0 && s <= 1)
                best = std::fmin(best, (double)a.z + s * ((double)b.z - a.z));
    }
    double g = std::sqrt(gx * gx + gy * gy);
    if (g == 0) {
        best = std::fmin(best, (double)p0.z);
    } else {
        double px = cx - r * gx / g, py = cy - r * gy / g;
        if (TrnPointInTri({px, py}, t, 1e-6))
            best = std::fmin(best, z(px, py));
    }
    if (best == INFINITY)  // touching at a single point: take the nearest
        best = z(cx, cy);
    return best;
}
