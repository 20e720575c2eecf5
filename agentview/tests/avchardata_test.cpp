/*
 * Checks the stored data of characters from three sides: the arithmetic on one stat, the records
 * kept per agent, and the pure rules that choose a name's colour or match a character against a
 * filter mask. The arithmetic and rule tests pass values in and compare what comes out, so they
 * need no set-up. The record tests write through the CharCache setters, read back through
 * CharDataFind and the CharDataGet accessors, and catch what is sent to the interface in file-wide
 * lists. Records and hooks outlive a single test, so the fixture installs the hooks before each
 * one and drops hooks and records after it.
 */
#include "agentview/avchardata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avview.h"
#include "base/rtl/log.h"

namespace {

using IAgentView::CCharData;

struct CdHeard {
    uint32_t msg;
    std::vector<uint32_t> words;
};
// These stand at namespace scope because the hooks that fill them are plain functions without
// state of their own. SetUp has to clear them, or one test would count the messages of another.
std::vector<CdHeard> s_cdHeard;
std::vector<AgentId> s_cdRefreshed;

// The first argument carries a pointer to 32-bit words, the agent id leading. Nothing gives their
// number, so it follows from the message: two for a level, three for the others these tests
// expect. A test that provokes a message of another length must extend this, or the copy reads
// past the words. They are copied so that they can be compared after the sender has returned.
void CdListen(uint32_t msg, uintptr_t first, uintptr_t) {
    const auto* w = reinterpret_cast<const uint32_t*>(first);
    s_cdHeard.push_back({msg, std::vector<uint32_t>(w, w + (msg == AV_MSG_CHAR_LEVEL ? 2 : 3))});
}

class CharDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_cdHeard.clear();
        s_cdRefreshed.clear();
        AvSetBroadcast(CdListen);
        CharCacheSetRefresh([](AgentId a) { s_cdRefreshed.push_back(a); });
    }
    // The hooks go before the records, so nothing done during the shutdown can reach the lists.
    // Dropping the records matters because several tests use the same ids: one expects none for
    // agent 9 while others create it.
    void TearDown() override {
        CharCacheSetRefresh(nullptr);
        AvSetBroadcast(nullptr);
        CharDataShutdown();
    }
};

// The result is held to 0..1 and the second output tells how much of the change took effect: 0.9 +
// 0.3 stops at 1.0 with 0.1 applied. A start below 0 is kept, not raised to 0: -0.2 - 0.3 stays at
// -0.2 with nothing applied, while -0.2 + 2.0 reaches 1.0 with 1.2 applied. A change that is not a
// number counts as none.
TEST(CharStatTest, ClampAddKeepsFractionsInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a, x, result, applied;
    } cases[] = {
        {0.4f, -0.1f, 0.3f, -0.1f},  {0.9f, 0.3f, 1.0f, 0.1f},  {0.2f, -0.5f, 0.0f, -0.2f},
        {0.0f, -0.1f, 0.0f, 0.0f},   {-0.2f, -0.3f, -0.2f, 0.0f}, {-0.2f, 0.1f, -0.1f, 0.1f},
        {-0.2f, 2.0f, 1.0f, 1.2f},   {1.0f, 0.0f, 1.0f, 0.0f},  {0.5f, nan, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.x);
        // No case expects -9, so an output left unwritten fails the check.
        float applied = -9;
        float r = CharStatClampAdd(c.a, c.x, &applied);
        EXPECT_NEAR(r, c.result, 1e-6f);
        EXPECT_NEAR(applied, c.applied, 1e-6f);
    }
    // From below 0 a fall never lowers the result and nothing goes past 1.
    for (float a = -1.0f; a < 0; a += 0.125f)
        for (float x = -2.0f; x <= 2.0f; x += 0.25f) {
            // The applied amount is optional, hence the null. The steps of 0.125 and 0.25 are
            // exact in binary, so the exact comparison below is sound and the loop ends just
            // before 0.
            float r = CharStatClampAdd(a, x, nullptr);
            EXPECT_GE(r, a);
            EXPECT_LE(r, 1.0f);
            if (x < 0) {
                EXPECT_EQ(r, a);
            }
        }
}

TEST(CharStatTest, RescaleCarriesAmountsOver) {
    struct Case {
        CharStat before;
        uint32_t maximum;
        CharStat after;
    } cases[] = {
        // raised: the increase is added
        {{0.1f, 0.2f, 0.5f, 0.5f, 100}, 200, {0.05f, 0.1f, 0.75f, 0.75f, 200}},
        // lowered: the decrease is taken away
        {{0.1f, 0.0f, 0.75f, 0.25f, 200}, 100, {0.2f, 0.0f, 0.5f, -0.5f, 100}},
        // full stays full
        {{0, 0, 1.0f, 1.0f, 100}, 150, {0, 0, 1.0f, 1.0f, 150}},
        // the increase is limited to what the new maximum leaves
        {{0, 0, 1.2f, 1.0f, 100}, 200, {0, 0, 1.0f, 1.0f, 200}},
        // no old maximum: fractions stay
        {{0.1f, 0.2f, 0.3f, 0.4f, 0}, 80, {0.1f, 0.2f, 0.3f, 0.4f, 80}},
        // none
        {{0.1f, 0.2f, 0.3f, 0.4f, 90}, 0, {0, 0, 1.0f, 1.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before.maximum << " -> " << c.maximum);
        CharStat s = c.before;
        CharStatRescale(&s, c.maximum);
        EXPECT_NEAR(s.valueRate, c.after.valueRate, 1e-6f);
        EXPECT_NEAR(s.shownRate, c.after.shownRate, 1e-6f);
        EXPECT_NEAR(s.value, c.after.value, 1e-6f);
        EXPECT_NEAR(s.shown, c.after.shown, 1e-6f);
        EXPECT_EQ(s.maximum, c.after.maximum);
    }
}

// The rates are fractions per unit of time: in 0.5 the value goes from 0.5 to 0.5 + 0.5 * 0.5 =
// 0.75 and the shown one to 0.5 - 0.25 * 0.5 = 0.375. The long second step would overshoot both
// ends, and each fraction stops at its own.
TEST(CharStatTest, StepMovesEachFractionByItsRate) {
    CharStat s{0.5f, -0.25f, 0.5f, 0.5f, 100};
    CharStatStep(&s, 0.5f);
    EXPECT_FLOAT_EQ(s.value, 0.75f);
    EXPECT_FLOAT_EQ(s.shown, 0.375f);
    CharStatStep(&s, 10.0f);
    EXPECT_FLOAT_EQ(s.value, 1.0f);
    EXPECT_FLOAT_EQ(s.shown, 0.0f);
}

// Without a record a character reads as level 255, which stands for not known, with full stats and
// a maximum of 0. Callers may therefore ask about any id without looking for a record first.
TEST_F(CharDataTest, AccessorsAnswerDefaultsWithoutARecord) {
    AvCharStatInfo info;
    for (AgentId a : {5u, 70000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(CharDataGetLevel(a), 255);
        EXPECT_EQ(CharDataGetProfession(a, 0), 0);
        EXPECT_EQ(CharDataGetStatus(a), 0u);
        EXPECT_FALSE(CharDataIsKnown(a));
        CharDataGetStat(a, AV_CHAR_STAT_HEALTH, &info);
        EXPECT_EQ(info.fraction, 1.0f);
        EXPECT_EQ(info.maximum, 0u);
        EXPECT_EQ(info.shownRate, 0.0f);
        EXPECT_EQ(info.value, 0.0f);
    }
    // Ids the agents cannot hold get no record, and setters drop them.
    EXPECT_EQ(CharDataGet(AGENT_MAX_ID), nullptr);
    CharCacheSetLevel(0xFFFFFFF0u, 3);
    EXPECT_TRUE(s_cdHeard.empty());
    EXPECT_EQ(CharDataFind(9), nullptr);
}

TEST_F(CharDataTest, RecordsStartAtTheDefaultsAndResetKeepsThePose) {
    CCharData* d = CharDataGet(9);
    ASSERT_NE(d, nullptr);
    // CharDataGet makes the record on the first call and returns the same one afterwards;
    // CharDataFind only looks and answers null.
    EXPECT_EQ(CharDataGet(9), d);
    EXPECT_EQ(CharDataFind(8), nullptr);
    EXPECT_EQ(d->level, 255);
    EXPECT_FALSE(CharDataIsKnown(9));
    for (const CharStat& s : d->stat) {
        EXPECT_EQ(s.value, 1.0f);
        EXPECT_EQ(s.shown, 1.0f);
        EXPECT_EQ(s.maximum, 0u);
    }
    CharCacheSetLevel(9, 12);
    CharCacheSetProfessions(9, 3, 5);
    CharCacheSetPoseVariant(9, 4);
    CharCacheSetGuild(9, 77);
    EXPECT_TRUE(CharDataIsKnown(9));
    EXPECT_EQ(CharDataGetLevel(9), 12);
    EXPECT_EQ(CharDataGetProfession(9, 1), 5);
    // Four setters ran but only the level and the professions are broadcast; the pose and the
    // guild are stored silently.
    ASSERT_EQ(s_cdHeard.size(), 2u);
    EXPECT_EQ(s_cdHeard[0].msg, AV_MSG_CHAR_LEVEL);
    EXPECT_EQ(s_cdHeard[0].words, (std::vector<uint32_t>{9, 12}));
    EXPECT_EQ(s_cdHeard[1].msg, AV_MSG_CHAR_PROFESSIONS);
    EXPECT_EQ(s_cdHeard[1].words, (std::vector<uint32_t>{9, 3, 5}));
    // The reset works in place, so the pointer taken at the start still reads the record. The
    // guild returns to 0 but the pose variant stays at 4.
    CharDataReset(9);
    EXPECT_EQ(d->level, 255);
    EXPECT_EQ(d->guild, 0);
    EXPECT_EQ(d->primaryProfession, 0);
    EXPECT_EQ(d->poseVariant, 4);
}

// The character client resets a character through the facade: a known one
// goes back to the defaults, an unknown one gets a record at them, an id
// beyond the agents' gets none.
TEST_F(CharDataTest, TheFacadesResetMakesOrRestoresTheDefaults) {
    CharCacheSetLevel(9, 12);
    CharCacheSetProfessions(9, 3, 5);
    ASSERT_EQ(CharDataGetLevel(9), 12);
    for (AgentId agent : {AgentId(9), AgentId(10)}) {
        SCOPED_TRACE(agent);
        AvCharDataReset(agent);
        // Looked up with CharDataFind because CharDataGet would make the missing record itself and
        // hide a reset that made none.
        const CCharData* d = CharDataFind(agent);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->level, 255);
        EXPECT_EQ(d->primaryProfession, 0);
        EXPECT_EQ(d->secondaryProfession, 0);
        EXPECT_FALSE(CharDataIsKnown(agent));
    }
    AvCharDataReset(AGENT_MAX_ID);
    EXPECT_EQ(CharDataFind(AGENT_MAX_ID), nullptr);
}

std::vector<std::pair<int, std::u16string>> s_cdLogged;

TEST_F(CharDataTest, TheSavedLogIsReportedAsAnError) {
    s_cdLogged.clear();
    auto sink = [](int severity, const char16_t* text) { s_cdLogged.emplace_back(severity, text); };
    ASSERT_TRUE(LogSinkInstall(sink));
    AvLogSaved();
    // Removed before the checks, since a failing ASSERT leaves the test at once and the sink would
    // stay installed for later ones.
    LogSinkRemove(sink);
    ASSERT_EQ(s_cdLogged.size(), 1u);
    EXPECT_EQ(s_cdLogged[0].first, LOG_ERROR);
    EXPECT_NE(s_cdLogged[0].second.find(u"AgentView log saved to disk"), std::u16string::npos);
}

TEST_F(CharDataTest, StatsShowTheLesserFractionAndDeathZeroesThem) {
    CharCacheSetStatValue(4, AV_CHAR_STAT_HEALTH, 0.4f, 0.0f);
    CharCacheSetStatShown(4, AV_CHAR_STAT_HEALTH, 0.7f);
    CharCacheSetStatMaximum(4, AV_CHAR_STAT_HEALTH, 480);
    AvCharStatInfo info;
    CharDataGetStat(4, AV_CHAR_STAT_HEALTH, &info);
    EXPECT_FLOAT_EQ(info.fraction, 0.4f);
    EXPECT_EQ(info.maximum, 480u);
    // The fall counts from the lesser fraction, not from the 0.7 set as shown: 0.4 - 0.1 = 0.3.
    CharCacheStatChange(4, AV_CHAR_STAT_HEALTH, -0.1f, 0);
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[1].shown, 0.3f);
    // Bit 0x1 here, and 0x2 for damage, keep the shown fraction as it is; the same damage without
    // the bit takes it to 0.2.
    CharCacheStatChange(4, AV_CHAR_STAT_HEALTH, -0.1f, 0x1);  // shown elsewhere
    CharCacheDamage(4, -0.1f, 0x2);
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[1].shown, 0.3f);
    CharCacheDamage(4, -0.1f, 0);
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[1].shown, 0.2f);
    CharCacheEnergyChange(4, AV_CHAR_STAT_ENERGY, -0.25f);
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[0].shown, 0.75f);
    // Server words that name no stat, or not energy, change nothing.
    CharCacheEnergyChange(4, AV_CHAR_STAT_HEALTH, -0.5f);
    // The indexes 2, 7 and 0x7FFFFFFF must be dropped before use, as they would reach outside the
    // stat array.
    CharCacheStatChange(4, 2, -0.5f, 0);
    CharCacheSetStatValue(4, 0x7FFFFFFF, 0.0f, 0.0f);
    CharCacheSetStatShownRate(4, 7, 1.0f);
    CharCacheSetStatMaximum(4, 2, 1);
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[1].shown, 0.2f);
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[1].value, 0.4f);
    // The maximum is stored as it is, without rescaling.
    CharCacheSetStatMaximum(4, AV_CHAR_STAT_HEALTH, 960);
    // Rescaling would have carried 192 of 480 over to (192 + 480) / 960 = 0.7.
    EXPECT_FLOAT_EQ(CharDataFind(4)->stat[1].value, 0.4f);

    // A running rate is set first so that the check after death can see it stopped; otherwise the
    // shown fraction would climb again.
    CharCacheSetStatShownRate(4, AV_CHAR_STAT_ENERGY, 0.5f);
    CharCacheSetStatus(4, CHAR_STATUS_DEAD | 0x2, true);
    for (uint32_t i = 0; i < AV_CHAR_STATS; ++i) {
        EXPECT_EQ(CharDataFind(4)->stat[i].shown, 0.0f);
        EXPECT_EQ(CharDataFind(4)->stat[i].shownRate, 0.0f);
        CharDataGetStat(4, i, &info);
        EXPECT_EQ(info.fraction, 0.0f);
        EXPECT_EQ(info.status, CHAR_STATUS_DEAD | 0x2);
    }
    // An index that names no stat answers with the full default, even for a dead character.
    CharDataGetStat(4, 5, &info);
    EXPECT_EQ(info.fraction, 1.0f);
}

// Agent 2 regenerates its value and agent 30 loses shown health, which proves that ids far apart
// are both stepped. A stat without a rate stays at 1.0.
TEST_F(CharDataTest, StepAllMovesEveryRecord) {
    CharCacheSetStatValue(2, AV_CHAR_STAT_ENERGY, 0.5f, 0.25f);
    CharCacheSetStatShownRate(30, AV_CHAR_STAT_HEALTH, -0.5f);
    CharDataStepAll(1.0f);
    EXPECT_FLOAT_EQ(CharDataFind(2)->stat[0].value, 0.75f);
    EXPECT_FLOAT_EQ(CharDataFind(30)->stat[1].shown, 0.5f);
    EXPECT_FLOAT_EQ(CharDataFind(30)->stat[0].shown, 1.0f);
}

// No view or agent is created, so the manager's update must step the records by themselves: 0.5 +
// 0.125 * 2 = 0.75.
TEST_F(CharDataTest, TheManagersUpdateRegeneratesEveryRecord) {
    ManagerStartup();
    CharCacheSetStatValue(12, AV_CHAR_STAT_HEALTH, 0.5f, 0.125f);
    ManagerUpdate(2.0f);
    EXPECT_FLOAT_EQ(CharDataFind(12)->stat[1].value, 0.75f);
    ManagerShutdown();
}

// Each step starts from the status the last one left, so their order matters. The plain form sends
// the status with the fixed mask 0x80008892, changed or not. The other form sends only on a
// difference within that mask, and the third word names the bits that differ: from 0x80000081 to
// 0x90 they are 0x80000010, the loss of 0x1 being left out.
TEST_F(CharDataTest, StatusBroadcastsOfBothForms) {
    struct Step {
        bool changedForm;
        uint32_t status;
        bool broadcast;
        std::vector<uint32_t> heard;  // empty: nothing
        bool zeroed;
    } steps[] = {
        {false, 0x2, true, {6, 0x2, 0x80008892}, false},
        {false, 0x2, true, {6, 0x2, 0x80008892}, false},  // every time
        {false, 0x80, false, {}, false},
        {true, 0x80, true, {}, false},                       // nothing reported changed
        {true, 0x81, true, {}, false},                       // 0x1 is not reported
        {true, 0x80000081, true, {6, 0x80000080, 0x80000000}, false},
        {true, 0x90, true, {6, 0x90, 0x80000010}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << s.status << " " << s.changedForm);
        s_cdHeard.clear();
        // Set again for each step, so that a zeroed fraction can only come from that step's
        // status.
        CharCacheSetStatShown(6, AV_CHAR_STAT_HEALTH, 0.5f);
        if (s.changedForm)
            CharCacheSetStatusChanged(6, s.status, s.broadcast);
        else
            CharCacheSetStatus(6, s.status, s.broadcast);
        // The record keeps every bit, including 0x1, which the broadcast masks out.
        EXPECT_EQ(CharDataGetStatus(6), s.status);
        if (s.heard.empty()) {
            EXPECT_TRUE(s_cdHeard.empty());
        } else {
            ASSERT_EQ(s_cdHeard.size(), 1u);
            EXPECT_EQ(s_cdHeard[0].msg, AV_MSG_CHAR_STATUS);
            EXPECT_EQ(s_cdHeard[0].words, s.heard);
        }
        EXPECT_EQ(CharDataFind(6)->stat[1].shown, s.zeroed ? 0.0f : 0.5f);
    }
    // Already dead: the changed form does not zero again.
    CharCacheSetStatShown(6, AV_CHAR_STAT_HEALTH, 0.5f);
    CharCacheSetStatusChanged(6, 0x10, false);
    EXPECT_EQ(CharDataFind(6)->stat[1].shown, 0.5f);
}

// Colours 8 and 255 neither replace the stored 2 nor ask for a refresh, so the agent is heard of
// once.
TEST_F(CharDataTest, TeamColoursRefreshTheSelectionAndUnknownOnesAreDropped) {
    CharCacheSetTeamColor(3, 2);
    CharCacheSetTeamColor(3, 8);
    CharCacheSetTeamColor(3, 255);
    EXPECT_EQ(CharDataFind(3)->teamColor, 2);
    EXPECT_EQ(s_cdRefreshed, (std::vector<AgentId>{3}));
}

// A team colour comes first, but needs map kind 1, the map flag 0x40000 and a known team; team 9
// falls back to the allegiance. It even outranks death: the dead blue one gets a darker blue, not
// grey. On map kind 0 players are coloured by their link, while others keep the allegiance colour.
TEST(CharNameColorTest, ByDeathAllegianceMapAndTeam) {
    struct Case {
        const char* what;
        AvCharNameFacts f;
        // The two differ only for team colours, where the light form is paler: 0xFFFF0000 becomes
        // 0xFFFF8080.
        uint32_t plain, light;
    } cases[] = {
        {"ally", {false, 1, false, false, 2, 0, 0, 0, 0}, 0xFF00FF00, 0xFF00FF00},
        {"enemy", {false, 3, false, false, 2, 0, 0, 0, 0}, 0xFFFF0000, 0xFFFF0000},
        {"allegiance 6", {false, 6, false, false, 1, 0, 0, 0, 0}, 0xFFA0FF00, 0xFFA0FF00},
        {"dead enemy", {true, 3, false, false, 1, 0, 0, 0, 0}, 0xFFA0A0A0, 0xFFA0A0A0},
        {"own in outpost", {false, 1, true, true, 0, 0, 5, 0, 0}, 0xFF40FF40, 0xFF40FF40},
        {"player linked 1", {false, 1, true, false, 0, 0, 1, 0, 0}, 0xFF9BBEFF, 0xFF9BBEFF},
        {"player linked 0", {false, 1, true, false, 0, 0, 0, 0, 0}, 0xFF9BBEFF, 0xFF9BBEFF},
        {"player linked 2", {false, 1, true, false, 0, 0, 2, 0, 0}, 0xFF6060FF, 0xFF6060FF},
        {"player in game", {false, 1, true, false, 1, 0, 2, 0, 0}, 0xFF00FF00, 0xFF00FF00},
        {"npc in outpost", {false, 3, false, false, 0, 0, 2, 0, 0}, 0xFFFF0000, 0xFFFF0000},
        {"team red", {false, 3, true, false, 1, 0x40000, 0, 2, 0}, 0xFFFF0000, 0xFFFF8080},
        {"team blue dead", {true, 1, false, false, 1, 0x40000, 0, 1, 0}, 0xFF0000BF, 0xFF6060BF},
        {"team without the map's flag", {false, 1, false, false, 1, 0x20000, 0, 1, 0}, 0xFF00FF00, 0xFF00FF00},
        {"team colours on another kind", {false, 1, false, false, 2, 0x40000, 0, 1, 0}, 0xFF00FF00, 0xFF00FF00},
        {"no team, party, enemy", {false, 3, false, false, 1, 0x40000, 0, 0, 2}, 0xFFA0A0A0, 0xFFA0A0A0},
        {"no team, party 1", {false, 3, false, false, 1, 0x40000, 0, 0, 1}, 0xFFFF0000, 0xFFFF0000},
        {"no team, party, ally", {false, 1, false, false, 1, 0x40000, 0, 0, 4}, 0xFF00FF00, 0xFF00FF00},
        {"server team 9", {false, 1, false, false, 1, 0x40000, 0, 9, 0}, 0xFF00FF00, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AvCharNameColor(c.f, false), c.plain);
        EXPECT_EQ(AvCharNameColor(c.f, true), c.light);
    }
}

// An allegiance n selects by bit 1 << n as far as the cases go: 4 matches 0x10 and not 0x8. The
// mask 219 is 0xDB, which lacks the direct bits 0x4, 0x20 and 0x100 that match without regard to
// allegiance. Exclusions come on top and select nothing alone: 0x800 drops the dead of allegiance
// 1, and 0x40000, seven bits higher, its living. A direct match is still subject to the rules for
// the dead, as the last case shows.
TEST(CharFilterTest, MasksByAllegianceDeathAndDirectMatches) {
    const AvCharFilterFacts npc1{0x8, false, 0, 1, false, false, 0};
    struct Case {
        const char* what;
        AvCharFilterFacts f;
        uint32_t mask;
        bool match;
        // The score for a match: 1.0 when a preference bit of the mask applies to the character,
        // otherwise 0.
        float out;
    } cases[] = {
        {"allegiance 1 in 219", npc1, 219, true, 0},
        {"each allegiance bit", {0, false, 0, 4, false, false, 0}, 0x10, true, 0},
        {"allegiance bit missing", {0, false, 0, 4, false, false, 0}, 0x8, false, 0},
        {"allegiance 7", {0, false, 0, 7, false, false, 0}, 219, false, 0},
        {"allegiance 0", {0, false, 0, 0, false, false, 0}, 219, false, 0},
        {"no char bit", npc1, 0x800, false, 0},
        {"never", {0x10000, true, 0x2, 1, false, false, 0}, 0xFFFFFFFF, false, 0},
        {"player direct", {0, true, 0, 0, false, false, 0}, 0x100, true, 0},
        {"def flag 0x10 direct", {0x10, false, 0, 9, false, false, 0}, 0x20, true, 0},
        {"npc marker direct", {0, false, 0x2, 0, false, false, 0}, 0x4, true, 0},
        {"marker bit without the marker", {0, false, 0, 0, false, false, 0}, 0x4, false, 0},
        {"dead without flag 0x8", {0, false, 0, 1, true, false, 0}, 0x1, false, 0},
        {"dead", {0x8, false, 0, 1, true, false, 0}, 0x1, true, 0},
        {"dead excluded for 1", {0x8, false, 0, 1, true, false, 0}, 0x1 | 0x800, false, 0},
        {"dead excluded for 2 only", {0x8, false, 0, 1, true, false, 0}, 0x1 | 0x1000, true, 0},
        {"dead excluded for 6", {0x8, false, 0, 6, true, false, 0}, 0x80 | 0x10000, false, 0},
        {"dead with status 0x4", {0x8, false, 0, 1, true, false, 0x4}, 0x1 | 0x20000, false, 0},
        {"dead preferred", {0x8, false, 0, 1, true, false, 0}, 0x1 | 0x4000000, true, 1.0f},
        {"living excluded for 1", npc1, 0x1 | 0x40000, false, 0},
        {"living excluded for 6", {0, false, 0, 6, false, false, 0}, 0x80 | 0x800000, false, 0},
        {"living, dead exclusion", npc1, 0x1 | 0x800, true, 0},
        {"focus excluded", {0, false, 0, 1, false, true, 0}, 0x1 | 0x2000000, false, 0},
        {"allegiance 6 preferred", {0, false, 0, 6, false, false, 0}, 0x80 | 0x8000000, true, 1.0f},
        {"player direct, dead rules apply", {0, true, 0, 0, true, false, 0}, 0x100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float out = -1;
        EXPECT_EQ(AvCharMatchesFilter(c.f, c.mask, &out), c.match);
        // The score is compared only on a match, so callers should not rely on it after a refusal.
        if (c.match) {
            EXPECT_EQ(out, c.out);
        }
    }
}

}  // namespace
