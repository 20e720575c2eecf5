/*
 * Compares the fast math helpers with slower reference results: the standard library for rounding,
 * plain loops for bit operations, double precision for the table-based approximations, and values
 * worked out by hand for vectors, rectangles and geometry. ForFloats supplies the rounding inputs,
 * dense where rounding errors tend to hide. Death tests mark the edges of the accepted ranges,
 * which the functions check themselves. Random inputs use fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "base/rtl/rtlmath.h"

namespace {

// Every float of [lo, hi] whose bit pattern falls on the stride, plus the
// neighbours of every half-integer in a band around zero and the ends.
template <class F>
void ForFloats(float lo, float hi, F check) {
    auto walk = [&](float from, float to) {
        // from and to have the same sign; walk their bit patterns.
        uint32_t a = std::bit_cast<uint32_t>(from), b = std::bit_cast<uint32_t>(to);
        if (a > b)
            std::swap(a, b);
        // The stride is odd, so the low mantissa bits change from step to step instead of staying
        // fixed.
        for (uint64_t u = a; u <= b; u += 1999)
            check(std::bit_cast<float>((uint32_t)u));
    };
    if (lo < 0) {
        // Negative floats have the sign bit set and their patterns grow with magnitude, so they
        // need a walk of their own from -0.0 down to lo. One walk across zero would run through
        // infinities and NaNs.
        walk(-0.0f, lo);
        walk(0.0f, hi);
    } else {
        walk(lo, hi);
    }
    // Ties are where rounding to even matters. For k = 2 this checks 2.5, the floats directly
    // below and above it, and 2 itself.
    for (int k = -2000; k <= 2000; ++k) {
        float h = k + 0.5f;
        for (float v : {std::nextafter(h, -1e9f), h, std::nextafter(h, 1e9f), (float)k})
            if (v >= lo && v <= hi)
                check(v);
    }
    // Float spacing changes at powers of two, so the halves around them are tried up to the limit.
    // For 8 these are 7.5, 8.5, 6.5, -7.5 and -8.5; the filter drops those outside the range.
    for (float big = 1.0f; big <= hi; big *= 2.0f) {
        for (float v : {big - 0.5f, big + 0.5f, big - 1.5f, -big + 0.5f, -big - 0.5f})
            if (v >= lo && v <= hi)
                check(v);
    }
    // The stride need not land on the ends, so they are checked explicitly.
    check(lo);
    check(hi);
}

TEST(MathRounding, SignedMatchesTheLibrary) {
    const float limit = (float)0x1FFFFF;
    unsigned checked = 0;
    // A failed ASSERT leaves just this lambda, not the test, so the walk goes on and checked
    // counts the inputs that passed everything.
    ForFloats(-limit, limit, [&](float v) {
        ASSERT_EQ(MathRound(v), (int)std::nearbyintf(v)) << v;
        ASSERT_EQ(MathFloor(v), (int)std::floor(v)) << v;
        ASSERT_EQ(MathCeil(v), (int)std::ceil(v)) << v;
        ASSERT_EQ(MathRoundF(v), std::nearbyintf(v) + 0.0f) << v;
        ASSERT_EQ(MathFloorF(v), std::floor(v) + 0.0f) << v;
        ASSERT_EQ(MathCeilF(v), std::ceil(v) + 0.0f) << v;
        ++checked;
    });
    // Guards against a walk that quietly covers too little. Each sign spans about 1.24 billion bit
    // patterns, and at a stride of 1999 that is some 620000 inputs, or 1.24 million for both.
    EXPECT_GT(checked, 1000000u);
}

TEST(MathRounding, UnsignedMatchesTheLibrary) {
    const float limit = (float)0x3FFFFF;
    // The range begins at -0.5 because that still rounds to 0, as a tie to even, and its ceiling
    // is 0 too. Its floor would be -1, so MathFloorU is compared from 0 upwards.
    ForFloats(-0.5f, limit, [&](float v) {
        ASSERT_EQ(MathRoundU(v), (unsigned)std::nearbyintf(v)) << v;
        ASSERT_EQ(MathCeilU(v), (unsigned)std::ceil(v)) << v;
        if (v >= 0) {
            ASSERT_EQ(MathFloorU(v), (unsigned)std::floor(v)) << v;
        }
    });
}

TEST(MathRounding, NamedCases) {
    // Ties go to the even neighbour: 2.5 falls to 2 while 3.5 rises to 4.
    EXPECT_EQ(MathRound(2.5f), 2);
    EXPECT_EQ(MathRound(3.5f), 4);
    EXPECT_EQ(MathRound(-2.5f), -2);
    EXPECT_EQ(MathFloor(-0.5f), -1);
    EXPECT_EQ(MathCeil(-0.5f), 0);
    EXPECT_EQ(MathRoundU(-0.5f), 0u);
    EXPECT_EQ(MathCeilU(0x3FFFFF), 0x3FFFFFu);
    EXPECT_EQ(MathRound(-0x1FFFFF), -0x1FFFFF);
}

TEST(MathRoundingDeathTest, OutOfRange) {
    EXPECT_DEATH(MathRound(0x200000), "val <= 0x001FFFFF");
    EXPECT_DEATH(MathFloor(-0x200000), "val >= -0x001FFFFF");
    // NaN compares false with everything, so it fails the lower bound, which is the first check.
    EXPECT_DEATH(MathCeilF(NAN), "val >= -0x001FFFFF");
    EXPECT_DEATH(MathFloorU(-0.1f), "val >= 0");
    EXPECT_DEATH(MathRoundU(-0.6f), "val >= -0.5f");
    EXPECT_DEATH(MathCeilU(0x400000), "val <= 0x003FFFFF");
}

TEST(MathBits, ScansAndMasks) {
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        // The random shift spreads the highest set bit over all 32 positions; unshifted draws
        // would have bit 31 set half of the time. Zero is skipped because it has no set bit and
        // the searches below would not end.
        uint32_t v = rng() >> (rng() % 32);
        if (!v)
            continue;
        unsigned high = 31, low = 0;
        while (!(v >> high & 1))
            --high;
        while (!(v >> low & 1))
            ++low;
        ASSERT_EQ(MathHighBitPos(v), high) << v;
        ASSERT_EQ(MathLowBitPos(v), low) << v;
        ASSERT_EQ(MathLowBitValue(v), 1u << low) << v;
        unsigned count = 0;
        // w & (w - 1) clears the lowest set bit, so the loop runs once for each one: 12 becomes 8,
        // then 0, which counts 2.
        for (uint32_t w = v; w; w &= w - 1)
            ++count;
        ASSERT_EQ(MathBitCount(v), count);
    }
    // A width of 32 is allowed and gives the full mask; 33 is the first width refused.
    for (unsigned n = 0; n <= 32; ++n)
        EXPECT_EQ(MathBitMaskCreate(n), n == 32 ? 0xFFFFFFFFu : (uint32_t)((1ull << n) - 1)) << n;
    EXPECT_TRUE(MathIsPow2(1));
    EXPECT_TRUE(MathIsPow2(0x80000000u));
    EXPECT_FALSE(MathIsPow2(6));
    // Rounds up to a multiple, and a value that is one already stays: 16 stays 16, while 17 goes
    // to 20 for a multiple of 4.
    EXPECT_EQ(MathNextMultiplePow2(0, 8), 0u);
    EXPECT_EQ(MathNextMultiplePow2(1, 8), 8u);
    EXPECT_EQ(MathNextMultiplePow2(16, 8), 16u);
    EXPECT_EQ(MathNextMultiplePow2(17, 4), 20u);
    EXPECT_EQ(MathRaise4(5), 1024u);
    EXPECT_DEATH(MathNextMultiplePow2(5, 6), "MathIsPow2\\(multiple\\)");
    EXPECT_DEATH(MathBitMaskCreate(33), "n <= 32");
}

// Relative error of each approximation over a million inputs spread over
// the whole exponent range, against double-precision results.
TEST(MathFast, RelativeErrorBelowHalfAPercent) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> exponent(-120.0, 120.0);
    double worstRecip = 0, worstRSqrt = 0, worstSqrt = 0;
    // The first 65536 rounds step through the floats from 0.5 to just under 2, 256 bit patterns
    // apart. The others are drawn from 2^-120 to 2^120, which keeps the reciprocals within normal
    // float range.
    for (int i = 0; i < 1000000; ++i) {
        float x = (float)std::exp2(exponent(rng));
        // Every mantissa band and both exponent parities come up.
        if (i < 65536)
            x = std::bit_cast<float>(0x3F000000u + ((uint32_t)i << 8));
        double recip = MathFastRecip(x), rsqrt = MathFastRSqrt(x), root = MathFastSqrt(x);
        // A perfect result makes each product or quotient exactly 1, so the distance from 1 is the
        // relative error whatever the size of x.
        worstRecip = std::max(worstRecip, std::fabs(recip * x - 1.0));
        worstRSqrt = std::max(worstRSqrt, std::fabs(rsqrt * std::sqrt((double)x) - 1.0));
        worstSqrt = std::max(worstSqrt, std::fabs(root / std::sqrt((double)x) - 1.0));
    }
    EXPECT_LT(worstRecip, 0.005);
    EXPECT_LT(worstRSqrt, 0.005);
    EXPECT_LT(worstSqrt, 0.005);
    // The tables are coarse on purpose: the error is not far below the bound.
    EXPECT_GT(worstRecip, 0.001);
    EXPECT_GT(worstRSqrt, 0.002);
}

TEST(MathFast, TableValues) {
    // Even simple inputs are inexact: the reciprocal of 1 is off by about 0.2 percent, and the
    // root of 2 by about 0.4 percent.
    EXPECT_NEAR(MathFastRecip(1.0f), 0.99805f, 0.00001f);
    EXPECT_NEAR(MathFastSqrt(2.0f), 1.41973f, 0.00001f);
    EXPECT_NEAR(MathFastRSqrt(1.0f), 0.99612f, 0.00001f);
    float inPlace = 4.0f;
    MathFastSqrt(&inPlace);
    EXPECT_NEAR(inPlace, 2.0f, 0.01f);
    // Table entries are stored relative to 0x3F000000, the bit pattern of 0.5f. Entry 127 must be
    // 0x00800000 in both tables to give exactly 1.
    EXPECT_EQ(MATH_RSQRT_TABLE[127] + 0x3F000000u, std::bit_cast<uint32_t>(1.0f));
    EXPECT_EQ(MATH_SQRT_TABLE[127] + 0x3F000000u, std::bit_cast<uint32_t>(1.0f));
    EXPECT_NEAR(std::bit_cast<float>(MATH_RSQRT_TABLE[0] + 0x3F000000u), 1.408722f, 0.000001f);
    EXPECT_EQ(std::bit_cast<float>(MATH_SQRT_TABLE[255] + 0x3F000000u), std::sqrt(2.0f));
}

TEST(MathVector, Normalize) {
    Coord3f v = {3, 0, 4};
    MathNormalize3(&v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // A zero vector has no direction and must come back as zeros, where dividing by its length
    // would give NaN. Negative zero below has to take the same path.
    Coord3f zero = {0, 0, 0};
    MathNormalize3(&zero);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    Coord3f negZero = {-0.0f, 0, 0}, out;
    MathNormalize3To(&out, &negZero);
    EXPECT_FALSE(std::isnan(out.x));
    Coord2f w = {0, -2}, w2;
    MathNormalize2To(&w2, &w);
    EXPECT_EQ(w2.x, 0.0f);
    EXPECT_EQ(w2.y, -1.0f);
    MathVec2Normalize(&w2, &w);
    EXPECT_EQ(w2.y, -1.0f);
    Coord3f in = {0, 5, 0};
    MathVecNormalize(&out, &in);
    EXPECT_EQ(out.y, 1.0f);
}

TEST(MathVector, Arithmetic) {
    Coord3f a = {1, 2, 3}, b = {4, 6, 8}, out;
    MathVecSub(&out, &b, &a);
    EXPECT_EQ(out.x, 3.0f);
    EXPECT_EQ(out.z, 5.0f);
    Coord3f x = {1, 0, 0}, y = {0, 1, 0};
    MathVecCross(&out, &x, &y);
    EXPECT_EQ(out.z, 1.0f);
    // Swapping the operands flips the sign, so callers must keep the order: x cross y is +z.
    MathVecCross(&out, &y, &x);
    EXPECT_EQ(out.z, -1.0f);
    MathVecLerp(&out, &a, &b, 0.5f);
    EXPECT_EQ(out.x, 2.5f);
    EXPECT_EQ(out.y, 4.0f);
    Coord3f z = {0, 0, 1};
    // A quarter turn about z takes x to +y, so positive angles run counter-clockwise seen from the
    // axis tip. The float angle is not exactly a quarter turn, hence the tolerance.
    MathVecRotateAxis(&out, &x, &z, (float)M_PI / 2);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    // The curve runs from b at t = 0 to c at t = 1.
    Coord3f c = {10, 0, 0};
    MathVecSpline3(0.0f, &a, &b, &c, &out);
    EXPECT_EQ(out.x, b.x);
    MathVecSpline3(1.0f, &a, &b, &c, &out);
    EXPECT_EQ(out.x, c.x);
    Coord3f nan = {NAN, 1, NAN};
    // Only the NaN components are replaced; y keeps its value.
    MathVecNanTo(&nan, -INFINITY);
    EXPECT_EQ(nan.x, -INFINITY);
    EXPECT_EQ(nan.y, 1.0f);
    Coord4f four = {1, -2, 3, 0.5f}, scaled;
    MathVec4Scale(&scaled, &four, 2);
    EXPECT_EQ(scaled.y, -4.0f);
    EXPECT_EQ(scaled.w, 1.0f);
    Coord3f s3;
    MathVecScale(&s3, &a, 3);
    EXPECT_EQ(s3.z, 9.0f);
    MathVecAdd(&s3, &a, &b);
    EXPECT_EQ(s3.y, 8.0f);
    Coord2f two = {1, 2}, s2;
    MathVec2Scale(&s2, &two, -1);
    EXPECT_EQ(s2.y, -2.0f);
    // The output is also the second input, so each component must be read before it is written.
    // s2.x is -1 here: 1 + 0.25 * (-1 - 1) = 0.5.
    MathPoint2Lerp(&s2, &two, &s2, 0.25f);
    EXPECT_EQ(s2.x, 0.5f);
    float p = 1, q = 2;
    EXPECT_EQ(MathMax(&p, &q), 2.0f);
    EXPECT_EQ(MathMin(&p, &q), 1.0f);
}

TEST(MathRect, Helpers) {
    MathRect r = {1, 2, 4, 8}, m = {-1, -1, 1, 1}, out;
    Coord2f dims;
    MathRectGetDims(&dims, &r);
    EXPECT_EQ(dims.x, 3.0f);
    EXPECT_EQ(dims.y, 6.0f);
    // Adds edge by edge, so a margin with negative x0 and y0 grows the rectangle outwards: x0 is 1
    // - 1 = 0 and y1 is 8 + 1 = 9.
    MathRectAdd(&out, &r, &m);
    EXPECT_EQ(out.x0, 0.0f);
    EXPECT_EQ(out.y1, 9.0f);
    Coord2f pos = {5, 6}, size = {2, 3};
    MathRectFromPosDims(&out, &pos, &size);
    EXPECT_EQ(out.x1, 7.0f);
    EXPECT_EQ(out.y1, 9.0f);
    // Valid and empty are separate questions: a rectangle without height is both, while one whose
    // x0 exceeds its x1 is not valid.
    MathRect line = {0, 0, 5, 0};
    EXPECT_TRUE(MathRectIsValid(line));
    EXPECT_TRUE(MathRectIsEmpty(line));
    MathRect bad = {2, 0, 1, 1};
    EXPECT_FALSE(MathRectIsValid(&bad));
    EXPECT_DEATH(MathRectGetDims(&dims, &bad), "MathRectIsValid\\(rect\\)");
}

TEST(MathGeometry, Segments) {
    // t is the position along a to b, clamped to 0..1. The point (-3, 4) projects before a, so t
    // is 0 and the squared distance is 9 + 16 = 25.
    Coord2f a = {0, 0}, b = {10, 0};
    struct Case {
        Coord2f point;
        float distSq;
        float t;
    } cases[] = {{{5, 3}, 9, 0.5f}, {{-3, 4}, 25, 0}, {{13, -4}, 25, 1}, {{10, 0}, 0, 1}};
    for (const Case& c : cases) {
        // Starts at a value outside 0..1, so a call that leaves t unwritten is noticed.
        float t = -1;
        EXPECT_FLOAT_EQ(MathDistSqPointSegment2(&c.point, &a, &b, &t), c.distSq);
        EXPECT_FLOAT_EQ(t, c.t);
        EXPECT_FLOAT_EQ(MathDistSqPointSegment2(&c.point, &a, &b), c.distSq);
    }
    Coord2f p = {1, 1};
    float t;
    // Both ends coincide, so there is no length to divide by. The distance is taken to that one
    // point, 1 + 1 = 2, with t at 0.
    EXPECT_FLOAT_EQ(MathDistSqPointSegment2(&p, &a, &a, &t), 2.0f);
    EXPECT_EQ(t, 0.0f);

    Coord3f s0 = {0, 0, 0}, s1 = {0, 0, 10}, out;
    Coord3f before = {1, 1, -5}, middle = {3, 0, 4}, past = {0, 2, 10};
    MathClosestPointOnSegment3(&out, &before, &s0, &s1);
    EXPECT_EQ(out.z, 0.0f);
    MathClosestPointOnSegment3(&out, &middle, &s0, &s1);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_FLOAT_EQ(out.z, 4.0f);
    MathClosestPointOnSegment3(&out, &past, &s0, &s1);
    EXPECT_EQ(out.z, 10.0f);
    // A segment of zero length gives its start point back.
    MathClosestPointOnSegment3(&out, &middle, &s0, &s0);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(MathGeometry, LinesAndSegmentsIntersect) {
    // Lines are a start and a direction, not two points. With t1 = 0.5 and t2 = 0.25 both reach
    // (1, 0).
    Coord2f p1 = {0, 0}, d1 = {2, 0}, p2 = {1, -1}, d2 = {0, 4};
    float t1, t2;
    ASSERT_TRUE(MathIntersectLines2(&p1, &d1, &p2, &d2, &t1, &t2));
    EXPECT_FLOAT_EQ(t1, 0.5f);
    EXPECT_FLOAT_EQ(t2, 0.25f);
    // Opposite directions count as parallel, and no crossing is reported.
    Coord2f d3 = {-4, 0};
    EXPECT_FALSE(MathIntersectLines2(&p1, &d1, &p2, &d3, &t1, &t2));

    struct Case {
        Coord2f q, v;
        bool meet;
    } cases[] = {
        {{1, -1}, {0, 4}, true},    // crossing
        {{2, -1}, {0, 1}, true},    // end touches end
        {{2.5f, -1}, {0, 4}, false},// past the first segment
        {{1, 1}, {0, 4}, false},    // the second segment starts above
        {{0, 1}, {2, 0}, false},    // parallel
        {{0, 0}, {1, 0}, false},    // collinear counts as parallel
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathSegmentsIntersect2(&p1, &d1, &c.q, &c.v), c.meet) << c.q.x << "," << c.q.y;
        // Gives the same answer as MathSegmentsIntersect2, but as the number 1 or 0.
        EXPECT_EQ(MathSegmentsCross2(&p1, &d1, &c.q, &c.v), c.meet ? 1u : 0u);
    }
}

// t1 and t2 are in units of dir. From x = -4 with dir 8, the circle of radius 2 is entered at 2 /
// 8 = 0.25 and left at 6 / 8 = 0.75. The segment form asks whether t1..t2 overlaps 0..1, so a
// segment wholly inside counts although both crossings lie beyond its ends. Without a direction
// the answer is no, even for a point inside the circle.
TEST(MathGeometry, Circles) {
    MathCircle circle = {0, 0, 2};
    struct Case {
        Coord2f start, dir;
        bool line;
        bool segment;
        float t1, t2;
    } cases[] = {
        {{-4, 0}, {8, 0}, true, true, 0.25f, 0.75f},   // through
        {{-4, 0}, {1, 0}, true, false, 2, 6},          // ends before
        {{-1, 0}, {1, 0}, true, true, -1, 3},          // starts inside
        {{-0.5f, 0}, {1, 0}, true, true, -1.5f, 2.5f}, // wholly inside
        {{-4, 3}, {8, 0}, false, false, 0, 0},         // misses
        {{-4, 2}, {8, 0}, true, true, 0.5f, 0.5f},     // tangent
        {{1, 1}, {0, 0}, false, false, 0, 0},          // no direction
    };
    for (const Case& c : cases) {
        float t1 = 0, t2 = 0;
        EXPECT_EQ(MathIntersectLineCircle2(&circle, &c.start, &c.dir, &t1, &t2), c.line) << c.start.x;
        if (c.line) {
            EXPECT_FLOAT_EQ(t1, c.t1);
            EXPECT_FLOAT_EQ(t2, c.t2);
        }
        EXPECT_EQ(MathIntersectSegmentCircle2(&circle, &c.start, &c.dir, &t1, &t2), c.segment) << c.start.x;
        EXPECT_EQ(MathIntersectSegmentCircle(&circle, &c.start, &c.dir, &t1, &t2), c.segment);
    }
}

TEST(MathGeometry, PlaneFromPoints) {
    Coord3f p0 = {1, 0, 5}, p1 = {0, 0, 5}, p2 = {0, 1, 5};
    MathPlane plane;
    MathPlaneFromPoints(&plane, &p0, &p1, &p2);
    // (p2 - p1) x (p0 - p1) = (0, 1, 0) x (1, 0, 0) = (0, 0, -1).
    EXPECT_EQ(plane.a, 0.0f);
    EXPECT_EQ(plane.b, 0.0f);
    EXPECT_EQ(plane.c, -1.0f);
    // d completes a*x + b*y + c*z + d = 0 for points on the plane: at z = 5 that is -5 + 5 = 0.
    EXPECT_EQ(plane.d, 5.0f);
}

TEST(Mem, GetU32ReadsTheFirstField) {
    struct Record {
        uint32_t id;
        float value;
    } record = {0xDEADBEEF, 1.0f};
    // Reads the first four bytes behind a pointer to a whole record, so a record looked up this
    // way must keep its id as the first member.
    EXPECT_EQ(MemGetU32(&record), 0xDEADBEEFu);
}

}  // namespace
