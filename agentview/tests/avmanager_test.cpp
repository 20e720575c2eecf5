#include "agentview/avmanager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A view that reads no agent: the manager's own bookkeeping.
std::unique_ptr<AvView> View(AgentId agent, uint32_t filterBits) {
    auto v = std::make_unique<AvView>(0, filterBits);
    v->m_agent = agent;
    return v;
}

class AvManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ManagerStartup(); }
    void TearDown() override { ManagerShutdown(); }
};

TEST_F(AvManagerTest, TheArrayGrowsToTheIdAndTrimsBack) {
    for (AgentId id = 1; id < 10; ++id)
        ASSERT_TRUE(ManagerAddAgent(View(id, 1)));
    EXPECT_EQ(ManagerArrayCount(), 10u);
    ASSERT_TRUE(ManagerAddAgent(View(50, 2)));
    EXPECT_EQ(ManagerArrayCount(), 51u);
    EXPECT_FALSE(ManagerAddAgent(View(50, 2))) << "one view per agent";
    EXPECT_EQ(ManagerFindAgent(50)->m_filterBits, 2u);
    EXPECT_EQ(ManagerFindAgent(30), nullptr);
    EXPECT_EQ(ManagerFindAgent(5000), nullptr);
    std::vector<AgentId> found;
    ManagerEnumAgents(2, &found);
    EXPECT_EQ(found, (std::vector<AgentId>{50}));
    ManagerRemoveAgent(50);
    EXPECT_EQ(ManagerArrayCount(), 10u);
    ManagerRemoveAgent(5);
    EXPECT_EQ(ManagerArrayCount(), 10u) << "only trailing entries are trimmed";
    ManagerRemoveAgent(5000);  // none: nothing
}

TEST_F(AvManagerTest, FocusAgentOnlyWhileItHasAView) {
    ManagerAddAgent(View(3, 1));
    ManagerSetFocusAgent(3);
    EXPECT_EQ(ManagerGetFocusAgent(), 3u);
    ManagerRemoveAgent(3);
    EXPECT_EQ(ManagerGetFocusAgent(), 0u);
    ManagerAddAgent(View(3, 1));
    EXPECT_EQ(ManagerGetFocusAgent(), 3u) << "the stored id remains";
}

TEST_F(AvManagerTest, FilterMarks) {
    ManagerAddAgent(View(1, 0x1));
    ManagerAddAgent(View(2, 0x2));
    AvView* a = ManagerFindAgent(1);
    AvView* b = ManagerFindAgent(2);
    ManagerMarkByFilter(0x1);
    EXPECT_TRUE(a->m_flags & AV_VIEW_FILTER1);
    EXPECT_FALSE(b->m_flags & AV_VIEW_FILTER1);
    a->SetFlags(AV_VIEW_FILTER1, false);
    ManagerMarkByFilter(0x1);
    EXPECT_FALSE(a->m_flags & AV_VIEW_FILTER1) << "the same mask again does nothing";
    ManagerMarkByFilterAlt(0x3);
    EXPECT_TRUE(a->m_flags & AV_VIEW_FILTER2);
    EXPECT_TRUE(b->m_flags & AV_VIEW_FILTER2);
    ManagerAddAgent(View(3, 0x2));
    EXPECT_TRUE(ManagerFindAgent(3)->m_flags & AV_VIEW_FILTER2) << "marked as it registers";
    ManagerMarkByFilterAlt(0);
    for (AgentId id : {1u, 2u, 3u})
        EXPECT_FALSE(ManagerFindAgent(id)->m_flags & AV_VIEW_FILTER2) << id;
}

TEST_F(AvManagerTest, TwoSuspensionsNeedTwoResumptions) {
    ManagerAddAgent(View(1, 1));
    AvView* v = ManagerFindAgent(1);
    ManagerSuspend();
    ManagerSuspend();
    EXPECT_FALSE(ManagerIsActive());
    EXPECT_TRUE(v->m_flags & AV_VIEW_SUSPENDED);
    ManagerResume();
    EXPECT_TRUE(v->m_flags & AV_VIEW_SUSPENDED);
    ManagerResume();
    EXPECT_FALSE(v->m_flags & AV_VIEW_SUSPENDED);
    EXPECT_TRUE(ManagerIsActive());
}

TEST_F(AvManagerTest, CombatTally) {
    EXPECT_FALSE(ManagerIsCombatActive());
    ManagerCombatTallyAdd();
    ManagerCombatTallyAdd();
    ManagerCombatTallyRemove();
    EXPECT_TRUE(ManagerIsCombatActive());
    ManagerCombatTallyRemove();
    EXPECT_FALSE(ManagerIsCombatActive());
    EXPECT_DEATH(ManagerCombatTallyRemove(), "s_refCountAlert");
}

}  // namespace
