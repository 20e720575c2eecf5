// Creation, import, destruction and conversion of the map objects that have
// no code yet: each object is empty.
#include "base/rtl/rtlassert.h"
#include "engine/map/mapobjects.h"

// Empty objects: each holds nothing until its code lands.
struct Water {
    float level;
};

Water* WaterCreate() {
    return new Water();
}
Water* WaterImport(uint32_t, const void*, const char16_t*) {
    return new Water();
}
void WaterDestroy(Water* water) {
    delete water;
}
