/*
 * Builds lookup tables for reciprocals and square roots at compile time, and provides vector,
 * segment, circle, plane and curve helpers in single precision. The intersection helpers report
 * positions as multiples of the given direction vectors, so the segment tests just solve for the
 * full line and check for the range 0 to 1. Degenerate input is caught by exact comparisons with
 * zero, without a tolerance.
 */
#include <array>
#include <cmath>

#include "base/rtl/rtlmath.h"

namespace {

// Square root for the table builders; Newton's method from above reaches the
// double result to within a unit in the last place for these arguments.
constexpr double ConstSqrt(double v) {
    // Starts at or above the root, from where the steps descend: for 0.5 they go 1, 0.75, 0.7083.
    // The fixed count suits the table arguments, which lie between 0.5 and 2.
    double x = v > 1.0 ? v : 1.0;
    for (int i = 0; i < 64; ++i)
        x = 0.5 * (x + v / x);
    return x;
}

// Stores the float's bits relative to those of 0.5f, so a reader of the table must add them back
// through the exponent. For example, 0.75 gives 0x400000 and 1.0 gives 0x800000.
constexpr uint32_t TableBits(double value) {
    return std::bit_cast<uint32_t>((float)value) - 0x3F000000u;
}

// 1 / (1 + m) at the middle of each of the 256 mantissa intervals.
constexpr std::array<uint32_t, 256> BuildRecip() {
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = TableBits(1.0 / (1.0 + (i + 0.5) / 256.0));
    return table;
}

// The upper end of each interval: the low exponent bit picks [0.5, 1) or
// [1, 2), the next seven bits the step of 1/128 within it.
constexpr double RootArgument(int j) {
    // Index 0 gives 0.50390625, 127 gives 1.0, 128 gives 1.0078125 and 255 gives 2.0.
    return j < 128 ? (1.0 + (j + 1) / 128.0) / 2.0 : 1.0 + (j - 127) / 128.0;
}

constexpr std::array<uint32_t, 256> BuildRSqrt() {
    std::array<uint32_t, 256> table{};
    for (int j = 0; j < 256; ++j)
        table[j] = TableBits(1.0 / ConstSqrt(RootArgument(j)));
    return table;
}

constexpr std::array<uint32_t, 256> BuildSqrt() {
    std::array<uint32_t, 256> table{};
    for (int j = 0; j < 256; ++j)
        table[j] = TableBits(ConstSqrt(RootArgument(j)));
    return table;
}

inline float Dot2(const Coord2f& a, const Coord2f& b) {
    return a.x * b.x + a.y * b.y;
}

// Zero for parallel vectors or a zero vector; swapping the arguments flips the sign.
inline float Cross2(const Coord2f& a, const Coord2f& b) {
    return a.x * b.y - a.y * b.x;
}

}  // namespace

// Built at compile time.
constinit const std::array<uint32_t, 256> MATH_RECIP_TABLE = BuildRecip();
constinit const std::array<uint32_t, 256> MATH_RSQRT_TABLE = BuildRSqrt();
constinit const std::array<uint32_t, 256> MATH_SQRT_TABLE = BuildSqrt();

// The sum of squares is rounded to single precision before its square root.
// A vector of length 0 (all +0.0 among them) is copied unchanged rather than
// divided by zero.
void MathNormalize2To(Coord2f* out, const Coord2f* v) {
    float sum = v->x * v->x + v->y * v->y;
    // Very short vectors end here too: a component of 1e-30 squares to less than a float can hold,
    // so the sum is 0 and the vector is not scaled to length 1.
    if (sum == 0.0f) {
        *out = *v;
        return;
    }
    float len = std::sqrt(sum);
    *out = {v->x / len, v->y / len};
}

void MathNormalize3To(Coord3f* out, const Coord3f* v) {
    float sum = v->x * v->x + v->y * v->y + v->z * v->z;
    if (sum == 0.0f) {
        *out = *v;
        return;
    }
    float len = std::sqrt(sum);
    *out = {v->x / len, v->y / len, v->z / len};
}

// Passing the same vector as input and output works because both quotients are computed before the
// result is assigned.
void MathNormalize2(Coord2f* v) {
    MathNormalize2To(v, v);
}

void MathNormalize3(Coord3f* v) {
    MathNormalize3To(v, v);
}

void MathClosestPointOnSegment3(Coord3f* out, const Coord3f* point, const Coord3f* a, const Coord3f* b) {
    Coord3f d = {b->x - a->x, b->y - a->y, b->z - a->z};
    float along = (point->x - a->x) * d.x + (point->y - a->y) * d.y + (point->z - a->z) * d.z;
    // Also catches a segment whose ends coincide, since d and therefore the product are zero, so
    // the division below never sees a zero length.
    if (along <= 0.0f) {
        *out = *a;
        return;
    }
    float lenSq = d.x * d.x + d.y * d.y + d.z * d.z;
    if (along >= lenSq) {
        *out = *b;
        return;
    }
    // With a at the origin, b at (4, 0, 0) and the point at (1, 3, 0), along is 4 and lenSq is 16,
    // so t is 0.25 and the result (1, 0, 0).
    float t = along / lenSq;
    *out = {a->x + d.x * t, a->y + d.y * t, a->z + d.z * t};
}

// Returns the squared distance and, if t is not null, the position of the nearest point from 0 at
// a to 1 at b. For a (0, 0), b (4, 0) and point (1, 3) that is 9 at t 0.25. A segment of zero
// length is measured from a, with t 0.
float MathDistSqPointSegment2(const Coord2f* point, const Coord2f* a, const Coord2f* b, float* t) {
    Coord2f d = {b->x - a->x, b->y - a->y};
    Coord2f w = {point->x - a->x, point->y - a->y};
    float along = Dot2(w, d);
    float lenSq = Dot2(d, d);
    float param;
    if (along <= 0.0f || lenSq == 0.0f)
        param = 0.0f;
    else if (along >= lenSq)
        param = 1.0f;
    else
        param = along / lenSq;
    Coord2f e = {w.x - d.x * param, w.y - d.y * param};
    if (t)
        *t = param;
    return Dot2(e, e);
}

float MathDistSqPointSegment2(const Coord2f* point, const Coord2f* a, const Coord2f* b) {
    return MathDistSqPointSegment2(point, a, b, nullptr);
}

// Solves p1 + t1 * d1 = p2 + t2 * d2; crossing both sides with one direction removes its unknown.
// For p1 (0, 0), d1 (2, 0), p2 (1, -1), d2 (0, 4) the cross is 8, t1 is 0.5 and t2 is 0.25, which
// meet at (1, 0). Parallel lines, even coincident ones, return false and leave both outputs
// unwritten.
bool MathIntersectLines2(const Coord2f* p1, const Coord2f* d1, const Coord2f* p2, const Coord2f* d2, float* t1,
                         float* t2) {
    float cross = Cross2(*d1, *d2);
    if (cross == 0.0f)
        return false;
    Coord2f w = {p2->x - p1->x, p2->y - p1->y};
    *t1 = Cross2(w, *d2) / cross;
    *t2 = Cross2(w, *d1) / cross;
    return true;
}

bool MathIntersectLineCircle2(const MathCircle* circle, const Coord2f* point, const Coord2f* dir, float* t1,
                              float* t2) {
    float a = Dot2(*dir, *dir);
    if (a == 0.0f)
        return false;
    Coord2f f = {point->x - circle->x, point->y - circle->y};
    float b = 2.0f * Dot2(f, *dir);
    float c = Dot2(f, f) - circle->r * circle->r;
    // A tangent gives 0 here and two equal results. Since a is positive, t1 is never greater than
    // t2, which the segment test relies on.
    float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return false;
    float root = std::sqrt(disc);
    *t1 = (-b - root) / (2.0f * a);
    *t2 = (-b + root) / (2.0f * a);
    return true;
}

bool MathIntersectSegmentCircle2(const MathCircle* circle, const Coord2f* start, const Coord2f* dir, float* t1,
                                 float* t2) {
    if (!MathIntersectLineCircle2(circle, start, dir, t1, t2))
        return false;
    bool firstIn = *t1 >= 0.0f && *t1 <= 1.0f;
    bool secondIn = *t2 >= 0.0f && *t2 <= 1.0f;
    // A segment wholly within the circle crosses no edge but counts as a hit. From the centre of a
    // unit circle with dir (0.5, 0), the results are -2 and 2.
    bool inside = *t1 < 0.0f && *t2 > 1.0f;
    return firstIn || secondIn || inside;
}

// The segments run from p to p + u and from q to q + v. Touching at an end counts, while parallel
// segments return false even if they overlap.
bool MathSegmentsIntersect2(const Coord2f* p, const Coord2f* u, const Coord2f* q, const Coord2f* v) {
    float s, t;
    if (!MathIntersectLines2(p, u, q, v, &s, &t))
        return false;
    return s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f;
}

// The order of the points decides which way the normal faces; swapping two of them flips it.
// Points on one line give a zero normal, which MathNormalize3 leaves as it is. The last term makes
// the plane equation zero at p0.
void MathPlaneFromPoints(MathPlane* out, const Coord3f* p0, const Coord3f* p1, const Coord3f* p2) {
    Coord3f e1, e2, n;
    MathVecSub(&e1, p2, p1);
    MathVecSub(&e2, p0, p1);
    MathVecCross(&n, &e1, &e2);
    MathNormalize3(&n);
    out->a = n.x;
    out->b = n.y;
    out->c = n.z;
    out->d = -(n.x * p0->x + n.y * p0->y + n.z * p0->z);
}

// The axis must have length 1, or the result is distorted. A quarter turn about (0, 0, 1) takes
// (1, 0, 0) to (0, 1, 0). The result is built in a local, so out may be the same vector as v or
// axis.
Coord3f* MathVecRotateAxis(Coord3f* out, const Coord3f* v, const Coord3f* axis, float angle) {
    float c = std::cos(angle);
    float s = std::sin(angle);
    float k = 1.0f - c;
    float x = axis->x, y = axis->y, z = axis->z;
    Coord3f r = {
        (k * x * x + c) * v->x + (k * x * y - s * z) * v->y + (k * x * z + s * y) * v->z,
        (k * x * y + s * z) * v->x + (k * y * y + c) * v->y + (k * y * z - s * x) * v->z,
        (k * x * z - s * y) * v->x + (k * y * z + s * x) * v->y + (k * z * z + c) * v->z,
    };
    *out = r;
    return out;
}

// The curve runs from b at t 0 to c at t 1, while a only shapes it: the slope at b is half of c
// minus a. The weights add up to 1 for any t; at 0.5 they are -0.09375, 0.6875 and 0.40625.
Coord3f* MathVecSpline3(float t, const Coord3f* a, const Coord3f* b, const Coord3f* c, Coord3f* out) {
    float h = 0.75f * t * t - 0.25f * t * t * t;
    float wa = h - 0.5f * t;
    float wb = 1.0f - 2.0f * h;
    float wc = h + 0.5f * t;
    Coord3f r = {
        a->x * wa + b->x * wb + c->x * wc,
        a->y * wa + b->y * wb + c->y * wc,
        a->z * wa + b->z * wb + c->z * wc,
    };
    *out = r;
    return out;
}
