// Reading the Bloated terrain chunk into a new terrain: a raw prefix, then
// tagged records {u8 tag, u32 length, bytes} in a fixed order.
#include <cmath>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnint.h"
#include "engine/map/terrain/trntiletex.h"

namespace {

struct ImportContext {
    MathRect mapRect;
    uint32_t loadFlags;
    TerrainInstance* terrain;
};

// One record: its bytes lie in [data, data + length) within the chunk.
struct Record {
    const uint8_t* data;
    uint32_t length;
};

// Reads the header of a record of `tag`; the cursor moves past the whole
// record. 0 for another tag or a record running past the end.
uint32_t ReadRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag, Record* record) {
    const uint8_t* p = *cursor;
    if (end - p < 5 || p[0] != tag)
        return 0;
    uint32_t length = ByteLoadU32(p + 1);
    p += 5;
    if ((uint64_t)(end - p) < length)
        return 0;
    record->data = p;
    record->length = length;
    *cursor = p + length;
    return 1;
}

uint64_t Samples(const ImportContext* ctx) {
    return (uint64_t)ctx->terrain->dims.x * ctx->terrain->dims.y;
}

uint32_t ReadPrefix(const uint8_t** cursor, const uint8_t* end, ImportContext*) {
    if (end - *cursor < 8)
        return 0;
    uint32_t magic = ByteLoadU32(*cursor), version = ByteLoadU32(*cursor + 4);
    *cursor += 8;
    return magic == TRN_DATA_MAGIC && version == TRN_DATA_VERSION;
}

uint32_t ReadHeader(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 0, &rec) || rec.length < 26)
        return 0;
    ByteReader in(rec.data, rec.length);
    Coord2u dims = {in.U32(), in.U32()};
    float viewRadius = in.F32();
    float elevation = in.F32();
    uint16_t colour = in.U16();
    float ambient = in.F32();
    float diffuse = in.F32();
    // A zero side describes no chunk at all.
    if (!dims.x || !dims.y || dims.x % CHUNK_SIZE || dims.y % CHUNK_SIZE)
        return 0;
    if ((uint64_t)dims.x * dims.y > TRN_IMPORT_MAX_SAMPLES)
        return 0;
    // A stored chunk may not match its map: the queries walk cells up to the
    // map rectangle's far edges, so the samples must reach them.
    if (!((float)dims.x * XY_DIST >= ctx->mapRect.x1 - ctx->mapRect.x0) ||
        !((float)dims.y * XY_DIST >= ctx->mapRect.y1 - ctx->mapRect.y0)) {
        LogMsg(LOG_ERROR, "Terrain: %u x %u samples do not cover the map rectangle.", dims.x, dims.y);
        return 0;
    }
    if (!(viewRadius >= 0.0f) || !std::isfinite(viewRadius))
        return 0;
    if (!(elevation >= 0.0f && elevation <= 1.5707964f))
        return 0;
    // The sample records must fit what remains before the grids are made:
    // a short chunk claiming a large terrain costs nothing.
    uint64_t samples = (uint64_t)dims.x * dims.y;
    if ((uint64_t)(end - *cursor) < samples * 6 + samples / 4)
        return 0;
    TerrainInstance* terrain = TrnAllocate(dims, ctx->mapRect, ctx->loadFlags);
    ctx->terrain = terrain;
    TrnSetViewRadius(&terrain->update, viewRadius);
    TrnTexSetAmbient(terrain, ambient >= 0.01f ? ambient : 0.01f);
    TrnTexSetSunElevation(terrain, elevation);
    TrnTexSetColour565(terrain, colour);
    TrnTexSetDiffuse(terrain, diffuse >= 0.01f ? diffuse : 0.01f);
    return 1;
}

uint32_t ReadHeights(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 1, &rec) || rec.length < 4 * Samples(ctx))
        return 0;
    const uint8_t* p = rec.data;
    if (!TrnMapReadHeights(&ctx->terrain->mapMgr.heights, &p, rec.data + rec.length))
        return 0;
    TrnMapComputeAllBounds(&ctx->terrain->mapMgr);
    return 1;
}

uint32_t ReadTileIds(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 2, &rec))
        return 0;
    const uint8_t* p = rec.data;
    return TrnMapReadBytes(&ctx->terrain->mapMgr.tileIds, &p, rec.data + rec.length);
}

uint32_t ReadTileTypes(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 4, &rec) || rec.length < 1 || rec.length < 1u + rec.data[0])
        return 0;
    TrnMapSetTileTypes(&ctx->terrain->mapMgr, rec.data[0], rec.data + 1);
    return 1;
}

uint32_t ReadSurfaceClasses(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 5, &rec) || rec.length < 1 || rec.length < 1u + rec.data[0])
        return 0;
    TrnMapSetSurfaceClasses(&ctx->terrain->mapMgr, rec.data[0], rec.data + 1);
    return 1;
}

uint32_t ReadTwoBit(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 3, &rec))
        return 0;
    const uint8_t* p = rec.data;
    return TrnMapReadTwoBit(&ctx->terrain->mapMgr.twoBit, &p, rec.data + rec.length);
}

uint32_t ReadIntensity(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 9, &rec))
        return 0;
    const uint8_t* p = rec.data;
    return TrnMapReadBytes(&ctx->terrain->mapMgr.intensity, &p, rec.data + rec.length);
}

uint32_t ReadShadow(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    Record rec;
    if (!ReadRecord(cursor, end, 7, &rec))
        return 0;
    const uint8_t* p = rec.data;
    return TrnMapReadShadows(&ctx->terrain->mapMgr.shadows, &p, rec.data + rec.length);
}

uint32_t ReadShiny(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    if (end - *cursor < 1 || **cursor != 3)
        return 1;
    Record rec;
    if (!ReadRecord(cursor, end, 3, &rec) || rec.length < 17)
        return 0;
    ByteReader in(rec.data + 1, 16);
    float normalScale = in.F32(), height = in.F32(), scale = in.F32(), strength = in.F32();
    TrnShinyParams params = {normalScale, height, scale, strength};
    TrnTexSetShiny(ctx->terrain, params, nullptr);
    return 1;
}

uint32_t ReadEnd(const uint8_t** cursor, const uint8_t* end, ImportContext*) {
    Record rec;
    return ReadRecord(cursor, end, 255, &rec);
}

struct Reader {
    uint32_t (*read)(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx);
    float share;
    const char* name;
};

const Reader kReaders[] = {
    {ReadPrefix, 0.04f, "prefix"},        {ReadHeader, 0.10f, "header"},
    {ReadHeights, 0.10f, "heights"},      {ReadTileIds, 0.10f, "tile ids"},
    {ReadTileTypes, 0.10f, "tile types"}, {ReadSurfaceClasses, 0.10f, "surface classes"},
    {ReadTwoBit, 0.10f, "two-bit map"},   {ReadIntensity, 0.12f, "intensity"},
    {ReadShadow, 0.12f, "shadow"},        {ReadShiny, 0.04f, "shiny parameters"},
    {ReadEnd, 0.12f, "end marker"},
};

void ApplyDependencies(TerrainInstance* terrain, const char16_t* deps) {
    const char16_t* name = deps;
    if ((terrain->loadFlags & TRN_LOAD_SHINY_TEXTURE) && *name) {
        TrnTexSetShiny(terrain, terrain->textureMgr.shiny, name);
        while (*name)
            ++name;
        ++name;
    }
    TArray<const char16_t*> names;
    while (*name) {
        // Tile files are opened for writing (a plain image is rewritten as a
        // tile file), so a map names archive files only: a disk path from a
        // downloaded map could otherwise rewrite any file the player owns.
        if (ExtractArchiveFileId(name, nullptr)) {
            names.Add(name);
        } else {
            LogMsg(LOG_WARNING, "Terrain: tile texture %u is not an archive file, solid texture used", names.Count());
            names.Add(u"");
        }
        while (*name)
            ++name;
        ++name;
    }
    TrnTexSetTileTextures(terrain, names.Ptr(), names.Count());
}

}  // namespace

TerrainInstance* TrnImport(const MathRect& mapRect, uint32_t loadFlags, uint32_t bloatDataLength,
                           const void* bloatData, const char16_t* deps, const TrnProgress* progress) {
    ASSERTMSG(bloatDataLength, "bloatDataLength");
    ASSERTMSG(bloatData, "bloatData");
    ASSERTMSG(deps, "deps");
    ASSERTMSG(progress, "progress");
    ImportContext ctx = {mapRect, loadFlags, nullptr};
    const uint8_t* cursor = (const uint8_t*)bloatData;
    const uint8_t* end = cursor + bloatDataLength;
    bool ok = true;
    for (const Reader& reader : kReaders) {
        if (progress->push)
            progress->push(progress->user, reader.share);
        // Only the prefix and the header run before the terrain exists.
        ok = (ctx.terrain || reader.read == ReadPrefix || reader.read == ReadHeader) &&
             reader.read(&cursor, end, &ctx);
        if (progress->pop)
            progress->pop(progress->user);
        if (!ok) {
            LogMsg(LOG_ERROR, "Terrain: bad %s record.", reader.name);
            break;
        }
    }
    // Every tile id must name an entry of the tile tables.
    if (ok && !TrnMapCheckTileIds(&ctx.terrain->mapMgr)) {
        LogMsg(LOG_ERROR, "Terrain: tile id beyond the %u tiles.", ctx.terrain->mapMgr.GetTileCount());
        ok = false;
    }
    // The tile atlas has room for MAP_TILE_MAX_COUNT tiles beside its clear one.
    if (ok && TrnTileNameCount(deps, loadFlags & TRN_LOAD_SHINY_TEXTURE) > MAP_TILE_MAX_COUNT) {
        LogMsg(LOG_ERROR, "Terrain: more than %u tile textures.", MAP_TILE_MAX_COUNT);
        ok = false;
    }
    if (!ok) {
        if (ctx.terrain)
            TrnDestroy(ctx.terrain);
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
        return nullptr;
    }
    ApplyDependencies(ctx.terrain, deps);
    LogMsg(LOG_NOTE, "Terrain: %u x %u samples, %u tiles.", ctx.terrain->dims.x, ctx.terrain->dims.y,
           ctx.terrain->mapMgr.GetTileCount());
    return ctx.terrain;
}
