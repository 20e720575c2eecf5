// VisData chunks of any bytes over a map of the input's size: the blocks kept
// hold 256 heights each and lie in the chunk table.
#include <cstddef>
#include <cstdint>

#include "engine/map/fuzz/mapobjfuzz.h"
#include "engine/map/mapparams.h"
#include "engine/map/mapvisdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 0xFFFFFFFFu)
        return 0;
    MapObjFuzzSetup();
    MapParams params = {};
    params.x1 = 3072.0f * (1 + data[0] % 16);
    params.y1 = 3072.0f * (1 + data[1] % 16);
    MapVisData* vis = MapVisDataImport(params, (uint32_t)size - 2, data + 2);
    if (!vis)
        return 0;
    if (vis->block.size() != (size_t)vis->across * vis->down ||
        vis->heights.size() % MAP_VISDATA_CELLS)
        __builtin_trap();
    for (int32_t index : vis->block) {
        if (index >= 0 && (size_t)(index + 1) * MAP_VISDATA_CELLS > vis->heights.size())
            __builtin_trap();
    }
    MapVisDataDestroy(vis);
    return 0;
}
