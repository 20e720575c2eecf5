#include "agentview/avmusic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "agentview/avchardata.h"
#include "agentview/avcharview.h"
#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avmap.h"
#include "agentview/tests/avtestagents.h"
#include "agentview/tests/avtestarchive.h"
#include "agentview/tests/avtestdevice.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grdevint.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/tests/recbackend.h"
#include "engine/map/map.h"
#include "engine/map/mapquery.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "engine/model/model.h"
#include "engine/sound/fake/sndfakemusic.h"
#include "engine/sound/fake/sndfakevolume.h"
#include "tests/support/testlog.h"

// Failures name the calls.
static void PrintTo(const SndFakeMusicCall& c, std::ostream* out) {
    *out << (c.kind == SndFakeMusicCall::SET_STATE ? "state " : "var ") << std::hex << c.key << " " << std::dec
         << c.value;
}

namespace {

using Call = SndFakeMusicCall;
constexpr float kMusicNaN = std::numeric_limits<float>::quiet_NaN();
// The eye stands on the ground here; distances are measured from it.
constexpr float kEyeX = 2000, kEyeY = 2000;
// The height a character standing at the eye takes on the map's ground, so
// that the distances the cases name are the distances from the eye.
float EyeHeight() { return MapGetAltitude({kEyeX, kEyeY, 0, 0}, 0) - 1; }

std::map<AgentId, uint32_t> s_allegiance;
std::set<AgentId> s_party;
uint32_t s_mapKind = AV_MAP_GAME;

Call State(int32_t state, int32_t argument = 0) {
    return {Call::SET_STATE, (uint32_t)state, argument};
}
Call Var(uint32_t key, int32_t value) {
    return {Call::SET_VAR, key, value};
}

class AvMusicTest : public AvDeviceTest {
protected:
    void SetUp() override {
        AvDeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(AvTestOpenWorld());
        s_allegiance.clear();
        s_party.clear();
        s_mapKind = AV_MAP_GAME;
        CharViewSource source{};
        source.allegiance = [](AgentId agent) { return s_allegiance[agent]; };
        source.inOwnParty = [](AgentId agent, uint32_t, uint32_t) { return s_party.count(agent) != 0; };
        CharViewSetSource(source);
        AvMapSetSource({[] { return s_mapKind; }, nullptr});
        SndFakeMusicReset();
        SndFakeVolumeReset();
        StartViews();
    }
    // The views started, the camera over the fights.
    static void StartViews() {
        AvStartup();
        const float z = EyeHeight(), eye[3] = {kEyeX, kEyeY, z}, target[3] = {kEyeX, kEyeY + 100, z};
        AvSetCamera(eye, target);
    }
    // The views started again over no agents.
    static void Restart() {
        AvShutdown();
        AgentRemoveAll(1);
        StartViews();
    }
    void TearDown() override {
        AvShutdown();
        AgentRemoveAll(1);
        AvMapSetSource({});
        CharViewSetSource({});
        MapUnload();
        PathTestMapReset();
        ModelShutdown();
        AvDeviceTest::TearDown();
    }
    // A character of the level (none: not known) at a distance east of the
    // eye; party members count as allies.
    static AvCharView* Character(AgentId agent, uint32_t allegiance, int level, float distance, bool party) {
        s_allegiance[agent] = allegiance;
        if (party)
            s_party.insert(agent);
        if (level >= 0)
            CharCacheSetLevel(agent, (uint8_t)level);
        AvTestCreateAgent(agent, kEyeX + distance, kEyeY);
        EXPECT_TRUE(AvCharCreate(agent, 5));
        return static_cast<AvCharView*>(ManagerFindCharView(agent));
    }
    static AvCharView* Ally(AgentId agent, int level) { return Character(agent, 1, level, 50, true); }
    static AvCharView* Enemy(AgentId agent, int level, float distance, bool glow = false) {
        AvCharView* v = Character(agent, 3, level, distance, false);
        if (v && glow)
            v->Actions().m_charFlags |= 0x800;
        return v;
    }
    // The party (agents 1, 2) at a total of `party` levels, two enemies of
    // `enemy` levels at 1000, and the party's first member in combat stance.
    static void Fight(int party, int enemy, bool stance = true) {
        AvCharView* first = Ally(1, party / 2);
        Ally(2, party - party / 2);
        Enemy(3, enemy, 1000);
        Enemy(4, enemy, 1000);
        if (stance)
            first->Actions().EnterCombat();
        ASSERT_EQ(ManagerIsCombatActive(), stance);
    }
    // A party of 40 against two of 20, a blow just struck: in combat at the
    // danger's first weighing.
    static void StartCombat() {
        ASSERT_NO_FATAL_FAILURE(Fight(40, 20));
        AvStep(0.01f);
        AvMusicResetCombatTimer();
        AvMusicUpdate(1.5f);
        ASSERT_TRUE(AvMusicInCombat());
    }
    static void Stance(AgentId agent, bool on) {
        AvCharActions& actions = static_cast<AvCharView*>(ManagerFindCharView(agent))->Actions();
        if (on)
            actions.EnterCombat();
        else
            actions.LeaveCombat();
    }
    static std::vector<Call> TakeCalls() {
        std::vector<Call> calls = SndFakeMusicCalls();
        const int32_t state = SndGetMusicState();
        SndFakeMusicReset();
        SndFakeSetMusicState(state);
        return calls;
    }
    // The music enters combat from the calm state: what it is told.
    static std::vector<Call> Entered() {
        return {Var(AV_MUSIC_VAR_GLOW, 0), Var(AV_MUSIC_VAR_DANGER, 0), State(2), Var(AV_MUSIC_VAR_COMBAT, 1)};
    }

};

// Danger = threat near the eye / the party's strength, evaluated by the
// agent view's step once more than a second has gone by.
TEST_F(AvMusicTest, DangerWeighsNearEnemiesAgainstTheParty) {
    struct Foe {
        int level;
        float distance;
        bool glow;
    };
    const struct Case {
        const char* what;
        std::vector<int> party;  // levels; -1 not known
        std::vector<Foe> enemies;
        float danger;
    } cases[] = {
        {"two of 20 at 1000 against 40", {20, 20}, {{20, 1000, false}, {20, 1000, false}}, 1.0f},
        {"at 1200 in full", {10}, {{20, 1200, false}}, 2.0f},
        {"beyond 1200 a third, rounded down", {10}, {{20, 1201, false}}, 0.6f},
        {"at 1500 a third", {10}, {{20, 1500, false}}, 0.6f},
        {"at 2400 still counted", {10}, {{20, 2400, false}}, 0.6f},
        {"beyond 2400 not", {10}, {{20, 2401, false}, {20, 5000, false}}, 0.0f},
        {"a glow counts four times", {10}, {{5, 100, true}}, 2.0f},
        {"four times, then a third", {10}, {{5, 1500, true}}, 0.6f},
        {"no party: strength 1", {}, {{3, 500, false}}, 3.0f},
        {"a party of level 1 counts 1", {1}, {{3, 500, false}}, 3.0f},
        {"a party of level 0 counts 1", {0}, {{3, 500, false}}, 3.0f},
        {"a party of 2 counts 2", {2}, {{3, 500, false}}, 1.5f},
        {"a level not known counts nothing", {-1, 4}, {{-1, 500, false}, {2, 500, false}}, 0.5f},
        {"no enemy", {20}, {}, 0.0f},
    };
    AgentId next = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<AgentId> made;
        for (int level : c.party) {
            Ally(next, level);
            made.push_back(next++);
        }
        // Allegiance 1 outside the party is no strength.
        Character(next, 1, 50, 50, false);
        made.push_back(next++);
        for (const Foe& e : c.enemies) {
            Enemy(next, e.level, e.distance, e.glow);
            made.push_back(next++);
        }
        for (int i = 0; i < 3; ++i)
            AvStep(0.4f);
        EXPECT_FLOAT_EQ(AvMusicGetDanger(), c.danger);
        for (AgentId agent : made)
            AvCharDestroy(agent);
    }
}

// Untrusted positions (the server's) are nowhere near; a level is a byte.
TEST_F(AvMusicTest, AnEnemyWithoutAPlaceIsNotCounted) {
    Ally(1, 10);
    for (AgentId agent : {2u, 3u, 4u})
        Enemy(agent, 254, 100);
    AvStep(0.1f);
    static_cast<AvCharView*>(ManagerFindCharView(2))->m_position.x = kMusicNaN;
    static_cast<AvCharView*>(ManagerFindCharView(3))->m_position.y = std::numeric_limits<float>::infinity();
    AvMusicUpdate(1.5f);
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 25.4f);
}

TEST_F(AvMusicTest, CombatNeedsAStanceABlowAndDanger) {
    // party 40; two enemies of the level at 1000: danger = 2 level / 40.
    const struct Case {
        int enemy;
        float sinceBlow;  // seconds; < 0 no blow since the map began
        bool stance;
        bool combat;
    } cases[] = {
        {10, 0, true, true},       // 0.5
        {9, 0, true, false},       // 0.45
        {20, 0, false, false},     // no combat stance
        {20, -1, true, false},     // the timer starts at 30
        {20, 28.4f, true, true},   // below 30 after this step's 1.5
        {20, 28.5f, true, false},  // 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enemy << " " << c.sinceBlow << " " << c.stance);
        Restart();
        SndFakeMusicReset();
        Fight(40, c.enemy, false);
        AvStep(0.01f);  // the views take their places
        if (c.sinceBlow >= 0) {
            AvMusicResetCombatTimer();
            AvMusicUpdate(c.sinceBlow);
        }
        ASSERT_FALSE(AvMusicInCombat());
        Stance(1, c.stance);
        TakeCalls();
        LogCapture log;
        AvMusicUpdate(1.5f);
        EXPECT_EQ(AvMusicInCombat(), c.combat);
        EXPECT_EQ(TakeCalls(), c.combat ? Entered() : std::vector<Call>{Var(AV_MUSIC_VAR_COMBAT, 0)});
        EXPECT_EQ(LogCapture::Has("0:Agent view: music state 2, combat (danger " +
                                  std::string(c.enemy == 10 ? "0.50)" : "1.00)")),
                  c.combat);
    }
}

TEST_F(AvMusicTest, CombatEndsOnLowDangerAfterFiveSecondsOrWithoutStanceAfterThirty) {
    ASSERT_NO_FATAL_FAILURE(StartCombat());
    EXPECT_EQ(SndGetMusicState(), 2);
    // The enemies go: danger 0 at the next evaluation, yet a blow 1.5 s ago.
    AvCharDestroy(3);
    AvCharDestroy(4);
    AvMusicUpdate(1.5f);
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 0);
    EXPECT_TRUE(AvMusicInCombat());
    AvMusicUpdate(1.75f);
    EXPECT_TRUE(AvMusicInCombat()) << "4.75 s";
    TakeCalls();
    LogCapture log;
    AvMusicUpdate(0.25f);  // 5 s, no evaluation in this call
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{Var(AV_MUSIC_VAR_GLOW, 0), Var(AV_MUSIC_VAR_DANGER, 0), State(0),
                                              Var(AV_MUSIC_VAR_COMBAT, 0)}));
    EXPECT_TRUE(LogCapture::Has("0:Agent view: music state 0, out of combat (danger 0.00)"));

    // Danger stays (a glowing enemy, 2.0): only the stance's end and 30 s
    // without a blow end it. The scripts hear of the glow and the danger.
    Enemy(5, 20, 1000, true);
    AvStep(0.01f);
    AvMusicResetCombatTimer();
    AvMusicUpdate(1.5f);
    ASSERT_TRUE(AvMusicInCombat());
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 2.0f);
    AvMusicUpdate(40);
    EXPECT_TRUE(AvMusicInCombat()) << "still in combat stance";
    Stance(1, false);
    ASSERT_FALSE(ManagerIsCombatActive());
    TakeCalls();
    AvMusicUpdate(1.5f);  // evaluates
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{Var(AV_MUSIC_VAR_GLOW, 1), Var(AV_MUSIC_VAR_DANGER, 1), State(0),
                                              Var(AV_MUSIC_VAR_COMBAT, 0)}));
}

// The danger is weighed once more than a second has gone by, and then not
// again for another second whatever changes meanwhile.
TEST_F(AvMusicTest, TheDangerIsWeighedOnceASecond) {
    Fight(40, 20, false);
    AvMusicUpdate(1.0f);
    EXPECT_EQ(AvMusicGetDanger(), 0) << "a second is not more than a second";
    AvMusicUpdate(0.01f);
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 1.0f);
    for (AgentId agent : {3u, 4u})
        CharCacheSetLevel(agent, 40);
    AvMusicUpdate(0.5f);
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 1.0f) << "half a second later";
    AvMusicUpdate(0.51f);
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 2.0f);
}

// Leaving combat at the stated values exactly: danger 0.1 after 5 s, no
// stance after 30 s; the scripts hear of a danger above 1.5 only.
TEST_F(AvMusicTest, CombatLeavesAtItsThresholds) {
    const struct Case {
        int enemy;  // two of this level against 40: danger = enemy / 20
        bool stance;
        float after;  // seconds after entering at 1.5 s since the blow
        bool leaves;
        int32_t highDanger;
    } cases[] = {
        {2, true, 3.5f, true, 0},     // 0.1 at 5 s
        {2, true, 3.4f, false, 0},    // 4.9 s
        {3, true, 3.5f, false, 0},    // 0.15
        {30, false, 28.5f, true, 0},  // 1.5 at 30 s: not above 1.5
        {30, false, 28.4f, false, 0}, // 29.9 s
        {31, false, 28.5f, true, 1},  // 1.55
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enemy << " " << c.stance << " " << c.after);
        Restart();
        SndFakeMusicReset();
        ASSERT_NO_FATAL_FAILURE(StartCombat());
        for (AgentId agent : {3u, 4u})
            CharCacheSetLevel(agent, (uint8_t)c.enemy);
        Stance(1, c.stance);
        TakeCalls();
        AvMusicUpdate(c.after);  // evaluates
        EXPECT_FLOAT_EQ(AvMusicGetDanger(), (float)c.enemy / 20);
        EXPECT_EQ(AvMusicInCombat(), !c.leaves);
        EXPECT_EQ(TakeCalls(), c.leaves ? (std::vector<Call>{Var(AV_MUSIC_VAR_GLOW, 0),
                                                             Var(AV_MUSIC_VAR_DANGER, c.highDanger), State(0),
                                                             Var(AV_MUSIC_VAR_COMBAT, 0)})
                                        : std::vector<Call>{Var(AV_MUSIC_VAR_COMBAT, 1)});
    }
}

TEST_F(AvMusicTest, TheMusicStateIsOnlyMovedFromCalmAndFromCombat) {
    Fight(40, 20);
    AvStep(0.01f);
    AvMusicResetCombatTimer();
    // A situation's state (4) is the scripts' own: combat leaves it.
    SndFakeSetMusicState(4);
    TakeCalls();
    AvMusicUpdate(1.5f);
    EXPECT_TRUE(AvMusicInCombat());
    EXPECT_EQ(TakeCalls(), std::vector<Call>{Var(AV_MUSIC_VAR_COMBAT, 1)});
    SndFakeSetMusicState(0);
    AvMusicUpdate(0.1f);
    EXPECT_EQ(TakeCalls(), Entered());
    AvMusicUpdate(0.1f);
    EXPECT_EQ(TakeCalls(), std::vector<Call>{Var(AV_MUSIC_VAR_COMBAT, 1)}) << "once";
}

TEST_F(AvMusicTest, AnOutpostHasNoDangerAndLeavesCombatAfterFiveSeconds) {
    ASSERT_NO_FATAL_FAILURE(StartCombat());
    // The same agent view over an outpost's kind.
    AvMapShutdown();
    s_mapKind = AV_MAP_OUTPOST;
    AvMapStartup();
    AvMusicUpdate(2.0f);
    EXPECT_FLOAT_EQ(AvMusicGetDanger(), 0);
    EXPECT_TRUE(AvMusicInCombat()) << "3.5 s";
    AvMusicUpdate(1.5f);
    EXPECT_FALSE(AvMusicInCombat()) << "5 s";
    EXPECT_EQ(SndGetMusicState(), 0);
    AvMusicResetCombatTimer();
    for (int i = 0; i < 40; ++i) {
        AvMusicUpdate(0.5f);
        ASSERT_FALSE(AvMusicInCombat());
        ASSERT_EQ(AvMusicGetDanger(), 0);
    }
}

// A map change starts the music afresh: combat music still playing is
// ended by the first step of the next map.
TEST_F(AvMusicTest, ANewMapStartsOutOfCombat) {
    ASSERT_NO_FATAL_FAILURE(StartCombat());
    AvShutdown();
    AgentRemoveAll(1);
    AvStartup();
    EXPECT_FALSE(AvMusicInCombat());
    EXPECT_EQ(AvMusicGetDanger(), 0);
    TakeCalls();
    AvStep(0.1f);
    EXPECT_EQ(TakeCalls(), (std::vector<Call>{Var(AV_MUSIC_VAR_GLOW, 0), Var(AV_MUSIC_VAR_DANGER, 0), State(0),
                                              Var(AV_MUSIC_VAR_COMBAT, 0)}));
    AvStep(0);
    EXPECT_TRUE(TakeCalls().empty()) << "no step for 0 seconds";
}

TEST_F(AvMusicTest, TheSoundSystemsEventEndsCombatOnceTheDangerIsLow) {
    const std::vector<SndFakeVolumeCall> registered = {{SndFakeVolumeCall::REGISTER, AV_MUSIC_CALLBACK_KEY, 0, 0}};
    EXPECT_EQ(SndFakeVolumeCalls(), registered);
    // party 40, two enemies of 4: 0.2; of 5: 0.25.
    for (int enemy : {5, 4}) {
        SCOPED_TRACE(enemy);
        Restart();
        ASSERT_NO_FATAL_FAILURE(StartCombat());
        for (AgentId agent : {3u, 4u})
            CharCacheSetLevel(agent, (uint8_t)enemy);
        AvMusicUpdate(1.5f);
        ASSERT_TRUE(AvMusicInCombat()) << "a blow 3 s ago";
        // The scripts moved on: the event does nothing.
        SndFakeSetMusicState(1);
        SndRunCallback(AV_MUSIC_CALLBACK_KEY);
        EXPECT_TRUE(AvMusicInCombat());
        SndFakeSetMusicState(2);
        TakeCalls();
        SndRunCallback(AV_MUSIC_CALLBACK_KEY);
        EXPECT_EQ(AvMusicInCombat(), enemy == 5);
        EXPECT_EQ(TakeCalls(), enemy == 5 ? std::vector<Call>{} : std::vector<Call>{State(0)});
    }
    AvShutdown();
    EXPECT_EQ(SndFakeCallback(AV_MUSIC_CALLBACK_KEY), nullptr);
    EXPECT_EQ(SndFakeVolumeCalls().back(), (SndFakeVolumeCall{SndFakeVolumeCall::UNREGISTER, AV_MUSIC_CALLBACK_KEY, 0, 0}));
    AvStartup();
}

TEST_F(AvMusicTest, SituationsSetTheirStateAndArgument) {
    const uint32_t arguments[23] = {
        0x3060A72D, 0x30000644, 0xDEC204ED, 0x301455B5, 0x8F9F524F, 0x38971ACC, 0x38AD32DA, 0x746F4345,
        0x8F7126FE, 0x9CF5CEBB, 0x30028B4E, 0xF87CE8BA, 0x36E8942E, 0x30034C44, 0x30079165, 0x300BD686,
        0x36F128D3, 0x3FC40204, 0x4896DB35, 0x5169B466, 0x5A3C8D97, 0x5443E1CD, 0x3000074B,
    };
    for (uint32_t n = 0; n < 23; ++n) {
        TakeCalls();
        AvSetMusicState(n);
        EXPECT_EQ(TakeCalls(), std::vector<Call>{State(n == 22 ? 0 : 4, (int32_t)arguments[n])}) << n;
    }
    for (uint32_t n : {23u, 24u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        AvSetMusicState(n);
        EXPECT_TRUE(TakeCalls().empty()) << n;
    }
}

}  // namespace
