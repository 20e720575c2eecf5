// The terrain's sample data: paged height and byte grids with their border
// pages, per-chunk height bounds, tile tables, the two-bit map and the
// per-chunk shadow codes.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"

namespace {

// Lays the grid out as one zeroed block with a page pointer per chunk, plus an extra column and
// row of pages for the samples at x = dims.x and y = dims.y.
template <class T>
void GridInit(TrnPagedGrid<T>* grid, Coord2u dims) {
    uint32_t chunksX = dims.x / CHUNK_SIZE, chunksY = dims.y / CHUNK_SIZE;
    grid->dims = dims;
    grid->pageWidth = chunksX + 1;
    grid->pageHeight = chunksY + 1;
    // The right border pages share blocks 32 to a block, each using its own
    // column; the bottom row (corner last) packs its first rows 32 to a block.
    uint32_t rightBlocks = (chunksY + 31) / 32;
    // The corner page belongs to the bottom row, hence the chunksX + 1. With 64 by 40 chunks the
    // right border takes 2 blocks and the bottom, with 65 pages, takes 3.
    uint32_t bottomBlocks = (chunksX + 1 + 31) / 32;
    size_t fullPages = (size_t)chunksX * chunksY;
    size_t blocks = fullPages + rightBlocks + bottomBlocks;
    grid->block = (T*)MEMALLOC(blocks * CHUNK_SAMPLES * sizeof(T), MEM_FLAG_ZERO);
    grid->pages.SetCount(grid->pageWidth * grid->pageHeight);
    for (uint32_t j = 0; j < chunksY; ++j)
        for (uint32_t i = 0; i < chunksX; ++i)
            grid->pages[j * grid->pageWidth + i] = grid->block + ((size_t)j * chunksX + i) * CHUNK_SAMPLES;
    T* spare = grid->block + fullPages * CHUNK_SAMPLES;
    // The page pointer is shifted by a column so that the page's column 0 falls on a column of its
    // own: j = 33 uses column 1 of the second block. The other columns belong to other pages and
    // must not be written through this one.
    for (uint32_t j = 0; j < chunksY; ++j)
        grid->pages[j * grid->pageWidth + chunksX] = spare + (size_t)(j / 32) * CHUNK_SAMPLES + (j % 32);
    T* bottom = spare + (size_t)rightBlocks * CHUNK_SAMPLES;
    // Here the shift is by rows, so just row 0 of a bottom page is its own.
    for (uint32_t k = 0; k <= chunksX; ++k)
        grid->pages[chunksY * grid->pageWidth + k] = bottom + (size_t)(k / 32) * CHUNK_SAMPLES + (k % 32) * 32;
}

template <class T>
void GridDestroy(TrnPagedGrid<T>* grid) {
    // The pages point into this one block and are not freed singly.
    MemFree(grid->block);
    grid->block = nullptr;
    grid->pages.Destroy();
    grid->dims = {};
}

// Repeats the last column and row of real samples into the border, so that code reading one sample
// past a chunk's end needs no special case.
template <class T>
void GridFillBorders(TrnPagedGrid<T>* grid) {
    uint32_t w = grid->dims.x, h = grid->dims.y;
    // Without samples, w - 1 and h - 1 would wrap around.
    if (!w || !h)
        return;
    for (uint32_t r = 0; r < h; ++r)
        grid->At(w, r) = grid->At(w - 1, r);
    // Runs after the right column and includes c = w, so the corner takes the value just written
    // at (w, h - 1).
    for (uint32_t c = 0; c <= w; ++c)
        grid->At(c, h) = grid->At(c, h - 1);
}

// Reads a grid stored chunk by chunk, without border samples. On success the cursor moves past the
// data; when too few bytes remain, the result is 0 and neither cursor nor grid has changed.
template <class T>
uint32_t GridRead(TrnPagedGrid<T>* grid, const uint8_t** cursor, const uint8_t* end) {
    uint32_t chunksX = grid->dims.x / CHUNK_SIZE, chunksY = grid->dims.y / CHUNK_SIZE;
    uint64_t bytes = (uint64_t)grid->dims.x * grid->dims.y * sizeof(T);
    if ((uint64_t)(end - *cursor) < bytes)
        return 0;
    const uint8_t* p = *cursor;
    for (uint32_t j = 0; j < chunksY; ++j) {
        for (uint32_t i = 0; i < chunksX; ++i) {
            T* page = grid->pages[j * grid->pageWidth + i];
            if constexpr (sizeof(T) == 1) {
                std::memcpy(page, p, CHUNK_SAMPLES);
            } else {
                // Larger samples pass through ByteLoadU32 and are copied as bits, so a float
                // arrives with no numeric conversion.
                for (uint32_t s = 0; s < CHUNK_SAMPLES; ++s) {
                    uint32_t bits = ByteLoadU32(p + 4 * s);
                    std::memcpy(page + s, &bits, 4);
                }
            }
            p += CHUNK_SAMPLES * sizeof(T);
        }
    }
    *cursor = p;
    // The stored data has no border, so it is derived again from the new samples.
    GridFillBorders(grid);
    return 1;
}

}  // namespace

// Sizes the stores for a terrain of whole chunks. Heights, bounds and bits start at zero, and the
// tile tables stay empty until they are set.
void TrnMapInit(TerrainMapMgr* mgr, Coord2u dims) {
    ASSERT(dims.x && dims.y && !(dims.x % CHUNK_SIZE) && !(dims.y % CHUNK_SIZE));
    mgr->dims = dims;
    GridInit(&mgr->heights, dims);
    GridInit(&mgr->tileIds, dims);
    GridInit(&mgr->intensity, dims);
    uint32_t chunks = (dims.x / CHUNK_SIZE) * (dims.y / CHUNK_SIZE);
    mgr->bounds.SetCount(chunks);
    mgr->bounds.ZeroRange(0, chunks);
    mgr->surfaceClasses.Clear();
    mgr->tileTypes.Clear();

    TrnShadowStore& store = mgr->shadows;
    store.grid = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    store.cellBits.SetCount(chunks * TRN_SHADOW_CELL_BYTES);
    store.cellBits.ZeroRange(0, store.cellBits.Count());
    store.m_shadowData.Clear();
    store.entries.SetCount(chunks);
    // The cell pointers reach into cellBits, so that array must have its final size before they
    // are taken.
    for (uint32_t c = 0; c < chunks; ++c)
        store.entries[c] = {0, nullptr, store.cellBits.Ptr() + c * TRN_SHADOW_CELL_BYTES};

    mgr->twoBit.dims = dims;
    // Four samples to a byte: 64 by 64 samples take 1024 bytes.
    uint32_t twoBitBytes = (uint32_t)((uint64_t)dims.x * dims.y / 4);
    mgr->twoBit.bytes.SetCount(twoBitBytes);
    mgr->twoBit.bytes.ZeroRange(0, twoBitBytes);
}

void TrnMapDestroy(TerrainMapMgr* mgr) {
    GridDestroy(&mgr->heights);
    GridDestroy(&mgr->tileIds);
    GridDestroy(&mgr->intensity);
    mgr->bounds.Destroy();
    mgr->surfaceClasses.Destroy();
    mgr->tileTypes.Destroy();
    mgr->shadows.entries.Destroy();
    mgr->shadows.cellBits.Destroy();
    mgr->shadows.m_shadowData.Destroy();
    mgr->twoBit.bytes.Destroy();
    mgr->dims = {};
}

// Gives every chunk an empty shadow. The entries share one code pointer, so the code must not be
// changed in place for a single chunk.
void TrnMapResetShadows(TerrainMapMgr* mgr) {
    TrnShadowStore& store = mgr->shadows;
    // One code of a blank image serves every chunk.
    uint8_t* blank = (uint8_t*)MEMALLOC(TRN_SHADOW_IMAGE_BYTES, MEM_FLAG_ZERO);
    uint8_t* code = (uint8_t*)MEMALLOC(TRN_SHADOW_IMAGE_BYTES, 0);
    uint32_t bytes =
        TrnShadowEncode(blank, TRN_SHADOW_SIDE, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_SIDE, code, TRN_SHADOW_IMAGE_BYTES);
    ASSERTMSG(bytes && bytes <= TRN_SHADOW_IMAGE_BYTES, "result");
    store.m_shadowData.Assign(code, bytes);
    MemFree(code);
    MemFree(blank);
    store.cellBits.ZeroRange(0, store.cellBits.Count());
    // The pointers are taken after Assign, which may have moved the array.
    for (uint32_t c = 0; c < store.entries.Count(); ++c)
        store.entries[c] = {bytes, store.m_shadowData.Ptr(), store.cellBits.Ptr() + c * TRN_SHADOW_CELL_BYTES};
}

// Each record is a 4-byte length, the code and the cell bits. A short input returns 0 from the
// first pass, with the store and the cursor still as they were.
uint32_t TrnMapReadShadows(TrnShadowStore* store, const uint8_t** cursor, const uint8_t* end) {
    uint32_t chunks = store->entries.Count();
    ASSERT(store->cellBits.Count() == chunks * TRN_SHADOW_CELL_BYTES);
    // Measure first: every entry must lie within the range before anything
    // is copied.
    const uint8_t* p = *cursor;
    uint64_t codeBytes = 0;
    for (uint32_t c = 0; c < chunks; ++c) {
        if (end - p < 4)
            return 0;
        uint32_t length = ByteLoadU32(p);
        p += 4;
        // Added in 64 bits, so a length close to the 32-bit limit cannot wrap and pass the test.
        if ((uint64_t)(end - p) < (uint64_t)length + TRN_SHADOW_CELL_BYTES)
            return 0;
        p += length + TRN_SHADOW_CELL_BYTES;
        codeBytes += length;
    }
    // Resized once before the copy, because the entries keep pointers into this array.
    store->m_shadowData.SetCount((uint32_t)codeBytes);
    p = *cursor;
    uint8_t* code = store->m_shadowData.Ptr();
    for (uint32_t c = 0; c < chunks; ++c) {
        uint32_t length = ByteLoadU32(p);
        p += 4;
        TrnShadowEntry& entry = store->entries[c];
        entry.codeLength = length;
        // A chunk without a code gets a null pointer, and TrnMapDecodeShadow goes by the length.
        entry.code = length ? code : nullptr;
        entry.cells = store->cellBits.Ptr() + c * TRN_SHADOW_CELL_BYTES;
        if (length)
            std::memcpy(code, p, length);
        code += length;
        p += length;
        std::memcpy(entry.cells, p, TRN_SHADOW_CELL_BYTES);
        p += TRN_SHADOW_CELL_BYTES;
    }
    *cursor = p;
    return 1;
}

// Writes the layout TrnMapReadShadows expects. A code shared by many entries is written once per
// entry, so reading it back gives each chunk its own copy.
uint32_t TrnMapWriteShadows(const TrnShadowStore* store, TArray<uint8_t>* output) {
    for (const TrnShadowEntry& entry : store->entries) {
        uint8_t length[4];
        ByteStoreU32(length, entry.codeLength);
        output->Append(length, 4);
        if (entry.codeLength)
            output->Append(entry.code, entry.codeLength);
        output->Append(entry.cells, TRN_SHADOW_CELL_BYTES);
    }
    return 1;
}

uint32_t TrnMapDecodeShadow(const TrnShadowStore* store, Coord2u chunk, uint8_t* image) {
    ASSERT(chunk.x < store->grid.x && chunk.y < store->grid.y);
    const TrnShadowEntry& entry = store->entries[chunk.y * store->grid.x + chunk.x];
    // No code is stored for this chunk; the result is 0 and the image is left untouched.
    if (!entry.codeLength)
        return 0;
    return TrnShadowDecode(entry.code, entry.codeLength, image, TRN_SHADOW_SIDE, TRN_SHADOW_ROW_BYTES,
                           TRN_SHADOW_SIDE);
}

uint32_t TrnMapReadHeights(TrnPagedGrid<float>* grid, const uint8_t** cursor, const uint8_t* end) {
    return GridRead(grid, cursor, end);
}

uint32_t TrnMapReadBytes(TrnPagedGrid<uint8_t>* grid, const uint8_t** cursor, const uint8_t* end) {
    return GridRead(grid, cursor, end);
}

void TrnMapFillBorders(TrnPagedGrid<float>* grid) {
    GridFillBorders(grid);
}

void TrnMapFillBorders(TrnPagedGrid<uint8_t>* grid) {
    GridFillBorders(grid);
}

// Finds the lowest and highest sample of each chunk in the rectangle, whose x1 and y1 are
// exclusive. The borders must be filled first, as the chunks at the right and bottom edges read
// them.
void TrnMapComputeBounds(TerrainMapMgr* mgr, const TrnGridRect& chunkRect) {
    uint32_t gridX = mgr->dims.x / CHUNK_SIZE, gridY = mgr->dims.y / CHUNK_SIZE;
    ASSERT(chunkRect.x1 <= gridX && chunkRect.y1 <= gridY);
    for (uint32_t cy = chunkRect.y0; cy < chunkRect.y1; ++cy) {
        for (uint32_t cx = chunkRect.x0; cx < chunkRect.x1; ++cx) {
            float lo = std::numeric_limits<float>::infinity();
            float hi = -std::numeric_limits<float>::infinity();
            // The end is inclusive: a chunk's surface reaches the first row and column of the next
            // one. A changed height on such a line therefore affects the bounds of the chunks on
            // both sides.
            for (uint32_t r = cy * CHUNK_SIZE; r <= cy * CHUNK_SIZE + CHUNK_SIZE; ++r) {
                for (uint32_t c = cx * CHUNK_SIZE; c <= cx * CHUNK_SIZE + CHUNK_SIZE; ++c) {
                    float h = mgr->heights.At(c, r);
                    lo = h < lo ? h : lo;
                    hi = h > hi ? h : hi;
                }
            }
            mgr->bounds[cy * gridX + cx] = {lo, hi};
        }
    }
}

void TrnMapComputeAllBounds(TerrainMapMgr* mgr) {
    TrnMapComputeBounds(mgr, {0, 0, mgr->dims.x / CHUNK_SIZE, mgr->dims.y / CHUNK_SIZE});
}

// Chunk rows count downward from the map's upper y edge, so row 0 has its high y at mapRect.y1.
// The z range comes from the stored bounds and is as current as the last TrnMapComputeBounds.
void TrnMapGetChunkBox(const TerrainMapMgr* mgr, const MathRect& mapRect, Coord2u chunk, Coord3f* lo, Coord3f* hi) {
    uint32_t gridX = mgr->dims.x / CHUNK_SIZE;
    ASSERT(chunk.x < gridX && chunk.y < mgr->dims.y / CHUNK_SIZE);
    const TrnHeightBounds& b = mgr->bounds[chunk.y * gridX + chunk.x];
    *lo = {mapRect.x0 + CHUNK_EXTENT * chunk.x, mapRect.y1 - CHUNK_EXTENT * (chunk.y + 1), b.min};
    *hi = {mapRect.x0 + CHUNK_EXTENT * (chunk.x + 1), mapRect.y1 - CHUNK_EXTENT * chunk.y, b.max};
}

uint32_t TrnMapReadTwoBit(TrnTwoBitMap* map, const uint8_t** cursor, const uint8_t* end) {
    uint64_t bytes = (uint64_t)map->dims.x * map->dims.y / 4;
    if ((uint64_t)(end - *cursor) < bytes)
        return 0;
    // The input holds 32 rows of 8 bytes per chunk, while the map is stored in rows across the
    // whole terrain. With 64 samples across, a row has 16 bytes, and row 3 of chunk (1, 0) goes to
    // byte 3 * 16 + 8 = 56.
    uint32_t rowBytes = map->dims.x / 4;
    const uint8_t* p = *cursor;
    for (uint32_t cy = 0; cy < map->dims.y / CHUNK_SIZE; ++cy)
        for (uint32_t cx = 0; cx < map->dims.x / CHUNK_SIZE; ++cx)
            for (uint32_t r = 0; r < CHUNK_SIZE; ++r, p += 8)
                std::memcpy(map->bytes.Ptr() + (size_t)(cy * CHUNK_SIZE + r) * rowBytes + cx * 8, p, 8);
    *cursor = p;
    return 1;
}

void TrnMapSetSurfaceClasses(TerrainMapMgr* mgr, uint32_t count, const uint8_t* values) {
    mgr->surfaceClasses.SetCount(count);
    // The top bit of the input byte is dropped: 0x85 is stored as 5.
    for (uint32_t i = 0; i < count; ++i)
        mgr->surfaceClasses[i] = values[i] & 0x7F;
}

void TrnMapSetTileTypes(TerrainMapMgr* mgr, uint32_t count, const uint8_t* bytes) {
    mgr->tileTypes.Assign(bytes, count);
}

// A tile id indexes both tables, so the shorter one sets the limit. With either table empty, any
// sample makes the check fail.
uint32_t TrnMapCheckTileIds(const TerrainMapMgr* mgr) {
    uint32_t limit = mgr->tileTypes.Count();
    if (mgr->surfaceClasses.Count() < limit)
        limit = mgr->surfaceClasses.Count();
    for (uint32_t r = 0; r < mgr->dims.y; ++r)
        for (uint32_t c = 0; c < mgr->dims.x; ++c)
            if (mgr->tileIds.At(c, r) >= limit)
                return 0;
    return 1;
}

void TrnMapExportHeights(const TerrainMapMgr* mgr, Coord2u* outDims, TArray<float>* out) {
    *outDims = mgr->dims;
    // Exports the real samples row by row, without the border column and row.
    out->SetCount(mgr->dims.x * mgr->dims.y);
    for (uint32_t r = 0; r < mgr->dims.y; ++r)
        for (uint32_t c = 0; c < mgr->dims.x; ++c)
            (*out)[r * mgr->dims.x + c] = mgr->heights.At(c, r);
}

// Looks up the tile at the sample and then that tile's class. The assertions hold for maps that
// pass TrnMapCheckTileIds.
uint32_t TrnMapGetSurfaceClass(const TerrainInstance* terrain, Coord2u sample) {
    ASSERTMSG(terrain, "terrain");
    ASSERT(sample.x < terrain->dims.x && sample.y < terrain->dims.y);
    uint32_t tileId = terrain->mapMgr.tileIds.At(sample.x, sample.y);
    ASSERTMSG(tileId < terrain->mapMgr.GetTileCount(), "tileId < terrain->mapMgr.GetTileCount()");
    ASSERT(tileId < terrain->mapMgr.surfaceClasses.Count());
    return terrain->mapMgr.surfaceClasses[tileId];
}

// The table stays owned by the map, so the pointer must be fetched again after the classes are set
// anew.
const uint32_t* TrnMapGetSurfaceClassTable(const TerrainInstance* terrain, uint32_t* count) {
    ASSERTMSG(terrain, "terrain");
    ASSERTMSG(count, "count");
    *count = terrain->mapMgr.GetTileCount();
    return terrain->mapMgr.surfaceClasses.Ptr();
}

// Visits a rectangle of samples row by row. x1 and y1 are exclusive and may be one past the grid's
// size, which takes in the border column and row.
template <class T>
TrnMapGridIter<T>::TrnMapGridIter(const TrnPagedGrid<T>* grid, const TrnGridRect& rect)
    : m_grid(grid), m_rect(rect), m_x(rect.x0), m_y(rect.y0) {
    ASSERTMSG(rect.x1 <= grid->dims.x + 1, "rect.x1 <= terrain->dims.x + 1");
    ASSERTMSG(rect.y1 <= grid->dims.y + 1, "rect.y1 <= terrain->dims.y + 1");
    ASSERTMSG(rect.x0 <= rect.x1, "rect.x0 <= rect.x1");
    ASSERTMSG(rect.y0 <= rect.y1, "rect.y0 <= rect.y1");
}

template <class T>
void TrnMapGridIter<T>::Next() {
    // After the last sample of a row comes the first of the next: {0, 0, 2, 2} gives (0, 0), (1,
    // 0), (0, 1), (1, 1). Past the end of a non-empty rectangle, m_y equals y1.
    if (++m_x >= m_rect.x1) {
        m_x = m_rect.x0;
        ++m_y;
    }
}

// The members are defined in this source file, so the two sample types in use are instantiated
// here for callers elsewhere.
template class TrnMapGridIter<float>;
template class TrnMapGridIter<uint8_t>;

// The iterator keeps a pointer to the terrain's grid and must not outlive it.
TrnMapGridIter<float> TrnMapIterBegin(const TerrainInstance* terrain, const TrnGridRect& rect) {
    ASSERTMSG(terrain, "terrain");
    return TrnMapGridIter<float>(&terrain->mapMgr.heights, rect);
}

TrnMapGridIter<uint8_t> TrnMapTileIterBegin(const TerrainInstance* terrain, const TrnGridRect& rect) {
    ASSERTMSG(terrain, "terrain");
    return TrnMapGridIter<uint8_t>(&terrain->mapMgr.tileIds, rect);
}
