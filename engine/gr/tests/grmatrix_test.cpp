// Bounds and matrices; glm is the oracle for products, inverses and device
// forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/gr/grmatrix.h"

namespace {

// Runs the engine's bound and matrix functions on hand-worked cases and on seeded random matrices,
// and compares the results. ToGlm and ExpectNear swap indices the same way, so a GrMatrix goes to
// glm, is multiplied or inverted there, and is checked element by element against the engine's own
// answer. The bound tests build a GrBound from a box, points or spheres first, then hand it to the
// box, ray, cone and frustum queries. The death tests match the text of assertions, so they need a
// build in which assertions are active.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// GrMatrix keeps three rows of four with the translation last, while glm is indexed column first;
// m.m[0][3], the x translation, lands in g[3][0]. Starting from the identity supplies the fourth
// row 0, 0, 0, 1 that GrMatrix does not store.
glm::mat4 ToGlm(const GrMatrix& m) {
    glm::mat4 g(1.0f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            g[c][r] = m.m[r][c];
    }
    return g;
}

void ExpectNear(const GrMatrix& m, const glm::mat4& g, float tolerance, const char* what) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], g[c][r], tolerance) << what << " [" << r << "][" << c << "]";
        // g[r][3] is the bottom row of the expected matrix. It has to be zero in these three
        // columns, or a 3x4 matrix could not represent the expected transform at all.
        EXPECT_NEAR(g[r][3], 0.0f, tolerance) << what;
    }
}

// Adding 3 away from zero puts each diagonal entry at magnitude 3 to 5 with the default scale,
// against at most 2 elsewhere. The sign is kept, so the determinant can still be negative, and
// callers that need a positive one must filter.
GrMatrix Random(std::mt19937& rng, float scale = 2.0f) {
    std::uniform_real_distribution<float> d(-scale, scale);
    GrMatrix m;
    for (auto& row : m.m) {
        for (float& v : row)
            v = d(rng);
    }
    // Keep it well conditioned.
    for (int i = 0; i < 3; ++i)
        m.m[i][i] += (m.m[i][i] >= 0 ? 3.0f : -3.0f);
    // The flags are set by hand and not derived from the entries; a test of how flags combine has
    // to overwrite them.
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    return m;
}

// Takes the values row by row, four to a row with the translation last. The list must hold at
// least 12 values, since the iterator is advanced without a check against the end.
GrMatrix RowsOf(std::initializer_list<float> values, uint32_t flags) {
    GrMatrix m;
    auto it = values.begin();
    for (auto& row : m.m) {
        for (float& v : row)
            v = *it++;
    }
    m.flags = flags;
    return m;
}

// ---------------------------------------------------------------------------
// Bounds

void ExpectBound(const GrBound& b, Coord3f center, Coord3f extent, float radius) {
    // Centre and extent must agree to within a few units in the last place; only the radius gets a
    // real tolerance, whose 1e-6 part keeps it above zero when the expected radius is 0.
    EXPECT_FLOAT_EQ(b.center.x, center.x);
    EXPECT_FLOAT_EQ(b.center.y, center.y);
    EXPECT_FLOAT_EQ(b.center.z, center.z);
    EXPECT_FLOAT_EQ(b.m_boxExtent.x, extent.x);
    EXPECT_FLOAT_EQ(b.m_boxExtent.y, extent.y);
    EXPECT_FLOAT_EQ(b.m_boxExtent.z, extent.z);
    // Fast square roots: within half a percent.
    EXPECT_NEAR(b.m_sphereRadius, radius, radius * 0.005f + 1e-6f);
}

// Reads the whole bound as seven consecutive floats starting at center.x: three of centre, three
// of extent and the radius. A field added or moved in GrBound would break this walk. A NaN
// compares unequal to 0, so it counts as not zero.
bool IsZero(const GrBound& b) {
    const float* v = &b.center.x;
    for (int i = 0; i < 7; ++i) {
        if (v[i] != 0)
            return false;
    }
    return true;
}

TEST(GrBound, FromBoxAndPoints) {
    GrBound b;
    Coord3f lo = {-1, -2, -3}, hi = {3, 2, 1};
    GrBoundFromBox(&b, &lo, &hi);
    // Each side is 4 long, so the half extents are 2 and the radius is sqrt(4 + 4 + 4), about
    // 3.46.
    ExpectBound(b, {1, 0, -1}, {2, 2, 2}, std::sqrt(12.0f));
    // A box of no extent is empty.
    GrBoundFromBox(&b, &lo, &lo);
    EXPECT_EQ(b.m_sphereRadius, 0.0f);
    // Points with room between them; the sphere reaches the farthest point,
    // not the box corner.
    struct Padded {
        Coord3f p;
        float pad;
    } points[3] = {{{0, 0, 0}, 9}, {{4, 0, 0}, 9}, {{2, 1, 0}, 9}};
    // The stride is the size of the padded struct. If it were ignored, the 9s would be read as
    // coordinates and the bound would come out too large.
    GrBoundFromPoints(&b, 3, points, sizeof(Padded));
    // x runs from 0 to 4 and y from 0 to 1, giving the centre (2, 0.5, 0); the points at x = 0 and
    // x = 4 lie sqrt(4 + 0.25) from it.
    ExpectBound(b, {2, 0.5f, 0}, {2, 0.5f, 0}, std::sqrt(4.25f));
    // No points is a valid input, and the old contents of b must be overwritten with zeros.
    GrBoundFromPoints(&b, 0, points, sizeof(Padded));
    EXPECT_TRUE(IsZero(b));
    const float spheres[2][4] = {{0, 0, 0, 1}, {4, 0, 0, 2}};
    GrBoundFromSpheres(&b, 2, spheres);
    // The spheres span x from -1 to 6 and y and z from -2 to 2. The radius is the half diagonal of
    // that box, sqrt(12.25 + 4 + 4) = 4.5.
    ExpectBound(b, {2.5f, 0, 0}, {3.5f, 2, 2}, std::sqrt(3.5f * 3.5f + 8));
}

// Corrupt or overflowing coordinates give the empty bound instead of one
// that nothing can be tested against.
TEST(GrBound, NonFiniteInputGivesTheZeroBound) {
    // The last case has only finite coordinates, but its width of 6e38 is beyond the largest
    // float, about 3.4e38, so checking the inputs alone would not catch it.
    struct Case {
        Coord3f a, b;
    } cases[] = {
        {{NaN, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {INF, 1, 1}}, {{-INF, 0, 0}, {1, 1, 1}}, {{-3e38f, 0, 0}, {3e38f, 1, 1}},
    };
    for (const Case& c : cases) {
        GrBound b;
        GrBoundFromBox(&b, &c.a, &c.b);
        EXPECT_TRUE(IsZero(b)) << c.a.x << " " << c.b.x;
        // A finite point comes first on purpose for the check: comparisons with NaN are false, so
        // a running minimum and maximum could pass over a NaN that arrives later and return a
        // bound that looks valid.
        const Coord3f points[3] = {{0, 0, 0}, c.a, c.b};
        GrBoundFromPoints(&b, 3, points, sizeof(Coord3f));
        EXPECT_TRUE(IsZero(b)) << c.a.x << " " << c.b.x;
        const float spheres[2][4] = {{c.a.x, c.a.y, c.a.z, 1}, {c.b.x, c.b.y, c.b.z, 1}};
        GrBoundFromSpheres(&b, 2, spheres);
        EXPECT_TRUE(IsZero(b)) << c.a.x << " " << c.b.x;
    }
    // Here the centre is finite and only the radius is NaN, which must empty the bound as well.
    const float spheres[1][4] = {{0, 0, 0, NaN}};
    GrBound b;
    GrBoundFromSpheres(&b, 1, spheres);
    EXPECT_TRUE(IsZero(b));
    // Unlike the points version, which accepts a count of 0, the spheres version asserts on it.
    EXPECT_DEATH(GrBoundFromSpheres(&b, 0, spheres), "Assertion: count");
}

TEST(GrBound, BoxesConesAndRays) {
    GrBound b;
    Coord3f lo = {0, 0, 0}, hi = {2, 2, 2};
    GrBoundFromBox(&b, &lo, &hi);
    // The bound covers 0 to 2 on each axis. The third box contains it completely, so a test of
    // corners inside the bound would miss that overlap; the fourth is separated on y alone.
    struct BoxCase {
        Coord3f lo, hi;
        bool overlaps;
    } boxes[] = {
        {{1, 1, 1}, {3, 3, 3}, true}, {{2, 0, 0}, {3, 1, 1}, false},  // touching faces do not overlap
        {{-1, -1, -1}, {5, 5, 5}, true}, {{0, 3, 0}, {1, 4, 1}, false}};
    for (const BoxCase& c : boxes)
        EXPECT_EQ(GrBoundIntersectsBox(&b, &c.lo, &c.hi), c.overlaps) << c.lo.x << " " << c.lo.y;
    // A flat bound (a square in the plane z = 0) overlaps the boxes it lies
    // in, the box of an omni light around it among them.
    GrBound flat;
    Coord3f flatLo = {-2, -2, 0}, flatHi = {2, 2, 0};
    GrBoundFromBox(&flat, &flatLo, &flatHi);
    // The second box has its lower face at z = 0, exactly in the plane of the square, and still
    // counts as overlapping, although touching faces of solid boxes do not. The third starts at
    // 0.5 and misses; the fourth is separated on x, 3 against 2.
    BoxCase around[] = {{{-1, -1, -5}, {1, 1, 5}, true},  {{-1, -1, 0}, {1, 1, 3}, true},
                        {{-1, -1, 0.5f}, {1, 1, 3}, false}, {{3, -1, -5}, {4, 1, 5}, false}};
    for (const BoxCase& c : around)
        EXPECT_EQ(GrBoundIntersectsBox(&flat, &c.lo, &c.hi), c.overlaps) << c.lo.x << " " << c.lo.z;
    const float plane[4] = {0, 0, 1, -5};
    // The distance is that of the centre (1, 1, 1), 1 - 5 = -4; the radius plays no part in it.
    EXPECT_FLOAT_EQ(GrBoundPlaneDistance(&b, plane), -4.0f);

    // A unit sphere at x = 10 on the z = 0 plane, rays along x from the
    // origin and from beside it.
    const float sphere[1][4] = {{10, 0, 0, 1}};
    // The sphere is boxed first, with half extents of 1, so the bound's radius is about sqrt(3) =
    // 1.73 and not 1. The expected distances below therefore use r.
    GrBoundFromSpheres(&b, 1, sphere);
    float r = b.m_sphereRadius;  // the half diagonal of the box around it
    Coord3f origin = {0, 0, 0}, dirX = {1, 0, 0}, dirY = {0, 1, 0};
    // The ray enters at about 10 - 1.73 = 8.27. The tolerance leaves room for the approximate
    // square root.
    EXPECT_NEAR(GrBoundRayDistance(&b, &origin, &dirX), 10 - r, 0.02f);
    // A miss is reported as infinity, so a caller can take the smallest distance without a
    // separate hit flag.
    EXPECT_EQ(GrBoundRayDistance(&b, &origin, &dirY), INF);
    Coord3f inside = {10, 0.5f, 0};
    // An origin within the sphere gives 0, not the negative distance back to the entry point.
    EXPECT_EQ(GrBoundRayDistance(&b, &inside, &dirY), 0.0f);
    // The ray along x now passes r + 1 from the centre, which leaves a gap of exactly 1 to the
    // sphere.
    Coord3f beside = {0, r + 1.0f, 0};
    EXPECT_EQ(GrBoundRayDistance(&b, &beside, &dirX), INF);
    // With no spread the cone is the ray itself, so it has to agree with the miss above.
    EXPECT_FALSE(GrBoundTouchesCone(&b, &beside, &dirX, 0.0f));
    // The cone widens by the spread per unit: at distance 10, 0.11 reaches.
    EXPECT_TRUE(GrBoundTouchesCone(&b, &beside, &dirX, 0.11f));
    // The gap to close is 1: 0.11 x 10 = 1.1 closes it, 0.09 x 10 = 0.9 does not.
    EXPECT_FALSE(GrBoundTouchesCone(&b, &beside, &dirX, 0.09f));
    // Behind the origin the cone is only the sphere's own radius.
    Coord3f behind = {20, 0, 0};
    // The centre is on the line of the axis but 10 behind the origin, more than r. A spread of 1
    // applied to the unsigned distance would wrongly report a touch.
    EXPECT_FALSE(GrBoundTouchesCone(&b, &behind, &dirX, 1.0f));
}

// A frustum of depth 100 along z with sides at x, y = +-10; planes 0 and 2,
// 1 and 3 face each other, 4 is the far plane.
const float PLANES[5][4] = {{1, 0, 0, -10}, {0, 1, 0, -10}, {-1, 0, 0, -10}, {0, -1, 0, -10}, {0, 0, 1, -100}};

// Goes through GrBoundFromBox, so the radius matches the extents, as GrBoundFrustumTest demands.
GrBound Box(Coord3f center, Coord3f extent) {
    GrBound b;
    Coord3f lo = {center.x - extent.x, center.y - extent.y, center.z - extent.z};
    Coord3f hi = {center.x + extent.x, center.y + extent.y, center.z + extent.z};
    GrBoundFromBox(&b, &lo, &hi);
    return b;
}

TEST(GrBound, FrustumTest) {
    // A positive plane distance means outside. The centre at x = 12 is 2 beyond plane 0, more than
    // the radius of 1.73, so the sphere alone rejects it. In the last four cases the sphere
    // crosses the plane and the box settles it: at x = 10.5 a half width of 0.4 reaches in only to
    // 10.1 and is rejected, while 0.6 reaches 9.9 and is visible. The z cases repeat this at the
    // far plane.
    struct Case {
        Coord3f center, extent;
        bool visible;
    } cases[] = {
        {{0, 0, 50}, {1, 1, 1}, true},
        {{0, 0, 102}, {1, 1, 1}, false},    // beyond the far plane
        {{0, 0, -103}, {1, 1, 1}, false},   // before the near end
        {{12, 0, 50}, {1, 1, 1}, false},    // outside plane 0
        {{0, -12, 50}, {1, 1, 1}, false},   // outside plane 3
        // The sphere pokes out of plane 0; only the box corner decides.
        {{10.5f, 0, 50}, {0.4f, 5, 5}, false},
        {{10.5f, 0, 50}, {0.6f, 5, 5}, true},
        {{0, 0, 100.5f}, {5, 5, 0.4f}, false},
        {{0, 0, 100.5f}, {5, 5, 0.6f}, true},
    };
    for (const Case& c : cases) {
        GrBound b = Box(c.center, c.extent);
        float depth = -1;
        EXPECT_EQ(GrBoundFrustumTest(&b, PLANES, 100.0f, 0, nullptr, &depth), c.visible)
            << c.center.x << " " << c.center.y << " " << c.center.z;
    }
    GrBound b = Box({0, 0, 50}, {1, 1, 1});
    float depth = -1;
    ASSERT_TRUE(GrBoundFrustumTest(&b, PLANES, 100.0f, 0, nullptr, &depth));
    // The gap between the sphere and the far plane, about 100 - 50 - 1.73 = 48.27, is divided by
    // the frustum depth of 100, and the range 0 to 1 is then mapped to 1/1024 to 1. Here that
    // gives about 0.483.
    EXPECT_FLOAT_EQ(depth, (100 - 50 - b.m_sphereRadius) * (1023.0f / 1024.0f) / 100 + 1.0f / 1024.0f);
    // An occluder whose five planes enclose the sphere hides it, inside the
    // frustum or not; one that does not leaves it.
    const float hides[5][4] = {{0, 0, 1, -60}, {1, 0, 0, -5}, {-1, 0, 0, -5}, {0, 1, 0, -5}, {0, -1, 0, -5}};
    EXPECT_TRUE(GrBoundFrustumTest(&b, PLANES, 100.0f, 5, hides, &depth) == false);
    // The third plane now runs through the centre, so half of the sphere sticks out and the bound
    // must stay visible.
    const float misses[5][4] = {{0, 0, 1, -60}, {1, 0, 0, -5}, {-1, 0, 0, 0}, {0, 1, 0, -5}, {0, -1, 0, -5}};
    EXPECT_TRUE(GrBoundFrustumTest(&b, PLANES, 100.0f, 5, misses, &depth));
    // A radius of 0.5 is smaller than the box's own half extent of 1. The sphere has to reach at
    // least as far as the box towards a plane, or the two stages of the test would contradict each
    // other.
    GrBound bad = b;
    bad.m_sphereRadius = 0.5f;
    EXPECT_DEATH(GrBoundFrustumTest(&bad, PLANES, 100.0f, 0, nullptr, &depth), "minBoxDist <= m_sphereRadius");
}

// ---------------------------------------------------------------------------
// Matrices

TEST(GrMatrixOps, ProductsAndTranslationsAgreeWithGlm) {
    // The fixed seed repeats the same sequence on each run, so a failing case can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        GrMatrix a = Random(rng), b = Random(rng), out;
        // Each input gets a different flag, so the result shows that the product carries both. The
        // entries stay general, and the product must still be the full one.
        a.flags = GR_MATRIX_ROTATION;
        b.flags = GR_MATRIX_SCALE;
        GrMatrixMultiply(&out, &a, &b);
        ExpectNear(out, ToGlm(a) * ToGlm(b), 1e-4f, "a b");
        EXPECT_EQ(out.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE);
        // The left factor is given as three loose rows with its flags as an argument, so the
        // expected order is b times a.
        GrMatrixMultiplyRowsFirst(&out, b.m[0], b.m[1], b.m[2], GR_MATRIX_SHEAR, &a);
        ExpectNear(out, ToGlm(b) * ToGlm(a), 1e-4f, "rows first");
        EXPECT_EQ(out.flags, GR_MATRIX_SHEAR | GR_MATRIX_ROTATION);
        GrMatrixMultiplyRowsSecond(&out, &a, b.m[0], b.m[1], b.m[2], 0);
        ExpectNear(out, ToGlm(a) * ToGlm(b), 1e-4f, "rows second");
        // The output may be an input.
        GrMatrix alias = a;
        // Writing the result straight into the input would destroy rows that later rows of the
        // product still need. The expected value uses a, which is left untouched.
        GrMatrixMultiply(&alias, &alias, &b);
        ExpectNear(alias, ToGlm(a) * ToGlm(b), 1e-4f, "aliased");
        Coord3f t = {b.m[0][3], b.m[1][3], b.m[2][3]};
        glm::vec3 gt(t.x, t.y, t.z);
        // After means the translation acts in the output space and is just added to the last
        // column; before means a transforms it first. If a doubled x, a shift of 1 would add 1
        // here and 2 in the call below.
        GrMatrixTranslateAfter(&out, &t, &a);
        ExpectNear(out, glm::translate(glm::mat4(1.0f), gt) * ToGlm(a), 1e-4f, "translate after");
        GrMatrixTranslateBefore(&out, &a, &t);
        ExpectNear(out, glm::translate(ToGlm(a), gt), 1e-4f, "translate before");
    }
}

TEST(GrMatrixOps, InversesAgreeWithGlm) {
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        GrMatrix m = Random(rng);
        glm::mat4 g = ToGlm(m);
        // Random can produce a negative determinant, for which the engine returns zeros while glm
        // returns a true inverse, so such cases are left out. The rigid check below is skipped
        // with them.
        if (glm::determinant(g) <= 0.01f)
            continue;
        GrMatrix inverse = m;
        GrMatrixInverse(&inverse);
        ExpectNear(inverse, glm::inverse(g), 1e-4f, "general");
        EXPECT_EQ(inverse.flags, m.flags);
        // Rotation and uniform scale: the rigid inverse.
        float angle = (float)i * 0.1f;
        // With a uniform scale of 2.5 the inverse of the upper part is its transpose divided by
        // 2.5 x 2.5 = 6.25, which is why a rigid inverse needs no determinant.
        glm::mat4 rigid = glm::translate(glm::mat4(1.0f), glm::vec3(m.m[0][3], m.m[1][3], m.m[2][3])) *
                          glm::rotate(glm::mat4(1.0f), angle, glm::normalize(glm::vec3(1, 2, 3))) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2.5f));
        GrMatrix r;
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 4; ++c)
                r.m[row][c] = rigid[c][row];
        }
        r.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
        GrMatrixInverseRigid(&r);
        ExpectNear(r, glm::inverse(rigid), 1e-4f, "rigid");
    }
    // Mirrored and singular matrices become zeros, flags kept.
    for (float sx : {-1.0f, 0.0f, 1e-9f}) {
        GrMatrix m = RowsOf({sx, 0, 0, 4, 0, 1, 0, 5, 0, 0, 1, 6}, GR_MATRIX_SCALE);
        GrMatrixInverse(&m);
        for (const auto& row : m.m) {
            for (float v : row)
                EXPECT_EQ(v, 0.0f) << sx;
        }
        EXPECT_EQ(m.flags, GR_MATRIX_SCALE);
    }
    GrMatrix skewed = RowsOf({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0}, GR_MATRIX_NON_UNIFORM_SCALE);
    // The assertion text is matched as a regular expression, so the bar has to be escaped or it
    // would mean a choice between two patterns.
    EXPECT_DEATH(GrMatrixInverseRigid(&skewed), "GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR");
}

TEST(GrMatrixOps, StripAndScale) {
    const uint32_t all = GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    // Rows of lengths 2, 3 and 6 with a rotation in the first two.
    const GrMatrix base = RowsOf({0, 2, 0, 7, -3, 0, 0, 8, 0, 0, 6, 9}, all);
    // Stripping the rotation leaves the row lengths 2, 3 and 6 on the diagonal; stripping the
    // scale leaves unit rows and clears both scale flags. The translation survives unless it is
    // named, and removing it changes no flag.
    struct Case {
        uint32_t parts;
        GrMatrix expected;
    } cases[] = {
        {GR_STRIP_ROTATION | GR_STRIP_SCALE, RowsOf({1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1, 9}, 0)},
        {GR_STRIP_ROTATION, RowsOf({2, 0, 0, 7, 0, 3, 0, 8, 0, 0, 6, 9}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE)},
        {GR_STRIP_SCALE, RowsOf({0, 1, 0, 7, -1, 0, 0, 8, 0, 0, 1, 9}, GR_MATRIX_ROTATION)},
        {GR_STRIP_TRANSLATION, RowsOf({0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 6, 0}, all)},
    };
    for (const Case& c : cases) {
        GrMatrix m = base;
        GrMatrixStrip(&m, c.parts);
        // 0.03 is half a percent of the longest row, 6.
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(m.m[r][col], c.expected.m[r][col], 0.03f) << c.parts << " [" << r << "][" << col << "]";
        }
        EXPECT_EQ(m.flags, c.expected.flags) << c.parts;
    }
    GrMatrix m = base;
    EXPECT_NEAR(GrMatrixGetMaxScale(&m), 6.0f, 0.03f);
    // The entries stay the same and only the flags change, so the answer depends on them: with
    // non-uniform scale the longest row counts, with plain scale the result is the first row's 2,
    // and with neither it is exactly 1.
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    EXPECT_NEAR(GrMatrixGetMaxScale(&m), 2.0f, 0.01f);
    m.flags = GR_MATRIX_ROTATION;
    EXPECT_EQ(GrMatrixGetMaxScale(&m), 1.0f);
}

TEST(GrMatrixOps, FlagsOfBuiltMatrices) {
    // u and v become the first two rows, and their z is the translation. A scale of 2 on both axes
    // counts as uniform even though the third row keeps length 1, and 1.004 is close enough to 1
    // to set no scale flag.
    struct Case2d {
        Coord3f u, v;
        uint32_t flags;
    } cases2d[] = {
        {{1, 0, 5}, {0, 1, 6}, 0},
        {{0.8f, 0.6f, 0}, {-0.6f, 0.8f, 0}, GR_MATRIX_ROTATION},
        {{2, 0, 0}, {0, 2, 0}, GR_MATRIX_SCALE},
        {{1.004f, 0, 0}, {0, 1, 0}, 0},
        {{2, 0, 0}, {0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const Case2d& c : cases2d) {
        GrMatrix m;
        GrMatrixFrom2d(&m, &c.u, &c.v);
        EXPECT_EQ(m.flags, c.flags) << c.u.x << " " << c.u.y;
        EXPECT_EQ(m.m[0][3], c.u.z);
        EXPECT_EQ(m.m[1][1], c.v.y);
        EXPECT_EQ(m.m[2][2], 1.0f);
    }
    // The flags must come from the three rows alone, as the flags of c.m are not passed on. Unlike
    // the 2d form, scaling x and y by 3 with z left at 1 is non-uniform here.
    struct CaseRows {
        GrMatrix m;
        uint32_t flags;
    } casesRows[] = {
        {RowsOf({1, 0, 0, 3, 0, 1, 0, 4, 0, 0, 1, 5}, 0), 0},
        {RowsOf({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0}, 0), GR_MATRIX_ROTATION},
        {RowsOf({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0}, 0), GR_MATRIX_SCALE},
        {RowsOf({3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0}, 0), GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
    };
    for (const CaseRows& c : casesRows) {
        GrMatrix m;
        GrMatrixFromRows(&m, c.m.m[0], c.m.m[1], c.m.m[2]);
        EXPECT_EQ(m.flags, c.flags);
    }
    // A frame: orthonormal rows, the axis as row 2, the origin at 0.
    Coord3f origin = {1, 2, 3}, axis = {0, 0, 1}, reference = {0, 1, 0};
    GrMatrix frame;
    GrMatrixFromFrame(&frame, &origin, &axis, &reference);
    // This frame's upper part works out as the identity, yet the rotation flag is expected, unlike
    // GrMatrixFromRows, which gives 0 for such rows.
    EXPECT_EQ(frame.flags, GR_MATRIX_ROTATION);
    Coord3f mapped = GrMatrixApplyPoint(&frame, &origin);
    EXPECT_NEAR(mapped.x, 0, 1e-6);
    EXPECT_NEAR(mapped.y, 0, 1e-6);
    EXPECT_NEAR(mapped.z, 0, 1e-6);
    glm::mat4 g = ToGlm(frame);
    glm::mat3 r(g);
    // The transpose times the matrix is the identity exactly when the rows are orthonormal.
    glm::mat3 identity = glm::transpose(r) * r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(identity[i][j], i == j ? 1.0f : 0.0f, 1e-6);
    }
    EXPECT_EQ(frame.m[2][2], 1.0f);
    EXPECT_NEAR(frame.m[0][0], 1.0f, 1e-6);  // (0, 1, 0) x (0, 0, 1)
    EXPECT_NEAR(frame.m[1][1], 1.0f, 1e-6);
}

TEST(GrMatrixOps, InversePointsAndDeviceForms) {
    glm::mat4 g = glm::translate(glm::mat4(1.0f), glm::vec3(4, -5, 6)) *
                  glm::rotate(glm::mat4(1.0f), 0.7f, glm::normalize(glm::vec3(-1, 2, 0.5f))) *
                  glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    GrMatrix m;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = g[c][r];
    }
    m.flags = GR_MATRIX_ROTATION | GR_MATRIX_SCALE;
    Coord3f p = {1, 2, 3};
    Coord3f q = GrMatrixInversePoint(&m, &p);
    glm::vec4 expected = glm::inverse(g) * glm::vec4(1, 2, 3, 1);
    EXPECT_NEAR(q.x, expected.x, 1e-5);
    EXPECT_NEAR(q.y, expected.y, 1e-5);
    EXPECT_NEAR(q.z, expected.z, 1e-5);
    // The same three numbers are taken as a direction, w = 0 in the glm version, so the
    // translation must not affect the result.
    Coord3f v = GrMatrixInverseVector(&m, &p);
    glm::vec4 ev = glm::inverse(g) * glm::vec4(1, 2, 3, 0);
    EXPECT_NEAR(v.x, ev.x, 1e-5);
    EXPECT_NEAR(v.z, ev.z, 1e-5);
    // The device form is the transpose, a point being a row.
    float d[16];
    // g[r] is a glm column, so row r of the device form holds column r of the matrix, and the
    // translation 4, -5, 6 ends up in d[12] to d[14].
    GrMatrixToDevice(d, &m);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(d[r * 4 + c], g[r][c], 1e-6) << r << " " << c;
    }
    // Only the flag changes and the entries are still uniformly scaled, so the assertion goes by
    // the flags.
    m.flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_DEATH(GrMatrixInversePoint(&m, &p), "!\\(flags & GR_MATRIX_NON_UNIFORM_SCALE\\)");
    // The plane through three points faces (S - R) x (Q - R).
    Coord3f a = {0, 0, 5}, b = {1, 0, 5}, c = {0, 1, 5};
    float plane[4];
    // With c, a, b passed as Q, R, S the normal is (1, 0, 0) x (0, 1, 0) = (0, 0, 1), and the
    // plane z = 5 gives the constant -5. Swapping the outer two points would flip the signs.
    GrPlaneFromPoints(plane, &c, &a, &b);
    EXPECT_FLOAT_EQ(plane[2], 1.0f);
    EXPECT_FLOAT_EQ(plane[3], -5.0f);
}

}  // namespace
