/*
 * Turns terrain heights into one sunlight byte per sample, by two routes that share
 * TrnIntensityRect and so its edge rule. The conversion route reorders chunk-ordered heights into
 * rows, lights the whole map at once and appends the bytes in chunk order again. The task route
 * reads a rectangle of a terrain's heights with a frame of one sample, lights it and writes only
 * the rectangle itself into the terrain's intensity grid. It also fills the column and row just
 * past dims, which the light maps read as the outer corners of the last cells.
 */
#include "engine/map/terrain/trnintensity.h"

#include <bit>
#include <cmath>
#include <vector>

#include "base/rtl/byteio.h"

namespace {

// Normalised cross product of s - r and q - r. Corner order matters: the four calls below each
// give z = D * D before normalising, so the normals all point up.
Coord3f FaceNormal(const Coord3f& q, const Coord3f& r, const Coord3f& s) {
    Coord3f a = {s.x - r.x, s.y - r.y, s.z - r.z};
    Coord3f b = {q.x - r.x, q.y - r.y, q.z - r.z};
    Coord3f n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    MathNormalize3(&n);
    return n;
}

}  // namespace

uint8_t TrnSampleIntensity(float up, float left, float centre, float right, float down, const Coord3f& light) {
    ASSERTMSG(light.y == 0, "lightDir.y == 0");
    const float D = 96.0f;
    Coord3f pu = {0, -D, up}, pl = {-D, 0, left}, pc = {0, 0, centre}, pr = {D, 0, right}, pd = {0, D, down};
    Coord3f f[4] = {FaceNormal(pu, pc, pl), FaceNormal(pu, pr, pc), FaceNormal(pl, pc, pd), FaceNormal(pc, pr, pd)};
    Coord3f n = {f[0].x + f[1].x + f[2].x + f[3].x, f[0].y + f[1].y + f[2].y + f[3].y,
                 f[0].z + f[1].z + f[2].z + f[3].z};
    // On flat ground n is (0, 0, 4), scale about 1/4 and d = light.z. The y term is left out below
    // because light.y is 0.
    float scale = MathFastRSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    float d = (n.x * light.x + n.z * light.z) * scale;
    // Heights that are not numbers leave the sample unlit.
    d = !(d > 0) ? 0 : (d > 1 ? 1 : d);
    // The fourth power lifts weak light: d = 0.5 gives e^4 = 0.0625 and a byte of 239, not 128.
    float e = 1 - d;
    return (uint8_t)MathRoundU(255.0f * (1 - e * e * e * e));
}

void TrnIntensityRect(const Coord2u& dims, const Coord3f& light, const float* heights, uint8_t* out) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        const float* row = heights + (size_t)y * dims.x;
        for (uint32_t x = 0; x < dims.x; ++x) {
            float c = row[x];
            float up = y > 0 ? (row - dims.x)[x] : c;
            float down = y + 1 < dims.y ? (row + dims.x)[x] : c;
            float left = x > 0 ? row[x - 1] : c;
            float right = x + 1 < dims.x ? row[x + 1] : c;
            out[(size_t)y * dims.x + x] = TrnSampleIntensity(up, left, c, right, down, light);
        }
    }
}

void TrnComputeIntensity(Coord2u dims, const Coord3f& light, const uint8_t* heightBytes,
                         TArray<uint8_t>* out) {
    ASSERT(dims.x % 32 == 0 && dims.y % 32 == 0);
    size_t samples = (size_t)dims.x * dims.y;
    ASSERT(out->Count() + samples <= 0xFFFFFFFFu);
    uint32_t chunksX = dims.x / 32;
    // Row-ordered heights, the rectangle, then back to chunk order.
    std::vector<float> rows(samples);
    std::vector<uint8_t> bytes(samples);
    // Sample 3105 of a map 64 wide is inner 33 of chunk 3, so x = 33, y = 33 and the row index is
    // 2145. In row order a sample finds its neighbours across chunk borders.
    for (size_t s = 0; s < samples; ++s) {
        size_t chunk = s / 1024, inner = s % 1024;
        size_t x = (chunk % chunksX) * 32 + inner % 32, y = (chunk / chunksX) * 32 + inner / 32;
        rows[y * dims.x + x] = std::bit_cast<float>(ByteLoadU32(heightBytes + 4 * s));
    }
    TrnIntensityRect(dims, light, rows.data(), bytes.data());
    uint32_t base = out->Count();
    out->SetCount(base + (uint32_t)samples);
    uint8_t* dest = out->Ptr() + base;
    for (size_t s = 0; s < samples; ++s) {
        size_t chunk = s / 1024, inner = s % 1024;
        size_t x = (chunk % chunksX) * 32 + inner % 32, y = (chunk / chunksX) * 32 + inner / 32;
        dest[s] = bytes[y * dims.x + x];
    }
}

void TrnLightTaskStep(TerrainInstance* terrain, const TrnGridRect& rect) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(rect.x0 <= rect.x1 && rect.y0 <= rect.y1, "rect.x0 <= rect.x1 && rect.y0 <= rect.y1");
    const Coord2u dims = terrain->dims;
    uint32_t x0 = rect.x0, y0 = rect.y0;
    uint32_t x1 = rect.x1 < dims.x ? rect.x1 : dims.x, y1 = rect.y1 < dims.y ? rect.y1 : dims.y;
    if (x0 >= x1 || y0 >= y1)
        return;
    // One sample more on every side where the terrain goes on, so the edge
    // samples see their real neighbours; where it ends the rectangle's own
    // substitution is the terrain's.
    TrnGridRect frame = {x0 ? x0 - 1 : 0, y0 ? y0 - 1 : 0, x1 < dims.x ? x1 + 1 : x1, y1 < dims.y ? y1 + 1 : y1};
    Coord2u frameDims = {frame.x1 - frame.x0, frame.y1 - frame.y0};
    std::vector<float> heights((size_t)frameDims.x * frameDims.y);
    std::vector<uint8_t> lit(heights.size());
    size_t n = 0;
    // The plain count n relies on the iterator going row by row, the order TrnIntensityRect reads.
    for (TrnMapGridIter<float> it = TrnMapIterBegin(terrain, frame); !it.Done(); it.Next())
        heights[n++] = it.Value();
    TrnIntensityRect(frameDims, TrnLightDirection(terrain->textureMgr.sunElevation), heights.data(), lit.data());

    TrnPagedGrid<uint8_t>& intensity = terrain->mapMgr.intensity;
    for (uint32_t y = y0; y < y1; ++y) {
        // Offsets count from the frame, which starts one sample before the rectangle except at the
        // terrain's edge.
        const uint8_t* row = lit.data() + (size_t)(y - frame.y0) * frameDims.x;
        for (uint32_t x = x0; x < x1; ++x)
            intensity.At(x, y) = row[x - frame.x0];
        if (x1 == dims.x)
            intensity.At(dims.x, y) = row[dims.x - 1 - frame.x0];
    }
    // Runs after the loop above because it copies the row just written there.
    if (y1 == dims.y) {
        for (uint32_t x = x0; x < x1; ++x)
            intensity.At(x, dims.y) = intensity.At(x, dims.y - 1);
        if (x1 == dims.x)
            intensity.At(dims.x, dims.y) = intensity.At(dims.x - 1, dims.y - 1);
    }
}
