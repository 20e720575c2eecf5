#include "engine/agent/tests/agenttest.h"
#include "tests/support/testlog.h"

namespace {

using AgentCellTest = AgentTest;

TEST_F(AgentCellTest, RectangleOfAPoint) {
    struct Case {
        float x, y, r;
        AgentCellRect rect;
    } cases[] = {
        {100, 100, 200, {-1, -1, 1, 1}},
        {1000, 1000, 10, {0, 0, 1, 1}},
        {2048, 100, 0, {0, 0, 2, 1}},  // an edge on a border takes both cells
        {-3000, 5000, 100, {-2, 2, -1, 3}},
        {1e9f, -1e9f, 1, {127, -128, 127, -128}},  // bytes saturate
    };
    for (const Case& c : cases) {
        const AgentCellRect r = AgentCellGrid::RectOfPoint({c.x, c.y, 0, 0}, c.r);
        EXPECT_EQ(r, c.rect) << c.x << "," << c.y << " r " << c.r;
    }
}

TEST_F(AgentCellTest, RelinkClampsAndReportsChanges) {
    AgentCellGrid grid;
    grid.SetDims({-1, -1, 3, 3});
    AgentCellRect stored = {};
    EXPECT_EQ(grid.Relink(0, 5, &stored, {-3, 0, 1, 1}), 1u);
    EXPECT_EQ(stored, (AgentCellRect{-1, 0, 1, 1}));
    EXPECT_EQ(grid.Relink(0, 5, &stored, {-3, 0, 1, 1}), 0u);  // unchanged
    CBitArray out;
    grid.Query(&out, 0, {0, 0, 1, 1});
    EXPECT_TRUE(BitArrayTest(&out, 5));
    grid.Query(&out, 1, {0, 0, 1, 1});
    EXPECT_FALSE(BitArrayTest(&out, 5));
    grid.Query(&out, 0, {1, 0, 9, 9});
    EXPECT_FALSE(BitArrayTest(&out, 5));
    EXPECT_EQ(grid.Relink(0, 5, &stored, {}), 1u);
    grid.Query(&out, 0, {-9, -9, 9, 9});
    EXPECT_EQ(out.Count(), 0u);  // trailing zero words are dropped
}

TEST_F(AgentCellTest, WorldDims) {
    const float rect[4] = {0, 0, 4096, 4096};
    ASSERT_TRUE(AgentSetWorldDims(rect));
    EXPECT_EQ(Ctx()->worldDims[0], -1024);
    EXPECT_EQ(Ctx()->worldDims[2], 5120);
    EXPECT_EQ(Ctx()->worlds[0].cells.Dims(), (AgentCellRect{-1, -1, 3, 3}));
    EXPECT_EQ(Ctx()->worlds[1].cells.Dims(), (AgentCellRect{-1, -1, 3, 3}));
    // Too large for signed-byte cells: refused, nothing changes.
    const float huge[4] = {0, 0, 300000, 100};
    EXPECT_EQ(AgentSetWorldDims(huge), 0u);
    const float nan[4] = {0, 0, NAN, 100};
    EXPECT_EQ(AgentSetWorldDims(nan), 0u);
    EXPECT_EQ(Ctx()->worldDims[2], 5120);
}

// Another map's rectangle while agents stand on the old one: they are
// removed (their owners told), since their cell links and points belong to
// the old grid; the same rectangle again keeps them.
TEST_F(AgentCellTest, ANewRectangleRemovesTheOldMapsAgents) {
    CreateMsg({.agent = 1, .x = 15000, .y = 15000}).Send();
    CreateMsg({.agent = 2, .x = 100, .y = 100}).Send();
    const float same[4] = {0, 0, 16384, 16384};
    ASSERT_TRUE(AgentSetWorldDims(same));
    EXPECT_TRUE(AgentIsValid(1));
    s_notes.clear();
    LogCapture log;
    const float rect[4] = {0, 0, 4096, 4096};
    ASSERT_TRUE(AgentSetWorldDims(rect));
    EXPECT_EQ(LogCapture::Count("1:Agent: the world rectangle changes; its agents are removed"), 1);
    EXPECT_FALSE(AgentIsValid(1));
    EXPECT_FALSE(AgentIsValid(2));
    EXPECT_EQ(AgentFind(0, 1), nullptr);
    EXPECT_EQ(Count(AGENT_NOTIFY_DESTROYED), 2);
    // The old id moves nothing; the new map's agents live on the new grid.
    MoveMsg(1, 1000, 1000).Send();
    CreateMsg({.agent = 1, .x = 100, .y = 100}).Send();
    MoveMsg(1, 4000, 100).Send();
    TimeMsg(100000).Send();
    EXPECT_EQ(Pos(0, 1).x, 4000.0f);
}

TEST_F(AgentCellTest, CellCrossingTimes) {
    // Radius 0 is 28 + 10 = 38: the presence rectangle ends at x = 2048,
    // reached after (2048 - 1000 - 38) / 100 s = 10100 ms.
    CreateMsg({}).Send();
    MoveMsg(1, 5000, 1000).Send();
    EXPECT_EQ(AgentFind(0, 1)->m_timeCellUpdate, 10100u);
    // At most 60 s ahead.
    CreateMsg({.agent = 2, .maxSpeed = 1}).Send();
    MoveMsg(2, 5000, 1000).Send();
    EXPECT_EQ(AgentFind(0, 2)->m_timeCellUpdate, 60000u);
    // A rectangle held at the grid's edge brings no event that way, however
    // large the radius the server sent.
    CreateMsg({.agent = 3, .y = 3000, .bounding = 1e9f, .teamRadius = 1}).Send();
    MoveMsg(3, 5000, 3000).Send();
    EXPECT_EQ(AgentFind(0, 3)->m_timeCellUpdate, 0u);
    for (int i = 0; i < 10; ++i)
        Tick(250);
    EXPECT_TRUE(AgentFind(0, 3)->IsMoving());
}

TEST_F(AgentCellTest, InvisibleAgentIsInNoPresenceCell) {
    CreateArgs a;
    a.flags = AGENT_FLAG_SOLID | AGENT_FLAG_INVISIBLE;
    CreateMsg(a).Send();
    CAgent* agent = AgentFind(0, 1);
    EXPECT_TRUE(agent->m_cellRect[0].IsEmpty());
    EXPECT_FALSE(agent->m_cellRect[1].IsEmpty());
    Rec(38).U(1).U(AGENT_FLAG_SOLID).Send();
    EXPECT_FALSE(agent->m_cellRect[0].IsEmpty());
}

}  // namespace
