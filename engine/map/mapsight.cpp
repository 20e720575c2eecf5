// What the sight build of a converted map reads: the placements of the
// props and the zones, and their model files' sight solids.
#include "engine/map/mapsight.h"

#include "base/rtl/handle.h"
#include "engine/map/mapobjects.h"
#include "engine/model/mdlcollision.h"
#include "engine/model/mdlinst.h"

namespace {

bool ReadModelSolids(const char16_t* modelName, SightModelSolids* out, void*) {
    int error = 0;
    HFile file = ModelOpenCollision(modelName, &error);
    if (!file)
        return false;
    ModelFileReadPlanes(file, &out->flags, &out->planeCounts, &out->planes);
    HandleClose(file);
    return true;
}

}  // namespace

void MapSightGatherInputs(const MapBloatState& state, SightBuildInputs* inputs) {
    inputs->rect = {state.params.x0, state.params.y0, state.params.x1, state.params.y1};
    inputs->reader = ReadModelSolids;
    inputs->context = nullptr;
    if (state.props)
        PropsGetSightSources(state.props, &inputs->sources);
    if (state.zones)
        ZonesGetSightSources(state.zones, &inputs->sources);
}
