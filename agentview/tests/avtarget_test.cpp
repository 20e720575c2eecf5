#include "agentview/avtarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "engine/gr/grtransform.h"

namespace {

constexpr float kTcPi = std::numbers::pi_v<float>;

// A view that stays where it is put: its filter bits, the weight its kind
// adds to a pick, and the upright cylinder it is picked by.
class TcView : public AvView {
public:
    TcView(AgentId agent, uint32_t bits, float x, float y, float weight = 0) : AvView(0, bits), m_weight(weight) {
        m_agent = agent;
        m_type = AV_TYPE_CHAR;
        m_position = {x, y, 0};
        m_size[1][0] = 20;
        m_size[1][1] = 100;
    }
    void Update(float) override {}
    bool Animate(bool, float, std::vector<HGrModel>*) override { return true; }
    uint32_t MatchesFilter(uint32_t mask, float* preference) override {
        *preference = m_weight;
        return mask & m_filterBits;
    }
    float m_weight;
};

constexpr uint32_t kTcFocusBits = 0x100;
constexpr uint32_t kTcTarget = 0x1;

class TargetCycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const MathRect world = {-8192, -8192, 8192, 8192};
        ManagerStartup(&world);
    }
    void TearDown() override { ManagerShutdown(); }
    TcView* Add(AgentId agent, uint32_t bits, float x, float y, float weight = 0) {
        auto v = std::make_unique<TcView>(agent, bits, x, y, weight);
        TcView* raw = v.get();
        EXPECT_TRUE(ManagerAddAgent(std::move(v)));
        return raw;
    }
    // The focus at the origin, facing east.
    TcView* Focus(float angle = 0) {
        TcView* f = Add(1, kTcFocusBits, 0, 0);
        f->m_facingAngle = angle;
        ManagerSetFocusAgent(1);
        return f;
    }
    static AgentId Id(AvView* v) { return v ? v->m_agent : 0; }
};

TEST_F(TargetCycleTest, ScoresByTurnDistanceAndKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float refAngle, x, y, weight;
        uint32_t mask;
        bool candidate;
        float score;
    } cases[] = {
        {"straight ahead at 100", 0, 100, 0, 0, kTcTarget, true, 100},
        {"straight behind at 100: a half turn weighs 10", 0, -100, 0, 0, kTcTarget, true, 110},
        {"a quarter turn left", 0, 0, 100, 0, kTcTarget, true, 105},
        {"a quarter turn right", 0, 0, -100, 0, kTcTarget, true, 105},
        {"facing north, the view north", kTcPi / 2, 0, 100, 0, kTcTarget, true, 100},
        {"facing just short of a full turn, the view just past it", 2 * kTcPi - 0.1f, 100, 100 * std::tan(0.1f), 0,
         kTcTarget, true, 0.2f * 3.1830988f + 100 / std::cos(0.1f)},
        {"a less wanted kind weighs 750", 0, 100, 0, 1, kTcTarget, true, 850},
        {"at the limit", 0, 4500, 0, 0, kTcTarget, true, 4500},
        {"beyond the limit", 0, 4501, 0, 0, kTcTarget, false, 4501},
        {"the mask refuses it", 0, 100, 0, 0, 0x2, false, 0},
        {"a position that is not finite", 0, nan, 0, 0, kTcTarget, false, 0},
    };
    for (const Case& c : cases) {
        TcView v(2, kTcTarget, c.x, c.y, c.weight);
        float score = 0;
        EXPECT_EQ(TargetCycleScore(&v, c.mask, {0, 0, c.refAngle}, &score), c.candidate) << c.what;
        if (c.candidate || (c.mask == kTcTarget && std::isfinite(c.x))) {
            EXPECT_NEAR(score, c.score, 1e-2f) << c.what;
        }
    }
}

TEST_F(TargetCycleTest, NearestNextAndPreviousFollowTheVisitingOrder) {
    // From the focus facing east: 2 scores 100, 3 110, 4 300; 5 is too far.
    TcView* focus = Focus();
    Add(2, kTcTarget, 100, 0);
    Add(3, kTcTarget, -100, 0);
    Add(4, kTcTarget, 300, 0);
    Add(5, kTcTarget, 5000, 0);
    using Ids = std::vector<AgentId>;
    EXPECT_EQ(Id(TargetCycleNearest(kTcTarget)), 2u);
    struct Step {
        const char* what;
        bool next;
        AgentId current;
        Ids visited;
    } steps[] = {
        {"the best unvisited", true, 3, {2, 3}},
        {"then the next best", true, 4, {2, 3, 4}},
        {"all visited: the first moves to the end", true, 2, {3, 4, 2}},
        {"again round", true, 3, {4, 2, 3}},
        {"back along the list", false, 2, {4, 2, 3}},
        {"back again", false, 4, {4, 2, 3}},
        {"back past the start: the last moves to the front", false, 3, {3, 4, 2}},
    };
    for (const Step& s : steps) {
        AvView* v = s.next ? TargetCycleNext(kTcTarget) : TargetCyclePrev(kTcTarget);
        EXPECT_EQ(Id(v), s.current) << s.what;
        EXPECT_EQ(TargetCycleCurrent(), s.current) << s.what;
        EXPECT_EQ(TargetCycleVisited(), s.visited) << s.what;
    }

    // A visited view that is no candidate any more is dropped on the way.
    ManagerFindAgent(4)->m_position.x = 6000;
    EXPECT_EQ(Id(TargetCycleNext(kTcTarget)), 2u);
    EXPECT_EQ(TargetCycleVisited(), (Ids{3, 2})) << "4 left the list";

    // Views that go leave the list; the current one hands over to the next
    // candidate after it, else the one before.
    ManagerRemoveAgent(2);
    EXPECT_EQ(TargetCycleVisited(), (Ids{3}));
    EXPECT_EQ(TargetCycleCurrent(), 3u) << "no candidate after it: the one before";
    ManagerRemoveAgent(3);
    EXPECT_EQ(TargetCycleCurrent(), 0u);
    EXPECT_TRUE(TargetCycleVisited().empty());

    // Previous starts from the unvisited candidate that scores worst.
    Add(6, kTcTarget, 50, 0);
    Add(7, kTcTarget, 0, 200);
    EXPECT_EQ(Id(TargetCyclePrev(kTcTarget)), 7u);
    EXPECT_EQ(Id(TargetCyclePrev(kTcTarget)), 6u);
    EXPECT_EQ(TargetCycleVisited(), (Ids{6, 7}));

    // A new mask starts a new cycle.
    EXPECT_EQ(Id(TargetCycleNext(kTcTarget | 0x2)), 6u);
    EXPECT_EQ(TargetCycleVisited(), (Ids{6}));

    // Turning the focus changes the scores: facing west, 3 would be first.
    focus->m_facingAngle = kTcPi;
    Add(3, kTcTarget, -100, 0);
    EXPECT_EQ(Id(TargetCycleNearest(kTcTarget)), 6u) << "50 away, a half turn: 60 beats 100";
    ManagerFindAgent(6)->m_position.x = 150;
    EXPECT_EQ(Id(TargetCycleNearest(kTcTarget)), 3u) << "150 + 10 against 100";
}

TEST_F(TargetCycleTest, TiesGoToTheLaterAgentAndNothingWithoutAFocusView) {
    Focus();
    Add(2, kTcTarget, 0, 100);
    Add(3, kTcTarget, 0, -100);
    EXPECT_EQ(Id(TargetCycleNearest(kTcTarget)), 2u) << "strictly better only: the first";
    TargetCycleReset();
    EXPECT_EQ(Id(TargetCycleNext(kTcTarget)), 3u) << "the later of two equal scores";

    ManagerSetFocusAgent(0);
    EXPECT_EQ(TargetCycleNearest(kTcTarget), nullptr);
    EXPECT_EQ(TargetCycleNext(kTcTarget), nullptr);
    EXPECT_EQ(TargetCyclePrev(kTcTarget), nullptr);
    EXPECT_EQ(TargetCycleScreenStep(kTcTarget, true), nullptr);
    ManagerSetFocusAgent(1);
    ManagerRemoveAgent(1);
    EXPECT_EQ(TargetCycleNext(kTcTarget), nullptr) << "the focus agent without a view";
    Add(8, kTcTarget, 0, 0);
    EXPECT_EQ(TargetCycleNext(0), nullptr) << "no mask, no candidates";
}

// The current target goes while the only other visited one is out of
// reach: there is no current target. When that one comes back, it is found
// again, forward and backward.
TEST_F(TargetCycleTest, AVisitedTargetIsFoundAgainAfterTheCurrentOneWent) {
    for (bool next : {true, false}) {
        TargetCycleReset();
        for (AgentId id : {1u, 2u, 3u})
            ManagerRemoveAgent(id);
        Focus();
        Add(2, kTcTarget, 100, 0);
        Add(3, kTcTarget, -100, 0);
        ASSERT_EQ(Id(TargetCycleNearest(kTcTarget)), 2u);
        ASSERT_EQ(Id(TargetCycleNext(kTcTarget)), 3u);
        ManagerFindAgent(2)->m_position.x = 6000;
        ManagerRemoveAgent(3);
        ASSERT_EQ(TargetCycleCurrent(), 0u);
        ASSERT_EQ(TargetCycleVisited(), (std::vector<AgentId>{2}));
        ManagerFindAgent(2)->m_position.x = 100;
        EXPECT_EQ(Id(next ? TargetCycleNext(kTcTarget) : TargetCyclePrev(kTcTarget)), 2u) << next;
        EXPECT_EQ(TargetCycleCurrent(), 2u) << next;
    }
}

TEST_F(TargetCycleTest, UnlinkingAViewOutsideTheListIsTheProgramsFault) {
    Focus();
    Add(2, kTcTarget, 100, 0);
    EXPECT_DEATH(TargetCycleUnlink(2), "agent->m_selectLink.IsLinked\\(\\)");
}

// Looking east from 1000 units west of the focus: north (+y) lies to the
// left of the screen.
class ScreenStepTest : public TargetCycleTest {
protected:
    void SetUp() override {
        TargetCycleTest::SetUp();
        GrTransformStacksInit();
        const Coord3f eye = {-1000, 0, -200}, target = {0, 0, -50}, up = {0, 0, -1};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 20000, 1.0f, GR_PERSPECTIVE_VERTICAL);
    }
    void TearDown() override {
        GrTransformStacksInit();
        TargetCycleTest::TearDown();
    }
};

TEST_F(ScreenStepTest, StepsToTheNearestOnTheSideAndWrapsAround) {
    Focus();
    Add(2, kTcTarget, 300, 400);    // far left
    Add(3, kTcTarget, 300, 100);    // left of the middle
    Add(4, kTcTarget, 300, -150);   // right of the middle
    Add(5, kTcTarget, 300, -500);   // far right
    Add(6, kTcTarget, -1500, 0);    // behind the eye
    Add(7, kTcTarget, 300, -4000);  // off the screen to the right
    struct Step {
        const char* what;
        bool right;
        AgentId current;
    } steps[] = {
        {"no current: from the middle to the right", true, 4},
        {"right again", true, 5},
        {"nothing further right: the leftmost", true, 2},
        {"right", true, 3},
        {"left", false, 2},
        {"nothing further left: the rightmost", false, 5},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Id(TargetCycleScreenStep(kTcTarget, s.right)), s.current) << s.what;
        EXPECT_EQ(TargetCycleVisited().back(), s.current) << s.what << ": moved to the end of the list";
    }
    for (AgentId id : {2u, 3u, 4u})
        ManagerRemoveAgent(id);
    EXPECT_EQ(Id(TargetCycleScreenStep(kTcTarget, true)), 5u) << "alone on the screen: kept";
}

// A current target that lies off the screen (the nearest one may) counts
// from where it lies: nothing lies further out on its side, so the step
// toward that side wraps round; one behind the eye counts from the middle.
TEST_F(ScreenStepTest, ACurrentTargetOffTheScreenCountsFromWhereItLies) {
    struct Row {
        const char* what;
        float x, y;  // the current target
        bool right;
        AgentId found;
    } rows[] = {
        {"off to the right, stepping right: the leftmost", 300, -4000, true, 3},
        {"off to the right, stepping left: the rightmost", 300, -4000, false, 4},
        {"off to the left, stepping left: the rightmost", 300, 4000, false, 4},
        {"behind the eye, stepping right: right of the middle", -1500, 0, true, 4},
        {"behind the eye, stepping left: left of the middle", -1500, 0, false, 3},
    };
    for (const Row& row : rows) {
        TargetCycleReset();
        for (AgentId id : {1u, 3u, 4u, 7u})
            ManagerRemoveAgent(id);
        Focus();
        Add(7, kTcTarget, row.x, row.y);
        ASSERT_EQ(Id(TargetCycleNearest(kTcTarget)), 7u) << row.what;
        Add(3, kTcTarget, 300, 100);   // left of the middle
        Add(4, kTcTarget, 300, -150);  // right of the middle
        EXPECT_EQ(Id(TargetCycleScreenStep(kTcTarget, row.right)), row.found) << row.what;
    }
}

// The solid upright cylinder {centre, radius, z0..z1} along the ray, in
// doubles: the distance where the ray enters it (0 from inside), or none.
struct TcCylinder {
    double x, y, r, z0, z1;
};
bool TcRayEnters(const TcCylinder& c, const double o[3], const double d[3], double* t, bool* grazing) {
    double lo = 0, hi = std::numeric_limits<double>::infinity();
    const double ox = o[0] - c.x, oy = o[1] - c.y;
    const double a = d[0] * d[0] + d[1] * d[1];
    if (a < 1e-12) {
        if (ox * ox + oy * oy >= c.r * c.r)
            return false;
    } else {
        const double b = ox * d[0] + oy * d[1], disc = b * b - a * (ox * ox + oy * oy - c.r * c.r);
        if (disc < 0)
            return false;
        const double root = std::sqrt(disc);
        lo = std::max(lo, (-b - root) / a);
        hi = std::min(hi, (-b + root) / a);
    }
    if (d[2] == 0) {
        if (o[2] <= c.z0 || o[2] >= c.z1)
            return false;
    } else {
        const double t0 = (c.z0 - o[2]) / d[2], t1 = (c.z1 - o[2]) / d[2];
        lo = std::max(lo, std::min(t0, t1));
        hi = std::min(hi, std::max(t0, t1));
    }
    if (lo > hi)
        return false;
    // A chord of a few hundredths is a touch that float rounding may decide
    // either way.
    *grazing = hi - lo < 0.05;
    *t = lo;
    return true;
}

struct TcRandom {
    std::mt19937 rng{20261215};
    float Uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
};

// The pick as a loop over every view's cylinder, written apart from the
// manager: views in AgentId order that accept the mask, the entry distance
// plus 200 per weight (at most the reach) beyond the near limit, the
// nearest winning and later ones winning ties. False when rounding could
// decide it.
bool TcBruteForcePick(const std::vector<TcView*>& views, uint32_t mask, const double o[3], const double d[3],
                    double reach, double nearLimit, AgentId* pick) {
    double best = reach;
    *pick = 0;
    std::vector<double> distances;
    for (TcView* v : views) {
        if (!(v->m_filterBits & mask) || !v->m_opacity)
            continue;
        const TcCylinder c = {v->m_position.x, v->m_position.y, v->m_size[1][0], v->m_position.z - v->m_size[1][1],
                            v->m_position.z};
        double t;
        bool grazing = false;
        if (!TcRayEnters(c, o, d, &t, &grazing))
            continue;
        if (grazing)
            return false;
        if (t > best)
            continue;
        const double dist = std::min(t + 200.0 * v->m_weight, reach);
        distances.push_back(dist);
        if (std::fabs(dist - nearLimit) < 0.05 || std::fabs(t - best) < 0.05)
            return false;
        if (nearLimit < dist && dist <= best) {
            *pick = v->m_agent;
            best = dist;
        }
    }
    for (double dist : distances)
        if (dist != best && std::fabs(dist - best) < 0.05)
            return false;
    return true;
}

TEST_F(TargetCycleTest, PickingEqualsABruteForceLoopOverTheCylinders) {
    TcRandom w;
    // High above, so that many rays come down through the views' tops.
    const Coord3f eye = {0, 0, -1200};
    int compared = 0, picked = 0, byWeight = 0;
    for (int layout = 0; layout < 40; ++layout) {
        ManagerShutdown();
        const MathRect world = {-8192, -8192, 8192, 8192};
        ManagerStartup(&world);
        std::vector<TcView*> views;
        for (AgentId id = 1; id <= 60; ++id) {
            const float x = w.Uniform(100, 2500), y = w.Uniform(-1200, 1200);
            TcView* v = Add(id, 1u << w.Below(2), x, y, w.Below(4) == 0 ? 1.0f : 0.0f);
            v->m_position.z = w.Uniform(-60, 60);
            v->m_size[1][0] = w.Uniform(8, 60);
            v->m_size[1][1] = w.Uniform(40, 220);
            if (w.Below(10) == 0)
                v->m_opacity = 0;
            views.push_back(v);
        }
        ManagerSetEyePoint(eye);
        std::vector<HGrModel> draw;
        ManagerRender(0.1f, &draw);
        for (int ray = 0; ray < 50; ++ray) {
            Coord3f dir;
            if (w.Below(10) < 7) {
                // At a point in or near a view's cylinder.
                const TcView* aim = views[w.Below((uint32_t)views.size())];
                dir = {aim->m_position.x + w.Uniform(-1.2f, 1.2f) * aim->m_size[1][0] - eye.x,
                       aim->m_position.y + w.Uniform(-1.2f, 1.2f) * aim->m_size[1][0] - eye.y,
                       aim->m_position.z - w.Uniform(-0.1f, 1.1f) * aim->m_size[1][1] - eye.z};
            } else {
                dir = {w.Uniform(0.1f, 1), w.Uniform(-1, 1), w.Uniform(0.1f, 1.2f)};
            }
            const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            dir = {dir.x / len, dir.y / len, dir.z / len};
            const float reach = w.Below(3) == 0 ? w.Uniform(300, 5000) : 5000;
            const uint32_t mask = 1 + w.Below(3);
            const AgentId focus = w.Below(2) ? 1 + w.Below((uint32_t)views.size()) : 0;
            ManagerSetFocusAgent(focus);
            double nearLimit = 500;
            if (focus) {
                const Coord3f& p = views[focus - 1]->m_position;
                nearLimit = 0.9 * std::sqrt(double(p.x - eye.x) * (p.x - eye.x) + double(p.y - eye.y) * (p.y - eye.y) +
                                            double(p.z - eye.z) * (p.z - eye.z));
            }
            const double o[3] = {eye.x, eye.y, eye.z}, d[3] = {dir.x, dir.y, dir.z};
            AgentId expected;
            if (!TcBruteForcePick(views, mask, o, d, reach, nearLimit, &expected))
                continue;
            ++compared;
            AvView* got = ManagerPickRay(mask, eye, dir, reach);
            ASSERT_EQ(Id(got), expected) << "layout " << layout << " ray " << ray;
            if (expected) {
                ++picked;
                byWeight += views[expected - 1]->m_weight > 0;
            }
        }
    }
    // Most rays are decided clearly, and they pick as well as miss.
    EXPECT_GT(compared, 1900);
    EXPECT_GT(picked, 400);
    EXPECT_GT(compared - picked, 400);
    EXPECT_GT(byWeight, 80);
}

// Through the screen: the camera's projection and look unprojected into the
// ray, and the ground or the map's props stopping none of it (no map).
TEST_F(ScreenStepTest, PickingThroughTheScreenPoint) {
    TcRandom w;
    std::vector<TcView*> views;
    for (AgentId id = 1; id <= 80; ++id) {
        TcView* v = Add(id, kTcTarget, w.Uniform(-400, 1500), w.Uniform(-600, 600));
        v->m_size[1][0] = w.Uniform(15, 60);
        views.push_back(v);
    }
    ManagerSetEyePoint({-1000, 0, -200});
    std::vector<HGrModel> draw;
    ManagerRender(0.1f, &draw);
    int compared = 0, picked = 0;
    for (int i = 0; i < 400; ++i) {
        const float point[2] = {w.Uniform(-1, 1), w.Uniform(-1, 1)};
        Coord3f o, far;
        GrTransformUnprojectPoint(&o, point[0], point[1], 0);
        GrTransformUnprojectPoint(&far, point[0], point[1], 1);
        double d[3] = {far.x - o.x, far.y - o.y, far.z - o.z};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& c : d)
            c /= len;
        const double origin[3] = {o.x, o.y, o.z};
        AgentId expected;
        if (!TcBruteForcePick(views, kTcTarget, origin, d, 5000, 500, &expected))
            continue;
        ++compared;
        EXPECT_EQ(AvPickAgent(kTcTarget, point), expected) << point[0] << ", " << point[1];
        picked += expected != 0;
    }
    EXPECT_GT(compared, 350);
    EXPECT_GT(picked, 25);
    // The middle of the screen looks at the target point.
    Add(90, 0x2, 0, 0);
    ManagerRender(0.1f, &draw);
    const float middle[2] = {0, 0};
    EXPECT_EQ(AvPickAgent(0x2, middle), 90u);
}

TEST_F(TargetCycleTest, RaysAndPointsThatAreNotFiniteFindNothing) {
    Add(2, kTcTarget, 1000, 0);
    ManagerSetEyePoint({0, 0, -50});
    std::vector<HGrModel> draw;
    ManagerRender(0.1f, &draw);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Coord3f east = {1, 0, 0};
    ASSERT_EQ(Id(ManagerPickRay(kTcTarget, {0, 0, -50}, east, 5000)), 2u);
    struct Case {
        const char* what;
        Coord3f origin, direction;
        float reach;
    } cases[] = {
        {"origin NaN", {nan, 0, -50}, east, 5000},
        {"origin infinite", {-inf, 0, -50}, east, 5000},
        {"direction NaN", {0, 0, -50}, {nan, 0, 0}, 5000},
        {"direction infinite", {0, 0, -50}, {inf, 0, 0}, 5000},
        {"no direction", {0, 0, -50}, {0, 0, 0}, 5000},
        {"reach NaN", {0, 0, -50}, east, nan},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagerPickRay(kTcTarget, c.origin, c.direction, c.reach), nullptr) << c.what;
    const float points[][2] = {{nan, 0}, {0, inf}, {-inf, nan}};
    for (const auto& p : points)
        EXPECT_EQ(AvPickAgent(kTcTarget, p), 0u);
    EXPECT_EQ(AvPickAgent(kTcTarget, nullptr), 0u);
}

TEST_F(TargetCycleTest, EnumerationRows) {
    Add(3, kTcTarget, 100, 100);
    Add(2, 0x2, 200, 100);
    Add(9, kTcTarget | 0x2, 5000, 5000);
    std::vector<AgentId> out = {77};
    AvEnumAgents(kTcTarget, &out);
    EXPECT_EQ(out, (std::vector<AgentId>{77, 3, 9})) << "appended, in AgentId order";
    out.clear();
    AvEnumAgentsInRect({0, 0, 1000, 1000}, 0x3, &out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<AgentId>{2, 3}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out.clear();
    AvEnumAgentsInRect({nan, 0, 1000, 1000}, 0x3, &out);
    EXPECT_TRUE(out.empty());
    AvEnumAgents(kTcTarget, nullptr);
    AvEnumAgentsInRect({0, 0, 1000, 1000}, 0x3, nullptr);
}

}  // namespace
