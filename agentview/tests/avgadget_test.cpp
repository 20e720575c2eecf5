#include "agentview/avgadget.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "agentview/avaction.h"
#include "agentview/avitem.h"
#include "agentview/tests/avtestobjects.h"
#include "const/constgame.h"
#include "tests/support/testlog.h"

namespace av_gadget_test {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr uint32_t kEffect = 143;

std::vector<uintptr_t> s_ran;

uint32_t WorldImpacts() {
    uint32_t n = 0;
    for (AvActionChar* a = AvActionGlobalHead(); a; a = AvActionGlobalNext(a))
        n += !a->agent && a->code == GADGET_ACTION_IMPACT;
    return n;
}

uint32_t PendingOfType(const AvGadgetView* v, uint32_t type) {
    uint32_t n = 0;
    for (const AvTrigger* t : v->Triggers())
        n += !t->m_fired && t->m_type == type;
    return n;
}

class AvGadgetTest : public AvObjectsTest {
protected:
    void SetUp() override {
        AvObjectsTest::SetUp();
        if (HasFatalFailure())
            return;
        Put(ConstEffectGet(kEffect)[1], "item.mdl");
        s_ran.clear();
    }
    // Gadget `agent` of the gadget id at (1000, 1000), after a first frame.
    AvGadgetView* Make(AgentId agent, uint32_t gadgetId) {
        Agent(agent, kDefGadget);
        AvGadgetCreate(agent, gadgetId);
        Frame();
        return Gadget(agent);
    }
};

TEST_F(AvGadgetTest, TheGameModulesCallsReachTheirOperations) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_type, AV_TYPE_GADGET);
    EXPECT_EQ(ManagerFindAgent(10), v);
    EXPECT_EQ(ManagerFindItemView(10), nullptr);

    // The flags word with bit 0x1 opens (a trigger at the execute point),
    // without it closes.
    AvGadgetSetFlagsOn(10, 0x1);
    EXPECT_TRUE(v->m_flags & GADGET_VIEW_OPEN);
    EXPECT_EQ(PendingOfType(v, GADGET_TRIGGER_OPENED), 1u);
    AvGadgetSetFlagsOff(10, 0);
    EXPECT_FALSE(v->m_flags & GADGET_VIEW_OPEN);
    // Flag 0x20: unselectable.
    AvGadgetSetFlag20(10, 1);
    EXPECT_TRUE(v->m_flags & GADGET_VIEW_DISABLED);
    AvGadgetSetFlag20(10, 0);
    EXPECT_FALSE(v->m_flags & GADGET_VIEW_DISABLED);
    // The refresh plays the launch, whose execute point the launches wait on.
    AvGadgetRefresh(10);
    EXPECT_EQ(PendingOfType(v, GADGET_TRIGGER_LAUNCH), 1u);
    AvGadgetActionAtPoint(10, {1300, 1000, 0, 0}, 0.5f, kEffect, 77);
    EXPECT_EQ(v->PendingActions(), 1u);
    EXPECT_EQ(PendingOfType(v, GADGET_TRIGGER_LAUNCH), 1u) << "behind the launch's trigger";
    // The values are the impact, which the world character waits on too.
    AvGadgetSetValues(10, 77, 5);
    EXPECT_EQ(v->PendingActions(), 2u);
    EXPECT_EQ(WorldImpacts(), 1u);
    // The value is a colour, the team a party: neither has a texture to
    // colour on this model, and the view stays.
    AvGadgetSetValue(10, 3);
    s_parties[4] = {2, nullptr};
    AvGadgetSetTeam(10, 4);
    EXPECT_EQ(Gadget(10), v);
    EXPECT_EQ(AvGadgetGetValue(10), 0x2u) << "the record's second word";
    // Destruction lets the world character go on.
    AvGadgetDestroy(10);
    EXPECT_EQ(Gadget(10), nullptr);
    EXPECT_EQ(WorldImpacts(), 0u);
}

TEST_F(AvGadgetTest, CreationTakesTheRecordsModelAndScale) {
    // The server's record may name no file: a view without a model.
    s_gadgetRecords[4] = {0, 0x2, 100};
    s_gadgetRecords[5] = {0xFFFFFFFF, 0x2, 100};
    const struct {
        uint32_t gadgetId;
        bool made;
        float scale;
        bool model;
    } cases[] = {
        {1, true, 1.0f, true},
        {2, true, 1.5f, true},
        {9, false, 0, false},  // the gadget client does not hold it
        {4, true, 1.0f, false},
        {5, true, 1.0f, false},
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        LogCapture log;
        AvGadgetView* v = Make(agent, c.gadgetId);
        ASSERT_EQ(v != nullptr, c.made) << c.gadgetId;
        if (v && !c.model) {
            EXPECT_FALSE(v->m_model) << c.gadgetId;
            EXPECT_TRUE(log.Has("1:Gadget " + std::to_string(agent) + ": model file " +
                                std::to_string(s_gadgetRecords[c.gadgetId].modelFile) + " names no file, no model"));
            // What the server asks of it later finds no model and no crash.
            AvGadgetOpen(agent, 0);
            AvGadgetLaunch(agent);
            AvGadgetSetColor(agent, 1);
            Frame();
        } else if (v) {
            EXPECT_FLOAT_EQ(v->m_scale, c.scale);
            ASSERT_TRUE(v->m_model);
            EXPECT_TRUE(ModelIsLoaded(v->m_model));
            EXPECT_FALSE(v->m_flags & (GADGET_VIEW_OPEN | GADGET_VIEW_DISABLED));
        } else {
            EXPECT_TRUE(log.Has("1:Agent view: gadget " + std::to_string(agent) + " of unknown gadget id 9 has no view"));
        }
        ++agent;
    }
    // No engine agent: no view.
    AvGadgetCreate(50, 1);
    EXPECT_EQ(ManagerFindAgent(50), nullptr);
    // An item view kept for its pick-up gives the id over.
    Agent(60, kDefItem);
    s_itemRecords[5] = {0, kItemModel, 0, 0, 0};
    AvItemCreate(60, 5);
    ASSERT_NE(Item(60), nullptr);
    LogCapture log;
    AvGadgetCreate(60, 1);
    EXPECT_NE(Gadget(60), nullptr);
    EXPECT_TRUE(log.Has("2:Agentview type 1024 replaced by gadget"));
}

TEST_F(AvGadgetTest, LaunchesFlyAtTheExecutePointOrAtOnceWithoutOne) {
    const struct {
        uint32_t gadgetId;
        bool logged;
        uint32_t firstFlightMs;  // when the projectile is seen flying
    } cases[] = {
        {1, false, 300},  // the launch's execute point, half of 0.6 s
        {2, true, 100},   // no launch sequence: at once, logged
    };
    AgentId agent = 10;
    for (const auto& c : cases) {
        LogCapture log;
        ProjShutdown();
        AvGadgetView* v = Make(agent, c.gadgetId);
        ASSERT_NE(v, nullptr);
        AvGadgetLaunch(agent);
        AvGadgetActAtPoint(agent, {1400, 1000, 0, 0}, 0.5f, kEffect, 7);
        EXPECT_EQ(log.Has("2:Gadget lacks launch animation"), c.logged);
        EXPECT_EQ(log.Has("2:Gadget launch animation lacks execute trigger"), c.logged);
        uint32_t ms = 0;
        while (!ProjActiveCount() && ms < 2000) {
            Frame();
            ms += 100;
        }
        EXPECT_EQ(ms, c.firstFlightMs) << c.gadgetId;
        // The server's impact comes while it flies; the world's effects
        // queued after it wait for the arrival.
        AvGadgetAct(agent, 7, 0);
        WorldQueueCallback([](uintptr_t p) { s_ran.push_back(p); }, agent);
        EXPECT_EQ(v->PendingActions(), 1u) << "the impact waits for the flight";
        EXPECT_EQ(WorldImpacts(), 1u);
        EXPECT_TRUE(s_ran.empty()) << "what the world queued after the impact waits";
        for (int i = 0; i < 6; ++i)
            Frame();
        EXPECT_EQ(v->PendingActions(), 0u);
        EXPECT_EQ(WorldImpacts(), 0u);
        EXPECT_EQ(s_ran, std::vector<uintptr_t>{agent});
        s_ran.clear();
        AvGadgetDestroy(agent++);
    }
}

TEST_F(AvGadgetTest, EveryLaunchBehindOneTriggerFlies) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    ProjShutdown();
    AvGadgetLaunch(10);
    AvGadgetActAtPoint(10, {1400, 1000, 0, 0}, 0.5f, kEffect, 1);
    AvGadgetActAtPoint(10, {1000, 1400, 0, 0}, 0.5f, kEffect, 2);
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(ProjActiveCount(), 2u);
    EXPECT_EQ(v->PendingActions(), 0u);
}

// A volley: each impact waits for its own projectile's arrival.
TEST_F(AvGadgetTest, EachImpactWaitsForItsOwnFlight) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    AvGadgetActAtPoint(10, {1400, 1000, 0, 0}, 0.3f, kEffect, 1);
    AvGadgetActAtPoint(10, {1000, 1400, 0, 0}, 1.0f, kEffect, 2);
    Frame();
    ASSERT_EQ(v->PendingActions(), 0u) << "both flying";
    AvGadgetAct(10, 2, 0);
    AvGadgetAct(10, 1, 0);
    EXPECT_EQ(WorldImpacts(), 2u);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(WorldImpacts(), 1u) << "the first has landed, the second flies on";
    EXPECT_EQ(v->PendingActions(), 1u);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(WorldImpacts(), 0u);
    EXPECT_EQ(v->PendingActions(), 0u);
}

TEST_F(AvGadgetTest, UntrustedLaunchesAndViewlessCallsAreDropped) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    const struct {
        float x, y, seconds;
    } refused[] = {{kNaN, 1000, 0.5f}, {1000, kInf, 0.5f}, {1400, 1000, kNaN}, {1400, 1000, -kInf}};
    for (const auto& c : refused) {
        LogCapture log;
        AvGadgetActAtPoint(10, {c.x, c.y, 0, 0}, c.seconds, kEffect, 3);
        EXPECT_EQ(v->PendingActions(), 0u);
        EXPECT_TRUE(log.Has("1:Agent view: gadget 10 launch to a point or in a time that is not finite, refused"));
    }
    // An effect beyond the table flies nothing, and the rest goes on.
    ProjShutdown();
    AvGadgetActAtPoint(10, {1400, 1000, 0, 0}, 0.5f, EFFECTS, 3);
    Frame();
    EXPECT_EQ(ProjActiveCount(), 0u);
    EXPECT_EQ(v->PendingActions(), 0u);

    // The server names agents without a gadget view (none, a character, one
    // never made): logged, nothing happens.
    Agent(20, kDefChar);
    ASSERT_TRUE(AvCharCreate(20, 5));
    for (AgentId agent : {20u, 21u, 0u}) {
        LogCapture log;
        AvGadgetSetFlagsOn(agent, 1);
        AvGadgetSetFlagsOff(agent, 0);
        AvGadgetSetValue(agent, 2);
        AvGadgetSetTeam(agent, 4);
        AvGadgetSetFlag20(agent, 1);
        AvGadgetDestroy(agent);
        AvGadgetRefresh(agent);
        AvGadgetActionAtPoint(agent, {1400, 1000, 0, 0}, 0.5f, kEffect, 3);
        AvGadgetSetValues(agent, 3, 0);
        EXPECT_EQ(AvGadgetGetValue(agent), 0u);
        EXPECT_EQ(s_logged.size(), 7u) << agent;
        EXPECT_EQ(WorldImpacts(), 0u);
    }
    EXPECT_NE(ManagerFindCharView(20), nullptr);
    // A party the game does not have.
    LogCapture log;
    AvGadgetSetTeam(10, 99);
    EXPECT_TRUE(log.Has("1:Agent view: gadget 10 of party 99 that the game does not have, dropped"));
    EXPECT_EQ(Gadget(10), v);
}

TEST_F(AvGadgetTest, FiltersTakeSelectableGadgetsThatAreNotDisabled) {
    AvGadgetView* selectable2 = Make(10, 1);  // record flag 0x2
    AvGadgetView* selectable4 = Make(11, 2);  // 0x4
    AvGadgetView* plain = Make(12, 3);        // neither
    ASSERT_TRUE(selectable2 && selectable4 && plain);
    const struct {
        AvGadgetView* view;
        uint32_t mask;
        bool disabled;
        bool matches;
    } cases[] = {
        {selectable2, 0x200, false, true},   {selectable4, 0x200, false, true},
        {plain, 0x200, false, false},        {selectable2, 0x200, true, false},
        {selectable4, 0x301FE80, true, false}, {selectable2, 0x301FE80, false, true},
        {selectable2, 0x400, false, false},  {selectable2, 219, false, false},
    };
    for (const auto& c : cases) {
        c.view->SetSelected(true);
        AvGadgetSetUnselectable(c.view->m_agent, c.disabled);
        if (c.disabled) {
            EXPECT_FALSE(c.view->m_flags & AV_VIEW_SELECTED) << "disabling ends the selection";
        }
        float preference = 1;
        EXPECT_EQ(c.view->MatchesFilter(c.mask, &preference) != 0, c.matches) << c.view->m_agent << " " << c.mask;
        EXPECT_EQ(preference, 0.0f);
        c.view->SetSelected(false);
    }
}

TEST_F(AvGadgetTest, OpeningRevealsEveryHeldItemAtTheExecutePoint) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    s_itemRecords[100] = {7, kItemModel, 0, 0, 0};
    s_itemRecords[101] = {10, kItemModel, 0, 0, 0};
    // Announced before their views: the views start hidden.
    for (AgentId item : {20u, 21u}) {
        Agent(item, kDefItem, 1000 + 10.0f * (float)item, 1000);
        AvAgentItemEvent(item, 10);
    }
    AvItemCreate(20, 100);
    AvItemCreate(21, 101);
    ASSERT_TRUE(Item(20) && Item(21));
    Frame();
    for (AgentId item : {20u, 21u}) {
        EXPECT_FALSE(Item(item)->m_flags & ITEM_VIEW_SHOWN);
    }
    EXPECT_EQ(Heard(91604) + Heard(91619), 0u);
    AvGadgetOpen(10, 0);
    // The execute point is half the 0.8 s sequence.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_FALSE(Item(20)->m_flags & ITEM_VIEW_SHOWN);
    Frame();
    for (AgentId item : {20u, 21u}) {
        EXPECT_TRUE(Item(item)->m_flags & ITEM_VIEW_SHOWN) << item;
        EXPECT_TRUE(Item(item)->m_dropModel) << "falling back";
    }
    EXPECT_EQ(ItemViewHeldCount(), 0u);
    // Landed: the glow and each type's drop sound.
    for (int i = 0; i < 6; ++i)
        Frame();
    for (AgentId item : {20u, 21u}) {
        EXPECT_FALSE(Item(item)->m_dropModel);
        EXPECT_TRUE(Item(item)->m_glowModel);
    }
    EXPECT_EQ(Heard(91604), 1u);
    EXPECT_EQ(Heard(91619), 1u);
    // Opened again: nothing left to reveal.
    AvGadgetClose(10, 0);
    AvGadgetOpen(10, 0);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Heard(91604), 1u);
}

TEST_F(AvGadgetTest, NameAndColours) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    uintptr_t name[5], subtitle[5];
    std::fill(std::begin(subtitle), std::end(subtitle), 9);
    v->GetNameText(name, subtitle);
    ASSERT_NE(name[0], 0u);
    EXPECT_EQ(std::u16string((const char16_t*)name[0]), u"Chest");
    EXPECT_EQ(name[2], 0xFFFFFF00u);
    EXPECT_EQ(name[3], 0xC0FFFF00u);
    EXPECT_EQ(subtitle[0], 0u) << "no second line";
    uint32_t colour[2];
    v->GetNameColor(true, colour);
    EXPECT_EQ(colour[0], 0xFF00FF00u);
    EXPECT_EQ(colour[1], 1u);
    v->GetNameColor(false, colour);
    EXPECT_EQ(colour[0], 0x6000FF00u);
}

TEST_F(AvGadgetTest, AFlushLetsTheWorldCharacterGoOn) {
    AvGadgetView* v = Make(10, 1);
    ASSERT_NE(v, nullptr);
    AvGadgetLaunch(10);
    AvGadgetActAtPoint(10, {1400, 1000, 0, 0}, 0.5f, kEffect, 4);
    for (int i = 0; i < 4; ++i)
        Frame();
    AvGadgetAct(10, 4, 0);
    EXPECT_EQ(WorldImpacts(), 1u);
    WorldQueueCallback([](uintptr_t p) { s_ran.push_back(p); }, 1);
    v->Flush();
    EXPECT_EQ(v->PendingActions(), 0u);
    EXPECT_TRUE(v->Triggers().empty());
    EXPECT_EQ(WorldImpacts(), 0u);
    EXPECT_EQ(s_ran, std::vector<uintptr_t>{1});
}

}  // namespace av_gadget_test
