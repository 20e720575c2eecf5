#include "engine/gr/grbuild.h"

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

void GrSolidColorBlock(const uint32_t& color, uint32_t* format, uint8_t block[16]) {
    uint32_t alpha = color >> 24, part[2];
    if (alpha == 0) {
        // Both ends 0xFFFF, every index 3: clear in the three-colour order.
        *format = GR_FMT_DXT1;
        for (int i = 0; i < 8; ++i)
            block[i] = 0xFF;
    } else if (alpha == 255) {
        *format = GR_FMT_DXT1;
        ImgDxtSolidColor(part, color & 0xFFFFFF, true);
        ByteStoreU32(block, part[0]);
        ByteStoreU32(block + 4, part[1]);
    } else {
        *format = GR_FMT_DXT5;
        ImgDxtSolidAlpha(part, alpha);
        ByteStoreU32(block, part[0]);
        ByteStoreU32(block + 4, part[1]);
        ImgDxtSolidColor(part, color & 0xFFFFFF, false);
        ByteStoreU32(block + 8, part[0]);
        ByteStoreU32(block + 12, part[1]);
    }
}

HGrTexture GrTextureCreateSolidEx(const uint32_t& color, uint32_t textureFlags) {
    uint8_t block[16];
    uint32_t format;
    GrSolidColorBlock(color, &format, block);
    // 4 x 4, 2 x 2 and 1 x 1 all take the one block.
    const void* const levels[3] = {block, block, block};
    const Coord2u dims = {4, 4};
    return GrTextureCreate(levels, format, &dims, 3, textureFlags);
}

HGrTextureCube GrTextureCubeCreateSolid(const uint32_t& color, uint32_t textureFlags) {
    uint8_t block[16];
    uint32_t format;
    GrSolidColorBlock(color, &format, block);
    const void* const levels[3] = {block, block, block};
    const void* const* const faces[6] = {levels, levels, levels, levels, levels, levels};
    const Coord2u dims = {4, 4};
    return GrTextureCubeCreate(faces, format, &dims, 3, textureFlags & ~GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTexture GrTextureCreateSolid(const uint32_t& color) {
    return GrTextureCreateSolidEx(color, 0);
}

HGrMaterial GrMaterialCreateSolid(const uint32_t& color, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidEx(color, textureFlags);
    const uint32_t op = (color >> 24) == 255 ? 0 : 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, 0);
    HandleClose(texture);
    return material;
}

HGrMaterial GrMaterialCreateSolidBasic(const uint32_t& color) {
    return GrMaterialCreateSolid(color, 0, 0);
}
