#include "engine/gr/img/imgscale.h"

#include <algorithm>

#include "base/rtl/mem.h"

namespace {

// Tap weights at fraction t for taps p - 1, p, p + 1, p + 2.
float B0(float t, float a) {
    return -a * t * (1 - t) * (1 - t);
}
float B1(float t, float a) {
    return (2 - a) * t * t * t + (a - 3) * t * t + 1;
}
float B2(float t, float a) {
    return (a - 2) * t * t * t + (3 - 2 * a) * t * t + a * t;
}
float B3(float t, float a) {
    return -a * t * t * (1 - t);
}

uint32_t Limit(float value) {
    return MathRoundU(std::clamp(value, 0.0f, 255.0f));
}

// One destination pixel from a 4 x 4 neighbourhood: rows[j] and columns[i]
// index the source, weights are row weight times column weight. Colours of
// translucent results are weighted by the source alphas.
uint32_t Sample(const uint32_t* source, uint32_t width, const uint32_t rows[4], const uint32_t columns[4],
                const float wy[4], const float wx[4]) {
    float sum[4] = {};      // blue, green, red, alpha
    float weighted[3] = {};
    for (int j = 0; j < 4; ++j) {
        const uint32_t* row = source + (size_t)rows[j] * width;
        for (int i = 0; i < 4; ++i) {
            float w = wy[j] * wx[i];
            uint32_t pixel = row[columns[i]];
            float alpha = (float)(pixel >> 24);
            for (int c = 0; c < 3; ++c) {
                float channel = (float)((pixel >> (8 * c)) & 0xFF);
                sum[c] += w * channel;
                weighted[c] += w * (alpha * channel);
            }
            sum[3] += w * alpha;
        }
    }
    float limited = std::clamp(sum[3], 0.0f, 255.0f);
    uint32_t alpha = MathRoundU(limited);
    uint32_t result = alpha << 24;
    for (int c = 0; c < 3; ++c) {
        float value = (alpha == 0 || alpha == 255) ? sum[c] : weighted[c] / limited;
        result |= Limit(value) << (8 * c);
    }
    return result;
}

// Index modulo the size from either side.
uint32_t Wrap(int64_t index, uint32_t size) {
    int64_t m = index % (int64_t)size;
    return (uint32_t)(m < 0 ? m + size : m);
}

void Taps(float position, uint32_t size, float sharpness, uint32_t taps[4], float weights[4]) {
    float floorPos = MathFloorF(position);
    float t = position - floorPos;
    int64_t p = (int64_t)floorPos;
    for (int k = 0; k < 4; ++k)
        taps[k] = Wrap(p - 1 + k, size);
    weights[0] = B0(t, sharpness);
    weights[1] = B1(t, sharpness);
    weights[2] = B2(t, sharpness);
    weights[3] = B3(t, sharpness);
}

}  // namespace

void ImgScaleCubic(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims, float sharpness) {
    for (uint32_t y = 0; y < destDims.y; ++y) {
        uint32_t rows[4];
        float wy[4];
        Taps(((float)y + 0.5f) * (float)sourceDims.y / (float)destDims.y - 0.5f, sourceDims.y, sharpness, rows, wy);
        for (uint32_t x = 0; x < destDims.x; ++x) {
            uint32_t columns[4];
            float wx[4];
            Taps(((float)x + 0.5f) * (float)sourceDims.x / (float)destDims.x - 0.5f, sourceDims.x, sharpness,
                 columns, wx);
            dest[(size_t)y * destDims.x + x] = Sample(source, sourceDims.x, rows, columns, wy, wx);
        }
    }
}

void ImgScaleHalve(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims, float sharpness) {
    ASSERT(sourceDims.x == 2 * destDims.x);
    ASSERT(sourceDims.y == 2 * destDims.y);
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    // The general weights at one half: -a/8, (a + 4)/8, (a + 4)/8, -a/8. The
    // outer pair is equal in floats too; the inner pair can differ in its last
    // bit for some sharpness values, so each tap keeps its own weight and the
    // result stays that of the general filter.
    const float b03 = B0(0.5f, sharpness);
    ASSERT(b03 == B3(0.5f, sharpness));
    const float weights[4] = {b03, B1(0.5f, sharpness), B2(0.5f, sharpness), b03};
    const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    for (uint32_t y = 0; y < destDims.y; ++y) {
        const uint32_t rows[4] = {(2 * y - 1) & maskY, 2 * y, (2 * y + 1) & maskY, (2 * y + 2) & maskY};
        for (uint32_t x = 0; x < destDims.x; ++x) {
            const uint32_t columns[4] = {(2 * x - 1) & maskX, 2 * x, (2 * x + 1) & maskX, (2 * x + 2) & maskX};
            dest[(size_t)y * destDims.x + x] = Sample(source, sourceDims.x, rows, columns, weights, weights);
        }
    }
}

void ImgScale(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims, float sharpness) {
    bool halving = destDims.x && destDims.y && MathIsPow2(destDims.x) && MathIsPow2(destDims.y) &&
                   (uint64_t)sourceDims.x == 2ull * destDims.x && (uint64_t)sourceDims.y == 2ull * destDims.y;
    if (halving)
        ImgScaleHalve(dest, destDims, source, sourceDims, sharpness);
    else
        ImgScaleCubic(dest, destDims, source, sourceDims, sharpness);
}
