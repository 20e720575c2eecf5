// Small maths used everywhere: fast float-to-integer rounding, bit scans,
// table-driven reciprocal and square-root approximations, vectors, rectangles
// and 2D/3D geometry.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/rtl/rtlassert.h"

struct Coord2f {
    float x, y;
};

struct Coord3f {
    float x, y, z;
};

struct Coord4f {
    float x, y, z, w;
};

// Unsigned dimensions, positions and block sizes.
struct Coord2u {
    uint32_t x, y;
};

// {x0, y0, x1, y1}; valid when x1 >= x0 and y1 >= y0.
struct MathRect {
    float x0, y0, x1, y1;
};

struct MathCircle {
    float x, y, r;
};

// a x + b y + c z + d = 0 with (a, b, c) of unit length.
struct MathPlane {
    float a, b, c, d;
};

// ---------------------------------------------------------------------------
// Rounding. Adding 1.75 * 2^23 puts the value where floats are 1.0 apart, so
// the float sum is the value rounded to nearest even; the low mantissa bits
// then hold it. Only valid within the asserted ranges.

namespace rtlmath_detail {
constexpr float ROUND_MAGIC = 14680064.0f;   // 0xE00000
constexpr float ROUND_MAGIC_U = 12582912.0f; // 0xC00000

inline int RoundBits(float val) {
    float sum = val + ROUND_MAGIC;
    return (int)(std::bit_cast<uint32_t>(sum) & 0x3FFFFF) - 0x200000;
}

inline unsigned RoundBitsU(float val) {
    float sum = val + ROUND_MAGIC_U;
    return std::bit_cast<uint32_t>(sum) & 0x3FFFFF;
}
}  // namespace rtlmath_detail

inline int MathRound(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    return rtlmath_detail::RoundBits(val);
}

inline int MathFloor(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    int r = rtlmath_detail::RoundBits(val);
    return (float)r > val ? r - 1 : r;
}

inline int MathCeil(float val) {
    ASSERT(val >= -0x001FFFFF);
    ASSERT(val <= 0x001FFFFF);
    int r = rtlmath_detail::RoundBits(val);
    return (float)r < val ? r + 1 : r;
}

inline float MathRoundF(float val) {
    return (float)MathRound(val);
}

inline float MathFloorF(float val) {
    return (float)MathFloor(val);
}

inline float MathCeilF(float val) {
    return (float)MathCeil(val);
}

inline unsigned MathRoundU(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    return rtlmath_detail::RoundBitsU(val);
}

inline unsigned MathCeilU(float val) {
    ASSERT(val >= -0.5f);
    ASSERT(val <= 0x003FFFFF);
    unsigned r = rtlmath_detail::RoundBitsU(val);
    return (float)r < val ? r + 1 : r;
}

inline unsigned MathFloorU(float val) {
    ASSERT(val >= 0);
    ASSERT(val <= 0x003FFFFF);
    unsigned r = rtlmath_detail::RoundBitsU(val);
    return (float)r > val ? r - 1 : r;
}

// ---------------------------------------------------------------------------
// Bits

// Position of the highest set bit of a non-zero value.
inline unsigned MathHighBitPos(uint32_t value) {
    ASSERT(value);
    return 31u - (unsigned)std::countl_zero(value);
}

// Position of the lowest set bit of a non-zero value.
inline unsigned MathLowBitPos(uint32_t value) {
    ASSERT(value);
    return (unsigned)std::countr_zero(value);
}

// 0 counts as a power of two here; callers that need a non-zero value check
// it themselves.
inline bool MathIsPow2(uint32_t value) {
    return !(value & (value - 1));
}

// The value rounded up to a multiple of a power of two.
inline uint32_t MathNextMultiplePow2(uint32_t value, uint32_t multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~(multiple - 1);
}

// The low n bits set, n at most 32.
inline uint32_t MathBitMaskCreate(unsigned n) {
    ASSERT(n <= 32);
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

inline unsigned MathBitCount(uint32_t value) {
    return (unsigned)std::popcount(value);
}

inline uint32_t MathLowBitValue(uint32_t value) {
    return value & (0u - value);
}

// 4 to the power n.
inline uint32_t MathRaise4(unsigned n) {
    ASSERT(n < 16);
    return 1u << (2 * n);
}

// ---------------------------------------------------------------------------
// Approximations for positive finite x, relative error below 0.5 %. Each
// looks up the leading mantissa bits in a 256-entry table and rebuilds the
// exponent by integer arithmetic on the float's bits.

extern const std::array<uint32_t, 256> MATH_RECIP_TABLE;
extern const std::array<uint32_t, 256> MATH_RSQRT_TABLE;
extern const std::array<uint32_t, 256> MATH_SQRT_TABLE;

inline void MathFastRecip(float* x) {
    uint32_t u = std::bit_cast<uint32_t>(*x);
    uint32_t bits = MATH_RECIP_TABLE[(u >> 15) & 0xFF] - (u & 0xFF800000u) + 0x7E800001u;
    *x = std::bit_cast<float>(bits);
}

inline void MathFastRSqrt(float* x) {
    uint32_t u = std::bit_cast<uint32_t>(*x);
    uint32_t bits = MATH_RSQRT_TABLE[(u >> 16) & 0xFF] - ((u >> 24) << 23) + 0x5E800000u;
    *x = std::bit_cast<float>(bits);
}

inline void MathFastSqrt(float* x) {
    uint32_t u = std::bit_cast<uint32_t>(*x);
    uint32_t bits = MATH_SQRT_TABLE[(u >> 16) & 0xFF] + (((u >> 24) + 63) << 23);
    *x = std::bit_cast<float>(bits);
}

// Value forms of the three, as most callers write them.
inline float MathFastRecip(float x) {
    MathFastRecip(&x);
    return x;
}

inline float MathFastRSqrt(float x) {
    MathFastRSqrt(&x);
    return x;
}

inline float MathFastSqrt(float x) {
    MathFastSqrt(&x);
    return x;
}

// ---------------------------------------------------------------------------
// Vectors and geometry

// Normalisation leaves a vector of length 0 as it is.
void MathNormalize2(Coord2f* v);
void MathNormalize3(Coord3f* v);
void MathNormalize2To(Coord2f* out, const Coord2f* v);
void MathNormalize3To(Coord3f* out, const Coord3f* v);

// The point of segment ab nearest to the point.
void MathClosestPointOnSegment3(Coord3f* out, const Coord3f* point, const Coord3f* a, const Coord3f* b);
// Squared distance from the point to segment ab; t gets the segment parameter
// of the nearest point, clamped to [0, 1].
float MathDistSqPointSegment2(const Coord2f* point, const Coord2f* a, const Coord2f* b);
float MathDistSqPointSegment2(const Coord2f* point, const Coord2f* a, const Coord2f* b, float* t);
// Parameters of the intersection of the lines p1 + t1 d1 and p2 + t2 d2;
// false when they are parallel.
bool MathIntersectLines2(const Coord2f* p1, const Coord2f* d1, const Coord2f* p2, const Coord2f* d2, float* t1,
                         float* t2);
// Parameters t1 <= t2 where the line p + t d meets the circle.
bool MathIntersectLineCircle2(const MathCircle* circle, const Coord2f* point, const Coord2f* dir, float* t1,
                              float* t2);
// As above, true only when the segment (t in [0, 1]) touches the circle or
// lies wholly inside it.
bool MathIntersectSegmentCircle2(const MathCircle* circle, const Coord2f* start, const Coord2f* dir, float* t1,
                                 float* t2);
// True when the segments p + s u and q + t v (s, t in [0, 1]) meet; parallel
// segments never do.
bool MathSegmentsIntersect2(const Coord2f* p, const Coord2f* u, const Coord2f* q, const Coord2f* v);
// The plane through three points, normal (p2 - p1) x (p0 - p1).
void MathPlaneFromPoints(MathPlane* out, const Coord3f* p0, const Coord3f* p1, const Coord3f* p2);

inline float MathMax(const float* a, const float* b) {
    return *a > *b ? *a : *b;
}

// The second value when the two are equal.
inline float MathMin(const float* a, const float* b) {
    return *a < *b ? *a : *b;
}

inline bool MathRectIsValid(const MathRect& rect) {
    return rect.x1 >= rect.x0 && rect.y1 >= rect.y0;
}

inline bool MathRectIsValid(const MathRect* rect) {
    return MathRectIsValid(*rect);
}

// No area.
inline bool MathRectIsEmpty(const MathRect& rect) {
    return !(rect.x1 > rect.x0 && rect.y1 > rect.y0);
}

inline bool MathRectIsEmpty(const MathRect* rect) {
    return MathRectIsEmpty(*rect);
}

inline void MathRectGetDims(Coord2f* out, const MathRect* rect) {
    ASSERT(MathRectIsValid(rect));
    out->x = rect->x1 - rect->x0;
    out->y = rect->y1 - rect->y0;
}

// The first 32-bit field of a record.
inline uint32_t MemGetU32(const void* record) {
    uint32_t value;
    memcpy(&value, record, sizeof(value));
    return value;
}

// ---------------------------------------------------------------------------
// Vector and rectangle helpers under the names the engine and game modules
// use.

inline Coord3f* MathVecNormalize(Coord3f* out, const Coord3f* v) {
    MathNormalize3To(out, v);
    return out;
}

inline Coord2f* MathVec2Normalize(Coord2f* out, const Coord2f* v) {
    MathNormalize2To(out, v);
    return out;
}

inline Coord3f* MathVecAdd(Coord3f* out, const Coord3f* a, const Coord3f* b) {
    *out = {a->x + b->x, a->y + b->y, a->z + b->z};
    return out;
}

inline Coord3f* MathVecSub(Coord3f* out, const Coord3f* a, const Coord3f* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

inline Coord3f* MathVecScale(Coord3f* out, const Coord3f* v, float factor) {
    *out = {v->x * factor, v->y * factor, v->z * factor};
    return out;
}

inline Coord4f* MathVec4Scale(Coord4f* out, const Coord4f* v, float factor) {
    *out = {v->x * factor, v->y * factor, v->z * factor, v->w * factor};
    return out;
}

inline Coord2f* MathVec2Scale(Coord2f* out, const Coord2f* v, float factor) {
    *out = {v->x * factor, v->y * factor};
    return out;
}

inline Coord3f* MathVecCross(Coord3f* out, const Coord3f* a, const Coord3f* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return out;
}

// a + (b - a) t per component.
inline Coord3f* MathVecLerp(Coord3f* out, const Coord3f* a, const Coord3f* b, float t) {
    *out = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t};
    return out;
}

inline Coord2f* MathPoint2Lerp(Coord2f* out, const Coord2f* a, const Coord2f* b, float t) {
    *out = {a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t};
    return out;
}

// Every NaN coordinate becomes the value.
inline void MathVecNanTo(Coord3f* v, float value) {
    if (v->x != v->x)
        v->x = value;
    if (v->y != v->y)
        v->y = value;
    if (v->z != v->z)
        v->z = value;
}

// v turned by the angle (radians) about a unit axis.
Coord3f* MathVecRotateAxis(Coord3f* out, const Coord3f* v, const Coord3f* axis, float angle);
// The point at t of the curve through a, b and c: b at t = 0, c at t = 1,
// with a continuous slope from one segment of a chain to the next.
Coord3f* MathVecSpline3(float t, const Coord3f* a, const Coord3f* b, const Coord3f* c, Coord3f* out);

inline MathRect* MathRectAdd(MathRect* out, const MathRect* rect, const MathRect* delta) {
    *out = {rect->x0 + delta->x0, rect->y0 + delta->y0, rect->x1 + delta->x1, rect->y1 + delta->y1};
    return out;
}

inline MathRect* MathRectFromPosDims(MathRect* out, const Coord2f* pos, const Coord2f* dims) {
    *out = {pos->x, pos->y, pos->x + dims->x, pos->y + dims->y};
    return out;
}

inline uint32_t MathSegmentsCross2(const Coord2f* p, const Coord2f* u, const Coord2f* q, const Coord2f* v) {
    return MathSegmentsIntersect2(p, u, q, v) ? 1u : 0u;
}

inline bool MathIntersectSegmentCircle(const MathCircle* circle, const Coord2f* start, const Coord2f* dir, float* t0,
                                       float* t1) {
    return MathIntersectSegmentCircle2(circle, start, dir, t0, t1);
}
