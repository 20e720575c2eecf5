// The altitude of the displayed mesh, and the lookups of samples, vertex
// rectangles, element sizes and full shadow.
#include <cmath>
#include <limits>

#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trnmeshwalk.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// Answers questions about the terrain at a world position. The altitude query cuts a disk into
// chunks and passes one running state through them, so the result is the smallest height over the
// whole disk; in each built chunk a box test and a triangle test steer TrnMeshWalk. The other
// lookups turn world positions into sample indices, where rows count down from the map's top edge
// (mapRect.y1) while world y grows upward. Full shadow is read from a texture handed out by a
// source that has to be set first; until then that query answers 0.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TrnLightTextureSource s_lightSource;

// x and y are cell corners inside the chunk, but the lookup uses map-wide indices, so a corner on
// the chunk's far edge reads the sample it shares with the next chunk.
float Height(const TerrainInstance* terrain, const TerrainChunk* chunk, int32_t x, int32_t y) {
    return terrain->mapMgr.heights.At(CHUNK_SIZE * chunk->coord.x + (uint32_t)x, CHUNK_SIZE * chunk->coord.y + (uint32_t)y);
}

// Lowers state->altitude and returns 1 when the disk touches this chunk's surface. The state
// carries over from chunk to chunk, so it must not be reset here.
uint32_t ChunkMeshAltitude(TerrainInstance* terrain, Coord2u coord, const TrnGridRect& samples,
                           const TerrainCircle& disk, TrnAltitudeState* state) {
    ASSERTMSG(coord.x < terrain->chunkMgr.m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < terrain->chunkMgr.m_gridDims.y, "coord.y < m_gridDims.y");
    TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (chunk)
        TrnChunkEnsureTriangulated(terrain, chunk, 3);
    // A slot the work could not build (paused, or released meanwhile) has
    // no mesh of its own yet: the full samples stand in.
    chunk = TrnChunkGet(&terrain->chunkMgr, coord);
    if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT))
        return TrnChunkCellsAltitude(terrain, coord, samples, disk, state);

    const float r = disk.radius, r2 = r * r;
    uint32_t found = 0;
    // Takes positions relative to the disk's centre. The comparison is strict: a point exactly on
    // the rim is not inside.
    auto inside = [r2](float x, float y) { return x * x + y * y < r2; };
    auto boxTest = [&](uint32_t b) -> uint32_t {
        const TrnTableBox& box = g_trnBoxes[b];
        // Corners relative to the disk's centre. y0 is the box's upper edge and y1 the lower one,
        // since rows run against world y.
        float x0 = chunk->origin.x + XY_DIST * box.x - disk.x;
        float y0 = chunk->origin.y - XY_DIST * box.y - disk.y;
        float x1 = x0 + XY_DIST * box.size, y1 = y0 - XY_DIST * box.size;
        // A disk is convex, so four corners inside mean the whole box is inside and its triangles
        // need no test.
        if (inside(x0, y0) && inside(x1, y0) && inside(x0, y1) && inside(x1, y1)) {
            float z;
            if (box.size == 1) {
                z = Height(terrain, chunk, box.x, box.y);
                z = std::fmin(z, Height(terrain, chunk, box.x + 1, box.y));
                z = std::fmin(z, Height(terrain, chunk, box.x, box.y + 1));
                z = std::fmin(z, Height(terrain, chunk, box.x + 1, box.y + 1));
            } else {
                // The box's stored peak vertex stands for its whole surface, which spares the walk
                // below it. A box of one cell takes the smallest of its four corners instead.
                const TrnTableVert& v = g_trnVerts[chunk->Peak(b)];
                z = Height(terrain, chunk, v.x, v.y);
            }
            if (z < state->altitude)
                state->altitude = z;
            // Samples of the surface lie in the disk: it was touched, even
            // when every box is covered and no triangle is left to test.
            found = 1;
            return TRN_BOX_COVERED;
        }
        if (inside(x0, y0) || inside(x1, y0) || inside(x0, y1) || inside(x1, y1))
            return TRN_BOX_TOUCH;
        if (r == 0.0f)
            return x0 <= 0 && 0 <= x1 && y1 <= 0 && 0 <= y0 ? TRN_BOX_TOUCH : TRN_BOX_MISS;
        // Compares the box with the square around the disk, which may let a near miss through:
        // with r = 10, a box whose nearest corner is (9, 9) overlaps the square though 162 > 100.
        // That costs only some triangle tests, which decide exactly.
        return std::fmin(x1, r) > std::fmax(x0, -r) && std::fmin(y0, r) > std::fmax(y1, -r) ? TRN_BOX_TOUCH
                                                                                             : TRN_BOX_MISS;
    };
    auto triTest = [&](bool split, const TrnCellPoint* c) {
        Coord3f u[3];
        for (uint32_t k = 0; k < 3; ++k)
            u[k] = {chunk->origin.x + XY_DIST * (float)c[k].x - disk.x, chunk->origin.y - XY_DIST * (float)c[k].y - disk.y,
                    Height(terrain, chunk, c[k].x, c[k].y)};
        // A split node is not part of the displayed surface, so its heights must not reach the
        // shared state. It is tested against a throwaway one, just to learn whether its children
        // are worth opening.
        TrnAltitudeState touchOnly = {kInfinity, {}, 0};
        TrnAltitudeState* use = split ? &touchOnly : state;
        uint32_t touches = TrnTriangleDiskTest(u[0], u[1], u[2], disk.radius, use);
        if (touches && !split)
            found = 1;
        return touches != 0;
    };
    TrnMeshWalk(chunk, boxTest, triTest);
    return found;
}

// A centre off the map's near sides is sample 0 of that side.
uint32_t NearestSample(float offset) {
    // Clamped at both ends because converting a float outside the range of uint32_t is undefined.
    // 4294967040 is the largest float below 2^32, and a value that is not a number gives 0.
    float v = std::nearbyint(offset / XY_DIST);
    return v > 0.0f ? (v < 4294967040.0f ? (uint32_t)v : 0xFFFFFF00u) : 0u;
}

// Samples from lo to hi, both ends included; a span past 32 bits is held
// at the largest count.
uint32_t SampleSpan(float lo, float hi) {
    float a = lo / XY_DIST, b = hi / XY_DIST;
    constexpr float kLimit = (float)0x1FFFFF;
    // Small spans take the integer path: from -1 to 2 steps gives 2 + 1 + 1 = 4 samples. Larger
    // ones are counted in doubles, so that the rounding and the difference cannot overflow an
    // integer.
    if (a >= -kLimit && a <= kLimit && b >= -kLimit && b <= kLimit)
        return (uint32_t)(MathRound(b) - MathRound(a) + 1);
    double n = std::nearbyint((double)hi / XY_DIST) - std::nearbyint((double)lo / XY_DIST) + 1;
    return n < 4294967295.0 ? (uint32_t)n : 0xFFFFFFFFu;
}

}  // namespace

uint32_t TrnQueryMeshAltitude(TerrainInstance* terrain, const TerrainCircle& circle, float* altitude) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    // Only a negative radius is the caller's fault; one that is not a
    // number (a position gone bad) touches nothing, like such a centre.
    ASSERTMSG(!(circle.radius < 0), "circle.radius >= 0");
    ASSERTMSG(altitude, "altitude");
    TerrainCircle disk = {circle.x, circle.y, circle.radius > 1.0f ? circle.radius : 1.0f};
    TrnGridRect samples, chunks;
    // Tests the caller's radius, not the disk's: the comparison above has already turned a radius
    // that is not a number into 1.
    bool finite = std::isfinite(disk.x) && std::isfinite(disk.y) && std::isfinite(circle.radius);
    if (!finite || !TrnDiskRects(terrain, disk, &samples, &chunks)) {
        *altitude = 0.0f;
        return 0;
    }
    TrnAltitudeState state = {kInfinity, {0.0f, 0.0f, 0.0f}, TRN_MODE_ALTITUDE};
    uint32_t found = 0;
    for (uint32_t cy = chunks.y0; cy < chunks.y1; ++cy)
        for (uint32_t cx = chunks.x0; cx < chunks.x1; ++cx)
            found |= ChunkMeshAltitude(terrain, {cx, cy}, samples, disk, &state);
    // With the floor flag, heights above 0 are held at 0: 35 becomes 0 and -120 stays. An
    // untouched disk still holds infinity, so it too answers 0 and counts as found.
    if (state.altitude > 0.0f && (terrain->loadFlags & TRN_LOAD_FLOOR)) {
        state.altitude = 0.0f;
        found = 1;
    } else if (!found) {
        state.altitude = 0.0f;
    }
    *altitude = state.altitude;
    return found;
}

// Accepts points up to 48 units outside the grid of chunks and holds the near sides at index 0.
// When it returns 0, *coord is left unwritten.
uint32_t TrnQuerySample(const TerrainInstance* terrain, const Coord2f& point, Coord2u* coord) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(coord, "coord");
    float dx = point.x - terrain->mapRect.x0;
    float dy = terrain->mapRect.y1 - point.y;
    float w = XY_DIST * CHUNK_SIZE * (float)terrain->gridDims.x + 48.0f;
    float h = XY_DIST * CHUNK_SIZE * (float)terrain->gridDims.y + 48.0f;
    // Written so that a point that is not a number lies outside.
    if (!(dx >= -48.0f && dy >= -48.0f && dx < w && dy < h))
        return 0;
    float c = std::nearbyint(dx / XY_DIST), r = std::nearbyint(dy / XY_DIST);
    *coord = {c > 0.0f ? (uint32_t)c : 0u, r > 0.0f ? (uint32_t)r : 0u};
    return 1;
}

uint32_t TrnQueryVertexRect(const TerrainInstance* terrain, const MathRect& worldRect, uint32_t alignment,
                            TrnGridRect* vertexRect, Coord2u* centre, Coord2u* size) {
    ASSERTMSG(terrain, "terrainPtr");
    ASSERTMSG(vertexRect, "vertexRect");
    // The masks below work only for a power of two.
    ASSERTMSG(MathBitCount(alignment) == 1, "MathBitCount(alignment) == 1");
    // A rectangle that is not a number, or wider than a float spans, names
    // no samples (a position gone bad is no reason to stop the game).
    auto nothing = [&] {
        *vertexRect = {0, 0, 0, 0};
        if (centre)
            *centre = {0, 0};
        if (size)
            *size = {0, 0};
        return 0u;
    };
    // Must come before the order asserts, since a comparison with a value that is not a number is
    // false and would fire them.
    if (!std::isfinite(worldRect.x0) || !std::isfinite(worldRect.y0) || !std::isfinite(worldRect.x1) ||
        !std::isfinite(worldRect.y1))
        return nothing();
    ASSERTMSG(worldRect.x1 >= worldRect.x0, "worldRect.x1 >= worldRect.x0");
    ASSERTMSG(worldRect.y1 >= worldRect.y0, "worldRect.y1 >= worldRect.y0");
    const MathRect& map = terrain->mapRect;
    float hx = (worldRect.x1 - worldRect.x0) / 2, hy = (worldRect.y1 - worldRect.y0) / 2;
    // Two finite edges can still lie further apart than a float holds, such as -3e38 and 3e38.
    if (!std::isfinite(hx) || !std::isfinite(hy))
        return nothing();
    // The centre is snapped to a sample before the half extents are added back, so the sample
    // count depends on the rectangle's size and not on where it lies. From 8.3 to 12.3 steps the
    // centre 10.3 becomes 10, the edges 8 and 12, and the size 5.
    float cx = XY_DIST * std::nearbyint((worldRect.x0 + hx) / XY_DIST);
    float cy = XY_DIST * std::nearbyint((worldRect.y0 + hy) / XY_DIST);
    float left = cx - hx, right = cx + hx, bottom = cy - hy, top = cy + hy;
    // Taken before clipping, so it may exceed what vertexRect covers.
    if (size)
        *size = {SampleSpan(left, right), SampleSpan(bottom, top)};
    left = std::fmax(left, map.x0);
    right = std::fmin(right, map.x1);
    bottom = std::fmax(bottom, map.y0);
    top = std::fmin(top, map.y1);
    // A rectangle wholly off the map clips inverted: nothing.
    if (!(left <= right && bottom <= top)) {
        *vertexRect = {0, 0, 0, 0};
        if (centre)
            *centre = {NearestSample(cx - map.x0), NearestSample(map.y1 - cy)};
        return 0;
    }
    // The upper ends are exclusive, hence the + 1: edges at 8 and 12 steps give 8 to 13.
    TrnGridRect v = {MathRoundU((left - map.x0) / XY_DIST), MathRoundU((map.y1 - top) / XY_DIST),
                     MathRoundU((right - map.x0) / XY_DIST) + 1, MathRoundU((map.y1 - bottom) / XY_DIST) + 1};
    // Widens outward to multiples of the alignment: with 4, the range 9 to 13 becomes 8 to 16. The
    // cap is dims, one less than the sample count, so alignment 1 has to skip this block to keep
    // the last row and column.
    if (alignment > 1) {
        v.x0 &= ~(alignment - 1);
        v.y0 &= ~(alignment - 1);
        v.x1 = (v.x1 + alignment - 1) & ~(alignment - 1);
        v.y1 = (v.y1 + alignment - 1) & ~(alignment - 1);
        v.x1 = v.x1 < terrain->dims.x ? v.x1 : terrain->dims.x;
        v.y1 = v.y1 < terrain->dims.y ? v.y1 : terrain->dims.y;
    }
    *vertexRect = v;
    if (centre)
        *centre = {NearestSample(cx - map.x0), NearestSample(map.y1 - cy)};
    // After the cap, an aligned rectangle lying only on the far edge can be empty.
    return v.x0 < v.x1 && v.y0 < v.y1;
}

Coord2f* TrnQueryElementSize(Coord2f* size, uint32_t element) {
    switch (element) {
        case 0:
            *size = {CHUNK_EXTENT, CHUNK_EXTENT};
            break;
        case 1:
            *size = {XY_DIST, XY_DIST};
            break;
        default:
            ASSERT_SWITCH(element);
    }
    return size;
}

// dims counts cells, and a row of 64 cells has 65 samples, so the exclusive end is dims + 1.
void TrnGetVertexRect(TrnGridRect* rect, const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    *rect = {0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

void TrnSetLightTextureSource(TrnLightTextureSource source) {
    s_lightSource = source;
}

// Returns 1 only where the sampled alpha is exactly 255; partial shadow, a point off the map and a
// chunk not yet built all give 0.
uint32_t TrnQueryTextureAlpha(TerrainInstance* terrain, const Coord2f& point) {
    ASSERTMSG(terrain, "terrainPtr");
    const MathRect& map = terrain->mapRect;
    if (!(point.x >= map.x0 && point.x < map.x1 && point.y >= map.y0 && point.y < map.y1))
        return 0;
    float u = (point.x - map.x0) * (1.0f / CHUNK_EXTENT);
    float v = (map.y1 - point.y) * (1.0f / CHUNK_EXTENT);
    uint32_t cx = MathFloorU(u), cy = MathFloorU(v);
    // The map rectangle may reach a little past the last chunk.
    if (cx >= terrain->gridDims.x || cy >= terrain->gridDims.y)
        return 0;
    TerrainChunk* chunk = TrnChunkGet(&terrain->chunkMgr, {cx, cy});
    if (!chunk || !chunk->FlagTest(CHUNK_FLAG_BUILT) || !s_lightSource)
        return 0;
    int32_t level = 0;
    HGrTexture texture = s_lightSource(terrain, {CHUNK_SIZE * cx, CHUNK_SIZE * cy}, &level);
    if (!texture)
        return 0;
    // The whole part of u and v picked the chunk; the fraction is the position within its texture.
    const float uv[2] = {u - (float)cx, v - (float)cy};
    // Level 0 reads mip 2, level 1 reads mip 1, and any other level reads mip 0.
    uint32_t mip = level == 0 || level == 1 ? (uint32_t)(2 - level) : 0u;
    uint32_t alpha = GrTextureSampleAlpha(texture, uv, mip);
    // The source hands over a reference, which has to be released on this path.
    HandleClose(texture);
    return alpha == 255;
}
