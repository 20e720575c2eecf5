// Display mode 1's textures: the colour end points of every block of mip
// level 1 red, level 2 green and deeper levels blue, so that the level a
// surface draws from shows.
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdltex.h"
#include "engine/model/mdltexint.h"

namespace {

// Zero is refused explicitly, since the bit test alone would accept it. 8 & 7 is 0 and passes; 12
// & 11 is 8 and fails.
bool PowerOfTwo(uint32_t v) {
    return v && !(v & (v - 1));
}

// A duplicate, so that the geometry's list holds a handle of its own and not the module's.
HGrTexture White() {
    return GrTextureDuplicate(ModelTexGetSolid(MODEL_TEX_WHITE));
}

}  // namespace

void ModelTexTintLevels(uint8_t* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount) {
    // A DXT1 block is 8 bytes of colour; DXT3 and DXT5 put 8 bytes of alpha before it, which stay
    // untouched.
    const uint32_t blockBytes = format == GR_FMT_DXT1 ? 8 : 16;
    const uint32_t colorAt = format == GR_FMT_DXT1 ? 0 : 8;
    for (uint32_t level = 1; level < levelCount; ++level) {
        // A side shifted down to nothing counts as 1: level 2 of 64 x 2 is 16 x 1, just enough
        // pixels to be tinted, in 4 blocks.
        const uint32_t w = dims.x >> level ? dims.x >> level : 1, h = dims.y >> level ? dims.y >> level : 1;
        if ((uint64_t)w * h < 16)
            continue;
        // Each hi is numerically above its lo, because the order of the two end points selects a
        // DXT1 block's mode. The texel indices are kept, so they go on choosing between the new
        // colours.
        const uint16_t hi = level == 1 ? 0xf800 : level == 2 ? 0x07e0 : 0x001f;
        const uint16_t lo = level == 1 ? 0xf000 : level == 2 ? 0x07d0 : 0x001e;
        const uint64_t blocks = (uint64_t)((w + 3) / 4) * ((h + 3) / 4);
        uint8_t* p = levels[level];
        for (uint64_t b = 0; b < blocks; ++b, p += blockBytes) {
            uint8_t* c = p + colorAt;
            // A three-colour DXT1 block (first end point not above the
            // second) keeps its mode with the smaller first.
            const bool fourColor = format != GR_FMT_DXT1 || ByteLoadU16(c) > ByteLoadU16(c + 2);
            ByteStoreU16(c, fourColor ? hi : lo);
            ByteStoreU16(c + 2, fourColor ? lo : hi);
        }
    }
}

HGrTexture ModelTexMipTinted(ModelGeomData* geom, uint32_t path) {
    const ModelGeom& g = geom->m_geom;
    if (path >= g.textureNames.size())
        return ModelTexGetSolid(MODEL_TEX_MISSING);
    std::vector<HGrTexture>& tinted = geom->m_materials.mipTinted;
    if (tinted.size() < g.textureNames.size())
        tinted.resize(g.textureNames.size());
    // The geometry keeps this handle; callers get it without a duplicate.
    if (tinted[path])
        return tinted[path];
    const std::u16string file = ModelResolvePath(geom->m_name.c_str(), g.textureNames[path].c_str());
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {0, 0};
    if (!GrImageLoad(file.c_str(), &bits, nullptr, &format, &dims, &levels) || !bits) {
        LogMsgW(LOG_ERROR, u"MdlTex: can't load texture '%s'", file.c_str());
        return tinted[path] = White();
    }
    HGrTexture texture;
    if (!PowerOfTwo(dims.x) || !PowerOfTwo(dims.y)) {
        LogMsgW(LOG_ERROR, u"MdlTex: Invalid texture dimensions for '%s'", file.c_str());
        texture = White();
    } else if (format != GR_FMT_DXT1 && format != GR_FMT_DXT3 && format != GR_FMT_DXT5) {
        texture = White();
    } else {
        // Down to the first level with a side below 2.
        uint32_t wanted = 1;
        // For 16 x 4 this stops at 3 levels: 16 x 4, 8 x 2 and 4 x 1.
        while (wanted < 32 && (dims.x >> (wanted - 1)) >= 2 && (dims.y >> (wanted - 1)) >= 2)
            ++wanted;
        const uint32_t count = levels < wanted ? levels : wanted;
        // Tinting edits the loaded bits in place, so it has to come before the texture is created
        // from them.
        ModelTexTintLevels(bits, format, dims, count);
        texture = GrTextureCreate((const void* const*)bits, format, &dims, count, 0);
    }
    // Reached by the white fallbacks too, so the loaded bits are released on each path that got
    // them.
    GrImageFree(bits);
    return tinted[path] = texture;
}
