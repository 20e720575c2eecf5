#include "engine/model/mdltexmissing.h"

#include "engine/gr/grtex.h"

HGrTexture ModelCreateBlankTexture(uint32_t flags) {
    // Both end colours white, every texel index 2: white whatever the order.
    static const uint8_t WHITE[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    const void* const levels[3] = {WHITE, WHITE, WHITE};
    const Coord2u dims = {4, 4};
    return GrTextureCreate(levels, GR_FMT_DXT1, &dims, 3, flags);
}
