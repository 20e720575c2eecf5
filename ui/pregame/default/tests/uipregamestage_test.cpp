// The pregame's default stage neighbours reach the model module, the
// post-processing and the graphics core: what each call leaves behind is
// read back from the engine, the device's part from the recording back end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/mdlmtlset.h"
#include "engine/services/postproc/postproc.h"
#include "ui/pregame/default/uipregamedefault.h"
#include "tests/support/testarchive.h"
#include "ui/pregame/uipregameservices.h"

namespace {

// Calls the default pregame services one by one and checks each result where it lands: in the
// model module's globals and instances, in the light handles, in the device's haze stack or in the
// recorded commands. The fixture installs the services over an empty in-memory archive, and a test
// that needs a device opens one itself, so the same calls are exercised with and without it. The
// engine state is shared by the whole process, so the tests compare with values taken beforehand
// or put them back.
constexpr uint32_t METRIC_PASSES = 9, METRIC_WIDTH = 10, METRIC_HEIGHT = 11, METRIC_CAPS = 19;
constexpr uint32_t STAGE_FILE = 301007;

// The device is opt-in: SetUp leaves it null and OpenDevice creates it, so a test decides whether
// the device services have a target.
class UiPregameStageTest : public testing::Test {
public:
    void SetUp() override {
        // An empty archive: the stage's files are not there, and each model
        // stands in as the placeholder.
        m_api = TestArchiveApi();
        // Comes before ArchiveOpen, which is to be served by the test's archive functions;
        // TearDown closes the archive before withdrawing them.
        FileSetArchiveApi(&m_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        GrTransformStacksInit();
        UiPregameServicesInstallDefault();
    }
    void TearDown() override {
        // Runs while the device, if there is one, is still open; the handle is closed further
        // down.
        PostProcShutdown();
        UiPregameSetServices(nullptr);
        if (device)
            HandleClose(device);
        HandleCloseSafe(m_archive);
        FileSetArchiveApi(nullptr);
    }
    const UiPregameServices& S() { return UiPregameGetServices(); }
    // Gives the device a windowed mode through the back end's upcall, then fills in the metrics
    // for that same mode, which the tests read back.
    void OpenDevice() {
        device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(device);
        const uint32_t id = IGrDeviceFromHandle(device)->m_id;
        rec.Upcalls(id)->deviceSetMode(id, GR_MODE_WINDOWED, 0);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_WIDTH, 640);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_HEIGHT, 480);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_PASSES, 2);
        // Not zero, so an answer from the device differs from the 0 expected when there is none.
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, METRIC_CAPS, 0x10000);
    }
    // Destroyed with the fixture, after TearDown has closed the device that records into it.
    RecBackend rec;
    HGrDevice device = nullptr;
    FileArchiveApi m_api = {};
    HArchive m_archive = nullptr;
};

// Each model service, and what the model module holds after it.
TEST_F(UiPregameStageTest, ModelServicesReachTheModelModule) {
    // A baseline instead of an assumed zero: the counts below are relative to it.
    const uint32_t live = ModelLiveInstanceCount();
    const Coord3f origin = {0, 0, 0};
    HStageModel model = S().modelCreate(STAGE_FILE, &origin, 0x22);
    ASSERT_TRUE(model);
    EXPECT_EQ(ModelLiveInstanceCount(), live + 1);
    // The stage's handle and the model module's are the same value under two types, so the module
    // can be asked directly about what the service made.
    HModel handle = reinterpret_cast<HModel>(model);

    // Pairs a call through the service table with a check that goes round it, straight to the
    // engine.
    struct Case {
        const char* service;
        std::function<void()> call;
        std::function<bool()> holds;
    };
    const Coord3f eye = {10, -20, -30}, ahead = {0, 1, 0}, wind = {1.5f, -2.5f, 0}, place = {4, 5, -6};
    // Taken before the calls because the clock keeps running from wherever it stands: advancing by
    // 0.5 s must add MdlSecondsToTicks(0.5f) to this value.
    const int32_t ticks = ModelClockTicks();
    // The case flips whatever is set, a non-zero detail to 0 and 0 to 1, so the check cannot pass
    // on the old value.
    const uint32_t detail = ModelGetMaterialDetail();
    const Case cases[] = {
        {"modelSetScale", [&] { S().modelSetScale(model, 2.5f); }, [&] { return ModelGetScale(handle) == 2.5f; }},
        {"modelAdvanceTime", [&] { S().modelAdvanceTime(0.5f); },
         [&] { return ModelClockTicks() - ticks == MdlSecondsToTicks(0.5f); }},
        {"modelSetWind", [&] { S().modelSetWind(&wind); },
         [&] { return MdlWind()[0] == 1.5f && MdlWind()[1] == -2.5f && MdlWind()[2] == 0.0f; }},
        {"modelViewSet", [&] { S().modelViewSet(&eye, &ahead); },
         [&] { return MdlViewTop()->eye[0] == 10.0f && MdlViewTop()->eye[1] == -20.0f && MdlViewTop()->eye[2] == -30.0f; }},
        {"modelSetMaterialDetail", [&] { S().modelSetMaterialDetail(detail ? 0u : 1u); },
         [&] { return ModelGetMaterialDetail() == (detail ? 0u : 1u); }},
        {"modelSetPositionForward", [&] { S().modelSetPositionForward(model, &place, &ahead); },
         [&] {
             // The translation is the fourth column, so place {4, 5, -6} must appear in m[0][3],
             // m[1][3] and m[2][3]; adding 6 to the last brings it to zero. The scale of 2.5 set
             // by the first case must not stretch it.
             GrMatrix world;
             MdlAnimWorldTransform(ModelInstFrom(handle), &world);
             return std::fabs(world.m[0][3] - 4) < 1e-4f && std::fabs(world.m[1][3] - 5) < 1e-4f &&
                    std::fabs(world.m[2][3] + 6) < 1e-4f;
         }},
    };
    // Runs in table order on one model, so later cases see what earlier ones set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        c.call();
        EXPECT_TRUE(c.holds());
    }
    // The detail is a setting of the module, not of this model, and would otherwise carry over
    // into later tests.
    ModelSetMaterialDetail(detail);
    // A file that is not there still answers: no attach points.
    TArray<Coord3f> positions, directions;
    S().modelFindAttachPoints(model, 36543, &positions, &directions);
    EXPECT_EQ(positions.Count(), 0u);
    S().modelRelease(model);
    EXPECT_EQ(ModelLiveInstanceCount(), live);
}

// Without a device the device's part answers "none" and draws nothing.
TEST_F(UiPregameStageTest, WithoutADeviceTheDevicePartIsSkipped) {
    // A device left open elsewhere would make the answers below mean something else, so the test
    // stops here.
    ASSERT_FALSE(GrDeviceExists());
    EXPECT_EQ(S().deviceGetMetric(METRIC_CAPS), 0u);
    S().deviceEndSubFrame();
    S().deviceSetHaze(0xFF111523, 1190, 13503);
    S().deviceSetHazeHeight(4999, 5000);
    UiPregameModelList list, second;
    const uint32_t clear = 0xFF111523;
    // Nothing is checked after these calls: returning without a device is the whole requirement.
    S().postProcRender(&list, &second, 1, &clear);
}

// Lights join the zone they are made in, and go with their release.
TEST_F(UiPregameStageTest, LightsAndZonesAreTheGraphicsCores) {
    const uint8_t rgb[3] = {70, 73, 80};
    HGrLightZone zone = S().lightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    ASSERT_TRUE(zone);
    EXPECT_TRUE(HandleLookup(zone, GR_KEY_LIGHT_ZONE));
    HGrLight global = S().lightCreate(nullptr, 0, rgb, 0.8f);
    HGrLight zoned = S().lightCreate(zone, 0, rgb, 0.5f);
    // One light has no zone and the other belongs to the exclusive zone; both must take the same
    // calls.
    for (HGrLight light : {global, zoned}) {
        ASSERT_TRUE(light);
        EXPECT_TRUE(HandleLookup(light, GR_KEY_LIGHT));
        const Coord3f direction = {0, 0, 1};
        S().lightSetDirection(light, &direction);
        S().lightSetAmbient(light, rgb, 0.35f);
        S().lightSetDiffuse(light, rgb, 0.8f);
        S().lightRelease(light);
    }
    // Released after the light made in it.
    S().lightZoneRelease(zone);
}

// A drawing turn's device calls: the metrics the stage chooses its floor
// by, the haze, and a frame cleared to the stage's colour with the stage's
// models drawn.
TEST_F(UiPregameStageTest, DeviceCallsReachTheDevice) {
    OpenDevice();
    PostProcReset();
    EXPECT_EQ(S().deviceGetMetric(METRIC_CAPS), 0x10000u);
    EXPECT_EQ(S().deviceGetMetric(METRIC_PASSES), 2u);

    S().deviceSetHaze(0xFF111523, 1190, 13503);
    S().deviceSetHazeHeight(4999, 5000);
    const TArray<GrHazeState>& haze = IGrDeviceFromHandle(device)->m_hazeStack;
    ASSERT_GT(haze.Count(), 0u);
    // Both haze calls must show in the top entry: colour and distances from the first, heights
    // from the second, neither wiping out the other.
    const GrHazeState& h = haze[haze.Count() - 1];
    EXPECT_EQ(h.color, 0xFF111523u);
    EXPECT_EQ(h.start, 1190.0f);
    EXPECT_EQ(h.end, 13503.0f);
    EXPECT_EQ(h.heightLow, 4999.0f);
    EXPECT_EQ(h.heightHigh, 5000.0f);

    const Coord3f origin = {0, 0, 0};
    HStageModel model = S().modelCreate(STAGE_FILE, &origin, 0x22);
    ASSERT_TRUE(model);
    UiPregameModelList list, second;
    // Fills the list that the frustum and render calls below take; if it stayed empty, no draw
    // could be expected.
    S().modelAnimate(model, 0.0f, &list);
    ASSERT_GT(list.Count(), 0u);
    S().modelsSetFrustum(list.Count(), list.Ptr());
    // Drops what the setup recorded, so a clear or draw found below comes from this frame.
    rec.Clear();
    const uint32_t clear = 0xFF111523;
    S().postProcRender(&list, &second, 1, &clear);
    S().deviceEndSubFrame();
    GrDeviceEndFrame(device);
    bool cleared = false, drawn = false;
    for (const RecRecord& r : rec.Records()) {
        if (r.type == DDI_CMD_CLEAR && (r.Field("flags") & 1)) {
            EXPECT_EQ((uint32_t)r.Field("color"), 0xFF111523u);
            cleared = true;
        }
        drawn |= r.type == DDI_CMD_DRAW_BATCH;
    }
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(drawn);
    S().modelRelease(model);
}

}  // namespace
