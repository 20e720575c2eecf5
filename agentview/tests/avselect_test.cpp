#include "agentview/avselect.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "agentview/avchardata.h"
#include "agentview/avfacade.h"
#include "agentview/avghost.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/avselectmarker.h"
#include "agentview/avtarget.h"
#include "agentview/avtrigger.h"
#include "agentview/avview.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestarchive.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "tests/support/testrecord.h"

namespace {

// A character, gadget or item at a place, answering the filter as a
// character view does from its allegiance and death.
class PlacedView : public AvView {
public:
    PlacedView(AgentId agent, uint32_t type, uint32_t allegiance, float x, float y, bool dead = false)
        : AvView(agent, type), m_allegiance(allegiance), m_dead(dead) {
        m_type = type;
        m_position = {x, y, 0};
        m_size[1][0] = 25;
    }
    uint32_t MatchesFilter(uint32_t mask, float* out) override {
        *out = 0;
        if (m_type != AV_TYPE_CHAR)
            return (mask & m_type) != 0;
        return AvCharMatchesFilter({0x8, false, 0, m_allegiance, m_dead, false, 0}, mask, out);
    }
    uint32_t m_allegiance;
    bool m_dead;
};

struct SelTold {
    AgentId shown, secondary;
};
std::vector<SelTold> s_selTold;
std::vector<std::vector<uint32_t>> s_selHeard;
std::map<AgentId, uint32_t> s_selAllegiance;
std::map<AgentId, uint32_t> s_selCharFlags;
uint32_t s_selMapKind;

void SelListen(uint32_t msg, uintptr_t first, uintptr_t) {
    if (msg != AV_MSG_SELECTION)
        return;
    const auto* w = reinterpret_cast<const uint32_t*>(first);
    s_selHeard.emplace_back(w, w + AV_SELECTION_WORDS);
}

class SelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_archive = AvTestOpenArchive();
        ASSERT_TRUE(m_archive);
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        ASSERT_TRUE(AvTestOpenWorld());
        const MathRect world = {0, 0, 16384, 16384};
        ManagerStartup(&world);
        ManagerSetReferencePosition({1000, 1000, 0});
        s_selTold.clear();
        s_selHeard.clear();
        s_selAllegiance.clear();
        s_selCharFlags.clear();
        s_selMapKind = AV_MAP_GAME;
        AvSetBroadcast(SelListen);
        SelectSetSource({[](AgentId a) { return s_selAllegiance[a]; }, [](AgentId a) { return s_selCharFlags[a]; },
                         [](AgentId shown, AgentId secondary) { s_selTold.push_back({shown, secondary}); }});
        AvMapSetSource({[] { return s_selMapKind; }, nullptr});
        AvMapStartup();
        SelectStartup();
        SelectSetViewDirection(0, 1);
    }
    void TearDown() override {
        SelectShutdown();
        GhostShutdown();
        AvMapShutdown();
        AvMapSetSource({});
        SelectSetSource({});
        AvSetBroadcast(nullptr);
        ManagerShutdown();
        AgentRemoveAll(1);
        MapUnload();
        PathTestMapReset();
        SelectMarkerShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        AvTestCloseArchive(m_archive);
    }
    PlacedView* Add(AgentId agent, uint32_t type, uint32_t allegiance, float x, float y, bool dead = false) {
        if (!AgentIsValid(agent))
            AvTestCreateAgent(agent, x, y);
        auto v = std::make_unique<PlacedView>(agent, type, allegiance, x, y, dead);
        PlacedView* raw = v.get();
        EXPECT_TRUE(ManagerAddAgent(std::move(v)));
        if (type == AV_TYPE_CHAR)
            s_selAllegiance[agent] = allegiance;
        return raw;
    }
    // An enemy character at a distance and angle (degrees from the view
    // direction, +y) from the reference position.
    PlacedView* Enemy(AgentId agent, float distance, float degrees) {
        float a = degrees * 3.14159265f / 180.0f;
        return Add(agent, AV_TYPE_CHAR, 3, 1000 + distance * std::sin(a), 1000 + distance * std::cos(a));
    }
    static uint32_t Flags(AgentId agent) { return ManagerFindAgent(agent)->m_flags; }

    HArchive m_archive = nullptr;
    PropContext* m_context = nullptr;
};

TEST(SelectScoreTest, ScoresByNearnessDistanceAndFacing) {
    const float ahead[2] = {0, 1};
    struct Case {
        float distance, degrees, score;
    } cases[] = {
        // straight ahead: near 0.5, far 0.99328, facing 1
        {84, 0, 0.952733f},
        // behind: only the near terms
        {84, 180, 0.541667f},
        {1000, 0, 0.766667f},
        // 30 degrees off: facing (2 (cos 30 - 0.5))^3
        {1000, 30, 0.300845f},
        // at 60 degrees or more off and 168 or farther: nothing
        {168, 60.01f, 0.0f},
        {500, 90, 0.0f},
        {168, 180, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " at " << c.degrees);
        float a = c.degrees * 3.14159265f / 180.0f;
        // The distance comes from the table square root (within about 0.4%),
        // the values here from exact arithmetic.
        EXPECT_NEAR(SelectEnemyScore(c.distance * std::sin(a), c.distance * std::cos(a), ahead), c.score, 1e-2f);
    }
}

// The target keys: what the cycle finds becomes the manual selection, and
// finding nothing clears it.
TEST_F(SelectTest, TargetCycleRowsSetTheManualSelection) {
    Add(1, AV_TYPE_CHAR, 1, 1000, 1000);  // the focus, facing east
    ManagerSetFocusAgent(1);
    Add(2, AV_TYPE_GADGET, 0, 1100, 1000);
    Add(3, AV_TYPE_GADGET, 0, 900, 1000);
    struct Step {
        const char* what;
        AgentId (*row)(uint32_t);
        AgentId found;
    } steps[] = {
        {"nearest: ahead", AvSelectNearestTarget, 2},
        {"next: behind", AvSelectNextTarget, 3},
        {"previous", AvSelectPrevTarget, 2},
        {"next", AvSelectNextTarget, 3},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.row(AV_TYPE_GADGET), s.found) << s.what;
        EXPECT_EQ(AvSelectGetManualAgent(), s.found) << s.what;
    }
    ManagerSetFocusAgent(0);
    EXPECT_EQ(AvSelectNextTarget(AV_TYPE_GADGET), 0u);
    EXPECT_EQ(AvSelectGetManualAgent(), 0u) << "nothing found clears it";
    ManagerSetFocusAgent(1);
    EXPECT_EQ(AvSelectNearestTarget(AV_TYPE_GADGET), 2u);
    SelectSetHover(3);
    AvSelectClear();
    EXPECT_EQ(AvSelectGetManualAgent(), 0u);
    EXPECT_EQ(AvSelectGetHoverAgent(), 0u);
    EXPECT_TRUE(TargetCycleVisited().empty());
}

TEST_F(SelectTest, SettingShowsTheTargetMarksTheSecondaryAndBroadcasts) {
    Add(2, AV_TYPE_CHAR, 3, 1100, 1000);  // enemy
    Add(3, AV_TYPE_CHAR, 1, 1000, 1100);  // ally
    Add(4, AV_TYPE_CHAR, 3, 1000, 1200);  // enemy
    struct Step {
        AgentId manual, autoAgent;
        std::vector<uint32_t> heard;  // empty: nothing
        AgentId selected, targeted;
        std::vector<AgentId> told;  // shown, secondary; empty: not told
    } steps[] = {
        {0, 2, {2, 1, 2, 1, 0, 0}, 2, 0, {2, 0}},
        {0, 2, {}, 2, 0, {}},  // the same: nothing
        // a non-enemy chosen by hand while an enemy is automatic: marked
        {3, 2, {3, 1, 2, 0, 3, 1}, 3, 2, {3, 2}},
        {3, 4, {3, 0, 4, 1, 3, 0}, 3, 4, {3, 4}},
        // an enemy chosen by hand removes the mark
        {2, 4, {2, 1, 4, 0, 2, 1}, 2, 0, {2, 0}},
        {4, 4, {4, 1, 4, 0, 4, 1}, 4, 0, {4, 0}},
        {0, 0, {0, 1, 0, 1, 0, 1}, 0, 0, {0, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.manual << " " << s.autoAgent);
        s_selHeard.clear();
        s_selTold.clear();
        SelectSet(s.manual, s.autoAgent);
        if (s.heard.empty()) {
            EXPECT_TRUE(s_selHeard.empty());
        } else {
            ASSERT_EQ(s_selHeard.size(), 1u);
            EXPECT_EQ(s_selHeard[0], s.heard);
        }
        for (AgentId a : {2u, 3u, 4u}) {
            EXPECT_EQ((Flags(a) & AV_VIEW_SELECTED) != 0, a == s.selected) << a;
            EXPECT_EQ((Flags(a) & AV_VIEW_TARGETED) != 0, a == s.targeted) << a;
            EXPECT_EQ(ManagerFindAgent(a)->m_marker != nullptr, a == s.selected) << a;
        }
        if (s.told.empty()) {
            EXPECT_TRUE(s_selTold.empty());
        } else {
            ASSERT_EQ(s_selTold.size(), 1u);
            EXPECT_EQ(s_selTold[0].shown, s.told[0]);
            EXPECT_EQ(s_selTold[0].secondary, s.told[1]);
        }
        EXPECT_EQ(AvSelectGetAgent(), s.manual ? s.manual : s.autoAgent);
    }
    // Agents without a view change nothing (they come from the interface
    // and the server).
    SelectSet(2, 0);
    s_selHeard.clear();
    SelectSet(99, 0);
    SelectSet(2, 0xFFFFFFFF);
    SelectSetHover(77);
    EXPECT_TRUE(s_selHeard.empty());
    EXPECT_EQ(AvSelectGetManualAgent(), 2u);
    EXPECT_EQ(AvSelectGetHoverAgent(), 0u);
    // Suspended: nothing is stored.
    ManagerSuspend();
    SelectSet(3, 0);
    EXPECT_EQ(AvSelectGetManualAgent(), 0u) << "suspension put the selection away";
    ManagerResume();
    EXPECT_EQ(AvSelectGetManualAgent(), 2u) << "and gave it back";
}

// The facade's setter is the manual choice: the automatic one stays, an
// agent without a view changes nothing, 0 gives the automatic one back.
TEST_F(SelectTest, TheFacadesSetterChoosesByHandAndKeepsTheAutomatic) {
    Add(2, AV_TYPE_CHAR, 3, 1100, 1000);
    Add(3, AV_TYPE_CHAR, 1, 1000, 1100);
    SelectSet(0, 2);
    struct Step {
        AgentId set, manual, selected;
    } steps[] = {{3, 3, 3}, {99, 3, 3}, {2, 2, 2}, {0, 0, 2}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.set);
        AvSelectSetAgent(st.set);
        EXPECT_EQ(AvSelectGetManualAgent(), st.manual);
        EXPECT_EQ(AvSelectGetAutoAgent(), 2u);
        EXPECT_EQ(AvSelectGetAgent(), st.selected);
    }
}

TEST_F(SelectTest, TheBestEnemyInFrontIsPickedEveryOtherStep) {
    SelectSetAutoEnemies(true);
    EXPECT_EQ(AvSelectGetAutoAgent(), 0u);
    Enemy(5, 1000, 30);
    Enemy(6, 84, 180);   // close behind
    Enemy(7, 1300, 0);   // beyond 1250
    Enemy(8, 400, 120);  // behind, beyond 168
    Add(9, AV_TYPE_CHAR, 3, 1000, 1700, true);  // dead
    Add(10, AV_TYPE_CHAR, 1, 1000, 1100);        // ally
    Add(11, AV_TYPE_GADGET, 0, 1000, 1050);
    EXPECT_EQ(SelectPickBestEnemy(), 6u);
    SelectStep(0.016f);
    EXPECT_EQ(AvSelectGetAutoAgent(), 6u);
    EXPECT_FLOAT_EQ(SelectGetStickiness(), 0.2f);
    ManagerRemoveAgent(6);
    EXPECT_EQ(AvSelectGetAutoAgent(), 0u) << "its view went";
    SelectStep(0.05f);
    EXPECT_EQ(AvSelectGetAutoAgent(), 0u) << "not re-evaluated on this step";
    EXPECT_FLOAT_EQ(SelectGetStickiness(), 0.15f);
    SelectStep(0.05f);
    EXPECT_EQ(AvSelectGetAutoAgent(), 5u);
    SelectStep(0.3f);
    EXPECT_EQ(SelectGetStickiness(), 0.0f) << "a step not shorter than what is left ends it";
    // Both settings off: the next evaluation clears the automatic selection.
    SelectSetAutoEnemies(false);
    EXPECT_EQ(AvSelectGetAutoAgent(), 0u);
}

TEST_F(SelectTest, TheAutomaticSelectionKeepsItsPlaceForAMoment) {
    // Equal scores: the first in enumeration order stays best.
    Enemy(3, 600, 0);
    Enemy(4, 600, 0);
    EXPECT_EQ(SelectPickBestEnemy(), 3u);
    SelectSetAutoEnemies(true);
    ASSERT_EQ(AvSelectGetAutoAgent(), 3u);
    ManagerRemoveAgent(4);
    // A newcomer scoring 1.05 times as much: kept while the bonus is above
    // that, lost once it has shrunk.
    float s3 = SelectEnemyScore(0, 600, std::array<float, 2>{0, 1}.data());
    float d = 600;
    while (SelectEnemyScore(0, d, std::array<float, 2>{0, 1}.data()) < s3 * 1.05f)
        d -= 0.5f;
    Enemy(6, d, 0);
    // Evaluated on the first, third and fifth step; the bonus is
    // 1 + stickiness / 0.2 x 0.1.
    struct Step {
        float seconds, stickinessAfter;
        AgentId pick, autoAfter;
    } steps[] = {{0.01f, 0.19f, 3, 3}, {0.05f, 0.14f, 3, 3}, {0.03f, 0.11f, 3, 3},
                 {0.03f, 0.08f, 6, 3}, {0.01f, 0.2f, 6, 6}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.stickinessAfter);
        SelectStep(s.seconds);
        EXPECT_NEAR(SelectGetStickiness(), s.stickinessAfter, 1e-6f);
        EXPECT_EQ(AvSelectGetAutoAgent(), s.autoAfter);
        EXPECT_EQ(SelectPickBestEnemy(), s.pick);
    }
    // The current one, later in order than a stronger newcomer, keeps its
    // place while the bonus covers the difference.
    float s6 = SelectEnemyScore(0, d, std::array<float, 2>{0, 1}.data());
    float d2 = d;
    while (SelectEnemyScore(0, d2, std::array<float, 2>{0, 1}.data()) < s6 * 1.08f)
        d2 -= 0.5f;
    Enemy(1, d2, 0);
    EXPECT_EQ(SelectPickBestEnemy(), 6u);
    SelectStep(0.3f);
    EXPECT_EQ(SelectPickBestEnemy(), 1u) << "without the bonus the stronger one wins";
}

TEST_F(SelectTest, TheNearestUsableAgentWhenNoEnemyIsPicked) {
    Add(2, AV_TYPE_GADGET, 0, 1150, 1000);
    Add(3, AV_TYPE_ITEM, 0, 1000, 1120);
    Add(4, AV_TYPE_CHAR, 6, 1000, 1110, true);  // dead
    Add(5, AV_TYPE_CHAR, 6, 1000, 1190);
    Add(6, AV_TYPE_ITEM, 0, 1000, 880);  // the same distance as 3, later
    Add(7, AV_TYPE_CHAR, 1, 1000, 1010);
    Add(8, AV_TYPE_GADGET, 0, 1000, 1201);  // beyond 200
    SelectSetAutoNearest(true);
    EXPECT_EQ(AvSelectGetAutoAgent(), 3u);
    ManagerRemoveAgent(3);
    SelectUpdateAuto();
    EXPECT_EQ(AvSelectGetAutoAgent(), 6u);
    // An enemy in view goes first.
    Enemy(9, 1000, 0);
    SelectSetAutoEnemies(true);
    EXPECT_EQ(AvSelectGetAutoAgent(), 9u);
}

TEST_F(SelectTest, ALeavingCharacterIsSelectedAgainWhenItComesBack) {
    Add(2, AV_TYPE_CHAR, 3, 1100, 1000);
    Add(3, AV_TYPE_GADGET, 0, 1000, 1100);
    SelectSetManual(2);
    ManagerRemoveAgent(2);
    EXPECT_EQ(AvSelectGetManualAgent(), 0u);
    EXPECT_EQ(SelectGetPendingAgent(), 2u);
    Add(2, AV_TYPE_CHAR, 3, 1100, 1000);
    SelectOnCharCreated(2);
    EXPECT_EQ(AvSelectGetManualAgent(), 2u);
    EXPECT_EQ(SelectGetPendingAgent(), 0u);
    // A gadget is not kept.
    SelectSetManual(3);
    ManagerRemoveAgent(3);
    EXPECT_EQ(SelectGetPendingAgent(), 0u);
    // Not in an outpost, nor while the character client marks it leaving.
    struct Case {
        uint32_t mapKind, charFlags;
        bool restored;
    } cases[] = {{AV_MAP_GAME, 0, true}, {AV_MAP_OUTPOST, 0, false}, {AV_MAP_GAME, 0x10000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapKind << " " << c.charFlags);
        s_selMapKind = c.mapKind;
        AvMapStartup();
        SelectSetManual(2);
        ManagerRemoveAgent(2);
        Add(2, AV_TYPE_CHAR, 3, 1100, 1000);
        s_selCharFlags[2] = c.charFlags;
        SelectOnCharCreated(2);
        EXPECT_EQ(AvSelectGetManualAgent(), c.restored ? 2u : 0u);
        // Suspension follows the same rule.
        SelectSetManual(2);
        SelectSetHover(2);
        ManagerSuspend();
        EXPECT_EQ(AvSelectGetHoverAgent(), 0u);
        ManagerResume();
        EXPECT_EQ(AvSelectGetManualAgent(), c.restored ? 2u : 0u);
        EXPECT_EQ(AvSelectGetHoverAgent(), c.restored ? 2u : 0u);
        SelectSet(0, 0);
        SelectSetHover(0);
        s_selCharFlags[2] = 0;
    }
    EXPECT_DEATH(SelectOnCharCreated(0), "agentId");
}

TEST_F(SelectTest, HoverAndRefreshRedrawTheMarkers) {
    PlacedView* a = Add(2, AV_TYPE_CHAR, 3, 1100, 1000);
    PlacedView* b = Add(3, AV_TYPE_CHAR, 1, 1000, 1100);
    SelectSetHover(2);
    EXPECT_TRUE(a->m_flags & AV_VIEW_HOVER);
    SelectSetHover(3);
    EXPECT_FALSE(a->m_flags & AV_VIEW_HOVER);
    EXPECT_TRUE(b->m_flags & AV_VIEW_HOVER);
    SelectSet(3, 2);
    HMapOverlay before = b->m_marker;
    ASSERT_TRUE(before);
    s_selHeard.clear();
    SelectRefresh(3);
    EXPECT_EQ(s_selHeard.size(), 2u) << "off and on again";
    EXPECT_TRUE(b->m_marker);
    EXPECT_EQ(AvSelectGetManualAgent(), 3u);
    EXPECT_EQ(AvSelectGetHoverAgent(), 3u);
    s_selHeard.clear();
    SelectRefresh(2);
    EXPECT_EQ(s_selHeard.size(), 2u);
    EXPECT_EQ(AvSelectGetAutoAgent(), 2u);
    ManagerRemoveAgent(3);
    EXPECT_EQ(AvSelectGetHoverAgent(), 0u);
    EXPECT_EQ(AvSelectGetAgent(), 2u);
}

}  // namespace

namespace {

TEST_F(SelectTest, OneTargetCursorAtATimeOnTheGround) {
    SelectShowTargetCursor({1200, 1300, 0, 0});
    AvGhost* first = SelectGetTargetCursor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position[0], 1200.0f);
    EXPECT_EQ(first->position[1], 1300.0f);
    EXPECT_EQ(GhostActiveCount(), 1u);
    SelectShowTargetCursor({1500, 1300, 0, 0});
    EXPECT_NE(SelectGetTargetCursor(), nullptr);
    EXPECT_EQ(GhostActiveCount(), 1u) << "the new one replaced the old";
    ManagerSuspend();
    SelectShowTargetCursor({1500, 1300, 0, 0});
    EXPECT_EQ(SelectGetTargetCursor(), nullptr);
    EXPECT_EQ(GhostActiveCount(), 0u);
    ManagerResume();
    SelectShowTargetCursor({NAN, 1300, 0, 0});
    EXPECT_EQ(SelectGetTargetCursor(), nullptr);
    SelectShowTargetCursor({1500, 1300, 0, 0});
    // Its sequence over, it goes by itself and is forgotten.
    GhostFadeOut(SelectGetTargetCursor(), 0);
    TriggerStep(0.01f);
    EXPECT_EQ(SelectGetTargetCursor(), nullptr);
}

}  // namespace

namespace {

// The interface's switches: only the truth value counts, and a change
// re-evaluates the automatic selection at once.
TEST_F(SelectTest, TheFacadesAutoSwitchesReactToTheirTruthValue) {
    Enemy(5, 1000, 0);
    AvSelectSetAutoEnemies(1);
    ASSERT_EQ(AvSelectGetAutoAgent(), 5u);
    Enemy(6, 300, 0);  // a better one: seen at the next evaluation
    struct Step {
        void (*set)(uint32_t);
        uint32_t enable;
        AgentId autoAfter;
    } steps[] = {
        {AvSelectSetAutoEnemies, 2, 5},    // still on: nothing evaluated
        {AvSelectSetAutoEnemies, 0, 0},    // off, and nearest is off too
        {AvSelectSetAutoEnemies, 0, 0},
        {AvSelectSetAutoEnemies, 7, 6},    // on again: the better one
        {AvSelectSetAutoNearest, 1, 6},    // enemies go first
        {AvSelectSetAutoEnemies, 0, 0},    // no usable agent near
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.set == AvSelectSetAutoEnemies ? "enemies " : "nearest ") << s.enable);
        s.set(s.enable);
        EXPECT_EQ(AvSelectGetAutoAgent(), s.autoAfter);
    }
    Add(7, AV_TYPE_GADGET, 0, 1000, 1100);
    AvSelectSetAutoNearest(3);
    EXPECT_EQ(AvSelectGetAutoAgent(), 0u) << "still on: not evaluated";
    AvSelectSetAutoNearest(0);
    AvSelectSetAutoNearest(1);
    EXPECT_EQ(AvSelectGetAutoAgent(), 7u);
}

TEST_F(SelectTest, TheFacadeShowsTheTargetCursorOnTheGround) {
    AvSelectShowTargetCursor({1200, 1300, 0, 0});
    AvGhost* cursor = SelectGetTargetCursor();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->position[0], 1200.0f);
    EXPECT_EQ(cursor->position[1], 1300.0f);
    AvSelectShowTargetCursor({INFINITY, 1300, 0, 0});
    EXPECT_EQ(SelectGetTargetCursor(), nullptr);
}

// The two marks follow their own last masks: a mask given again is not
// applied again, mask 0 clears the mark everywhere.
TEST_F(SelectTest, TheFacadeMarksTheViewsAFilterTakes) {
    Add(2, AV_TYPE_CHAR, 3, 1100, 1000);  // enemy
    Add(3, AV_TYPE_CHAR, 1, 1000, 1100);  // ally
    Add(4, AV_TYPE_GADGET, 0, 1000, 1200);
    constexpr uint32_t F1 = AV_VIEW_FILTER1, F2 = AV_VIEW_FILTER2;
    struct Step {
        bool alt;
        uint32_t mask;
        uint32_t marks[3];  // of 2, 3 and 4
    } steps[] = {
        {false, AV_TYPE_GADGET, {0, 0, F1}},
        {false, SELECT_ENEMY_MASK, {F1, 0, 0}},
        {true, AV_TYPE_CHAR, {F1 | F2, F2, 0}},
        {false, AV_TYPE_GADGET | AV_TYPE_CHAR, {F1 | F2, F1 | F2, F1}},
        {false, 0, {F2, F2, 0}},
        {true, 0, {0, 0, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.alt ? "alt " : "") << std::hex << s.mask);
        (s.alt ? AvMarkByFilterAlt : AvMarkByFilter)(s.mask);
        for (AgentId a : {2u, 3u, 4u})
            EXPECT_EQ(Flags(a) & (F1 | F2), s.marks[a - 2]) << a;
    }
    AvMarkByFilter(AV_TYPE_GADGET);
    ASSERT_TRUE(Flags(4) & F1);
    ManagerFindAgent(4)->SetFlags(F1, false);
    AvMarkByFilter(AV_TYPE_GADGET);
    EXPECT_FALSE(Flags(4) & F1) << "the same mask again: nothing done";
    AvMarkByFilterAlt(AV_TYPE_GADGET);
    EXPECT_EQ(Flags(4) & (F1 | F2), F2) << "the other mark keeps its own mask";
}

bool SelMarker(uint32_t marker, uint32_t words[4]) {
    if (marker != 7)
        return false;
    words[0] = std::bit_cast<uint32_t>(1500.0f);
    words[1] = std::bit_cast<uint32_t>(1600.0f);
    words[2] = 0;
    words[3] = 9;
    return true;
}

// The focus marker as the interface reads it: the one followed, none once
// an agent takes the focus; an unknown marker leaves it.
TEST_F(SelectTest, TheFacadeAnswersTheFocusedMarker) {
    Add(2, AV_TYPE_CHAR, 1, 1100, 1000);
    AvSetMarkerSource(SelMarker);
    EXPECT_EQ(AvGetFocusMarker(), 0u);
    AvSetFocusMarker(7);
    EXPECT_EQ(AvGetFocusMarker(), 7u);
    AvSetFocusMarker(8);
    EXPECT_EQ(AvGetFocusMarker(), 7u) << "8 is not held";
    AvSetFocusAgent(2);
    EXPECT_EQ(AvGetFocusMarker(), 0u);
    AvSetMarkerSource(nullptr);
}

TEST_F(SelectTest, TheFacadeKeepsTheCamerasEyePoint) {
    const float eye[3] = {1000, 400, -800}, target[3] = {1000, 1000, 0};
    AvSetCamera(eye, target);
    Coord3f e = AvGetEyePoint();
    EXPECT_EQ(e.x, 1000.0f);
    EXPECT_EQ(e.y, 400.0f);
    EXPECT_EQ(e.z, -800.0f);
    EXPECT_FLOAT_EQ(AvGetEyeDistance({1000, 1000, 0}), 1000.0f);
}

}  // namespace
