/*
 * Checks how the one game context is created, reset, destroyed, kept across logins and searched
 * for hero commanders. Stub callbacks append short tags to one shared string, so a single
 * comparison covers both which callbacks ran and in what order. The fixture registers the stubs
 * before a test creates the context and removes them after destroying it. Dirty and ExpectFresh
 * work as a pair: the first changes the fields whose starting values the second checks.
 */
#include "ui/game/gmcontext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The program's own calls, forked without running the program again.
struct FastDeathTests {
    // Read before the constructor body runs, so it holds the earlier style that the destructor
    // puts back.
    std::string saved = GTEST_FLAG_GET(death_test_style);
    FastDeathTests() { GTEST_FLAG_SET(death_test_style, "fast"); }
    ~FastDeathTests() { GTEST_FLAG_SET(death_test_style, saved); }
};

std::string s_calls;

// Registered by address, so the table has static lifetime; TearDown replaces the pointers with
// null.
const GmSubContextOps s_ops[GM_SUB_CONTEXTS] = {
    {[] { s_calls += "c0 "; }, [] { s_calls += "r0 "; }, [] { s_calls += "d0 "; }},
    {[] { s_calls += "c1 "; }, [] { s_calls += "r1 "; }, [] { s_calls += "d1 "; }},
    {[] { s_calls += "c2 "; }, [] { s_calls += "r2 "; }, [] { s_calls += "d2 "; }},
    {[] { s_calls += "c3 "; }, [] { s_calls += "r3 "; }, [] { s_calls += "d3 "; }},
    {[] { s_calls += "c4 "; }, [] { s_calls += "r4 "; }, [] { s_calls += "d4 "; }},
};

class GmContextTest : public testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        for (uint32_t i = 0; i < GM_SUB_CONTEXTS; ++i)
            GmContextSetSubContext(i, &s_ops[i]);
        GmContextSetSkillListClear([] { s_calls += "skills "; });
    }
    void TearDown() override {
        // Destroyed while the stubs are still registered. A test that leaves no context may come
        // here too, as destroy accepts that.
        GmContextDestroy();
        for (uint32_t i = 0; i < GM_SUB_CONTEXTS; ++i)
            GmContextSetSubContext(i, nullptr);
        GmContextSetSkillListClear(nullptr);
    }
    // Fills every field with something a reset must undo.
    static void Dirty(GmContext* c) {
        for (uint32_t& w : c->deckBuilderSelection)
            w = 5;
        for (uint32_t& w : c->heroCommanderSlot)
            w = 9;
        c->heroCommanders.Add({2, 1, 30});
        c->heroCommanders.Add({-1, 6, 41});
        c->worldMapZoom = 3.5f;
        c->battleGuideKind = 2;
        // Drops the stored terminator first; otherwise the new text would follow it.
        c->battleGuideTextA.SetCount(0);
        // The length 6 keeps the closing zero: five letters and one terminator are added.
        for (char16_t ch : std::u16string(u"north\0", 6))
            c->battleGuideTextA.Add(ch);
        // Appended behind the terminator of a fresh text, which makes the count 2 where
        // ExpectFresh wants 1.
        c->battleGuideTextB.Add(u'x');
        c->partySearchTab = 2;
    }
    static void ExpectFresh(const GmContext* c) {
        for (uint32_t w : c->deckBuilderSelection)
            EXPECT_EQ(w, 0u);
        for (uint32_t w : c->heroCommanderSlot)
            EXPECT_EQ(w, 0u);
        EXPECT_EQ(c->heroCommanders.Count(), 0u);
        EXPECT_GE(c->heroCommanders.m_alloc, GM_HERO_COMMANDER_SLOTS);
        EXPECT_EQ(c->worldMapZoom, 1.0f);
        EXPECT_EQ(c->battleGuideKind, 11u);
        // Empty strings, one stored terminator each, not empty arrays.
        for (const TArray<char16_t>* text : {&c->battleGuideTextA, &c->battleGuideTextB}) {
            // Ends this helper on a wrong count, so element 0 of an empty array is not read.
            ASSERT_EQ(text->Count(), 1u);
            EXPECT_EQ((*text)[0], 0);
        }
        EXPECT_EQ(c->partySearchTab, 0u);
    }
};

TEST_F(GmContextTest, CreateResetAndDestroyOrderTheWindowsContexts) {
    GmContextCreate();
    EXPECT_EQ(s_calls, "c0 c1 c2 c3 c4 ");
    ExpectFresh(GmContextGet());
    EXPECT_EQ(GmContextGet()->heroCommanders.m_chunkSize, 21u);
    EXPECT_EQ(GmContextGet()->battleGuideTextA.m_chunkSize, 128u);
    s_calls.clear();
    Dirty(GmContextGet());
    GmContextReset();
    EXPECT_EQ(s_calls, "r0 r1 r2 r3 r4 skills ");
    ExpectFresh(GmContextGet());
    s_calls.clear();
    GmContextDestroy();
    EXPECT_EQ(s_calls, "d0 d1 d2 d3 d4 ");
    // Without a context, destroy still ends the windows' contexts.
    s_calls.clear();
    GmContextDestroy();
    EXPECT_EQ(s_calls, "d0 d1 d2 d3 d4 ");
}

TEST_F(GmContextTest, TheSameIdentityKeepsTheContextAnotherResetsIt) {
    GmContextCreate();
    GmContextOnLogin(u"ada@example.test");
    Dirty(GmContextGet());
    s_calls.clear();
    // A new map, or the same account logging in again, keeps slots and zoom.
    GmContextOnLogin(u"ada@example.test");
    EXPECT_EQ(s_calls, "");
    EXPECT_EQ(GmContextGet()->worldMapZoom, 3.5f);
    EXPECT_EQ(GmContextGet()->heroCommanderSlot[3], 9u);
    GmContextOnLogin(u"bea@example.test");
    EXPECT_EQ(s_calls, "r0 r1 r2 r3 r4 skills ");
    ExpectFresh(GmContextGet());
    // After a restart of the interface the first login resets nothing.
    GmContextDestroy();
    GmContextCreate();
    Dirty(GmContextGet());
    s_calls.clear();
    // The last login used another identity, so one kept across destroy and create would trigger a
    // reset here.
    GmContextOnLogin(u"ada@example.test");
    EXPECT_EQ(s_calls, "");
    EXPECT_EQ(GmContextGet()->partySearchTab, 2u);
}

TEST_F(GmContextTest, HeroCommandersAreFoundByHeroId) {
    GmContextCreate();
    GmContext* c = GmContextGet();
    const GmHeroCommander records[] = {{0, 0, 3}, {-1, 4, 8}, {2, 6, 15}, {1, 2, 37}};
    for (const GmHeroCommander& r : records)
        c->heroCommanders.Add(r);
    for (const GmHeroCommander& r : records) {
        GmHeroCommander* found = GmContextFindHeroCommander(r.heroId);
        ASSERT_NE(found, nullptr) << r.heroId;
        EXPECT_EQ(found->slotIndex, r.slotIndex);
        EXPECT_EQ(found->rosterIndex, r.rosterIndex);
    }
    // 0 and 4 occur above as slot indexes, and 4, 16 and 38 are one past a stored id, so neither a
    // match on the wrong field nor a near id passes.
    for (uint32_t missing : {0u, 4u, 16u, 38u})
        EXPECT_EQ(GmContextFindHeroCommander(missing), nullptr) << missing;
}

TEST_F(GmContextTest, ContractsAreFatal) {
    FastDeathTests fast;
    // The statement runs in a child process, so a death leaves this process's context as it was.
    EXPECT_DEATH(GmContextGet(), "s_context");
    EXPECT_DEATH(GmContextReset(), "s_context");
    GmContextCreate();
    EXPECT_DEATH(GmContextCreate(), "!s_context");
    // The first slot index out of range. Adding it is accepted; the lookup that reaches the record
    // stops on it.
    GmContextGet()->heroCommanders.Add({0, GM_HERO_COMMANDER_SLOTS, 5});
    EXPECT_DEATH(GmContextFindHeroCommander(5), "commander->slotIndex < arrsize");
}

}  // namespace
