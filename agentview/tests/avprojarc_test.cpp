/*
 * Checks projectile arcs against a Python model over generated ground, against the limits on a
 * launch, and against small worked examples. The order of calls is fixed: AvProjAim fills an
 * AvProjArc from two points and a flight time, AvProjTrajectory then settles its speeds and k over
 * a ground profile, and AvProjPosition and AvProjFrame read the result at a given time. Either of
 * the first two can refuse. Smaller z is higher, so a launch upward has a negative vz.
 */
#include "agentview/avprojarc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testcommand.h"
#include "tests/support/testlog.h"
#include "tests/support/testpython.h"

namespace {

// The tolerance is relative for values beyond 1 in size and absolute below that: with 1e-4, a
// wanted 1000 may be off by 0.1, a wanted 0 by 0.0001.
void Near(float got, float want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got, want, tolerance * std::max(1.0f, std::fabs(want))) << what;
}

TEST(AvProjArc, ArcsAndFramesEqualTheModelOverRandomGround) {
    const std::string python = TestPythonWith(TestPython(), "numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    // The 600 must agree with the count of cases expected after the loop.
    const std::string command = python + " '" TQ_SOURCE_DIR "/agentview/tests/avprojmodel.py' 600 20261215";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string line;
    char buffer[1 << 14];
    int cases = 0, flown = 0, raised = 0;
    while (fgets(buffer, sizeof(buffer), pipe)) {
        line = buffer;
        std::istringstream in(line);
        Coord3f start, end;
        float T;
        int backwards, n;
        in >> start.x >> start.y >> start.z >> end.x >> end.y >> end.z >> T >> backwards >> n;
        // The line gives n first, then n points of three numbers each.
        std::vector<Coord3f> profile(n);
        for (Coord3f& p : profile)
            in >> p.x >> p.y >> p.z;
        std::string bar;
        int ok = 0;
        in >> bar >> ok;
        ASSERT_TRUE(in) << line;
        ++cases;
        AvProjArc arc;
        // Each generated launch must be one that AvProjAim takes, so a refusal the model predicts
        // has to come from AvProjTrajectory.
        ASSERT_TRUE(AvProjAim(start, end, T, &arc)) << line;
        const bool got = AvProjTrajectory(&arc, profile.data(), (uint32_t)profile.size());
        EXPECT_EQ(got, ok != 0) << line;
        if (!got || !ok)
            continue;
        ++flown;
        // Adds 1 when the ground made k differ from its starting constant.
        raised += arc.k != AV_PROJ_K;
        // Four arc values, three for the position at half time, and nine for the axes.
        float want[16];
        for (float& w : want)
            in >> w;
        Near(arc.vx, want[0], 1e-4f, line + "vx");
        Near(arc.vy, want[1], 1e-4f, line + "vy");
        Near(arc.vz, want[2], 1e-3f, line + "vz");
        Near(arc.k, want[3], 1e-3f, line + "k");
        Coord3f pos = AvProjPosition(arc, T / 2);
        Near(pos.x, want[4], 1e-4f, line + "x");
        Near(pos.y, want[5], 1e-4f, line + "y");
        Near(pos.z, want[6], 1e-3f, line + "z");
        // The axes are normalised by the table reciprocal square root.
        Coord3f f, a, b;
        AvProjFrame(arc, T / 2, backwards != 0, &f, &a, &b);
        const float axes[9] = {f.x, f.y, f.z, a.x, a.y, a.z, b.x, b.y, b.z};
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(axes[i], want[7 + i], 4e-3f) << line << "axis " << i;
    }
    pclose(pipe);
    // popen succeeds even when the shell cannot run the command, so a script that printed nothing
    // is caught here, with 0 cases.
    EXPECT_EQ(cases, 600);
    // These bounds keep the comparison from passing on input that hardly exercises flown, raised
    // or refused arcs.
    EXPECT_GT(flown, 300);
    EXPECT_GT(raised, 50) << "arcs raised over the ground";
    EXPECT_LT(flown, cases) << "some refused";
}

// Both distance limits are inclusive and measured from x = 100: an end at 111.9 is 11.9 away, and
// 141.61 is below 144, while 112 gives exactly 144 and is taken.
TEST(AvProjArc, LaunchesTakenAndRefused) {
    const Coord3f at = {100, 100, 0};
    struct Case {
        const char* what;
        Coord3f end;
        float T;
        bool taken;
    } cases[] = {
        {"under 12 units away", {111.9f, 100, 0}, 1, false},
        {"12 units: not below 144 squared", {112, 100, 0}, 1, true},
        {"5000 units away", {5100, 100, 0}, 1, true},
        {"over 5000", {5100.5f, 100, 0}, 1, false},
        {"no flight time", {500, 100, 0}, 0, false},
        {"a negative flight time", {500, 100, 0}, -1, false},
        {"a flight time that is not a number", {500, 100, 0}, NAN, false},
        {"an end not finite", {500, 100, INFINITY}, 1, false},
        {"an end that is not a number", {NAN, 100, 0}, 1, false},
    };
    for (const Case& c : cases) {
        AvProjArc arc;
        EXPECT_EQ(AvProjAim(at, c.end, c.T, &arc), c.taken) << c.what;
    }
    AvProjArc arc;
    EXPECT_FALSE(AvProjAim({NAN, 0, 0}, {500, 0, 0}, 1, &arc)) << "a start that is not a number";
    EXPECT_FALSE(AvProjAim({0, 0, 0}, {0, 0, 500}, 1, &arc)) << "straight down: 0 apart on the ground";
}

TEST(AvProjArc, TheWrittenExamples) {
    // Flat ground, equal heights, T = 1: vz = -720, k = 720, the middle
    // 180 higher than the start.
    const Coord3f start = {0, 0, 50}, end = {1000, 0, 50};
    AvProjArc arc;
    ASSERT_TRUE(AvProjAim(start, end, 1, &arc));
    const Coord3f flat[3] = {{0, 0, 50}, {500, 0, 50}, {1000, 0, 50}};
    ASSERT_TRUE(AvProjTrajectory(&arc, flat, 3));
    EXPECT_FLOAT_EQ(arc.vz, -720);
    EXPECT_FLOAT_EQ(arc.k, 720);
    EXPECT_FLOAT_EQ(arc.vx, 1000);
    // Height follows z = 50 + vz t + k t²: at 0.5 that is 50 - 360 + 180 = -130.
    EXPECT_NEAR(AvProjPosition(arc, 0.5f).z, 50 - 180, 1e-3f);
    EXPECT_NEAR(AvProjPosition(arc, 1).z, 50, 1e-3f) << "lands on the end";

    // A short flight is never raised; a longer one over the same wall is,
    // up to k = 7200, and then cuts through it.
    const Coord3f wall[4] = {{0, 0, 50}, {400, 0, -1000}, {600, 0, -1000}, {1000, 0, 50}};
    ASSERT_TRUE(AvProjAim(start, end, 0.25f, &arc));
    ASSERT_TRUE(AvProjTrajectory(&arc, wall, 4));
    EXPECT_FLOAT_EQ(arc.k, 720);
    ASSERT_TRUE(AvProjAim(start, end, 1, &arc));
    ASSERT_TRUE(AvProjTrajectory(&arc, wall, 4));
    // With T = 1 and equal heights vz is -k, so at the wall's near edge, t = 0.4, z is 50 - 0.24
    // k; reaching -1000 needs k = 1050 / 0.24 = 4375.
    EXPECT_NEAR(arc.k, 4375, 0.1f);
    EXPECT_NEAR(AvProjPosition(arc, 0.4f).z, -1000, 1e-2f) << "through the wall's near top edge";
    EXPECT_NEAR(AvProjPosition(arc, 0.6f).z, -1000, 1e-2f) << "and its far one";
    const Coord3f cliff[3] = {{0, 0, 50}, {500, 0, -20000}, {1000, 0, 50}};
    // Clearing the cliff at half time would need 50 - k / 16 = -20000, a k of 320800, so k stops
    // at 7200 and vz is -7200 x 0.5.
    ASSERT_TRUE(AvProjAim(start, end, 0.5f, &arc));
    EXPECT_TRUE(AvProjTrajectory(&arc, cliff, 3));
    EXPECT_FLOAT_EQ(arc.k, 7200);
    EXPECT_FLOAT_EQ(arc.vz, -3600);
    EXPECT_GT(AvProjPosition(arc, 0.25f).z, -20000) << "through the cliff";
    // With T = 2 the same limit on k would give vz = -14400.
    ASSERT_TRUE(AvProjAim(start, end, 2, &arc));
    EXPECT_FALSE(AvProjTrajectory(&arc, cliff, 3)) << "k at its limit and vz beyond 5000";

    // A flight far too short for its distance makes no arc, rather than
    // axes of no number.
    ASSERT_TRUE(AvProjAim(start, end, 1e-37f, &arc));
    EXPECT_FALSE(AvProjTrajectory(&arc, flat, 3));
    ASSERT_TRUE(AvProjAim(start, end, 1, &arc));
    EXPECT_FALSE(AvProjTrajectory(&arc, flat, 0)) << "no ground profile";
}

TEST(AvProjArc, FramesFollowTheMotion) {
    // The vertical speed is vz + 2 k t: -720 at the start and -720 + 1440 x 0.5 = 0 in the middle,
    // where forward is therefore level.
    AvProjArc arc = {{0, 0, 0}, {1000, 0, 0}, 1, 1000, 0, -720, 720};
    Coord3f f, a, b;
    AvProjFrame(arc, 0.5f, false, &f, &a, &b);
    EXPECT_NEAR(f.x, 1, 3e-3f) << "level at the top of the arc";
    EXPECT_NEAR(f.z, 0, 3e-3f);
    AvProjFrame(arc, 0.5f, true, &f, &a, &b);
    EXPECT_NEAR(f.x, -1, 3e-3f) << "backwards";
    AvProjFrame(arc, 0, false, &f, &a, &b);
    EXPECT_LT(f.z, 0) << "rising at the start (smaller z is higher)";
    EXPECT_NEAR(f.x * a.x + f.y * a.y + f.z * a.z, 0, 5e-3f) << "a is square to forward";
    EXPECT_NEAR(f.x * b.x + f.y * b.y + f.z * b.z, 0, 5e-3f) << "b is square to forward";
    EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0, 5e-3f) << "a is square to b";

    LogCapture log;
    // With no speed at all there is no motion to normalise; forward must still come out with unit
    // length, its x being 1 / sqrt(3).
    AvProjArc still = {{0, 0, 0}, {1, 1, 1}, 1, 0, 0, 0, 0};
    AvProjFrame(still, 0, false, &f, &a, &b);
    EXPECT_FLOAT_EQ(f.x, 0.57735f);
    // The whole list is compared, so a second message would fail the test as much as a missing
    // one.
    EXPECT_EQ(s_logged, (std::vector<std::string>{"2:Projectile forward: (0,0,0)"}));
}

}  // namespace
