// The game type table, the chapter masks, the territory rules, the team
// table and the score timers.
#include <gtest/gtest.h>

#include "mission/msnscore.h"
#include "mission/msnteam.h"

namespace {

// These tests check the mission rules and tables by comparing their results with fixed expected
// values. The first three cover stateless lookups: a flag and a region give a game type, two
// 64-bit account masks give four 32-bit masks, and a territory gives yes or no. The last two each
// build a local table and change it step by step, so every expectation there depends on the calls
// above it. Times are passed in as plain numbers, so no clock is involved.
TEST(MsnTeam, GameTypeOfEveryRowAndTheFirstRowWins) {
    struct Case {
        uint32_t flag, region, gameType;
    };
    // The same region can give different answers under each flag: region 10 gives 3 with flag 0
    // but is absent with flag 1. An absent pair yields GAME_TYPES, so callers must test for it
    // before using the result as an index.
    const Case cases[] = {
        {0, 1, 5},   {0, 0, 5},   {0, 6, 5},   {0, 7, 5},   {0, 15, 5},  {0, 19, 15}, {0, 13, 0}, {0, 5, 3},
        {0, 8, 3},   {0, 9, 3},   {0, 10, 3},  {0, 11, 3},  {0, 4, 2},   {0, 12, 7},  {1, 20, 16}, {1, 16, 6},
        {1, 1, 6},   {1, 0, 6},   {1, 6, 6},   {1, 7, 6},   {1, 5, 4},   {1, 8, 4},   {1, 9, 4},  {1, 11, 4},
        {1, 2, 1},   {1, 14, 1},  {1, 18, 1},  {1, 3, 10},  {1, 12, 8},
        // Not in the table.
        {0, 2, GAME_TYPES}, {0, 3, GAME_TYPES}, {1, 10, GAME_TYPES}, {1, 13, GAME_TYPES}, {0, 21, GAME_TYPES},
        // Any non-zero flag counts as 1.
        {7, 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MsnTeamGetGameType(c.flag, c.region), c.gameType) << c.flag << " " << c.region;
}

TEST(MsnTeam, AccessMasksFromTheAccountMasks) {
    struct Case {
        uint64_t content, access;
        uint32_t a, b, c, d;
    };
    const Case cases[] = {
        {0, 0x9, 0x3, 0x3, 0, 0},                     // bits 0 and 3
        {1ull << 33, 0, 0x21, 0x21, 0, 0},            // content bit 33 alone
        {0, 1ull << 4, 0, 0x5, 0, 0},                 // maskB's second bit of row 1
        {0, (1ull << 21) | (1ull << 42), 0, 0, 0x5, 0x9},
        {1ull << 18, 0, 0, 0, 0x11, 0x11},
        {1ull << 32, 0, 0, 0x11, 0, 0},
        {1ull << 17, 0, 0x11, 0x11, 0, 0},
        // Bits outside the kept ones change nothing.
        {~((1ull << 17) | (1ull << 18) | (1ull << 32) | (1ull << 33)), ~0x000007000070003Full, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting at 9 instead of 0 makes the rows that expect 0 fail if the function leaves an
        // output unwritten.
        uint32_t a = 9, b = 9, cc = 9, d = 9;
        MsnTeamComputeAccessMasks(c.content, c.access, &a, &b, &cc, &d);
        EXPECT_EQ(a, c.a) << std::hex << c.content << " " << c.access;
        EXPECT_EQ(b, c.b) << std::hex << c.content << " " << c.access;
        EXPECT_EQ(cc, c.c) << std::hex << c.content << " " << c.access;
        EXPECT_EQ(d, c.d) << std::hex << c.content << " " << c.access;
    }
}

TEST(MsnTeam, TerritoryRules) {
    EXPECT_EQ(MsnTeamIsTerritoryOpen(-2, 0, 0, 0), 1u);
    EXPECT_EQ(MsnTeamIsTerritoryOpen(3, 1, 6, 0), 1u);
    // For 6 the answer follows the second argument, while 4 is open even when that is 0.
    EXPECT_EQ(MsnTeamIsTerritoryOpen(3, 0, 6, 0), 0u);
    EXPECT_EQ(MsnTeamIsTerritoryOpen(3, 0, 4, 0), 1u);
    // For 5 a second argument of 1 is not enough: bit 0x40000 in the last argument opens it and
    // 0x20000 does not.
    EXPECT_EQ(MsnTeamIsTerritoryOpen(3, 1, 5, 0x40000), 1u);
    EXPECT_EQ(MsnTeamIsTerritoryOpen(3, 1, 5, 0x20000), 0u);
    EXPECT_TRUE(MsnTeamIsAsianTerritory(5));
    EXPECT_TRUE(MsnTeamIsAsianTerritory(6));
    EXPECT_FALSE(MsnTeamIsAsianTerritory(4));
    EXPECT_TRUE(MsnTeamIsClass5(5));
    EXPECT_FALSE(MsnTeamIsClass5(4));
}

TEST(MsnTeam, TableByIdAndToken) {
    MsnTeamTable table;
    EXPECT_TRUE(table.Add(3, 77, TEAM_PARTY_FLAG_ACCOUNT, 2, 1, u"First"));
    EXPECT_TRUE(table.Add(1, 88, 0, 0, 4, u"Second"));
    EXPECT_TRUE(table.Add(9, 77, 0, 0, 4, u"Third"));
    EXPECT_FALSE(table.Add(3, 99, 0, 0, 0, u"Again"));  // the slot is taken
    EXPECT_EQ(table.Count(), 3u);
    // Token 77, not 99, shows that the refused Add left the first entry untouched.
    EXPECT_EQ(table.Find(3)->teamToken, 77u);
    EXPECT_EQ(table.Find(2), nullptr);
    EXPECT_EQ(table.Find(100000), nullptr);
    // The second argument picks among entries sharing a token: 0 gives party 3, 1 gives party 9,
    // and 2 runs out.
    EXPECT_EQ(table.FindByToken(77, 0)->partyId, 3u);
    EXPECT_EQ(table.FindByToken(77, 1)->partyId, 9u);
    EXPECT_EQ(table.FindByToken(77, 2), nullptr);
    ASSERT_EQ(table.Walk().size(), 3u);
    // Walk keeps the order of adding (3, 1, 9); sorted ids would put 3 here.
    EXPECT_EQ(table.Walk()[1]->partyId, 1u);
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.Find(3), nullptr);
}

TEST(MsnScore, CountingStoppedAndRestarted) {
    MsnScoreTable scores;
    MsnScoreRecord record = {SCORE_FLAG_TIME, 5000, u"a", 1, u"b", 2, {3, 4}};
    scores.Set(2, record, 1000);
    EXPECT_EQ(scores.GetTime(2, 1000), 5000u);
    EXPECT_EQ(scores.GetTime(2, 2500), 3500u);
    EXPECT_EQ(scores.GetTime(2, 6000), 0u);
    EXPECT_EQ(scores.GetTime(2, 9000), 0u);  // never below zero
    scores.Stop(2, 1200);
    // Stopping at 1200 freezes 5000 - 200 = 3800, however late it is read.
    EXPECT_EQ(scores.GetTime(2, 9999), 3800u);
    scores.StartCounting(2, 10000);  // from its shown value
    EXPECT_EQ(scores.GetTime(2, 10500), 3300u);
    scores.StartCounting(2, 20000);  // a counting timer is left alone
    EXPECT_EQ(scores.GetTime(2, 10500), 3300u);

    // A timed record that starts at 0 runs upward from the time of Set: 350 - 100 = 250.
    MsnScoreRecord up = {SCORE_FLAG_TIME, 0, u"", 0, u"", 0, {0, 0}};
    scores.Set(0, up, 100);
    EXPECT_EQ(scores.GetTime(0, 350), 250u);  // counts up

    MsnScoreRecord plain = {0, 5000, u"", 0, u"", 0, {0, 0}};
    scores.Set(1, plain, 100);
    EXPECT_EQ(scores.GetTime(1, 350), 0u);  // shows no time
    scores.Stop(1, 7);
    EXPECT_EQ(scores.GetTime(1, 350), 0u);

    EXPECT_TRUE(scores.Remove(2));
    EXPECT_FALSE(scores.Remove(2));
    EXPECT_EQ(scores.GetTime(2, 0), 0u);
    EXPECT_FALSE(scores.Remove(200));
}

}  // namespace
