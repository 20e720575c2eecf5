// Tile textures of the terrain: 256 x 256 DXT3 tiles whose quadrants are
// both colour variations and alpha patterns, their lo-res pieces and colour
// samples cached in the tile file itself, the set of tiles by name, and the
// atlas of hi-res tiles that near chunks draw from.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/services/riff.h"
#include "engine/gr/grtypes.h"

constexpr uint32_t MAP_TILE_MAX_COUNT = 63;
constexpr uint32_t HTILE_TEXEL_CX = 256;
constexpr uint32_t HTILE_TEXEL_CY = 256;
constexpr uint32_t HTILE_LEVELS = 9;
constexpr uint32_t LTILE_TEXEL_CX = 128;
constexpr uint32_t LTILE_TEXEL_CY = 128;
constexpr uint32_t TILE_LEVELS = 4;
constexpr uint32_t TILE_PIECES = 16;
constexpr uint16_t TILE_PATTERN_TURNED = 0x8000;
constexpr uint16_t TILE_PATTERN_NONE = 0xFFFF;

// The tile file: an "attx" image, a container of type 7 (chunk 1 the lo-res
// tile as "dds", chunk 2 the colour sample), then the trailer
// {u32 container offset, u32 0, u32 "XTTA"}.
constexpr uint32_t TRN_TILE_FILE_TAG = 0x41545458;
constexpr uint32_t TRN_TILE_TRAILER_BYTES = 12;
constexpr uint8_t TRN_TILE_RIFF_TYPE = 7;
constexpr uint32_t TRN_TILE_CHUNK_LORES = 1;
constexpr uint32_t TRN_TILE_CHUNK_COLOUR = 2;

// The two patterns of each corner mask (TILE_PATTERN_NONE: no second).
extern const uint16_t g_trnTileMaskPatterns[16][2];

struct TrnTileTexture {
    TArray<char16_t> name;  // zero-terminated
    uint8_t** loRes = nullptr;  // 128 x 128 DXT3, TILE_LEVELS, piece by piece
    uint8_t** hiRes = nullptr;  // 256 x 256 DXT3, HTILE_LEVELS; handed to the atlas
    HGrTexture hiResTexture = nullptr;  // the atlas's copy source, kept for later slots
    float slotU = 0, slotV = 0;
    uint16_t colour = 0;  // RGB 565; 0xFFFF for the solid tile
    THashLink hashLink;

    const char16_t* HashKeyName() const { return name.Ptr(); }
};

struct TrnTileAtlas {
    HGrTexture texture;
    Coord2u m_tileDims;     // slots across and down
    Coord2u m_advTilePos;   // next slot
    Coord2f origin;         // its texture coordinates
    Coord2f slotSize;
    Coord2f texelSize;
    Coord2f clearOrigin, clearCentre;
    Coord2f windowSize;
    Coord2f quadrantOrigin[4];
};

struct TrnTileSet {
    TrnTileAtlas atlas;
    TArray<TrnTileTexture*> list;  // in list order
    THashTable<TrnTileTexture> byName;
    TArray<uint16_t> colours;  // one per list position
};

void TrnTileSetInit(TrnTileSet* set);
void TrnTileTexturesDestroy(TrnTileSet* set);

// Replaces the tile list. Names beyond MAP_TILE_MAX_COUNT are a programming
// error: the import refuses such lists.
void TrnTileSetLoadList(TrnTileSet* set, uint32_t count, const char16_t* const* names);
TrnTileTexture* TrnTileTextureFind(const TrnTileSet* set, const char16_t* name);
// `writable`: the file was opened for writing too, so a rewrite can be
// stored; a read-only file is read from the rewritten bytes and left alone.
TrnTileTexture* TrnTileTextureCreate(const char16_t* name, HFile file, bool writable);
TrnTileTexture* TrnTileTextureSolidWhite();
void TrnTileTextureSetSolidWhite(TrnTileTexture* record);
void TrnTileTextureFree(TrnTileTexture* record);

// 1 when the tile was read (rewriting a plain image into the tile file form
// at most once), 0 with the solid white tile otherwise.
uint32_t TrnTileTextureLoad(TrnTileTexture* record, HFile file, bool writable);
// The same over bytes held in memory; a rewrite goes to `rewritten`.
uint32_t TrnTileTextureLoadBytes(TrnTileTexture* record, const void* data, uint32_t bytes,
                                 TArray<uint8_t>* rewritten);

// A plain 256 x 256 DXT3 image as a whole tile file into `output` (the
// form the map's tile builder writes); 0 for any other image.
uint32_t TrnTileBuildFile(uint32_t bytes, const void* data, TArray<uint8_t>* output);

// Chunks 1 and 2 of a tile file's container from the hi-res levels.
void TrnTileBuildLoRes(HRiff container, uint8_t* const* hiRes, uint8_t*** loResOut = nullptr);
void TrnTileColourSample(HRiff container, uint8_t* const* hiRes);
// The colour of texel (0, 0) of a DXT3 block, to RGB 565 through 8 bits.
uint16_t TrnTileBlockColour(const uint8_t* block);

// Block offset of block (x, y) of piece m at lo-res level L.
inline uint32_t TrnTilePieceBlock(uint32_t level, uint32_t piece, uint32_t x, uint32_t y) {
    uint32_t n = 8 >> level;
    return (piece * n * n + y * n + x) * 16;
}

// The tile names of an import's dependency list (the shiny texture skipped
// when the load flags name one).
uint32_t TrnTileNameCount(const char16_t* deps, bool shinyFirst);

// The atlas of the blending: slots of 256 x 256 texels.
void TrnAtlasReset(TrnTileSet* set, uint32_t n);
void TrnAtlasAdvance(TrnTileAtlas* atlas);
void TrnAtlasAddClearTile(TrnTileSet* set);
void TrnAtlasAddTile(TrnTileSet* set, TrnTileTexture* record);
void TrnAtlasDestroy(TrnTileAtlas* atlas);
