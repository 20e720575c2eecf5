/*
 * Checks the timing plans for attacks, skills and channels against a Python model and against
 * hand-worked numbers. The random test reads the model's cases through a pipe, fills one input
 * struct per line, calls the matching timing function and compares the plan with the rest of that
 * line. Word and ExpectTriggers advance one shared string stream, so fields must be read in
 * exactly the order the model prints them. The other tests need no Python: they cover worked
 * examples, hit points at or before the start of a sequence, and tables of animation, duration,
 * streak and cast choices.
 */
#include "agentview/avtiming.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testcommand.h"
#include "tests/support/testpython.h"

namespace {

// Takes the next field off the stream, so each call moves the shared read position by one. If a
// line ends too early, w stays empty and std::stof throws instead of yielding a zero that might
// pass.
float Word(std::istringstream& in) {
    std::string w;
    in >> w;
    return w == "inf" ? INFINITY : std::stof(w);
}

// The tolerance is 1e-5 up to a magnitude of 1 and grows with the wanted time beyond that, to 6e-4
// for a time of 60. Infinity needs its own branch because the difference of two infinities is NaN,
// which a tolerance check cannot accept.
void ExpectTime(float got, float want, const std::string& what) {
    if (std::isinf(want)) {
        EXPECT_TRUE(std::isinf(got) && got > 0) << what << ": " << got;
        return;
    }
    EXPECT_NEAR(got, want, 1e-5f * std::max(1.0f, std::fabs(want))) << what;
}

// Reads the rest of the line as pairs of type and time, so it must be the last reader of that
// line. The order of triggers counts as well as their content, since they are compared index by
// index.
void ExpectTriggers(const std::vector<AvTimedTrigger>& got, std::istringstream& in, const std::string& what) {
    std::vector<AvTimedTrigger> want;
    std::string skip;
    in >> skip;  // "|"
    std::string type;
    while (in >> type)
        want.push_back({(uint32_t)std::stoul(type), Word(in)});
    // On a size mismatch this leaves the helper before the loop can index past the end of want.
    // The calling test carries on with its next case.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << what << ", trigger " << i;
        ExpectTime(got[i].time, want[i].time, what + ", trigger " + std::to_string(i));
    }
}

TEST(AvTiming, PlansEqualTheModelOnRandomCases) {
    const std::string python = TestPythonWith(TestPython(), "numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    // The quotes keep a source directory with spaces as one shell argument. The first number is
    // how many cases are expected, which the total at the end checks.
    const std::string command = python + " '" TQ_SOURCE_DIR "/agentview/tests/avtimingmodel.py' 900 20261215";
    FILE* pipe = popen(command.c_str(), "r");
    // popen succeeds once the shell has started, even if the script then fails. Such a failure
    // shows up later as a total other than 900.
    ASSERT_TRUE(pipe);
    char buffer[4096];
    int counts[3] = {}, waits = 0, windUps = 0, instants = 0, onlyEnd = 0;
    while (fgets(buffer, sizeof(buffer), pipe)) {
        const std::string line(buffer);
        std::istringstream in(line);
        std::string kind, bar;
        in >> kind;
        if (kind == "A") {
            ++counts[0];
            // Inputs come first, then the bar, then the expected plan. No statement reads two
            // fields as arguments of one call, because C++ does not fix the order in which
            // arguments are evaluated.
            AvAttackInput a = {};
            a.duration = Word(in);
            a.nextAttackMark = Word(in) != 0;
            a.length = Word(in);
            a.hit = Word(in);
            a.release = Word(in);
            a.secondHit = Word(in);
            a.mainHandType = (uint32_t)Word(in);
            a.streakClass = (uint32_t)Word(in);
            a.flagByte = (uint32_t)Word(in);
            a.visible = Word(in) != 0;
            in >> bar;
            AvAttackPlan p = AvAttackTiming(a);
            ExpectTime(p.hitTime, Word(in), line + "H");
            EXPECT_EQ(p.waits, Word(in) != 0) << line;
            ExpectTime(p.wait, Word(in), line + "wait");
            ExpectTime(p.playDuration, Word(in), line + "play");
            EXPECT_EQ(p.streak, Word(in) != 0) << line;
            EXPECT_EQ(p.setsActionFlag, Word(in) != 0) << line;
            EXPECT_EQ(p.actionFlag, (uint32_t)Word(in)) << line;
            ExpectTriggers(p.triggers, in, line);
            waits += p.waits;
        } else if (kind == "S") {
            ++counts[1];
            AvSkillInput s = {};
            s.activation = Word(in);
            s.length = Word(in);
            s.hit = Word(in);
            in >> bar;
            AvSkillPlan p = AvSkillTiming(s);
            EXPECT_EQ(p.instant, Word(in) != 0) << line;
            EXPECT_EQ(p.windUpFirst, Word(in) != 0) << line;
            ExpectTime(p.rest, Word(in), line + "rest");
            ExpectTime(p.playDuration, Word(in), line + "play");
            ExpectTime(p.shown[0], Word(in), line + "shown");
            ExpectTime(p.shown[1], Word(in), line + "shown");
            ExpectTriggers(p.triggers, in, line);
            windUps += p.windUpFirst;
            instants += p.instant;
        } else if (kind == "C") {
            ++counts[2];
            AvChannelInput c = {};
            c.duration = Word(in);
            c.haveBegin = Word(in) != 0;
            c.haveEnd = Word(in) != 0;
            c.beginLength = Word(in);
            c.endLength = Word(in);
            c.channelling = Word(in) != 0;
            in >> bar;
            AvChannelPlan p = AvChannelTiming(c);
            EXPECT_EQ(p.onlyEnd, Word(in) != 0) << line;
            EXPECT_EQ(p.discardOne, Word(in) != 0) << line;
            EXPECT_EQ(p.playsBegin, Word(in) != 0) << line;
            ExpectTime(p.beginDuration, Word(in), line + "begin");
            ExpectTime(p.endDuration, Word(in), line + "end");
            ExpectTriggers(p.triggers, in, line);
            onlyEnd += p.onlyEnd;
        }
    }
    pclose(pipe);
    EXPECT_EQ(counts[0] + counts[1] + counts[2], 900);
    // Every road was taken.
    EXPECT_GT(waits, 20);
    // With the bound before it, this asks for more than 20 attacks that wait and more than 20 that
    // do not, so neither branch can drop out of the random mix unnoticed.
    EXPECT_LT(waits, counts[0] - 20);
    EXPECT_GT(windUps, 20);
    EXPECT_GT(instants, 10);
    EXPECT_GT(onlyEnd, 10);
}

TEST(AvTiming, TheWrittenExamples) {
    // D = 1.0, hit point at 0.8 s: H = 0.5 <= 0.85, played 0.625 times as
    // long, the damage at 0.5 s.
    AvAttackInput a = {1.0f, false, 2.0f, 0.8f, INFINITY, INFINITY, 2, 1, 2, true};
    AvAttackPlan p = AvAttackTiming(a);
    EXPECT_FALSE(p.waits);
    // The factor 0.625 is 0.5 / 0.8: it moves the hit point from 0.8 s to 0.5 s and shortens the
    // 2.0 s sequence to 1.25 s.
    EXPECT_FLOAT_EQ(p.playDuration, 2.0f * 0.625f);
    EXPECT_EQ(p.triggers, (std::vector<AvTimedTrigger>{{18, 0.5f - 0.1f}, {8, 0.5f - 0.1f + 0.05f}, {6, 0.5f}}));
    EXPECT_TRUE(p.streak);
    // D = 3.0: H = 1.5 > 0.85, the wait pose for 0.7 s first.
    a.duration = 3.0f;
    p = AvAttackTiming(a);
    EXPECT_TRUE(p.waits);
    // The wait is H minus the hit point, 1.5 - 0.8 = 0.7 s, so a sequence then played at its own
    // speed still hits at 1.5 s.
    EXPECT_NEAR(p.wait, 0.7f, 1e-6f);
    EXPECT_EQ(p.triggers.front().type, 4u);
    EXPECT_FALSE(p.streak) << "the delayed sequence starts it";
    // A skill of 0.05 s: effects at 0.05 s, no cast animation.
    AvSkillPlan s = AvSkillTiming({0.05f, 1.0f, 0.3f});
    EXPECT_TRUE(s.instant);
    EXPECT_EQ(s.triggers, (std::vector<AvTimedTrigger>{{6, 0.05f}}));
    // A cast of 1.0 s on another agent hitting at 0.3 s: wind-up 37 for
    // 0.7 s, then 51.
    AvCastAnimations anims = AvSkillCastAnimations(1.0f, false, 0, true);
    EXPECT_EQ(anims.windUp, 37u);
    EXPECT_EQ(anims.cast, 51u);
    s = AvSkillTiming({1.0f, 1.2f, 0.3f});
    EXPECT_TRUE(s.windUpFirst);
    // 1.0 s of activation less the hit point at 0.3 s.
    EXPECT_NEAR(s.rest, 0.7f, 1e-6f);
}

// A model's hit trigger at the sequence's start (or before it) gives no
// hit point to scale by: H / h would be infinite, not a number or negative,
// and the triggers scaled by it would never come due or come before now.
// Such a sequence is timed as one without a hit trigger.
TEST(AvTiming, AHitPointNotAfterTheSequenceStartCountsAsNone) {
    // -0.0 compares equal to 0 but turns a division into negative infinity, so it is tried apart
    // from 0.
    for (float hit : {0.0f, -0.0f, -0.02f, -5.0f})
        for (float D : {0.0f, 0.05f, 1.0f})
            for (bool mark : {false, true}) {
                // A bow (main-hand type 5): the release and a second hit too.
                AvAttackInput a = {D, mark, 1.5f, hit, 0.4f, 0.6f, 5, 1, 2, true};
                const std::string what = "hit " + std::to_string(hit) + ", D " + std::to_string(D) +
                                         (mark ? ", marked" : "");
                AvAttackPlan p = AvAttackTiming(a);
                // The same input without a hit point serves as the reference. Play durations are
                // compared exactly, with no tolerance, because both runs should take the same
                // path.
                a.hit = INFINITY;
                AvAttackPlan none = AvAttackTiming(a);
                EXPECT_EQ(p.waits, none.waits) << what;
                EXPECT_EQ(p.playDuration, none.playDuration) << what;
                EXPECT_EQ(p.triggers, none.triggers) << what;
                // A waiting plan is excused from the check on its play duration, but its triggers
                // still need finite times.
                EXPECT_TRUE(p.waits || (std::isfinite(p.playDuration) && p.playDuration >= 0)) << what;
                EXPECT_EQ(p.triggers.size(), p.waits ? 7u : 6u) << what << ": release and second hit kept";
                for (const AvTimedTrigger& t : p.triggers)
                    EXPECT_TRUE(std::isfinite(t.time)) << what << ", type " << t.type;
            }
}

TEST(AvTiming, ChoicesByTheAction) {
    // The mark outranks the value, and a non-zero value outranks the flags. With neither, the
    // flags choose: 0x20 gives 44 and 0x4 gives 41.
    struct Anim {
        bool mark;
        uint32_t value, flags, expected;
    } anims[] = {{true, 5, 0x20, 42}, {false, 5, 0x20, 43}, {false, 0, 0x20, 44}, {false, 0, 0x4, 41}};
    for (const Anim& a : anims)
        EXPECT_EQ(AvAttackAnimation(a.mark, a.value, a.flags), a.expected) << a.expected;

    // The interval is multiplied by the modifier, 1.5 * 0.8 = 1.2, unless the mark is set. NaN and
    // negative intervals come out as 0, huge and infinite ones as 60.
    struct Duration {
        float interval, modifier;
        bool mark;
        float expected;
    } durations[] = {{1.5f, 0.8f, false, 1.2f}, {1.5f, 0.8f, true, 1.5f}, {NAN, 1, false, 0},
                     {-1, 1, false, 0},        {1e30f, 1, false, 60},   {INFINITY, 1, false, 60}};
    for (const Duration& d : durations)
        EXPECT_FLOAT_EQ(AvAttackDuration(d.interval, d.modifier, d.mark), d.expected) << d.interval;

    // For type 35, status 0x82000000 acts like 0x02000000 while 0x03000000 falls back to {1, 2,
    // 0}, so the value from bit 24 up must be 2 with the top bit ignored. Type 36 is the one that
    // changes all three results.
    struct Streak {
        uint32_t status, main;
        AvAttackStreak expected;
    } streaks[] = {
        {0, 36, {1, 2, 0}},          {2u << 24, 36, {10, 10, 10}}, {2u << 24, 27, {10, 2, 0}},
        {2u << 24, 35, {9, 2, 0}},   {2u << 24, 15, {11, 2, 0}},   {2u << 24, 5, {1, 2, 0}},
        {0x82000000, 35, {9, 2, 0}}, {3u << 24, 35, {1, 2, 0}},
    };
    for (const Streak& s : streaks) {
        AvAttackStreak got = AvAttackStreakOf(s.status, s.main);
        EXPECT_EQ(got.streakClass, s.expected.streakClass) << std::hex << s.status << " " << s.main;
        EXPECT_EQ(got.flagByte, s.expected.flagByte) << std::hex << s.status << " " << s.main;
        EXPECT_EQ(got.actionFlag, s.expected.actionFlag) << std::hex << s.status << " " << s.main;
    }

    // Without the special flag the cast time picks the animation: 52 up to 0.667 s, 50 or 51 from
    // 0.7 to 1.5 s, 48 or 49 from 1.6 s, the higher number being for another agent. The special
    // rows get 46 and 47 at 1.0 s, where a plain cast gets 50 or 51.
    struct Cast {
        float t;
        bool special;
        uint32_t type;
        bool other;
        uint32_t cast, windUp;
    } casts[] = {
        {0.5f, false, 0, false, 52, 36}, {0.667f, false, 0, true, 52, 37}, {0.7f, false, 0, false, 50, 36},
        {1.5f, false, 0, true, 51, 37},  {1.6f, false, 0, false, 48, 36},  {3.0f, false, 0, true, 49, 37},
        {1.0f, true, 22, true, 46, 38},  {1.0f, true, 5, false, 47, 39},
    };
    for (const Cast& c : casts) {
        AvCastAnimations got = AvSkillCastAnimations(c.t, c.special, c.type, c.other);
        EXPECT_EQ(got.cast, c.cast) << c.t;
        EXPECT_EQ(got.windUp, c.windUp) << c.t;
    }
}

}  // namespace
