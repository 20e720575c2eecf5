// The tile atlas of near chunks: slot 0 the clear tile, then one slot per
// list position, 256 x 256 texels each, inset windows per quadrant.
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/handle.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/trntiletex.h"

namespace {

// Five levels: at a sixth a quadrant's 8.5-texel inset is a quarter texel,
// and filtering there reads the neighbouring slot (near chunks seen from
// afar showed the clear tile's grey in dots). At the fifth it is just over
// half a texel.
constexpr uint32_t TRN_ATLAS_LEVELS = 5;
constexpr uint32_t TRN_ATLAS_FLAGS = 0x350;
constexpr float TRN_ATLAS_WINDOW = 111.0f;
constexpr float TRN_ATLAS_INSET[4][2] = {{8.5f, 8.5f}, {136.5f, 8.5f}, {8.5f, 136.5f}, {136.5f, 136.5f}};

void CheckSlot(const TrnTileAtlas* atlas) {
    ASSERTMSG(atlas->m_advTilePos.x < atlas->m_tileDims.x && atlas->m_advTilePos.y < atlas->m_tileDims.y,
              "m_advTilePos inside m_tileDims");
}

}  // namespace

void TrnAtlasDestroy(TrnTileAtlas* atlas) {
    if (atlas->texture)
        HandleClose(atlas->texture);
    *atlas = {};
}

void TrnAtlasReset(TrnTileSet* set, uint32_t n) {
    ASSERTMSG(n <= MAP_TILE_MAX_COUNT, "n <= MAP_TILE_MAX_COUNT");
    TrnTileAtlas* atlas = &set->atlas;
    TrnAtlasDestroy(atlas);
    uint32_t slots = 1;
    while (slots < n + 1)
        slots <<= 1;
    uint32_t e = 0;
    while ((1u << e) < slots)
        ++e;
    atlas->m_tileDims = {1u << (e - e / 2), 1u << (e / 2)};
    float tx = (float)atlas->m_tileDims.x, ty = (float)atlas->m_tileDims.y;
    atlas->slotSize = {1.0f / tx, 1.0f / ty};
    atlas->texelSize = {1.0f / (256.0f * tx), 1.0f / (256.0f * ty)};
    atlas->windowSize = {TRN_ATLAS_WINDOW * atlas->texelSize.x, TRN_ATLAS_WINDOW * atlas->texelSize.y};
    for (uint32_t q = 0; q < 4; ++q)
        atlas->quadrantOrigin[q] = {TRN_ATLAS_INSET[q][0] * atlas->texelSize.x,
                                    TRN_ATLAS_INSET[q][1] * atlas->texelSize.y};
    Coord2u dims = {256 * atlas->m_tileDims.x, 256 * atlas->m_tileDims.y};
    atlas->texture = GrTextureCreateEmpty(GR_FMT_DXT3, &dims, TRN_ATLAS_LEVELS, TRN_ATLAS_FLAGS);
    TrnAtlasAddClearTile(set);
}

void TrnAtlasAdvance(TrnTileAtlas* atlas) {
    ++atlas->m_advTilePos.x;
    atlas->origin.x += atlas->slotSize.x;
    if (atlas->m_advTilePos.x == atlas->m_tileDims.x) {
        atlas->m_advTilePos.x = 0;
        atlas->origin.x = 0.0f;
        ++atlas->m_advTilePos.y;
        atlas->origin.y += atlas->slotSize.y;
    }
}

void TrnAtlasAddClearTile(TrnTileSet* set) {
    TrnTileAtlas* atlas = &set->atlas;
    CheckSlot(atlas);
    Coord2u dims = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
    uint8_t** bits = GrImageAlloc(GR_FMT_DXT3, &dims, HTILE_LEVELS, nullptr);
    uint8_t clear[16] = {};
    ByteStoreU16(clear + 8, 0x8410);
    ByteStoreU16(clear + 10, 0x8410);
    for (uint32_t lv = 0; lv < HTILE_LEVELS; ++lv) {
        uint32_t blocks = (HTILE_TEXEL_CX >> lv) / 4;
        blocks = blocks ? blocks : 1;
        for (uint32_t b = 0; b < blocks * blocks; ++b)
            std::memcpy(bits[lv] + 16 * b, clear, 16);
    }
    HGrTexture tile = GrTextureCreate((const void* const*)bits, GR_FMT_DXT3, &dims, HTILE_LEVELS,
                                      GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE);
    Coord2u pos = {256 * atlas->m_advTilePos.x, 256 * atlas->m_advTilePos.y};
    GrRect rect = {0, 0, HTILE_TEXEL_CX, HTILE_TEXEL_CY};
    if (atlas->texture && tile)
        GrTextureBlt(atlas->texture, &pos, tile, &rect, 0, 0);
    if (tile)
        HandleClose(tile);
    atlas->clearOrigin = atlas->origin;
    atlas->clearCentre = {atlas->origin.x + atlas->slotSize.x / 2, atlas->origin.y + atlas->slotSize.y / 2};
    TrnAtlasAdvance(atlas);
}

void TrnAtlasAddTile(TrnTileSet* set, TrnTileTexture* record) {
    TrnTileAtlas* atlas = &set->atlas;
    CheckSlot(atlas);
    record->slotU = atlas->origin.x;
    record->slotV = atlas->origin.y;
    // The texture takes the hi-res bits; the record keeps the texture, so a
    // name met again (in this list or a later one) still has its tile.
    if (record->hiRes) {
        Coord2u dims = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
        if (record->hiResTexture)
            HandleClose(record->hiResTexture);
        record->hiResTexture = GrTextureCreate((const void* const*)record->hiRes, GR_FMT_DXT3, &dims, HTILE_LEVELS,
                                               GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_BLIT_SOURCE);
        record->hiRes = nullptr;
    }
    Coord2u pos = {256 * atlas->m_advTilePos.x, 256 * atlas->m_advTilePos.y};
    if (atlas->texture && record->hiResTexture)
        GrTextureCopy(atlas->texture, &pos, record->hiResTexture, 0);
    TrnAtlasAdvance(atlas);
}
