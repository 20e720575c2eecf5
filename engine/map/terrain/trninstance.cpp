// Creating and destroying a terrain, and the records it holds until their
// own code comes: the texture record and the update state.
#include <cmath>
#include <new>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grid.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnshiny.h"
#include "engine/map/terrain/trnquery.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnint.h"
#include "engine/map/terrain/trntex.h"
#include "engine/map/terrain/trnupdate.h"

namespace {

// Samples along one side of a map rectangle: 0 becomes 64, anything else
// rounds up to whole chunks. 0 when the side is too long.
uint32_t AdjustSide(float width) {
    float samples = width / XY_DIST;
    // Written as a negated comparison so that a NaN gives 0 as well, and MathRoundU gets no value
    // above the limit.
    if (!(samples <= (float)TRN_CREATE_MAX_DIMS))
        return 0;
    uint32_t dims = MathRoundU(samples);
    if (!dims)
        return 64;
    // The mask needs CHUNK_SIZE to be a power of two. With a size of 32, 70 samples become 64 + 32
    // = 96.
    if (dims % CHUNK_SIZE)
        dims = (dims & ~(CHUNK_SIZE - 1)) + CHUNK_SIZE;
    // Rounding up can step past the limit that the first test passed, hence the second one.
    return dims <= TRN_CREATE_MAX_DIMS ? dims : 0;
}

}  // namespace

// A unit vector in the x-z plane, elevation in radians: 0 gives (1, 0, 0), a quarter turn points
// straight up z.
Coord3f TrnLightDirection(float elevation) {
    return {std::cos(elevation), 0.0f, std::sin(elevation)};
}

// Shared by TrnCreate and TrnImport, which both pass sides that are whole chunks; otherwise the
// division for gridDims would drop the remainder. The heights, tile tables and light values are
// left for the caller to fill.
TerrainInstance* TrnAllocate(Coord2u dims, const MathRect& mapRect, uint32_t loadFlags) {
    void* block = MEMALLOC(sizeof(TerrainInstance), MEM_FLAG_ZERO);
    // Placement new into a MEMALLOC block, which is why TrnDestroy calls the destructor itself and
    // then MemFree.
    TerrainInstance* terrain = new (block) TerrainInstance();
    terrain->type = TERRAIN_TYPE_CLIENT;
    terrain->dims = dims;
    terrain->gridDims = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    terrain->loadFlags = loadFlags;
    terrain->mapRect = mapRect;
    TrnMapInit(&terrain->mapMgr, dims);
    TrnChunkMgrInit(&terrain->chunkMgr, dims);
    TrnTaskMgrInit(&terrain->taskMgr);
    // Stored directly and ahead of TrnTexMgrInit; TrnSetDisplayMode would also announce a change
    // and ask for a rebuild.
    if (loadFlags & TRN_LOAD_DISPLAY_MODE1)
        terrain->textureMgr.displayMode = 1;
    TrnTexMgrInit(terrain);
    return terrain;
}

// Makes a level terrain without any stored data. The sides may grow to whole chunks, so the
// terrain can cover more than the rectangle asked for. Returns null, with a log line, for a
// rectangle it refuses.
TerrainInstance* TrnCreate(const MathRect& mapRect, uint32_t loadFlags) {
    float width = mapRect.x1 - mapRect.x0, height = mapRect.y1 - mapRect.y0;
    // A rectangle that is not finite, inverted or too large has no terrain.
    if (!std::isfinite(mapRect.x0) || !std::isfinite(mapRect.y0) || !std::isfinite(mapRect.x1) ||
        !std::isfinite(mapRect.y1) || !std::isfinite(width) || !std::isfinite(height) || width < 0 ||
        height < 0) {
        LogMsg(LOG_ERROR, "Terrain: map rectangle (%g, %g, %g, %g) has no terrain.", mapRect.x0, mapRect.y0,
               mapRect.x1, mapRect.y1);
        return nullptr;
    }
    Coord2u dims = {AdjustSide(width), AdjustSide(height)};
    if (!dims.x || !dims.y) {
        LogMsg(LOG_ERROR, "Terrain: map rectangle %g x %g is wider than %u samples.", width, height,
               TRN_CREATE_MAX_DIMS);
        return nullptr;
    }
    // The left edge x0 and the edge y1 stay fixed; whatever AdjustSide added extends the terrain
    // towards larger x and smaller y.
    MathRect rect = {mapRect.x0, mapRect.y1 - XY_DIST * dims.y, mapRect.x0 + XY_DIST * dims.x, mapRect.y1};
    TerrainInstance* terrain = TrnAllocate(dims, rect, loadFlags);

    TerrainMapMgr& map = terrain->mapMgr;
    // The bounds are inclusive because the grid holds one more row and column than dims, the far
    // edges of the last cells.
    for (uint32_t r = 0; r <= dims.y; ++r)
        for (uint32_t c = 0; c <= dims.x; ++c)
            map.heights.At(c, r) = -100.0f;
    // Segments are tested against a chunk only within its height bounds.
    TrnMapComputeAllBounds(&map);
    // One zero byte serves as a table of length one for both the tile types and the surface
    // classes.
    const uint8_t zero = 0;
    TrnMapSetTileTypes(&map, 1, &zero);
    TrnMapSetSurfaceClasses(&map, 1, &zero);
    TrnMapResetShadows(&map);
    const TerrainTextureMgr& tex = terrain->textureMgr;
    // On level ground the normal is straight up, so the sun's share is the z of TrnLightDirection,
    // the sine of the elevation. Ambient 0.25 and diffuse 0.5 with the sun overhead give 0.75,
    // stored as 191; the cap at 1 keeps the result within a byte.
    float light = tex.ambient + tex.diffuse * std::sin(tex.sunElevation);
    uint8_t intensity = (uint8_t)MathRoundU(255.0f * (light < 1.0f ? light : 1.0f));
    for (uint32_t r = 0; r <= dims.y; ++r)
        for (uint32_t c = 0; c <= dims.x; ++c)
            map.intensity.At(c, r) = intensity;
    // With a count of 0 the null name list is not indexed by the copying loop.
    TrnTexSetTileTextures(terrain, nullptr, 0);
    TrnTexSetColour565(terrain, 0);
    return terrain;
}

// The parts are torn down while the instance still exists, then the destructor runs and the block
// is freed. After this the pointer is dead to the caller. The node pool is released even when a
// null terrain gets past the assertion.
void TrnDestroy(TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrain");
    if (terrain) {
        TrnTexMgrDestroy(terrain);
        TrnTaskMgrDestroy(&terrain->taskMgr);
        TrnChunkMgrDestroy(&terrain->chunkMgr);
        TrnMapDestroy(&terrain->mapMgr);
        TrnUpdateFreeNearGeometry(&terrain->update);
        TrnGeoFree();
        TrnLineFree();
        terrain->~TerrainInstance();
        MemFree(terrain);
    }
    TrnLodNodePoolFree();
}

// ---------------------------------------------------------------------------
// Texture record

namespace {
// New lighting values: the active chunks' intensities and then their light
// maps are made again (a light task alone would leave the old light maps).
bool NothingActive(const TerrainInstance* terrain) {
    // The far edges are exclusive, so x0 equal to x1 already means no chunk. This lets the setters
    // below run before any chunk is active.
    const TrnGridRect& a = terrain->update.active;
    return a.x0 >= a.x1 || a.y0 >= a.y1;
}

// The counter rises even when nothing is active; only the request is skipped then.
void Retexture(TerrainInstance* terrain) {
    ++terrain->textureMgr.retextures;
    if (!NothingActive(terrain))
        TrnRequestRetexture(terrain, terrain->update.active, TRN_REQUEST_LIGHT | TRN_REQUEST_DIRTY);
}

// For changes that leave the lighting alone: unlike Retexture it does not ask for the intensities
// again.
void Rebuild(TerrainInstance* terrain) {
    ++terrain->textureMgr.retextures;
    if (!NothingActive(terrain))
        TrnRequestRetexture(terrain, terrain->update.active, TRN_REQUEST_DIRTY);
}
}  // namespace

// Like the setters after it, stores the value before Retexture, so the work requested finds the
// new one. The range is the caller's concern; TrnImport raises ambient and diffuse to at least
// 0.01.
void TrnTexSetAmbient(TerrainInstance* terrain, float ambient) {
    terrain->textureMgr.ambient = ambient;
    Retexture(terrain);
}

void TrnTexSetDiffuse(TerrainInstance* terrain, float diffuse) {
    terrain->textureMgr.diffuse = diffuse;
    Retexture(terrain);
}

void TrnTexSetSunElevation(TerrainInstance* terrain, float elevation) {
    terrain->textureMgr.sunElevation = elevation;
    Retexture(terrain);
}

// Takes bytes in blue, green, red order and packs them with red in the top five bits. Pure red 255
// is scaled to 38, becomes (38 * 31 + 128) / 255 = 5, and is stored as 0x2800.
void TrnTexSetColour(TerrainInstance* terrain, const uint8_t bgr[3]) {
    // The brightest channel at most 0.15 of full, the others kept in step.
    constexpr float kMax = 0.15f * 255.0f;
    uint32_t c[3] = {bgr[0], bgr[1], bgr[2]};
    uint32_t top = c[0] > c[1] ? c[0] : c[1];
    top = top > c[2] ? top : c[2];
    // Black fails this test too, so the division by top never meets a zero.
    if ((float)top > kMax)
        for (uint32_t& v : c)
            v = MathRoundU((float)v * kMax / (float)top);
    // Adding 128 before dividing by 255 rounds to the nearest step instead of down.
    uint32_t red = (c[2] * 31 + 128) / 255, green = (c[1] * 63 + 128) / 255, blue = (c[0] * 31 + 128) / 255;
    TrnTexSetColour565(terrain, (uint16_t)(red << 11 | green << 5 | blue));
}

void TrnTexSetColour565(TerrainInstance* terrain, uint16_t colour) {
    terrain->textureMgr.colour = colour;
    Retexture(terrain);
}

// An import may come here twice: ReadShiny passes the numbers with no texture, then
// ApplyDependencies passes the name with the terrain's own tex.shiny as params. The field copies
// must therefore stand copying onto themselves.
void TrnTexSetShiny(TerrainInstance* terrain, const TrnShinyParams& params, const char16_t* texture) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    tex.hasShiny = true;
    tex.shiny.normalScale = params.normalScale;
    tex.shiny.shinyHeight = params.shinyHeight;
    tex.shiny.shinyScale = params.shinyScale;
    tex.shiny.shinyStrength = params.shinyStrength;
    TrnShinyClose(&tex);
    if (texture) {
        uint32_t n = 0;
        while (texture[n])
            ++n;
        // The name is kept with its terminating zero, and kept even when no device exists to load
        // the texture.
        tex.shinyTexture.Assign(texture, n + 1);
        if (GrDeviceExists()) {
            tex.shinyBump = GrTextureCreateFromFile(texture, 0);
            if (!tex.shinyBump)
                LogMsg(LOG_ERROR, "Terrain: shiny texture '%S' failed to load; a level one stands in.", texture);
        }
    }
    if (GrDeviceExists())
        TrnShinySetConstants(tex);
    Retexture(terrain);
}

void TrnTexSetTileTextures(TerrainInstance* terrain, const char16_t* const* names, uint32_t count) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    tex.tileTextures.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = 0;
        while (names[i][n])
            ++n;
        // An empty name is stored as a lone zero rather than skipped, so each texture keeps its
        // index in the list.
        tex.tileTextures.Add().Assign(names[i], n + 1);
    }
    // The import refuses longer lists; the set keeps its bound.
    TrnTileSetLoadList(&tex.work->tiles, count < MAP_TILE_MAX_COUNT ? count : MAP_TILE_MAX_COUNT, names);
}

namespace {
// A setting the built textures depend on: the texture work is told before
// and after the change, and the active chunks are built again.
void ChangeTextureSetting(TerrainInstance* terrain, uint32_t* setting, uint32_t value) {
    // Setting the same value again costs no rebuild.
    if (*setting == value)
        return;
    TrnDisplayModeChanged(terrain);
    *setting = value;
    Rebuild(terrain);
    TrnDisplayModeChanged(terrain);
}
}  // namespace

void TrnSetDisplayMode(TerrainInstance* terrain, uint32_t mode) {
    ChangeTextureSetting(terrain, &terrain->textureMgr.displayMode, mode);
}

void TrnTexSetOverbright(TerrainInstance* terrain, uint32_t overbright) {
    ChangeTextureSetting(terrain, &terrain->textureMgr.overbright, overbright);
}

void TrnSetOverlayTexture(TerrainInstance* terrain, HGrTexture texture) {
    TerrainTextureMgr& tex = terrain->textureMgr;
    HandleCloseSafe(tex.overlayTexture);
    // The terrain holds its own duplicate, so the caller keeps ownership of the handle passed in.
    // Null removes the overlay.
    tex.overlayTexture = texture ? GrTextureDuplicate(texture) : nullptr;
    Rebuild(terrain);
}

// The pointer is borrowed from the tile set's array and must not be freed. Without texture work,
// or with an empty list, the count is 0 and the result null.
const uint16_t* TrnGetTileColours(const TerrainInstance* terrain, uint32_t* count) {
    const TrnTexWork* w = terrain->textureMgr.work;
    *count = w ? w->tiles.colours.Count() : 0;
    return *count ? w->tiles.colours.Ptr() : nullptr;
}

// Computes the light on level ground, so only the z of the sun direction counts. Ambient byte 51
// at factor 1 gives 0.2; a sun byte of 255 at factor 0.5 and z 0.5 adds 0.25, so lit is 0.45. Only
// lit is capped at 1, ambient is not.
void TrnLightConstantValues(const uint8_t sunBgr[3], float sunFactor, const uint8_t ambientBgr[3],
                            float ambientFactor, const Coord3f& sunDirection, float ambient[4], float lit[4]) {
    // Red, green, blue from blue, green, red; a sun from below darkens, and
    // nothing clamps that.
    for (uint32_t i = 0; i < 3; ++i) {
        ambient[i] = (float)ambientBgr[2 - i] / 255.0f * ambientFactor;
        float l = ambient[i] + (float)sunBgr[2 - i] / 255.0f * sunFactor * sunDirection.z;
        lit[i] = l < 1.0f ? l : 1.0f;
    }
    ambient[3] = lit[3] = 1.0f;
}

void TrnSetLightConstants(TerrainInstance*, const uint8_t sunBgr[3], float sunFactor, const uint8_t ambientBgr[3],
                          float ambientFactor, const Coord3f& sunDirection) {
    float ambient[4], lit[4];
    TrnLightConstantValues(sunBgr, sunFactor, ambientBgr, ambientFactor, sunDirection, ambient, lit);
    if (!GrDeviceExists())
        return;
    // Looked up once, on the first call that finds a device, and reused from then on.
    static const uint32_t s_ambientSlot = GrMatConstGetIndex("lightAmbient");
    static const uint32_t s_litSlot = GrMatConstGetIndex("lightDiffusePlusAmbient");
    GrDeviceSetConstant(nullptr, s_ambientSlot, ambient);
    GrDeviceSetConstant(nullptr, s_litSlot, lit);
}

// Converts a distance to whole chunks, held between 3 and TRN_VIEW_RADIUS_MAX. The upper limit is
// compared before rounding, so an infinite radius gives the maximum; 1.4 chunks round to 1 and are
// raised to 3.
void TrnSetViewRadius(TerrainUpdate* update, float radius) {
    float chunks = radius / CHUNK_EXTENT;
    // Not a number or negative: the smallest radius.
    uint32_t r = !(chunks >= 0.0f) ? 0u : (chunks < (float)TRN_VIEW_RADIUS_MAX ? MathRoundU(chunks) : TRN_VIEW_RADIUS_MAX);
    update->viewRadius = r < 3 ? 3 : r;
}

// Flips the lowest bit, so a second call restores the first state. Null is accepted here, while
// the getters below assert on it.
void TrnToggleEdgeDebug(TerrainInstance* terrain) {
    if (terrain)
        terrain->borderDebug ^= 1;
}

// For a terrain from TrnCreate this is the rectangle grown to whole chunks, not the one passed in.
MathRect TrnGetRect(const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    return terrain->mapRect;
}

// Counted in samples, not chunks; gridDims has the chunk counts.
Coord2u TrnGetDims(const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    return terrain->dims;
}

// The flags as given at creation. A later TrnSetDisplayMode writes the texture record's mode, not
// these.
uint32_t TrnGetFlags(const TerrainInstance* terrain) {
    ASSERTMSG(terrain, "terrainPtr");
    return terrain->loadFlags;
}
