// The effect values: base levels, the ramp, first sets of each effect, and
// the pass mask's thresholds.
#include <gtest/gtest.h>

#include "engine/services/postproc/postprocint.h"

namespace {

// Checks the effect values as numbers, without a device or a drawn frame. Each test starts from a
// reset state, sets levels through the public setters, advances time with PostProcUpdate and then
// reads the results or the springs behind them. A setter alone does not show in the results; tests
// that look at state before an update are checking where a spring starts.
class PostProcValues : public testing::Test {
protected:
    void SetUp() override {
        PostProcReset();
        // The results are filled by hand as well, because the tint colour moves on from the
        // previous frame's result and would otherwise depend on the test before.
        PostProcGlobal().results = PostProcResults{0, {0, 1}, {0, 1}, {1, 1, 1}, 0, 0, 0};
    }
    void TearDown() override { PostProcReset(); }
    static const PostProcResults& R() { return PostProcGetResults(); }
};

TEST_F(PostProcValues, Thresholds) {
    struct Case {
        float intensity, strength, saturation, range;
        uint32_t mask;
    };
    // The rows sit in pairs on either side of a limit: intensity and strength are off at 0.001 and
    // on at 0.002, saturation is off at 0.98 and on at 0.979.
    const Case cases[] = {
        {0.001f, 0, 1, 0, 0},
        {0.002f, 0, 1, 0, POSTPROC_PASS_BLOOM},
        {0, 0, 0.98f, 0, 0},
        {0, 0, 0.979f, 0, POSTPROC_PASS_TINT},
        {0, 0.002f, 1, 0, POSTPROC_PASS_TINT},
        {0, 0.001f, 1, 0, 0},
    };
    for (const Case& c : cases) {
        PostProcSetBase(c.intensity, false);
        PostProcSetBaseTint(c.strength, 0xFFFFFF, c.saturation);
        PostProcUpdate(0.1f);
        EXPECT_EQ(R().mask, c.mask) << c.intensity << " " << c.strength << " " << c.saturation;
    }
    // Motion blur is a timed effect only.
    PostProcSetBase(0, false);
    PostProcSetBaseTint(0, 0xFFFFFF, 1);
    PostProcSetEffectRange(0.5f, 1.0f);
    // A fade of zero length switches the timed effects on, so the range set above counts in the
    // next update.
    PostProcFadeIn(0.0f);
    PostProcUpdate(0.1f);
    EXPECT_EQ(R().mask, POSTPROC_PASS_MOTION_BLUR);
    EXPECT_FLOAT_EQ(R().range[0], 0.5f);
}

TEST_F(PostProcValues, BaseTintColourBytes) {
    // The bytes read as red, green, blue from the top: FF gives 1, 80 gives 128/255, 00 gives 0.
    PostProcSetBaseTint(0.5f, 0x00FF8000, 0.5f);
    // A step of no time is enough, since base values are taken over without a ramp.
    PostProcUpdate(0.0f);
    EXPECT_FLOAT_EQ(R().tintColor[0], 1.0f);
    EXPECT_FLOAT_EQ(R().tintColor[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(R().tintColor[2], 0.0f);
    EXPECT_FLOAT_EQ(R().tint[0], 0.5f);
    EXPECT_FLOAT_EQ(R().tint[1], 0.5f);
}

TEST_F(PostProcValues, EffectsRampInAndFadeOutAtOnce) {
    PostProcSetBase(0.1f, false);
    PostProcSetIntensity(0.9f);
    PostProcFadeIn(1.0f);
    PostProcUpdate(0.05f);
    const float early = R().intensity;
    EXPECT_GT(early, 0.1f);
    EXPECT_LT(early, 0.9f);
    // 200 steps of 0.05 make ten seconds, ten times the fade, so the springs have settled to
    // within the tolerance.
    for (int i = 0; i < 200; ++i)
        PostProcUpdate(0.05f);
    EXPECT_NEAR(R().intensity, 0.9f, 1e-3f);
    EXPECT_NEAR(R().ramp, 1.0f, 1e-3f);
    // Off at once: the next update uses the base values and forgets effects.
    PostProcFadeOut(0.0f);
    PostProcUpdate(0.05f);
    EXPECT_FLOAT_EQ(R().intensity, 0.1f);
    EXPECT_EQ(PostProcGlobal().effects, 0u);
}

TEST_F(PostProcValues, TheRampStepsTwiceWhileEffectsAreOn) {
    UiSpring once;
    once.target = 1.0f;
    UiSmoothDampStep(&once, 0.1f);
    // The copy carries on from the first step, so it holds the value after two steps of 0.1, which
    // a single update has to match.
    UiSpring twice = once;
    UiSmoothDampStep(&twice, 0.1f);
    PostProcFadeIn(1.0f);
    PostProcUpdate(0.1f);
    EXPECT_FLOAT_EQ(R().ramp, twice.current);
}

TEST_F(PostProcValues, FirstPulseStartsFromNothing) {
    PostProcSetPulse(0.5f, 2.0f, 3.0f);
    const PostProcState& s = PostProcGlobal();
    // Only the amplitude starts at zero and grows; the other two values begin at their targets.
    EXPECT_EQ(s.pulse.current[0], 0.0f);
    EXPECT_EQ(s.pulse.current[1], 2.0f);
    EXPECT_EQ(s.pulse.current[2], 3.0f);
    PostProcFadeIn(0.5f);
    PostProcUpdate(0.1f);
    EXPECT_GT(s.pulse.current[0], 0.0f);
    // The phase advances by the third value times the time step: 3.0 * 0.1 = 0.3.
    EXPECT_NEAR(R().phase, 0.3f, 1e-5f);
    const float amplitude = s.pulse.current[0];
    // Later sets move the targets only.
    PostProcSetPulse(1.0f, 4.0f, 5.0f);
    EXPECT_EQ(s.pulse.current[0], amplitude);
    EXPECT_EQ(s.pulse.target[1], 4.0f);
    EXPECT_EQ(s.pulse.current[1], 2.0f);
}

TEST_F(PostProcValues, FirstSetsStartAtTheirTargets) {
    PostProcSetBase(0.25f, false);
    PostProcSetIntensity(1.0f);
    // Intensity is the exception here: it starts from the base level of 0.25, not from its target
    // of 1.
    EXPECT_EQ(PostProcGlobal().intensity.current, 0.25f);
    PostProcSetEffectRange(0.3f, 2.0f);
    EXPECT_EQ(PostProcGlobal().range.currentA, 0.3f);
    EXPECT_EQ(PostProcGlobal().range.currentB, 2.0f);
    PostProcSetEffectTint(0.5f, 0x0000FF, 0.2f);
    EXPECT_EQ(PostProcGlobal().tint.currentA, 0.5f);
    EXPECT_EQ(PostProcGlobal().tintColor.current[2], 1.0f);
    // The tint colour moves from last frame's colour by the ramp's share.
    PostProcFadeIn(0.0f);
    PostProcUpdate(0.1f);
    EXPECT_FLOAT_EQ(R().tintColor[0], 0.0f);
    EXPECT_FLOAT_EQ(R().tintColor[2], 1.0f);
    EXPECT_EQ(R().mask, POSTPROC_PASS_BLOOM | POSTPROC_PASS_MOTION_BLUR | POSTPROC_PASS_TINT);
}

TEST_F(PostProcValues, ResetReturnsToDefaults) {
    // Every value set here differs from its default, so a field the reset missed would show up
    // below.
    PostProcSetBase(0.5f, true);
    PostProcSetBaseTint(1, 0x123456, 0.1f);
    PostProcSetIntensity(1);
    PostProcFadeIn(1);
    PostProcReset();
    const PostProcState& s = PostProcGlobal();
    EXPECT_EQ(s.baseIntensity, 0.0f);
    EXPECT_FALSE(s.bloomAddSmooth);
    EXPECT_EQ(s.effects, 0u);
    EXPECT_EQ(s.ramp.target, 0.0f);
    EXPECT_EQ(s.baseTint[1], 1.0f);
    EXPECT_EQ(s.baseColor[1], 1.0f);
    PostProcUpdate(0.1f);
    EXPECT_EQ(R().mask, 0u);
}

}  // namespace
