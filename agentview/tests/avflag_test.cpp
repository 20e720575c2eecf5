/*
 * Places, replaces and removes numbered flag markers, each standing in the world as a ghost, and
 * checks when a flag's entry is emptied. AvFlagPlace comes in two forms: one takes an AgentPoint
 * and treats a flag out of range as fatal, the other takes a vector with map coordinates and logs
 * what it refuses. Tests read a marker back through AvFlagGetGhost, which gives null when none
 * stands, and use GhostActiveCount to catch ghosts left behind. TriggerStep moves time on, which
 * lets a fading ghost end and its flag forget it.
 */
#include "agentview/avflag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "agentview/avfacade.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avtrigger.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/file.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/model.h"
#include "tests/support/testlog.h"

namespace {

class FlagTest : public AvDeviceTest {
protected:
    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        AvStartup();
    }
    void TearDown() override {
        AvShutdown();
        AgentRemoveAll(1);
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    // Gives the file name of the model behind the flag's ghost, or an empty string when the flag
    // has no marker, so a missing marker fails the comparison and is not dereferenced.
    static std::u16string FileOf(uint32_t flag) {
        AvGhost* g = AvFlagGetGhost(flag);
        if (!g)
            return u"";
        char16_t name[16] = {};
        ModelGetFileName(g->model, 16, name);
        return name;
    }
    // Spells a file id as the two UTF-16 units FileIdToName writes; the explicit length means no
    // terminator is relied on.
    static std::u16string Name(uint32_t fileId) {
        char16_t name[3];
        FileIdToName(fileId, name);
        return std::u16string(name, 2);
    }
};

// Flags 4 to 7 stand in flag 1's effect; 0 to 3 have their own.
TEST_F(FlagTest, EachFlagStandsInItsEffectOnTheGround) {
    const uint32_t files[AV_FLAGS] = {254690, 254695, 254696, 254697, 254695, 254695, 254695, 254695};
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag) {
        SCOPED_TRACE(flag);
        // The x differs by flag, 1300 for flag 3, so a ghost kept under the wrong flag shows in
        // its position.
        AvFlagPlace(flag, AgentPoint{1000.0f + 100 * flag, 2000, 0, 0});
        AvGhost* g = AvFlagGetGhost(flag);
        ASSERT_TRUE(g);
        EXPECT_EQ(FileOf(flag), Name(files[flag]));
        EXPECT_EQ(g->position[0], 1000.0f + 100 * flag);
        EXPECT_EQ(g->position[1], 2000.0f);
        // The expected height is asked of the map at the same point, so the check does not depend
        // on the terrain's shape.
        EXPECT_EQ(g->position[2], MapGetAltitude({1000.0f + 100 * flag, 2000, 0, 0}, 1.0f));
    }
    EXPECT_EQ(GhostActiveCount(), AV_FLAGS);
    // Standing until replaced or removed, not by time.
    TriggerStep(3600);
    EXPECT_EQ(GhostActiveCount(), AV_FLAGS);
}

TEST_F(FlagTest, APlacementReplacesTheMarkerAndRemovalTakesIt) {
    AvFlagPlace(2, AgentPoint{1000, 1000, 0, 0});
    AvGhost* first = AvFlagGetGhost(2);
    AvFlagPlace(2, AgentPoint{1500, 1000, 0, 0});
    ASSERT_TRUE(AvFlagGetGhost(2));
    // The new marker is told by its x, 1500 against 1000; the old pointer is not read again, as
    // its ghost has ended.
    EXPECT_EQ(AvFlagGetGhost(2)->position[0], 1500.0f);
    EXPECT_EQ(GhostActiveCount(), 1u) << "the old marker went";
    (void)first;
    AvFlagRemove(2);
    EXPECT_EQ(AvFlagGetGhost(2), nullptr);
    EXPECT_EQ(GhostActiveCount(), 0u);
    AvFlagRemove(2);  // none stands: nothing
    AvFlagRemove(7);  // never placed
    EXPECT_EQ(GhostActiveCount(), 0u);
}

TEST_F(FlagTest, WhileSuspendedAPlacementRemovesTheMarkerAndShowsNone) {
    AvFlagPlace(2, AgentPoint{1000, 1000, 0, 0});
    AvFlagPlace(3, AgentPoint{1000, 1100, 0, 0});
    ManagerSuspend();
    // The old marker goes although no new one can be made, so two ghosts become one.
    AvFlagPlace(2, AgentPoint{1200, 1000, 0, 0});
    EXPECT_EQ(AvFlagGetGhost(2), nullptr);
    EXPECT_NE(AvFlagGetGhost(3), nullptr) << "the others stay";
    EXPECT_EQ(GhostActiveCount(), 1u);
    ManagerResume();
    AvFlagPlace(2, AgentPoint{1200, 1000, 0, 0});
    EXPECT_NE(AvFlagGetGhost(2), nullptr);
}

// A marker whose ghost ends by itself leaves its entry empty.
TEST_F(FlagTest, AMarkerThatEndsByItselfIsForgotten) {
    AvFlagPlace(1, AgentPoint{1000, 1000, 0, 0});
    AvFlagPlace(5, AgentPoint{1000, 1000, 0, 0});
    // Flags 1 and 5 stand at the same point in the same effect, so the ghost itself is what tells
    // them apart. Ending flag 5's must leave flag 1's entry alone.
    GhostFadeOut(AvFlagGetGhost(5), 0);
    TriggerStep(0.01f);
    EXPECT_EQ(AvFlagGetGhost(5), nullptr);
    EXPECT_NE(AvFlagGetGhost(1), nullptr);
    AvFlagRemove(5);
    EXPECT_EQ(GhostActiveCount(), 1u);
}

// The server's placement: its map point on the terrain; a flag the view has
// no marker for and a point that is not finite are logged and dropped, the
// standing marker kept.
TEST_F(FlagTest, TheServersPlacementIsCheckedAndStandsAtItsMapPoint) {
    // These values differ from the map point below, so a position taken from the vector would fail
    // the checks.
    const float vector[3] = {7, 8, 9};
    AvFlagPlace(3, vector, 1200, 1300);
    ASSERT_TRUE(AvFlagGetGhost(3));
    EXPECT_EQ(AvFlagGetGhost(3)->position[0], 1200.0f);
    EXPECT_EQ(AvFlagGetGhost(3)->position[1], 1300.0f);
    EXPECT_EQ(AvFlagGetGhost(3)->position[2], MapGetAltitude({1200, 1300, 0, 0}, 1.0f));
    struct Case {
        uint32_t flag;
        float x, y;
        const char* logged;
    };
    const Case cases[] = {
        {AV_FLAGS, 1000, 1000, "2:Agent view: flag 8 has no marker, dropped"},
        {0xFFFFFFFF, 1000, 1000, "2:Agent view: flag 4294967295 has no marker, dropped"},
        {3, NAN, 1000, "2:Agent view: flag 3 at (nan, 1000.000000) refused"},
        {3, 1000, INFINITY, "2:Agent view: flag 3 at (1000.000000, inf) refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        AvGhost* standing = AvFlagGetGhost(3);
        LogCapture log;
        AvFlagPlace(c.flag, vector, c.x, c.y);
        EXPECT_TRUE(LogCapture::Has(c.logged));
        // A flag out of range is dropped before an entry is touched. A point that is not finite is
        // refused after flag 3's old marker has gone, so the marker is placed again for the next
        // case and for the final count of one.
        if (c.flag == 3) {
            EXPECT_EQ(AvFlagGetGhost(3), nullptr) << "the placement removed the old marker, then placed none";
            AvFlagPlace(3, vector, 1200, 1300);
        } else {
            EXPECT_EQ(AvFlagGetGhost(3), standing);
        }
    }
    EXPECT_EQ(GhostActiveCount(), 1u);
}

// Between maps the server's placement has no ground to stand on: it is
// logged and places nothing (the standing marker still goes).
TEST_F(FlagTest, WithoutAMapNoMarkerIsPlaced) {
    const float vector[3] = {0, 0, 0};
    AvFlagPlace(3, vector, 1200, 1300);
    ASSERT_TRUE(AvFlagGetGhost(3));
    MapUnload();
    LogCapture log;
    AvFlagPlace(3, vector, 1200, 1300);
    EXPECT_TRUE(LogCapture::Has("2:Agent view: flag 3 placed without a map, refused"));
    EXPECT_EQ(AvFlagGetGhost(3), nullptr);
    // The AgentPoint form also places nothing without a map, and this is not fatal.
    AvFlagPlace(5, AgentPoint{1000, 1000, 0, 0});
    EXPECT_EQ(AvFlagGetGhost(5), nullptr);
    EXPECT_EQ(GhostActiveCount(), 0u);
}

TEST_F(FlagTest, ShutdownForgetsEveryMarker) {
    AvFlagPlace(0, AgentPoint{1000, 1000, 0, 0});
    AvFlagPlace(6, AgentPoint{1000, 1000, 0, 0});
    AvShutdown();
    for (uint32_t flag = 0; flag < AV_FLAGS; ++flag)
        EXPECT_EQ(AvFlagGetGhost(flag), nullptr) << flag;
    EXPECT_EQ(GhostActiveCount(), 0u);
    AvStartup();
    // A start after a shut-down must leave the flags usable again.
    AvFlagPlace(6, AgentPoint{1000, 1000, 0, 0});
    EXPECT_NE(AvFlagGetGhost(6), nullptr);
}

TEST_F(FlagTest, TheProgramsOwnFlagBeyondTheMarkersIsFatal) {
    // The AgentPoint form asserts its range, where the map point form logs and drops the same flag
    // 8.
    EXPECT_DEATH(AvFlagPlace(AV_FLAGS, AgentPoint{1000, 1000, 0, 0}), "flag < AV_FLAGS");
}

// A marker's ghost that ends after its flags were let go is not one of them.
TEST_F(FlagTest, AGhostEndingOutsideTheFlagsIsFatal) {
    AvFlagPlace(4, AgentPoint{1000, 1000, 0, 0});
    AvGhost* g = AvFlagGetGhost(4);
    // The statement runs in the death test's child process, so the parent's marker still stands
    // for TearDown. In the child the flags forget the ghost but do not end it; when it ends, the
    // search for its entry runs through to the count and asserts.
    EXPECT_DEATH(
        {
            AvFlagShutdown();
            GhostFadeOut(g, 0);
            TriggerStep(0.01f);
        },
        "index != count");
}

}  // namespace
