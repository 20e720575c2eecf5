// Critically damped springs beside the closed form of a critically damped
// oscillator, x(t) = target + (c + (v + w c) t) e^(-w t) with w = 2 / smooth
// time, and at the smooth times where the step's own arithmetic breaks down.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/services/smoothdamp.h"

namespace {

double ClosedForm(double smoothTime, double start, double target, double velocity, double t) {
    const double w = 2.0 / smoothTime;
    const double c = start - target;
    return target + (c + (velocity + w * c) * t) * std::exp(-w * t);
}

TEST(SmoothDamp, FollowsTheClosedFormWithoutOvershoot) {
    struct Case {
        float smoothTime, start, target, velocity;
    };
    const Case cases[] = {{1.0f, 0, 1, 0}, {0.25f, 5, -3, 0}, {2.0f, -1, 4, 3}, {0.5f, 10, 10, -2}};
    for (const Case& c : cases) {
        UiSpring s{c.smoothTime, c.start, c.target, c.velocity};
        const float dt = 1.0f / 240.0f;
        for (int i = 1; i <= 960; ++i) {
            UiSmoothDampStep(&s, dt);
            const double want = ClosedForm(c.smoothTime, c.start, c.target, c.velocity, i * (double)dt);
            ASSERT_NEAR(s.current, want, 2e-3 * (1.0 + std::abs(c.start - c.target) + std::abs(c.velocity)))
                << c.smoothTime << " step " << i;
        }
        if (c.velocity == 0.0f) {
            // From rest it never passes the target.
            EXPECT_GE((s.current - c.target) * (c.start - c.target), -1e-6f) << c.smoothTime;
        }
    }
}

TEST(SmoothDamp, TheManyValueStepsMoveEachValueAsTheSingleOne) {
    UiSpring a{0.3f, 1, 7, 0}, b{0.3f, -2, 0, 1}, c{0.3f, 4, 4, 0};
    UiSpring2 two{0.3f, 1, -2, 7, 0, 0, 1};
    UiSpring3 three{0.3f, {1, -2, 4}, {7, 0, 4}, {0, 1, 0}};
    for (int i = 0; i < 50; ++i) {
        UiSmoothDampStep(&a, 0.02f);
        UiSmoothDampStep(&b, 0.02f);
        UiSmoothDampStep(&c, 0.02f);
        UiSmoothDampStep2(&two, 0.02f);
        UiSmoothDampStep3(&three, 0.02f);
    }
    EXPECT_FLOAT_EQ(two.currentA, a.current);
    EXPECT_FLOAT_EQ(two.currentB, b.current);
    EXPECT_FLOAT_EQ(three.current[0], a.current);
    EXPECT_FLOAT_EQ(three.current[1], b.current);
    EXPECT_FLOAT_EQ(three.current[2], c.current);
    EXPECT_FLOAT_EQ(three.velocity[1], b.velocity);
}

TEST(SmoothDamp, UnusableSmoothTimesJumpAndBadSecondsStepNothing) {
    for (float smoothTime : {0.0f, -1.0f, NAN, INFINITY}) {
        UiSpring s{smoothTime, 2, 9, 5};
        UiSmoothDampStep(&s, 0.1f);
        EXPECT_EQ(s.current, 9.0f) << smoothTime;
        EXPECT_EQ(s.velocity, 0.0f) << smoothTime;
    }
    for (float seconds : {-0.1f, NAN, INFINITY}) {
        UiSpring s{1.0f, 2, 9, 5};
        UiSmoothDampStep(&s, seconds);
        EXPECT_EQ(s.current, 2.0f) << seconds;
        EXPECT_EQ(s.velocity, 5.0f) << seconds;
    }
}

// A smooth time so small (or a step so long) that the spring's products
// overflow must still land on the target, not on NaN.
TEST(SmoothDamp, ExtremeStepsLandOnTheTarget) {
    struct Case {
        float smoothTime, seconds;
    };
    const Case cases[] = {{1e-30f, 0.016f}, {1e-20f, 1.0f}, {1.0f, 1e30f}, {1e-3f, 1e12f}};
    for (const Case& c : cases) {
        UiSpring s{c.smoothTime, 0, 1, 0};
        UiSpring3 three{c.smoothTime, {0, 5, -5}, {1, 1, 1}, {}};
        for (int i = 0; i < 3; ++i) {
            UiSmoothDampStep(&s, c.seconds);
            UiSmoothDampStep3(&three, c.seconds);
            ASSERT_TRUE(std::isfinite(s.current) && std::isfinite(s.velocity)) << c.smoothTime << " " << c.seconds;
            EXPECT_NEAR(s.current, 1.0f, 1e-6f) << c.smoothTime << " " << c.seconds;
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(std::isfinite(three.velocity[k])) << c.smoothTime << " " << c.seconds;
                EXPECT_NEAR(three.current[k], 1.0f, 1e-6f);
            }
        }
    }
}

}  // namespace
