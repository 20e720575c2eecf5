// The texture a model shows where one of its textures cannot be had.
#pragma once

#include <cstdint>

#include "engine/gr/grtypes.h"

// 4 x 4 "DXT1" of three levels, all white; flags as for GrTextureCreate.
HGrTexture ModelCreateBlankTexture(uint32_t flags);

// The interface texture loader's name for it.
inline HGrTexture MdlTexCreateMissing(uint32_t flags) {
    return ModelCreateBlankTexture(flags);
}
