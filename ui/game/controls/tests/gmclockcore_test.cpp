// The clock on the graphics core itself: its dynamic set and shared
// material.
#include <gtest/gtest.h>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdynint.h"
#include "engine/gr/grtransform.h"
#include "ui/game/controls/gmclock.h"

namespace gmclockcore_test {
namespace {

// Gives each test the transform stacks and a current property context, and checks afterwards that
// no clock outlived the test.
class GmClockCore : public ::testing::Test {
protected:
    void SetUp() override {
        GrTransformStacksInit();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
    }
    void TearDown() override {
        // The count is static and outlasts a test: a clock left alive here would also keep the
        // shared material alive for the next one.
        EXPECT_EQ(GmClock::LiveCount(), 0u);
        // The context stops being current before it is destroyed, so the current pointer never
        // refers to a dead one.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    PropContext* m_property = nullptr;
};

// Reads the size of the wedge from the dynamic set itself, so the tests see what would be drawn
// rather than what the clock reports.
uint32_t Vertices(const GmClock& clock) {
    return IGrDynasetFromHandle(clock.Dynaset())->m_vertexCount;
}

TEST_F(GmClockCore, AdvanceStopsExactlyAtTheEnd) {
    GmClock clock(4);
    HGrModel model = clock.Render({0, 0, 1, 1});
    ASSERT_TRUE(model);
    EXPECT_EQ(Vertices(clock), 15u);
    struct Step {
        float dt;
        bool running;
        float elapsed;
        uint32_t vertices;
    };
    // A clock of 4 s: after 1 s a quarter is gone and 4 triangles (12 vertices) remain; at 3.2 s
    // the hand stands at 288 degrees with only the corner at 315 ahead, so 6. The step of 10 s is
    // cut off at 4, and as a finished sweep gives no new wedge, the 6 vertices stay.
    const Step steps[] = {{1, true, 1, 12}, {2.2f, true, 3.2f, 6}, {10, false, 4, 6}, {1, false, 4, 6}};
    for (const Step& s : steps) {
        EXPECT_EQ(clock.Advance(s.dt), s.running);
        EXPECT_EQ(clock.Elapsed(), s.elapsed);
        EXPECT_EQ(Vertices(clock), s.vertices) << "the finished wedge stays as drawn last";
    }
    // A new time restarts a finished clock: the full 5 triangles are back, and an advance of 0
    // reports it as running.
    clock.SetTime(0, 8);
    EXPECT_EQ(Vertices(clock), 15u);
    EXPECT_TRUE(clock.Advance(0));
    HandleClose(model);
}

TEST_F(GmClockCore, ClocksShareOneMaterialWhileAnyLives) {
    // Allocated by hand so that the test decides which clock dies first.
    auto* first = new GmClock(1);
    HGrMaterial shared = GmClock::SharedMaterial();
    ASSERT_TRUE(shared);
    auto* second = new GmClock(2);
    EXPECT_EQ(GmClock::SharedMaterial(), shared);
    EXPECT_EQ(GmClock::LiveCount(), 2u);
    // The clock that was there when the material appeared goes first; the material must depend on
    // the number of living clocks, not on that one.
    delete first;
    EXPECT_EQ(GmClock::SharedMaterial(), shared);
    delete second;
    EXPECT_FALSE(GmClock::SharedMaterial());
}

TEST_F(GmClockCore, MoreTimePassedThanTheWholeIsFatal) {
    // The clock is made inside the statement, which runs in the death test's child process, so the
    // LiveCount check in TearDown still finds 0 here.
    EXPECT_DEATH(
        {
            GmClock clock(1);
            clock.SetTime(2, 1);
        },
        "elapsedSeconds <= seconds");
}

}  // namespace
}  // namespace gmclockcore_test

// The capture flourish on the real core: it builds its three turning quads
// and ends itself after three seconds.
#include "base/rtl/file.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frupdate.h"
#include "engine/frame/tests/frametest.h"
#include "tests/support/testarchive.h"
#include "ui/game/controls/gmctlskimageeffect.h"

namespace gmclockcore_test {
namespace {

// Sets up an archive, the transform stacks and a property context around the frame engine of
// FrameTest. TearDown takes the frames down first, while everything they may use still exists.
class CaptureCore : public FrameTest {
protected:
    void SetUp() override {
        // An empty archive: the art shows as the placeholder.
        m_api = TestArchiveApi();
        // The file layer is handed the address of a member of this fixture, so TearDown has to
        // withdraw it before the fixture goes.
        FileSetArchiveApi(&m_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        GrTransformStacksInit();
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        FrameTest::SetUp();
    }
    void TearDown() override {
        FrameTest::TearDown();
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        // The archive was opened through m_api and is closed before that interface is withdrawn.
        HandleCloseSafe(m_archive);
        FileSetArchiveApi(nullptr);
    }
    PropContext* m_property = nullptr;
    FileArchiveApi m_api = {};
    HArchive m_archive = nullptr;
};

TEST_F(CaptureCore, EndsItselfAfterThreeSeconds) {
    FrameId parent = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
    const Coord2f at = {0, 0}, size = {64, 64};
    FrameSetPosition(parent, &at, &size);
    FrameId capture = FrameCreate(parent, 0x80, 2, SkillCaptureEffectProc, nullptr, nullptr);
    ASSERT_TRUE(capture);
    FrameLayoutRun();
    const float step = 0.5f;
    // Half seconds add up exactly in binary: after six steps the effect stands at 3.0 s and must
    // still be there; the seventh step takes it past the end.
    for (int i = 0; i < 6; ++i) {
        FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&step, 0);
        EXPECT_TRUE(FrameGetChild(parent, 2)) << "after " << (i + 1) * step << " s";
    }
    FrameMsgBroadcast(FRAME_MSG_RENDER, (uintptr_t)&step, 0);
    FrameFreeReleasedIds();
    EXPECT_FALSE(FrameGetChild(parent, 2));
    FrameDestroy(parent);
}

}  // namespace
}  // namespace gmclockcore_test
