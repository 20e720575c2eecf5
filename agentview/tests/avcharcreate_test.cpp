#include "agentview/avcharcreate.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "agentview/avchardata.h"
#include "agentview/avcine.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avshadow.h"
#include "agentview/avview.h"
#include "agentview/tests/avtestagents.h"
#include "base/rtl/prop.h"

namespace {

struct Heard {
    uint32_t msg;
    uintptr_t first;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> s_heard;

void Listen(uint32_t msg, uintptr_t first, uintptr_t) {
    s_heard.push_back({msg, first});
}

struct Made {
    AgentId agent;
    uint32_t definition, player;
};
std::vector<Made> s_made;

class MadeView : public AvView {
public:
    explicit MadeView(AgentId agent) : AvView(agent, AV_TYPE_CHAR) { m_type = AV_TYPE_CHAR; }
};

std::unique_ptr<AvView> MakeView(AgentId agent, uint32_t definition, uint32_t player) {
    s_made.push_back({agent, definition, player});
    return std::make_unique<MadeView>(agent);
}

std::unique_ptr<AvView> MakeNone(AgentId agent, uint32_t definition, uint32_t player) {
    s_made.push_back({agent, definition, player});
    return nullptr;
}

constexpr uint32_t MSG_FOCUS = 0x10000022;
constexpr uint32_t MSG_CREATED = 0x10000007, MSG_DESTROYED = 0x10000008;

class AvCharCreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_heard.clear();
        s_made.clear();
        // The views follow engine agents, which live in the context.
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        const float rect[4] = {0, 0, 16384, 16384};
        ASSERT_TRUE(AgentSetWorldDims(rect));
        AgentSetDefFactory(1, AvTestFactory);
        for (AgentId agent : {5u, 7u, 9u})
            AvTestCreateAgent(agent, 1000.0f * agent, 1000);
        AvSetBroadcast(Listen);
        ManagerStartup();
    }
    void TearDown() override {
        AvCharSetViewMaker(nullptr);
        ManagerShutdown();
        CharDataShutdown();
        AvSetBroadcast(nullptr);
        AgentRemoveAll(1);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

// The character client's names reach the facade's creation: with a maker
// that makes nothing a character is known by its data; with a view, shown.
// The interface hears of every creation and destruction either way.
TEST_F(AvCharCreateTest, CharactersAreShownWhenAViewIsMadeAndKnownByTheirDataOtherwise) {
    struct Case {
        const char* what;
        AvCharViewMaker maker;
        bool shown;
    };
    for (const Case& c : {Case{"maker makes none", MakeNone, false}, Case{"maker", MakeView, true}}) {
        SCOPED_TRACE(c.what);
        s_heard.clear();
        s_made.clear();
        AvCharSetViewMaker(c.maker);
        AvCharCreate(7, 0x20000065, 0);
        AvCharCreate(9, 0x30000004, 4);
        EXPECT_NE(CharDataFind(7), nullptr);
        EXPECT_NE(CharDataFind(9), nullptr);
        EXPECT_EQ(ManagerFindCharView(7) != nullptr, c.shown);
        EXPECT_EQ(ManagerFindCharView(9) != nullptr, c.shown);
        ASSERT_EQ(s_made.size(), 2u);
        EXPECT_EQ(s_made[1].agent, 9u);
        EXPECT_EQ(s_made[1].definition, 0x30000004u);
        EXPECT_EQ(s_made[1].player, 4u);
        AvAgentDestroy(7);
        AvAgentDestroy(9);
        AvAgentDestroy(11);  // never created
        EXPECT_EQ(ManagerFindAgent(7), nullptr);
        EXPECT_EQ(ManagerFindAgent(9), nullptr);
        const std::vector<Heard> expect = {{MSG_CREATED, 7},   {MSG_CREATED, 9},
                                           {MSG_DESTROYED, 7}, {MSG_DESTROYED, 9},
                                           {MSG_DESTROYED, 11}};
        EXPECT_EQ(s_heard, expect);
    }
}

// The server creating a shown agent again gets a new view; agent 0, ids
// beyond the agents' and one the engine does not hold (12) are refused and
// nothing is heard of them.
TEST_F(AvCharCreateTest, ACreationAgainReplacesTheViewAndAgentZeroIsRefused) {
    AvCharSetViewMaker(MakeView);
    AvCharCreate(5, 1, 0);
    AvView* first = ManagerFindCharView(5);
    ASSERT_NE(first, nullptr);
    first->m_flags |= 0x80000000u;
    AvCharCreate(5, 2, 0);
    AvView* second = ManagerFindCharView(5);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_flags & 0x80000000u, 0u);
    s_heard.clear();
    s_made.clear();
    for (uint32_t agent : {0u, 12u, AGENT_MAX_ID, 0xFFFFFFFFu}) {
        AvCharCreate(agent, 1, 0);
        EXPECT_EQ(CharDataFind(agent), nullptr) << agent;
        EXPECT_EQ(ManagerFindAgent(agent), nullptr) << agent;
    }
    EXPECT_TRUE(s_heard.empty());
    EXPECT_TRUE(s_made.empty());
}

// The controlled agent becomes the focus, which answers only while the
// agent has a view; the interface hears of every change.
TEST_F(AvCharCreateTest, TheControlledAgentIsTheFocusWhileItHasAView) {
    AvSetControlledAgent(5);
    EXPECT_EQ(AvGetFocusAgent(), 0u);
    AvCharSetViewMaker(MakeView);
    AvCharCreate(5, 1, 3);
    EXPECT_EQ(AvGetFocusAgent(), 5u);
    AvAgentDestroy(5);
    EXPECT_EQ(AvGetFocusAgent(), 0u);
    AvSetControlledAgent(0);
    std::vector<Heard> focus;
    for (const Heard& h : s_heard)
        if (h.msg == MSG_FOCUS)
            focus.push_back(h);
    const std::vector<Heard> expect = {{MSG_FOCUS, 5}, {MSG_FOCUS, 0}};
    EXPECT_EQ(focus, expect);
}

// A dropped agent's data goes back to the defaults, so the id given to
// another character shows nothing of the last one; ids without data, or
// beyond the agents', make none.
TEST_F(AvCharCreateTest, ADroppedAgentsDataGoesBackToTheDefaults) {
    IAgentView::CCharData* data = CharDataGet(7);
    ASSERT_NE(data, nullptr);
    IAgentView::CCharData defaults = *data;
    data->level = 20;
    data->status = 0x10;
    data->primaryProfession = 3;
    data->stat[AV_CHAR_STAT_HEALTH].shown = 0.25f;
    AvCharResetDisplay(7);
    ASSERT_EQ(CharDataFind(7), data);
    EXPECT_EQ(data->level, defaults.level);
    EXPECT_EQ(data->status, defaults.status);
    EXPECT_EQ(data->primaryProfession, defaults.primaryProfession);
    EXPECT_EQ(data->stat[AV_CHAR_STAT_HEALTH].shown, defaults.stat[AV_CHAR_STAT_HEALTH].shown);
    for (uint32_t agent : {8u, AGENT_MAX_ID, 0xFFFFFFFFu}) {
        AvCharResetDisplay(agent);
        EXPECT_EQ(CharDataFind(agent), nullptr) << agent;
    }
}

// A cut-scene suspends the views and holds the shadows at quality 1; its end
// gives both back. A second begin changes nothing, an end without a begin
// resumes nothing, and an end after the map changed still gives the
// player's quality back.
TEST_F(AvCharCreateTest, ACutSceneSuspendsTheViewsAndGivesBackTheShadowQuality) {
    AvCharSetViewMaker(MakeView);
    AvCharCreate(5, 1, 0);
    AvView* v = ManagerFindCharView(5);
    ASSERT_NE(v, nullptr);
    ShadowSetQuality(3);
    AvCinematicEnd();  // none running
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(v->m_flags & AV_VIEW_SUSPENDED, 0u);
    EXPECT_EQ(ShadowGetQuality(), 3u);
    for (int i = 0; i < 2; ++i) {
        AvCinematicBegin();
        EXPECT_TRUE(AvIsCinematic());
        EXPECT_NE(v->m_flags & AV_VIEW_SUSPENDED, 0u);
        EXPECT_EQ(ShadowGetQuality(), 1u);
    }
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(v->m_flags & AV_VIEW_SUSPENDED, 0u) << "one begin counts once";
    EXPECT_EQ(ShadowGetQuality(), 3u);
    AvCinematicEnd();
    EXPECT_EQ(v->m_flags & AV_VIEW_SUSPENDED, 0u);
    // The map changes during a cut-scene.
    AvCinematicBegin();
    AvAgentDestroy(5);
    ManagerShutdown();
    ManagerStartup();
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(ShadowGetQuality(), 3u);
    AvCharCreate(5, 1, 0);
    AvCinematicBegin();
    AvCinematicEnd();
    ASSERT_NE(ManagerFindCharView(5), nullptr);
    EXPECT_EQ(ManagerFindCharView(5)->m_flags & AV_VIEW_SUSPENDED, 0u) << "the count held after the map";
    ShadowSetQuality(0);
}

}  // namespace
