// The texture phases of the work loop: the light map and colour image of the
// chunk at the texture queue's head are built step by step, then become the
// chunk's textures and its material for the display mode.
#include "engine/map/terrain/trntex.h"

#include <new>

#include "base/rtl/handle.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/terrain/trnmaterial.h"
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// Provides the callbacks in kPhases, which TrnTexMgrInit registers, and keeps their state in the
// TrnTexWork held by the terrain's texture manager. Begin sets up a light job and a colour job for
// one chunk; Light, Colour and Mips advance them within a budget and copy the job's phase to the
// queue's head task. Install hands the finished images to textures and a material, while Forget
// frees them if the task is dropped. The work holds one chunk's jobs at a time, so Begin first
// discards whatever an earlier task left behind.
constexpr int32_t kNearInstallCost = 500;
constexpr int32_t kInstallCost[TRN_LIGHT_LEVELS] = {1300, 900, 90, 50};
constexpr int32_t kCostCap = 1000;

TrnTexWork* Work(TerrainInstance* terrain) {
    return terrain->textureMgr.work;
}

TrnTask* Head(TerrainInstance* terrain) {
    return TrnTaskHead(&terrain->taskMgr, TASK_TEXTURE);
}

// A terrain made without the texture record's work (none in the program)
// moves through the phases at no cost.
uint32_t Skip(TerrainInstance* terrain) {
    ++Head(terrain)->phase;
    return 1;
}

void Begin(TerrainInstance* terrain, TerrainChunk* chunk) {
    TrnTexWork* w = Work(terrain);
    if (!w)
        return;
    TrnTexMgrFreeImages(terrain);
    bool nearChunk = chunk->FlagTest(CHUNK_FLAG_NEAR);
    int32_t level = chunk->textureLevel;
    // Near chunks and negative levels use 0, and levels past the end use the last one, so Install
    // can index kInstallCost with the result. It is written back to the chunk on the next line.
    uint32_t l = nearChunk || level < 0 ? 0 : (level >= (int32_t)TRN_LIGHT_LEVELS ? TRN_LIGHT_LEVELS - 1 : level);
    chunk->textureLevel = (int32_t)l;
    // The job works in the shared intensity array and lightBuffer, so starting a second light job
    // would disturb an unfinished one.
    w->light = TrnLightJobForChunk(terrain, chunk->coord, l, nearChunk, w->intensity, w->lightBuffer);
    w->colour = {chunk->coord, l, 0, TRN_TEX_PHASE_COLOUR};
}

uint32_t Light(TerrainInstance* terrain, int32_t* budget) {
    TrnTexWork* w = Work(terrain);
    if (!w)
        return Skip(terrain);
    uint32_t done = TrnTexLightStep(&w->light, budget);
    // The phase is copied after each step, finished or not, so the task always mirrors the job
    // that did the work.
    Head(terrain)->phase = w->light.phase;
    return done;
}

uint32_t Colour(TerrainInstance* terrain, int32_t* budget) {
    TrnTexWork* w = Work(terrain);
    if (!w)
        return Skip(terrain);
    uint32_t done = TrnTexColourStep(&w->blend, terrain, &w->tiles, &w->colour, budget);
    Head(terrain)->phase = w->colour.phase;
    return done;
}

uint32_t Mips(TerrainInstance* terrain, int32_t* budget) {
    TrnTexWork* w = Work(terrain);
    if (!w)
        return Skip(terrain);
    uint32_t done = TrnTexColourMips(&w->blend, &w->colour, budget);
    Head(terrain)->phase = w->colour.phase;
    return done;
}

HGrTexture TakeImage(uint8_t*** bits, uint32_t format, uint32_t side) {
    Coord2u dims = {side, side};
    // Ownership of the image goes to the texture. Clearing the caller's pointer afterwards keeps
    // TrnTexMgrFreeImages from freeing it a second time.
    HGrTexture texture = GrTextureCreate((const void* const*)*bits, format, &dims, GrImageGetLevelCount(&dims),
                                         GR_TEXTURE_TRANSFER_OWNERSHIP);
    *bits = nullptr;
    return texture;
}

uint32_t Install(TerrainInstance* terrain, TerrainChunk* chunk, int32_t* budget) {
    TrnTexWork* w = Work(terrain);
    if (!w)
        return 1;
    bool nearChunk = w->light.nearChunk;
    uint32_t level = w->light.level;
    int32_t cost = nearChunk ? kNearInstallCost : kInstallCost[level];
    // The budget needed to start is capped, but the full cost is charged. Level 0 costs 1300 and
    // starts with 1000 left, taking the budget to -300; a near chunk needs and pays 500. Without
    // the cap, a budget that never exceeds 1000 could not install level 0.
    if (*budget < (cost < kCostCap ? cost : kCostCap))
        return 0;
    *budget -= cost;
    ASSERTMSG(w->light.m_lightMap, "m_lightMap");
    uint32_t sampling = TrnTexSamplingFlags(TrnGetTextureQuality(terrain));
    // Each level halves the side: at level 2 the light map is 64 texels wide and the colour image
    // 256.
    HGrTexture light = TakeImage(&w->light.m_lightMap, GR_FMT_DXT5, 256 >> level);
    HGrMaterial material = nullptr;
    // A near chunk draws its colour from the tile atlas, so it has no colour image to take.
    if (nearChunk) {
        ASSERTMSG(level == 0, "level == 0");
        material = TrnNearMaterial(terrain, w->tiles.atlas.texture, light, sampling, chunk);
    } else {
        ASSERTMSG(w->blend.m_loResBuffer, "m_loResBuffer");
        HGrTexture colour = TakeImage(&w->blend.m_loResBuffer, GR_FMT_DXT1, 1024 >> level);
        material = TrnNormalMaterial(terrain, colour, light, sampling, chunk);
        HandleCloseSafe(colour);
    }
    TrnChunkSetTexture(chunk, light);
    TrnChunkSetMaterial(chunk, material);
    // The local handles are closed last, after the chunk has been given the texture and material.
    HandleCloseSafe(light);
    HandleCloseSafe(material);
    return 1;
}

// The coordinate is ignored because the work holds images for one chunk only.
void Forget(TerrainInstance* terrain, Coord2u) {
    TrnTexMgrFreeImages(terrain);
}

const TrnTexturePhases kPhases = {Begin, Light, Colour, Mips, Install, Forget};

}  // namespace

void TrnTexNearTileCoords(const TerrainInstance* terrain, Coord2u chunk, TrnNearVertex* vertices) {
    const TrnTexWork* w = terrain->textureMgr.work;
    // Without work or tile types the vertices are left untouched.
    if (!w || !terrain->mapMgr.tileTypes.Count())
        return;
    // Work of its own: the colour job of another chunk may be half done.
    TrnBlendWork* blend = new TrnBlendWork();
    TrnChunkTileTypes(blend, terrain, chunk);
    TrnChunkSeedRandom(blend, chunk);
    const TrnPagedGrid<uint8_t>& ids = terrain->mapMgr.tileIds;
    for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            uint32_t x = chunk.x * CHUNK_SIZE + i, y = chunk.y * CHUNK_SIZE + j;
            // The corners run left to right, then down. For the last column and row, x + 1 and y +
            // 1 reach the first tile ids of the neighbouring chunks.
            const uint8_t corners[4] = {ids.At(x, y), ids.At(x + 1, y), ids.At(x, y + 1), ids.At(x + 1, y + 1)};
            uint32_t variation = TrnCellVariation(blend, terrain, x, y);
            // Cells are stored row by row with four vertices each, so cell i = 3, j = 2 starts at
            // 4 * (2 * CHUNK_SIZE + 3). The caller provides 4 * CHUNK_SIZE * CHUNK_SIZE vertices.
            TrnNearVertex* cell = vertices + 4 * (j * CHUNK_SIZE + i);
            TrnNearVertex* four[4] = {cell, cell + 1, cell + 2, cell + 3};
            TrnCellTileCoords(&w->tiles, terrain->mapMgr.tileTypes.Ptr(), corners, blend->codes[j * CHUNK_SIZE + i],
                              variation, four);
        }
    }
    delete blend;
}

uint32_t TrnTexSamplingFlags(uint32_t quality) {
    // Quality 3 and above adds the bit 0x2000 to the flags used below it.
    return quality < 3 ? 0x180 : 0x2180;
}

void TrnTexMgrInit(TerrainInstance* terrain) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    ASSERTMSG(!tex.work, "!work");
    // Built by placement new in MEMALLOC memory, so TrnTexMgrDestroy has to run the destructor
    // itself and then call MemFree.
    TrnTexWork* w = new (MEMALLOC(sizeof(TrnTexWork), MEM_FLAG_ZERO)) TrnTexWork();
    TrnTileSetInit(&w->tiles);
    w->lightBuffer = (uint8_t*)MEMALLOC(TRN_LIGHT_BUFFER_BYTES, MEM_FLAG_ZERO);
    tex.work = w;
    TrnSetTexturePhases(&kPhases);
    TrnSetLightTextureSource(TrnGetChunkLightTexture);
}

void TrnTexMgrFreeImages(TerrainInstance* terrain) {
    TrnTexWork* w = Work(terrain);
    if (!w)
        return;
    if (w->light.m_lightMap)
        GrImageFree(w->light.m_lightMap);
    // Clearing both pointers lets Begin, Forget and TrnTexMgrDestroy call this in any order
    // without a double free.
    w->light.m_lightMap = nullptr;
    if (w->blend.m_loResBuffer)
        GrImageFree(w->blend.m_loResBuffer);
    w->blend.m_loResBuffer = nullptr;
}

void TrnTexMgrDestroy(TerrainInstance* terrain) {
    // The overlay and shiny resources do not depend on the work, so they are released before the
    // early return for a terrain without it.
    HandleCloseSafe(terrain->textureMgr.overlayTexture);
    terrain->textureMgr.overlayTexture = nullptr;
    TrnShinyClose(&terrain->textureMgr);
    TrnTexWork* w = Work(terrain);
    if (!w)
        return;
    // This reaches the images through textureMgr.work, so it has to come before the work is freed
    // and its pointer cleared.
    TrnTexMgrFreeImages(terrain);
    TrnTileTexturesDestroy(&w->tiles);
    MemFree(w->lightBuffer);
    w->~TrnTexWork();
    MemFree(w);
    terrain->textureMgr.work = nullptr;
}
