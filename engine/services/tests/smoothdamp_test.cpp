// Springs against the numpy model (springmodel.py) on random springs, and
// the steps that jump or stand still.
#include "engine/services/smoothdamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testcommand.h"
#include "tests/support/testpython.h"

namespace {

// One line of the model's output: how a spring starts, how it is stepped and where it has to end.
// The kind is also the number of axes, so a case of kind 2 uses the first two entries of each
// array and the third stays 0.
struct ModelCase {
    int kind;
    float smoothTime, seconds;
    int steps;
    float current[3], target[3], velocity[3];
    float endCurrent[3], endVelocity[3];
};

// Returns the cases the model prints, one a line. A failed start gives an empty list and an
// unreadable line is dropped, so the caller has to check the count to know that the run was whole.
std::vector<ModelCase> RunModel(const std::string& python, int count, int seed) {
    const std::string command =
        python + " '" + TQ_SPRING_MODEL + "' " + std::to_string(count) + " " + std::to_string(seed);
    std::vector<ModelCase> cases;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return cases;
    char line[4096];
    while (fgets(line, sizeof(line), pipe)) {
        std::istringstream in(line);
        ModelCase c = {};
        in >> c.kind >> c.smoothTime >> c.seconds >> c.steps;
        // Values come axis by axis, not array by array: current, target and velocity of axis 0,
        // then of axis 1. A line of kind 3 thus holds 4 + 9 + 6 = 19 numbers. The arrays bound the
        // kind at 3.
        for (int i = 0; i < c.kind; ++i)
            in >> c.current[i] >> c.target[i] >> c.velocity[i];
        for (int i = 0; i < c.kind; ++i)
            in >> c.endCurrent[i] >> c.endVelocity[i];
        // A failed read leaves the stream failed, so this one test covers each field above and a
        // short line is not taken as a case with zeros.
        if (in)
            cases.push_back(c);
    }
    pclose(pipe);
    return cases;
}

// Float rounding differs between the two where the compiler contracts, so
// the comparison allows a few units of the last place of the values' range.
void ExpectNear(float got, float want, const char* what, size_t index) {
    // The tolerance is relative above 1 and fixed below it: a wanted 250 allows 0.025, a wanted
    // 0.01 still allows 0.0001. Without the floor, values near zero would have to match almost
    // exactly.
    EXPECT_NEAR(got, want, 1e-4f * std::max(1.0f, std::fabs(want))) << what << " of case " << index;
}

TEST(UiSmoothDamp, EqualsTheModelOnRandomSprings) {
    const std::string python = TestPythonWith(TestPython(), "numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    const std::vector<ModelCase> cases = RunModel(python, 600, 20261214);
    // Stops here on a short run, since the loop below would pass with no cases at all.
    ASSERT_EQ(cases.size(), 600u);
    int kinds[4] = {};
    for (size_t n = 0; n < cases.size(); ++n) {
        const ModelCase& c = cases[n];
        ++kinds[c.kind];
        float current[3], velocity[3];
        if (c.kind == 1) {
            UiSpring s = {c.smoothTime, c.current[0], c.target[0], c.velocity[0]};
            // Each step starts from the state the last one left, so a wrong velocity also shows up
            // in the value a step later.
            for (int i = 0; i < c.steps; ++i)
                UiSmoothDampStep(&s, c.seconds);
            current[0] = s.current;
            velocity[0] = s.velocity;
        } else if (c.kind == 2) {
            // The fields go in pairs: both currents, both targets, then both velocities.
            UiSpring2 s = {c.smoothTime, c.current[0], c.current[1], c.target[0], c.target[1], c.velocity[0],
                           c.velocity[1]};
            for (int i = 0; i < c.steps; ++i)
                UiSmoothDampStep2(&s, c.seconds);
            current[0] = s.currentA;
            current[1] = s.currentB;
            velocity[0] = s.velocityA;
            velocity[1] = s.velocityB;
        } else {
            UiSpring3 s;
            s.smoothTime = c.smoothTime;
            for (int i = 0; i < 3; ++i) {
                s.current[i] = c.current[i];
                s.target[i] = c.target[i];
                s.velocity[i] = c.velocity[i];
            }
            for (int i = 0; i < c.steps; ++i)
                UiSmoothDampStep3(&s, c.seconds);
            for (int i = 0; i < 3; ++i) {
                current[i] = s.current[i];
                velocity[i] = s.velocity[i];
            }
        }
        // Only the first kind entries were written above; the rest of these two arrays is
        // uninitialized and must not be read.
        for (int i = 0; i < c.kind; ++i) {
            ExpectNear(current[i], c.endCurrent[i], "current", n);
            ExpectNear(velocity[i], c.endVelocity[i], "velocity", n);
        }
    }
    // Each of the three step functions must have been run at least once, or its branch would pass
    // untested.
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[2], 0);
    EXPECT_GT(kinds[3], 0);
}

// A spring that has had a long time sits on its target.
TEST(UiSmoothDamp, SettlesOnTheTarget) {
    // 600 steps of 1/60 make 10 seconds, ten times the smooth time, in which the distance of 65
    // has to shrink below 0.001.
    UiSpring s = {1.0f, 100.0f, 35.0f, 0.0f};
    for (int i = 0; i < 600; ++i)
        UiSmoothDampStep(&s, 1.0f / 60.0f);
    EXPECT_NEAR(s.current, 35.0f, 1e-3f);
    EXPECT_NEAR(s.velocity, 0.0f, 1e-3f);
}

TEST(UiSmoothDamp, NoSmoothTimeJumpsToTheTarget) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity and NaN count as no smooth time too. The results are compared exactly because a
    // jump has to give the target itself and a velocity of 0, not something close.
    for (float smoothTime : {0.0f, -1.0f, nan, inf}) {
        UiSpring s = {smoothTime, 5.0f, 9.0f, 3.0f};
        UiSmoothDampStep(&s, 0.1f);
        EXPECT_EQ(s.current, 9.0f) << smoothTime;
        EXPECT_EQ(s.velocity, 0.0f) << smoothTime;
        UiSpring2 s2 = {smoothTime, 1, 2, 3, 4, 5, 6};
        // Even a step of zero seconds jumps when there is no smooth time.
        UiSmoothDampStep2(&s2, 0.0f);
        EXPECT_EQ(s2.currentA, 3.0f);
        EXPECT_EQ(s2.currentB, 4.0f);
        EXPECT_EQ(s2.velocityA, 0.0f);
        EXPECT_EQ(s2.velocityB, 0.0f);
        UiSpring3 s3;
        s3.smoothTime = smoothTime;
        // Only the last axis is set, so a step that handled just the first two would fail here.
        s3.current[2] = 7;
        s3.target[2] = -7;
        s3.velocity[2] = 1;
        UiSmoothDampStep3(&s3, 0.5f);
        EXPECT_EQ(s3.current[2], -7.0f);
        EXPECT_EQ(s3.velocity[2], 0.0f);
    }
}

// A smooth time so short (or a step so long) that the decay underflows to 0
// still lands on the target: the velocity's product would be infinite times
// zero. Smooth times of the map's effects come from its files.
TEST(UiSmoothDamp, VanishingDecayLandsOnTheTarget) {
    // The cases reach the underflow from both sides. 1/60 over 1e-38 is about 1.7e36, which a
    // float still holds; over 1e-45 it passes the float maximum of about 3.4e38 and becomes
    // infinite.
    struct Case {
        float smoothTime, seconds;
    } cases[] = {{1e-38f, 1.0f / 60}, {1e-45f, 1.0f / 60}, {1e-30f, 1.0f}, {1.0f, 1e30f}, {1e-20f, 1e10f}};
    for (const Case& c : cases) {
        UiSpring s = {c.smoothTime, 5.0f, 9.0f, 3.0f};
        UiSmoothDampStep(&s, c.seconds);
        EXPECT_EQ(s.current, 9.0f) << c.smoothTime << " " << c.seconds;
        EXPECT_EQ(s.velocity, 0.0f) << c.smoothTime << " " << c.seconds;
        // And the next step stays there.
        UiSmoothDampStep(&s, c.seconds);
        EXPECT_EQ(s.current, 9.0f) << c.smoothTime << " " << c.seconds;
        // B starts with a velocity that leads away from its target, so landing there cannot come
        // from the velocity's direction.
        UiSpring2 s2 = {c.smoothTime, 1, -2, 3, 4, 5, -6};
        UiSmoothDampStep2(&s2, c.seconds);
        EXPECT_EQ(s2.currentA, 3.0f);
        EXPECT_EQ(s2.currentB, 4.0f);
        EXPECT_EQ(s2.velocityA, 0.0f);
        EXPECT_EQ(s2.velocityB, 0.0f);
        UiSpring3 s3;
        s3.smoothTime = c.smoothTime;
        s3.current[1] = 7;
        s3.target[1] = -7;
        s3.velocity[1] = 1;
        UiSmoothDampStep3(&s3, c.seconds);
        EXPECT_EQ(s3.current[1], -7.0f);
        EXPECT_EQ(s3.velocity[1], 0.0f);
    }
}

// Time that runs backwards or is not a number moves nothing, even a spring
// that would jump.
TEST(UiSmoothDamp, NegativeOrNonFiniteSecondsStepNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float seconds : {-0.1f, -inf, inf, nan}) {
        // The smooth time of 0 shows which check comes first: bad seconds leave the spring alone
        // before the jump is considered.
        for (float smoothTime : {1.0f, 0.0f}) {
            UiSpring s = {smoothTime, 5.0f, 9.0f, 3.0f};
            UiSmoothDampStep(&s, seconds);
            EXPECT_EQ(s.current, 5.0f) << seconds;
            EXPECT_EQ(s.velocity, 3.0f) << seconds;
            UiSpring2 s2 = {smoothTime, 1, 2, 3, 4, 5, 6};
            UiSmoothDampStep2(&s2, seconds);
            EXPECT_EQ(s2.currentA, 1.0f);
            EXPECT_EQ(s2.velocityB, 6.0f);
            UiSpring3 s3;
            s3.smoothTime = smoothTime;
            // The current value is not set here, so the expected 0 relies on UiSpring3 zeroing its
            // members. The target of 4 makes a wrong step visible.
            s3.target[0] = 4;
            UiSmoothDampStep3(&s3, seconds);
            EXPECT_EQ(s3.current[0], 0.0f);
        }
    }
    // Zero seconds keeps the value and the velocity.
    UiSpring s = {1.0f, 5.0f, 9.0f, 3.0f};
    UiSmoothDampStep(&s, 0.0f);
    EXPECT_EQ(s.current, 5.0f);
    EXPECT_EQ(s.velocity, 3.0f);
}

}  // namespace
