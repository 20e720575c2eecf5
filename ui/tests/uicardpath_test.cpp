#include "ui/uicardpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/testcommand.h"
#include "ui/tests/uitestdeath.h"

namespace {

struct PathCase {
    UiCardSelectParams params;
    float w, h;
    std::vector<float> ts;
};

// The numpy oracle's figures for each case, in order.
struct OracleCase {
    float viewWidth = 0, fov = 0;
    std::vector<Coord3f> points;
    std::vector<std::array<float, 6>> evals;
};

std::vector<OracleCase> RunOracle(const std::vector<PathCase>& cases) {
    std::string python = TestPythonWith(TQ_PYTHON, "numpy");
    EXPECT_FALSE(python.empty()) << "numpy is needed for the oracle";
    if (python.empty())
        return {};
    std::string input = std::string(TQ_UI_TEST_TEMP) + "/cardpath_in.txt";
    {
        std::ofstream out(input);
        out.precision(9);
        for (const PathCase& c : cases) {
            out << c.params.width << ' ' << c.params.height << ' ' << c.params.nearZ << ' ' << c.params.farZ << ' '
                << c.params.visibleCards << ' ' << c.w << ' ' << c.h;
            for (float t : c.ts)
                out << ' ' << t;
            out << '\n';
        }
    }
    std::string text;
    EXPECT_TRUE(TestCommandOutput(python + " " + TQ_UI_CARDPATH_ORACLE + " < " + input, &text));
    std::vector<OracleCase> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "fit") {
            result.emplace_back();
            words >> result.back().viewWidth >> result.back().fov;
        } else if (kind == "point") {
            Coord3f p;
            words >> p.x >> p.y >> p.z;
            result.back().points.push_back(p);
        } else if (kind == "eval") {
            float t;
            std::array<float, 6> v;
            words >> t;
            for (float& c : v)
                words >> c;
            result.back().evals.push_back(v);
        }
    }
    return result;
}

TEST(UiCardPath, ViewPathAndCurveEqualNumpyOnRandomCarousels) {
    std::mt19937 random(5518);
    std::uniform_real_distribution<float> size(0.2f, 1.5f), depth(-0.5f, 0.5f), frame(50.0f, 1600.0f),
        unit(0.0f, 1.0f);
    std::vector<PathCase> cases;
    // The character-kind dialog's carousel, a wide and a tall frame, and the
    // smallest carousel (one path point).
    cases.push_back({{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4}, 800, 600, {0, 0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1}});
    cases.push_back({{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4}, 1600, 300, {0, 0.5f, 1}});
    cases.push_back({{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 2}, 640, 480, {0, 0.5f, 1}});
    for (int i = 0; i < 40; ++i) {
        PathCase c{{size(random), size(random), depth(random), depth(random), 1.0f,
                    2 + (uint32_t)(random() % 9)},
                   frame(random), frame(random), {0.0f, 1.0f}};
        for (int k = 0; k < 6; ++k)
            c.ts.push_back(unit(random));
        cases.push_back(c);
    }
    std::vector<OracleCase> oracle = RunOracle(cases);
    ASSERT_EQ(oracle.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const PathCase& c = cases[i];
        float viewWidth, fov;
        UiCardViewFit(c.params, c.w, c.h, &viewWidth, &fov);
        EXPECT_NEAR(viewWidth, oracle[i].viewWidth, 1e-5f);
        EXPECT_NEAR(fov, oracle[i].fov, 1e-5f);
        uint32_t count = UiCardPathPointCount(c.params);
        ASSERT_EQ(count, oracle[i].points.size());
        std::vector<Coord3f> points(count);
        UiCardPathBuild(c.params, viewWidth, points.data());
        for (uint32_t k = 0; k < count; ++k) {
            EXPECT_NEAR(points[k].x, oracle[i].points[k].x, 1e-5f);
            EXPECT_NEAR(points[k].y, oracle[i].points[k].y, 1e-5f);
            EXPECT_NEAR(points[k].z, oracle[i].points[k].z, 1e-5f);
        }
        ASSERT_EQ(c.ts.size(), oracle[i].evals.size());
        for (size_t k = 0; k < c.ts.size(); ++k) {
            Coord3f pos, tan;
            UiCardPathEval(points.data(), count, c.ts[k], &pos, &tan);
            const auto& e = oracle[i].evals[k];
            EXPECT_NEAR(pos.x, e[0], 1e-4f);
            EXPECT_NEAR(pos.y, e[1], 1e-4f);
            EXPECT_NEAR(pos.z, e[2], 1e-4f);
            EXPECT_NEAR(tan.x, e[3], 1e-4f);
            EXPECT_NEAR(tan.y, e[4], 1e-4f);
            EXPECT_NEAR(tan.z, e[5], 1e-4f);
        }
    }
}

TEST(UiCardPath, TwoPositionsPutTheirOnePointInTheMiddle) {
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 2};
    ASSERT_EQ(UiCardPathPointCount(params), 1u);
    Coord3f point;
    UiCardPathBuild(params, 2.0f, &point);
    EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.z));
    EXPECT_FLOAT_EQ(point.x, 0.0f);
    // e = 0.3 + 1, f = e * 0.2: the middle lies f beyond the ends' depth.
    EXPECT_NEAR(point.z, 1.3f * 0.2f - 0.2f, 1e-6f);
    Coord3f pos, tan;
    UiCardPathEval(&point, 1, 0.5f, &pos, &tan);
    EXPECT_FLOAT_EQ(pos.z, point.z);
    EXPECT_FLOAT_EQ(tan.x * tan.x + tan.y * tan.y + tan.z * tan.z, 0.0f);
}

TEST(UiCardPath, ACardRightOnAPathPointFacesAlongTheCurve) {
    // Four positions give three points; t = 0.5 falls on the middle one,
    // where the half ellipse runs straight across.
    UiCardSelectParams params = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    Coord3f points[3];
    UiCardPathBuild(params, 2.0f, points);
    Coord3f on, onTangent, before, beforeTangent, after, afterTangent;
    UiCardPathEval(points, 3, 0.5f, &on, &onTangent);
    UiCardPathEval(points, 3, 0.4999f, &before, &beforeTangent);
    UiCardPathEval(points, 3, 0.5001f, &after, &afterTangent);
    EXPECT_NEAR(on.x, points[1].x, 1e-6f);
    EXPECT_NEAR(on.z, points[1].z, 1e-6f);
    EXPECT_GT(onTangent.x, 0.0f);
    EXPECT_NEAR(onTangent.z, 0.0f, 1e-5f);
    // No jump at the point: the tangents on either side agree with it.
    for (const Coord3f& t : {beforeTangent, afterTangent}) {
        EXPECT_NEAR(t.x, onTangent.x, 1e-3f);
        EXPECT_NEAR(t.z, onTangent.z, 1e-3f);
    }
    // The ends keep their one-sided tangents.
    Coord3f end, endTangent;
    UiCardPathEval(points, 3, 1.0f, &end, &endTangent);
    EXPECT_NEAR(end.x, points[2].x, 1e-6f);
    EXPECT_NEAR(endTangent.x, 0.5f * (points[2].x - points[1].x), 1e-6f);
    EXPECT_NEAR(endTangent.z, 0.5f * (points[2].z - points[1].z), 1e-6f);
}

TEST(UiCardPath, CardPositionsAndScrollLimits) {
    // Two cards on four positions sit a third in from either end and never
    // scroll.
    EXPECT_NEAR(UiCardPathPos(0, 2, 4, 0.0f), 1.0f / 3, 1e-6f);
    EXPECT_NEAR(UiCardPathPos(1, 2, 4, 0.0f), 2.0f / 3, 1e-6f);
    EXPECT_EQ(UiCardScrollLimit(2, 4), 0.0f);
    // One card stands in the middle.
    EXPECT_NEAR(UiCardPathPos(0, 1, 4, 0.0f), 0.5f, 1e-6f);
    // Eight cards on four positions: ((7 / 2) - 0) / 3.
    EXPECT_NEAR(UiCardScrollLimit(8, 4), 3.5f / 3, 1e-6f);
    EXPECT_NEAR(UiCardPathPos(0, 8, 4, 0.25f), 0.5f - 3.5f / 3 + 0.25f, 1e-6f);
    EXPECT_TRUE(UiCardIsOnPath(0.0f) && UiCardIsOnPath(1.0f));
    EXPECT_FALSE(UiCardIsOnPath(-0.001f) || UiCardIsOnPath(1.001f));
}

TEST(UiCardPath, EdgeScrollGrowsWithTheSquareOfTheDepthIntoTheEdge) {
    EXPECT_EQ(UiCardEdgeScroll(0.0f, 4, 1.0f), 0.0f);
    EXPECT_EQ(UiCardEdgeScroll(0.75f, 4, 1.0f), 0.0f);
    // k = 0.5 and 1: a quarter of the rate, then the whole rate 8 / v.
    EXPECT_NEAR(UiCardEdgeScroll(-0.875f, 4, 1.0f), 0.25f * 2.0f, 1e-6f);
    EXPECT_NEAR(UiCardEdgeScroll(-1.0f, 4, 1.0f), 2.0f, 1e-6f);
    EXPECT_NEAR(UiCardEdgeScroll(1.0f, 4, 0.5f), -1.0f, 1e-6f);
    EXPECT_NEAR(UiCardEdgeScroll(0.875f, 8, 1.0f), -0.25f, 1e-6f);
}

TEST(UiCardPath, StepsOverDisabledCardsWithWrapAround) {
    const bool enabled[5] = {true, false, true, false, false};
    struct Case {
        int32_t start, step, expected;
    } cases[] = {
        {0, 1, 2},   // over the disabled card
        {2, 1, 0},   // wraps past the end
        {4, 1, 0},   // from the last card (none selected, forward)
        {0, -1, 2},  // wraps backwards past the start
        {2, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCardStepEnabled(enabled, 5, c.start, c.step), c.expected) << c.start << " " << c.step;
    // A lone enabled card is found again after a full turn.
    const bool one[3] = {false, true, false};
    EXPECT_EQ(UiCardStepEnabled(one, 3, 1, 1), 1);
    const bool none[3] = {};
    EXPECT_EQ(UiCardStepEnabled(none, 3, 0, 1), -1);
    EXPECT_EQ(UiCardStepEnabled(none, 0, 0, 1), -1);
}

TEST(UiCardPathDeathTest, OutOfRangeAndTooFewPositionsAreProgrammingErrors) {
    UiFastDeathTests fast;
    Coord3f points[3] = {}, pos, tan;
    EXPECT_DEATH(UiCardPathEval(points, 3, 1.5f, &pos, &tan), "t >= 0.0f && t <= 1.0f");
    UiCardSelectParams one = {0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 1};
    EXPECT_DEATH(UiCardPathPointCount(one), "m_params.visibleCards >= 2");
}

}  // namespace
