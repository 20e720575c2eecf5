// The props' calls that the map's forwarders hand on by prop index.
#pragma once

#include <cstdint>

#include "engine/map/map.h"
#include "engine/map/mapobjects.h"

void PropsRestoreBlitTexture(Props* props, uint32_t index, uint32_t blitId);
void PropsPlayAnim(Props* props, uint32_t index, uint32_t animId, uint32_t animFlags);
void PropsSetColorAdjust(Props* props, uint32_t index, const float values[PROP_COLOR_ADJUST_VALUES]);
void PropsSetTextureCallback(Props* props, uint32_t index, uint32_t userValue, PropTextureCallback callback);
// The model file name while the prop's model is loaded, else null.
const char16_t* PropsGetModelName(const Props* props, uint32_t index);
void PropsCycleVisMode(Props* props);
