// Key search, quaternion blends, the model clock and views, placement,
// geometry detail by distance, the fade-in once materials are ready, bones
// with layers and billboards, and linked models.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/model/mdlanim.h"
#include "engine/model/tests/mdlanimtestskel.h"
#include "engine/model/tests/mdltestlog.h"

namespace {

// The index found is the last key at or before the time, held to the next-to-last key, so that
// index + 1 can still be read as the key to blend towards. The fraction is how far the time lies
// between those two keys, held to 0 before the first and 1 from the last on.
TEST(ModelKeys, KeySearch) {
    const int32_t times[] = {0, 100, 100, 300};
    struct Case {
        int32_t time;
        uint32_t index;
        float fraction;
    };
    // Of the two keys at 100 the later is chosen, which keeps the empty span between them from
    // being divided by. Time 299 lies in the span 100 to 300, so its fraction is 199 / 200 =
    // 0.995.
    const Case cases[] = {{-5, 0, 0}, {0, 0, 0}, {50, 0, 0.5f}, {100, 2, 0}, {200, 2, 0.5f}, {299, 2, 0.995f},
                          {300, 2, 1}, {400, 2, 1}, {INT32_MIN, 0, 0}, {INT32_MAX, 2, 1}};
    for (const Case& c : cases) {
        ModelKeyPos k = MdlKeyFind(times, 4, c.time);
        EXPECT_EQ(k.index, c.index) << c.time;
        EXPECT_FLOAT_EQ(k.fraction, c.fraction) << c.time;
    }
    // A lone key has no neighbour, so the fraction must stay 0 even for times past it.
    const int32_t one[] = {50};
    for (int32_t t : {-100, 50, 1000})
        EXPECT_EQ(MdlKeyFind(one, 1, t).fraction, 0.0f);
    // The span between these keys is 2^32 - 1, more than an int32_t holds; a signed subtraction
    // would overflow before the fraction was formed.
    const int32_t wide[] = {INT32_MIN, INT32_MAX};
    EXPECT_NEAR(MdlKeyFind(wide, 2, 0).fraction, 0.5f, 1e-6);
}

TEST(ModelKeys, QuaternionBlend) {
    // The quaternions are stored x, y, z, w. (0, 0, 1, 0) is half a turn about z, which is why its
    // rows below negate x and y.
    const float id[4] = {0, 0, 0, 1}, negated[4] = {0, 0, 0, -1}, z90[4] = {0, 0, 1, 0};
    float q[4];
    // The shorter arc: a negated key is the same rotation.
    MdlQuatNlerp(q, id, negated, 0.5f);
    // The dot product is -1, so one key changes sign before the blend. Without that the midpoint
    // would be the zero quaternion.
    EXPECT_FLOAT_EQ(q[3], 1.0f);
    // Far from unit length: the exact root.
    MdlQuatNlerp(q, id, z90, 0.5f);
    // The midpoint is (0, 0, 0.5, 0.5) with squared length 0.5; dividing by its root gives 0.5 /
    // 0.7071 = 0.7071.
    EXPECT_FLOAT_EQ(q[2], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(q[3], std::sqrt(0.5f));
    // Near unit length: two Newton steps.
    const float near[4] = {0, 0, 0.3f, 0.9f};
    MdlQuatNlerp(q, near, near, 0.25f);
    // This is the squared length, 0.09 + 0.81. Newton's method for 1 / sqrt(len), started at 1,
    // gives a / 2 after one step and a * (12 - len * a * a) / 16 after two. Here a is 2.1 and the
    // factor 1.05407, against the exact 1.05409, so the result is only nearly of unit length.
    float len = 0.9f;
    float a = 3 - len;
    EXPECT_FLOAT_EQ(q[3], 0.9f * a * (12 - len * a * a) / 16);
    EXPECT_NEAR(q[2] * q[2] + q[3] * q[3], 1.0f, 1e-3);
    // A zero quaternion has no direction to restore. It must come out as zeros, since dividing by
    // its length would give NaN, which fails the comparison below.
    const float zero[4] = {0, 0, 0, 0};
    MdlQuatNlerp(q, zero, zero, 0.5f);
    for (float c : q)
        EXPECT_EQ(c, 0.0f);
    float rows[3][4];
    const float p[3] = {1, 2, 3};
    // The translation goes into the fourth column and is not turned by the rotation.
    MdlQuatRows(rows, z90, p);
    const float want[3][4] = {{-1, 0, 0, 1}, {0, -1, 0, 2}, {0, 0, 1, 3}};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(rows[i / 4][i % 4], want[i / 4][i % 4]) << i;
}

// A second is 100000 ticks and the fraction of a tick is cut towards zero: 0.000004 s is 0.4 of a
// tick and moves nothing, -1.9 ticks become -1. Values beyond int32_t stop at its limit and NaN
// counts as no time, as converting either directly would be undefined.
TEST(ModelClock, SecondsBecomeTruncatedTicks) {
    // The clock is shared by the tests of this program, so the test measures from wherever it
    // stands.
    int32_t before = ModelClockTicks();
    ModelAdvanceTime(0.000004f);
    EXPECT_EQ(ModelClockTicks(), before);
    ModelAdvanceTime(0.5f);
    EXPECT_EQ(ModelClockTicks(), before + 50000);
    EXPECT_EQ(MdlSecondsToTicks(-0.000019f), -1);
    EXPECT_EQ(MdlSecondsToTicks(1e12f), INT32_MAX);
    EXPECT_EQ(MdlSecondsToTicks(NAN), 0);
}

// The stack starts with one entry that cannot be popped, and holds eight more. The death tests run
// their statement in a child process, so the failing push and pop leave this process's stack as it
// was and the counts still hold afterwards.
TEST(ModelViews, StackHoldsNineEntries) {
    ASSERT_EQ(MdlViewCount(), 1u);
    for (int k = 0; k < 8; ++k)
        ModelViewPush();
    EXPECT_EQ(MdlViewCount(), 9u);
    EXPECT_DEATH(ModelViewPush(), "s_modelView.Count\\(\\)<MODEL_VIEW_ABUSE");
    for (int k = 0; k < 8; ++k)
        ModelViewPop();
    EXPECT_EQ(MdlViewCount(), 1u);
    EXPECT_DEATH(ModelViewPop(), "s_modelView.Count\\(\\)");
}

// Read by columns, the expected rows take the y axis to (-1, 0, 0), against the view direction (1,
// 0, 0), and leave z alone. For a level view such as this one the two bases are the same.
TEST(ModelViews, BasesFaceTheViewer) {
    ModelViewPush();
    ModelViewSet(1, 2, 3, 1, 0, 0);
    const ModelView* v = MdlViewTop();
    EXPECT_EQ(v->eye[2], 3.0f);
    const float facing[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    const float upright[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(v->facing[i / 4][i % 4] + 0.0f, facing[i / 4][i % 4]) << i;
        EXPECT_FLOAT_EQ(v->upright[i / 4][i % 4] + 0.0f, upright[i / 4][i % 4]) << i;
    }
    // Looking straight down keeps the bases.
    ModelViewSet(4, 5, 6, 0, 0, 1);
    // The pointer taken before still shows the top entry, as setting a view rewrites it in place.
    // The eye moves, but a direction along z has no level part to turn a basis by, so the earlier
    // one remains.
    EXPECT_EQ(v->eye[0], 4.0f);
    EXPECT_FLOAT_EQ(v->facing[0][1], -1.0f);
    ModelViewPop();
}

// With forward along +y and up along -z the basis is the identity times the scale, so this is the
// placement that leaves a model unturned. The translation is not scaled.
TEST(ModelPlacement, BasisAndLogs) {
    const float p[3] = {5, 6, 7}, f[3] = {0, 1, 0}, u[3] = {0, 0, -1};
    float rows[3][4];
    ModelBuildBasis(p, f, u, 2.0f, rows);
    const float want[3][4] = {{2, 0, 0, 5}, {0, 2, 0, 6}, {0, 0, 2, 7}};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(rows[i / 4][i % 4] + 0.0f, want[i / 4][i % 4]) << i;

    ModelSkelData data;
    ModelAnim a;
    MdlAnimInit(&a, TestSkeleton(&data), nullptr);
    LogCapture log;
    const float twice[3] = {0, 2, 0};
    MdlAnimSetPosition(&a, p, twice, u);
    // The magnitudes in the message are squared lengths, hence 4 for a vector of length 2. The bad
    // forward is reported once and the placement still goes ahead, with a forward of unit length.
    EXPECT_EQ(s_logged.size(), 1u);
    EXPECT_TRUE(LogCapture::Has("2:ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000) mag 4.000000 or "
                                "up(0.000000,0.000000,-1.000000) mag 1.000000"))
        << LoggedAll();
    EXPECT_EQ(a.forward[1], 1.0f);
    EXPECT_TRUE(a.flags & MODEL_FLAG_ORIENTED);
    GrMatrix world;
    MdlAnimWorldTransform(&a, &world);
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(world.m[i / 4][i % 4] + 0.0f, i % 4 == 3 ? p[i / 4] : (i / 4 == i % 4 ? 1.0f : 0.0f)) << i;
    MdlAnimSetPositionForward(&a, p, twice);
    EXPECT_TRUE(LogCapture::Has("2:ModelSetPosition: Invalid forward(0.000000,2.000000,0.000000)")) << LoggedAll();
    // Unlike MdlAnimSetPosition, this call reports the vector but stores it as given, so the
    // length 2 remains.
    EXPECT_EQ(a.forward[1], 2.0f);
    // Vectors that are not numbers are no unit vectors either.
    const float bad[3] = {NAN, 1, 0};
    // The log is emptied so that the counts below rise by exactly one for each call given a NaN.
    // NaN makes ordered comparisons false, so a length check has to be written to reject it, and
    // none of it may reach the stored vectors.
    s_logged.clear();
    MdlAnimSetPosition(&a, p, bad, u);
    EXPECT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(a.forward[0], 0.0f);
    MdlAnimSetPosition(&a, p, f, bad);
    EXPECT_EQ(s_logged.size(), 2u);
    EXPECT_EQ(a.up[0], 0.0f);
    MdlAnimSetPositionForward(&a, p, bad);
    EXPECT_EQ(s_logged.size(), 3u);
    EXPECT_EQ(a.forward[0], 0.0f) << "no placement made of a vector that is not one";
    // Setting only a translation drops the orientation; the world transform is then the scale on
    // the diagonal and the unscaled position in the last column.
    MdlAnimSetTranslation(&a, p);
    EXPECT_FALSE(a.flags & MODEL_FLAG_ORIENTED);
    MdlAnimSetScale(&a, 3.0f);
    MdlAnimWorldTransform(&a, &world);
    EXPECT_EQ(world.m[1][1], 3.0f);
    EXPECT_EQ(world.m[1][3], 6.0f);
    // Both limits are themselves refused: the scale must lie strictly between 0 and 10000.
    EXPECT_DEATH(MdlAnimSetScale(&a, 0.0f), "scale>0");
    EXPECT_DEATH(MdlAnimSetScale(&a, 10000.0f), "scale<10000.0f");
}

// Levels are single bits, 1, 2 and 4, and a distance exactly on a limit belongs to the farther
// level. The test pushes a view of its own so that moving the eye does not disturb the one below
// it.
TEST(ModelDetail, LevelByDistance) {
    ModelSkelData data;
    ModelAnim a;
    MdlAnimInit(&a, TestSkeleton(&data), nullptr);
    ModelViewPush();
    struct Case {
        float eyeX;
        uint32_t level;
    };
    // The default cylinder is 72 units across and tall, so v = d^2.
    const Case cases[] = {{0, 1}, {499.99f, 1}, {500, 2}, {1249.99f, 2}, {1250, 4}};
    for (const Case& c : cases) {
        ModelViewSet(c.eyeX, 0, 0, 0, 1, 0);
        EXPECT_EQ(MdlAnimDetailLevel(&a, 0), c.level) << c.eyeX;
    }
    ModelViewSet(1250, 0, 0, 0, 1, 0);
    // Assigning the flags clears MODEL_FLAG_CHANGED, so seeing it afterwards proves that the step
    // itself set it.
    a.flags = MODEL_FLAG_LOADED;
    MdlAnimDetailStep(&a, 0);
    EXPECT_EQ(a.detail & MODEL_DETAIL_LEVELS, 4u);
    EXPECT_TRUE(a.flags & MODEL_FLAG_CHANGED);
    a.flags = MODEL_FLAG_LOADED;
    MdlAnimDetailStep(&a, 0);
    EXPECT_FALSE(a.flags & MODEL_FLAG_CHANGED) << "an unchanged level changes nothing";
    ModelViewSet(0, 0, 0, 0, 1, 0);
    // From this eye the level would be 1, but the keep flag holds the 4 already chosen. The hide
    // bits are worked out anew at each step: the next call, without the cloud flag, loses that bit
    // and gains the one for hidden meshes because the model is stopping.
    MdlAnimDetailStep(&a, MODEL_ANIMATE_KEEP_DETAIL | MODEL_ANIMATE_HIDE_CLOUDS);
    EXPECT_EQ(a.detail & 0xFF, 4u | MODEL_DETAIL_CLOUDS_HIDDEN);
    a.flags |= MODEL_FLAG_STOPPING;
    MdlAnimDetailStep(&a, MODEL_ANIMATE_KEEP_DETAIL);
    EXPECT_EQ(a.detail & 0xFF, 4u | MODEL_DETAIL_MESHES_HIDDEN);
    ModelViewSet(1250, 0, 0, 0, 1, 0);
    // This switch acts on all models and must be turned off again, or later level checks would see
    // 1. The flag tried after it does the same for one model.
    ModelForceFullDetail(true);
    EXPECT_EQ(MdlAnimDetailLevel(&a, 0), 1u);
    ModelForceFullDetail(false);
    a.flags |= MODEL_FLAG_FULL_DETAIL;
    EXPECT_EQ(MdlAnimDetailLevel(&a, 0), 1u);
    ModelViewPop();
}

// The answer of the readiness hook, switched by the fade tests to choose the update at which
// materials become ready.
bool s_ready = false;
bool Ready(ModelAnim*) {
    return s_ready;
}

// The number only tells handles apart in the queue. There is no object behind it, so nothing on
// the animate path may dereference it.
HGrModel FakeGr(uintptr_t k) {
    return reinterpret_cast<HGrModel>(k);
}

// A model first animated with its materials missing is marked as pending and fades in from the
// update that finds them ready; one that finds them ready at its first update skips the fade. The
// hooks are global, so the test removes them at its end.
TEST(ModelFade, FadeInStartsWhenMaterialsAreReady) {
    MdlAnimSetHooks(nullptr, Ready);
    ModelSkelData data;
    ModelAnim a, b;
    MdlAnimInit(&a, TestSkeleton(&data), nullptr);
    MdlAnimInit(&b, &data, nullptr);
    a.grModel = FakeGr(0x100);
    b.grModel = FakeGr(0x200);
    b.grSecond = FakeGr(0x201);
    std::vector<HGrModel> queue;
    s_ready = false;
    MdlAnimAnimate(&a, 0, &queue, 0);
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(a.detail & MODEL_DETAIL_FADE_PENDING);
    // This wait passes before the materials are ready and must not count towards the fade.
    ModelAdvanceTime(0.25f);
    s_ready = true;
    // The fade is linear over 0.4 s and cut to a whole number: after 0.1 s it is 255 / 4 = 63.75,
    // so 63, and after 0.3 s it is 191.25, so 191. The first frame starts the fade at 0, and a
    // model with alpha 0 is not queued.
    const std::pair<float, uint32_t> frames[] = {{0, 0}, {0.1f, 63}, {0.2f, 191}, {0.1f, 255}, {0.1f, 255}};
    for (auto [seconds, alpha] : frames) {
        ModelAdvanceTime(seconds);
        queue.clear();
        MdlAnimAnimate(&a, seconds, &queue, 0);
        EXPECT_EQ(a.currentAlpha, alpha) << seconds;
        EXPECT_EQ(queue.size(), alpha ? 1u : 0u);
    }
    EXPECT_FALSE(a.detail & MODEL_DETAIL_FADE_PENDING);
    // Ready at once: shown at once, with the second model.
    queue.clear();
    MdlAnimAnimate(&b, 0, &queue, 0);
    EXPECT_EQ(b.currentAlpha, 255u);
    EXPECT_EQ(queue, (std::vector<HGrModel>{FakeGr(0x200), FakeGr(0x201)}));
    queue.clear();
    MdlAnimAnimate(&b, 0, &queue, MODEL_ANIMATE_NO_QUEUE);
    EXPECT_TRUE(queue.empty());
    MdlAnimSetHooks(nullptr, nullptr);
}

// Brings the model clock to a tick count: steps of 10 s, then the rest.
void ClockTo(int32_t want) {
    // The farthest target is 2^31 ticks away, about 2148 steps of a million, so 5000 passes are
    // enough; the guard only ends a loop that makes no headway.
    for (int guard = 0; guard < 5000 && ModelClockTicks() != want; ++guard) {
        // Subtracting as unsigned lets the difference wrap, and the cast reads it as the shorter
        // way round: from INT32_MAX to INT32_MIN is one tick forwards.
        int64_t d = (int32_t)((uint32_t)want - (uint32_t)ModelClockTicks());
        if (d > 1000000 || d < -1000000) {
            ModelAdvanceTime(d > 0 ? 10.0f : -10.0f);
            continue;
        }
        // The nearest float may truncate to a tick too few or too many, so it is moved to
        // neighbouring floats until it converts to exactly d. Below 10 s neighbouring floats are
        // about a tenth of a tick apart at most, so a fitting one exists.
        float f = (float)((double)d / 100000.0);
        while (MdlSecondsToTicks(f) < d)
            f = std::nextafter(f, INFINITY);
        while (MdlSecondsToTicks(f) > d)
            f = std::nextafter(f, -INFINITY);
        ModelAdvanceTime(f);
    }
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(ModelClockTicks(), want);
}

// The fade-in runs from whatever tick the materials were found ready at,
// the clock's first tick and the ticks round its wrap included.
TEST(ModelFade, FadeInFromAnyClockTick) {
    const int32_t saved = ModelClockTicks();
    MdlAnimSetHooks(nullptr, Ready);
    ModelSkelData data;
    TestSkeleton(&data);
    // Tick 0 must work as a real starting time and not read as unset. The second case crosses the
    // wrap 0.1 s into its fade, and the third reaches tick 0 at its halfway check.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 127}, {INT32_MAX - 9999, 127}, {-20000, 127}};
    for (auto [readyAt, alpha] : cases) {
        ModelAnim a;
        MdlAnimInit(&a, &data, nullptr);
        a.grModel = FakeGr(0x100);
        std::vector<HGrModel> queue;
        s_ready = false;
        // One update before readiness is needed, or the model would be shown at once without a
        // fade. The unsigned subtraction lets the start lie across the wrap.
        ClockTo((int32_t)((uint32_t)readyAt - 50000u));
        MdlAnimAnimate(&a, 0, &queue, 0);
        ClockTo(readyAt);
        s_ready = true;
        MdlAnimAnimate(&a, 0, &queue, 0);
        EXPECT_EQ(a.currentAlpha, 0u) << readyAt;
        // A clock set back before the fade began holds it at its start.
        ModelAdvanceTime(-0.1f);
        MdlAnimAnimate(&a, 0, &queue, 0);
        EXPECT_EQ(a.currentAlpha, 0u) << readyAt;
        // This returns the clock to the starting tick, so the next 0.2 s is exactly half the fade:
        // 127.5, cut to 127.
        ModelAdvanceTime(0.1f);
        ModelAdvanceTime(0.2f);
        MdlAnimAnimate(&a, 0.2f, &queue, 0);
        EXPECT_EQ(a.currentAlpha, alpha) << readyAt;
        ModelAdvanceTime(0.2f);
        MdlAnimAnimate(&a, 0.2f, &queue, 0);
        EXPECT_EQ(a.currentAlpha, 255u) << readyAt;
    }
    // The clock goes back to where the test found it, so later tests do not begin beside the wrap.
    ClockTo(saved);
    MdlAnimSetHooks(nullptr, nullptr);
}

// Two bones: a root with one attach point at (0, 0, 5) and a child bone
// one level down.
ModelSkelData* LinkSkeleton(ModelSkelData* d) {
    TestSkeleton(d);
    ModelSkel& s = d->m_skel;
    // The new track has no flags of its own; its place below the root comes from this value in the
    // root's.
    s.tracks[0].boneFlags = 1 << 8;
    s.tracks.push_back(TestTrack({0, 0, 10}, 0, {{0, {0, 1, 0}}}));
    s.attachPoints = {{7, {0, 0, 5}, 0, 0}};
    return d;
}

TEST(ModelBones, OneKeyTracksHoldAndLayersBlend) {
    ModelSkelData data;
    ModelAnim a;
    ModelSkel& s = LinkSkeleton(&data)->m_skel;
    // With a single key its value holds before, at and after the key's time. The x of bone 1
    // equals the root's because the child inherits its parent's motion.
    s.tracks[1].translationTimes = {50000};
    s.tracks[1].translations = {0, 4, 0};
    s.deformers = {{0, 0x20, 0, {2}}};
    MdlAnimInit(&a, &data, nullptr);
    const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    for (int32_t t : {-100, 0, 50000, 90000}) {
        a.current.time = t;
        MdlAnimEvaluateBones(&a, &identity, 0);
        ASSERT_EQ(a.transforms.size(), 2u);
        EXPECT_FLOAT_EQ(a.transforms[1].m[1][3], 4.0f) << t;
        EXPECT_FLOAT_EQ(a.transforms[1].m[0][3], a.transforms[0].m[0][3]) << t;
    }
    // A lone rotation key is a turn like any other: (0, 0, 3, 0) turns as
    // (0, 0, 1, 0), half a turn about z, and does not stretch the bone.
    for (size_t keys : {1u, 2u}) {
        // One key is read directly and two go through the blend, and both ways must normalise. The
        // last time is set to the key count so that two keys do not share a time.
        s.tracks[1].rotationTimes.assign(keys, 0);
        s.tracks[1].rotationTimes.back() = (int32_t)keys;
        s.tracks[1].rotations.clear();
        for (size_t k = 0; k < keys; ++k)
            s.tracks[1].rotations.insert(s.tracks[1].rotations.end(), {0, 0, 3, 0});
        MdlAnimEvaluateBones(&a, &identity, 0);
        EXPECT_FLOAT_EQ(a.transforms[1].m[0][0], -1.0f) << keys;
        EXPECT_FLOAT_EQ(a.transforms[1].m[1][1], -1.0f) << keys;
        EXPECT_FLOAT_EQ(a.transforms[1].m[2][2], 1.0f) << keys;
    }
    // The half turn is removed so that the sums below are of plain translations.
    s.tracks[1].rotationTimes.clear();
    s.tracks[1].rotations.clear();
    // The root at time 50000 sits at x = 50; its attach point 5 below.
    a.current.time = 50000;
    MdlAnimEvaluateBones(&a, &identity, 0);
    EXPECT_FLOAT_EQ(a.attach[0].position[0], 50.0f);
    EXPECT_FLOAT_EQ(a.attach[0].position[2], 5.0f);
    // A layer on bone 1 playing sequence 0x20 (x keys 100..300 over its
    // time) at weight 0.5; the root blends with the previous slot instead.
    MdlAnimAddLayer(&a, 0x20, 0.5f, 0);
    ASSERT_EQ(a.layers.size(), 1u);
    a.layers[0].slot.time = 150000;
    // These keys move x by 2 for every 1000 ticks: bone 1's own time 50000 gives 100 and the
    // layer's 150000 gives 300.
    s.tracks[1].translationTimes = {0, 200000};
    s.tracks[1].translations = {0, 0, 0, 400, 0, 0};
    a.previous = ModelSlot{0, 100000, 0};
    // The last argument is the previous slot's weight. The root becomes 37.5 + 25 = 62.5; bone 1
    // has a layer and ignores the previous slot, adding 50 + 150 to reach 262.5.
    MdlAnimEvaluateBones(&a, &identity, 0.25f);
    EXPECT_FLOAT_EQ(a.transforms[0].m[0][3], 0.75f * 50 + 0.25f * 100);
    EXPECT_FLOAT_EQ(a.transforms[1].m[0][3], a.transforms[0].m[0][3] + 0.5f * 100 + 0.5f * 300);
}

TEST(ModelBones, LayersOfOneBoneBlendInTurnAndMissingKeysRest) {
    ModelSkelData data;
    ModelAnim a;
    ModelSkel& s = LinkSkeleton(&data)->m_skel;
    s.tracks[1].translationTimes = {0, 200000};
    s.tracks[1].translations = {0, 0, 0, 400, 0, 0};
    s.deformers = {{0, 0x20, 0, {2}}, {0, 0x30, 0, {2}}};
    MdlAnimInit(&a, &data, nullptr);
    MdlAnimAddLayer(&a, 0x20, 0.5f, 0);
    MdlAnimAddLayer(&a, 0x30, 0.5f, 0);
    ASSERT_EQ(a.layers.size(), 2u);
    a.current.time = 50000;
    a.layers[0].slot.time = 150000;
    a.layers[1].slot.time = 40000;
    const GrMatrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
    MdlAnimEvaluateBones(&a, &identity, 0);
    // Bone 1: 100 from its own keys, halfway to 300, then halfway to 80.
    EXPECT_FLOAT_EQ(a.transforms[0].m[0][3], 50.0f);
    // The order of the layers shows in the result: 100 and 300 give 200, then 200 and 80 give 140,
    // so x is 190 with the root's 50. Taken the other way round they would give 245.
    EXPECT_FLOAT_EQ(a.transforms[1].m[0][3], 50.0f + 0.5f * (0.5f * 100 + 0.5f * 300) + 0.5f * 80);
    // Keys from a lineage member the model does not have: every bone rests.
    a.layers.clear();
    // With the layers gone only the sequence's own keys count, and their owner is a null lineage
    // entry. The bones then take the world matrix passed in, here the identity, and the tracks'
    // keys are left unused.
    s.sequences[0].owner = 1;
    data.m_lineage.assign(1, nullptr);
    MdlAnimEvaluateBones(&a, &identity, 0);
    ASSERT_EQ(a.transforms.size(), 2u);
    for (const GrMatrix& m : a.transforms)
        for (int i = 0; i < 12; ++i)
            EXPECT_FLOAT_EQ(m.m[i / 4][i % 4] + 0.0f, i / 4 == i % 4 ? 1.0f : 0.0f) << i;
}

TEST(ModelBones, BillboardsFaceTheViewAndSlotsSkip) {
    ModelSkelData data;
    ModelAnim a;
    ModelSkel& s = TestSkeleton(&data)->m_skel;
    const float half = std::sqrt(0.5f);
    // The rotation key is a quarter turn about z, the same turn as the view's basis below. If both
    // were applied they would make a half turn, with -2 on the diagonal, so the expected rows show
    // that the bone's own is left out.
    s.tracks[0] = TestTrack({0, 0, 0}, 0x40000000, {}, {{0, {0, 0, half, half}}});
    s.tracks.push_back(TestTrack({1, 0, 0}, MODEL_BONE_NO_SLOT, {}));
    s.tracks.push_back(TestTrack({0, 0, 0}, 0x80000001, {}, {{0, {0, 0, half, half}}}));
    MdlAnimInit(&a, &data, nullptr);
    ModelViewPush();
    ModelViewSet(0, 0, 0, 1, 0, 0);
    const GrMatrix scaled = {{{2, 0, 0, 7}, {0, 2, 0, 8}, {0, 0, 2, 9}}, 0};
    MdlAnimEvaluateBones(&a, &scaled, 0);
    // Transforms are packed by slot and not by track, so the third track's transform is at index
    // 1.
    ASSERT_EQ(a.transforms.size(), 2u) << "the bone without a slot has no transform";
    // The bone's own turn is dropped for the view's basis, scale kept.
    const float want[3][4] = {{0, -2, 0, 7}, {2, 0, 0, 8}, {0, 0, 2, 9}};
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(a.transforms[0].m[i / 4][i % 4], want[i / 4][i % 4], 1e-5) << i;
        EXPECT_NEAR(a.transforms[1].m[i / 4][i % 4], want[i / 4][i % 4], 1e-5) << i;
    }
    ModelViewPop();
}

TEST(ModelLinks, ChildrenFollowTheirAttachPoints) {
    ModelSkelData parentData, childData, stickyData;
    LinkSkeleton(&parentData);
    TestSkeleton(&childData);
    TestSkeleton(&stickyData);
    // The link flags byte is the low byte of the class flags.
    stickyData.m_skel.classFlags = 0x1C4;
    // The low byte here is 0, so this child has no link flags, while 0x1C4 above has both 0x40 and
    // 0x4 set. The one-shot model shares this skeleton.
    childData.m_skel.classFlags = 0x400;
    ModelAnim parent, child, sticky, shot;
    MdlAnimInit(&parent, &parentData, nullptr);
    MdlAnimInit(&child, &childData, nullptr);
    MdlAnimInit(&sticky, &stickyData, nullptr);
    MdlAnimInit(&shot, &childData, nullptr);
    shot.skel = &childData;
    shot.flags &= ~MODEL_FLAG_ANIMATED;
    shot.flags |= MODEL_FLAG_ONE_SHOT;
    MdlAnimPlaySequence(&shot, 2, MODEL_PLAY_ONCE | MODEL_PLAY_NO_FADE);
    // The time is set by hand so that the parent's first update already finds this sequence
    // finished.
    shot.current.time = 50000;
    MdlAnimLinkChild(&parent, 0, &child);
    MdlAnimLinkChild(&parent, 0, &sticky);
    MdlAnimLinkChild(&parent, 0, &shot);
    const float p[3] = {1000, 2000, 3000};
    MdlAnimSetTranslation(&parent, p);
    MdlAnimSetScale(&child, 2.0f);
    parent.current.time = 50000;
    child.current.time = 50000;
    std::vector<HGrModel> queue;
    // Only the parent is animated; the linked models are placed and evaluated from within this
    // call.
    MdlAnimAnimate(&parent, 0, &queue, 0);
    // Attach point at the root (x 50) plus (0, 0, 5); then the child's own
    // bone (x 50) under its scale.
    EXPECT_FLOAT_EQ(child.transforms[0].m[0][3], 1000 + 50 + 2 * 50);
    EXPECT_FLOAT_EQ(child.transforms[0].m[2][3], 3005);
    EXPECT_FLOAT_EQ(child.transforms[0].m[0][0], 2);
    // The child's stored position is the parent's, not the attach point's 1050; the offset enters
    // only through the transforms.
    EXPECT_EQ(child.position[0], 1000.0f);
    // 0x40: at the parent's position, not the attach point.
    EXPECT_FLOAT_EQ(sticky.transforms[0].m[2][3], 3000);
    EXPECT_EQ(parent.attach[0].children.size(), 2u) << "the finished one-shot child is unlinked";
    // A disabled attach point stops its children, but for bit 0x4.
    parent.attach[0].enabled = false;
    // Emptying the transforms makes a filled vector proof of a new evaluation. No time passes
    // before the second update, so the parent is marked as changed by hand.
    child.transforms.clear();
    sticky.transforms.clear();
    parent.flags |= MODEL_FLAG_CHANGED;
    MdlAnimAnimate(&parent, 0, &queue, 0);
    EXPECT_TRUE(child.transforms.empty());
    EXPECT_FALSE(sticky.transforms.empty());
}

}  // namespace
