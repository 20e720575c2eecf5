/*
 * Checks how a character's animation is chosen and mapped to a sequence of its model.
 * AvCharAnimResolve looks up an animation for a stance and keeps the answer in a cache held by the
 * model's data; the fixture builds small models for that. The remaining tests need no model: they
 * feed movement, state, held items and durations to functions and compare the results with tables.
 * The stand choice takes its random source as an argument, which lets a test script the draws and
 * count them.
 */
#include "agentview/avcharanim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "agentview/avseq.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "tests/support/testlog.h"

namespace {

// One sequence of a test model: the hash says which animation it is, the letter for which stance
// it was made, such as 'u' for 0, 's' for 1 and 'd' for 9. AvSeqKey joins the two into the key a
// model is searched by.
struct Seq {
    uint32_t hash;
    char letter;
};

class AvCharAnimTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        AvCharAnimStartup();
    }
    void TearDown() override {
        // Each AvCharAnimGetFrom needs its own release, so a model fetched twice is listed twice.
        // This has to happen before the shutdown.
        for (AvCharAnimData* d : m_data)
            AvCharAnimRelease(d);
        AvCharAnimShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // A model whose sequences are these, each `copies` times, keys ascending
    // as model files hold them.
    AvCharAnimData* Model(std::vector<Seq> seqs, uint32_t copies = 1) {
        std::vector<uint32_t> keys;
        for (const Seq& s : seqs)
            for (uint32_t i = 0; i < copies; ++i)
                keys.push_back(AvSeqKey(s.hash, s.letter));
        std::sort(keys.begin(), keys.end());
        // The letter comes from the number of models fetched so far, 'a' for the first and 'b' for
        // the second. Data is shared by name, so a repeated name would return an earlier model
        // with other sequences.
        std::u16string name = u"model" + std::u16string(1, (char16_t)(u'a' + m_data.size()));
        AvCharAnimData* d = AvCharAnimGetFrom(name.c_str(), keys.data(), (uint32_t)keys.size(), nullptr, 0, false);
        m_data.push_back(d);
        return d;
    }
    PropContext* m_context = nullptr;
    std::vector<AvCharAnimData*> m_data;
};

constexpr uint32_t kStand = 0x33E46F23, kCombatIdle = 0x3712868A, kFollowUp = 0x34D2901F, kAttack = 0x337C96C1;

// A hash is tried in its own stance, then in the stance order, then in the stances outside it, and
// after that its fallback gets a turn. Animation 44 is stricter: for stance 1 a follow-up made for
// stance 0 is passed over, and the attack made for stance 1 is taken. Without that attack nothing
// is found.
TEST_F(AvCharAnimTest, ResolutionByStanceOrderFallbacksAndExactness) {
    struct Case {
        const char* what;
        std::vector<Seq> model;
        uint32_t stance, animation;
        bool found;
        Seq expected;
    } cases[] = {
        {"a model with only stance 0 still animates stance 9", {{kStand, 'u'}}, 9, 2, true, {kStand, 'u'}},
        {"stance 9 tries 1 ('s') before 0 ('u')", {{kStand, 'u'}, {kStand, 's'}}, 9, 2, true, {kStand, 's'}},
        {"its own stance first", {{kStand, 'u'}, {kStand, 'd'}}, 9, 2, true, {kStand, 'd'}},
        {"a stance outside the order list is tried after it", {{kStand, 'a'}}, 0, 2, true, {kStand, 'a'}},
        {"the hash's fallback in any stance", {{kCombatIdle, 'h'}}, 0, 2, true, {kCombatIdle, 'h'}},
        {"the own hash in another stance beats the fallback", {{kCombatIdle, 'u'}, {kStand, 'y'}}, 0, 2, true,
         {kStand, 'y'}},
        {"exact: the first attempt takes the own stance only", {{kFollowUp, 'u'}, {kAttack, 's'}}, 1, 44, true,
         {kAttack, 's'}},
        {"exact: the own stance has it", {{kFollowUp, 'u'}, {kAttack, 's'}}, 0, 44, true, {kFollowUp, 'u'}},
        {"exact: another stance's follow-up is never borrowed", {{kFollowUp, 'u'}}, 1, 44, false, {}},
        {"hash 1 when hash 0 and its fallbacks are missing", {{0x33E3FEA7, 'w'}}, 2, 5, true, {0x33E3FEA7, 'w'}},
        {"hash 0's fallback before hash 1", {{0x33E3FEA7, 'w'}, {0x33E48D3C, 'w'}}, 2, 5, true, {0x33E48D3C, 'w'}},
        {"a caller's sequence never resolves", {{kStand, 'u'}}, 0, 59, false, {}},
        {"nothing in any stance", {{kAttack, 'u'}}, 0, 2, false, {}},
    };
    for (const Case& c : cases) {
        AvCharAnimData* d = Model(c.model);
        // Both start at a value that no expectation uses, so a failed lookup has to overwrite them
        // with AV_SEQ_NONE and 0 to pass.
        uint32_t key = 7, index = 7;
        EXPECT_EQ(AvCharAnimResolve(d, c.stance, c.animation, &key, &index), c.found) << c.what;
        // The cache has 12 cells per animation, one for each stance: animation 2 in stance 9 is
        // cell 2 * 12 + 9 = 33. A cell holds an index into m_dataArray or the mark for not
        // available.
        uint16_t cell = d->m_seqCache[c.animation * 12 + c.stance];
        if (c.found) {
            EXPECT_EQ(key, AvSeqKey(c.expected.hash, c.expected.letter)) << c.what;
            // These models hold one copy of each sequence, so the random choice among variants can
            // give nothing but the first.
            EXPECT_EQ(index, d->m_dataArray[cell].first) << c.what;
            EXPECT_EQ(d->m_dataArray[cell].key, key) << c.what << ": the cell holds the entry";
        } else {
            EXPECT_EQ(key, AV_SEQ_NONE) << c.what;
            EXPECT_EQ(index, 0u) << c.what;
            EXPECT_EQ(cell, AV_ANIM_CELL_NOT_AVAILABLE) << c.what;
        }
        // Again from the cell: the same answer.
        uint32_t again = 9;
        EXPECT_EQ(AvCharAnimResolve(d, c.stance, c.animation, &again, &index), c.found) << c.what;
        EXPECT_EQ(again, key) << c.what;
    }
}

TEST_F(AvCharAnimTest, VariantsAreDrawnAtRandomAndCellsAreShared) {
    AvCharAnimData* d = Model({{kStand, 'u'}, {kAttack, 'u'}}, 3);
    std::set<uint32_t> seen;
    uint32_t key = 0, index = 0;
    // Three variants and 200 even draws make it practically impossible to miss one. The set must
    // match exactly, so an index outside the three fails as well.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(AvCharAnimResolve(d, 0, 2, &key, &index));
        seen.insert(index);
    }
    const uint32_t first = d->m_dataArray[AnimFindEntry(d, AvSeqKey(kStand, 'u'))].first;
    EXPECT_EQ(seen, (std::set<uint32_t>{first, first + 1, first + 2}));
    // Another character of the same model finds the resolved cell.
    std::vector<uint32_t> keys;
    // Rebuilds the key list from the model's table: an entry stands for count equal keys, and
    // slots with key 0 are empty.
    for (const auto& e : d->m_dataArray)
        for (uint32_t i = 0; e.key && i < e.count; ++i)
            keys.push_back(e.key);
    AvCharAnimData* same = AvCharAnimGetFrom(d->m_name.c_str(), keys.data(), (uint32_t)keys.size(), nullptr, 0, false);
    // The second fetch returned the same data but needs a release of its own, hence the second
    // entry.
    m_data.push_back(same);
    EXPECT_EQ(same, d);
    // Animation 2 in stance 0 was resolved through d, so its cell, 2 * 12 + 0 = 24, is already
    // filled here.
    EXPECT_NE(same->m_seqCache[2 * 12 + 0], 0u);
}

// Animations go from 0 to 62 and stances from 0 to 11, so 63 and 12 are the first values out of
// range. Such an index would reach past its row or the whole cache, and the functions assert.
TEST_F(AvCharAnimTest, ProgramErrors) {
    AvCharAnimData* d = Model({{kStand, 'u'}});
    uint32_t key, index;
    EXPECT_DEATH(AvCharAnimResolve(d, 0, 63, &key, &index), "animation < CHAR_ANIMATIONS");
    EXPECT_DEATH(AvCharAnimSwitchFlags(0, 2, 63), "animation < CHAR_ANIMATIONS");
    EXPECT_DEATH(AvCharAnimResolve(d, 12, 2, &key, &index), "stance < AV_STANCES");
}

// The facing is (1, 0) in the table, so a positive vy means left. Speeds of 150 and, for a player,
// 315 already belong to the faster animation. Turning counts only while the character stands
// still. NaN fails every ordered comparison, so it has to be treated as still on purpose.
TEST(AvCharAnim, MovementByDirectionSpeedAndState) {
    const float kDiag = 0.5f;  // sin 30: 30 degrees off the facing
    // The cosine of 30 degrees. Together with kDiag it keeps the speed at 200: 173.2 ahead and 100
    // to the side.
    const float c30 = std::sqrt(3.0f) / 2;
    struct Case {
        const char* what;
        float vx, vy;
        bool player, combat, status8, up, down;
        uint32_t expected;
    } cases[] = {
        {"sideways at 200 in combat, left", 0, 200, false, true, false, false, false, 25},
        {"sideways at 200 in combat, right", 0, -200, false, true, false, false, false, 26},
        {"straight back, slow", -50, 0, false, false, false, false, false, 18},
        {"straight back, fast player", -400, 0, true, false, false, false, false, 18},
        {"straight back, with status 0x8", -400, 0, false, false, true, false, false, 18},
        {"ahead, slow", 100, 0, false, false, false, false, false, 17},
        {"ahead at 150", 150, 0, false, false, false, false, false, 24},
        {"ahead just below 150", 149.9f, 0, false, false, false, false, false, 17},
        {"ahead in combat", 200, 0, false, true, false, false, false, 21},
        {"ahead, a player at 315", 315, 0, true, false, false, false, false, 30},
        {"ahead, not a player at 400", 400, 0, false, false, false, false, false, 24},
        {"ahead with status 0x8", 100, 0, false, false, true, false, false, 29},
        {"30 degrees left", 200 * c30, 200 * kDiag, false, false, false, false, false, 27},
        {"30 degrees right", 200 * c30, -200 * kDiag, false, false, false, false, false, 28},
        {"30 degrees left in combat", 200 * c30, 200 * kDiag, false, true, false, false, false, 22},
        {"30 degrees right in combat", 200 * c30, -200 * kDiag, false, true, false, false, false, 23},
        {"back and left", -200 * c30, 200 * kDiag, false, false, false, false, false, 19},
        {"back and right", -200 * c30, -200 * kDiag, false, false, false, false, false, 20},
        {"still, turning up", 0, 0, false, false, false, true, false, 31},
        {"still, turning down", 0, 0, false, false, false, false, true, 32},
        {"still", 0, 0, false, false, false, false, false, AV_ANIM_NONE},
        {"a broken speed is still", NAN, 0, false, false, false, false, false, AV_ANIM_NONE},
    };
    for (const Case& c : cases) {
        // The fields are filled by position, and AvCharMotion has them in another order than Case:
        // the turns first, then the status, player and combat.
        AvCharMotion m = {{c.vx, c.vy}, {1, 0}, c.up, c.down, c.status8, c.player, c.combat};
        EXPECT_EQ(AvCharMovementAnimation(m), c.expected) << c.what;
    }
    // Facing north: east is to the right.
    AvCharMotion north = {{200, 0}, {0, 1}, false, false, false, false, true};
    // With facing (0, 1) and velocity (200, 0) the cross product is 0 * 0 - 1 * 200 = -200. It is
    // negative as in the table's case for the right, so the answer is 26 again.
    EXPECT_EQ(AvCharMovementAnimation(north), 26u);
}

std::deque<uint32_t> s_random;
// Hands out the scripted values one by one. A draw beyond the script fails the test, and the early
// return keeps front() from being called on an empty deque.
uint32_t Scripted() {
    EXPECT_FALSE(s_random.empty()) << "a value drawn that the choice does not need";
    if (s_random.empty())
        return 0;
    uint32_t v = s_random.front();
    s_random.pop_front();
    return v;
}

// In combat the draw is taken modulo 8: 12 gives 4 and animation 7, 13 gives 5 and animation 3.
// For random combat idles a first draw must have its two low bits set, as 7 has and 6 has not,
// before a second draw picks the idle. Death goes before the status bits, and 0x4000 before
// 0x2000.
TEST(AvCharAnim, StandAndMovementOrStand) {
    struct Case {
        const char* what;
        AvCharStandState state;
        std::vector<uint32_t> random;
        uint32_t expected;
    } cases[] = {
        {"dead", {true, 0x4000, true, true}, {}, 61},
        {"status 0x4000", {false, 0x6000, true, false}, {}, 0},
        {"status 0x2000", {false, 0x2000, true, false}, {}, 1},
        {"combat, random 4 of 8", {false, 0, true, false}, {12}, 7},
        {"combat, random 5 of 8", {false, 0, true, false}, {13}, 3},
        {"random combat idles, low bits set", {false, 0, false, true}, {7, 0}, 7},
        {"random combat idles, low bits not both set", {false, 0, false, true}, {6}, 2},
        {"plain", {false, 0, false, false}, {}, 2},
    };
    for (const Case& c : cases) {
        s_random.assign(c.random.begin(), c.random.end());
        EXPECT_EQ(AvCharStandAnimation(c.state, Scripted), c.expected) << c.what;
        // Scripted catches a draw too many; this catches one too few, so the number of draws is
        // fixed too.
        EXPECT_TRUE(s_random.empty()) << c.what;
    }
    AvCharMotion walking = {{100, 0}, {1, 0}, false, false, false, false, false};
    AvCharMotion still = {{0, 0}, {1, 0}, false, false, false, false, false};
    s_random.clear();
    // Death wins over movement, while status 0x2000 matters just to a character that stands still.
    EXPECT_EQ(AvCharMovementOrStand(walking, {true, 0, false, false}, Scripted), 61u) << "dead";
    EXPECT_EQ(AvCharMovementOrStand(walking, {false, 0, false, false}, Scripted), 17u);
    EXPECT_EQ(AvCharMovementOrStand(still, {false, 0x2000, false, false}, Scripted), 1u);
}

// Item 6 gives stance 3 or 6 depending on attr598. Items 22 and 26 take their sound class from
// sound587, which the unknown item 99 ignores. An off-hand 24 turns the stance into 1 for items 2
// and 46 but leaves the sound class and the stances of 22 and 36 alone; an off-hand 23 changes
// nothing.
TEST(AvCharAnim, StanceOfTheHeldItems) {
    struct Case {
        uint32_t main, off, attr598, sound587;
        AvCharStance expected;
    } cases[] = {
        {2, 0, 0, 0, {2, 2}},   {5, 0, 0, 0, {4, 1}},   {6, 0, 1, 0, {3, 0}},   {6, 0, 0, 0, {6, 0}},
        {15, 0, 0, 0, {3, 3}},  {22, 0, 0, 9, {7, 9}},  {26, 0, 0, 8, {8, 8}},  {27, 0, 0, 0, {2, 7}},
        {28, 0, 0, 0, {5, 0}},  {42, 0, 0, 0, {5, 0}},  {32, 0, 0, 0, {9, 4}},  {35, 0, 0, 0, {10, 5}},
        {36, 0, 0, 0, {11, 6}}, {46, 0, 0, 0, {0, 0}},  {99, 0, 0, 3, {0, 0}},  {2, 24, 0, 0, {1, 2}},
        {22, 24, 0, 9, {7, 9}}, {36, 24, 0, 0, {11, 6}}, {46, 24, 0, 0, {1, 0}}, {2, 23, 0, 0, {2, 2}},
    };
    for (const Case& c : cases) {
        AvCharStance s = AvCharStanceOfItems(c.main, c.off, c.attr598, c.sound587);
        EXPECT_EQ(s.stance, c.expected.stance) << c.main << "/" << c.off;
        EXPECT_EQ(s.soundClass, c.expected.soundClass) << c.main << "/" << c.off;
    }
}

// The bits of the old animation are cleared, those of the new one set, and unrelated bits kept:
// 0x5 from 36 to 41 loses 0x1, gains 0x20 and keeps 0x4, giving 0x24. The attack mark 0x20
// outlives its animation when combat idle, 3, follows, but not when 2 or an emote does.
TEST(AvCharAnim, StateBitsAcrossAChange) {
    struct Case {
        const char* what;
        uint32_t flags, from, to, expected;
    } cases[] = {
        {"the first attack", 0, AV_ANIM_NONE, 41, 0x20},
        {"combat idle keeps the attack mark", 0x20, 41, 3, 0x20},
        {"standing drops it", 0x20, 41, 2, 0},
        {"a cast's bit goes, the attack's comes; others stay", 0x1 | 0x4, 36, 41, 0x24},
        {"a channel's bits go", 0x410 | 0x40, 55, 2, 0x40},
        {"walking on", 0x8, 17, 18, 0x8},
        {"death holds the queue", 0, AV_ANIM_NONE, 62, 0x400},
        {"an emote", 0x8 | 0x20, 17, 12, 0x2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvCharAnimSwitchFlags(c.flags, c.from, c.to), c.expected) << c.what;
}

// The scale is length divided by duration, so 2 s shown in 4 s play at 0.5. A ratio of 50 is
// accepted, while 2 / 0.02 = 100 is over the limit and falls back to 1 with a log entry. Zero,
// negative and NaN durations do the same; an infinite one also gives 1 but is not logged.
TEST(AvCharAnim, TimeScaleOfADuration) {
    LogCapture log;
    struct Case {
        float length, duration, scale;
        bool logged;
    } cases[] = {
        {2, INFINITY, 1, false}, {2, 1, 2, false},  {0.5f, 0.01f, 50, false}, {2, 4, 0.5f, false},
        {2, 0.02f, 1, true},     {2, 0, 1, true},   {0, 1, 1, true},          {2, -1, 1, true},
        {2, NAN, 1, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, as the check below asks whether this one call has logged
        // anything.
        s_logged.clear();
        EXPECT_FLOAT_EQ(AvCharAnimScale(c.length, c.duration, u"Odrel Vask"), c.scale) << c.length << "/" << c.duration;
        EXPECT_EQ(!s_logged.empty(), c.logged) << c.length << "/" << c.duration;
    }
    s_logged.clear();
    AvCharAnimScale(2, 0.02f, u"Odrel Vask");
    EXPECT_EQ(s_logged, (std::vector<std::string>{"2:Animation scale limit exceeded: Odrel Vask"}));
    // A model of the archive is named by its file id, not its name's units.
    char16_t archived[3];
    // The name made from a file id is an encoding, not readable text, so the log prints the id
    // itself with six hex digits: 0x3A2B becomes 0x003a2b.
    FileIdToName(0x3A2B, archived);
    s_logged.clear();
    AvCharAnimScale(2, 0.02f, archived);
    // A length of 0 takes the other message, which names both times, since no usable ratio exists.
    AvCharAnimScale(0, 1, archived);
    EXPECT_EQ(s_logged, (std::vector<std::string>{"2:Animation scale limit exceeded: 0x003a2b",
                                                  "2:Animation scale not usable (0 s for 1 s): 0x003a2b"}));
}

}  // namespace
