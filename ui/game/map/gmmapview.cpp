/*
 * Draws a world map as a stack of flat layers and keeps them current. The constructor builds the
 * layers' models; setters and Update then change the chunk window, clock, border, markers and
 * texture transforms. Render turns that state into a coloured draw list, draws it one segment at a
 * time and empties it. Building the list also picks the marker and its alpha, so RenderMarker
 * relies on an earlier Render. The detail amount blends chunk tiles with the satellite image, and
 * the transparency scales the layers' alpha.
 */
#include "ui/game/map/gmmapview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "const/constgame.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmat.h"
#include "engine/gr/grrender.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"
#include "ui/game/map/gmmapservice.h"
#include "ui/game/map/gmmapvis.h"

namespace {

constexpr float PI = 3.14159265358979f;
// Marks a marker without a position; MarkerSet recognises it by its finite test.
constexpr float UNSET = std::numeric_limits<float>::infinity();

uint32_t White(uint32_t alpha) {
    return (alpha << 24) | 0xFFFFFF;
}
// Puts the same byte in all four channels, so colour fades along with alpha: 0x80 gives
// 0x80808080. White changes alpha alone.
uint32_t Grey(uint32_t p) {
    return p * 0x01010101u;
}
// floor(x * 255) for x in 0 .. 1.
uint32_t Byte(float x) {
    // Written as a negation so that NaN ends up here with zero and the negatives; the cast below
    // then only sees values between 0 and 1. 0.5 gives 127.
    if (!(x > 0.0f))
        return 0;
    return x >= 1.0f ? 255u : (uint32_t)std::floor(x * 255.0f);
}

// A coordinate from floats the owner may have from a server (the player's
// position): clamped into range, NaN as 0.
int64_t ToCell(double value) {
    // NaN is the one value unequal to itself, and it has to go before the clamp, which would pass
    // it on to the integer cast.
    if (!(value == value))
        return 0;
    return (int64_t)std::clamp(value, -1.0e9, 1.0e9);
}

HGrTexture FileTexture(uint32_t fileId, uint32_t flags) {
    char16_t name[3];
    FileIdToName(fileId, name);
    return GrTextureCreateFromFile(name, flags);
}

// A texture of a tile file, or none where the archive does not hold it.
HGrTexture TileTexture(const char16_t* name, uint32_t flags) {
    if (!name)
        return nullptr;
    const uint32_t fileId = FileIdFromName(name);
    // Null is a normal answer here: the parchment loop puts a black tile in its place and the
    // satellite loop leaves the tile without an image.
    if (!fileId || fileId > FILE_ID_MAX_NAMED || !ArchiveHasFile(nullptr, fileId, 0))
        return nullptr;
    return GrTextureCreateFromFile(name, flags);
}

HGrTexture BlackTexture() {
    const uint32_t texels[16] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                                 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    const void* bits = texels;
    const Coord2u dims = {4, 4};
    return GrTextureCreate(&bits, GR_FMT_ARGB_8888, &dims, 1, GR_TEXTURE_NO_MIPS);
}

// Both overlay stages scroll with texture transforms of their own.
HGrModel BuildOverlay1(const GmMapQuadGeometry& quad) {
    HGrTexture textures[2] = {FileTexture(GM_MAP_VIEW_OVERLAY1_FILES[0], 0),
                              FileTexture(GM_MAP_VIEW_OVERLAY1_FILES[1], 0)};
    const uint32_t ops[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const uint32_t flags[2] = {GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_DIFFUSE | GR_TEXFLAG_ARG_ALPHA_DIFFUSE |
                                   GR_TEXFLAG_TRANSFORM,
                               GR_TEXFLAG_TRANSFORM};
    // Both stages read coordinate set 0 but use transforms 0 and 1, so a single quad can scroll
    // two textures at different speeds.
    const int32_t sets[2] = {0, 0}, transforms[2] = {0, 1};
    // The material needs both textures; if either failed to load, the overlay has no model and is
    // skipped when drawing.
    HGrMaterial material = textures[0] && textures[1]
                               ? GrMaterialCreate(2, textures, ops, flags, sets, transforms,
                                                  GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT)
                               : nullptr;
    // The local handles are closed whether or not the material was made, so the caller has only
    // the returned model to close.
    HandleCloseSafe(textures[0]);
    HandleCloseSafe(textures[1]);
    if (!material)
        return nullptr;
    HGrModel model = nullptr;
    HGrGeoset geoset = GrGeosetCreate((uint32_t)quad.vertices.size(), GR_FVF_POSITION | GR_FVF_TEXCOORD0,
                                      quad.vertices.data(), (uint32_t)quad.indices.size(), quad.indices.data(), 0);
    if (geoset)
        model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleCloseSafe(geoset);
    HandleClose(material);
    return model;
}

// The texture transform of a layer: offset then scale.
void SetTextureTransform(HGrModel model, uint32_t index, float offsetU, float offsetV, float scaleU, float scaleV) {
    if (!model)
        return;
    // The matrix is built on a pushed entry and popped once the model has been given it, which
    // leaves the stack as it was found.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const Coord3f scale = {scaleU, scaleV, 1.0f}, offset = {offsetU, offsetV, 0.0f};
    GrTransformScaleOffset(GR_TRANSFORM_TEXTURE, &scale, &offset);
    GrModelSetTexTransform(model, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

CGmMapView::CGmMapView(uint32_t world, bool overlays, HGrDevice device)
    : m_chunks(world, device), m_overlays(overlays), m_world(world), m_device(device) {
    const uint32_t* row = ConstWorldGetData(world);
    m_chunkCX = row[WORLD_WORD_CHUNK_CX];
    m_chunkCY = row[WORLD_WORD_CHUNK_CY];
    m_parchmentCX = row[WORLD_WORD_PARCHMENT_CX];
    m_parchmentCY = row[WORLD_WORD_PARCHMENT_CY];
    m_satelliteCX = row[WORLD_WORD_SATELLITE_CX];
    m_satelliteCY = row[WORLD_WORD_SATELLITE_CY];
    ASSERT(m_chunkCX && m_chunkCY && m_parchmentCX && m_parchmentCY && m_satelliteCX && m_satelliteCY);
    // Tiles are square and sized from the world's width alone, with remainders dropped by the
    // integer divisions. The assertion above keeps the last divisor from being zero.
    m_satelliteSize = m_chunkCX * GM_MAP_CHUNK_PIXELS / GM_MAP_SATELLITE_PIXELS_PER_TEXEL / m_satelliteCX;
    m_worldBounds = {(float)row[WORLD_WORD_OFFSET_X], (float)row[WORLD_WORD_OFFSET_Y],
                     (float)row[WORLD_WORD_EXTENT_X], (float)row[WORLD_WORD_EXTENT_Y]};
    m_bounds = m_worldBounds;
    m_borderOuter = m_bounds;
    m_markers[0].position = m_markers[1].position = {UNSET, UNSET};

    const float width = (float)(m_chunkCX * GM_MAP_CHUNK_PIXELS), height = (float)(m_chunkCY * GM_MAP_CHUNK_PIXELS);
    const float aspect = (float)m_chunkCY / (float)m_chunkCX;
    if (m_overlays) {
        GmMapQuadGeometry quad;
        // The v range ends at the height-to-width ratio, so the texture is not stretched on an
        // oblong world: one twice as wide as high uses v 0 .. 0.5.
        GmMapAddQuad(&quad, 0.0f, 0.0f, width, height, 0.0f, 0.0f, 1.0f, aspect);
        m_overlay1 = BuildOverlay1(quad);
        HGrTexture texture = FileTexture(GM_MAP_VIEW_OVERLAY2_FILE, 0);
        m_overlay2 = GmMapBuildQuadModel(quad, texture, true);
        HandleCloseSafe(texture);
    }
    {
        // The number of times the paper repeats across the width: a shorter side of 1920 map
        // pixels gives 10. Multiplying by the aspect for v keeps the repeats square.
        const float k = (float)(std::min(m_chunkCX, m_chunkCY) * GM_MAP_CHUNK_PIXELS) / 192.0f;
        GmMapQuadGeometry quad;
        GmMapAddQuad(&quad, 0.0f, 0.0f, width, height, 0.0f, 0.0f, k, k * aspect);
        HGrTexture texture = FileTexture(GM_MAP_VIEW_PAPER_FILE, 0);
        m_paper = GmMapBuildQuadModel(quad, texture, false);
        HandleCloseSafe(texture);
    }
    // Comes after the bounds and the parchment counts are set, since the border's inner rectangle
    // is computed from them.
    RebuildBorder();

    std::vector<HGrTexture> tiles;
    for (uint32_t y = 0; y < m_parchmentCY; ++y)
        for (uint32_t x = 0; x < m_parchmentCX; ++x) {
            HGrTexture texture = TileTexture(ConstWorldMapGetParchmentFile(world, x, y), 0);
            // Every cell gets an entry, because the grid finds a tile by y * columns + x; skipping
            // a missing one would shift all that follow.
            tiles.push_back(texture ? texture : BlackTexture());
        }
    m_parchment = GmMapBuildTileGrid(m_parchmentCX, m_parchmentCY, width, height, row[WORLD_WORD_TILE_SIZE], tiles);
    // These handles are only needed to build the grid. The satellite tiles below stay in a member
    // instead, as later exploration changes write into them.
    for (HGrTexture texture : tiles)
        HandleCloseSafe(texture);

    const Coord2u tileDims = {m_satelliteSize, m_satelliteSize};
    for (uint32_t y = 0; y < m_satelliteCY; ++y)
        for (uint32_t x = 0; x < m_satelliteCX; ++x) {
            // The tile is created empty and modifiable because UpdateSatelliteAlpha rewrites its
            // alpha in place; the file's image is only copied in as a start.
            HGrTexture tile = GrTextureCreateEmpty(GR_FMT_DXT3, &tileDims, 1,
                                                    GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);
            if (tile) {
                if (HGrTexture image = TileTexture(ConstWorldMapGetSatelliteFile(world, x, y),
                                                   GR_TEXTURE_BLIT_SOURCE)) {
                    const Coord2u origin = {0, 0};
                    GrTextureCopy(tile, &origin, image, 0);
                    HandleClose(image);
                }
            }
            // A null tile is stored too, so that positions still match tileY * m_satelliteCX +
            // tileX in UpdateSatelliteAlpha.
            m_satelliteTiles.push_back(tile);
        }
    // The first pass spans the whole image, so the exploration state is in the alpha before
    // anything is drawn.
    UpdateSatelliteAlpha(0, 0, m_satelliteSize * m_satelliteCX, m_satelliteSize * m_satelliteCY);
    // One tile that could not be created means no satellite model at all; Add then skips the null
    // handle and the parchment shows alone.
    if (std::find(m_satelliteTiles.begin(), m_satelliteTiles.end(), nullptr) == m_satelliteTiles.end())
        m_satellite = GmMapBuildTileGrid(m_satelliteCX, m_satelliteCY, width, height, m_satelliteSize,
                                         m_satelliteTiles);

    GmMapFrontierCreate(&m_frontier, world, device);
    GmMapFrontierBuildModels(&m_frontier, &m_frontierModels);

    m_footprintTexture = FileTexture(GM_MAP_VIEW_FOOTPRINT_FILE, 0);
    HGrTexture atlas = FileTexture(GM_MAP_VIEW_MARKER_FILE, 0);
    for (Marker& marker : m_markers) {
        GmMapQuadGeometry quad;
        // A unit quad centred on the origin, so that RenderMarker can scale it directly to a size
        // and turn it about its middle.
        GmMapAddQuad(&quad, -0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f);
        marker.model = GmMapBuildQuadModel(quad, atlas, true);
    }
    HandleCloseSafe(atlas);
    ApplyMarkerModels();
    // A zero step gives the overlays their first texture transforms without moving the clock.
    Update(0.0f);
}

CGmMapView::~CGmMapView() {
    Destroy();
}

// Closes what the view holds and nulls or clears it, so the destructor's call after an explicit
// one finds nothing to close twice.
void CGmMapView::Destroy() {
    for (HGrModel* model : {&m_overlay1, &m_overlay2, &m_paper, &m_border, &m_footprintModel, &m_parchment,
                            &m_satellite, &m_markers[0].model, &m_markers[1].model}) {
        HandleCloseSafe(*model);
        *model = nullptr;
    }
    for (HGrTexture* texture : {&m_borderRamp, &m_footprintTexture}) {
        HandleCloseSafe(*texture);
        *texture = nullptr;
    }
    for (HGrTexture texture : m_satelliteTiles)
        HandleCloseSafe(texture);
    m_satelliteTiles.clear();
    for (HGrModel model : m_frontierModels)
        HandleClose(model);
    m_frontierModels.clear();
    if (m_frontier.frontier)
        GmMapFrontierDestroy(&m_frontier);
    m_drawList.clear();
    // The leading 0 has to survive: it is the start of the first segment.
    m_segmentEnds.assign(1, 0);
    m_footprintPoints.clear();
    m_chunks.Destroy();
}

// Takes a rectangle in texels of the whole satellite image. The work is split by tile; for each
// part an alpha image is built from the explored cells and blitted over the tile.
void CGmMapView::UpdateSatelliteAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t gridW = m_chunkCX * GM_MAP_CHUNK_CELLS, gridH = m_chunkCY * GM_MAP_CHUNK_CELLS;
    uint32_t dims[2] = {0, 0};
    GmMapGetServices().exploredDims(&dims[0], &dims[1]);
    // The server's grid must match the image: one cell a DXT block.
    if (dims[0] && dims[0] != gridW && !m_exploredWidthLogged) {
        LogMsg(LOG_WARNING, "World map: explored grid %u x %u does not fit world %u (%u x %u); shown unexplored",
               dims[0], dims[1], m_world, gridW, gridH);
        m_exploredWidthLogged = true;
    }
    for (const GmMapSatelliteUpdate& u :
         GmMapSatelliteUpdates(m_satelliteSize, m_satelliteCX, m_satelliteCY, x0, y0, x1, y1)) {
        HGrTexture tile = m_satelliteTiles[(size_t)u.tileY * m_satelliteCX + u.tileX];
        if (!tile)
            continue;
        // Converts a position inside a tile to one in the whole image, then to an explored cell.
        // With 4-texel blocks and 256-texel tiles, tile 1 at x = 8 starts at texel 264, which is
        // cell 66.
        const uint32_t left = u.tileX * m_satelliteSize + u.x, top = u.tileY * m_satelliteSize + u.y;
        const int64_t cellX = left / GM_MAP_DXT_BLOCK_SIZE, cellY = top / GM_MAP_DXT_BLOCK_SIZE;
        CGmMapExploredWindow explored(cellX, cellY, cellX + u.width / GM_MAP_DXT_BLOCK_SIZE,
                                      cellY + u.height / GM_MAP_DXT_BLOCK_SIZE, gridW, gridH);
        const std::vector<uint8_t> image = GmMapBuildSatelliteAlpha(explored, left, top, u.width, u.height);
        const void* bits = image.data();
        const Coord2u dims2 = {u.width, u.height};
        HGrTexture source = GrTextureCreate(&bits, GR_FMT_DXT3, &dims2, 1, GR_TEXTURE_NO_MIPS | GR_TEXTURE_BLIT_SOURCE);
        if (!source)
            continue;
        const Coord2u position = {u.x, u.y};
        const GrRect whole = {0, 0, u.width, u.height};
        // Only alpha is taken from the source, so the picture copied in by the constructor
        // survives however often exploration changes.
        GrTextureBlt(tile, &position, source, &whole, 0, GR_BLT_PRESERVE_DEST_RGB);
        HandleClose(source);
    }
}

// The order matters: the clock moves first, EnsureChunks stamps the chunks in the window with the
// new time, and only then does Purge compare against that clock.
void CGmMapView::Update(float seconds) {
    // An infinite step would leave the clock, and the spin, there for good.
    if (!(seconds >= 0.0f) || !std::isfinite(seconds))
        seconds = 0.0f;
    m_clock += seconds;
    m_chunks.Update(seconds);
    EnsureChunks();
    m_chunks.Purge(m_clock);
    if (m_overlays) {
        float offsets[3][2];
        OverlayScroll(offsets);
        // Ties the overlay density to the world's shorter side: 6144 map pixels give a scale of 1,
        // half of that 0.5.
        const float k = (float)(std::min(m_chunkCX, m_chunkCY) * GM_MAP_CHUNK_PIXELS) / 6144.0f;
        SetTextureTransform(m_overlay1, 0, offsets[0][0], offsets[0][1], k, k);
        SetTextureTransform(m_overlay1, 1, offsets[1][0], offsets[1][1], 1.5f * k, 1.5f * k);
        SetTextureTransform(m_overlay2, 0, offsets[2][0], offsets[2][1], 3.0f * k, 3.0f * k);
    }
    if (MarkerSet(1)) {
        // Marker 1 turns by pi / 8 a second, a full turn in 16 seconds. fmod keeps the sign, so a
        // negative remainder is lifted by a turn: 0.1 after one second becomes -0.293 and then
        // 5.990.
        float angle = std::fmod(m_markers[1].angle - seconds * PI / 8.0f, 2.0f * PI);
        if (angle < 0.0f)
            angle += 2.0f * PI;
        m_markers[1].angle = angle;
    }
}

// Offsets come from the total clock rather than from added steps, so they do not depend on the
// frame rate. After 100 seconds the first layer stands at (-1, 1); the second moves half as fast.
void CGmMapView::OverlayScroll(float offsets[3][2]) const {
    offsets[0][0] = -0.01f * m_clock;
    offsets[0][1] = 0.01f * m_clock;
    offsets[1][0] = -0.005f * m_clock;
    offsets[1][1] = 0.005f * m_clock;
    offsets[2][0] = -0.01f * m_clock;
    offsets[2][1] = 0.01f * m_clock;
}

void CGmMapView::SetChunkWindow(const MathRect& rect) {
    const float width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
    // A NaN size, which also results from subtracting equal infinities, leaves the previous window
    // in place.
    if (!(width == width) || !(height == height))
        return;
    // The size is recomputed only on a real change, so rounding noise in the width while panning
    // does not make the chunk counts flicker.
    if (std::fabs(width - m_lastWindow[0]) > 0.01f || std::fabs(height - m_lastWindow[1]) > 0.01f) {
        m_lastWindow[0] = width;
        m_lastWindow[1] = height;
        // Capped only to stay a count: the walks clip the window to the grid.
        const double columns = std::ceil(std::max(width, 0.0f) / GM_MAP_CHUNK_PIXELS) + 1;
        // The extra row, like the extra column, covers a window that straddles chunk edges: 2.5
        // chunks high and starting at 0.9, it ends at 3.4 and touches four rows, not three.
        const double rows = std::ceil(std::max(height, 0.0f) / GM_MAP_CHUNK_PIXELS) + 1;
        m_windowSize[0] = (uint32_t)std::min<double>(columns, UINT32_MAX);
        m_windowSize[1] = (uint32_t)std::min<double>(rows, UINT32_MAX);
    }
    // ToCell limits the value to a billion either way, so the narrowing to int32_t loses nothing.
    m_windowOrigin[0] = (int32_t)ToCell(std::floor((double)rect.x0 / GM_MAP_CHUNK_PIXELS));
    m_windowOrigin[1] = (int32_t)ToCell(std::floor((double)rect.y0 / GM_MAP_CHUNK_PIXELS));
    m_windowTopLeft = {rect.x0, rect.y0};
    // Requests newly uncovered chunks at once instead of waiting for the next Update.
    EnsureChunks();
}

void CGmMapView::ChunkWindow(int32_t origin[2], uint32_t size[2]) const {
    origin[0] = m_windowOrigin[0];
    origin[1] = m_windowOrigin[1];
    size[0] = m_windowSize[0];
    size[1] = m_windowSize[1];
}

// Yields x0, y0, x1, y1 with exclusive ends. On 10 columns, origin -2 with size 5 gives 0 .. 3,
// and origin 12 gives the empty range 10 .. 10. The sum is 64-bit because a size may be as large
// as UINT32_MAX.
void CGmMapView::WindowOnGrid(int64_t range[4]) const {
    for (int i = 0; i < 2; ++i) {
        const int64_t count = i ? m_chunkCY : m_chunkCX;
        range[i] = std::clamp<int64_t>(m_windowOrigin[i], 0, count);
        range[i + 2] = std::clamp<int64_t>((int64_t)m_windowOrigin[i] + m_windowSize[i], range[i], count);
    }
}

void CGmMapView::EnsureChunks() {
    int64_t range[4];
    WindowOnGrid(range);
    const bool covered = range[2] > range[0] && range[3] > range[1];
    for (int64_t y = range[1]; y < range[3]; ++y) {
        for (int64_t x = range[0]; x < range[2]; ++x) {
            if (GmMapChunk* chunk = m_chunks.Find((uint32_t)x, (uint32_t)y)) {
                // Marks the chunk as in use now, for the Purge that Update runs right after with
                // the same clock.
                chunk->lastUse = m_clock;
                continue;
            }
            GmMapChunk* chunk = m_chunks.Create((uint32_t)x, (uint32_t)y, m_clock);
            // During the opening pass the file is loaded on the spot. The chunk then leaves the
            // pending list, and a fade of 0 draws it at full strength instead of fading it in.
            if (chunk && chunk->file && m_syncLoad) {
                m_chunks.LoadChunk(chunk, 1);
                m_chunks.RemovePending(chunk);
                chunk->fade = 0.0f;
            }
        }
    }
    // The first pass that covers chunks waits for them, so the map opens
    // complete; the passes before the owner sets a window cover none.
    if (covered)
        m_syncLoad = false;
}

// The range is clipped before the casts, as a negative index would wrap. Chunks that do not exist
// are passed over, not created.
void CGmMapView::RebuildChunkGeometry(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, m_chunkCX);
    y1 = std::min<int64_t>(y1, m_chunkCY);
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            if (GmMapChunk* chunk = m_chunks.Find((uint32_t)x, (uint32_t)y))
                m_chunks.RebuildGeometry(chunk);
}

void CGmMapView::InvalidateExplored(const MathRect& rect) {
    // The rectangle grows by 128 map pixels, four explored cells, on each side, so chunks just
    // beyond the change are rebuilt as well.
    RebuildChunkGeometry(ToCell(std::floor((rect.x0 - 128.0) / GM_MAP_CHUNK_PIXELS)),
                         ToCell(std::floor((rect.y0 - 128.0) / GM_MAP_CHUNK_PIXELS)),
                         ToCell(std::ceil((rect.x1 + 128.0) / GM_MAP_CHUNK_PIXELS)),
                         ToCell(std::ceil((rect.y1 + 128.0) / GM_MAP_CHUNK_PIXELS)));
    const int64_t limit = (int64_t)m_satelliteSize * std::max(m_satelliteCX, m_satelliteCY);
    // Clamping to zero first keeps a negative texel from wrapping in the unsigned cast. The
    // 16-texel margin below equals the 128 pixels above at 8 pixels a texel: x0 = 1000 gives 109
    // either way.
    auto texel = [limit](int64_t value) { return (uint32_t)std::clamp<int64_t>(value, 0, limit); };
    UpdateSatelliteAlpha(texel(ToCell(std::floor(rect.x0 / 8.0 - 16.0))),
                         texel(ToCell(std::floor(rect.y0 / 8.0 - 16.0))),
                         texel(ToCell(std::ceil(rect.x1 / 8.0 + 16.0))),
                         texel(ToCell(std::ceil(rect.y1 / 8.0 + 16.0))));
}

// The view owns the frontier models, so the old ones are closed before the vector is refilled from
// the updated points.
void CGmMapView::RebuildFrontier() {
    for (HGrModel model : m_frontierModels)
        HandleClose(model);
    m_frontierModels.clear();
    GmMapFrontierUpdatePoints(&m_frontier);
    GmMapFrontierBuildModels(&m_frontier, &m_frontierModels);
}

void CGmMapView::SetTransparency(float transparency) {
    ASSERTMSG(transparency >= 0.0f && transparency <= 1.0f, "m_transparency >= 0.0f && m_transparency <= 1.0f");
    m_transparency = transparency;
}

// 0 shows only the overview, 1 only the chunk tiles; values between blend the two in
// BuildDrawList.
void CGmMapView::SetDetail(float amount) {
    ASSERTMSG(amount >= 0.0f && amount <= 1.0f, "amount >= 0.0f && amount <= 1.0f");
    m_detail = amount;
}

void CGmMapView::SetMarkerScale(float scale) {
    m_markerScale = scale;
}

void CGmMapView::SetFootprintsShown(bool shown) {
    m_footprintsShown = shown;
}

// Only stores the area. SetMarkers reads it to aim marker 0, so a new area affects that angle only
// once the markers are set again.
void CGmMapView::SetAreaRect(const GmMapBounds& area) {
    m_area = area;
}

void CGmMapView::SetBounds(const MathRect& bounds) {
    if (bounds.x0 == m_bounds.x0 && bounds.y0 == m_bounds.y0 && bounds.x1 == m_bounds.x1 && bounds.y1 == m_bounds.y1)
        return;
    m_bounds = bounds;
    // Discards whatever SetViewRect had added to the outer rectangle; the next view rectangle
    // extends it again.
    m_borderOuter = bounds;
    RebuildBorder();
}

void CGmMapView::SetViewRect(const MathRect& rect) {
    m_renderRect = rect;
    const MathRect old = m_borderOuter;
    // The outer rectangle only grows: 0 .. 1000 with a view of -50 .. 700 becomes -50 .. 1000.
    // Panning within ground already covered therefore costs no rebuild.
    m_borderOuter = {std::min(old.x0, rect.x0), std::min(old.y0, rect.y0), std::max(old.x1, rect.x1),
                     std::max(old.y1, rect.y1)};
    if (m_borderOuter.x0 != old.x0 || m_borderOuter.y0 != old.y0 || m_borderOuter.x1 != old.x1 ||
        m_borderOuter.y1 != old.y1)
        RebuildBorder();
}

void CGmMapView::RebuildBorder() {
    // Four map pixels for each parchment tile after the first along the longer side: five tiles
    // give an inset of 16.
    const float inset = 4.0f * (float)(std::max(m_parchmentCX, m_parchmentCY) - 1);
    const MathRect inner = {m_bounds.x0 + inset, m_bounds.y0 + inset, m_bounds.x1 - inset, m_bounds.y1 - inset};
    const bool overlaps = m_bounds.x0 < m_worldBounds.x1 && m_worldBounds.x0 < m_bounds.x1 &&
                          m_bounds.y0 < m_worldBounds.y1 && m_worldBounds.y0 < m_bounds.y1;
    GmMapQuadGeometry geometry;
    GmMapBuildBorderGeometry(m_borderOuter, inner, overlaps ? 85.0f : 16.0f, &geometry);
    // An existing model only receives the new geometry, so the model and its ramp texture are
    // created once.
    if (m_border)
        GmMapUpdateBorderModel(m_border, geometry);
    else
        m_border = GmMapBuildBorderModel(geometry, &m_borderRamp);
    ++m_borderBuilds;
}

void CGmMapView::SetPlayerPos(const GmMapPoint& position) {
    // (0, 0) stands for a position not yet known. The first call after that sets the markers
    // again, because marker 0's angle depends on the player; later moves leave the angle alone.
    const bool first = m_player.x == 0.0f && m_player.y == 0.0f;
    m_player = position;
    if (first)
        SetMarkers(m_markerId, m_markers[0].position, m_markers[1].position);
}

bool CGmMapView::MarkerSet(uint32_t marker) const {
    // A position that makes no sense is drawn nowhere: it must not hide the
    // other marker.
    const GmMapPoint& p = m_markers[marker].position;
    return std::isfinite(p.x) && std::isfinite(p.y);
}

void CGmMapView::SetMarkers(int32_t id, const GmMapPoint& marker0, const GmMapPoint& marker1) {
    m_markerId = id;
    m_markers[0].position = marker0;
    m_markers[1].position = marker1;
    m_markers[0].angle = 0.0f;
    if (MarkerSet(0) && m_area.x1 > m_area.x0 && m_area.y1 > m_area.y0) {
        const float cx = ((float)m_area.x0 + (float)m_area.x1) / 2.0f;
        const float cy = ((float)m_area.y0 + (float)m_area.y1) / 2.0f;
        // `a` runs from the area's centre to the marker and `b` from the player to it. A negative
        // dot product means the marker lies between the two, and then the player's direction is
        // used. With the centre at x = 100, the marker at 150 and the player at 200, all level,
        // the product is -2500 and the angle points left.
        const float ax = marker0.x - cx, ay = marker0.y - cy;
        const float bx = marker0.x - m_player.x, by = marker0.y - m_player.y;
        const bool towardsPlayer = ax * bx + ay * by < 0.0f;
        const float dx = towardsPlayer ? bx : ax, dy = towardsPlayer ? by : ay;
        // y is negated because map y grows downwards while the angle turns counter-clockwise on
        // the screen: a direction straight up gives +pi / 2.
        m_markers[0].angle = std::atan2(-dy, dx);
    }
    ApplyMarkerModels();
}

void CGmMapView::ClearMarkers() {
    SetMarkers(GM_MAP_VIEW_NO_MARKER, {UNSET, UNSET}, {UNSET, UNSET});
}

void CGmMapView::ApplyMarkerModels() {
    for (uint32_t i = 0; i < 2; ++i) {
        HGrModel model = m_markers[i].model;
        if (!model)
            continue;
        GrModelSetVisible(model, MarkerSet(i) ? 1 : 0);
        // Marker 0 is the atlas's right half, marker 1 its left.
        SetTextureTransform(model, 0, i == 0 ? 0.5f : 0.0f, 0.0f, 0.5f, 1.0f);
    }
}

void CGmMapView::UpdateFootprints() {
    if (!m_footprintsShown)
        return;
    const GmMapServices& services = GmMapGetServices();
    uint32_t w = 0, h = 0;
    const uint16_t* cells = services.footprintGrid ? services.footprintGrid(&w, &h) : nullptr;
    if (!cells || !w || !h)
        return;
    auto cell = [](double value, uint32_t count) {
        if (!(value == value))
            return (int64_t)0;
        // Clamped before the conversion, so a player outside the grid counts as in its nearest
        // edge cell. count - 1 cannot wrap, since zero sizes have returned above.
        return (int64_t)std::floor(std::clamp(value, 0.0, (double)(count - 1)));
    };
    // 96 / 1152 is one cell per 12 map pixels: a player 30 pixels right of the area's left edge is
    // in column 2. Rows count upwards from the bottom edge, y1.
    const double scale = GM_MAP_WORLD_UNITS_PER_PIXEL / GM_MAP_FOOTPRINT_CELL;
    const int64_t cx = cell(((double)m_player.x - m_area.x0) * scale, w);
    const int64_t cy = cell(((double)m_area.y1 - m_player.y) * scale, h);
    // The player's cell is the trigger for a rebuild; while it stays the same, the existing model
    // is kept.
    if (cx == m_footprintCell[0] && cy == m_footprintCell[1])
        return;
    m_footprintCell[0] = cx;
    m_footprintCell[1] = cy;
    GmMapFootprintPoints({cells, w, h}, (float)m_area.x0, (float)m_area.y1, &m_footprintPoints);
    GmMapQuadGeometry geometry;
    const float half = GM_MAP_FOOTPRINT_SIZE / 2.0f;
    // Points are stored as x, y pairs, and each becomes a quad centred on its point: (100, 50)
    // spans 96 .. 104 by 46 .. 54.
    for (size_t i = 0; i + 1 < m_footprintPoints.size(); i += 2) {
        const float x = m_footprintPoints[i], y = m_footprintPoints[i + 1];
        GmMapAddQuad(&geometry, x - half, y - half, x + half, y + half, 0.0f, 0.0f, 1.0f, 1.0f);
    }
    // With no points the model is dropped rather than updated with empty geometry; Add skips the
    // null handle.
    if (geometry.indices.empty()) {
        HandleCloseSafe(m_footprintModel);
        m_footprintModel = nullptr;
        return;
    }
    if (m_footprintModel) {
        GmMapUpdateBorderModel(m_footprintModel, geometry);
    } else {
        m_footprintModel = GmMapBuildQuadModel(geometry, m_footprintTexture, false);
    }
}

// Null models are skipped here, so a layer that could not be built simply goes missing and callers
// need no checks. The list only borrows the handles.
void CGmMapView::Add(HGrModel model, uint32_t color) {
    if (!model)
        return;
    GrModelSetColor(model, &color);
    m_drawList.push_back({model, color});
}

// Ends a group that Render draws in one call. Segment s covers the entries from m_segmentEnds[s -
// 1] up to m_segmentEnds[s], so layers that must lie on top of others belong in a later segment.
void CGmMapView::CloseSegment() {
    m_segmentEnds.push_back((uint32_t)m_drawList.size());
}

void CGmMapView::ClearDrawList() {
    m_drawList.clear();
    m_segmentEnds.assign(1, 0);
}

// The parchment goes down at the view's full transparency whatever `x` is, so it shows through
// while chunks are faint or absent.
void CGmMapView::DrawDetail(float x) {
    Add(m_parchment, White(Byte(m_transparency)));
    CloseSegment();
    int64_t range[4];
    WindowOnGrid(range);
    for (int64_t y = range[1]; y < range[3]; ++y) {
        for (int64_t cx = range[0]; cx < range[2]; ++cx) {
            const GmMapChunk* chunk = m_chunks.Find((uint32_t)cx, (uint32_t)y);
            if (!chunk || !chunk->model)
                continue;
            float alpha = x * m_transparency;
            if (m_chunks.IsFading(chunk))
                alpha *= 1.0f - 4.0f * chunk->fade;
            Add(chunk->model, White(Byte(alpha)));
        }
    }
    CloseSegment();
    // Marker 0 is preferred in the detailed view; marker 1 steps in when it has no position.
    m_markerIndex = MarkerSet(0) ? 0 : 1;
    m_markerAlpha = Byte(x * m_transparency);
}

void CGmMapView::DrawOverview(float x) {
    // In a blend DrawDetail has already laid the parchment, so it is added here only for an
    // overview at full strength.
    if (x == 1.0f) {
        Add(m_parchment, White(Byte(m_transparency)));
        CloseSegment();
    }
    Add(m_satellite, White(Byte(m_transparency * x)));
    CloseSegment();
    // In a blend this runs after DrawDetail and replaces its choice, so marker 1 is the one shown
    // until detail is complete.
    m_markerIndex = 1;
    m_markerAlpha = Byte(x * m_transparency);
}

void CGmMapView::BuildDrawList() {
    ClearDrawList();
    const uint32_t a = Byte(m_transparency);
    const float d = m_detail;
    if (d == 0.0f) {
        DrawOverview(1.0f);
    } else {
        // The fourth root brings the chunks in early: at a detail of 0.0625 they already have half
        // strength, while the satellite image above them is still at 0.9375.
        DrawDetail(std::sqrt(std::sqrt(d)));
        if (d < 1.0f)
            DrawOverview(1.0f - d);
    }
    for (HGrModel model : m_frontierModels)
        Add(model, White(a));
    CloseSegment();
    const uint32_t p = Byte(d * m_transparency);
    Add(m_paper, Grey(p));
    CloseSegment();
    if (m_overlays) {
        Add(m_overlay2, Grey(p));
        // The first overlay is full up to a detail of 0.75 and gone at 0.95; at 0.85 it is at half
        // strength.
        const float c = std::clamp(1.0f - (d - 0.75f) / 0.2f, 0.0f, 1.0f);
        Add(m_overlay1, White(Byte(c * m_transparency)));
    }
    if (m_footprintsShown)
        Add(m_footprintModel, Grey(p));
    // The border depends on transparency but not on detail, so it keeps its strength while the
    // layers beneath it blend.
    Add(m_border, Grey(a));
    CloseSegment();
}

uint32_t CGmMapView::MarkerAlpha() const {
    if (!MarkerSet(m_markerIndex))
        return 0;
    uint32_t alpha = m_markerAlpha;
    // At full detail a marker near the player fades with distance: at half of
    // GM_MAP_VIEW_MARKER_FADE an alpha of 255 becomes 127, and on the player it is 0.
    if (m_detail == 1.0f) {
        const GmMapPoint& p = m_markers[m_markerIndex].position;
        const float r = std::hypot(p.x - m_player.x, p.y - m_player.y);
        if (r <= GM_MAP_VIEW_MARKER_FADE)
            alpha = (uint32_t)std::floor((float)alpha * r / GM_MAP_VIEW_MARKER_FADE);
    }
    return alpha;
}

// The render rectangle's orthographic projection, model space's y negated.
void CGmMapView::PushTransforms() const {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    const float rect[4] = {0.0f, 0.0f, m_renderRect.x1 - m_renderRect.x0, m_renderRect.y1 - m_renderRect.y0};
    GrTransformOrthoRect(GR_TRANSFORM_PROJECTION, rect, 1.0f);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    // Moves the rectangle's lower left corner to the origin. For x 100 .. 300 and y 50 .. 150, map
    // point (100, 150) is (100, -150) in model space and lands on (0, 0), while (300, 50) lands on
    // (200, 100).
    const Coord3f offset = {-m_renderRect.x0, m_renderRect.y1, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &offset);
}

void CGmMapView::PopTransforms() const {
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void CGmMapView::Render() {
    // Runs before the list is built, because it may replace or drop the footprint model that the
    // list picks up.
    UpdateFootprints();
    BuildDrawList();
    // Without a device nothing is drawn, but the list has still been built, and with it the
    // marker's index and alpha.
    if (m_device) {
        PushTransforms();
        std::vector<HGrModel> models;
        for (size_t s = 1; s < m_segmentEnds.size(); ++s) {
            const uint32_t begin = m_segmentEnds[s - 1], end = m_segmentEnds[s];
            // A segment is empty when its layers had no models or no chunk was ready.
            if (end <= begin)
                continue;
            models.clear();
            for (uint32_t i = begin; i < end; ++i)
                models.push_back(m_drawList[i].model);
            GrModelsSetFrustum((uint32_t)models.size(), models.data());
            GrDeviceRenderModels(m_device, (uint32_t)models.size(), models.data(), 0);
        }
        PopTransforms();
    }
    // Emptied straight away so that no borrowed handle stays behind after its model is closed or
    // rebuilt.
    ClearDrawList();
}

void CGmMapView::RenderMarker() {
    // The index and alpha are those left by the last BuildDrawList, so detail or transparency
    // changed since then does not show here.
    const Marker& marker = m_markers[m_markerIndex];
    if (!MarkerSet(m_markerIndex) || !marker.model || !m_device)
        return;
    // A marker scaled to nothing, or past what the graphics core scales, is
    // not drawn.
    const float size = m_markerScale * GM_MAP_VIEW_MARKER_SIZE;
    // The negated range also turns away a NaN scale.
    if (!(size > 0.0f && size < 10000.0f))
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Map y is negated to reach the model space that the layers and PushTransforms use.
    const Coord3f position = {marker.position.x, -marker.position.y, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &position);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, size);
    // The angles turn counter-clockwise on the screen; the graphics core
    // turns a positive angle about +z clockwise.
    const Coord3f axis = {0.0f, 0.0f, -1.0f};
    GrTransformRotate(GR_TRANSFORM_WORLD, marker.angle, &axis);
    // The model must take the matrix before the pop, which discards it.
    GrModelSetTransform(marker.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    const uint32_t color = White(MarkerAlpha());
    GrModelSetColor(marker.model, &color);
    PushTransforms();
    GrModelSetFrustum(marker.model);
    GrDeviceRenderModels(m_device, 1, &marker.model, 0);
    PopTransforms();
}
