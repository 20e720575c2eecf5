/*
 * Checks the mannequins of the agent view: models built by index at a stored placement, dressed
 * from item composites. The fixture opens a test world and parses a small composite table written
 * byte by byte, then redirects the file queue to a recorder, so a test can see which files a
 * creation asks for. A test stores a placement, creates the mannequin and reads the result back
 * from the animated model or from the render list. A placement acts only through a later creation,
 * so the order of Place and Create decides what most checks see.
 */
#include "agentview/avmannequin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/handle.h"
#include "composite/data/compositedata.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/mdlanim.h"
#include "engine/model/mdlhandle.h"
#include "engine/model/mdlinst.h"
#include "engine/model/model.h"
#include "tests/support/testlog.h"

namespace {

// One item composite (id 1) with two files.
constexpr uint32_t kItem = 1, kItemFiles[2] = {100001, 100002};

// A recorded call of the file queue. The defaulted comparison takes in the ids, their order and
// the flags, so comparing whole vectors also catches an extra or a missing request.
struct FileRequest {
    std::vector<uint32_t> files;
    uint32_t flags;
    bool operator==(const FileRequest&) const = default;
};
std::vector<FileRequest> s_requests;

// Copies the ids into a vector of its own, so the record stays valid whatever happens to the
// caller's array after the call.
void Queue(uint32_t count, const uint32_t* files, uint32_t flags) {
    s_requests.push_back({std::vector<uint32_t>(files, files + count), flags});
}

class MannequinTest : public AvDeviceTest {
protected:
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // asked for here before the world is used. The composite table is parsed and the recorder
    // installed before AvStartup.
    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        // The table is one byte of 1, a block of zero bytes whose size follows the profession and
        // type counts, and then four words. A change of either constant moves the words along with
        // it.
        std::vector<uint8_t> data{1};
        data.resize(1 + 2 * COMPOSITE_PROFESSIONS * COMPOSITE_TYPES, 0);
        // Appends a word with its low byte first, whatever the host's byte order: 100001 is
        // 0x000186A1 and goes in as A1 86 01 00.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                data.push_back((uint8_t)(v >> (8 * i)));
        };
        u32(0);
        u32(0x21 | (1u << 18) | (15u << 22));
        u32(kItemFiles[0]);
        u32(kItemFiles[1]);
        ASSERT_TRUE(CompositeDataParse(data.data(), data.size()));
        // The list is global and outlives a test, so requests of an earlier test must go before
        // this one counts its own.
        s_requests.clear();
        AvMannequinSetFileQueue(Queue);
        AvStartup();
    }
    // The view is shut down first, while the queue, the composites, the map and the model module
    // it was using are still there. The recorder is taken out afterwards, so that it does not stay
    // installed beyond the test.
    void TearDown() override {
        AvShutdown();
        AvMannequinSetFileQueue(nullptr);
        CompositeShutdown();
        CompositeDataClear();
        AgentRemoveAll(1);
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    static void Create(uint32_t index) {
        const uint32_t ids[1] = {kItem};
        const uint16_t dyes[1] = {5};
        const uint8_t tints[1] = {2};
        AvMannequinCreate(index, 0, 1, ids, dyes, tints);
    }
    // Looks the model up again on each call, because a second creation or a release can change
    // what stands behind the index. A pointer kept from before such a call must not be used.
    static const ModelAnim* Anim(uint32_t index) { return ModelInstFrom(AvMannequinGetModel(index)); }
    static void Place(uint32_t index, float x, float y, float z, float dx, float dy) {
        const float position[3] = {x, y, z}, direction[2] = {dx, dy};
        AvMannequinSetPlacement(index, position, direction);
    }
};

TEST_F(MannequinTest, BuiltAtItsPlacementFacingItsDirectionWithItsItemsFilesQueued) {
    Place(3, 100, 200, -5, 0, 1);
    Create(3);
    ASSERT_TRUE(AvMannequinGetModel(3));
    ASSERT_TRUE(AvMannequinGetComposite(3));
    const ModelAnim* a = Anim(3);
    EXPECT_EQ(a->position[0], 100.0f);
    EXPECT_EQ(a->position[1], 200.0f);
    EXPECT_EQ(a->position[2], -5.0f);
    EXPECT_NEAR(a->forward[0], 0.0f, 1e-6);
    EXPECT_NEAR(a->forward[1], 1.0f, 1e-6);
    // No test sets a scale, so 2.5 is what the creation itself gives the model.
    EXPECT_EQ(a->scale, 2.5f);
    // One request is expected with both files in it, in table order, not one request for each
    // file.
    const std::vector<FileRequest> want = {{{kItemFiles[0], kItemFiles[1]}, 0x10}};
    EXPECT_EQ(s_requests, want);
    // Without a placement: the origin, facing +x; without items nothing is
    // asked.
    AvMannequinCreate(63, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(AvMannequinGetModel(63));
    EXPECT_EQ(Anim(63)->position[0], 0.0f);
    EXPECT_NEAR(Anim(63)->forward[0], 1.0f, 1e-6);
    // The count is still the one request made for mannequin 3.
    EXPECT_EQ(s_requests.size(), 1u);
}

TEST_F(MannequinTest, APlacementWaitsForTheNextCreation) {
    Place(0, 100, 200, 0, 1, 0);
    Create(0);
    // The handle is kept to show that the second placement neither moves nor rebuilds the model.
    const HModel first = AvMannequinGetModel(0);
    Place(0, 300, 400, 0, -1, 0);
    EXPECT_EQ(AvMannequinGetModel(0), first);
    EXPECT_EQ(Anim(0)->position[0], 100.0f) << "the model stays where it stood";
    Create(0);
    EXPECT_EQ(Anim(0)->position[0], 300.0f);
    EXPECT_NEAR(Anim(0)->forward[0], -1.0f, 1e-6);
    // A release closes the model and keeps the placement.
    AvMannequinRelease(0);
    EXPECT_EQ(AvMannequinGetModel(0), nullptr);
    EXPECT_EQ(AvMannequinGetComposite(0), nullptr);
    // A second release of the same index has to be harmless, as has the release of an index that
    // was not created in this test.
    AvMannequinRelease(0);
    AvMannequinRelease(40);  // none there
    Create(0);
    EXPECT_EQ(Anim(0)->position[0], 300.0f);
}

// Drawn only nearer the eye than 5000, strictly.
TEST_F(MannequinTest, OnlyThoseNearerTheEyeThan5000AreDrawn) {
    struct Case {
        float x, y, z;
        bool drawn;
    };
    // 3000 and 4000 give a distance of exactly 5000 (9 + 16 = 25 million), so that case fails the
    // strict comparison although each axis alone is well inside the range.
    const Case cases[] = {
        {4999, 0, 0, true}, {5000, 0, 0, false}, {3000, 4000, 0, false}, {0, 0, -4999, true}, {0, 6000, 0, false},
    };
    const float eye[3] = {0, 0, 0}, target[3] = {1, 0, 0};
    AvSetCamera(eye, target);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
        Place(5, c.x, c.y, c.z, 1, 0);
        Create(5);
        std::vector<HGrModel> list;
        uint32_t first = 0, count = 0;
        AvRender(0.01f, &list, &first, &count);
        // What the model itself hands over when animated.
        std::vector<HGrModel> own;
        ModelAnimate(AvMannequinGetModel(5), 0, &own, 0);
        // With an empty list the expected count of a drawn case would be 0, and the test would
        // pass without anything having been drawn.
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(count, c.drawn ? own.size() : 0u);
        for (HGrModel h : list)
            HandleClose(h);
    }
    AvMannequinRelease(5);
    std::vector<HGrModel> list;
    uint32_t first = 0, count = 0;
    AvRender(0.01f, &list, &first, &count);
    EXPECT_EQ(count, 0u) << "a released mannequin is not drawn";
}

// The range is measured from where the model stands, not from a placement
// still waiting for the next creation.
TEST_F(MannequinTest, ItsRangeIsFromWhereTheModelStands) {
    struct Case {
        float standing, waiting;
        bool drawn;
    };
    // In both cases one distance is inside the range of 5000 and the other outside, so measuring
    // from the wrong one turns the result round.
    const Case cases[] = {{100, 9000, true}, {9000, 100, false}};
    const float eye[3] = {0, 0, 0}, target[3] = {1, 0, 0};
    AvSetCamera(eye, target);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standing << " -> " << c.waiting);
        Place(6, c.standing, 0, 0, 1, 0);
        Create(6);
        Place(6, c.waiting, 0, 0, 1, 0);
        std::vector<HGrModel> list;
        uint32_t first = 0, count = 0;
        AvRender(0.01f, &list, &first, &count);
        EXPECT_EQ(count != 0, c.drawn);
        for (HGrModel h : list)
            HandleClose(h);
    }
}

// An index or a placement of the server's that the view cannot hold is
// logged and refused; nothing of the mannequin changes.
TEST_F(MannequinTest, ValuesItCannotHoldAreRefused) {
    // A valid placement is stored first. Had one of the refused calls for index 1 written even
    // part of its values, the creation below would not show x at 100 and the model facing +x.
    Place(1, 100, 200, 0, 1, 0);
    struct Case {
        uint32_t index;
        float position[3], direction[2];
        const char* logged;
    };
    // Index 63 is used successfully above, so 64 is the first one past the end. The other rows put
    // NaN or infinity into different components, and the last gives a direction of length zero,
    // which points nowhere.
    const Case cases[] = {
        {64, {0, 0, 0}, {1, 0}, "2:Agent view: mannequin 64 refused (placement)"},
        {1, {NAN, 0, 0}, {1, 0}, "2:Agent view: mannequin 1 placement refused"},
        {1, {0, 0, INFINITY}, {1, 0}, "2:Agent view: mannequin 1 placement refused"},
        {1, {0, 0, 0}, {0, NAN}, "2:Agent view: mannequin 1 placement refused"},
        {1, {0, 0, 0}, {0, 0}, "2:Agent view: mannequin 1 placement refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // A capture for each case, since four of the five expect the same text and an earlier line
        // could otherwise answer for a later case.
        LogCapture log;
        AvMannequinSetPlacement(c.index, c.position, c.direction);
        EXPECT_TRUE(LogCapture::Has(c.logged));
    }
    Create(1);
    EXPECT_EQ(Anim(1)->position[0], 100.0f);
    EXPECT_NEAR(Anim(1)->forward[0], 1.0f, 1e-6);
    {
        LogCapture log;
        Create(64);
        EXPECT_TRUE(LogCapture::Has("2:Agent view: mannequin 64 refused (create)"));
        // A count of 3 with null arrays has to be refused before the arrays are read.
        AvMannequinCreate(2, 0, 3, nullptr, nullptr, nullptr);
        EXPECT_TRUE(LogCapture::Has("2:Agent view: mannequin 2 refused, 3 items without their values"));
    }
    EXPECT_EQ(AvMannequinGetModel(64), nullptr);
    EXPECT_EQ(AvMannequinGetModel(2), nullptr);
}

TEST_F(MannequinTest, ShutdownClosesEveryMannequin) {
    Create(0);
    Create(7);
    // Other composites may be live as well, so the test compares the count before and after
    // instead of expecting zero.
    const uint32_t live = CompositeLiveCount();
    EXPECT_GE(live, 2u);
    AvShutdown();
    EXPECT_EQ(CompositeLiveCount(), live - 2);
    EXPECT_EQ(AvMannequinGetModel(0), nullptr);
    EXPECT_EQ(AvMannequinGetModel(7), nullptr);
    // Started again, so that the view is running when TearDown shuts it down, as in the other
    // tests.
    AvStartup();
    EXPECT_EQ(AvMannequinGetModel(7), nullptr) << "the placement went too";
}

}  // namespace
