// A map file of any bytes, loaded as a client map and freed.
#include <cstddef>
#include <cstdint>

#include "engine/map/mapdata.h"
#include "engine/map/tests/mapobjfake.h"
#include "engine/map/tests/maptestdevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0xFFFFFFFFu)
        return 0;
    static MapTestDevice s_device;
    MapObjFakeReset();
    MapObjFakeGet().quiet = true;
    MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz.map", (uint32_t)size, data, nullptr);
    MapDataFree(map);
    if (MapObjFakeGet().live)
        __builtin_trap();
    return 0;
}
