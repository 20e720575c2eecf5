// Picking and enumerating among 1,000 views: AvPickAgent (the ray from the
// screen point through the manager's per-view tests) beside a plain loop
// that unprojects the same point and tests every view's cylinder, and
// AvEnumAgents beside a loop over the views' filter bits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "agentview/avfacade.h"
#include "agentview/avmanager.h"
#include "agentview/avtarget.h"
#include "base/rtl/log.h"
#include "engine/gr/grtransform.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t VIEWS = 1000;
// Picks go round these points in turn. As 256 is a power of two, the round stays even when the
// unsigned counter wraps.
constexpr uint32_t POINTS = 256;

// A view that neither moves nor draws, so its size and place keep matching the Cylinder copied
// from the same numbers.
class StillView : public AvView {
public:
    // No agents exist in this benchmark: the base is given 0 and the id is written in afterwards.
    StillView(AgentId agent, uint32_t bits, float x, float y, float radius, float height) : AvView(0, bits) {
        m_agent = agent;
        m_type = AV_TYPE_CHAR;
        m_position = {x, y, 0};
        m_size[1][0] = radius;
        m_size[1][1] = height;
    }
    void Update(float) override {}
    bool Animate(bool, float, std::vector<HGrModel>*) override { return true; }
};

// Height runs along negative z, so z0 = -height is the top and z1 = 0 the ground.
struct Cylinder {
    AgentId agent;
    uint32_t bits;
    float x, y, r, z0, z1;
};

// 1,000 views in front of a camera looking east and down, the drawn stamp
// of one draw, and the screen points the picks look at.
struct Scene {
    std::vector<Cylinder> cylinders;
    float points[POINTS][2];

    Scene() {
        LogSinkInstall([](int, const char16_t*) {});
        const MathRect world = {-8192, -8192, 8192, 8192};
        ManagerStartup(&world);
        // The fixed seed gives the same views and points on each run with the same library.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(200, 3000), y(-1500, 1500), r(10, 50), h(60, 200), s(-1, 1);
        for (AgentId id = 1; id <= VIEWS; ++id) {
            // The bits go by id % 3: 1 gives 0x2, 2 gives 0x4, 3 gives 0x1. Mask 0x3 thus takes
            // 667 of the 1,000 views and mask 0x2 takes 334. Braces evaluate left to right, which
            // fixes the order of the random draws.
            const Cylinder c = {id, 1u << (id % 3), x(rng), y(rng), r(rng), 0, 0};
            const float height = h(rng);
            ManagerAddAgent(std::make_unique<StillView>(c.agent, c.bits, c.x, c.y, c.r, height));
            cylinders.push_back({c.agent, c.bits, c.x, c.y, c.r, -height, 0});
        }
        const Coord3f eye = {-500, 0, -600}, target = {1000, 0, 0}, up = {0, 0, -1};
        GrTransformStacksInit();
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrTransformSetPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 20000, 1.333f, GR_PERSPECTIVE_VERTICAL);
        ManagerSetEyePoint(eye);
        std::vector<HGrModel> draw;
        // One draw, after the camera and eye point are set, so that the views have been through a
        // frame before the first pick.
        ManagerRender(0.016f, &draw);
        for (auto& p : points) {
            p[0] = s(rng);
            p[1] = s(rng);
        }
    }
    ~Scene() { ManagerShutdown(); }
};

Scene& S() {
    // Built on the first call and shared by the benchmarks, which call this ahead of their loops
    // to keep the setup out of the timing.
    static Scene scene;
    return scene;
}

void BM_AvPickAgent(benchmark::State& state) {
    Scene& s = S();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        hits += AvPickAgent(0x3, s.points[i++ % POINTS]) != 0;
        benchmark::DoNotOptimize(hits);
    }
    // Both pick benchmarks report this share over the same points, so the two can be compared in
    // result as well as in time.
    state.counters["hit share"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_AvPickAgent);

// The nearest cylinder along the ray of each point: side and ends, as a
// program would test them without the views' bookkeeping.
void BM_PickBruteForce(benchmark::State& state) {
    Scene& s = S();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        const float* p = s.points[i++ % POINTS];
        Coord3f o, far;
        // Depths 0 and 1 give the near and far ends of the ray through the point.
        GrTransformUnprojectPoint(&o, p[0], p[1], 0);
        GrTransformUnprojectPoint(&far, p[0], p[1], 1);
        Coord3f d = {far.x - o.x, far.y - o.y, far.z - o.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // With a direction of length 1, the values along the ray are distances in world units and
        // can be held against the limit of 5000.
        d = {d.x / len, d.y / len, d.z / len};
        float best = 5000;
        AgentId pick = 0;
        for (const Cylinder& c : s.cylinders) {
            if (!(c.bits & 0x3))
                continue;
            const float ox = o.x - c.x, oy = o.y - c.y;
            // Putting the ray into the circle's equation gives a*t*t + 2*b*t + q = 0. Since b is
            // half the usual middle term, the roots are (-b - root) / a and (-b + root) / a.
            const float a = d.x * d.x + d.y * d.y, b = ox * d.x + oy * d.y, q = ox * ox + oy * oy - c.r * c.r;
            const float disc = b * b - a * q;
            // A negative value means the ray passes beside the circle; a is 0 for a ray straight
            // up or down, which would divide by zero below.
            if (disc < 0 || a == 0)
                continue;
            const float root = std::sqrt(disc);
            float lo = (-b - root) / a, hi = (-b + root) / a;
            // Cuts the stretch inside the side down to the part between the ends. With o.z = -600,
            // d.z = 0.6 and z0 = -150, the ends lie at 750 and 1000. Min and max make it work for
            // rays going up or down.
            if (d.z != 0) {
                const float t0 = (c.z0 - o.z) / d.z, t1 = (c.z1 - o.z) / d.z;
                lo = std::max(lo, std::min(t0, t1));
                hi = std::min(hi, std::max(t0, t1));
            }
            if (lo <= hi && hi >= 0 && lo < best) {
                // A ray that starts inside a cylinder has a negative lo, which counts as distance
                // 0.
                best = std::max(lo, 0.0f);
                pick = c.agent;
            }
        }
        hits += pick != 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hit share"] = (double)hits / (double)state.iterations();
}
BENCHMARK(BM_PickBruteForce);

void BM_AvEnumAgents(benchmark::State& state) {
    S();
    std::vector<AgentId> out;
    // Room for all views up front, so the vector does not grow while it is timed.
    out.reserve(VIEWS);
    for (auto _ : state) {
        out.clear();
        AvEnumAgents(0x2, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = (double)out.size();
}
BENCHMARK(BM_AvEnumAgents);

void BM_EnumBruteForce(benchmark::State& state) {
    Scene& s = S();
    std::vector<AgentId> out;
    out.reserve(VIEWS);
    for (auto _ : state) {
        out.clear();
        for (const Cylinder& c : s.cylinders)
            if (c.bits & 0x2)
                out.push_back(c.agent);
        benchmark::DoNotOptimize(out.data());
    }
    // Only ids with remainder 1 carry bit 0x2, so this is 334.
    state.counters["found"] = (double)out.size();
}
BENCHMARK(BM_EnumBruteForce);

}  // namespace

BENCH_PAIR("Pick under a screen point, 1,000 views", "BM_AvPickAgent", "BM_PickBruteForce");
BENCH_PAIR("Enumerate by mask, 1,000 views", "BM_AvEnumAgents", "BM_EnumBruteForce");
