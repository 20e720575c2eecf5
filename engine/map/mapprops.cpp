// The facade's prop calls: the gadget client names props by id, the queries
// report them by index.
#include "engine/map/map.h"
#include "engine/map/mapfacadeint.h"
#include "engine/map/maplater.h"
#include "engine/map/maplaterprops.h"

namespace {

// The prop's index, or -1 for an id no prop carries.
int32_t IndexOf(uint32_t propId, Props** props) {
    *props = MapCurrentChecked()->props;
    // The props pointer is filled in even when the id is not found, but the callers use it only
    // with an index of 0 or more.
    return PropsFindById(*props, propId);
}

}  // namespace

void MapPropRestoreBlitTexture(uint32_t propId, uint32_t blitId) {
    Props* props;
    const int32_t index = IndexOf(propId, &props);
    // An id no prop carries is ignored without a log, here and in the other calls by id. The sign
    // is tested before the cast because -1 would turn into the index 4294967295.
    if (index >= 0)
        PropsRestoreBlitTexture(props, (uint32_t)index, blitId);
}

void MapPropPlayAnim(uint32_t propId, uint32_t animId, uint32_t animFlags) {
    Props* props;
    const int32_t index = IndexOf(propId, &props);
    if (index >= 0)
        PropsPlayAnim(props, (uint32_t)index, animId, animFlags);
}

void MapPropSetColorAdjust(uint32_t propId, const float values[PROP_COLOR_ADJUST_VALUES]) {
    Props* props;
    const int32_t index = IndexOf(propId, &props);
    if (index >= 0)
        PropsSetColorAdjust(props, (uint32_t)index, values);
}

void MapPropSetTextureCallback(uint32_t propId, uint32_t userValue, PropTextureCallback callback) {
    Props* props;
    const int32_t index = IndexOf(propId, &props);
    if (index >= 0)
        PropsSetTextureCallback(props, (uint32_t)index, userValue, callback);
}

// Takes an index, as the queries report it, so there is no lookup by id and no test of the range
// here.
const char16_t* MapPropGetModelName(uint32_t propIndex) {
    return PropsGetModelName(MapCurrentChecked()->props, propIndex);
}

void MapPropsCycleVisMode() {
    PropsCycleVisMode(MapCurrentChecked()->props);
}
