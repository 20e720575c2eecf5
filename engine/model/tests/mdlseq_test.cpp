// Sequence slots over time (loops, play-once holds, loop smoothing), the
// choice of sequences (cross-fades, blends, fallback ids, layers, linked
// followers) and the sequence queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/model/mdlanim.h"
#include "engine/model/tests/mdlanimtestskel.h"
#include "engine/model/tests/mdltestlog.h"

namespace {

// Tests how animation slots move through their sequences and how sequences are chosen, mixed and
// queried. The fixture plays one test skeleton on one ModelAnim, and tests rewrite that skeleton's
// sequences, tracks and deformers in place before they act. Record, installed as the hook in
// SetUp, appends each reported tick range to s_fired, which a test clears just before the advance
// it examines. Times are integer ticks, 100000 to the second, while blend arguments and event
// times are float seconds. The fallback table outlives a single ModelAnim, so it is reset on both
// sides of each test.
struct Fired {
    uint32_t kind;
    int64_t from, to;
    bool operator==(const Fired&) const = default;
};
std::vector<Fired> s_fired;

// Drops the ModelAnim argument, so ranges from several models would mix in one list. The call
// order is kept, and the expected lists below depend on it.
void Record(ModelAnim*, uint32_t kind, int64_t from, int64_t to) {
    s_fired.push_back({kind, from, to});
}

// The tests rely on the skeleton having three sequences: index 0 is id 0x10 over 0 to 100000,
// index 1 is id 0x20 over 100000 to 200000, and index 2 is id 0x30 ending at 50000. SetUp resets
// the fallbacks because a second ModelSetAnimFallbacks without a reset dies.
class ModelSequences : public testing::Test {
protected:
    void SetUp() override {
        s_fired.clear();
        MdlAnimSetHooks(Record, nullptr);
        MdlAnimFallbacksReset();
        MdlAnimInit(&m_anim, TestSkeleton(&m_data), nullptr);
    }
    void TearDown() override {
        MdlAnimSetHooks(nullptr, nullptr);
        MdlAnimFallbacksReset();
    }
    // Returns a reference into the skeleton that m_anim was set up with, so a test can replace a
    // sequence without a new MdlAnimInit.
    ModelSequence& Seq(uint32_t k) { return m_data.m_skel.sequences[k]; }
    // Declared before m_anim, so it is destroyed after it: the skeleton outlives the model that
    // plays it.
    ModelSkelData m_data;
    ModelAnim m_anim;
};

// In the expected lists, kind 0 carries times counted from the sequence start and kind 1 the
// slot's own times. "inside" goes from 120000 to 150000 in a sequence starting at 100000, so it
// fires 20000 to 50000 and then 120000 to 150000.
TEST_F(ModelSequences, SlotAdvanceLoopsHoldsAndFires) {
    struct Case {
        const char* what;
        uint32_t start, end, loop, flags;
        int32_t time, ticks;
        bool active;
        int32_t after;
        std::vector<Fired> fired;
    };
    // Past the end, the overshoot is taken modulo the loop length and added to the loop start.
    // "loop offset" reaches 120000, which is 20000 past the end; the loop runs from 30000, so the
    // slot lands on 50000. "backwards" reaches -20000 and wraps to 80000, yet still fires forward
    // ranges: up to the end, then from the start.
    const Case cases[] = {
        {"inside", 100000, 200000, 0, 0, 120000, 30000, true, 150000, {{0, 20000, 50000}, {1, 120000, 150000}}},
        // 1 s advanced by 2.5 s: the rest of the first pass, then from the
        // loop start to the new time.
        {"loop 2.5 passes", 100000, 200000, 0, 0, 100000, 250000, true, 150000,
         {{0, 0, 100000}, {1, 100000, 200000}, {0, 0, 50000}, {1, 100000, 150000}}},
        {"loop offset", 0, 100000, 30000, 0, 90000, 30000, true, 50000,
         {{0, 90000, 100000}, {1, 90000, 100000}, {0, 30000, 50000}, {1, 30000, 50000}}},
        // An offset past the end loops the whole sequence.
        {"offset past end", 0, 100000, 150000, 0, 90000, 30000, true, 20000,
         {{0, 90000, 100000}, {1, 90000, 100000}, {0, 0, 20000}, {1, 0, 20000}}},
        {"backwards", 0, 100000, 0, 0, 10000, -30000, true, 80000,
         {{0, 10000, 100000}, {1, 10000, 100000}, {0, 0, 80000}, {1, 0, 80000}}},
        // Landing on the end fires no second pass.
        {"exact end", 0, 100000, 0, 0, 90000, 10000, true, 100000, {{0, 90000, 100000}, {1, 90000, 100000}}},
        {"from the end", 0, 100000, 0, 0, 100000, 10000, true, 10000,
         {{0, 100000, 100000}, {1, 100000, 100000}, {0, 0, 10000}, {1, 0, 10000}}},
        {"play once to end", 0, 100000, 0, MODEL_PLAY_ONCE, 90000, 30000, true, 100000,
         {{0, 90000, 100000}, {1, 90000, 100000}}},
        {"play once after end", 0, 100000, 0, MODEL_PLAY_ONCE, 100000, 30000, false, 100000, {}},
        {"held", 0, 100000, 0, MODEL_PLAY_HOLD, 40000, 30000, true, 40000, {}},
        {"held empty", 500, 500, 0, MODEL_PLAY_HOLD, 500, 30000, false, 500, {}},
        {"empty", 500, 500, 0, 0, 500, 30000, false, 500, {}},
    };
    for (const Case& c : cases) {
        Seq(0) = TestSequence(0x10, c.start, c.end, c.loop);
        m_anim.current = ModelSlot{c.flags, c.time, 0};
        m_anim.layers.clear();
        s_fired.clear();
        // Cleared so that MODEL_FLAG_CHANGED can come only from the advance below, which makes it
        // a measure of whether the slot was active.
        m_anim.flags = 0;
        MdlAnimAdvance(&m_anim, c.ticks);
        EXPECT_EQ(m_anim.current.time, c.after) << c.what;
        EXPECT_EQ((m_anim.flags & MODEL_FLAG_CHANGED) != 0, c.active) << c.what;
        EXPECT_EQ(s_fired, c.fired) << c.what;
    }
}

// A sequence whose end lies past the last tick a slot can hold ends there:
// its time never wraps round to fire its whole range again every frame.
TEST_F(ModelSequences, SequencePastTheLastTickEndsThere) {
    // The nominal end is 0x80000100, beyond INT32_MAX, which leaves 255 ticks from the start to
    // the last tick a slot can hold. The 1000 tick steps below therefore reach the end in one go,
    // both looping and played once.
    const uint32_t start = 0x7FFFFF00;
    Seq(0) = TestSequence(0x10, start, start + 0x200);
    for (uint32_t flags : {MODEL_PLAY_ONCE | MODEL_PLAY_NO_FADE, (uint32_t)MODEL_PLAY_NO_FADE}) {
        MdlAnimPlaySequence(&m_anim, 0, flags);
        EXPECT_EQ(m_anim.current.time, (int32_t)start);
        s_fired.clear();
        m_anim.flags = 0;
        MdlAnimAdvance(&m_anim, 1000);
        EXPECT_GE(m_anim.current.time, (int32_t)start) << flags;
        for (const Fired& f : s_fired)
            EXPECT_LE(f.to - f.from, 1000) << flags;
        // The step that reaches the end still counts as activity. The next one must neither set
        // the changed flag nor fire, or a finished sequence would report itself on each frame.
        if (flags & MODEL_PLAY_ONCE) {
            EXPECT_EQ(m_anim.current.time, INT32_MAX);
            s_fired.clear();
            m_anim.flags = 0;
            MdlAnimAdvance(&m_anim, 1000);
            EXPECT_FALSE(m_anim.flags & MODEL_FLAG_CHANGED);
            EXPECT_TRUE(s_fired.empty());
        }
    }
    MdlAnimPlaySequence(&m_anim, 0, MODEL_PLAY_FROM_END | MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m_anim.current.time, INT32_MAX);
}

// Uses MdlAnimAdvanceSlot on a copy of the slot, so its return value is seen without the rest of
// the model's update. The step of 60000 is cut at the end, 50000, and returns true because the
// time moved; the step after it returns false.
TEST_F(ModelSequences, PlayOnceReportsNoActivityAfterItsEnd) {
    MdlAnimPlaySequence(&m_anim, 2, MODEL_PLAY_ONCE | MODEL_PLAY_NO_FADE);
    ModelSlot slot = m_anim.current;
    EXPECT_TRUE(MdlAnimAdvanceSlot(&m_data.m_skel, &slot, 60000));
    EXPECT_EQ(slot.time, 50000);
    EXPECT_FALSE(MdlAnimAdvanceSlot(&m_data.m_skel, &slot, 1000));
    EXPECT_EQ(slot.time, 50000);
}

// Near the loop point the previous slot is put at the opposite end of the same sequence and mixed
// in. The expected weights fit 0.5 * (1 - distance / 10000), with the distance in ticks to the
// nearer end: 5000 gives 0.25, 0 gives 0.5, and 96000, being 4000 from the end, gives 0.3.
TEST_F(ModelSequences, LoopPointIsSmoothedOnlyForPlainLongLoops) {
    struct Case {
        const char* what;
        uint32_t end, loop, flags;
        int32_t time;
        float w;
        int32_t previousTime;
    };
    const Case cases[] = {
        {"after start", 100000, 0, 0, 5000, 0.25f, 100000},
        {"at start", 100000, 0, 0, 0, 0.5f, 100000},
        {"before end", 100000, 0, 0, 96000, 0.3f, 0},
        {"middle", 100000, 0, 0, 50000, 0.0f, -1},
        {"0.2 s", 20000, 0, 0, 5000, 0.0f, -1},
        {"loop offset", 100000, 100, 0, 5000, 0.0f, -1},
        {"play once", 100000, 0, MODEL_PLAY_ONCE, 5000, 0.0f, -1},
        {"held", 100000, 0, MODEL_PLAY_HOLD, 5000, 0.0f, -1},
    };
    for (const Case& c : cases) {
        Seq(0) = TestSequence(0x10, 0, c.end, c.loop);
        m_anim.current = ModelSlot{c.flags, c.time, 0};
        // Time -1 and sequence 1 are markers. Rows without smoothing must leave the -1 alone, and
        // smoothed rows must overwrite both, since they expect sequence 0.
        m_anim.previous = ModelSlot{0, -1, 1};
        // With no fade running, the weight returned by MdlAnimAdvance is that of the loop
        // smoothing alone.
        m_anim.blendTime = 0;
        EXPECT_FLOAT_EQ(MdlAnimAdvance(&m_anim, 0), c.w) << c.what;
        EXPECT_EQ(m_anim.previous.time, c.previousTime) << c.what;
        if (c.previousTime >= 0) {
            EXPECT_EQ(m_anim.previous.sequence, 0u) << c.what;
        }
    }
}

// MODEL_PLAY_CONTINUE keeps the time, here 130000, but the new flags still replace the old ones,
// so a looping sequence can turn into a play-once one midway. Without it the time returns to the
// start, 100000, or with MODEL_PLAY_FROM_END goes to the end, 200000.
TEST_F(ModelSequences, PlayingTheCurrentSequenceAgain) {
    MdlAnimPlaySequence(&m_anim, 1, MODEL_PLAY_NO_FADE);
    MdlAnimAdvance(&m_anim, 30000);
    ASSERT_EQ(m_anim.current.time, 130000);
    MdlAnimPlaySequence(&m_anim, 1, MODEL_PLAY_CONTINUE | MODEL_PLAY_ONCE);
    EXPECT_EQ(m_anim.current.time, 130000);
    EXPECT_EQ(m_anim.current.flags, (uint32_t)(MODEL_PLAY_CONTINUE | MODEL_PLAY_ONCE));
    MdlAnimPlaySequence(&m_anim, 1, 0);
    EXPECT_EQ(m_anim.current.time, 100000);
    MdlAnimPlaySequence(&m_anim, 1, MODEL_PLAY_FROM_END | MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m_anim.current.time, 200000);
}

// The returned weight is the share of the previous sequence, 1 - elapsed / 20000: after 5000 ticks
// 0.75, after 15000 in total 0.25. The previous sequence keeps running while it fades, hence its
// time of 15000. At 20000 the weight is 0 and blendTime is cleared, which marks the fade as over.
TEST_F(ModelSequences, CrossFadeRunsOverItsTimeOnTheClock) {
    MdlAnimPlaySequence(&m_anim, 1, 0);
    EXPECT_EQ(m_anim.previous.sequence, 0u);
    EXPECT_EQ(m_anim.blendTime, 20000);
    // A frame without elapsed time keeps the fade that has just begun.
    EXPECT_FLOAT_EQ(MdlAnimAdvance(&m_anim, 0), 1.0f);
    EXPECT_FLOAT_EQ(MdlAnimAdvance(&m_anim, 5000), 0.75f);
    EXPECT_FLOAT_EQ(MdlAnimAdvance(&m_anim, 10000), 0.25f);
    EXPECT_EQ(m_anim.previous.time, 15000);
    EXPECT_FLOAT_EQ(MdlAnimAdvance(&m_anim, 5000), 0.0f);
    EXPECT_EQ(m_anim.blendTime, 0);
}

// While the outgoing sequence still has full weight, a new play replaces just the current one.
// Sequence 1 was never visible, so fading from it would make the pose jump. At weight 0.25 the
// current sequence dominates, so it becomes the one faded from and the elapsed time restarts.
TEST_F(ModelSequences, QuickSecondPlayKeepsTheFadeInProgress) {
    MdlAnimPlaySequence(&m_anim, 1, 0);
    MdlAnimPlaySequence(&m_anim, 2, 0);
    EXPECT_EQ(m_anim.previous.sequence, 0u) << "weight 1 keeps the first fade";
    EXPECT_EQ(m_anim.current.sequence, 2u);
    MdlAnimAdvance(&m_anim, 15000);  // weight 0.25
    MdlAnimPlaySequence(&m_anim, 1, 0);
    EXPECT_EQ(m_anim.previous.sequence, 2u) << "a faded-out fade starts anew";
    EXPECT_EQ(m_anim.blendElapsed, 0);
}

TEST_F(ModelSequences, BlendWeightsRampOverTheBlend) {
    MdlAnimPlaySequence(&m_anim, 0, MODEL_PLAY_NO_FADE);
    // The arguments after the sequence are start time, blend length, ramp in, ramp out and peak
    // weight, with the times in seconds. The start counts from the sequence's own start: 100000 +
    // 30000 gives 130000.
    MdlAnimBlendSequence(&m_anim, 1, 0.3f, 0.5f, 0.1f, 0.2f, 0.8f);
    EXPECT_EQ(m_anim.previous.sequence, 1u);
    EXPECT_EQ(m_anim.previous.time, 130000);
    EXPECT_TRUE(m_anim.flags & MODEL_FLAG_BLEND_RUNNING);
    // A second blend while one runs is ignored.
    MdlAnimBlendSequence(&m_anim, 2, 0.0f, 0.5f, 0.1f, 0.2f, 0.5f);
    EXPECT_EQ(m_anim.previous.sequence, 1u);
    // Elapsed times are 5000, 20000, 40000 and 50000 of a 50000 tick blend. Halfway up the 10000
    // tick ramp the weight is 0.5 * 0.8 = 0.4, then it holds at 0.8. At 40000 half of the 20000
    // tick ramp out is left, giving 0.4 again, and it ends at 0.
    const std::pair<int32_t, float> steps[] = {{5000, 0.4f}, {15000, 0.8f}, {20000, 0.4f}, {10000, 0.0f}};
    for (auto [ticks, w] : steps)
        EXPECT_NEAR(MdlAnimAdvance(&m_anim, ticks), w, 1e-6) << m_anim.blendElapsed;
    EXPECT_FALSE(m_anim.flags & MODEL_FLAG_BLEND_RUNNING);
    // The start time is held at the sequence end.
    MdlAnimBlendSequence(&m_anim, 2, 9.0f, 0.5f, 0.3f, 0.2f, 1.0f);
    EXPECT_EQ(m_anim.previous.time, 50000);
}

// At blend weight 0.4 sequence 0 still has a share of 0.6, so it is the one faded from, and the
// fade starts at 0.6 instead of 1. Its length is 0.4 of the usual 20000 ticks, 8000. After 4000 of
// them the weight is 0.6 * 0.5 = 0.3.
TEST_F(ModelSequences, PlayDuringALightBlendFadesFromWhereItWas) {
    MdlAnimPlaySequence(&m_anim, 0, MODEL_PLAY_NO_FADE);
    MdlAnimBlendSequence(&m_anim, 1, 0.0f, 0.5f, 0.1f, 0.2f, 0.8f);
    MdlAnimAdvance(&m_anim, 5000);  // blend weight 0.4
    MdlAnimPlaySequence(&m_anim, 2, 0);
    EXPECT_EQ(m_anim.previous.sequence, 0u);
    EXPECT_FLOAT_EQ(m_anim.blendRatio, 0.6f);
    EXPECT_EQ(m_anim.blendTime, 8000);
    EXPECT_EQ(m_anim.rampOut, 8000);
    EXPECT_EQ(m_anim.rampIn, 0);
    // The new fade starts from its beginning, not from the blend's elapsed
    // time, which already lies past its end.
    EXPECT_FLOAT_EQ(MdlAnimAdvance(&m_anim, 4000), 0.3f);
}

// Bad arguments end the program instead of being corrected: ramps longer than the blend, a ratio
// of 0 or above 1, and an index past the last sequence. Each death statement runs in a child
// process, so m_anim is still untouched for the final call, where ramps that exactly fill the
// blend are accepted.
TEST_F(ModelSequences, BlendArgumentsAreTheProgramsToGetRight) {
    EXPECT_DEATH(MdlAnimBlendSequence(&m_anim, 1, 0, 0.5f, 0.3f, 0.3f, 1.0f), "rampInTime\\+rampOutTime<=blendTime");
    EXPECT_DEATH(MdlAnimBlendSequence(&m_anim, 1, 0, 0.5f, 0.1f, 0.1f, 0.0f), "blendRatio > 0");
    EXPECT_DEATH(MdlAnimBlendSequence(&m_anim, 1, 0, 0.5f, 0.1f, 0.1f, 1.5f), "blendRatio > 0");
    EXPECT_DEATH(MdlAnimPlaySequence(&m_anim, 3, 0), "seqIndex < m_skel->m_seqCount");
    MdlAnimBlendSequence(&m_anim, 1, 0, 0.5f, 0.3f, 0.2f, 1.0f);
    EXPECT_EQ(m_anim.blendTime, 50000);
}

// An id the skeleton has is played directly, as 0x20 is. Otherwise its fallback is tried, so 0x77
// leads to 0x30, index 2. A fallback that is missing from the skeleton too, or an id without a
// pair, ends at sequence 0.
TEST_F(ModelSequences, PlayAnimFallsBack) {
    const uint32_t pairs[][2] = {{0x77, 0x30}, {0x99, 0x98}, {0x55, 0xFFFFFFFF}};
    ModelSetAnimFallbacks(3, pairs);
    EXPECT_DEATH(ModelSetAnimFallbacks(3, pairs), "!s_fallback");
    const std::pair<uint32_t, uint32_t> cases[] = {{0x20, 1}, {0x77, 2}, {0x99, 0}, {0x55, 0}, {0x12345, 0}};
    for (auto [id, sequence] : cases) {
        // Starts from a sequence other than 0, so that an expected 0 proves the call chose it.
        m_anim.current.sequence = 1;
        MdlAnimPlayAnim(&m_anim, id, MODEL_PLAY_NO_FADE);
        EXPECT_EQ(m_anim.current.sequence, sequence) << std::hex << id;
    }
}

// The map's slots stop growing at 1024; its entries do not.
TEST_F(ModelSequences, FallbackMapKeepsEveryPair) {
    std::vector<uint32_t> pairs;
    // Just the last pair leads to 0x30, so finding sequence 2 for it shows that this very entry
    // was found and not another one.
    for (uint32_t k = 0; k < 3000; ++k)
        pairs.insert(pairs.end(), {0x1000 + k, k == 2999 ? 0x30u : 0x20u});
    ModelSetAnimFallbacks(3000, reinterpret_cast<const uint32_t(*)[2]>(pairs.data()));
    MdlAnimPlayAnim(&m_anim, 0x1000 + 2999, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m_anim.current.sequence, 2u);
    MdlAnimPlayAnim(&m_anim, 0x1000, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(m_anim.current.sequence, 1u);
}

// A child follows when it has MODEL_FLAG_FOLLOWS_PARENT, is not one-shot and hangs on an attach
// point other than the anchor. The link index picks the parent's attach point: 0 is key 7, 1 is
// the anchor. Each child starts midway through sequence 1, at 150000, so a restart shows as
// 100000.
TEST_F(ModelSequences, FollowersPlayTheParentsAnimation) {
    ModelSkelData parentData;
    ModelSkel& ps = TestSkeleton(&parentData)->m_skel;
    ps.attachPoints = {{7, {0, 0, 0}, 0, 0}, {MODEL_ATTACH_KEY_ANCHOR, {0, 0, 0}, 0, 0}};
    ps.tracks[0].boneFlags = 2 << 8;
    ModelAnim parent, onSeven, onAnchor, oneShot, still;
    MdlAnimInit(&parent, &parentData, nullptr);
    for (ModelAnim* child : {&onSeven, &onAnchor, &oneShot, &still})
        MdlAnimInit(child, &m_data, nullptr);
    onSeven.flags |= MODEL_FLAG_FOLLOWS_PARENT;
    onAnchor.flags |= MODEL_FLAG_FOLLOWS_PARENT;
    oneShot.flags |= MODEL_FLAG_FOLLOWS_PARENT | MODEL_FLAG_ONE_SHOT;
    MdlAnimLinkChild(&parent, 0, &onSeven);
    MdlAnimLinkChild(&parent, 1, &onAnchor);
    MdlAnimLinkChild(&parent, 0, &oneShot);
    MdlAnimLinkChild(&parent, 0, &still);
    for (ModelAnim* child : {&onSeven, &onAnchor, &oneShot, &still}) {
        MdlAnimPlaySequence(child, 1, MODEL_PLAY_NO_FADE);
        child->current.time = 150000;
    }
    MdlAnimPlayAnim(&parent, 0x20, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(onSeven.current.time, 100000) << "restarted";
    EXPECT_EQ(onAnchor.current.time, 150000) << "the anchor's children go on";
    EXPECT_EQ(oneShot.current.time, 150000) << "one-shot children go on";
    EXPECT_EQ(still.current.time, 150000);
    // A child without the id plays its fallback, else its first sequence.
    const uint32_t pairs[][2] = {{0x5A, 0x30}};
    ModelSetAnimFallbacks(1, pairs);
    // Added to the parent alone, as indices 3 and 4; the children use m_data's skeleton. 0x5A
    // reaches them through its fallback 0x30 as sequence 2, while 0x5B has no pair and gives
    // sequence 0.
    ps.sequences.push_back(TestSequence(0x5A, 0, 1000));
    ps.sequences.push_back(TestSequence(0x5B, 0, 1000));
    MdlAnimPlaySequence(&parent, 3, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(onSeven.current.sequence, 2u);
    MdlAnimPlaySequence(&parent, 4, MODEL_PLAY_NO_FADE);
    EXPECT_EQ(onSeven.current.sequence, 0u);
    EXPECT_EQ(still.current.sequence, 1u);
}

TEST_F(ModelSequences, LayersComeFromDeformerLists) {
    ModelSkel& s = m_data.m_skel;
    s.tracks.push_back(TestTrack({0, 0, 0}, 0, {}));
    s.tracks.push_back(TestTrack({0, 0, 0}, 0, {}));
    // Each list belongs to an animation id and an ordinal among the sequences sharing that id.
    // Adding 0x20 uses the list with ordinal 0, whose {3, 2} comes out as layers for bones 1 and
    // 2; the list with ordinal 1 adds none.
    s.deformers = {{0, 0x10, 0, {1}}, {0, 0x20, 0, {3, 2}}, {0, 0x20, 1, {1}}};
    LogCapture log;
    MdlAnimAddLayer(&m_anim, 0x20, 1.5f, 0);
    ASSERT_EQ(m_anim.layers.size(), 2u);
    EXPECT_EQ(m_anim.layers[0].bone, 1u);
    EXPECT_EQ(m_anim.layers[1].bone, 2u);
    EXPECT_EQ(m_anim.layers[0].weight, 1.0f);
    EXPECT_EQ(m_anim.layers[0].slot.time, 100000);
    m_anim.layers[0].slot.time = 120000;
    MdlAnimAddLayer(&m_anim, 0x20, 0.5f, MODEL_PLAY_CONTINUE);
    ASSERT_EQ(m_anim.layers.size(), 2u) << "a second add only updates";
    EXPECT_EQ(m_anim.layers[0].slot.time, 120000);
    MdlAnimAddLayer(&m_anim, 0x20, 0.5f, MODEL_PLAY_ONCE);
    EXPECT_EQ(m_anim.layers[0].slot.time, 100000);
    // The phase is a fraction of the sequence, clamped to its end: 0.25 gives 100000 + 25000, and
    // 7.0 gives 200000. That leaves both play-once layers at their end, so the next advance finds
    // them inactive and drops them.
    MdlAnimSetLayerPhase(&m_anim, 0x20, 0.25f);
    EXPECT_EQ(m_anim.layers[1].slot.time, 125000);
    MdlAnimSetLayerPhase(&m_anim, 0x20, 7.0f);
    EXPECT_EQ(m_anim.layers[1].slot.time, 200000);
    // Play-once layers leave the list once done.
    MdlAnimAdvance(&m_anim, 1000);
    EXPECT_TRUE(m_anim.layers.empty());
    MdlAnimAddLayer(&m_anim, 0x20, 0.5f, 0);
    MdlAnimRemoveLayer(&m_anim, 0x20);
    EXPECT_TRUE(m_anim.layers.empty());
    // 0x44 is no sequence of the skeleton and 0x30 is one without a deformer list. Both log and
    // add no layer, and the second message also carries the ordinal, ":0".
    MdlAnimAddLayer(&m_anim, 0x44, 0.5f, 0);
    MdlAnimAddLayer(&m_anim, 0x30, 0.5f, 0);
    EXPECT_TRUE(LogCapture::Has("0:model test-skeleton has no deformers for sequence 0x44")) << LoggedAll();
    EXPECT_TRUE(LogCapture::Has("0:model test-skeleton has no deformers for sequence 0x30:0")) << LoggedAll();
    EXPECT_TRUE(m_anim.layers.empty());
}

// A layer's weight changes alone (its time stays); out of range is clamped,
// not a number is 0, an id without a layer changes nothing.
TEST_F(ModelSequences, ALayersWeightChangesAlone) {
    ModelSkel& s = m_data.m_skel;
    s.tracks.push_back(TestTrack({0, 0, 0}, 0, {}));
    s.tracks.push_back(TestTrack({0, 0, 0}, 0, {}));
    s.deformers = {{0, 0x10, 0, {1}}, {0, 0x20, 0, {3, 2}}};
    MdlAnimAddLayer(&m_anim, 0x20, 1.0f, 0);
    MdlAnimAddLayer(&m_anim, 0x10, 1.0f, 0);
    ASSERT_EQ(m_anim.layers.size(), 3u);
    uint32_t n = 0;
    const uint32_t mouth = (uint32_t)MdlSkelFindSequence(&s, 0x20, &n);
    for (ModelLayer& layer : m_anim.layers)
        layer.slot.time = 120000;
    const struct {
        float weight, stored;
    } cases[] = {{0.25f, 0.25f}, {3.0f, 1.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}};
    for (const auto& c : cases) {
        MdlAnimSetLayerWeight(&m_anim, 0x20, c.weight);
        for (const ModelLayer& layer : m_anim.layers) {
            EXPECT_EQ(layer.weight, layer.slot.sequence == mouth ? c.stored : 1.0f)
                << c.weight << " bone " << layer.bone;
            EXPECT_EQ(layer.slot.time, 120000);
        }
    }
    MdlAnimSetLayerWeight(&m_anim, 0x44, 0.5f);
    EXPECT_EQ(m_anim.layers.size(), 3u);
}

TEST_F(ModelSequences, Queries) {
    ModelSkel& s = m_data.m_skel;
    // A second sequence with id 0x20 makes the search return the first match, index 1, with a
    // count of 2. It also shifts the later indices by one, so the events below belong to the
    // original 0x20, now at index 2.
    s.sequences.insert(s.sequences.begin() + 1, TestSequence(0x20, 7, 9));
    s.eventTimes = {0.1f, 0.2f, 0.3f};
    s.eventKinds = {4, 5, 6};
    // The end index is exclusive: 1 to 3 covers events 1 and 2, kinds 5 and 6.
    s.sequences[2].firstEvent = 1;
    s.sequences[2].endEvent = 3;
    uint32_t count = 0;
    EXPECT_EQ(MdlSkelFindSequence(&s, 0x20, &count), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(MdlSkelFindSequence(&s, 0x21, &count), -1);
    EXPECT_EQ(count, 0u);
    std::vector<ModelSequenceEvent> events = MdlSkelSequenceEvents(&s, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, 6u);
    EXPECT_FLOAT_EQ(events[1].time, 0.3f);
    EXPECT_TRUE(MdlSkelSequenceEvents(&s, 9).empty());
    std::vector<uint32_t> ids = {1};
    MdlSkelSequenceIds(&s, &ids);
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 0x10, 0x20, 0x20, 0x30}));

    LogCapture log;
    ModelSequenceInfo info{};
    // Drops 0x30, so index 5 is out of range. The query then logs and answers with sequence 0, and
    // with no sequences at all it gives id 0; only a null result pointer is fatal.
    s.sequences.resize(3);
    MdlSkelSequenceInfo(&m_data, 5, &info);
    EXPECT_TRUE(LogCapture::Has("2:Attempt to query invalid sequence 5 on model test-skeleton")) << LoggedAll();
    EXPECT_EQ(info.animationId, 0x10u);
    EXPECT_FLOAT_EQ(info.duration, 1.0f);
    EXPECT_FLOAT_EQ(info.value, 1.5f);
    s.sequences.clear();
    MdlSkelSequenceInfo(&m_data, 0, &info);
    EXPECT_EQ(info.animationId, 0u);
    EXPECT_DEATH(MdlSkelSequenceInfo(&m_data, 0, nullptr), "data");
}

}  // namespace
