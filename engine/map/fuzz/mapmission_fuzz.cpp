// Mission chunks of any bytes: the start lists never hold more than the
// chunk could describe.
#include <cstddef>
#include <cstdint>

#include "engine/map/mapmission.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu)
        return 0;
    MapMission mission;
    if (MapMissionImport(&mission, (uint32_t)size, data)) {
        size_t held = 0;
        for (uint32_t t = 0; t < MAP_MISSION_START_TYPES; ++t) {
            held += MapMissionGetStartCountOf(mission, t) * 8;
            if (MapMissionGetStart(mission, t, MapMissionGetStartCountOf(mission, t)))
                __builtin_trap();
        }
        if (held > size)
            __builtin_trap();
    }
    MapMissionClear(&mission);
    return 0;
}
