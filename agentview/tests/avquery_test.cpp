#include "agentview/avquery.h"

#include <gtest/gtest.h>

#include <memory>

#include "agentview/avmanager.h"
#include "agentview/tests/avtestagents.h"
#include "base/rtl/prop.h"

namespace {

class CutSceneView : public AvView {
public:
    CutSceneView(AgentId agent, float x, float y, float z, float height) : AvView(agent, AV_TYPE_CHAR) {
        m_type = AV_TYPE_CHAR;
        m_position = {x, y, z};
        m_size[1][1] = height;
        m_facing[0] = 0.6f;
        m_facing[1] = -0.8f;
    }
};

class AvQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        const float rect[4] = {0, 0, 16384, 16384};
        ASSERT_TRUE(AgentSetWorldDims(rect));
        AgentSetDefFactory(1, AvTestFactory);
        ManagerStartup();
    }
    void TearDown() override {
        ManagerShutdown();
        AgentRemoveAll(1);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

// A cut-scene finds an agent by its view: the view's own position and
// height; an agent without a view (6), one the engine does not hold (12)
// and ids beyond the agents' are not there.
TEST_F(AvQueryTest, ACutSceneFindsAnAgentByItsView) {
    AvTestCreateAgent(5, 1000, 2000);
    AvTestCreateAgent(6, 3000, 2000);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<CutSceneView>(5, 1000, 2000, -35, 120)));
    struct Case {
        uint32_t agent, valid;
    } cases[] = {{5, 1}, {6, 0}, {12, 0}, {0, 0}, {AGENT_MAX_ID, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(AvValidate(c.agent), c.valid) << c.agent;
    float position[3] = {};
    AvGetPosition(5, position);
    EXPECT_EQ(position[0], 1000.0f);
    EXPECT_EQ(position[1], 2000.0f);
    EXPECT_EQ(position[2], -35.0f);
    EXPECT_EQ(AvGetHeight(5), 120.0f);
    float facing[2] = {};
    AvGetFacing(facing, 5);
    EXPECT_EQ(facing[0], 0.6f);
    EXPECT_EQ(facing[1], -0.8f);
    ManagerRemoveAgent(5);
    EXPECT_EQ(AvValidate(5), 0u) << "its view went";
}

// The interface asks a view's kind and whether a filter takes it; an agent
// without a view is of no kind and matches nothing.
TEST_F(AvQueryTest, TypeAndFilterAnswerByTheView) {
    AvTestCreateAgent(5, 1000, 2000);
    AvTestCreateAgent(6, 3000, 2000);
    AvTestCreateAgent(7, 3000, 3000);
    ASSERT_TRUE(ManagerAddAgent(std::make_unique<CutSceneView>(5, 1000, 2000, 0, 120)));
    auto gadget = std::make_unique<AvView>(7, AV_TYPE_GADGET);
    gadget->m_type = AV_TYPE_GADGET;
    ASSERT_TRUE(ManagerAddAgent(std::move(gadget)));
    struct Case {
        uint32_t agent, type, mask;
        bool matches;
    } cases[] = {
        {5, AV_TYPE_CHAR, AV_TYPE_CHAR, true},
        {5, AV_TYPE_CHAR, 0x8, true},  // one of the character's bits
        {5, AV_TYPE_CHAR, AV_TYPE_GADGET, false},
        {5, AV_TYPE_CHAR, 0, false},
        {7, AV_TYPE_GADGET, AV_TYPE_GADGET | AV_TYPE_ITEM, true},
        {7, AV_TYPE_GADGET, AV_TYPE_CHAR, false},
        {6, 0, 0xFFFFFFFFu, false},  // no view
        {0, 0, 0xFFFFFFFFu, false},
        {AGENT_MAX_ID + 5, 0, 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.agent << " mask " << c.mask);
        EXPECT_EQ(AvGetType(c.agent), c.type);
        EXPECT_EQ(AvTestFilter(c.agent, c.mask), c.matches);
    }
}

// The velocity is the view's smoothed motion with its speed toward the
// ground; the opacity byte is set as it stands, whatever the distance fade
// made of it.
TEST_F(AvQueryTest, VelocityAndOpacityAreTheViews) {
    AvTestCreateAgent(5, 1000, 2000);
    auto view = std::make_unique<CutSceneView>(5, 1000, 2000, -35, 120);
    view->m_velocity[0] = 12.5f;
    view->m_velocity[1] = -4;
    view->m_groundHeight = -30;
    AvView* raw = view.get();
    ASSERT_TRUE(ManagerAddAgent(std::move(view)));
    float velocity[3] = {};
    AvGetVelocity(velocity, 5);
    EXPECT_EQ(velocity[0], 12.5f);
    EXPECT_EQ(velocity[1], -4.0f);
    EXPECT_NEAR(velocity[2], -50.0f, 1e-3f);
    for (uint8_t opacity : {uint8_t(0), uint8_t(97), uint8_t(255)}) {
        AvSetOpacity(5, opacity);
        EXPECT_EQ(raw->m_opacity, opacity);
    }
}

TEST_F(AvQueryTest, PositionAndHeightOfAnAgentWithoutAViewAreTheCallersFault) {
    AvTestCreateAgent(6, 3000, 2000);
    float position[3];
    EXPECT_DEATH(AvGetPosition(6, position), "ptr");
    EXPECT_DEATH(AvGetHeight(6), "ptr");
    float facing[2];
    EXPECT_DEATH(AvGetDirection(facing, 6), "ptr");
    float velocity[3];
    EXPECT_DEATH(AvGetVelocity(velocity, 6), "ptr");
    EXPECT_DEATH(AvSetOpacity(6, 128), "ptr");
}

}  // namespace
