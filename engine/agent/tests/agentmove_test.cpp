#include <cmath>

#include "engine/agent/tests/agenttest.h"

namespace {

using AgentMoveTest = AgentTest;

TEST_F(AgentMoveTest, CreatedAgentLivesInBothWorlds) {
    CreateMsg({}).Send();
    EXPECT_TRUE(AgentIsValid(1));
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].kind, AGENT_NOTIFY_CREATED);
    EXPECT_EQ(s_notes[0].param, 1001u);
    uint32_t def;
    uintptr_t object;
    EXPECT_EQ(AgentGetDefObject(1, &def, &object), 1u);
    EXPECT_EQ(def, 1u);
    EXPECT_EQ(object, 1001u);
    AgentPoint p;
    AgentGetPosition(&p, 1);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 1000);
}

}  // namespace
