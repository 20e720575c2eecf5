/*
 * Accepts the calls made by prop index without touching the props; the model name is null, as for
 * an unloaded model.
 */
#include "engine/map/maplaterprops.h"

void PropsRestoreBlitTexture(Props*, uint32_t, uint32_t) {}
void PropsPlayAnim(Props*, uint32_t, uint32_t, uint32_t) {}
void PropsSetColorAdjust(Props*, uint32_t, const float[PROP_COLOR_ADJUST_VALUES]) {}
void PropsSetTextureCallback(Props*, uint32_t, uint32_t, PropTextureCallback) {}
const char16_t* PropsGetModelName(const Props*, uint32_t) {
    return nullptr;
}
void PropsCycleVisMode(Props*) {}
