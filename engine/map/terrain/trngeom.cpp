/*
 * Turns a terrain's heights into the data of one chunk. A chunk is first copied out as a 35 x 35
 * frame, whose outer ring lets the vertex normals read across the chunk's border. The 33 x 33
 * samples inside the frame then feed the error bytes and the peaks. Boxes and vertex numbers come
 * from shared tables: the whole-chunk functions build them first, while the error of a single box
 * relies on its caller having done so.
 */
#include "engine/map/terrain/trngeom.h"

#include <limits>

#include "engine/gr/grmatrix.h"
#include "engine/map/terrain/trntables.h"

// Frame column i reads terrain column 32 cx + i - 1: for cx = 1 the frame spans columns 31 to 65,
// and on a terrain 65 samples wide the last one is clamped to 64.
void TrnChunkFrameFromGrid(const float* grid, uint32_t width, uint32_t height, uint32_t cx, uint32_t cy,
                           float frame[TRN_FRAME * TRN_FRAME]) {
    ASSERT(width && height);
    ASSERT((uint64_t)cx * 32 < width && (uint64_t)cy * 32 < height);
    // Clamping stands the centre in for a neighbour beyond the terrain, and
    // repeats the last row and column where the chunk's far edge has none.
    auto clamp = [](int64_t v, uint32_t n) { return v < 0 ? 0 : (v >= (int64_t)n ? (int64_t)n - 1 : v); };
    for (uint32_t j = 0; j < TRN_FRAME; ++j) {
        int64_t y = clamp((int64_t)cy * 32 + j - 1, height);
        for (uint32_t i = 0; i < TRN_FRAME; ++i) {
            int64_t x = clamp((int64_t)cx * 32 + i - 1, width);
            frame[j * TRN_FRAME + i] = grid[(size_t)y * width + (size_t)x];
        }
    }
}

// The slope across two cells is the difference over 2 x XY_DIST; the whole normal is doubled,
// which leaves one division and z = -2. Rows run towards -y, hence up minus down.
Coord3f TrnSampleNormal(float left, float right, float up, float down) {
    return {(right - left) / XY_DIST, (up - down) / XY_DIST, -2.0f};
}

// Measures the samples against two planes through the box's corners, cut from top-right to
// bottom-left. The error is 4 x sqrt(sum of squares) / sample count: a sum of 81 in a box of size
// 2 gives 4 x 9 / 9 = 4.
uint8_t TrnBoxError(const float* heights33, uint32_t box) {
    ASSERT(box < TRN_SPLIT_BOXES);
    const TrnTableBox& b = g_trnBoxes[box];
    uint32_t m = b.size;
    auto h = [&](uint32_t i, uint32_t j) { return heights33[(b.y + j) * 33 + b.x + i]; };
    float w = XY_DIST * (float)m;
    Coord3f p00 = {0, 0, h(0, 0)}, p10 = {w, 0, h(m, 0)}, p01 = {0, -w, h(0, m)}, p11 = {w, -w, h(m, m)};
    float upper[4], lower[4];
    GrPlaneFromPoints(upper, &p00, &p10, &p01);
    GrPlaneFromPoints(lower, &p01, &p10, &p11);
    float sum = 0;
    for (uint32_t j = 0; j <= m; ++j) {
        for (uint32_t i = 0; i <= m; ++i) {
            const float* p = i + j <= m ? upper : lower;
            float d = p[0] * XY_DIST * (float)i - p[1] * XY_DIST * (float)j + p[2] * h(i, j) + p[3];
            sum += d * d;
        }
    }
    // A sum that is not a number fails this test and goes on to become 255.
    if (sum <= 0)
        return 0;
    float n = (float)((m + 1) * (m + 1));
    float error = 4.0f * MathFastSqrt(sum) * MathFastRecip(n);
    // Heights that are not numbers (a damaged file) cannot be approximated:
    // such a box counts as the worst.
    return !(error < 255.0f) ? 255 : (uint8_t)MathRoundU(error);
}

void TrnChunkComputeBoxErrors(const float* heights33, uint8_t errors[341]) {
    TrnTablesBuild();
    for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box)
        errors[box] = TrnBoxError(heights33, box);
}

void TrnChunkComputePeaks(const float* heights33, uint16_t peaks[341], float* minZ, float* maxZ) {
    TrnTablesBuild();
    // Heights that are not numbers (a damaged file) are never a peak nor a
    // bound, as in the map manager's chunk bounds.
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    auto z = [&](uint16_t vert) { return heights33[g_trnVerts[vert].y * 33 + g_trnVerts[vert].x]; };
    // Smaller z is higher. A number also beats a value that is not one, and equal heights keep the
    // earlier vertex.
    auto higher = [](float a, float b) { return a < b || (b != b && a == a); };
    for (uint32_t box = 85; box < TRN_SPLIT_BOXES; ++box) {
        const TrnTableBox& b = g_trnBoxes[box];
        uint16_t best = 0;
        float bestZ = 0;
        for (uint32_t j = 0; j <= 2; ++j) {
            for (uint32_t i = 0; i <= 2; ++i) {
                float v = heights33[(b.y + j) * 33 + b.x + i];
                if ((i == 0 && j == 0) || higher(v, bestZ)) {
                    bestZ = v;
                    best = g_trnVertGrid[(b.y + j) * 33 + b.x + i];
                }
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
        }
        peaks[box] = best;
    }
    // Counts down so that the four children, 4 box + 1 to 4 box + 4, are done before their parent:
    // box 84 reads 337 to 340.
    for (uint32_t box = 85; box-- > 0;) {
        uint16_t best = peaks[4 * box + 1];
        for (uint32_t c = 2; c <= 4; ++c) {
            if (higher(z(peaks[4 * box + c]), z(best)))
                best = peaks[4 * box + c];
        }
        peaks[box] = best;
    }
    *minZ = lo;
    *maxZ = hi;
}

void TrnFrameInner(const float frame[TRN_FRAME * TRN_FRAME], float heights33[33 * 33]) {
    for (uint32_t j = 0; j < 33; ++j) {
        for (uint32_t i = 0; i < 33; ++i)
            heights33[j * 33 + i] = frame[(j + 1) * TRN_FRAME + i + 1];
    }
}

void TrnChunkBuildVertices(const float frame[TRN_FRAME * TRN_FRAME], const Coord2f& origin, TrnVertex out[1089]) {
    TrnTablesBuild();
    for (uint32_t j = 0; j <= 32; ++j) {
        for (uint32_t i = 0; i <= 32; ++i) {
            const float* c = frame + (j + 1) * TRN_FRAME + i + 1;
            // The cast matters: negating the unsigned TRN_FRAME would give a huge positive offset.
            Coord3f n = TrnSampleNormal(c[-1], c[1], c[-(int)TRN_FRAME], c[TRN_FRAME]);
            TrnVertex& v = out[g_trnVertGrid[j * 33 + i]];
            v = {origin.x + XY_DIST * (float)i, origin.y - XY_DIST * (float)j, c[0], n.x, n.y, n.z,
                 g_trnTexCoord[i], g_trnTexCoord[j]};
        }
    }
}
