// A stored map of any bytes converted to the client's stage, then loaded.
// Each input has 10 seconds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/tests/mapobjfake.h"
#include "engine/map/tests/maptestdevice.h"

// Converts arbitrary bytes to a client map, loads the result and traps if any map object stays
// live. Before the runs, a ten-second limit is appended to the arguments unless one was given. The
// new argument list is static because the fuzzer goes on using it after the initialiser returns.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char timeout[] = "-timeout=10";
    for (int i = 0; i < *argc; ++i) {
        if (!std::strncmp((*argv)[i], "-timeout=", 9))
            return 0;
        args.push_back((*argv)[i]);
    }
    args.push_back(timeout);
    args.push_back(nullptr);
    *argc = (int)args.size() - 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0xFFFFFFFFu)
        return 0;
    static MapTestDevice s_device;
    // Cleared for each input, so the live check at the end counts only this input's objects; the
    // device is shared by all runs.
    MapObjFakeReset();
    MapObjFakeGet().quiet = true;
    TArray<uint8_t> out;
    if (MapDataConvert(u"fuzz.map", (uint32_t)size, data, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, nullptr, &out, nullptr,
                       nullptr)) {
        MapInstance* map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz.map", out.Count(), out.Ptr(), nullptr);
        MapDataFree(map);
    } else if (out.Count()) {
        __builtin_trap();  // a failed conversion writes nothing
    }
    if (MapObjFakeGet().live)
        __builtin_trap();
    return 0;
}
