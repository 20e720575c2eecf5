// Impostors: octants, cameras, projection and quad against glm's look-at
// and project; the manager's sets, draw decision and the refresh that
// reclaims images by priority on the model clock.
#include <gtest/gtest.h>

#define GLM_FORCE_LEFT_HANDED
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "engine/model/mdlanim.h"
#include "engine/model/mdlimpostor.h"

namespace {

TEST(ModelImpostorGeom, CamerasAndOctants) {
    const float listed[8][2] = {{0.892399f, -0.369644f}, {0.369644f, -0.892399f}, {-0.369644f, -0.892399f},
                                {-0.892399f, -0.369644f}, {-0.892399f, 0.369644f}, {-0.369644f, 0.892399f},
                                {0.369644f, 0.892399f},  {0.892399f, 0.369644f}};
    for (uint32_t k = 0; k < 8; ++k) {
        float d[2];
        MdlImpostorCameraDir(k, d);
        EXPECT_NEAR(d[0], listed[k][0], 1e-6) << k;
        EXPECT_NEAR(d[1], listed[k][1], 1e-6) << k;
        // A viewer on camera k's side looks at the model along -d.
        EXPECT_EQ(MdlImpostorOctant(-d[0], -d[1]), k);
    }
    struct Case {
        float x, y;
        uint32_t octant;
    } cases[] = {{1, 1, 2},  {-1, 1, 1},  {1, -1, 5}, {-1, -1, 6}, {0, 0, 5},  {0, 1, 2},
                 {1, 0, 4},  {-1, 0, 7},  {2, 1, 3},  {-2, 1, 0},  {2, -1, 4}, {-2, -1, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(MdlImpostorOctant(c.x, c.y), c.octant) << c.x << "," << c.y;
}

TEST(ModelImpostorGeom, ImageSizes) {
    struct Case {
        float r, top, bottom;
        uint32_t w, h;
    } cases[] = {
        {50, 0, -20, 64, 32}, {20, 0, -100, 32, 64}, {45, 0, -90, 32, 32},
        {46, 0, -90, 64, 64}, {10, 91, 0, 32, 64},   {100, 30, -20, 64, 64},
    };
    for (const Case& c : cases) {
        uint32_t w, h;
        MdlImpostorImageSize({c.r, c.top, c.bottom, 500}, &w, &h);
        EXPECT_EQ(w, c.w) << c.r << " " << c.top << " " << c.bottom;
        EXPECT_EQ(h, c.h) << c.r << " " << c.top << " " << c.bottom;
    }
}

// glm's left-handed frustum mirrors its off-centre terms: the rectangle
// goes in negated.
glm::mat4 Frustum(const MdlImpostorProjection& p) {
    return glm::frustumLH_ZO(-p.rect[2], -p.rect[0], -p.rect[3], -p.rect[1], p.nearDepth, 1e5f);
}

glm::mat4 ImpostorView(float distance) {
    return glm::lookAtLH(glm::vec3(MODEL_IMPOSTOR_HORIZONTAL * distance, 0, -205.4f), glm::vec3(0, 0, -76),
                         glm::vec3(0, 0, -1));
}

TEST(ModelImpostorGeom, ProjectionFramesTheBoxAsGlmProjectsIt) {
    const MdlImpostorShape shapes[] = {{50, 0, -20, 900}, {20, 10, -100, 1500}, {8, 120, 0, 300}, {60, 0, -60, 200}};
    for (const MdlImpostorShape& s : shapes) {
        MdlImpostorProjection p = MdlImpostorProject(s);
        glm::mat4 view = ImpostorView(s.distance);
        float nearDepth = INFINITY;
        std::vector<glm::vec3> corners;
        for (int i = 0; i < 8; ++i) {
            glm::vec3 c((i & 1) ? s.radius : -s.radius, (i & 2) ? s.radius : -s.radius, (i & 4) ? -s.top : -s.bottom);
            corners.push_back(c);
            nearDepth = std::min(nearDepth, (view * glm::vec4(c, 1)).z);
        }
        EXPECT_NEAR(p.nearDepth, nearDepth, 1e-3 * nearDepth);
        // Through the frustum on the rectangle every corner lands in the
        // image and the extreme ones on its edges.
        glm::mat4 proj = Frustum(p);
        const glm::vec4 viewport(0, 0, 64, 64);
        float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const glm::vec3& c : corners) {
            glm::vec3 w = glm::projectZO(c, view, proj, viewport);
            for (int a = 0; a < 2; ++a) {
                lo[a] = std::min(lo[a], w[a]);
                hi[a] = std::max(hi[a], w[a]);
            }
            EXPECT_GE(w.z, -1e-4f);
        }
        for (int a = 0; a < 2; ++a) {
            EXPECT_NEAR(lo[a], 0, 0.01) << s.radius;
            EXPECT_NEAR(hi[a], 64, 0.01) << s.radius;
        }
    }
}

TEST(ModelImpostorGeom, EyeInsideTheBoxFramesNothing) {
    // A distance of 0 (or a box around the camera) has corners behind the
    // eye: no rectangle, and a quad of no size rather than one of NaNs.
    for (const MdlImpostorShape& s : {MdlImpostorShape{50, 0, -20, 0}, MdlImpostorShape{300, 300, -300, 100}}) {
        MdlImpostorProjection p = MdlImpostorProject(s);
        EXPECT_EQ(p.nearDepth, 0);
        float q[4][3];
        MdlImpostorQuadCorners(s, p, q);
        for (auto& c : q) {
            EXPECT_EQ(c[0], 0);
            EXPECT_FALSE(std::isnan(c[2]));
        }
    }
}

// Stood at the model on the camera's facing rows, as the draw places it
// for a viewer at the camera, the quad's corners project (glm's lookAtLH
// and frustum) onto the corners of the part of the image the texture
// transform shows: 1.536 texels in from each edge of the 64 x 64 image.
TEST(ModelImpostorGeom, QuadSpansTheImageFromTheCamera) {
    const MdlImpostorShape shapes[] = {{30, 40, -60, 800}, {8, 120, 0, 300}};
    for (const MdlImpostorShape& s : shapes) {
        MdlImpostorProjection p = MdlImpostorProject(s);
        float q[4][3];
        MdlImpostorQuadCorners(s, p, q);
        uint32_t width, height;
        MdlImpostorImageSize(s, &width, &height);
        const glm::vec3 eye(MODEL_IMPOSTOR_HORIZONTAL * s.distance, 0, -205.4f), target(0, 0, -76);
        const glm::vec3 dir = glm::normalize(target - eye);
        ModelViewSet(eye.x, eye.y, eye.z, dir.x, dir.y, dir.z);
        const ModelView* view = MdlViewTop();
        const glm::vec4 viewport(0, 0, (float)width, (float)height);
        const float in = MODEL_IMPOSTOR_SHEET_SIZE * MODEL_IMPOSTOR_UV_INSET;
        glm::vec3 w[4];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(q[i][1], 0);
            glm::vec3 world(0);
            for (int r = 0; r < 3; ++r)
                world[r] = view->facing[r][0] * q[i][0] + view->facing[r][1] * q[i][1] + view->facing[r][2] * q[i][2];
            w[i] = glm::projectZO(world, ImpostorView(s.distance), Frustum(p), viewport);
        }
        // Corners 0, 1 are the top edge and 0, 2 the left one (u, v 0).
        EXPECT_NEAR(w[0].y, w[1].y, 0.01);
        EXPECT_NEAR(w[2].y, w[3].y, 0.01);
        EXPECT_NEAR(w[0].x, w[2].x, 0.01);
        EXPECT_NEAR(w[1].x, w[3].x, 0.01);
        // Corner 0 carries the image's left column (u 0): it lands on the
        // camera's left, or the quad shows the image mirrored.
        EXPECT_LT(w[0].x, w[1].x);
        const float xs[2] = {std::min(w[0].x, w[1].x), std::max(w[0].x, w[1].x)};
        const float ys[2] = {std::min(w[0].y, w[2].y), std::max(w[0].y, w[2].y)};
        EXPECT_NEAR(xs[0], in, 0.01);
        EXPECT_NEAR(xs[1], width - in, 0.01);
        EXPECT_NEAR(ys[0], in, 0.01);
        EXPECT_NEAR(ys[1], height - in, 0.01);
        // The top edge takes the top of the box: where its upper rim lands.
        const glm::vec3 rim = glm::projectZO(glm::vec3(0, 0, -s.top), ImpostorView(s.distance), Frustum(p), viewport);
        const glm::vec3 foot =
            glm::projectZO(glm::vec3(0, 0, -s.bottom), ImpostorView(s.distance), Frustum(p), viewport);
        EXPECT_EQ(rim.y < foot.y, w[0].y < w[2].y);
    }
    ModelViewSet(0, 0, 0, -1, 0, 0);
}

TEST(ModelImpostorGeom, FacingAndTextureTransform) {
    const float down[3] = {0, 0, -1};
    float a[4], b[4], q[4];
    MdlImpostorFacing(down, 1, 0, a, b);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(a[i], i == 3 ? -1 : 0);
        EXPECT_FLOAT_EQ(b[i], i == 3 ? -1 : 0);
    }
    MdlImpostorQuadRotation(a, b, 0.7f, q);
    EXPECT_FLOAT_EQ(std::fabs(q[3]), 1);
    // A tilted up vector: unit quaternions rotating about y, blended.
    const float tilted[3] = {0.6f, 0, -0.8f};
    MdlImpostorFacing(tilted, 0, 1, a, b);
    EXPECT_NEAR(a[1] * a[1] + a[3] * a[3], 1, 1e-6);
    EXPECT_NEAR(a[1], 0.36f / std::sqrt(0.36f * 0.36f + 1), 1e-6);
    MdlImpostorQuadRotation(a, b, 1, q);
    EXPECT_NEAR(q[1], -a[1], 1e-6);
    MdlImpostorQuadRotation(a, b, 0, q);
    EXPECT_NEAR(q[1], b[1], 1e-6);

    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.625f};
    float scale[2], move[2];
    MdlImpostorTexTransform(rect, scale, move);
    EXPECT_FLOAT_EQ(move[0], 0.256f);
    // Rows bottom up: the quad's top (v 0) reads the image's top row.
    EXPECT_FLOAT_EQ(move[1], 1 - 0.619f);
    EXPECT_FLOAT_EQ(scale[0], 0.494f - 0.256f);
    EXPECT_FLOAT_EQ(scale[1], 0.619f - 0.506f);
}

// 64 x 64 images: sixteen a sheet, 224 fill the pool.
constexpr MdlImpostorShape LARGE{50, 0, -100, 1000};
constexpr float THRESHOLD = 1000.0f * 1000.0f;
const float ORIGIN[3] = {0, 0, 0};
const float FORWARD[3] = {1, 0, 0};
const float UP[3] = {0, 0, -1};

const void* Key(uintptr_t i) {
    return reinterpret_cast<const void*>(0x1000 + i * 16);
}

class ModelImpostorTest : public testing::Test {
protected:
    void SetUp() override {
        MdlImpostorReset();
        MdlImpostorSetRenderer(
            [](uint32_t set, uint32_t angle, void* self) {
                auto* test = static_cast<ModelImpostorTest*>(self);
                test->m_rendered.push_back({set, angle});
                return !test->m_fail;
            },
            this);
        ModelImpostorsInitialize(true);
    }
    void TearDown() override {
        for (uint32_t id : m_ids)
            MdlImpostorDestroy(id);
        EXPECT_EQ(MdlImpostorImageCount(), 0u);
        MdlImpostorReset();
        MdlImpostorSetRenderer(nullptr, nullptr);
    }
    uint32_t Make(uintptr_t key, const MdlImpostorShape& shape = LARGE, const float* forward = FORWARD) {
        uint32_t id = MdlImpostorCreate(Key(key), Key(key), shape, ORIGIN, forward, UP, 0);
        m_ids.push_back(id);
        return id;
    }
    // An eye on camera k's side at a distance from the origin.
    static MdlImpostorAnswer Look(uint32_t id, uint32_t k, float distance, int32_t clock, uint32_t flags = 0) {
        float d[2];
        MdlImpostorCameraDir(k, d);
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        const float eye[3] = {d[0] / l * distance, d[1] / l * distance, 0};
        bool evaluated = false;
        return MdlImpostorDecide(id, THRESHOLD, flags, clock, eye, &evaluated);
    }
    std::vector<uint32_t> m_ids;
    std::vector<std::pair<uint32_t, uint32_t>> m_rendered;
    bool m_fail = false;  // the renderer draws nothing
};

TEST_F(ModelImpostorTest, SetsAreSharedByKeyAndOctant) {
    uint32_t a = Make(1), b = Make(1), c = Make(2);
    const float backwards[3] = {-1, 0.2f, 0};
    uint32_t d = Make(1, LARGE, backwards);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(MdlImpostorTargetSet(a), MdlImpostorTargetSet(b));
    EXPECT_NE(MdlImpostorTargetSet(a), MdlImpostorTargetSet(c));
    EXPECT_NE(MdlImpostorTargetSet(a), MdlImpostorTargetSet(d));
    EXPECT_EQ(MdlImpostorSetRefs(MdlImpostorTargetSet(a)), 2u);

    // Turning within the octant keeps the images; crossing it moves the
    // record to the set of the new octant.
    uint32_t shared = MdlImpostorTargetSet(a);
    const float turned[3] = {1, -0.3f, 0};
    MdlImpostorMove(a, ORIGIN, turned, UP);
    EXPECT_EQ(MdlImpostorTargetSet(a), shared);
    MdlImpostorMove(a, ORIGIN, backwards, UP);
    EXPECT_EQ(MdlImpostorTargetSet(a), MdlImpostorTargetSet(d));
    EXPECT_EQ(MdlImpostorSetRefs(shared), 1u);
    EXPECT_EQ(MdlImpostorSetRefs(MdlImpostorTargetSet(d)), 2u);
    MdlImpostorMove(0, ORIGIN, turned, UP);
    MdlImpostorDestroy(0);
}

TEST_F(ModelImpostorTest, DecisionEdgeCases) {
    struct Step {
        float distance;
        int32_t clock;
        uint32_t flags;
        MdlImpostorAnswer answer;
        int32_t blend;
    };
    const MdlImpostorAnswer M = MdlImpostorAnswer::Model, I = MdlImpostorAnswer::Impostor;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"exactly at the distance is far, shown at once", {{1000, 10, 0, I, 150000}}},
        {"first seen near starts unblended", {{999, 10, 0, I, 0}}},
        {"walking in fades down, out fades up",
         {{2000, 10, 0, I, 150000}, {500, 50010, 0, I, 100000}, {2000, 70010, 0, I, 120000}}},
        {"fade clamps", {{500, 10, 0, I, 0}, {500, 9000010, 0, I, 0}, {5000, 19000010, 0, I, 150000}}},
        {"keep detail holds the blend", {{500, 10, 0, I, 0}, {5000, 100010, MODEL_ANIMATE_KEEP_DETAIL, I, 0}}},
        {"no fade answers the model when near", {{500, 10, MODEL_ANIMATE_NO_IMPOSTOR_FADE, M, 0}}},
        // The model clock wraps after about six hours of play.
        {"fades across the clock's wrap",
         {{2000, INT32_MAX - 5000, 0, I, 150000}, {500, INT32_MIN + 4999, 0, I, 140000}}},
    };
    uintptr_t key = 10;
    for (const Case& c : cases) {
        uint32_t id = Make(key++);
        for (const Step& s : c.steps) {
            EXPECT_EQ(Look(id, 0, s.distance, s.clock, s.flags), s.answer) << c.name;
            EXPECT_EQ(MdlImpostorBlend(id), s.blend) << c.name;
        }
    }
    // Keep detail still renders a missing image.
    m_rendered.clear();
    uint32_t id = Make(key++);
    EXPECT_EQ(Look(id, 3, 5000, 10, MODEL_ANIMATE_KEEP_DETAIL), MdlImpostorAnswer::Impostor);
    ASSERT_EQ(m_rendered.size(), 1u);
    EXPECT_EQ(m_rendered[0].second, 3u);
    EXPECT_TRUE(MdlImpostorAvailable(MdlImpostorTargetSet(id), 3));
}

// An image the renderer could not draw is not shown: the model draws
// itself, the rectangle goes back to the pool, and the image is tried again
// a refresh interval later, or given up after a device reset.
TEST_F(ModelImpostorTest, AnImageNotDrawnLeavesTheModelShowing) {
    const MdlImpostorAnswer M = MdlImpostorAnswer::Model, I = MdlImpostorAnswer::Impostor;
    const int32_t later = 10 + MODEL_IMPOSTOR_REFRESH_TICKS + 1;
    const struct {
        const char* name;
        bool fail;
        int32_t clock;
        MdlImpostorAnswer answer;
        size_t tries;
        uint32_t images;
        int32_t blend;
    } steps[] = {
        // Seen far at once, but the model shows in full, not faded out.
        {"fails", true, 10, M, 1, 0, 0},
        {"not tried within the interval", false, 10 + MODEL_IMPOSTOR_REFRESH_TICKS, M, 1, 0, 0},
        // The quad fades in from there.
        {"tried again after it", false, later, I, 2, 1, 1},
    };
    const uint32_t id = Make(1);
    const uint32_t set = MdlImpostorTargetSet(id);
    for (const auto& s : steps) {
        m_fail = s.fail;
        EXPECT_EQ(Look(id, 0, 5000, s.clock), s.answer) << s.name;
        EXPECT_EQ(m_rendered.size(), s.tries) << s.name;
        EXPECT_EQ(MdlImpostorImageCount(), s.images) << s.name;
        EXPECT_EQ(MdlImpostorAvailable(set, 0), s.images > 0) << s.name;
        EXPECT_EQ(MdlImpostorBlend(id), s.blend) << s.name;
    }
    m_fail = true;
    MdlImpostorRefresh(later + 10, 1, true);
    EXPECT_EQ(m_rendered.size(), 3u);
    EXPECT_EQ(MdlImpostorImageCount(), 0u);
    EXPECT_EQ(Look(id, 0, 5000, later + 20), M);
    EXPECT_EQ(MdlImpostorBlend(id), 0);
    EXPECT_EQ(m_rendered.size(), 3u);
}

TEST_F(ModelImpostorTest, FullPoolDrawsTheModel) {
    for (uintptr_t i = 0; i < 224; ++i)
        EXPECT_EQ(Look(Make(i), 0, 2000, 10), MdlImpostorAnswer::Impostor);
    EXPECT_EQ(MdlImpostorImageCount(), 224u);
    std::set<std::vector<float>> rects;
    for (uint32_t id : m_ids) {
        float r[4];
        ASSERT_TRUE(MdlImpostorImageRect(MdlImpostorTargetSet(id), 0, r));
        EXPECT_NEAR(r[2] - r[0], 0.25f, 1e-6);
        rects.insert({r[0], r[1], r[2], r[3]});
    }
    EXPECT_LE(rects.size(), 16u);  // sixteen places a sheet, over fourteen sheets
    uint32_t late = Make(500);
    EXPECT_EQ(Look(late, 0, 2000, 10), MdlImpostorAnswer::Model);
    EXPECT_EQ(MdlImpostorBlend(late), 0);
    // A destroyed model's images return to the pool.
    MdlImpostorDestroy(m_ids[0]);
    m_ids.erase(m_ids.begin());
    EXPECT_EQ(Look(late, 0, 2000, 20), MdlImpostorAnswer::Impostor);
}

// The counters follow the images held, by size and by set kind; a set
// shared by two models counts each image once, and the images a released
// set gives up leave every counter.
TEST_F(ModelImpostorTest, CountersFollowTheImagesHeld) {
    const MdlImpostorShape small{10, 0, -20, 1000}, wide{50, 0, -20, 1000}, meshless{50, 0, -100, 1000, 1};
    struct Model {
        uintptr_t key;
        MdlImpostorShape shape;
        uint32_t angle;
    };
    const Model models[] = {{1, LARGE, 0}, {1, LARGE, 0}, {1, LARGE, 4}, {2, small, 0}, {3, wide, 0},
                            {4, meshless, 0}, {4, meshless, 1}};
    std::vector<uint32_t> ids;
    for (const Model& m : models) {
        ids.push_back(Make(m.key, m.shape));
        EXPECT_EQ(Look(ids.back(), m.angle, 2000, 10), MdlImpostorAnswer::Impostor);
    }
    const struct {
        const char* when;
        uint32_t counts[IMP_COUNTER_COUNT];
    } expected[] = {
        {"all shown", {6, 1, 4, 1, 4, 2}},
        {"the large set released", {4, 1, 2, 1, 2, 2}},
        {"after shut-down", {0, 0, 0, 0, 0, 0}},
    };
    auto check = [&](size_t step) {
        for (uint32_t c = 0; c < IMP_COUNTER_COUNT; ++c)
            EXPECT_EQ(MdlImpostorGetPerfCount(c), expected[step].counts[c]) << expected[step].when << " " << c;
    };
    check(0);
    EXPECT_EQ(MdlImpostorImageCount(), 6u);
    EXPECT_EQ(MdlImpostorGetPerfCount(IMP_COUNTER_COUNT), 0u);
    for (int i = 0; i < 3; ++i) {
        MdlImpostorDestroy(ids[i]);
        m_ids.erase(std::find(m_ids.begin(), m_ids.end(), ids[i]));
    }
    check(1);
    ModelImpostorsShutdown();
    check(2);
}

TEST_F(ModelImpostorTest, RefreshReclaimsUnaskedImagesOnItsInterval) {
    for (uintptr_t i = 0; i < 224; ++i)
        Look(Make(i), 0, 2000, 10);
    // Each step: a frame on the clock asking for the last hundred (or
    // none), then the refresh with that clock.
    struct Step {
        int32_t clock;
        bool ask;
        uint32_t images;
    } steps[] = {
        {10, false, 224},      // not due: the last refresh was at 0
        {50000, true, 224},    // exactly the interval: still not due
        // Due, the pool full: unasked images beyond the first 224 places
        // of the list go; sets 1..16 sort into those places and keep theirs.
        {50001, true, 116},
        {100001, false, 116},  // due, but room is left for a small image
    };
    for (const Step& s : steps) {
        if (s.ask)
            for (size_t i = 124; i < 224; ++i)
                Look(m_ids[i], 0, 2000, s.clock);
        MdlImpostorRefresh(s.clock, 0, true);
        EXPECT_EQ(MdlImpostorImageCount(), s.images) << s.clock;
    }
    for (size_t i = 0; i < 224; ++i)
        EXPECT_EQ(MdlImpostorAvailable(MdlImpostorTargetSet(m_ids[i]), 0), i < 16 || i >= 124) << i;
}

TEST_F(ModelImpostorTest, RefreshRunsAcrossTheClocksWrap) {
    const int32_t before = INT32_MAX - 20000;
    MdlImpostorRefresh(before, 0, true);
    // 60,000 ticks later, past the wrap, the full pool of unasked images
    // is due for reclaim.
    const int32_t after = (int32_t)((uint32_t)before + 60000u);
    for (uintptr_t i = 0; i < 224; ++i)
        Look(Make(i), 0, 2000, after - 10);
    EXPECT_EQ(MdlImpostorImageCount(), 224u);
    MdlImpostorRefresh(after, 0, true);
    EXPECT_LT(MdlImpostorImageCount(), 224u);
}

TEST_F(ModelImpostorTest, WantedImageTakesTheRoomOfTheLeastWanted) {
    for (uintptr_t i = 0; i < 224; ++i)
        Look(Make(i), 0, 2000, 10);
    // A second instance of the first model, far and fully blended.
    uint32_t x = Make(0);
    EXPECT_EQ(Look(x, 0, 2000, 10), MdlImpostorAnswer::Impostor);
    EXPECT_EQ(Look(x, 0, 2000, 50010), MdlImpostorAnswer::Impostor);
    // At 60,010 everyone else walks near (blend 90,000) while x is seen
    // from a new side with no room: it fades from 150,000 to 140,000.
    const int32_t frame = 60010;
    for (uintptr_t i = 0; i < 224; ++i)
        EXPECT_EQ(Look(m_ids[i], 0, 500, frame), MdlImpostorAnswer::Impostor);
    EXPECT_EQ(MdlImpostorBlend(m_ids[0]), 90000);
    EXPECT_EQ(Look(x, 4, 2000, frame), MdlImpostorAnswer::Model);
    EXPECT_EQ(MdlImpostorBlend(x), 140000);
    m_rendered.clear();
    MdlImpostorRefresh(frame, 0, true);
    // The most wanted image is rendered in the room of the last of the
    // least wanted; the count of images stays.
    const uint32_t set0 = MdlImpostorTargetSet(x);
    ASSERT_EQ(m_rendered.size(), 1u);
    EXPECT_EQ(m_rendered[0], std::make_pair(set0, 4u));
    EXPECT_EQ(MdlImpostorImageCount(), 224u);
    EXPECT_FALSE(MdlImpostorAvailable(MdlImpostorTargetSet(m_ids[223]), 0));
    EXPECT_TRUE(MdlImpostorAvailable(MdlImpostorTargetSet(m_ids[222]), 0));
    EXPECT_EQ(Look(x, 4, 2000, frame + 10), MdlImpostorAnswer::Impostor);
}

TEST_F(ModelImpostorTest, DeviceResetRendersImagesAgain) {
    uint32_t id = Make(1);
    Look(id, 2, 2000, 10);
    Look(id, 5, 2000, 10);
    m_rendered.clear();
    MdlImpostorRefresh(20, 0, true);
    EXPECT_TRUE(m_rendered.empty());
    MdlImpostorRefresh(30, 1, true);
    EXPECT_EQ(m_rendered.size(), 2u);
    // A device without render targets loses the pool: models draw in full.
    MdlImpostorRefresh(40, 2, false);
    EXPECT_FALSE(ModelImpostorsEnabled());
    EXPECT_EQ(MdlImpostorImageCount(), 0u);
    EXPECT_EQ(Look(id, 2, 2000, 50), MdlImpostorAnswer::Model);
}

using ModelImpostorDeathTest = ModelImpostorTest;

TEST_F(ModelImpostorDeathTest, ProgramFaultsAreFatal) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(ModelImpostorsInitialize(true), "m_freeSheetCount");
    EXPECT_DEATH(MdlImpostorBlend(0), "impostorId");
    EXPECT_DEATH(MdlImpostorBlend(99), "impostorId < m_impostors.Count");
    uint32_t id = Make(1);
    EXPECT_DEATH(MdlImpostorAvailable(MdlImpostorTargetSet(id), 8), "numAngles");
}

}  // namespace
