// Locations chunks of any bytes, both ways: the first byte picks the import
// of a Bloated chunk or the conversion of a Stripped one, whose output must
// then load with the same records.
#include <cstddef>
#include <cstdint>

#include "engine/map/locations/locations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFFFFu)
        return 0;
    const uint32_t bytes = (uint32_t)size - 1;
    if (data[0] & 1) {
        Locations* locations = LocationsImport(bytes, data + 1);
        if (locations) {
            if ((LocationsGet(locations, 0).Count() + LocationsGet(locations, 1).Count()) * 16 > bytes)
                __builtin_trap();
            LocationsDestroy(locations);
        }
        return 0;
    }
    TArray<uint8_t> out;
    if (!LocationsBloat(bytes, data + 1, &out))
        return 0;
    Locations* locations = LocationsImport(out.Count(), out.Ptr());
    if (!locations)
        __builtin_trap();
    LocationsDestroy(locations);
    return 0;
}
