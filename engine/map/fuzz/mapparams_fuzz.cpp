// Map Parameters of any bytes: a read record always holds a rectangle a
// terrain can be laid over.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "engine/map/mapparams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    MapParams params{};
    if (MapParamsImport(&params, u"fuzz.map", (uint32_t)size, data)) {
        float w = params.x1 - params.x0, h = params.y1 - params.y0;
        if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0 || w > 4096 * 96 || h > 4096 * 96 ||
            MapParamsVersion(params) == 0)
            __builtin_trap();
    }
    return 0;
}
