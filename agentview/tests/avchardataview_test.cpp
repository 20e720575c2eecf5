/*
 * Checks how a character's view keeps two sets of values: the record in m_data, which the setters
 * change at once, and the copy in m_dataVisible, which some changes reach only through entries in
 * m_effects. The tests call the setters directly and never run the queued effects, so the gap
 * between record and copy stays open for checking. Broadcasts land in s_dvHeard through a listener
 * that the fixture installs before each test and removes afterwards.
 */
#include "agentview/avchardataview.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "agentview/avview.h"
#include "tests/support/testlog.h"

namespace {

std::vector<std::pair<uint32_t, std::vector<uint32_t>>> s_dvHeard;

// The broadcast passes an address but no length, so the count follows from the message: three
// words for professions, two otherwise. A message of another length needs its own count here.
void DvListen(uint32_t msg, uintptr_t first, uintptr_t) {
    const auto* w = reinterpret_cast<const uint32_t*>(first);
    s_dvHeard.push_back({msg, std::vector<uint32_t>(w, w + (msg == AV_MSG_CHAR_PROFESSIONS ? 3 : 2))});
}

// Effect words carry floats as raw bits; copying the bytes reads them back without the aliasing
// trouble of a pointer cast.
float F(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class CharDataViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_dvHeard.clear();
        AvSetBroadcast(DvListen);
    }
    void TearDown() override {
        // The listener is global, so it must not stay set for the next test. The test's own view
        // is already destroyed when this runs.
        AvSetBroadcast(nullptr);
        CharDataShutdown();
    }
};

TEST_F(CharDataViewTest, TheRecordChangesAtOnceTheVisibleCopyByEffects) {
    CharCacheSetLevel(3, 7);
    // Drops anything heard while the record was set up, so the count below covers the view's calls
    // alone.
    s_dvHeard.clear();
    AvCharDataView v(3);
    EXPECT_EQ(v.m_dataVisible.level, 7) << "starts as a copy of the record";
    v.SetLevel(8, true);
    EXPECT_EQ(v.m_data->level, 8);
    EXPECT_EQ(v.m_dataVisible.level, 7);
    EXPECT_TRUE(s_dvHeard.empty());
    v.SetLevel(9, false);
    EXPECT_EQ(v.m_dataVisible.level, 9);
    v.SetProfessions(2, 4);
    EXPECT_EQ(v.m_dataVisible.secondaryProfession, 4);
    ASSERT_EQ(s_dvHeard.size(), 2u);
    EXPECT_EQ(s_dvHeard[0].second, (std::vector<uint32_t>{3, 9}));
    EXPECT_EQ(s_dvHeard[1].second, (std::vector<uint32_t>{3, 2, 4}));

    v.SetStatValue(AV_CHAR_STAT_HEALTH, 0.4f, 0.1f);
    v.SetStatShown(AV_CHAR_STAT_HEALTH, 0.7f);
    EXPECT_EQ(v.m_dataVisible.stat[1].shown, 0.7f) << "shown is set in both at once";
    // The result is the value 0.4 less 0.1, not the shown 0.7 less 0.1. The blow of 0.5 that
    // follows finds only 0.3 left.
    v.StatChange(9, AV_CHAR_STAT_HEALTH, -0.1f, 55, 0);
    EXPECT_FLOAT_EQ(v.m_data->stat[1].shown, 0.3f);
    v.Damage(9, -0.5f, 56, 0);
    EXPECT_FLOAT_EQ(v.m_data->stat[1].shown, 0.0f);
    v.Damage(9, -0.5f, 57, 0x2);
    v.EnergyChange(AV_CHAR_STAT_ENERGY, -0.25f);
    EXPECT_FLOAT_EQ(v.m_data->stat[0].shown, 0.75f);
    ASSERT_EQ(v.m_effects.size(), 6u);
    std::vector<uint32_t> codes;
    for (const AvCharEffect& e : v.m_effects)
        codes.push_back(e.code);
    // Level 9 and the professions left no entry, having reached the copy directly.
    EXPECT_EQ(codes, (std::vector<uint32_t>{6, 12, 11, 2, 2, 16}));
    const AvCharEffect& change = v.m_effects[2];
    EXPECT_EQ(change.word[0], 9u);
    EXPECT_EQ(change.word[1], 1u);
    EXPECT_FLOAT_EQ(F(change.word[3]), -0.1f) << "the applied change";
    EXPECT_FLOAT_EQ(F(v.m_effects[3].word[2]), -0.3f) << "damage applied only down to 0";
    EXPECT_FLOAT_EQ(F(v.m_effects[4].word[2]), 0.0f) << "flag 0x2 applies nothing";
    // Brings the copy up to the record although the six effects are still waiting.
    v.RefreshVisible();
    EXPECT_FLOAT_EQ(v.m_dataVisible.stat[1].shown, 0.0f);
    EXPECT_FLOAT_EQ(v.m_dataVisible.stat[0].shown, 0.75f);
}

// A damage from the server above 0 without the healing flag would heal the
// bar: it is taken as 0 (logged), in the record and in the queued effect.
TEST_F(CharDataViewTest, DamageAboveZeroWithoutItsFlagIsTakenAsZero) {
    AvCharDataView v(3);
    v.SetStatShown(AV_CHAR_STAT_HEALTH, 0.5f);
    v.SetStatValue(AV_CHAR_STAT_HEALTH, 0.5f, 0);
    // Removes what the setup queued, so index 0 is the first blow.
    v.m_effects.clear();
    LogCapture log;
    v.Damage(9, 0.25f, 0, 0);
    EXPECT_FLOAT_EQ(v.m_data->stat[1].shown, 0.5f) << "not healed";
    EXPECT_EQ(s_logged.size(), 1u);
    v.Damage(9, 0.25f, 0, 0x2);
    EXPECT_EQ(s_logged.size(), 1u) << "with the flag it stands";
    ASSERT_EQ(v.m_effects.size(), 2u);
    EXPECT_EQ(F(v.m_effects[0].word[1]), 0.0f);
    EXPECT_EQ(F(v.m_effects[1].word[1]), 0.25f);
}

TEST_F(CharDataViewTest, MaximaRescaleUnlessDeadAndFillInOutposts) {
    struct Case {
        bool dead;
        uint32_t mapKind;
        float value, shown;
    } cases[] = {{false, 1, 0.75f, 0.75f}, {true, 1, 0.5f, 0.0f}, {false, 0, 0.75f, 1.0f}};
    // A new agent for each case keeps the last one's maximum and death out of the next.
    AgentId agent = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dead << " " << c.mapKind);
        AvCharDataView v(agent++);
        v.SetStatMaximum(AV_CHAR_STAT_HEALTH, 100, 1);
        v.SetStatValue(AV_CHAR_STAT_HEALTH, 0.5f, 0);
        v.SetStatShown(AV_CHAR_STAT_HEALTH, 0.5f);
        if (c.dead)
            v.SetStatus(CHAR_STATUS_DEAD);
        // The missing points stay the same: 0.5 of 100 lacks 50, and 50 of 200 is 0.25, which
        // gives 0.75. The dead keep 0.5, and map kind 0 fills only the shown part.
        v.SetStatMaximum(AV_CHAR_STAT_HEALTH, 200, c.mapKind);
        EXPECT_EQ(v.m_data->stat[1].maximum, 200u);
        EXPECT_FLOAT_EQ(v.m_data->stat[1].value, c.value);
        EXPECT_FLOAT_EQ(v.m_data->stat[1].shown, c.shown);
        EXPECT_EQ(v.m_dataVisible.stat[1].maximum, 100u) << "set only while it was 0";
        EXPECT_EQ(v.IsDead(), c.dead);
    }
}

TEST_F(CharDataViewTest, ServerWordsThatNameNoStatChangeNothing) {
    LogCapture log;
    AvCharDataView v(4);
    v.SetStatValue(2, 0, 0);
    v.SetStatShown(99, 0);
    v.SetStatShownRate(0xFFFFFFFF, 1);
    v.SetStatMaximum(2, 5, 1);
    v.StatChange(1, 7, -1, 0, 0);
    // Health is a real stat, but this call refuses it.
    v.EnergyChange(AV_CHAR_STAT_HEALTH, -1);
    EXPECT_FALSE(v.SetTeamColor(8));
    EXPECT_TRUE(v.m_effects.empty());
    EXPECT_EQ(v.m_data->stat[1].shown, 1.0f);
    EXPECT_EQ(s_logged.size(), 7u);
    EXPECT_TRUE(v.SetTeamColor(3));
    EXPECT_FALSE(v.SetTeamColor(3)) << "unchanged";
    EXPECT_TRUE(v.SetGuild(12));
    EXPECT_FALSE(v.SetGuild(12));
}

TEST_F(CharDataViewTest, ComboStatesReplaceTheFirstQueuedOne) {
    AvCharDataView v(6);
    v.SetComboState(1);
    v.SetLevel(3, true);
    // The older combo entry is removed and the new one goes to the end, behind the level.
    v.SetComboState(2);
    ASSERT_EQ(v.m_effects.size(), 2u);
    EXPECT_EQ(v.m_effects[0].code, AV_EFFECT_LEVEL);
    EXPECT_EQ(v.m_effects[1].word[0], 2u);
    // Set by hand, as no effect runs here, so that the return to 0 can be seen.
    v.m_comboState = 2;
    // State 0 does not queue: it drops the waiting entry, takes hold at once and is broadcast.
    v.SetComboState(0);
    EXPECT_EQ(v.m_effects.size(), 1u);
    EXPECT_EQ(v.m_comboState, 0u);
    ASSERT_EQ(s_dvHeard.size(), 1u);
    EXPECT_EQ(s_dvHeard[0].first, AV_MSG_CHAR_COMBO);
    EXPECT_EQ(s_dvHeard[0].second, (std::vector<uint32_t>{6, 0}));
}

TEST_F(CharDataViewTest, DeathZeroesTheRecordAndStopsTheVisibleStep) {
    AvCharDataView v(8);
    v.SetStatShownRate(AV_CHAR_STAT_ENERGY, 0.5f);
    // Written straight into the copy, so that Step is tested apart from the record; one step takes
    // the value from 0.25 to 0.75.
    v.m_dataVisible.stat[0] = {0.25f, 0, 0.5f, 0.5f, 10};
    v.Step(1.0f);
    EXPECT_FLOAT_EQ(v.m_dataVisible.stat[0].value, 0.75f);
    v.SetStatusChanged(CHAR_STATUS_DEAD);
    EXPECT_EQ(v.m_data->stat[0].shown, 0.0f);
    EXPECT_EQ(v.m_data->stat[0].shownRate, 0.0f);
    EXPECT_FALSE(v.IsDead()) << "effect 18's form leaves the view's state to its effect";
    // Raised again after death, to show whether a repeated status would zero it.
    v.SetStatShown(AV_CHAR_STAT_HEALTH, 0.5f);
    v.SetStatusChanged(CHAR_STATUS_DEAD);
    EXPECT_EQ(v.m_data->stat[1].shown, 0.5f) << "no new death, no zeroing";
    v.SetStatus(CHAR_STATUS_DEAD);
    EXPECT_TRUE(v.IsDead());
    EXPECT_EQ(v.m_data->stat[1].shown, 0.0f);
    v.Step(1.0f);
    EXPECT_FLOAT_EQ(v.m_dataVisible.stat[0].value, 0.75f);
}

}  // namespace
