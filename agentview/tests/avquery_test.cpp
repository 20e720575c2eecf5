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

TEST_F(AvQueryTest, PositionAndHeightOfAnAgentWithoutAViewAreTheCallersFault) {
    AvTestCreateAgent(6, 3000, 2000);
    float position[3];
    EXPECT_DEATH(AvGetPosition(6, position), "ptr");
    EXPECT_DEATH(AvGetHeight(6), "ptr");
    float facing[2];
    EXPECT_DEATH(AvGetDirection(facing, 6), "ptr");
}

}  // namespace
