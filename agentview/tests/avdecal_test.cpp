/*
 * Steps decals in an opened test world and checks how they fade, end and give up their map
 * overlays. The fixture starts the agent view and makes one texture; a test makes overlays on it,
 * hands them to DecalAdd and moves time with AvStep. Results are read from two sides: the store,
 * through DecalCount and DecalGet, and the overlay's own flags, colour and presence on the current
 * map.
 */
#include "agentview/avdecal.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "agentview/avfacade.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/handle.h"
#include "engine/agent/agent.h"
#include "engine/gr/grbuild.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/mapoverlayint.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/model.h"

namespace {

class DecalTest : public AvDeviceTest {
protected:
    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        AvStartup();
        m_texture = GrTextureCreateSolid(0xFFFFFFFF);
    }
    void TearDown() override {
        // Set-up may have stopped before the texture was made, so the handle can still be null
        // here.
        HandleCloseSafe(m_texture);
        // This closes the overlays that decals still hold, so it comes before the map is unloaded.
        AvShutdown();
        AgentRemoveAll(1);
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    HMapOverlay Overlay() const { return MapOverlayCreateSized(100, 1, &m_texture, nullptr); }
    static const MapOverlay* Of(HMapOverlay h) {
        return static_cast<const MapOverlay*>(HandleLookup(h, MAP_OVERLAY_KEY));
    }
    static uint32_t OverlaysOnMap() { return MapCurrentChecked()->overlays.Count(); }

    HGrTexture m_texture = nullptr;
};

// Each class by its own times: steps to the ages named, then how the decal
// stands. Alpha is one off at most where the fast reciprocal rounds.
TEST_F(DecalTest, EachClassAgesByItsTimes) {
    struct Stage {
        float age;
        bool held, shown;
        int alpha;
    };
    struct Case {
        uint32_t decalClass;
        uint8_t red;
        Stage stages[6];
    };
    const Case cases[] = {
        {0,
         255,
         {{0.5f, true, true, 128},  // fading in over the first second
          {1.5f, true, true, 255},
          {160, true, true, 255},
          {170, true, true, 128},  // half way out
          {180, true, true, 0},
          {180.5f, false, false, 0}}},
        {1,
         0,
         {{0.25f, true, true, 128},  // no fade-in: at once at its maximum
          {20, true, true, 128},
          {25, true, true, 64},
          {29.5f, true, true, 6},
          {30, true, true, 0},
          {30.5f, false, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decalClass);
        const HMapOverlay h = Overlay();
        // The decal takes the overlay over: the test does not close h, and the overlay must be
        // gone from the map once the decal's life ends.
        DecalAdd(c.decalClass, h);
        ASSERT_EQ(DecalCount(), 1u);
        EXPECT_TRUE(Of(h)->flags & MAP_OVERLAY_HIDDEN) << "not before its first step";
        EXPECT_EQ(Of(h)->color[0], c.red);
        EXPECT_EQ(Of(h)->color[3], 0);
        float age = 0;
        for (const Stage& s : c.stages) {
            SCOPED_TRACE(s.age);
            // Stage ages count from the start, so the step is the difference: 0.5 to 1.5 steps by
            // 1.
            AvStep(s.age - age);
            age = s.age;
            if (!s.held) {
                EXPECT_EQ(DecalCount(), 0u);
                EXPECT_EQ(OverlaysOnMap(), 0u) << "its overlay is closed";
                // The overlay's handle is closed by now, so the checks below must not look it up.
                continue;
            }
            ASSERT_EQ(DecalCount(), 1u);
            EXPECT_FLOAT_EQ(DecalGet(0)->age, s.age);
            EXPECT_EQ(!(Of(h)->flags & MAP_OVERLAY_HIDDEN), s.shown);
            if (s.shown) {
                EXPECT_NEAR(Of(h)->color[3], s.alpha, 1);
            }
        }
    }
}

// A decal whose life ends takes the last one into its place, which is aged
// in the same pass; the store's order is not kept.
TEST_F(DecalTest, TheLastTakesTheEndedOnesPlaceAndAgesInTheSamePass) {
    const HMapOverlay first = Overlay();
    DecalAdd(1, first);
    AvStep(20);
    const HMapOverlay second = Overlay(), third = Overlay();
    DecalAdd(0, second);
    DecalAdd(1, third);
    // The first decal reaches 30.5, past its class's 30, and ends. The third moves from index 2 to
    // 0 and must still get its 10.5 in this pass, while the second stays at 1.
    AvStep(10.5f);
    ASSERT_EQ(DecalCount(), 2u);
    EXPECT_EQ(DecalGet(0)->overlay, third);
    EXPECT_FLOAT_EQ(DecalGet(0)->age, 10.5f);
    EXPECT_EQ(DecalGet(1)->overlay, second);
    EXPECT_FLOAT_EQ(DecalGet(1)->age, 10.5f);
    EXPECT_EQ(OverlaysOnMap(), 2u);
}

TEST_F(DecalTest, NoStepForNoTimeAndShutdownClosesEveryOverlay) {
    DecalAdd(0, Overlay());
    DecalAdd(1, Overlay());
    AvStep(0);
    EXPECT_EQ(DecalGet(0)->age, 0.0f);
    EXPECT_TRUE(Of(DecalGet(0)->overlay)->flags & MAP_OVERLAY_HIDDEN);
    AvShutdown();
    EXPECT_EQ(DecalCount(), 0u);
    EXPECT_EQ(OverlaysOnMap(), 0u);
    // TearDown shuts the view down once more, so it is started again here.
    AvStartup();
}

TEST_F(DecalTest, AClassBeyondTheTableIsFatal) {
    // The count is the first index past the table. The parentheses are escaped because the message
    // is matched as a regular expression.
    EXPECT_DEATH(DecalAdd(AV_DECAL_CLASSES, Overlay()), "decalClass < arrsize\\(s_decalClass\\)");
}

}  // namespace
