// A manifest of 50,000 file ids taken in 1 KiB messages, decoded, checked
// against the skill files and queued for download, beside a plain loop that
// only decodes the same bytes into a vector, in the same run.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/rtl/prop.h"
#include "mission/cli/mscliint.h"
#include "tests/bench/benchpair.h"

namespace {

// The manifest's head holds this count in two bytes, so it can't go above 65535 without a change
// to the format written in Phase.
constexpr uint32_t IDS = 50000;

// Written by the queue callback in s_ops and by the plain loop, and read back as proof that the
// whole manifest was queued.
uint32_t s_queued;

// The callbacks are matched to MissionNetOps by position. The one that takes a count and an id
// array stores the count; the rest do nothing or return 0, so no network work enters the timing.
const MissionNetOps s_ops = {
    [](uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*, const uint8_t*, const uint8_t*, uint32_t) {},
    [] {},
    [](uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [] {},
    [](uint32_t, const void*) {},
    [](uint32_t count, const uint32_t*, uint32_t) { s_queued = count; },
    [](void (*)(), uint32_t) {},
    [](void (*)()) {},
    [] {},
    [] { return 0u; },
    [](uint32_t) { return 0u; },
};

// Steps of every size the format has: mostly small, some u16, a few u32.
const std::vector<uint8_t>& Phase() {
    static const std::vector<uint8_t> s_phase = [] {
        // The low byte of the count comes first: 50000 is 0xC350, stored as 0x50, 0xC3. The next
        // four bytes are the first id, 0x2710 or 10000, which is why the loop below starts at 1.
        std::vector<uint8_t> out = {(uint8_t)IDS, (uint8_t)(IDS >> 8), 0x10, 0x27, 0, 0};
        // A fixed seed gives the same bytes on every run, so timings stay comparable.
        uint32_t seed = 12345;
        for (uint32_t i = 1; i < IDS; ++i) {
            seed = seed * 1103515245 + 12345;
            const uint32_t pick = (seed >> 16) % 100;
            if (pick < 90) {
                // The remainder stays within 0 to 253, because 254 and 255 mark the longer steps.
                out.push_back((uint8_t)(seed % 254));
            } else if (pick < 99) {
                out.push_back(254);
                out.push_back((uint8_t)seed);
                out.push_back((uint8_t)(seed >> 8));
            } else {
                out.push_back(255);
                for (int b = 0; b < 4; ++b)
                    out.push_back((uint8_t)(seed >> (8 * b)));
            }
        }
        return out;
    }();
    return s_phase;
}

MissionCliContext* Context() {
    // Built once, outside the timed loops. MissionCliContextCreate puts the slot's former value
    // back, so the new context has to be set here before MissionCliGetContext can find it.
    static MissionCliContext* s_context = [] {
        MissionCliContext* context = MissionCliContextCreate();
        PropSet(PROP_SLOT_MISSION, context);
        MissionCliSetNet(&s_ops);
        context->map = MISSION_MAP_GAME;
        MissionCliBuildSkillFiles(context);
        return context;
    }();
    return s_context;
}

void BM_ManifestDecodeQueue(benchmark::State& state) {
    MissionCliContext* context = Context();
    const std::vector<uint8_t>& phase = Phase();
    for (auto _ : state) {
        // Every iteration runs the whole sequence of phase start, data and end on the same
        // context.
        MissionCliManifestPhase(context, 1);
        for (size_t pos = 0; pos < phase.size(); pos += 1024) {
            // The last message carries whatever is left, which may be less than 1024 bytes.
            const size_t n = phase.size() - pos < 1024 ? phase.size() - pos : 1024;
            MissionCliManifestData(context, phase.data() + pos, (uint32_t)n);
        }
        MissionCliEndManifest(context, 1, 7, 1);
        // Emptied so that one iteration's report is not carried into the next.
        context->download.skillReport.clear();
        benchmark::DoNotOptimize(s_queued);
    }
    if (s_queued != IDS)
        state.SkipWithError("not every id was queued");
    state.SetItemsProcessed(state.iterations() * IDS);
}
BENCHMARK(BM_ManifestDecodeQueue);

void BM_PlainDecodeLoop(benchmark::State& state) {
    const std::vector<uint8_t>& phase = Phase();
    for (auto _ : state) {
        std::vector<uint32_t> ids;
        // Skips the two-byte count; the loop runs to the end of the bytes instead. It has no
        // length checks inside a step, so Phase must end on a whole step.
        const uint8_t* p = phase.data() + 2;
        const uint8_t* end = phase.data() + phase.size();
        uint32_t id = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
        p += 4;
        ids.push_back(id);
        while (p < end) {
            const uint8_t step = *p++;
            if (step <= 253) {
                // Short steps are stored one less than their value: 0 adds 1 and 253 adds 254. The
                // two-byte form carries on from there, so 254, 1, 0 adds 1 + 255 = 256.
                id += step + 1u;
            } else if (step == 254) {
                id += (p[0] | (p[1] << 8)) + 255u;
                p += 2;
            } else {
                id += p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
                p += 4;
            }
            ids.push_back(id);
        }
        benchmark::DoNotOptimize(ids.data());
        s_queued = (uint32_t)ids.size();
    }
    state.SetItemsProcessed(state.iterations() * IDS);
}
BENCHMARK(BM_PlainDecodeLoop);

BENCH_PAIR("Manifest of 50,000 ids, decoded and queued", "BM_ManifestDecodeQueue", "BM_PlainDecodeLoop");

}  // namespace
