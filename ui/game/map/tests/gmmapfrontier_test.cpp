#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapquery.h"
#include "ui/game/map/tests/gmmapfake.h"

namespace {

struct Pt {
    double x, y;
};
struct OracleChain {
    std::vector<Pt> points;
    bool closed;
};

// The zero line as scikit-image traces the same field on the same grid.
std::vector<OracleChain> Oracle(const std::vector<std::tuple<uint32_t, float, float>>& points, uint32_t type,
                                const float bounds[4], float bias) {
    char path[] = "/tmp/gmmapfrontierXXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    std::ostringstream in;
    // The frontier's falloff as the world map sets it (k = 1 / 20, as the
    // float the frontier holds) and the case's bias.
    in.precision(17);
    in << (double)(0.5f / (20 * 0.5f)) << " " << 500 << " " << 1000 << " " << bias << " " << 25 << " "
       << bounds[0] << " " << bounds[1] << " "
       << bounds[2] << " " << bounds[3] << " " << type << "\n";
    for (const auto& [t, x, y] : points)
        in << t << " " << x << " " << y << "\n";
    const std::string text = in.str();
    EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
    close(fd);
    const std::string command =
        std::string(TQ_PYTHON3) + " " + TQ_SOURCE_DIR + "/ui/game/map/tests/gmmapfrontier_oracle.py < " + path;
    FILE* out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    std::vector<OracleChain> chains;
    if (out) {
        char line[256];
        while (fgets(line, sizeof(line), out)) {
            unsigned n = 0, closed = 0;
            double x = 0, y = 0;
            if (sscanf(line, "chain %u %u", &n, &closed) == 2)
                chains.push_back({{}, closed != 0});
            else if (sscanf(line, "%lf %lf", &x, &y) == 2 && !chains.empty())
                chains.back().points.push_back({x, y});
        }
        EXPECT_EQ(pclose(out), 0) << command;
    }
    unlink(path);
    return chains;
}

bool Near(const GmMapFrontierIntercept& i, const Pt& p) {
    return std::fabs(i.position[0] - p.x) <= 1e-3 && std::fabs(i.position[1] - p.y) <= 1e-3;
}

// Whether the chain runs through the oracle's points in their order, either
// way round, from any start when it is a loop.
bool SameChain(const GmMapFrontierChain& chain, const OracleChain& oracle) {
    const size_t n = chain.intercepts.size();
    if (n != oracle.points.size() || chain.closed != oracle.closed)
        return false;
    const size_t starts = chain.closed ? n : 1;
    for (size_t start = 0; start < starts; ++start) {
        for (int dir : {1, -1}) {
            bool same = true;
            for (size_t i = 0; i < n && same; ++i) {
                const size_t j = chain.closed ? (start + n + dir * (ptrdiff_t)i) % n : (dir > 0 ? i : n - 1 - i);
                same = Near(chain.intercepts[i], oracle.points[j]);
            }
            if (same)
                return true;
        }
    }
    return false;
}

void ExpectTraceMatchesOracle(const std::vector<std::tuple<uint32_t, float, float>>& points, float bias) {
    CGmMapFrontier f;
    f.SetFalloff(20, 500, 1000, bias);
    f.SetCellSize(25);
    for (size_t i = 0; i < points.size(); ++i)
        f.SetControlPoint((uint32_t)i + 1, std::get<0>(points[i]), std::get<1>(points[i]), std::get<2>(points[i]));
    float bounds[4];
    f.CalculateRasterBounds(bounds);
    for (uint32_t type : {0u, 1u}) {
        const std::vector<GmMapFrontierChain> chains = f.Trace(type);
        const std::vector<OracleChain> oracle = Oracle(points, type, bounds, bias);
        ASSERT_EQ(chains.size(), oracle.size()) << "type " << type;
        size_t intercepts = 0;
        std::vector<bool> used(oracle.size());
        for (const GmMapFrontierChain& chain : chains) {
            intercepts += chain.intercepts.size();
            bool found = false;
            for (size_t o = 0; o < oracle.size() && !found; ++o) {
                if (!used[o] && SameChain(chain, oracle[o]))
                    used[o] = found = true;
            }
            EXPECT_TRUE(found) << "type " << type << ": a chain of " << chain.intercepts.size()
                               << " intercepts from (" << chain.intercepts[0].position[0] << ", "
                               << chain.intercepts[0].position[1] << ") is not the oracle's";
        }
        EXPECT_GT(intercepts, 0u);
    }
}

// The zero line around two opposing locations, and among a dozen of both
// factions (loops around enclaves among them): the same intercepts in the
// same chains as scikit-image's contours of the field at level 0 (which
// joins the low corners of a saddle, as the trace does). A small
// bias keeps samples off the level (far from every point the field is
// exactly 0 without it, where the trace, unlike the oracle, sees no sign
// change).
TEST(GmMapFrontier, TheTraceFollowsTheOraclesContours) {
    ExpectTraceMatchesOracle({{0, 1000.0f, -2000.0f}, {1, 1637.0f, -2211.0f}}, 0.01f);
    // A checkerboard of four, whose middle is a saddle of the field (a bias
    // below its curvature there).
    ExpectTraceMatchesOracle({{0, 0, 0}, {0, 810, -810}, {1, 810, 0}, {1, 0, -810}}, 1e-6f);
    std::mt19937 random(41);
    std::uniform_real_distribution<float> at(0.0f, 3000.0f);
    std::vector<std::tuple<uint32_t, float, float>> points;
    for (uint32_t i = 0; i < 12; ++i)
        points.emplace_back(i % 3 == 0 ? 1 : 0, at(random), -at(random));
    ExpectTraceMatchesOracle(points, 0.01f);
}

// One faction alone has no frontier; the other faction's strength is the
// band's alpha; next to a control point the field has no gradient of its
// own instead of a division by zero.
TEST(GmMapFrontier, TheFieldBalancesTwoFactions) {
    CGmMapFrontier f;
    f.SetFalloff(20, 500, 1000, 0);
    f.SetCellSize(25);
    f.SetControlPoint(1, 0, 100, -100);
    f.SetControlPoint(2, 0, 700, -300);
    EXPECT_TRUE(f.Trace(0).empty());
    EXPECT_TRUE(f.Trace(1).empty());

    f.SetControlPoint(3, 1, 1500, -100);
    for (auto [x, y] : {std::pair{100.0f, -100.0f}, std::pair{1500.0f, -100.0f}}) {
        const GmMapFrontierSample s = f.Evaluate(0, x, y);
        EXPECT_TRUE(std::isfinite(s.normal[0]) && std::isfinite(s.normal[1])) << x;
        EXPECT_TRUE(std::isfinite(s.value));
    }
    // Far from both factions: no value, no strength, no gradient.
    const GmMapFrontierSample far = f.Evaluate(0, 10000, 10000);
    EXPECT_EQ(far.value, 0.0f);
    EXPECT_EQ(far.strength, 0.0f);
    EXPECT_EQ(far.normal[0], 0.0f);
    // Beside type 0's points alone its value is positive, and the other
    // faction's gradient term is 0.
    const GmMapFrontierSample near = f.Evaluate(0, 300, -150);
    EXPECT_GT(near.value, 0.0f);
    EXPECT_EQ(near.strength, 0.0f);
    EXPECT_EQ(f.Evaluate(1, 300, -150).value, -near.value);
}

GmMapFrontierIntercept At(float x, float y, float nx, float ny, float strength) {
    return {{x, y}, {nx, ny}, strength};
}

// The band: 32 pixels on the side away from the normal, faded in as the
// other faction's strength crosses 0.17 to 0.18, texture running along it.
TEST(GmMapFrontier, TheBandFadesInWithTheOtherFactionsStrength) {
    CGmMapFrontier f;
    f.SetAlphaBand(0.17f, 0.18f);
    GmMapFrontierChain chain;
    chain.intercepts = {At(0, 0, 0, 1, 0.10f), At(10, 0, 0, 2, 0.12f), At(20, 0, 0, 1, 0.175f),
                        At(30, 0, 0, 1, 0.30f)};
    const GmMapFrontierGeometry g = f.BuildStrip({chain}, 0.5f);
    // The first step is invisible; the second starts the strip.
    ASSERT_EQ(g.vertices.size(), 6u);
    ASSERT_EQ(g.indices.size(), 12u);
    const uint32_t alpha[] = {0, 0, 127, 127, 255, 255};
    for (size_t i = 0; i < g.vertices.size(); ++i) {
        const GmMapFrontierVertex& v = g.vertices[i];
        EXPECT_EQ(v.color, alpha[i] << 24 | 0xffffffu) << i;
        EXPECT_EQ(v.v, i % 2 ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(v.y, i % 2 ? 0.0f : -32.0f);
        EXPECT_FLOAT_EQ(v.x, 10.0f + 10.0f * (float)(i / 2));
        EXPECT_FLOAT_EQ(v.u, (10.0f + 10.0f * (float)(i / 2)) / 32.0f * 0.5f);
    }
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(g.indices[i], indices[i]) << i;
    // A loop closes back to its head.
    chain.closed = true;
    EXPECT_EQ(f.BuildStrip({chain}, 0.5f).vertices.size(), 8u);
}

// Intercepts without a direction and steps without width break the band
// instead of filling it with NaN; the texture starts over before 1000.
TEST(GmMapFrontier, TheBandSkipsWhatHasNoSideOrWidth) {
    CGmMapFrontier f;
    GmMapFrontierChain chain;
    chain.intercepts = {At(0, 0, 0, 1, 1), At(10, 0, 0, 0, 1), At(20, 0, NAN, 1, 1), At(30, 0, 0, 1, 1),
                        At(40, 0, 0, 1, 1), At(40, 0, 0, -1, 1), At(50, 0, 0, -1, 1)};
    const GmMapFrontierGeometry g = f.BuildStrip({chain}, 1.0f);
    // Only (30 -> 40) and (40 -> 50) facing down; the turn between has no width.
    ASSERT_EQ(g.vertices.size(), 8u);
    for (const GmMapFrontierVertex& v : g.vertices) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u));
        EXPECT_GE(v.x, 30.0f);
    }

    GmMapFrontierChain line;
    for (int i = 0; i <= 400; ++i)
        line.intercepts.push_back(At(10.0f * (float)i, 0, 0, 1, 1));
    const GmMapFrontierGeometry long_ = f.BuildStrip({line}, 10.0f);
    uint32_t strips = 0;
    for (size_t i = 0; i + 1 < long_.vertices.size(); i += 2) {
        EXPECT_LE(std::fabs(long_.vertices[i].u), 1000.0f + 10.0f * 10.0f / 32.0f);
        if (i && long_.vertices[i].x == long_.vertices[i - 2].x)
            ++strips;
    }
    // 400 steps of 3.125: u passes 1000 once.
    EXPECT_EQ(strips, 1u);
    EXPECT_EQ(long_.vertices.size(), 2u * 401 + 2);

    // Across a turn of almost half a circle the band is narrow and u leaps
    // by some 2100; the strip after it starts within 1000 again, and the
    // next step goes on in it.
    GmMapFrontierChain turn;
    turn.intercepts = {At(0, 0, 0, 1, 1), At(10, 0, 0.001f, -1, 1), At(20, 0, 0, -1, 1), At(30, 0, 0, -1, 1)};
    const GmMapFrontierGeometry t = f.BuildStrip({turn}, 1.0f);
    ASSERT_EQ(t.vertices.size(), 10u);
    EXPECT_GT(t.vertices[2].u, 2000.0f);
    for (size_t i = 4; i < t.vertices.size(); ++i)
        EXPECT_LE(std::fabs(t.vertices[i].u), 1000.0f) << i;
}

// However long the line, a strip keeps within 16-bit indices.
TEST(GmMapFrontier, TheBandKeepsWithinSixteenBitIndices) {
    CGmMapFrontier f;
    GmMapFrontierChain line;
    for (int i = 0; i <= 40000; ++i)
        line.intercepts.push_back(At((float)i, 0, 0, 1, 1));
    const GmMapFrontierGeometry g = f.BuildStrip({line}, 0.001f);
    EXPECT_LE(g.vertices.size(), (size_t)GM_MAP_FRONTIER_VERTICES_MAX);
    EXPECT_GT(g.vertices.size(), (size_t)GM_MAP_FRONTIER_VERTICES_MAX - 4);
    for (uint16_t i : g.indices)
        EXPECT_LT(i, g.vertices.size());
}

// Models are rebuilt only when something changed: a point moved, a type
// changed, a parameter set anew.
TEST(GmMapFrontier, OnlyChangesMakeATypeDirty) {
    CGmMapFrontier f;
    f.AddType(0, 0.5f);
    f.SetControlPoint(1, 0, 0, 0);
    f.SetControlPoint(2, 1, 1200, 0);
    GmMapFrontierGeometry g;
    EXPECT_TRUE(f.Rebuild(0, &g));
    EXPECT_FALSE(f.IsDirty(0));
    EXPECT_FALSE(f.Rebuild(0, &g));
    EXPECT_FALSE(f.Rebuild(1, &g));
    struct Step {
        const char* what;
        void (*change)(CGmMapFrontier*);
        bool dirty;
    } steps[] = {
        {"same point", [](CGmMapFrontier* f) { f->SetControlPoint(1, 0, 0.0005f, 0); }, false},
        {"moved point", [](CGmMapFrontier* f) { f->SetControlPoint(1, 0, 0.01f, 0); }, true},
        {"changed side", [](CGmMapFrontier* f) { f->SetControlPoint(1, 1, 0.01f, 0); }, true},
        {"same falloff", [](CGmMapFrontier* f) { f->SetFalloff(1, 0, 1000, 0); }, false},
        {"new falloff", [](CGmMapFrontier* f) { f->SetFalloff(20, 500, 1000, 0); }, true},
        {"same cell", [](CGmMapFrontier* f) { f->SetCellSize(100.005f); }, false},
        {"new cell", [](CGmMapFrontier* f) { f->SetCellSize(25); }, true},
        {"removed point", [](CGmMapFrontier* f) { f->RemoveControlPoint(2); }, true},
        {"absent point", [](CGmMapFrontier* f) { f->RemoveControlPoint(2); }, false},
    };
    for (const Step& s : steps) {
        f.Rebuild(0, &g);
        s.change(&f);
        EXPECT_EQ(f.IsDirty(0), s.dirty) << s.what;
    }
}

// A point at infinity gives bounds that are not numbers (logged) or
// without end: nothing traced rather than a grid of unbounded size.
TEST(GmMapFrontier, BoundsWithoutMeasureTraceNothing) {
    CGmMapFrontier f;
    f.SetControlPoint(1, 0, INFINITY, 0);
    float bounds[4];
    f.CalculateRasterBounds(bounds);
    EXPECT_TRUE(std::isnan(bounds[2] - bounds[0]));
    EXPECT_TRUE(f.Trace(0).empty());
    f.SetControlPoint(2, 1, 0, 0);
    f.CalculateRasterBounds(bounds);
    EXPECT_TRUE(std::isinf(bounds[2] - bounds[0]));
    EXPECT_TRUE(f.Trace(0).empty());
    // No reach and a vanishing cell: no columns at all, and rows without
    // number; nothing traced rather than a count past any integer.
    CGmMapFrontier flat;
    flat.SetFalloff(1, -1, 0, 0);
    flat.SetCellSize(1e-30f);
    flat.SetControlPoint(1, 0, 0, 0);
    flat.SetControlPoint(2, 1, 0, 5000);
    EXPECT_TRUE(flat.Trace(0).empty());
    CGmMapFrontier none;
    none.CalculateRasterBounds(bounds);
    EXPECT_EQ(bounds[0] + bounds[1] + bounds[2] + bounds[3], 0.0f);
}

TEST(GmMapFrontier, ProgrammingErrorsAreFatal) {
    CGmMapFrontier f;
    EXPECT_DEATH(f.SetFalloff(20, 1000, 1000, 0), "falloffStartDistance < falloffEndDistance");
    f.SetControlPoint(1, 0, NAN, 0);
    float bounds[4];
    EXPECT_DEATH(f.CalculateRasterBounds(bounds), "!isnan\\(controlPoint->position.x\\)");
    CGmMapFrontier g;
    g.SetControlPoint(1, 0, 0, NAN);
    EXPECT_DEATH(g.CalculateRasterBounds(bounds), "!isnan\\(controlPoint->position.y\\)");
}

}  // namespace

namespace {

// Where two opposing locations lie symmetric about grid samples the field
// there is exactly 0 (the factions balance): the line still runs through
// those samples as one chain, while far from both factions, where the
// field is 0 for want of any influence, no line appears.
TEST(GmMapFrontier, ALineThroughBalancedSamplesStaysWhole) {
    struct Case {
        const char* what;
        float x, y;  // the second, opposing location; the first at (0, 0)
        size_t chains;
    } cases[] = {
        {"side by side", 1000, 0, 1},
        {"one above the other", 0, -1000, 1},
        {"diagonal", 800, -800, 1},
        {"out of each other's reach", 2400, 0, 0},
    };
    for (const Case& c : cases) {
        CGmMapFrontier f;
        f.SetFalloff(20, 500, 1000, 0);
        f.SetCellSize(25);
        f.SetControlPoint(1, 0, 0, 0);
        f.SetControlPoint(2, 1, c.x, c.y);
        for (uint32_t type : {0u, 1u}) {
            const std::vector<GmMapFrontierChain> chains = f.Trace(type);
            EXPECT_EQ(chains.size(), c.chains) << c.what << ", type " << type;
            for (const GmMapFrontierChain& chain : chains) {
                EXPECT_FALSE(chain.closed) << c.what;
                // Every intercept on the bisector, one per cell or closer.
                for (size_t i = 0; i < chain.intercepts.size(); ++i) {
                    const float* p = chain.intercepts[i].position;
                    EXPECT_NEAR(std::hypot(p[0], p[1]), std::hypot(p[0] - c.x, p[1] - c.y), 1.0f) << c.what;
                    if (i) {
                        EXPECT_LE(std::hypot(p[0] - chain.intercepts[i - 1].position[0],
                                             p[1] - chain.intercepts[i - 1].position[1]),
                                  25.0f * 1.5f)
                            << c.what;
                    }
                }
            }
        }
    }
}

}  // namespace
