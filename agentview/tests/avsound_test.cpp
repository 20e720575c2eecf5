/*
 * Plays hits, footsteps, armour rustles, projectile arrivals and scripted hits through the AvSound
 * functions and checks what reaches a fake sound engine. The fake logs each 3D play and each
 * script variable, and the tests read that log back. The log grows until SndFakePlaysReset, so a
 * test resets it before a step it wants to measure alone. The fixture gives each test its own
 * property context and a reset trigger clock, which the crowd sound depends on because it counts
 * recent hits.
 */
#include "agentview/avsound.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "agentview/avtrigger.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/random.h"
#include "engine/sound/fake/sndfake.h"

namespace {

// The result is built from a bare pointer and so ends at the first zero. FileIdToName therefore
// has to leave a terminator within the three units, which makes a name two characters at most.
std::u16string Name(uint32_t fileId) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return name;
}

class AvSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TriggerClockReset();
        AvSoundInitialize();
        SndFakePlaysReset();
        // The armour test changes the quality, so it is set here again instead of relying on what
        // ran before.
        SndFakeSetQuality(2);
    }
    void TearDown() override {
        // Counted before the shutdown, so a handle that only the shutdown would give back still
        // fails the test.
        EXPECT_EQ(SndFakeOpenSounds(), 0u) << "every handle given back";
        AvSoundShutdown();
        TriggerShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Returns copies in the order of the log, so a caller may keep them across a later reset.
    // Script variables are left out; tests that need those walk the log themselves.
    static std::vector<SndFakePlay> Played() {
        std::vector<SndFakePlay> out;
        for (const SndFakePlay& p : SndFakePlays())
            if (p.kind == SndFakePlay::PLAY_3D)
                out.push_back(p);
        return out;
    }
    PropContext* m_context = nullptr;
    const float m_at[3] = {10, 20, 30};
};

TEST_F(AvSoundTest, HitSoundsByClassAndArmour) {
    struct Case {
        uint32_t soundClass, armor, fileId;
    } cases[] = {
        {1, 0x1, 79815},   {2, 0x200, 78354},  {7, 0x10, 175316}, {4, 0x80, 175300},
        {9, 0x1, 107746},  {9, 0x200, 107746}, {14, 0x4, 111860}, {8, 0x2, 111858},
        {0, 0x8, 78986},  // no attacker model: class 3's sound
    };
    // The nine hits here stay below the sixteen at which the crowd can join in, so one 3D play per
    // hit is exact.
    for (const Case& c : cases) {
        SndFakePlaysReset();
        AvSoundPlayHit(nullptr, c.soundClass, c.armor, m_at, 0.5f, true, false, true);
        auto played = Played();
        ASSERT_EQ(played.size(), 1u) << c.soundClass << " " << c.armor;
        EXPECT_EQ(played[0].path, Name(c.fileId)) << c.soundClass << " " << c.armor;
        // The armour test below shows 0x2000 as the bit that comes with a local sound, which
        // leaves 0x1 for the handle.
        EXPECT_EQ(played[0].flags, 0x2001u) << "handle and local";
        bool varA = false;
        for (const SndFakePlay& p : SndFakePlays())
            varA |= p.kind == SndFakePlay::SCRIPT_VAR && p.key == 0xD2064289 && p.value == 1;
        EXPECT_TRUE(varA);
    }
    SndFakePlaysReset();
    AvSoundPlayHit(nullptr, 15, 0x1, m_at, 1, false, false, false);
    AvSoundPlayHit(nullptr, 6, 0x400, m_at, 1, false, false, false);
    EXPECT_TRUE(Played().empty()) << "no table entry and no default";
}

TEST_F(AvSoundTest, TwoArmourBitsAreChosenEvenly) {
    // A fixed seed makes the 400 choices the same on each run, so the bounds below cannot fail by
    // chance.
    RandomSeed(7, 11);
    std::set<std::u16string> heard;
    int second = 0;
    for (int i = 0; i < 400; ++i) {
        SndFakePlaysReset();
        TriggerStep(20);  // keep the crowd history out of it
        // 0x22 holds two armour bits, 0x20 and 0x2, and each has its own sound for class 1.
        AvSoundPlayHit(nullptr, 1, 0x22, m_at, 1, false, false, false);
        auto played = Played();
        ASSERT_EQ(played.size(), 1u);
        heard.insert(played[0].path);
        second += played[0].path == Name(89729);
    }
    EXPECT_EQ(heard, (std::set<std::u16string>{Name(87269), Name(89729)}));
    // An even choice gives 200 of 400 with a standard deviation of 10, so both bounds lie five
    // deviations out.
    EXPECT_GT(second, 150);
    EXPECT_LT(second, 250);
}

TEST_F(AvSoundTest, BusyFightsAddTheCrowdFromTheSixteenthHit) {
    RandomSeed(3, 5);
    auto crowdCount = [] {
        int n = 0;
        for (const SndFakePlay& p : SndFakePlays())
            n += p.kind == SndFakePlay::PLAY_3D && p.path == Name(175227);
        return n;
    };
    for (int i = 0; i < 15; ++i) {
        AvSoundPlayHit(nullptr, 4, 0x1, m_at, 1, false, false, false);
        TriggerStep(0.3f);
    }
    // The log was not reset inside the loop, so this covers all fifteen hits.
    EXPECT_EQ(crowdCount(), 0) << "fifteen hits in 4.5 s";
    int crowd = 0;
    for (int i = 0; i < 600; ++i) {
        SndFakePlaysReset();
        AvSoundPlayHit(nullptr, 4, 0x1, m_at, 1, false, false, false);
        TriggerStep(0.05f);
        crowd += crowdCount();
    }
    // One in six of 600 hits is 100, with a deviation of about 9; the bounds lie more than four
    // deviations away.
    EXPECT_GT(crowd, 60) << "about one in six";
    EXPECT_LT(crowd, 140);

    TriggerStep(12);  // a pause clears the history
    SndFakePlaysReset();
    // These hits come without any time between them and still bring no crowd. Had the 600 hits
    // before the pause still counted, the first of these would already be past the sixteenth.
    for (int i = 0; i < 15; ++i)
        AvSoundPlayHit(nullptr, 4, 0x1, m_at, 1, false, false, false);
    EXPECT_EQ(crowdCount(), 0);
    SndFakePlaysReset();
    for (int i = 0; i < 200; ++i)
        AvSoundPlayHit(nullptr, 9, 0x1, m_at, 1, false, false, false);
    EXPECT_EQ(Played().size(), 200u) << "class 9 has no crowd sound";
}

// The rows show how a key is put together: foot 1 adds 0x8A to the key of foot 0, and step 2 adds
// 0x211 to that of step 1. Tile 11 with step 11 gives the key of tile 2, step 1, so keys are
// expected to differ only for steps 1 to 10. A tile type outside 1..12 gives 0.
TEST_F(AvSoundTest, FootstepKeys) {
    struct Case {
        uint32_t tile, step, foot, key;
    } cases[] = {
        {1, 1, 0, 0xD5197425}, {1, 1, 1, 0xD51974AF}, {1, 2, 0, 0xD5197636}, {1, 2, 1, 0xD51976C0},
        {2, 1, 0, 0x3634EAA8}, {2, 1, 1, 0x3634EB32}, {2, 2, 0, 0x3634ECB9}, {2, 2, 1, 0x3634ED43},
        {12, 2, 1, 0x3634ED43}, {11, 11, 0, 0x3634EAA8}, {13, 1, 0, 0},         {0, 1, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvSoundFootstepKey(c.tile, c.step, c.foot), c.key) << c.tile << " " << c.step << " " << c.foot;
    std::set<uint32_t> keys;
    for (uint32_t t = 1; t <= 11; ++t)
        for (uint32_t s = 1; s <= 10; ++s)
            for (uint32_t f = 0; f < 2; ++f)
                keys.insert(AvSoundFootstepKey(t, s, f));
    // 11 tiles, 10 steps and 2 feet make 220 keys; two equal ones would leave the set smaller.
    EXPECT_EQ(keys.size(), 220u) << "tile types 1..11 apart (12 shares 2's)";
    EXPECT_FALSE(keys.count(0));

    // Tile types come from map bytes: outside 1..12 a step is silent.
    for (uint32_t tile : {0u, 13u, 0xFFFFFFFFu})
        AvSoundPlayFootstep(nullptr, 0, 1, tile, m_at, false);
    EXPECT_TRUE(Played().empty());
}

TEST_F(AvSoundTest, ArmourRustleProjectilesAndScriptedHits) {
    // A fileId of 0 means that nothing may play. The three rows with 0x40 differ only in quality
    // and local: at quality 1 the local sound alone is heard, at quality 0 not even that one.
    struct Case {
        uint32_t kind, flags;
        int32_t quality;
        bool local;
        uint32_t fileId;
    } cases[] = {
        {1, 0x22, 2, false, 230128}, {0, 0x22, 2, false, 230139}, {0, 0x240, 2, false, 230106},
        {1, 0x40, 1, true, 230062},  {1, 0x40, 1, false, 0},      {1, 0x40, 0, true, 0},
        {0, 0x1, 2, false, 0},
    };
    for (const Case& c : cases) {
        SndFakePlaysReset();
        SndFakeSetQuality(c.quality);
        AvSoundPlayArmor(c.kind, c.flags, m_at, c.local);
        auto played = Played();
        ASSERT_EQ(played.size(), c.fileId ? 1u : 0u) << c.kind << " " << c.flags << " " << c.quality;
        if (c.fileId) {
            EXPECT_EQ(played[0].path, Name(c.fileId));
            EXPECT_EQ(played[0].flags, c.local ? 0x2041u : 0x41u);
        }
    }

    SndFakePlaysReset();
    const float start[3] = {0, 0, 0}, target[3] = {100, 200, -50};
    AvSoundPlayProjectileArrival(1.0f, start, target, false);
    AvSoundPlayProjectileArrival(0.25f, start, target, false);
    const auto& plays = SndFakePlays();
    ASSERT_GE(plays.size(), 3u);
    EXPECT_EQ(plays[0].path, Name(301114));
    // The sound is placed nine tenths of the way from start to target: 0.9 * (100, 200, -50) is
    // (90, 180, -45).
    EXPECT_FLOAT_EQ(plays[0].position[0], 90);
    EXPECT_FLOAT_EQ(plays[0].position[1], 180);
    EXPECT_FLOAT_EQ(plays[0].position[2], -45);
    std::vector<int32_t> delays;
    for (const SndFakePlay& p : plays)
        if (p.kind == SndFakePlay::SCRIPT_VAR && p.key == 0xF604410C)
            delays.push_back(p.value);
    // The delay is not in proportion to the flight: a quarter of 780 would be 195, but the short
    // flight gets 100.
    EXPECT_EQ(delays, (std::vector<int32_t>{780, 100}));

    // Flight times off the wire that no int holds.
    SndFakePlaysReset();
    // Converting a float outside the range of int is undefined in C++, so the limit has to be
    // applied before the conversion. NaN compares false with everything and needs an outcome of
    // its own, here 100.
    for (float flight : {1e12f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        AvSoundPlayProjectileArrival(flight, start, target, false);
    delays.clear();
    for (const SndFakePlay& p : SndFakePlays())
        if (p.kind == SndFakePlay::SCRIPT_VAR && p.key == 0xF604410C)
            delays.push_back(p.value);
    constexpr int32_t longest = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(delays, (std::vector<int32_t>{longest, longest, 100}));

    SndFakePlaysReset();
    AvSoundPlayScriptedHit(5, 0x90, 2, m_at, false);
    std::vector<std::pair<uint32_t, int32_t>> vars;
    for (const SndFakePlay& p : SndFakePlays())
        if (p.kind == SndFakePlay::SCRIPT_VAR)
            vars.push_back({p.key, p.value});
    // The 7 is the index of the higher bit in 0x90, which is 0x80 + 0x10. Comparing whole vectors
    // also fixes the order and rules out further variables.
    EXPECT_EQ(vars, (std::vector<std::pair<uint32_t, int32_t>>{{0x590BA63D, 5}, {0x590BC47E, 2}, {0x590BC668, 7}}));
}

TEST_F(AvSoundTest, ItemClasses) {
    // Types 0 and 46 give class 3, the same class a hit without an attacker model falls back to.
    struct Case {
        uint32_t type, soundClass;
    } cases[] = {{3, 9}, {4, 12}, {5, 13}, {6, 8}, {7, 10}, {13, 10}, {8, 14}, {11, 11}, {0, 3}, {46, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(AvSoundGetItemClass(c.type), c.soundClass) << c.type;
}

}  // namespace
