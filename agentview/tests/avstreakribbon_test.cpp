/*
 * Checks the ribbon of fading segments that AvStreakRibbonInit starts and AvStreakRibbonStep
 * extends between two moving points. The first test runs a Python model as a child process and
 * compares the ribbon with it after each step; the others use numbers worked by hand and points
 * that are not finite. Init returns false for input it refuses, while Step returns true once the
 * streak is over. The points reach Step through a callback that reads a Frame owned by the test,
 * so a test moves the model by changing that Frame between steps.
 */
#include "agentview/avstreakribbon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testcommand.h"
#include "tests/support/testpython.h"

namespace {

struct Frame {
    bool gone;
    Coord3f points[2];
};

// For a model that is gone it returns false and leaves out unwritten, so Step must look at the
// result before it reads the points.
bool Points(void* user, Coord3f out[2]) {
    const Frame* f = static_cast<const Frame*>(user);
    if (f->gone)
        return false;
    out[0] = f->points[0];
    out[1] = f->points[1];
    return true;
}

// The tolerance is relative above 1 and absolute below: 500 may be off by 1, but 0.1 by 0.002.
void NearPoint(float got, float want, const std::string& what) {
    EXPECT_NEAR(got, want, 2e-3f * std::max(1.0f, std::fabs(want))) << what;
}

TEST(AvStreakRibbon, RibbonsEqualTheModelFrameByFrame) {
    const std::string python = TestPythonWith(TestPython(), "numpy");
    if (python.empty())
        GTEST_SKIP() << "no Python with numpy";
    // The quotes keep a source path with spaces in one piece for the shell. The 40 is the number
    // of streaks, checked again at the end.
    const std::string command = python + " '" TQ_SOURCE_DIR "/agentview/tests/avstreakmodel.py' 40 20261215";
    FILE* pipe = popen(command.c_str(), "r");
    // popen only reports that the shell could not be started. A script that fails shows up later,
    // when fewer than 40 streaks have been read.
    ASSERT_TRUE(pipe);
    // A frame's line lists each written segment with 37 numbers, so 128 segments make 4736 of
    // them. fgets would cut a longer line in two.
    std::vector<char> buffer(1 << 20);
    AvStreakRibbon ribbon;
    int streaks = 0, frames = 0, reused = 0, lost = 0, several = 0;
    uint32_t maxAllocated = 0;
    while (fgets(buffer.data(), (int)buffer.size(), pipe)) {
        const std::string line(buffer.data());
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "S") {
            uint32_t segments, alpha;
            float lifetime, duration;
            Coord3f p[2];
            in >> segments >> lifetime >> alpha >> duration >> p[0].x >> p[0].y >> p[0].z >> p[1].x >> p[1].y >> p[1].z;
            // The same ribbon object serves all streaks, so Init has to clear whatever the last
            // one left behind.
            ASSERT_TRUE(AvStreakRibbonInit(&ribbon, segments, lifetime, alpha, duration, p)) << line;
            ++streaks;
            continue;
        }
        if (kind != "F")
            continue;
        ++frames;
        float dt;
        int gone;
        Frame f;
        in >> dt >> gone >> f.points[0].x >> f.points[0].y >> f.points[0].z >> f.points[1].x >> f.points[1].y >>
            f.points[1].z;
        f.gone = gone != 0;
        // bar takes the one word that stands between the step's input and the expected state; its
        // text is not checked.
        std::string bar;
        int finished, last;
        uint32_t created, allocated, freeCount;
        uint64_t alphaSum;
        in >> bar >> finished >> created >> last >> allocated >> alphaSum >> freeCount;
        // Has to come before the loop over segments, which ends by letting a read fail and so
        // could not tell a short line from a complete one.
        ASSERT_TRUE(in) << line;
        const size_t freeBefore = ribbon.freeList.size();
        const bool done = AvStreakRibbonStep(&ribbon, dt, Points, &f);
        const std::string at = "streak " + std::to_string(streaks) + ", frame " + std::to_string(frames);
        ASSERT_EQ(done, finished != 0) << at;
        ASSERT_EQ(ribbon.created, created) << at;
        ASSERT_EQ(ribbon.last, last) << at;
        ASSERT_EQ(ribbon.segments.size(), allocated) << at;
        ASSERT_EQ(ribbon.freeList.size(), freeCount) << at;
        // The sum runs over all allocated segments, not just those written in this frame, so a
        // wrong fade shows even in segments the model does not list.
        uint64_t sum = 0;
        for (const AvStreakSegment& s : ribbon.segments)
            for (const AvStreakVertex& v : s)
                sum += v.alpha;
        ASSERT_EQ(sum, alphaSum) << at;
        uint32_t index;
        size_t written = 0;
        while (in >> index) {
            ASSERT_LT(written, ribbon.written.size()) << at;
            EXPECT_EQ(ribbon.written[written], index) << at;
            const AvStreakSegment& s = ribbon.segments[index];
            for (int v = 0; v < 6; ++v) {
                // w holds the model's v coordinate, since v is already the loop counter.
                float x, y, z, u, w;
                uint32_t alpha;
                in >> x >> y >> z >> alpha >> u >> w;
                const std::string what = at + ", segment " + std::to_string(index) + ", vertex " + std::to_string(v);
                NearPoint(s[v].pos.x, x, what);
                NearPoint(s[v].pos.y, y, what);
                NearPoint(s[v].pos.z, z, what);
                EXPECT_EQ(s[v].alpha, alpha) << what;
                EXPECT_FLOAT_EQ(s[v].u, u) << what;
                EXPECT_FLOAT_EQ(s[v].v, w) << what;
            }
            ++written;
        }
        // The loop stops with the model's list, so only this notices a ribbon that wrote more
        // segments than the model.
        EXPECT_EQ(written, ribbon.written.size()) << at;
        // Counts frames whose free list shrank on balance. A frame that frees as many segments as
        // it takes is missed, so the total is a lower bound.
        reused += ribbon.freeList.size() < freeBefore;
        lost += f.gone;
        several += written > 1;
        maxAllocated = std::max(maxAllocated, (uint32_t)ribbon.segments.size());
    }
    pclose(pipe);
    // These counts make sure that the random streaks really reached the rare paths; without them
    // the comparison could pass on easy frames alone.
    EXPECT_EQ(streaks, 40);
    EXPECT_GT(frames, 400);
    EXPECT_GT(reused, 10) << "dead segments written again";
    EXPECT_GT(lost, 2) << "models gone mid-streak";
    EXPECT_GT(several, 100) << "frames owing several segments";
    EXPECT_LE(maxAllocated, 128u);
}

TEST(AvStreakRibbon, TheWrittenExamplesAndRefusals) {
    const Coord3f p[2] = {{0, 0, 0}, {0, 0, -50}};
    AvStreakRibbon r;
    // Class 5, duration 0.5: 256 segments a second, all 128 after 0.5 s.
    ASSERT_TRUE(AvStreakRibbonInit(&r, 128, 0.2f, 192, 0.5f, p));
    // The rates are 128 segments / 0.5 s = 256 and alpha 192 / 0.2 s = 960 a second.
    EXPECT_FLOAT_EQ(r.createRate, 256);
    EXPECT_FLOAT_EQ(r.fadeRate, 960);
    Frame f = {false, {{10, 0, 0}, {10, 0, -50}}};
    AvStreakRibbonStep(&r, 0.25f, Points, &f);
    EXPECT_EQ(r.created, 64u) << "one frame owing 64 writes them all";
    EXPECT_EQ(r.written.size(), 64u);
    EXPECT_EQ(r.segments[63][2].pos.x, 10) << "the last at the point itself";
    EXPECT_EQ(r.segments[63][2].alpha, 192u);
    f.points[0].x = f.points[1].x = 20;
    AvStreakRibbonStep(&r, 0.25f, Points, &f);
    EXPECT_EQ(r.created, 128u);
    AvStreakRibbonStep(&r, 0.1f, Points, &f);
    // By rate, 0.1 s would owe another 25 segments, but the 0.5 s are used up.
    EXPECT_EQ(r.created, 128u) << "no more after the duration";

    // A model that goes stops the streak at once, quads still showing.
    ASSERT_TRUE(AvStreakRibbonInit(&r, 128, 1.0f, 128, 1.0f, p));
    AvStreakRibbonStep(&r, 0.1f, Points, &f);
    f.gone = true;
    // Only 0.15 s of the 1 s duration have passed, so it is the missing model that ends the
    // streak.
    EXPECT_TRUE(AvStreakRibbonStep(&r, 0.05f, Points, &f));
    f.points[0].x = HUGE_VALF;
    f.gone = false;
    ASSERT_TRUE(AvStreakRibbonInit(&r, 128, 1.0f, 128, 1.0f, p));
    AvStreakRibbonStep(&r, 0.1f, Points, &f);
    EXPECT_EQ(r.created, 0u) << "points at infinity: nothing added";

    // NaN is listed beside zero and negative durations because it fails each ordered comparison: a
    // check for duration <= 0 alone would let it through.
    struct Refused {
        const char* what;
        uint32_t segments;
        float lifetime, duration;
        Coord3f first;
    } refused[] = {
        {"class 0", 0, 0, 1, {0, 0, 0}},
        {"no duration", 128, 0.2f, 0, {0, 0, 0}},
        {"a negative duration", 128, 0.2f, -1, {0, 0, 0}},
        {"a duration that is not a number", 128, 0.2f, NAN, {0, 0, 0}},
        {"attach points at infinity", 128, 0.2f, 1, {HUGE_VALF, 0, 0}},
    };
    for (const Refused& c : refused) {
        const Coord3f q[2] = {c.first, {0, 0, 0}};
        EXPECT_FALSE(AvStreakRibbonInit(&r, c.segments, c.lifetime, 200, c.duration, q)) << c.what;
    }
    // Durations from the server at or above 60 s are shortened, not fatal.
    ASSERT_TRUE(AvStreakRibbonInit(&r, 128, 1.0f, 128, 90, p));
    // The rate comes from the shortened duration, 128 / 60 or about 2.13 a second, not 128 / 90.
    EXPECT_FLOAT_EQ(r.createRate, 128 / AV_STREAK_MAX_DURATION);
}

// Attach points come from model files: any coordinate that is not a number
// (or a curve through huge ones that leaves the floats) must neither reach
// the bounds' check nor be written.
TEST(AvStreakRibbon, PointsThatAreNotNumbersEndOrRefuseTheStreak) {
    const float inf = HUGE_VALF, nan = NAN;
    const Coord3f p[2] = {{0, 0, 0}, {0, 0, -50}};
    struct Case {
        const char* what;
        Coord3f points[2];
    } cases[] = {
        {"the second point's x at infinity", {{0, 0, 0}, {inf, 0, -50}}},
        {"the second point's z not a number", {{0, 0, 0}, {0, 0, nan}}},
        {"the first point's y at minus infinity", {{0, -inf, 0}, {0, 0, -50}}},
        {"the first point's x not a number", {{nan, 0, 0}, {0, 0, -50}}},
    };
    AvStreakRibbon r;
    // Each bad pair is tried twice: at Init, which must refuse it, and in the middle of a streak
    // that began well, where Step must end as if the model had gone.
    for (const Case& c : cases) {
        EXPECT_FALSE(AvStreakRibbonInit(&r, 128, 0.2f, 192, 1, c.points)) << c.what;
        ASSERT_TRUE(AvStreakRibbonInit(&r, 128, 0.2f, 192, 1, p));
        Frame f = {false, {{10, 0, 0}, {10, 0, -50}}};
        EXPECT_FALSE(AvStreakRibbonStep(&r, 0.1f, Points, &f));
        // Taken after a good step, so the comparison below shows that the bad one added nothing.
        const uint32_t created = r.created;
        f.points[0] = c.points[0];
        f.points[1] = c.points[1];
        EXPECT_TRUE(AvStreakRibbonStep(&r, 0.1f, Points, &f)) << c.what << ": the model is gone";
        EXPECT_EQ(r.created, created) << c.what;
    }

    // Three places the curve through overshoots beyond the largest float.
    const float big = 3.3e38f;
    const Coord3f far[2] = {{-big, 0, 0}, {-big, 0, -50}};
    ASSERT_TRUE(AvStreakRibbonInit(&r, 128, 1.0f, 192, 1, far));
    Frame f = {false, {{big, 0, 0}, {big, 0, -50}}};
    AvStreakRibbonStep(&r, 0.1f, Points, &f);
    AvStreakRibbonStep(&r, 0.1f, Points, &f);
    // Each step owes 0.1 * 128 = 12.8 segments. Dropping the fraction each time would give 24;
    // carrying it over gives 25 of 25.6.
    EXPECT_EQ(r.created, 25u);
    for (const AvStreakSegment& s : r.segments)
        for (const AvStreakVertex& v : s)
            EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y) && std::isfinite(v.pos.z));
    EXPECT_TRUE(std::isfinite(r.boundsMax.x) && std::isfinite(r.boundsMin.x));
}

}  // namespace
