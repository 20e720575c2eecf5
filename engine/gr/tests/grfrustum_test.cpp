// Frustum snapshots, occluders and the transform up-calls. Planes are
// checked against points sampled through glm's inverse of the device forms.
#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/gr/gralias.h"
#include "engine/gr/grfrustumint.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/tests/grtest.h"
#include "tests/support/testlog.h"

namespace {

struct GrFrustumSnapshots : GrTest {
    HGrDevice device = nullptr;
    void SetUp() override {
        GrTest::SetUp();
        device = Create();
    }
    void TearDown() override {
        HandleClose(device);
        GrTest::TearDown();
    }
    // A camera at `eye` looking at `target` with z up.
    void Camera(Coord3f eye, Coord3f target, float fov = 1.0f, float aspect = 1.5f, float depth = 200.0f) {
        const Coord3f up = {0, 0, 1};
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, fov, depth, aspect, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    }
};

float Distance(const float plane[4], const Coord3f& p) {
    return plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
}

// World points from normalised device coordinates, through the inverse of
// the device forms the back end receives (glm reads our row-vector arrays
// as column-major column-vector matrices).
struct Unprojector {
    glm::mat4 inverse;
    explicit Unprojector(const GrFrustum* f) {
        float view[16], projection[16];
        Coord3f eye;
        DdiTransformGetView(f->m_id, view, projection, &eye);
        inverse = glm::inverse(glm::make_mat4(projection) * glm::make_mat4(view));
    }
    Coord3f operator()(float x, float y, float z) const {
        glm::vec4 p = inverse * glm::vec4(x, y, z, 1);
        return {p.x / p.w, p.y / p.w, p.z / p.w};
    }
};

TEST_F(GrFrustumSnapshots, OneSnapshotUntilTheProjectionOrViewChanges) {
    Camera({0, 0, 10}, {10, 0, 10});
    GrFrustum* first = GrFrustumGetCurrent();
    EXPECT_EQ(GrFrustumGetCurrent(), first);
    EXPECT_EQ(first->m_type, (uint32_t)GR_ID_FRUSTUM);
    EXPECT_EQ(first->GetRefCount(), 1u);
    // Loading a world matrix leaves it.
    GrMatrix identity;
    GrMatrixIdentity(&identity);
    GrTransformLoad(GR_TRANSFORM_WORLD, &identity);
    EXPECT_EQ(GrFrustumGetCurrent(), first);
    // A model keeps the snapshot it was given: it survives the change with
    // the old view.
    first->AddRef();
    uint32_t spares = IGrFrustumGetSpareCount();
    const Coord3f step = {0, 0, 5};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &step);
    GrFrustum* second = GrFrustumGetCurrent();
    EXPECT_NE(second, first);
    EXPECT_NE(second->m_id, first->m_id);
    EXPECT_EQ(first->m_type, (uint32_t)GR_ID_FRUSTUM);
    EXPECT_NE(first->m_view.m[1][3], second->m_view.m[1][3]);
    EXPECT_EQ(first->m_view.m[1][3], -10.0f);
    EXPECT_EQ(IGrFrustumGetSpareCount(), spares);
    // When the model lets go it becomes a spare and gives its id back.
    uint32_t firstId = first->m_id;
    GrFrustumRelease(first);
    EXPECT_EQ(IGrFrustumGetSpareCount(), spares + 1);
    EXPECT_EQ(first->m_id, DDI_INVALID_ID);
    EXPECT_FALSE(IGrIdIsLive(GR_ID_FRUSTUM, firstId));
    // The most recently spared is built next.
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    EXPECT_EQ(IGrFrustumGetSpareCount(), spares + 2);
    EXPECT_EQ(GrFrustumGetCurrent(), second);
    EXPECT_EQ(IGrFrustumGetSpareCount(), spares + 1);
}

TEST_F(GrFrustumSnapshots, PerspectivePlanesHoldTheSampledPoints) {
    Camera({5, -3, 12}, {40, 20, 0});
    GrFrustum* f = GrFrustumGetCurrent();
    const float(*planes)[4];
    const Coord3f* points;
    GrFrustumGetPlanes(f, &planes, &points);
    Coord3f eye = points[0];
    EXPECT_NEAR(eye.x, 5, 1e-4);
    EXPECT_NEAR(eye.z, 12, 1e-4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(Distance(planes[i], eye), 0, 1e-3) << i;
    Unprojector unproject(f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> inside(-0.98f, 0.98f), depth(0.02f, 0.98f), outside(1.02f, 3.0f);
    for (int i = 0; i < 2000; ++i) {
        Coord3f p = unproject(inside(rng), inside(rng), depth(rng));
        for (int k = 0; k < 5; ++k)
            ASSERT_LT(Distance(planes[k], p), 0) << "plane " << k << " sample " << i;
        // Beyond a side or the far plane: positive on at least one plane.
        float x = inside(rng), y = inside(rng), z = depth(rng);
        switch (i % 3) {
        case 0:
            x = (i & 4) ? outside(rng) : -outside(rng);
            break;
        case 1:
            y = (i & 4) ? outside(rng) : -outside(rng);
            break;
        default:
            z = 1.0f + (outside(rng) - 1.0f) * 0.01f;
            break;
        }
        Coord3f q = unproject(x, y, z);
        bool out = false;
        for (int k = 0; k < 5; ++k)
            out = out || Distance(planes[k], q) > 0;
        ASSERT_TRUE(out) << x << " " << y << " " << z;
    }
    // The depth runs from the near plane's centre to the far plane's.
    EXPECT_NEAR(f->m_depth, 200.0f * 1023 / 1024, 1e-2);
}

TEST_F(GrFrustumSnapshots, OrthographicPlanesBoundTheBox) {
    const float rect[4] = {-20, -10, 20, 10};
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, rect, 100.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrFrustum* f = GrFrustumGetCurrent();
    struct Case {
        Coord3f p;
        bool inside;
    } cases[] = {{{0, 0, 50}, true},    {{19, 9, 99}, true},  {{-19, -9, 1}, true},
                 {{21, 0, 50}, false},  {{0, -11, 50}, false}, {{0, 0, 101}, false}};
    for (const Case& c : cases) {
        bool inside = true;
        for (int k = 0; k < 5; ++k)
            inside = inside && Distance(f->m_planes[k], c.p) < 0;
        EXPECT_EQ(inside, c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    // The apex of an orthographic view is the near plane's centre.
    EXPECT_NEAR(f->m_points[0].z, 0, 1e-5);
    EXPECT_NEAR(f->m_depth, 100.0f * 1023 / 1024, 1e-3);
    float view[16], projection[16];
    Coord3f eye;
    DdiTransformGetView(f->m_id, view, projection, &eye);
    float expected[16];
    GrMatrixToDevice(expected, &f->m_projection);
    EXPECT_EQ(std::vector<float>(projection, projection + 16), std::vector<float>(expected, expected + 16));
}

TEST_F(GrFrustumSnapshots, OccludersHideWhatLiesBehindThem) {
    Camera({0, 0, 0}, {100, 0, 0});
    // A wall across the view at x = 50, 10 wide and high.
    const Coord3f quad[4] = {{50, -5, -5}, {50, 5, -5}, {50, 5, 5}, {50, -5, 5}};
    GrFrustumSetOccluders(1, quad);
    GrFrustum* f = GrFrustumGetCurrent();
    ASSERT_EQ(f->m_occluders.Count(), 5u);
    auto hidden = [&](const TArray<GrPlane>& planes, Coord3f p) {
        for (const GrPlane& plane : planes) {
            if (Distance(plane.v, p) >= 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(hidden(f->m_occluders, {80, 1, 1}));
    EXPECT_FALSE(hidden(f->m_occluders, {80, 9, 1}));   // beside the wall's shadow
    EXPECT_FALSE(hidden(f->m_occluders, {40, 0, 0}));   // in front of it
    EXPECT_FALSE(hidden(f->m_occluders, {80, 0, 9}));
    // The other winding gives the same planes, the edges in another order.
    TArray<GrPlane> first = f->m_occluders;
    const Coord3f reversed[4] = {quad[3], quad[2], quad[1], quad[0]};
    GrTransformSetOccluders(1, reversed);
    for (uint32_t i = 0; i < 5; ++i) {
        bool found = false;
        for (uint32_t j = 0; j < 5 && !found; ++j) {
            found = true;
            for (int k = 0; k < 4; ++k)
                found = found && std::fabs(first[i].v[k] - f->m_occluders[j].v[k]) < 1e-5f;
        }
        EXPECT_TRUE(found) << "plane " << i;
    }
    EXPECT_TRUE(hidden(f->m_occluders, {80, 1, 1}));
    // A released snapshot forgets its occluders but keeps their room; the
    // next build starts with none.
    uint32_t room = f->m_occluders.m_alloc;
    const Coord3f step = {1, 0, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &step);
    EXPECT_EQ(f->m_occluders.Count(), 0u);
    EXPECT_EQ(f->m_occluders.m_alloc, room);
    EXPECT_EQ(GrFrustumGetCurrent(), f);
    EXPECT_EQ(f->m_occluders.Count(), 0u);
    uint32_t id, planeCount;
    const float(*planes)[4];
    const float(*occluderPlanes)[4];
    float depth;
    GrFrustumGetCullData(f, &id, &planes, &depth, &planeCount, &occluderPlanes);
    EXPECT_EQ(id, f->m_id);
    EXPECT_EQ(planeCount, 0u);
    EXPECT_EQ(depth, f->m_depth);
}

GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

TEST_F(GrFrustumSnapshots, TransformUpcallsReadModelsAndSnapshots) {
    Camera({0, 0, 0}, {0, 50, 0});
    GrFrustum* f = GrFrustumGetCurrent();
    auto* model = new FakeModel;
    model->AddRef();
    model->m_tag = 0xC0001234;
    model->submodels = {{Translation(1, 2, 3), Translation(0, 40, 0)}};
    GrMatrix bump = Translation(0, 0, 0);
    bump.m[0][0] = 2;
    bump.m[1][0] = 3;
    bump.m[0][1] = 4;
    bump.m[1][1] = 5;
    model->m_bumpMatrices.Add(bump);
    GrMatrix texture = Translation(0.25f, 0.5f, 0);
    texture.m[0][1] = 0.75f;
    model->m_textureTransforms.Add(texture);
    const DdiUpcalls* up = Up(device);
    EXPECT_EQ(up->modelGetTag(model->m_id), 0xC0001234u);

    // Slot 39: one depth row per transform; w of the device projection.
    const float(*rows)[4];
    up->transformGetSortPlanes(f->m_id, model->m_id, 0, &rows);
    float view[16], projection[16];
    Coord3f eye;
    up->transformGetView(f->m_id, view, projection, &eye);
    glm::mat4 toClip = glm::make_mat4(projection) * glm::make_mat4(view);
    for (int i = 0; i < 2; ++i) {
        const GrMatrix& t = model->submodels[0][i];
        glm::vec4 world(t.m[0][3], t.m[1][3] + 1, t.m[2][3], 1);  // the point (0, 1, 0) of transform i
        float w = (toClip * world).w;
        float row = rows[i][1] + rows[i][3];
        EXPECT_NEAR(row * 200.0f, w, 1e-3) << i;
    }
    EXPECT_NE(rows[0][3], rows[1][3]);
    // Slots 40 and 41 and the bone palette.
    const GrMatrix* transforms;
    up->modelGetSkinPalette(model->m_id, 0, &transforms);
    EXPECT_EQ(transforms, model->submodels[0].data());
    uint32_t count = 0;
    const float(*matrices)[16];
    up->modelGetTransformMatrices(model->m_id, 0, &count, &matrices);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(matrices[1][13], 40.0f);
    EXPECT_EQ(matrices[1][15], 1.0f);
    const float(*palette)[12];
    up->modelGetBonePalette(model->m_id, 0, &count, &palette);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(palette[0][3], 1.0f);
    EXPECT_EQ(palette[1][7], 40.0f);

    // Slot 42: entries with bit 0x100 that name a bump matrix; material data
    // that names none is dropped and logged, never fatal.
    {
        LogCapture log;
        const int32_t indices[4] = {0x100, -1, 0x000, 0x105};
        const float(*entries)[4];
        up->modelGetPerturbMatrices(model->m_id, 4, indices, &entries);
        EXPECT_EQ(std::vector<float>(entries[0], entries[0] + 4), (std::vector<float>{2, 3, 4, 5}));
        EXPECT_EQ(s_logged.size(), 1u);
    }
    // Slot 43: the two-component form carries the translation in its third
    // row; entries beyond the model's transforms are dropped.
    {
        LogCapture log;
        const int32_t indices[3] = {0, 0, 7};
        const int32_t full[3] = {0, 1, 0};
        const float(*texMatrices)[16];
        up->modelGetTexCoordMatrices(model->m_id, 3, indices, full, &texMatrices);
        EXPECT_EQ(std::vector<float>(texMatrices[0], texMatrices[0] + 16),
                  (std::vector<float>{1, 0, 0, 0, 0.75f, 1, 0, 0, 0.25f, 0.5f, 1, 0, 0, 0, 0, 1}));
        float device[16];
        GrMatrixToDevice(device, &texture);
        EXPECT_EQ(std::vector<float>(texMatrices[1], texMatrices[1] + 16), std::vector<float>(device, device + 16));
        EXPECT_EQ(s_logged.size(), 1u);
    }
    EXPECT_DEATH(up->transformGetView(DDI_INVALID_ID, view, projection, &eye), "index < m_refArray.Count\\(\\)");
    EXPECT_DEATH(up->modelGetTag(0), "Assertion: ptr");
    model->Release();
}

TEST_F(GrFrustumSnapshots, TheLastDeviceTakesTheSnapshotsWithIt) {
    Camera({0, 0, 0}, {1, 0, 0});
    GrFrustum* f = GrFrustumGetCurrent();
    f->AddRef();
    const Coord3f step = {0, 1, 0};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &step);
    GrFrustumRelease(f);
    EXPECT_GE(IGrFrustumGetSpareCount(), 1u);
    GrFrustumGetCurrent();
    HandleClose(device);
    device = nullptr;
    EXPECT_EQ(IGrFrustumGetSpareCount(), 0u);
    EXPECT_DEATH(GrFrustumGetCurrent(), "IGrDeviceGetCount\\(\\)");
    device = Create();
}

}  // namespace
