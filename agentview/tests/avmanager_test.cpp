/*
 * Checks the agent view manager: registration by agent id, focus, filter marks, suspension, the
 * flush of stalled action queues, the search by rectangle, drawing and ray picks. The manager's
 * state is global, so the fixtures start it before a test and shut it down afterwards. Small
 * AvView subclasses take the place of real views and record the flushes and draws they receive.
 * Views pass to the manager as unique_ptrs, and tests keep raw pointers to read flags while the
 * views stay registered. The draw and pick tests set the eye point and render a frame before they
 * look at results.
 */
#include "agentview/avmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "agentview/avaction.h"
#include "agentview/avtrigger.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "tests/support/testlog.h"

namespace {

// A view that reads no agent: the manager's own bookkeeping.
std::unique_ptr<AvView> View(AgentId agent, uint32_t filterBits) {
    // The id is set by hand after construction. It has to be there before ManagerAddAgent, which
    // files the view by m_agent and takes ownership.
    auto v = std::make_unique<AvView>(0, filterBits);
    v->m_agent = agent;
    return v;
}

class AvManagerTest : public ::testing::Test {
protected:
    // Started without a world rectangle, so there is no partition here. Tests that search by place
    // use AvManagerMapTest.
    void SetUp() override { ManagerStartup(); }
    void TearDown() override { ManagerShutdown(); }
};

TEST_F(AvManagerTest, TheArrayGrowsToTheIdAndTrimsBack) {
    for (AgentId id = 1; id < 10; ++id)
        ASSERT_TRUE(ManagerAddAgent(View(id, 1)));
    // The array is indexed by agent id and entry 0 counts too: ids 1 to 9 make 10 entries, and id
    // 50 makes 51.
    EXPECT_EQ(ManagerArrayCount(), 10u);
    ASSERT_TRUE(ManagerAddAgent(View(50, 2)));
    EXPECT_EQ(ManagerArrayCount(), 51u);
    EXPECT_FALSE(ManagerAddAgent(View(50, 2))) << "one view per agent";
    EXPECT_EQ(ManagerFindAgent(50)->m_filterBits, 2u);
    EXPECT_EQ(ManagerFindAgent(30), nullptr);
    // An id far past the end of the array gives null, the same answer as the empty entry 30 inside
    // it.
    EXPECT_EQ(ManagerFindAgent(5000), nullptr);
    std::vector<AgentId> found;
    ManagerEnumAgents(2, &found);
    EXPECT_EQ(found, (std::vector<AgentId>{50}));
    ManagerRemoveAgent(50);
    // Removing 50 also trims the empty entries 10 to 49 below it, back to just after id 9.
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
    // The getter answers 0 while the focus id has no view. The stored id is not cleared, so
    // registering a view of that id brings the focus back without another set call.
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
    // The mark is taken off by hand so that a second pass over the views would be visible.
    // Repeating the mask must not bring it back.
    a->SetFlags(AV_VIEW_FILTER1, false);
    ManagerMarkByFilter(0x1);
    EXPECT_FALSE(a->m_flags & AV_VIEW_FILTER1) << "the same mask again does nothing";
    // 0x3 shares a bit with both views' filter bits, 0x1 and 0x2. One common bit is enough for a
    // mark.
    ManagerMarkByFilterAlt(0x3);
    EXPECT_TRUE(a->m_flags & AV_VIEW_FILTER2);
    EXPECT_TRUE(b->m_flags & AV_VIEW_FILTER2);
    ManagerAddAgent(View(3, 0x2));
    EXPECT_TRUE(ManagerFindAgent(3)->m_flags & AV_VIEW_FILTER2) << "marked as it registers";
    // Mask 0 shares no bit with a view, so it clears the marks, including that of view 3, which
    // registered after the mask was set.
    ManagerMarkByFilterAlt(0);
    for (AgentId id : {1u, 2u, 3u})
        EXPECT_FALSE(ManagerFindAgent(id)->m_flags & AV_VIEW_FILTER2) << id;
}

// Suspensions are counted, so nested callers need not know of each other. After two suspends and
// one resume the count is 1 and the view must stay suspended.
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
    // Two added and one removed leaves 1, which still counts as combat.
    EXPECT_TRUE(ManagerIsCombatActive());
    ManagerCombatTallyRemove();
    EXPECT_FALSE(ManagerIsCombatActive());
    // Removing from an empty tally must stop the program rather than wrap around. The death check
    // runs the statement in a child process, so the tally in this process stays at 0.
    EXPECT_DEATH(ManagerCombatTallyRemove(), "s_refCountAlert");
}

}  // namespace

namespace {

// Globals, because the player source is handed over as plain functions that cannot carry state of
// their own.
AgentId s_playerAgent = 0;
uint32_t s_observer = 0;
AgentId PlayerAgent() {
    return s_playerAgent;
}
uint32_t IsObserver() {
    return s_observer;
}

}  // namespace

TEST_F(AvManagerTest, ObservingByTheMissionOrAFocusNotThePlayersOwn) {
    ManagerAddAgent(View(5, 1));
    ManagerAddAgent(View(6, 1));
    // Without the player's side every focus counts as the player's own.
    ManagerSetFocusAgent(6);
    EXPECT_FALSE(ManagerTestFlags(MANAGER_FLAG_NOT_OWN_FOCUS));
    EXPECT_FALSE(ManagerIsObserving());

    // The source is installed before s_playerAgent is given its value. That is in time, because
    // the functions are asked later, when the focus is set and observing is tested.
    ManagerSetPlayerSource({IsObserver, PlayerAgent});
    s_playerAgent = 5;
    // The two results differ in one row: an observer focused on the player's own agent is
    // observing although the focus is the player's own. Focus 0 and focus 9, which has no view,
    // both count as not the player's own.
    struct Step {
        const char* what;
        AgentId focus;
        uint32_t observer;
        bool notOwn, observing;
    } steps[] = {
        {"the player's own agent", 5, 0, false, false},
        {"another agent", 6, 0, true, true},
        {"back to the player", 5, 0, false, false},
        {"an observer on the player's agent", 5, 1, false, true},
        {"an agent without a view", 9, 0, true, true},
        {"no agent", 0, 0, true, true},
    };
    for (const Step& step : steps) {
        // Written before the focus is set, so that both checks below see this step's pair of
        // values.
        s_observer = step.observer;
        ManagerSetFocusAgent(step.focus);
        EXPECT_EQ(ManagerTestFlags(MANAGER_FLAG_NOT_OWN_FOCUS) != 0, step.notOwn) << step.what;
        EXPECT_EQ(ManagerIsObserving(), step.observing) << step.what;
    }
    ManagerStartup();
    s_observer = 1;
    EXPECT_TRUE(ManagerIsObserving()) << "the source stays for the next map";
    s_observer = 0;
    // The source outlives a restart of the manager, so it is taken out by hand. Otherwise later
    // tests would run with these functions still installed.
    ManagerSetPlayerSource({});
}

namespace {

// A character or gadget view whose queued work is its agent's actions in
// the global list; records the order of flushes.
class QueueView : public AvView {
public:
    QueueView(AgentId agent, uint32_t type, std::vector<AgentId>* flushed) : AvView(0, 1), m_flushed(flushed) {
        m_agent = agent;
        m_type = type;
    }
    // Does nothing, so actions leave the queue through a flush or an explicit finish and not
    // through ordinary updating.
    void Update(float) override {}
    void Flush() override {
        m_flushed->push_back(m_agent);
        for (AvActionChar* a = AvActionGlobalHead(); a;) {
            // Finishing takes the action off the list, so its successor has to be fetched first.
            AvActionChar* next = AvActionGlobalNext(a);
            if (a->agent == m_agent)
                AvActionFinish(a);
            a = next;
        }
    }
    std::vector<AgentId>* m_flushed;
};

// Lists the agent of each queued action from the head on. Agent 0 stands for an action that
// belongs to no view, like the one queued below.
std::vector<AgentId> Queued() {
    std::vector<AgentId> agents;
    for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        agents.push_back(a->agent);
    return agents;
}

}  // namespace

TEST_F(AvManagerTest, AStalledActionListIsLoggedAndFlushedOnce) {
    LogCapture log;
    // The age of an action is measured on the trigger clock. Starting it afresh makes the steps
    // below add up to known times.
    TriggerClockReset();
    std::vector<AgentId> flushed;
    // Registered in the order 3, 2, 1 while the flush is expected as 1, 3, so the result cannot
    // come from the order of registration.
    ManagerAddAgent(std::make_unique<QueueView>(3, AV_TYPE_CHAR, &flushed));
    ManagerAddAgent(std::make_unique<QueueView>(2, AV_TYPE_GADGET, &flushed));
    ManagerAddAgent(std::make_unique<QueueView>(1, AV_TYPE_CHAR, &flushed));
    AvActionQueue(3, 3);
    AvActionQueue(12, 0);
    AvActionQueue(3, 1);
    AvActionQueue(9, 2);
    // The clock reads 29, 31 and 31.5 seconds. At 31 the character views 1 and 3 are flushed and
    // the action of agent 0 is gone too. Gadget view 2 is not flushed, so its action stays and the
    // next update reports the queue again.
    struct Step {
        const char* what;
        float seconds;  // the clock's step before the frame
        bool logged;
        std::vector<AgentId> flushed, left;
    } steps[] = {
        {"29 seconds old, within the first half minute", 29, false, {}, {3, 0, 1, 2}},
        {"old, past the half minute", 2, true, {1, 3}, {2}},
        {"the gadget's action stays, 31 seconds old: again", 0.5f, true, {1, 3}, {2}},
    };
    for (const Step& step : steps) {
        s_logged.clear();
        flushed.clear();
        // The clock moves before the update, so the manager sees the actions at their new age.
        TriggerStep(step.seconds);
        ManagerUpdate(step.seconds);
        EXPECT_EQ(LogCapture::Has("2:Sequence queue congestion"), step.logged) << step.what;
        EXPECT_EQ(flushed, step.flushed) << step.what << ": character views in array order";
        EXPECT_EQ(Queued(), step.left) << step.what;
    }
    // Ends the gadget's leftover action. Otherwise its age would keep the queue stalled and spoil
    // the timing of the fresh action.
    AvActionFinish(AvActionGlobalHead());

    // Fresh actions are not stalled until 5 seconds have passed.
    AvActionQueue(3, 1);
    // The ages add up to 4.5, 4.9 and 5.1 seconds, so the third step is the first past the limit.
    // Its flush empties the list, which is why ten more seconds report nothing.
    struct Fresh {
        float seconds;
        bool logged;
    } fresh[] = {{4.5f, false}, {0.4f, false}, {0.2f, true}, {10, false}};
    for (const Fresh& f : fresh) {
        s_logged.clear();
        TriggerStep(f.seconds);
        ManagerUpdate(f.seconds);
        EXPECT_EQ(LogCapture::Has("2:Sequence queue congestion"), f.logged) << f.seconds;
    }
    EXPECT_TRUE(Queued().empty());

    // A view that goes runs its queued work first.
    AvActionQueue(3, 3);
    flushed.clear();
    // The view must be flushed while it still exists. Its action would otherwise stay in the
    // global list with no view to finish it.
    ManagerRemoveAgent(3);
    EXPECT_EQ(flushed, (std::vector<AgentId>{3}));
    EXPECT_TRUE(Queued().empty());
    AvActionQueue(5, 1);
    AvActionShutdown();
    EXPECT_TRUE(Queued().empty());
}

namespace {

// A view of a kind that stays where it is put and records its draws.
class KindView : public AvView {
public:
    KindView(AgentId agent, uint32_t type, float x, float y, float radius, std::vector<AgentId>* drawn)
        : AvView(0, 1), m_drawn(drawn) {
        m_agent = agent;
        m_type = type;
        m_position = {x, y, 0};
        // The manager takes this entry as the view's radius when it assigns cells and tests rays.
        m_size[1][0] = radius;
        m_size[1][1] = 100;
    }
    void Update(float) override {}
    // Adds no model, so the draw list stays empty and the records in m_drawn and m_hidden are what
    // the tests read.
    bool Animate(bool hidden, float, std::vector<HGrModel>*) override {
        m_drawn->push_back(m_agent);
        m_hidden = hidden;
        return true;
    }
    std::vector<AgentId>* m_drawn;
    // Starts true, so a false can come only from an Animate call that was told the view is in
    // range.
    bool m_hidden = true;
};

class AvManagerMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Giving the world's rectangle makes the manager build its partition, without which
        // rectangle searches find nothing and views are drawn hidden.
        const MathRect world = {0, 0, 16384, 16384};
        ManagerStartup(&world);
    }
    void TearDown() override { ManagerShutdown(); }
    KindView* Add(AgentId agent, uint32_t type, float x, float y, float radius = 20) {
        auto v = std::make_unique<KindView>(agent, type, x, y, radius, &m_drawn);
        // Taken before the move, since the unique_ptr is empty afterwards. The pointer is good
        // until the view is removed or the manager shuts down.
        KindView* raw = v.get();
        EXPECT_TRUE(ManagerAddAgent(std::move(v)));
        return raw;
    }
    static std::vector<AgentId> InRect(const MathRect& rect, uint32_t mask = 1) {
        std::vector<AgentId> out;
        ManagerEnumAgentsInRect(rect, mask, &out);
        // Sorting makes the result independent of the order in which cells are visited. Duplicates
        // are left in, so a view found through two of its cells would fail the comparison.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<AgentId> m_drawn;
};

}  // namespace

TEST_F(AvManagerMapTest, KindListsAndTheirFinders) {
    // The ids are registered as 4, 2, 3, 1, so the expected draw order 2, 1, 4, 3 matches neither
    // the ids nor the plain registration order.
    Add(4, AV_TYPE_ITEM, 1000, 1000);
    Add(2, AV_TYPE_CHAR, 1000, 1000);
    Add(3, AV_TYPE_GADGET, 1000, 1000);
    Add(1, AV_TYPE_CHAR, 1000, 1000);
    struct Case {
        AgentId agent;
        bool chr, gadget, item;
    } cases[] = {{1, true, false, false}, {2, true, false, false}, {3, false, true, false},
                 {4, false, false, true}, {9, false, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(ManagerFindCharView(c.agent) != nullptr, c.chr) << c.agent;
        EXPECT_EQ(ManagerFindGadgetView(c.agent) != nullptr, c.gadget) << c.agent;
        EXPECT_EQ(ManagerFindItemView(c.agent) != nullptr, c.item) << c.agent;
    }
    std::vector<HGrModel> draw;
    ManagerSetEyePoint({1000, 1000, 0});
    ManagerRender(0.1f, &draw);
    EXPECT_EQ(m_drawn, (std::vector<AgentId>{2, 1, 4, 3})) << "characters first, each kind in registration order";
    // Taking one view out of a kind must keep the rest of that kind in place and drawn.
    ManagerRemoveAgent(2);
    ManagerRemoveAgent(4);
    m_drawn.clear();
    ManagerRender(0.1f, &draw);
    EXPECT_EQ(m_drawn, (std::vector<AgentId>{1, 3}));
    EXPECT_TRUE(draw.empty());
}

TEST_F(AvManagerMapTest, RectanglesFindEachViewOnceWhereItNowIs) {
    Add(1, AV_TYPE_CHAR, 1000, 1000);
    Add(2, AV_TYPE_CHAR, 15000, 15000);
    // With radius 900 it covers 2100 to 3900 on both axes. It is filed in more than one cell yet
    // has to be reported once.
    KindView* wide = Add(3, AV_TYPE_GADGET, 3000, 3000, 900);  // spans several cells
    struct Case {
        MathRect rect;
        std::vector<AgentId> found;
    } cases[] = {
        {{900, 900, 1100, 1100}, {1}},
        {{0, 0, 4000, 4000}, {1, 3}},
        {{14000, 14000, 16384, 16384}, {2}},
        {{-500, -500, 16900, 16900}, {1, 2, 3}},
        {{20000, 20000, 30000, 30000}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InRect(c.rect), c.found) << c.rect.x0 << "," << c.rect.y0;
    // The views carry filter bit 1, so mask 2 finds none of them in a rectangle that holds two.
    EXPECT_TRUE(InRect({0, 0, 4000, 4000}, 2).empty()) << "by the mask";

    // Writing the position moves the view itself. Its cells follow in the next ManagerUpdate,
    // which must also take it out of the old ones.
    wide->m_position = {15000, 1000, 0};
    ManagerUpdate(0.1f);
    EXPECT_EQ(InRect({0, 0, 4000, 4000}), (std::vector<AgentId>{1})) << "moved with the frame";
    EXPECT_EQ(InRect({14000, 0, 16384, 2000}), (std::vector<AgentId>{3}));
    ManagerRemoveAgent(1);
    EXPECT_TRUE(InRect({900, 900, 1100, 1100}).empty()) << "removed";
}

TEST_F(AvManagerMapTest, ViewsWithoutASizeStillHaveTheirCell) {
    // A view whose model has not arrived has radius 0; it still stands
    // somewhere, so rectangles and the draw must find it.
    KindView* bare = Add(1, AV_TYPE_ITEM, 1000, 1000, 0);
    EXPECT_EQ(InRect({900, 900, 1100, 1100}), (std::vector<AgentId>{1}));
    EXPECT_TRUE(InRect({2000, 2000, 3000, 3000}).empty());
    std::vector<HGrModel> draw;
    ManagerSetEyePoint({1000, 1000, -300});
    ManagerRender(0.1f, &draw);
    EXPECT_FALSE(bare->m_hidden);
    // A view of radius 0 has to be refiled like the others, leaving its old cell and entering the
    // new one.
    bare->m_position = {5000, 5000, 0};
    ManagerUpdate(0.1f);
    EXPECT_TRUE(InRect({900, 900, 1100, 1100}).empty()) << "moved with the frame";
    EXPECT_EQ(InRect({4900, 4900, 5100, 5100}), (std::vector<AgentId>{1}));
}

TEST_F(AvManagerMapTest, ViewsFarFromTheEyeAnimateHidden) {
    KindView* near = Add(1, AV_TYPE_CHAR, 1000, 1000);
    // 3500 units from the eye to the side, which is still within range. The view at (15000, 15000)
    // is almost 19800 away.
    KindView* edge = Add(2, AV_TYPE_GADGET, 4500, 1000);
    KindView* far = Add(3, AV_TYPE_CHAR, 15000, 15000);
    std::vector<HGrModel> draw;
    ManagerSetEyePoint({1000, 1000, -300});
    ManagerRender(0.1f, &draw);
    EXPECT_FALSE(near->m_hidden);
    EXPECT_FALSE(edge->m_hidden);
    EXPECT_TRUE(far->m_hidden);
    // Moving the eye to the far corner swaps the two characters, so visibility must be worked out
    // afresh for this frame.
    ManagerSetEyePoint({15000, 15000, -300});
    ManagerRender(0.1f, &draw);
    EXPECT_TRUE(near->m_hidden) << "last frame's stamps do not count";
    EXPECT_FALSE(far->m_hidden);

    // 4960 from the eye, still fading in, just inside a cell (768 units,
    // rows from the top) whose centre lies 5497 away, beyond the 7 cells of
    // range.
    KindView* fading = Add(4, AV_TYPE_GADGET, 3845, 4100, 3);
    // In x, 3845 is just inside cell 5, whose centre is 4224. From the top, 16384 - 4100 = 12284
    // is just inside row 15, whose centre is y 4480. That centre is 3894 and 3880 from the eye,
    // 5497 in all, against a range of 7 * 768 = 5376. Judging by the centre alone would hide a
    // view that is itself near enough.
    ManagerSetEyePoint({330, 600, 0});
    ManagerRender(0.1f, &draw);
    EXPECT_FALSE(fading->m_hidden);
    EXPECT_TRUE(far->m_hidden);
}

// Starts and stops the manager itself, because the map fixture would supply a world rectangle. The
// view registers as usual, but a rectangle around its position finds nothing.
TEST(AvManagerNoMapTest, WithoutAPartitionNothingIsFoundAndAllIsHidden) {
    ManagerStartup();
    std::vector<AgentId> drawn;
    auto v = std::make_unique<KindView>(1, AV_TYPE_CHAR, 10, 10, 20, &drawn);
    KindView* raw = v.get();
    ASSERT_TRUE(ManagerAddAgent(std::move(v)));
    std::vector<AgentId> out;
    ManagerEnumAgentsInRect({0, 0, 100, 100}, 1, &out);
    EXPECT_TRUE(out.empty());
    std::vector<HGrModel> draw;
    ManagerRender(0.1f, &draw);
    EXPECT_TRUE(raw->m_hidden);
    ManagerShutdown();
}

TEST_F(AvManagerMapTest, PicksBeyondTheNearLimitAndKeepsTheCursorHighlight) {
    KindView* close = Add(1, AV_TYPE_CHAR, 300, 1000);
    KindView* a = Add(2, AV_TYPE_CHAR, 1000, 1000);
    KindView* b = Add(3, AV_TYPE_GADGET, 2000, 1000);
    Add(4, AV_TYPE_CHAR, 15000, 1000);  // not drawn: far from the eye
    std::vector<HGrModel> draw;
    ManagerSetEyePoint({0, 1000, -50});
    ManagerRender(0.1f, &draw);
    const Coord3f east = {1, 0, 0};
    // With radius 20 the view at 1000 is met at about 980. A reach of 900 therefore ends short of
    // it, and a ray shifted 300 to the side passes it by.
    struct Case {
        const char* what;
        float y, reach;
        uint32_t mask;
        AvView* pick;
    } cases[] = {
        {"the first beyond 500 (no focus agent)", 1000, 5000, 1, a},
        {"the ground stops the ray first", 1000, 900, 1, nullptr},
        {"by the mask", 1000, 5000, 2, nullptr},
        {"off to the side", 1300, 5000, 1, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagerPickRay(c.mask, {0, c.y, -50}, east, c.reach), c.pick) << c.what;
    ManagerSetFocusAgent(1);  // 300 away: near limit 270, the hit at 280 lies beyond
    // With a focus agent the near limit is nine tenths of its distance: 270 for 300 units and 1800
    // for 2000. Without one it is 500, which is why this view was passed over before.
    EXPECT_EQ(ManagerPickRay(1, {0, 1000, -50}, east, 5000), close);
    ManagerSetFocusAgent(0);

    // The removed view must also drop out of what the last render left for picking, as no new
    // frame is drawn before the next ray.
    ManagerRemoveAgent(2);
    EXPECT_EQ(ManagerPickRay(1, {0, 1000, -50}, east, 5000), b) << "the next one along";
    ManagerSetFocusAgent(3);  // 2000 away: near limit 1800
    EXPECT_EQ(ManagerPickRay(1, {0, 1000, -50}, east, 5000), b) << "the focus view itself lies beyond 1800";
    ManagerSetFocusAgent(0);

    // Highlight: starts within 0.025 of the distance (plus the radius),
    // kept up to 0.125. At 2000 units: 70 to start, 270 to keep.
    struct Hover {
        float offset;
        bool under;
    } hovers[] = {{300, false}, {100, false}, {60, true}, {200, true}, {300, false}, {200, false}};
    // The highlight is a side effect of the pick and depends on the previous one, so the order
    // matters. An offset of 200 keeps a highlight that 60 started, but cannot start one after 300
    // has ended it.
    for (const Hover& h : hovers) {
        ManagerPickRay(1, {0, 1000 + h.offset, -50}, east, 5000);
        EXPECT_EQ((b->m_flags & AV_VIEW_UNDER_CURSOR) != 0, h.under) << h.offset;
    }
    ManagerPickRay(1, {0, 1000, -50}, east, 5000);
    EXPECT_TRUE(b->m_flags & AV_VIEW_UNDER_CURSOR);
    // The flag is still set at this point. The next pick takes it off, although the ray goes
    // straight through the view.
    ManagerSuspend();
    ManagerPickRay(1, {0, 1000, -50}, east, 5000);
    EXPECT_FALSE(b->m_flags & AV_VIEW_UNDER_CURSOR) << "suspended views lose it";
    ManagerResume();
}

TEST_F(AvManagerMapTest, APickAfterShutdownReachesNoGoneView) {
    KindView* a = Add(1, AV_TYPE_CHAR, 1000, 1000);
    std::vector<HGrModel> draw;
    ManagerSetEyePoint({0, 1000, -50});
    ManagerRender(0.1f, &draw);
    const Coord3f east = {1, 0, 0};
    ManagerPickRay(1, {0, 1000, -50}, east, 5000);
    // Confirms that the manager holds a view as the one under the cursor. Without that, the pick
    // after the shutdown would prove nothing.
    ASSERT_TRUE(a->m_flags & AV_VIEW_UNDER_CURSOR);
    ManagerShutdown();  // frees the view that was under the cursor
    EXPECT_EQ(ManagerPickRay(1, {0, 1000, -50}, east, 5000), nullptr);
}

namespace {

// A view that draws one graphics model of its own.
class DrawingView : public AvView {
public:
    DrawingView(AgentId agent, uint32_t type, HGrModel model) : AvView(0, 1), m_model(model) {
        m_agent = agent;
        m_type = type;
        m_position = {1000, 1000, 0};
    }
    void Update(float) override {}
    bool Animate(bool, float, std::vector<HGrModel>* models) override {
        // The draw list receives a duplicate, so whoever takes the list closes its entries and the
        // view's own handle stays open for the next frame.
        models->push_back((HGrModel)HandleDuplicate(m_model));
        return true;
    }
    HGrModel m_model;
};

}  // namespace

TEST_F(AvManagerMapTest, CharacterModelsTakeTheFramesFrustumAndTheBackBufferAfterThem) {
    // Declared before the device that writes to it, so it is still there when the device is closed
    // at the end of the test.
    RecBackend rec;
    HGrDevice device = AvTestCreateDevice(rec);
    ASSERT_TRUE(device);
    std::vector<void*> handles;
    auto makeModel = [&] {
        const float v[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
        const uint16_t indices[3] = {0, 1, 2};
        HGrGeoset g = GrGeosetCreate(3, GR_FVF_POSITION, v, 3, indices, 0);
        HGrTexture t = GrTextureCreateSolid(0xFFFFFFFF);
        const uint32_t op = GR_TEXOP_LOAD;
        HGrMaterial m = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 1);
        HGrModel model = GrModelCreate(1, &g, &m, nullptr, nullptr);
        // Stored as texture, geoset, material, model, so that closing them from the back releases
        // a model before the parts it was built from.
        handles.insert(handles.end(), {t, g, m, model});
        return model;
    };
    HGrModel charModel = makeModel(), gadgetModel = makeModel();
    // Flushes first, because commands still buffered in the device have not reached the recorder.
    // Clearing afterwards makes each call count what came since the one before.
    auto renderTargetResets = [&] {
        GrDeviceFlushCommands(device);
        size_t n = 0;
        for (const RecRecord& r : rec.Records())
            n += r.type == DDI_CMD_RENDER_TARGET;
        rec.Clear();
        return n;
    };
    ManagerSetEyePoint({1000, 1000, -300});
    std::vector<HGrModel> draw;

    ManagerAddAgent(std::make_unique<DrawingView>(2, AV_TYPE_GADGET, gadgetModel));
    // The count is thrown away. The call is there to drop what creating the models recorded.
    renderTargetResets();
    ManagerRender(0.1f, &draw);
    EXPECT_EQ(renderTargetResets(), 0u) << "no character drew";
    ManagerAddAgent(std::make_unique<DrawingView>(1, AV_TYPE_CHAR, charModel));
    ManagerRender(0.1f, &draw);
    EXPECT_EQ(renderTargetResets(), 1u) << "after the characters";
    // The list is added to and not cleared by a render: one model from the first frame and two
    // from the second make 3.
    EXPECT_EQ(draw.size(), 3u);
    EXPECT_NE(IGrModelFromHandle(charModel)->m_frustum, nullptr) << "the character's model is culled by the frame's";
    EXPECT_EQ(IGrModelFromHandle(gadgetModel)->m_frustum, nullptr) << "other views' models keep their own";

    // These are the duplicates pushed by the views. The originals are closed further down through
    // `handles`.
    for (HGrModel h : draw)
        HandleClose(h);
    ManagerShutdown();  // the views' models go before the device
    for (size_t i = handles.size(); i-- > 0;)
        HandleClose(handles[i]);
    HandleClose(device);
}
