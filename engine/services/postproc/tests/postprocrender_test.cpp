// Frames drawn on the graphics core's recording back end under each
// capability profile: which targets are bound, what is copied and drawn, in
// order, as the device receives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtexint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/services/postproc/postprocint.h"

namespace {

constexpr uint32_t METRIC_SCENE_TO_BACK_BUFFER = 5, METRIC_PASSES = 9, METRIC_WIDTH = 10, METRIC_HEIGHT = 11,
                   METRIC_CAPS = 19, METRIC_VIDEO_MEMORY = 25;

class PostProcRenderTest : public testing::Test {
public:
    RecBackend rec;
    HGrDevice device = nullptr;
    std::vector<void*> handles;
    HGrModel scene = nullptr, overlay = nullptr;

    void SetUp() override {
        GrTransformStacksInit();
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        Metric(METRIC_WIDTH, 640);
        Metric(METRIC_HEIGHT, 480);
        Metric(METRIC_PASSES, 1);
        Metric(METRIC_SCENE_TO_BACK_BUFFER, 0);
        Capable(true);
        scene = Model(1);
        overlay = Model(GR_SORTS - 1);  // overlays are the last sort group
        PostProcReset();
    }
    void TearDown() override {
        PostProcShutdown();
        for (size_t i = handles.size(); i-- > 0;)
            HandleClose(handles[i]);
        HandleClose(device);
    }
    void Metric(uint32_t metric, uint32_t value) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, value); }
    void Capable(bool yes) {
        Metric(METRIC_CAPS, yes ? 0x84000 | 0x3 : 0x84200);
        Metric(METRIC_VIDEO_MEMORY, 64u << 20);
    }
    HGrModel Model(uint32_t sortOrder) {
        const float v[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0);
        const uint32_t white = 0xFFFFFFFF;
        HGrTexture t = GrTextureCreateSolid(white);
        handles.push_back(t);
        const uint32_t op = sortOrder == 1 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND;
        HGrMaterial m = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, sortOrder);
        HGrModel model = GrModelCreate(1, &g, &m, nullptr, nullptr);
        GrModelSetFrustum(model);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
        handles.push_back(g);
        handles.push_back(m);
        handles.push_back(model);
        return model;
    }

    std::string TargetName(uint32_t id) const {
        if (id == DDI_INVALID_ID)
            return "bb";
        for (uint32_t i = 1; i < POSTPROC_RENDER_TARGETS; ++i) {
            HGrTexture t = PostProcGetRenderTarget(i);
            if (t && IGrTextureGetId(IGrTextureFromHandle(t)) == id)
                return "t" + std::to_string(i);
        }
        return "?" + std::to_string(id);
    }
    static size_t Submodels(const RecRecord& batch) {
        size_t n = 0;
        for (const RecRecord& inner : batch.inner)
            n += inner.type == DDI_CMD_BATCH_GEOSET;
        return n;
    }
    // The frame as the device saw it.
    std::string Frame(bool overlayToo, bool clear = true) {
        rec.Clear();
        PostProcRender(1, &scene, overlayToo ? 1 : 0, overlayToo ? &overlay : nullptr, clear, 0xFF102030);
        GrDeviceEndFrame(device);
        std::string out;
        for (const RecRecord& r : rec.Records()) {
            std::string item;
            if (r.type == DDI_CMD_RENDER_TARGET)
                item = "rt " + TargetName((uint32_t)r.Field("texture")) + (r.Field("useDepth") ? "+z" : "");
            else if (r.type == DDI_CMD_COPY_BACK_BUFFER)
                item = "copy " + TargetName((uint32_t)r.Field("texture"));
            else if (r.type == DDI_CMD_CLEAR)
                item = "clear " + std::to_string(r.Field("flags"));
            else if (r.type == DDI_CMD_DRAW_BATCH)
                item = "draw " + std::to_string(Submodels(r));
            else if (r.type == DDI_CMD_RESET)
                item = "reset";
            if (!item.empty())
                out += (out.empty() ? "" : ", ") + item;
        }
        return out;
    }
};

// Bloom: the scene into the full-size target, downsample to a quarter,
// two rounds of the two blurs, the final pass into the back buffer.
constexpr const char* BLOOM_PASSES =
    "rt t1, draw 1, rt t2, draw 1, rt t1, draw 1, rt t2, draw 1, rt t1, draw 1, rt bb+z, draw 1";

TEST_F(PostProcRenderTest, PassesPerProfile) {
    struct Case {
        const char* what;
        void (*setUp)(PostProcRenderTest*);
        bool overlay;
        std::string frame;
    };
    const Case cases[] = {
        {"bloom, scene into target 3", [](PostProcRenderTest*) { PostProcSetBase(0.5f, false); }, false,
         std::string("rt t3+z, clear 3, draw 1, ") + BLOOM_PASSES},
        {"bloom, scene on the back buffer",
         [](PostProcRenderTest* t) {
             t->Metric(METRIC_SCENE_TO_BACK_BUFFER, 1);
             PostProcSetBase(0.5f, false);
         },
         false, std::string("clear 3, draw 1, copy t3, ") + BLOOM_PASSES},
        {"tint and overlay", [](PostProcRenderTest*) { PostProcSetBaseTint(0.5f, 0xFF0000, 1.0f); }, true,
         std::string("rt t3+z, clear 3, draw 1, ") + BLOOM_PASSES + ", draw 1"},
        {"overlay alone: target 3 copied to the back buffer first", [](PostProcRenderTest*) {}, true,
         "rt t3+z, clear 3, draw 1, rt bb+z, draw 1, draw 1"},
        {"motion blur over the back buffer, then kept for the next frame",
         [](PostProcRenderTest*) {
             PostProcSetEffectRange(0.5f, 1.0f);
             PostProcFadeIn(0.0f);
         },
         false, "clear 3, draw 1, draw 1, copy t3"},
        {"nothing to do", [](PostProcRenderTest*) {}, false, "clear 3, draw 1"},
        {"no passes (metric 9): the brightness quad, then the overlay over it",
         [](PostProcRenderTest* t) {
             t->Metric(METRIC_PASSES, 0);
             PostProcSetBase(0.5f, false);
         },
         true, "clear 3, draw 2, draw 1"},
        {"debug drawing: neither passes nor the quad; the overlay still drawn",
         [](PostProcRenderTest* t) {
             GrDeviceSetDebugMode(t->device, 2);
             PostProcSetBase(0.5f, false);
         },
         true, "clear 3, draw 1, draw 1"},
        {"not capable: the brightness quad",
         [](PostProcRenderTest* t) {
             t->Capable(false);
             PostProcSetBase(0.5f, false);
         },
         false, "clear 3, draw 2"},
        {"not capable, with an overlay: drawn over the scene",
         [](PostProcRenderTest* t) { t->Capable(false); }, true, "clear 3, draw 1, draw 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Metric(METRIC_SCENE_TO_BACK_BUFFER, 0);
        Metric(METRIC_PASSES, 1);
        GrDeviceSetDebugMode(device, 0);
        Capable(true);
        PostProcReset();
        PostProcSetBaseTint(0.0f, 0xFFFFFF, 1.0f);
        c.setUp(this);
        PostProcInitialize();
        PostProcUpdate(0.1f);
        // The first frame sets the targets up; the second is the steady one.
        Frame(c.overlay);
        EXPECT_EQ(Frame(c.overlay), c.frame);
        PostProcShutdown();
        EXPECT_FALSE(PostProcIsEnabled());
    }
}

TEST_F(PostProcRenderTest, TargetsFollowTheBackBuffer) {
    PostProcInitialize();
    ASSERT_TRUE(PostProcIsCapable());
    EXPECT_TRUE(PostProcIsEnabled());
    const PostProcTargets& t = PostProcRenderTargets();
    EXPECT_EQ(t.DimsOf(1).x, 160u);
    EXPECT_EQ(t.DimsOf(2).y, 120u);
    EXPECT_EQ(t.DimsOf(3).x, 640u);
    EXPECT_TRUE(PostProcGetRenderTarget(3));
    EXPECT_FALSE(PostProcGetRenderTarget(4));  // never asked for
    EXPECT_FALSE(PostProcGetRenderTarget(0));
    PostProcSetBase(0.5f, false);
    PostProcUpdate(0.1f);
    Frame(false);
    // A new size: every target anew, bound once each, then a device reset.
    Metric(METRIC_WIDTH, 800);
    Metric(METRIC_HEIGHT, 600);
    const std::string resized = Frame(false);
    EXPECT_EQ(resized.rfind("rt t1, rt bb+z, rt t2, rt bb+z, rt t3, rt bb+z, reset, ", 0), 0u) << resized;
    EXPECT_EQ(t.DimsOf(1).x, 200u);
    EXPECT_EQ(t.DimsOf(3).y, 600u);
    // Steady again.
    EXPECT_EQ(Frame(false), std::string("rt t3+z, clear 3, draw 1, ") + BLOOM_PASSES);
    // A device reset elsewhere: the targets are bound once each, without a
    // reset of our own.
    GrDeviceReset(device);
    const std::string revalidated = Frame(false);
    EXPECT_EQ(revalidated.rfind("rt t1, rt bb+z, rt t2, rt bb+z, rt t3, rt bb+z, rt t3+z", 0), 0u) << revalidated;
}

// New targets replace the old ones in every pass, also in passes the next
// frames do not run: a pass kept over an old target would hold it alive and,
// should the new target's handle be the old one's, draw from it.
TEST_F(PostProcRenderTest, ResizedTargetsLeaveNoPassOnTheOldOnes) {
    PostProcInitialize();
    PostProcUpdate(0.1f);
    // The overlay alone runs the copy pass from target 3.
    Frame(true);
    Frame(true);
    const uint32_t live = IGrTextureGetDataCount();
    Metric(METRIC_WIDTH, 800);
    Metric(METRIC_HEIGHT, 600);
    PostProcSetBase(0.5f, false);
    PostProcUpdate(0.1f);
    Frame(false);
    EXPECT_EQ(Frame(false), std::string("rt t3+z, clear 3, draw 1, ") + BLOOM_PASSES);
    EXPECT_EQ(IGrTextureGetDataCount(), live);
    // Shut down, nothing of the targets stays.
    PostProcShutdown();
    EXPECT_EQ(IGrTextureGetDataCount(), live - 3);
}

using PostProcRenderDeathTest = PostProcRenderTest;

// Soft bloom has no tinted form: a caller asking for both is a fault.
TEST_F(PostProcRenderDeathTest, SoftBloomWithATintIsFatal) {
    PostProcInitialize();
    PostProcSetBase(0.5f, true);
    PostProcSetBaseTint(0.5f, 0xFF0000, 1.0f);
    PostProcUpdate(0.1f);
    EXPECT_DEATH(Frame(false), "!s_bloomAddSmooth");
}

}  // namespace
