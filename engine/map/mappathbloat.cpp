// The path chunk's bloat on the user's machine. Apart from the hooks, so
// that the map's loader tests can put their recording bloat in its place.
#include <algorithm>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/mappath.h"
#include "engine/map/msprogress.h"
#include "engine/map/path/pathbuild.h"

namespace {

PathBuildSegment Segment(double x0, double y0, double x1, double y1) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, 0, 0xFFFF};
}

void BuildProgressPush(void* ctx, float cost) {
    MapProgressPush(static_cast<MsProgress*>(ctx), cost);
}

void BuildProgressPop(void* ctx) {
    MapProgressPop(static_cast<MsProgress*>(ctx));
}

}  // namespace

uint32_t MapPathBloat(const MapBloatState& state, uint32_t bytes, const void* data, MsProgress* progress,
                      TArray<uint8_t>* output) {
    const MapParams& p = state.params;
    PathBloatInputs in;
    // The terrain's walkable outline is the map's rectangle.
    in.segments = {Segment(p.x0, p.y0, p.x1, p.y0), Segment(p.x1, p.y0, p.x1, p.y1),
                   Segment(p.x1, p.y1, p.x0, p.y1), Segment(p.x0, p.y1, p.x0, p.y0)};
    // The props' walkable layers need the full build from their collision
    // (not there yet): a map whose props name layers builds map 0 alone, as
    // one without, so that both convert alike on every machine.
    in.propTable.push_back(0xFFFF);
    PathBuildProgress steps;
    steps.ctx = progress;
    steps.push = BuildProgressPush;
    steps.pop = BuildProgressPop;
    std::vector<uint8_t> out;
    if (!PathBloat(data, data ? bytes : 0, in, {p.x0, p.y0, p.x1, p.y1}, progress ? &steps : nullptr, &out))
        return 0;
    output->Append(out.data(), (uint32_t)out.size());
    return 1;
}
