/*
 * Supplies random draws, colour ramps, vertex writing and inverse point transforms for effects.
 * The random functions all draw through IGrFxRandom from one shared generator, so the same seed
 * and the same order of calls repeat the same values. A {min, max} pair should pass
 * IGrFxRangeCheck before IGrFxRangeFrom turns it into a minimum and a span, as the later steps
 * check nothing.
 */
#include "engine/gr/grfx.h"

#include <cmath>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/random.h"
#include "engine/gr/grmatrix.h"

namespace {

constexpr uint32_t FX_DEFAULT_SEED = 1;
constexpr float FX_SIGNED_SCALE = 6.1037019e-05f;  // 2 / 32767

RandGen s_fxRandom = {FX_DEFAULT_SEED, FX_DEFAULT_SEED};

}  // namespace

uint32_t IGrFxRandom() {
    // Keeps 15 bits, 0 to 32767, which is why the draws scale by 32767 to reach both ends.
    return RandNext(&s_fxRandom) & 0x7FFF;
}

void IGrFxRandomSeed(uint32_t seed) {
    RandInit(&s_fxRandom, seed);
}

bool IGrFxRangeCheck(const float minMax[2], const char* what) {
    if (minMax && std::isfinite(minMax[0]) && std::isfinite(minMax[1]) && minMax[0] <= minMax[1])
        return true;
    LogMsg(LOG_ERROR, "Effect range %s refused: not a finite {min, max} with min <= max.\n", what);
    return false;
}

GrRange IGrFxRangeFrom(const float minMax[2]) {
    return GrRange{minMax[0], minMax[1] - minMax[0]};
}

bool IGrFxRangeIsZero(const GrRange& range) {
    return range.min == 0 && range.span == 0;
}

// The pair {2, 5} is held as min 2 and span 3, so a draw of 32767 gives 5. Without a span nothing
// is drawn and the random sequence does not advance.
float IGrFxRangeDraw(const GrRange& range) {
    if (range.span == 0)
        return range.min;
    return range.min + (float)IGrFxRandom() * range.span / 32767.0f;
}

float IGrFxRandomSigned() {
    return (float)IGrFxRandom() * FX_SIGNED_SCALE - 1.0f;
}

Coord3f IGrFxRangeVector(const GrRange& range) {
    if (range.min == 0 && range.span == 0)
        return Coord3f{0, 0, 0};
    if (range.min == 0) {
        float span = range.span;
        // Redraws points of a cube until one lies in the ball of radius span, which fills the ball
        // evenly. The span must be finite: with a NaN the test would never pass.
        for (;;) {
            Coord3f p;
            p.x = (float)IGrFxRandom() * 2 * span / 32767.0f - span;
            p.y = (float)IGrFxRandom() * 2 * span / 32767.0f - span;
            p.z = (float)IGrFxRandom() * 2 * span / 32767.0f - span;
            if (p.x * p.x + p.y * p.y + p.z * p.z <= span * span)
                return p;
        }
    }
    Coord3f d;
    float sq;
    // Keeping to the unit ball stops directions from crowding towards the cube's corners. Zero is
    // redrawn because it has no direction and its length is a divisor below.
    do {
        d.x = IGrFxRandomSigned();
        d.y = IGrFxRandomSigned();
        d.z = IGrFxRandomSigned();
        sq = d.x * d.x + d.y * d.y + d.z * d.z;
    } while (sq == 0 || sq > 1);
    float scale = IGrFxRangeDraw(range) / MathFastSqrt(sq);
    return Coord3f{d.x * scale, d.y * scale, d.z * scale};
}

Coord3f IGrFxHemisphereVector(const GrRange& range, const Coord3f& normal) {
    Coord3f v = IGrFxRangeVector(range);
    if (v.x * normal.x + v.y * normal.y + v.z * normal.z < 0)
        v = Coord3f{-v.x, -v.y, -v.z};
    return v;
}

uint32_t IGrFxRampColor(uint32_t count, const float* times, const uint32_t* colors, float t) {
    float prevTime = 0, nextTime = times[0];
    uint32_t prev = colors[0], next = colors[0];
    // Needs at least one entry and ascending times. Before the first time both ends hold the first
    // colour; past the last, both hold the last.
    for (uint32_t k = 0; k < count && t > times[k]; ++k) {
        prevTime = times[k];
        prev = colors[k];
        if (k + 1 < count) {
            nextTime = times[k + 1];
            next = colors[k + 1];
        } else {
            nextTime = times[k];
            next = colors[k];
        }
    }
    float u;
    if (!(prevTime < nextTime))
        u = 0;
    else if (t < nextTime)
        u = (t - prevTime) / (nextTime - prevTime);
    else
        u = 1;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float a = (float)((prev >> shift) & 0xFF), b = (float)((next >> shift) & 0xFF);
        float mixed = a * (1 - u) + b * u;
        // Drops the fraction: from 0 to 255 at u = 0.25, 63.75 is stored as 63.
        uint32_t byte = mixed <= 0 ? 0 : mixed >= 255 ? 255 : (uint32_t)mixed;
        out |= byte << shift;
    }
    return out;
}

// Copies bytes, so p needs no alignment, and returns the place for the next vertex.
uint8_t* IGrFxWriteVertex(uint8_t* p, const Coord3f& pos, uint32_t color, float u, float v) {
    MemCopy(p, &pos.x, 4);
    MemCopy(p + 4, &pos.y, 4);
    MemCopy(p + 8, &pos.z, 4);
    MemCopy(p + 12, &color, 4);
    MemCopy(p + 16, &u, 4);
    MemCopy(p + 20, &v, 4);
    return p + GR_FX_VERTEX_BYTES;
}

Coord3f IGrFxInversePoint(const GrMatrix* m, const Coord3f& p) {
    if (!(m->flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)))
        return GrMatrixInversePoint(m, &p);
    GrMatrix inverse = *m;
    // Inverts a local copy, so the caller's matrix stays intact.
    GrMatrixInverse(&inverse);
    return GrMatrixApplyPoint(&inverse, &p);
}
