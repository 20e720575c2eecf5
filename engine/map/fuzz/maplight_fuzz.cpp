// Light chunks of any bytes: a light per record, never more records than the
// chunk holds.
#include <cstddef>
#include <cstdint>

#include "engine/map/fuzz/mapobjfuzz.h"
#include "engine/map/maplight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    MapObjFuzzSetup();
    MapLight* light = MapLightCreate();
    if (MapLightImport(light, (uint32_t)size, data)) {
        if (light->lights.Count() != light->records.Count() || 7 + light->records.Count() * 24 > size)
            __builtin_trap();
    } else if (light->records.Count()) {
        __builtin_trap();
    }
    MapLightDestroy(light);
    return 0;
}
