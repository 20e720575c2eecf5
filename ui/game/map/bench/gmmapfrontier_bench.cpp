// The frontier of world 2 over its locations as the constant tables place
// them (the guild value 0): both factions' bands traced and built anew,
// which the world map does when a location changes sides, beside the
// 16.7 ms of a frame.
#include <benchmark/benchmark.h>

#include "ui/game/map/gmmapfrontier.h"
#include "ui/game/map/gmmapquery.h"
#include "ui/game/map/gmmapservice.h"

namespace {

void FrontierRebuild(benchmark::State& state) {
    GmMapSetServices(nullptr);
    // The frontier as the world map sets it up, without its materials.
    GmMapFrontierHolder holder;
    holder.world = GM_MAP_FACTION_WORLD;
    holder.frontier = new CGmMapFrontier();
    for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type)
        holder.frontier->AddType(type, 0.5f);
    holder.frontier->SetCellSize(25);
    holder.frontier->SetAlphaBand(0.17f, 0.18f);
    GmMapFrontierUpdatePoints(&holder);
    GmMapFrontierGeometry geometry;
    size_t vertices = 0;
    float falloff = 1000.0f;
    for (auto _ : state) {
        // A new end distance marks both types dirty, as a changed point does.
        falloff = falloff == 1000.0f ? 1000.5f : 1000.0f;
        holder.frontier->SetFalloff(20, 500, falloff, 0);
        vertices = 0;
        for (uint32_t type = 0; type < GM_MAP_FRONTIER_TYPES; ++type) {
            holder.frontier->Rebuild(type, &geometry);
            vertices += geometry.vertices.size();
        }
        benchmark::DoNotOptimize(vertices);
    }
    state.counters["points"] = holder.frontier->ControlPointCount();
    state.counters["vertices"] = (double)vertices;
    GmMapFrontierDestroy(&holder);
}
BENCHMARK(FrontierRebuild)->Unit(benchmark::kMillisecond);

}  // namespace
