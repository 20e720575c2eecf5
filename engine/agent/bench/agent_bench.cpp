// A frame of the predicted world with 2,000 moving agents beside a plain
// loop that moves 2,000 points along the same segments, each frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/agent/agentint.h"
#include "engine/map/map.h"
#include "engine/map/path/testmap/pathtestmap.h"
#include "tests/bench/benchpair.h"

namespace {

constexpr uint32_t AGENTS = 2000;
constexpr uint32_t FRAME_MS = 16;
constexpr float SPEED = 100;

struct Segment {
    float x0, y0, x1, y1;
};

// Lanes 8 units apart, long enough that nobody arrives during a run.
std::vector<Segment> Segments() {
    std::vector<Segment> out;
    for (uint32_t i = 0; i < AGENTS; ++i) {
        const float y = 200 + 8.0f * (float)i;
        out.push_back({200, y, 16000, y + 300});
    }
    return out;
}

void Notify(const AgentNotification*) {}

// The last two outputs are left as the caller set them, and the empty callback keeps owner work
// out of the measured frames.
void Factory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, uintptr_t* param, float*, uint32_t*) {
    *func = Notify;
    *param = 0;
}

// Created by the server's message, moved by the client.
void Populate(const std::vector<Segment>& segments) {
    const float rect[4] = {0, 0, 16384, 16384};
    AgentSetWorldDims(rect);
    AgentSetDefFactory(1, Factory);
    // The receive rows are indexed from the first server message id, so message 32 is found by
    // subtracting that base.
    const AgentMsgRow& create = AgentMsgGetRecvRows()[32 - AGENT_MSG_FIRST_SERVER];
    for (uint32_t i = 0; i < AGENTS; ++i) {
        uint32_t r[29] = {};
        // Record fields are 32-bit words, so a float goes in as its bit pattern; a plain
        // conversion would turn 0.5 into 0.
        auto f = [](float v) {
            uint32_t b;
            memcpy(&b, &v, 4);
            return b;
        };
        r[0] = 32;
        r[1] = i + 1;
        r[3] = 1;
        r[4] = AGENT_FLAG_SOLID;
        r[5] = f(segments[i].x0);
        r[6] = f(segments[i].y0);
        r[8] = f(1);
        r[10] = 1;
        r[11] = f(SPEED);
        r[12] = f(1);
        r[13] = f(2);
        r[15] = f(1);
        r[22] = r[23] = r[26] = r[27] = f(HUGE_VALF);
        create.dispatch(r, nullptr);
        AgentMoveTo(i + 1, {segments[i].x1, segments[i].y1, 0, 0}, 1, 1, 0);
    }
}

void BM_AgentStep(benchmark::State& state) {
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    MapLoad(u"(null)", nullptr, nullptr);
    PathTestMapReset();
    PathTestMapSetArea({0, 0, 16384, 16384});
    PathTestMapInstall();
    Populate(Segments());
    const AgentMsgRow& sync = AgentMsgGetRecvRows()[0];
    // The record holds the message id and the same 16 ms that AgentStep receives, so both calls of
    // an iteration are given equal time.
    const uint32_t syncRecord[2] = {30, FRAME_MS};
    AgentPoint p;
    float sum = 0;
    for (auto _ : state) {
        sync.dispatch(syncRecord, nullptr);
        AgentStep(FRAME_MS);
        for (AgentId a = 1; a <= AGENTS; ++a)
            sum += AgentGetPosition(&p, a)->x;
    }
    // Using the sum keeps the compiler from dropping the position reads.
    benchmark::DoNotOptimize(sum);
    // Agents go before the map they stand on, and the context is detached before it is destroyed
    // so that no freed context stays current.
    AgentRemoveAll(1);
    MapUnload();
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

void BM_PlainLoop(benchmark::State& state) {
    const std::vector<Segment> segments = Segments();
    struct Mover {
        float x, y, vx, vy, x1, y1;
        uint32_t leftMs;
    };
    std::vector<Mover> movers;
    for (const Segment& s : segments) {
        const float dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = std::sqrt(dx * dx + dy * dy);
        // Every lane spans 15800 by 300 units, about 15802.85 long, so at speed 100 leftMs starts
        // at 158028.
        movers.push_back({s.x0, s.y0, dx / len * SPEED, dy / len * SPEED, s.x1, s.y1,
                          (uint32_t)std::floor(len * 1000 / SPEED)});
    }
    float sum = 0;
    for (auto _ : state) {
        for (Mover& m : movers) {
            // The strict comparison keeps the unsigned remainder above zero; the last frame snaps
            // to the end point instead of overshooting it.
            if (m.leftMs > FRAME_MS) {
                m.x += m.vx * 0.001f * FRAME_MS;
                m.y += m.vy * 0.001f * FRAME_MS;
                m.leftMs -= FRAME_MS;
            } else {
                m.x = m.x1;
                m.y = m.y1;
                m.leftMs = 0;
            }
            sum += m.x;
        }
    }
    benchmark::DoNotOptimize(sum);
}

// 3000 frames of 16 ms are 48 s, or 4800 units at speed 100, well short of a lane's 15800, so the
// plain loop's arrival branch is not taken.
BENCHMARK(BM_AgentStep)->Iterations(3000);
BENCHMARK(BM_PlainLoop)->Iterations(3000);
// The library appends the iteration count to the names, so these strings must change together with
// the Iterations calls above.
BENCH_PAIR("A frame of 2,000 moving agents, positions read", "BM_AgentStep/iterations:3000",
           "BM_PlainLoop/iterations:3000");

}  // namespace
