// Transform stacks, projections, views and unprojection; glm's left-handed
// zero-to-one forms are the oracle for centred perspectives and look-at views.
#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gr/gralias.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grtransformint.h"
#include "engine/gr/tests/grtest.h"

namespace {

// The stacks are global state addressed by index, so they are reinitialised before each test of
// this fixture. Without that, the slot and push indices the tests compare with exact numbers would
// depend on which test ran before.
struct GrStacks : testing::Test {
    void SetUp() override { GrTransformStacksInit(); }
};

// Returns a reference to the live stack, not a snapshot. A test that needs an index from before an
// operation has to copy the number out first, as the composing test does with index.
const GrTransformStack& StackOf(uint32_t index) {
    return *IGrTransformGetStack(index);
}

// Compares bytes, so the flags must agree as well as the elements, and 0 differs from -0. It suits
// matrices that should come from the same arithmetic; results of different arithmetic need
// EXPECT_NEAR.
bool Same(const GrMatrix& a, const GrMatrix& b) {
    return !memcmp(&a, &b, sizeof(a));
}

bool IsIdentity(const GrMatrix& m) {
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    return Same(m, identity);
}

const Coord3f X = {1, 0, 0}, Y = {0, 1, 0}, Z = {0, 0, 1};

TEST_F(GrStacks, StartAtTheIdentityAndComposeAboveTheBase) {
    // The bound is inclusive, so the stack holding the projection's inverse is checked along with
    // the others.
    for (uint32_t i = 0; i <= GR_TRANSFORM_INVERSE_PROJECTION; ++i) {
        EXPECT_TRUE(IsIdentity(StackOf(i).matrix[0]));
        EXPECT_EQ(StackOf(i).m_matrixIndex, 0u);
    }
    EXPECT_TRUE(IsIdentity(*GrTransformGetTop(GR_TRANSFORM_WORLD)));
    // Even an identity counts as an operation above the base: slot 0 stays as it was and the
    // result goes into slot 1.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    EXPECT_EQ(StackOf(GR_TRANSFORM_WORLD).m_matrixIndex, 1u);
    // Push, translate, pop gives back the very matrix.
    const Coord3f t = {1, 2, 3};
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, &Z);
    GrMatrix before = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    // Copied by value before the push, because the stack behind StackOf changes with the calls
    // below.
    uint32_t index = StackOf(GR_TRANSFORM_WORLD).m_matrixIndex;
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The first translate copies the base, the second works in place.
    GrTransformTranslate(GR_TRANSFORM_WORLD, &t);
    GrTransformTranslate(GR_TRANSFORM_WORLD, &t);
    EXPECT_EQ(StackOf(GR_TRANSFORM_WORLD).m_matrixIndex, index + 1);
    Coord3f origin = {0, 0, 0};
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 1, &origin);
    // Two moves by (1, 2, 3) take the origin to (2, 4, 6), and only then does the older rotation
    // apply. The check therefore fixes the order too: a new operation acts on points before what
    // was already on the stack.
    Coord3f expected = {2, 4, 6};
    expected = GrMatrixApplyPoint(&before, &expected);
    EXPECT_NEAR(origin.x, expected.x, 1e-5);
    EXPECT_NEAR(origin.y, expected.y, 1e-5);
    EXPECT_NEAR(origin.z, expected.z, 1e-5);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Exact equality holds because popping goes back to the saved slot; undoing the translations
    // by arithmetic would leave rounding errors.
    EXPECT_TRUE(Same(*GrTransformGetTop(GR_TRANSFORM_WORLD), before));
}

TEST_F(GrStacks, PopsRestoreTheSavedIndices) {
    const uint32_t w = GR_TRANSFORM_WORLD;
    std::vector<uint32_t> saved;
    for (int level = 0; level < 3; ++level) {
        // A translation after a push needs a fresh slot, so the three levels save the indices 1, 2
        // and 3 in turn.
        GrTransformTranslate(w, &X);
        saved.push_back(StackOf(w).m_matrixIndex);
        GrTransformPush(w);
    }
    GrTransformScaleUniform(w, 2.0f);
    // The pushes stored saved[0], saved[1] and saved[2]. Popping two of the three discards the
    // last and returns to the second, which leaves one push open and slot saved[1] on top.
    GrTransformPop(w, 2);
    EXPECT_EQ(StackOf(w).m_matrixIndex, saved[1]);
    EXPECT_EQ(StackOf(w).m_pushIndex, 1u);
    // A pop-push of one level drops what was composed and keeps the level.
    GrTransformRotate(w, 1.0f, &Y);
    // The pop returns to saved[0], dropping the rotation and the second level's translation, and
    // the push opens the level again. The depth ends at 1, as before.
    GrTransformPopPush(w, 1);
    EXPECT_EQ(StackOf(w).m_pushIndex, 1u);
    EXPECT_EQ(StackOf(w).m_matrixIndex, saved[0]);
    // The opposite order, push and then pop, must leave the depth unchanged as well.
    GrTransformPushPop(w, 1);
    EXPECT_EQ(StackOf(w).m_pushIndex, 1u);
}

TEST_F(GrStacks, ScalesAndTheirFlags) {
    // The flags depend on how far the components differ. A spread of 0.005 still counts as uniform
    // while 0.1 does not. Zero and negative factors are accepted by this call on the texture
    // stack, and three equal negative ones on the bump stack count as uniform.
    struct Case {
        uint32_t transform;
        Coord3f scale;
        uint32_t flags;
    } cases[] = {
        {GR_TRANSFORM_WORLD, {2, 2, 2.005f}, GR_MATRIX_SCALE},
        {GR_TRANSFORM_WORLD, {2, 2, 2.1f}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {GR_TRANSFORM_TEXTURE, {0, -1, 2}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {GR_TRANSFORM_BUMP_ENV, {-1, -1, -1}, GR_MATRIX_SCALE},
    };
    for (const Case& c : cases) {
        // Starting from the identity leaves the scale as the sole source of flags and makes
        // m[1][1] exactly the y factor.
        GrTransformIdentity(c.transform);
        GrTransformScale(c.transform, &c.scale);
        EXPECT_EQ(GrTransformGetTop(c.transform)->flags, c.flags) << c.scale.z;
        EXPECT_EQ(GrTransformGetTop(c.transform)->m[1][1], c.scale.y);
    }
    const Coord3f zero = {0, 1, 1};
    // The projection stack refuses the zero factor that the texture stack took above. A scale with
    // a zero factor has no inverse, and this stack has an inverse kept beside it.
    EXPECT_DEATH(GrTransformScale(GR_TRANSFORM_PROJECTION, &zero), "scale.x > 0");
    EXPECT_DEATH(GrTransformScale(GR_TRANSFORM_VIEW, &X), "transform != GR_TRANSFORM_VIEW");
    // The checks differ between entry points: GrTransformScale accepted three factors of -1 on
    // this same stack, whereas the uniform form demands a positive one.
    EXPECT_DEATH(GrTransformScaleUniform(GR_TRANSFORM_BUMP_ENV, 0.0f), "scale > 0");
    // The upper bound is exclusive, so exactly 10000 already fails.
    EXPECT_DEATH(GrTransformScaleUniform(GR_TRANSFORM_WORLD, 10000.0f), "scale < 10000.0f");
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, -3.0f);
    const Coord3f negative = {-1, 1, 1};
    EXPECT_DEATH(GrTransformScaleOffset(GR_TRANSFORM_BUMP_ENV, &negative, &X), "scale.x > 0");
    // Called without a death check: the test passes by surviving the negative factor that was
    // fatal on the bump stack one line earlier.
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, &negative, &X);
}

// EXPECT_DEATH runs its statement in a child process and matches the message as a regular
// expression. Pushes and compositions made inside it therefore never reach this process's stacks,
// and brackets in the expected text have to be escaped.
TEST_F(GrStacks, Fatal) {
    EXPECT_DEATH(GrTransformPush(GR_TRANSFORMS), "transform < GR_TRANSFORMS");
    EXPECT_DEATH(GrTransformPop(GR_TRANSFORM_WORLD, 0), "Assertion: popCount");
    // Nothing has been pushed yet, so popping one level fails the depth check. Closing a level
    // inverted runs into the same check.
    EXPECT_DEATH(GrTransformPop(GR_TRANSFORM_WORLD, 1), "m_pushIndex >= popCount");
    EXPECT_DEATH(GrTransformPopInverse(GR_TRANSFORM_WORLD), "m_pushIndex >= popCount");
    const Coord3f longAxis = {0, 0, 1.02f};
    // The test is on the squared length: 1.02 squared is 1.0404, which is 0.0404 away from 1 and
    // so outside the tolerance of 0.02.
    EXPECT_DEATH(GrTransformRotate(GR_TRANSFORM_WORLD, 1.0f, &longAxis), "fabs\\(magSq - 1.0f\\) < 0.02f");
    EXPECT_DEATH(
        {
            for (int i = 0; i < 30; ++i)
                GrTransformPush(GR_TRANSFORM_WORLD);
        },
        "m_pushIndex != PUSH_COUNT");
    // 95 composing operations above slot 0 fill a stack; the 96th is fatal.
    for (int i = 0; i < 95; ++i)
        GrTransformRotate(GR_TRANSFORM_WORLD, 0.01f, &Z);
    // Each rotation takes a slot of its own, unlike repeated translations, so the nth one lands in
    // slot n. The count is right because the thirty pushes above happened in the child process.
    EXPECT_EQ(StackOf(GR_TRANSFORM_WORLD).m_matrixIndex, 95u);
    EXPECT_DEATH(GrTransformRotate(GR_TRANSFORM_WORLD, 0.01f, &Z), "m_matrixIndex != MATRIX_COUNT");
    const Coord3f stretch = {1, 2, 3};
    // The identity and the scale must both succeed on the full stack, so neither may ask for a
    // slot beyond the last one.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformScale(GR_TRANSFORM_WORLD, &stretch);
    Coord3f p = {1, 1, 1};
    // The second argument asks for the inverse. For the world stack that is refused once the top
    // carries a non-uniform scale; a rotation, translation and uniform scale are what it can undo.
    EXPECT_DEATH(GrTransformPoints(GR_TRANSFORM_WORLD, 1, 1, &p), "!\\(flags & GR_MATRIX_NON_UNIFORM_SCALE\\)");
}

// The inverse of the world top through the point transforms.
TEST_F(GrStacks, InversePointsOfARigidTop) {
    // The axis has unit length, 0.36 + 0.64 = 1, as GrTransformRotate requires.
    const Coord3f t = {5, -6, 7}, axis = {0.6f, 0.8f, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &t);
    GrTransformRotate(GR_TRANSFORM_WORLD, 1.2f, &axis);
    // The scale is uniform on purpose: with unequal factors the inverse calls below would be
    // fatal.
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 4.0f);
    Coord3f points[2] = {{1, 2, 3}, {-4, 0.5f, 9}};
    Coord3f vectors[2] = {points[0], points[1]};
    GrTransformPoints(GR_TRANSFORM_WORLD, 0, 2, points);
    GrTransformPoints(GR_TRANSFORM_WORLD, 1, 2, points);
    // Directions forward and vectors backward must cancel, scale included, and the translation
    // must not enter. If just one of the two applied the factor 4, the y of 2 would come back as 8
    // or as 0.5.
    GrTransformDirections(GR_TRANSFORM_WORLD, 0, 2, vectors);
    GrTransformVectors(GR_TRANSFORM_WORLD, 1, 2, vectors);
    EXPECT_NEAR(points[0].x, 1, 1e-4);
    EXPECT_NEAR(points[1].z, 9, 1e-4);
    EXPECT_NEAR(vectors[0].y, 2, 1e-4);
    EXPECT_NEAR(vectors[1].x, -4, 1e-4);
}

// Whatever is composed on the projection stack, its inverse stack undoes it.
TEST_F(GrStacks, TheProjectionsInverseStackUndoesEveryComposition) {
    const uint32_t P = GR_TRANSFORM_PROJECTION;
    const float rect[4] = {-2, -1, 3, 1.5f}, centred[4] = {-1, -1, 1, 1};
    // Rows of three axes with the translation in the fourth column. The axes are a cyclic
    // permutation of x, y and z, hence a proper rotation.
    const float basis[3][4] = {{0, 1, 0, 4}, {0, 0, 1, -2}, {1, 0, 0, 3}};
    const float offset2[2] = {0.1f, -0.2f}, scale2[2] = {1.5f, 0.5f};
    // The unequal stretch is allowed in this test because the projection's inverse is composed
    // step by step on its own stack, not derived from the finished top as for the world.
    const Coord3f eye = {3, 4, -5}, target = {0, 1, 2}, stretch = {2, 0.5f, 3};
    const Coord3f axis = {0, 0.6f, 0.8f};
    // The steps capture the local arrays by reference, so the list must not outlive this function.
    // The names exist to be printed when a sequence fails.
    std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"translate", [&] { GrTransformTranslate(P, &eye); }},
        {"rotate", [&] { GrTransformRotate(P, 0.9f, &axis); }},
        {"scale", [&] { GrTransformScale(P, &stretch); }},
        {"scale uniform", [&] { GrTransformScaleUniform(P, 0.25f); }},
        {"scale offset", [&] { GrTransformScaleOffset(P, &stretch, &target); }},
        {"basis", [&] { GrTransformMultiplyBasis(P, basis[0], basis[1], basis[2]); }},
        {"strip translation", [&] { GrTransformStrip(P, GR_STRIP_TRANSLATION); }},
        {"perspective", [&] { GrTransformPerspectiveRect(P, rect, 50.0f); }},
        {"ortho", [&] { GrTransformOrthoRect(P, centred, 20.0f); }},
        {"sub rect", [&] { GrTransformSubRect(P, rect, centred, offset2, scale2, 0); }},
        {"sheared sub rect", [&] { GrTransformSubRect(P, rect, centred, offset2, scale2, 1); }},
        {"look at", [&] { GrTransformLookAt(P, &eye, &target, &Y); }},
        {"inverse view",
         [&] {
             // The view has to be set before its inverse is multiplied in. It composes on whatever
             // view an earlier step of the same run left, which makes repeated picks different
             // from one another.
             GrTransformLookAt(GR_TRANSFORM_VIEW, &target, &eye, &Z);
             GrTransformMultiplyInverseView(P);
         }},
        {"push, compose and close inverted",
         [&] {
             // The level is opened and closed within the step, so the push depth is unchanged. The
             // inverse stack has to follow the inversion, not just the two compositions.
             GrTransformPush(P);
             GrTransformRotate(P, 0.3f, &axis);
             GrTransformTranslate(P, &stretch);
             GrTransformPopInverse(P);
         }},
        {"push and translate twice",
         [&] {
             // Leaves its level open, so later steps of the run compose above a pushed matrix.
             // Translating twice covers both the copy into a new slot and the change in place, on
             // the inverse stack as well.
             GrTransformPush(P);
             GrTransformTranslate(P, &eye);
             GrTransformTranslate(P, &target);
         }},
    };
    // The fixed seed and the plain modulo give the same sequences with every standard library.
    // Adding a step to the list changes the modulus and with it the sequences.
    std::mt19937 rng(3);
    for (int run = 0; run < 40; ++run) {
        // The fixture resets once per test, so each run resets again; otherwise open levels and
        // used slots would pile up over the forty runs.
        GrTransformStacksInit();
        std::string done;
        for (int n = 0; n < 5; ++n) {
            const auto& step = steps[rng() % steps.size()];
            step.second();
            done += std::string(step.first) + "; ";
        }
        Coord3f points[3] = {{1, 2, 3}, {-0.5f, 0.25f, 10}, {7, -8, 0.5f}};
        Coord3f copy[3];
        memcpy(copy, points, sizeof(points));
        GrTransformPoints(P, 0, 3, points);
        // Forward through the top and back through the inverse, in place. The points should return
        // to the values saved in copy.
        GrTransformPoints(P, 1, 3, points);
        for (int i = 0; i < 3; ++i) {
            // The allowance grows with the point, since rounding does: for (1, 2, 3) it is 0.001 *
            // (1 + 6) = 0.007.
            float tolerance = 1e-3f * (1 + std::fabs(copy[i].x) + std::fabs(copy[i].y) + std::fabs(copy[i].z));
            EXPECT_NEAR(points[i].x, copy[i].x, tolerance) << done;
            EXPECT_NEAR(points[i].y, copy[i].y, tolerance) << done;
            EXPECT_NEAR(points[i].z, copy[i].z, tolerance) << done;
        }
    }
}

// ---------------------------------------------------------------------------
// Projections

using GrProjection = GrTest;

TEST_F(GrProjection, TheDiagonalFieldOfViewKeepsTheHeightOfSixteenByNine) {
    const float limit = 1.7777780294418335f;
    auto halfExtents = [](float aspect) {
        // The projection multiplies onto the top, so each measurement starts from the identity.
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 500.0f, aspect, GR_PERSPECTIVE_DIAGONAL);
        const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
        // The reciprocals of the two diagonal elements are the half width and half height on the
        // far plane, here at depth 500.
        return std::make_pair(1.0f / m->m[0][0], 1.0f / m->m[1][1]);
    };
    auto wide = halfExtents(2.0f);
    auto atLimit = halfExtents(limit);
    // From the limit upwards the height stops shrinking: aspect 2 gives the same half height as
    // the limit, and the width alone follows the real aspect.
    EXPECT_FLOAT_EQ(wide.second, atLimit.second);
    EXPECT_FLOAT_EQ(wide.first, 2 * wide.second);
    // Below the limit the diagonal is the field of view.
    auto narrow = halfExtents(1.25f);
    // Half of 1.2 is 0.6, and tan(0.6) * 500 is about 342.07, the distance from the centre of the
    // far plane to its corner.
    EXPECT_NEAR(std::hypot(narrow.first, narrow.second), std::tan(0.6f) * 500.0f, 1e-2);
    // The kinds run from 0 to 2, so 3 is the first invalid one.
    EXPECT_DEATH(GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 10.0f, 1.0f, 3),
                 "No valid case for switch variable 'EGrPerspectiveType'");
    EXPECT_DEATH(GrTransformSetPerspective(GR_TRANSFORM_VIEW, 1.0f, 10.0f, 1.0f, 0), "transform != GR_TRANSFORM_VIEW");
}

TEST_F(GrProjection, FromTheDeviceTakesItsAspect) {
    HGrDevice device = Create();
    ReportMode(device);
    Up(device)->deviceSetMetric(Id(device), GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1600, 0);
    Up(device)->deviceSetMetric(Id(device), GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 900, 0);
    GrTransformSetPerspectiveFromDevice(GR_TRANSFORM_PROJECTION, 1.0f, 100.0f, GR_PERSPECTIVE_VERTICAL);
    GrMatrix fromDevice = *GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // Without this the second projection would be multiplied onto the first and the two could not
    // be compared.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 100.0f, 1600.0f / 900.0f, GR_PERSPECTIVE_VERTICAL);
    // Equality to the bit means the device's aspect is the single-precision quotient 1600 / 900,
    // passed through the same code.
    EXPECT_TRUE(Same(fromDevice, *GrTransformGetTop(GR_TRANSFORM_PROJECTION)));
    // Without a size the aspect is 1.
    Up(device)->deviceSetMetric(Id(device), GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 0, 0);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetPerspectiveFromDevice(GR_TRANSFORM_PROJECTION, 1.0f, 100.0f, GR_PERSPECTIVE_VERTICAL);
    const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // Equal diagonal elements mean aspect 1, so the zero height is not used as a divisor.
    EXPECT_FLOAT_EQ(m->m[0][0], m->m[1][1]);
    HandleClose(device);
}

TEST_F(GrProjection, UnprojectionReachesTheFarAndNearPlanes) {
    // Unprojection goes back through both the projection and the view, so both are reset.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const float rect[4] = {-1, -1, 1, 1};
    GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, rect, 100.0f);
    Coord3f p;
    GrTransformUnprojectPoint(&p, 1, 1, 1);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    // The rectangle lies on the far plane: its corner (1, 1) at depth value 1 comes back as (1, 1,
    // 100).
    EXPECT_FLOAT_EQ(p.z, 100.0f);
    // Depth value 0 is the near plane at 1/1024 of the far distance. The point lies on the same
    // ray from the eye, so its three coordinates shrink by that factor.
    GrTransformUnprojectPoint(&p, 1, 1, 0);
    EXPECT_FLOAT_EQ(p.x, 1.0f / 1024);
    EXPECT_FLOAT_EQ(p.y, 1.0f / 1024);
    EXPECT_FLOAT_EQ(p.z, 100.0f / 1024);
    // Through the screen centre the ray runs along the view's forward axis.
    const Coord3f eye = {10, 20, 30}, target = {13, 24, 30};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &Z);
    // From the eye to the target is (3, 4, 0), of length 5, hence the unit direction (0.6, 0.8,
    // 0).
    GrTransformUnprojectDirection(&p, 0, 0);
    EXPECT_NEAR(p.x, 0.6f, 1e-6);
    EXPECT_NEAR(p.y, 0.8f, 1e-6);
    EXPECT_NEAR(p.z, 0.0f, 1e-6);
    GrTransformUnprojectPoint(&p, 0, 0, 1);
    // On the far plane the ray is 100 long, so it ends 60 and 80 beyond the eye's x and y.
    EXPECT_NEAR(p.x, 10 + 60, 1e-3);
    EXPECT_NEAR(p.y, 20 + 80, 1e-3);
    float tangents[2];
    GrTransformGetProjectionTangents(tangents);
    // A half width of 1 at depth 100.
    EXPECT_FLOAT_EQ(tangents[0], 1.0f / 100);
}

TEST_F(GrProjection, DeviceFormsAgreeWithGlm) {
    struct Case {
        float fov, aspect, depth;
    } cases[] = {{1.0f, 1.5f, 100.0f}, {0.4f, 1.0f, 5000.0f}, {2.0f, 0.75f, 10.0f}};
    for (const Case& c : cases) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, c.fov, c.depth, c.aspect, GR_PERSPECTIVE_VERTICAL);
        float d[16];
        GrProjectionToDevice(d, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
        // The last column copies the view-space z into w, which is the left-handed form.
        EXPECT_EQ(d[2 * 4 + 3], 1.0f);
        EXPECT_EQ(d[3 * 4 + 3], 0.0f);
        // glm stores column by column, which is our row-vector form.
        glm::mat4 g = glm::perspectiveLH_ZO(c.fov, c.aspect, c.depth / 1024, c.depth);
        for (int r = 0; r < 4; ++r) {
            for (int col = 0; col < 4; ++col) {
                float tolerance = 1e-5f * (1 + std::fabs(g[r][col]));
                EXPECT_NEAR(d[r * 4 + col], g[r][col], tolerance) << c.depth << " [" << r << "][" << col << "]";
            }
        }
        // The far plane lands on depth 1, the near plane on 0.
        for (float z : {c.depth, c.depth / 1024}) {
            // Worked for depth 100: the near plane is 0.09765625, the two terms are about
            // 1.0009775 and -0.0977517. At z = 100 the quotient is (100.09775 - 0.09775) / 100 =
            // 1, and at the near plane the terms cancel to 0.
            float zc = z * d[2 * 4 + 2] + d[3 * 4 + 2], w = z * d[2 * 4 + 3];
            EXPECT_NEAR(zc / w, z == c.depth ? 1.0f : 0.0f, 1e-5);
        }
    }
    const Coord3f eye = {1, -2, 3}, target = {-4, 5, 6}, up = {0, 0, 1};
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    float v[16];
    GrMatrixToDevice(v, GrTransformGetTop(GR_TRANSFORM_VIEW));
    glm::mat4 g = glm::lookAtLH(glm::vec3(1, -2, 3), glm::vec3(-4, 5, 6), glm::vec3(0, 0, 1));
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(v[r * 4 + col], g[r][col], 1e-5) << r << " " << col;
    }
}

// A view-space plane goes into the device's clip space: every point keeps its
// distance from the plane, so the points it held land on the new plane and
// the sides stay. glm's inverse transpose of the device form is the oracle.
TEST_F(GrProjection, PlanesFollowTheirPointsIntoClipSpace) {
    const float offCentre[4] = {-3, -1, 5, 2};
    std::vector<std::function<void()>> projections = {
        [] { GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.1f, 300.0f, 1.5f, GR_PERSPECTIVE_VERTICAL); },
        [&] { GrTransformPerspectiveRect(GR_TRANSFORM_PROJECTION, offCentre, 40.0f); },
    };
    // The first plane is z = 50, the second has a normal that is not of unit length, and the third
    // passes through the eye.
    const float given[3][4] = {{0, 0, 1, -50}, {1, 2, -0.5f, 3}, {-0.6f, 0, 0.8f, 0}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-30, 30), depth(0.5f, 250);
    for (size_t n = 0; n < projections.size(); ++n) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        projections[n]();
        float d[16];
        GrProjectionToDevice(d, GrTransformGetTop(GR_TRANSFORM_PROJECTION));
        float planes[3][4];
        memcpy(planes, given, sizeof(planes));
        // Works in place and takes no matrix: it reads the top of the projection stack, which must
        // still be the one d was made from.
        GrTransformPlanes(3, planes);
        // Loading d into glm transposes it from the row-vector to the column-vector form, and a
        // plane there transforms by the inverse transpose.
        glm::mat4 oracle = glm::transpose(glm::inverse(glm::make_mat4(d)));
        for (int k = 0; k < 3; ++k) {
            glm::vec4 expected = oracle * glm::make_vec4(given[k]);
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(planes[k][j], expected[j], 1e-4f * (1 + std::fabs(expected[j]))) << n << " " << k;
            for (int i = 0; i < 20; ++i) {
                const float v[4] = {coordinate(rng), coordinate(rng), depth(rng), 1};
                // The clip coordinates are left undivided. Then the product with the plane is
                // preserved exactly: the point (0, 0, 60, 1) gives 60 - 50 = 10 against the first
                // plane both before and after.
                float clip[4] = {}, before = 0, after = 0;
                for (int j = 0; j < 4; ++j) {
                    for (int r = 0; r < 4; ++r)
                        clip[j] += v[r] * d[r * 4 + j];
                }
                for (int j = 0; j < 4; ++j) {
                    before += v[j] * given[k][j];
                    after += clip[j] * planes[k][j];
                }
                EXPECT_NEAR(after, before, 1e-3f * (1 + std::fabs(before))) << n << " " << k;
            }
        }
    }
}

TEST_F(GrProjection, LookAtWantsAUnitUpAndOrthoRectsAnyStack) {
    // The up vector's length may be off by less than 0.01: 1.005 passes and 1.02 does not.
    const Coord3f eye = {0, 0, 0}, target = {1, 1, 0}, up = {0, 0, 1.005f}, longUp = {0, 0, 1.02f};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_VIEW);
    // The up vector was slightly too long, yet the rows have unit length, so the axes are
    // normalised and do not inherit its error.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2]), 1, 1e-6);
    EXPECT_EQ(m->flags, GR_MATRIX_ROTATION);
    EXPECT_DEATH(GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &longUp), "fabs\\(upMag - 1.0f\\) < 0.01f");
    const float rect[4] = {0, 0, 640, 480};
    GrTransformOrthoRect(GR_TRANSFORM_VIEW, rect, 1.0f);
    // The top is fetched again because the ortho composition may have moved it away from m. The
    // mask lets other flags be set as well.
    EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_VIEW)->flags & 0x16u, 0x16u);
}

TEST_F(GrProjection, FieldOfViewConversions) {
    const float fov = 1.1f, aspect = 1.3333334f;
    // Converting a kind to itself must return the argument unchanged, without a trip through the
    // tangent.
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(GrTransformConvertFov(fov, aspect, kind, kind), fov);
    for (uint32_t from = 0; from < 3; ++from) {
        for (uint32_t to = 0; to < 3; ++to) {
            float there = GrTransformConvertFov(fov, aspect, from, to);
            EXPECT_NEAR(GrTransformConvertFov(there, aspect, to, from), fov, 1e-5) << from << " " << to;
        }
    }
    // The half extents at unit distance follow the aspect: diagonal^2 =
    // horizontal^2 + vertical^2.
    float h = std::tan(GrTransformConvertFov(fov, aspect, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_HORIZONTAL) / 2);
    float v = std::tan(GrTransformConvertFov(fov, aspect, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_VERTICAL) / 2);
    EXPECT_NEAR(h / v, aspect, 1e-5);
    EXPECT_NEAR(h * h + v * v, std::tan(fov / 2) * std::tan(fov / 2), 1e-5);
    EXPECT_DEATH(GrTransformConvertFov(fov, aspect, 3, 0), "No valid case for switch variable 'EGrPerspectiveType'");
}

TEST_F(GrProjection, SubRectanglesFillTheView) {
    const float rect[4] = {-4, -3, 4, 3};
    const float left[4] = {-4, -3, 0, 3};
    const float none[2] = {0, 0}, one[2] = {1, 1}, twice[2] = {2, 2};
    // The scale comes before the offset here, while GrTransformSubRect takes the offset first, so
    // the call below swaps them.
    struct Case {
        const float* sub;
        const float* scale;
        const float* offset;
        uint32_t shear;
        uint32_t flags;
    } cases[] = {
        {rect, one, none, 0, 0},
        {rect, twice, none, 0, GR_MATRIX_SCALE},
        {left, one, none, 0, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {left, one, none, 1, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR},
        {rect, one, none, 1, 0},
    };
    for (const Case& c : cases) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSubRect(GR_TRANSFORM_PROJECTION, rect, c.sub, c.offset, c.scale, c.shear);
        // The flags follow from the resulting matrix, not from the request: asking for shear with
        // the whole rectangle leaves none set, while the left half with shear sets all three.
        EXPECT_EQ(GrTransformGetTop(GR_TRANSFORM_PROJECTION)->flags, c.flags);
    }
    // Scaled by the ratio of the rectangles, moved by the offset of their
    // centres.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSubRect(GR_TRANSFORM_PROJECTION, rect, left, none, one, 0);
    const GrMatrix* m = GrTransformGetTop(GR_TRANSFORM_PROJECTION);
    // The left half is 4 wide against 8, giving 0.5, and its centre lies at x = -2 against 0,
    // giving the offset.
    EXPECT_EQ(m->m[0][0], 0.5f);
    EXPECT_EQ(m->m[0][3], -2.0f);
    EXPECT_DEATH(GrTransformSubRect(GR_TRANSFORM_VIEW, rect, left, none, one, 0), "transform != GR_TRANSFORM_VIEW");
}

}  // namespace
