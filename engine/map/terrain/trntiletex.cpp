// Terrain tile textures and their files.
#include "engine/map/terrain/trntiletex.h"

#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/filedisplay.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

// Turns tile image files into records holding a hi-res image, a lo-res image of composed pieces
// and one sample colour, and gathers them into a tile set with an atlas. TrnTileSetLoadList
// resolves names to existing or new records; new ones pass through TrnTileTextureLoad and
// TrnTileTextureLoadBytes to ReadTileFile. A plain image is first converted by BloatPlainImage,
// whose output is the hi-res image, a RIFF container with the lo-res image and colour, then a
// trailer giving the container's offset. Content that cannot be used leaves a solid white record,
// so callers still get something to draw. The set's name table owns the records, while its list
// only refers to them.
const uint16_t g_trnTileMaskPatterns[16][2] = {
    {0x8000, 0},      {0x8003, 0xFFFF}, {1, 0xFFFF},      {0x8000, 0xFFFF}, {0x8001, 0xFFFF}, {2, 0xFFFF},
    {0x8001, 1},      {2, 1},           {3, 0xFFFF},      {0x8003, 3},      {0x8002, 0xFFFF}, {0x8000, 3},
    {0, 0xFFFF},      {0, 0x8003},      {0, 1},           {0x8002, 2},
};

namespace {

constexpr uint32_t DXT_BLOCK = 16;

uint32_t LevelBytes(uint32_t side, uint32_t level) {
    // DXT3 stores 4 x 4 texels in 16 bytes, and a level smaller than a block still takes one. Side
    // 256 gives 64 x 64 blocks, or 65536 bytes, at level 0; at level 7 its 2 texels give 0 blocks,
    // raised to 1, so 16 bytes.
    uint32_t blocks = (side >> level) / 4;
    blocks = blocks ? blocks : 1;
    return blocks * blocks * DXT_BLOCK;
}

void FillBlocks(uint8_t** bits, uint32_t side, uint32_t levels, const uint8_t block[DXT_BLOCK]) {
    for (uint32_t lv = 0; lv < levels; ++lv)
        for (uint32_t off = 0; off < LevelBytes(side, lv); off += DXT_BLOCK)
            std::memcpy(bits[lv] + off, block, DXT_BLOCK);
}

uint8_t** AllocDxt3(uint32_t side, uint32_t levels) {
    Coord2u dims = {side, side};
    return GrImageAlloc(GR_FMT_DXT3, &dims, levels, nullptr);
}

void FreeBits(uint8_t*** bits) {
    if (*bits)
        GrImageFree(*bits);
    *bits = nullptr;
}

// A decoded image, freed with the holder unless taken.
struct Decoded {
    // Decode overwrites this pointer without freeing it, so a holder is meant for one decode.
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims = {};
    ~Decoded() { FreeBits(&bits); }
    bool Decode(uint32_t bytes, const void* data) {
        return GrImageDecode(bytes, data, &bits, nullptr, &format, &dims, &levels) && bits;
    }
    bool Is(uint32_t side, uint32_t minLevels) const {
        return format == GR_FMT_DXT3 && dims.x == side && dims.y == side && levels >= minLevels;
    }
    // Passes ownership to the caller; the cleared pointer leaves the destructor nothing to free.
    uint8_t** Take() {
        uint8_t** b = bits;
        bits = nullptr;
        return b;
    }
};

struct RiffHolder {
    HRiff riff;
    // Closes the container on each way out of the scope, including the early returns in
    // ReadTileFile.
    ~RiffHolder() {
        if (riff)
            HandleClose(riff);
    }
};

// 1 read, 0 a tile file that does not read, -1 not a tile file.
int ReadTileFile(TrnTileTexture* record, const uint8_t* data, uint32_t bytes) {
    if (bytes < TRN_TILE_TRAILER_BYTES)
        return -1;
    ByteReader trailer(data + bytes - TRN_TILE_TRAILER_BYTES, TRN_TILE_TRAILER_BYTES);
    // The three reads advance one reader, so their order is the file's order: container offset, a
    // zero, then the tag.
    uint32_t offset = trailer.U32(), zero = trailer.U32(), tag = trailer.U32();
    if (tag != TRN_TILE_FILE_TAG || zero != 0)
        return -1;
    uint32_t body = bytes - TRN_TILE_TRAILER_BYTES;
    // A trailer whose container would not fit is no trailer of ours.
    if (offset > body || body - offset < RIFF_HEADER_BYTES)
        return -1;
    RiffHolder container = {RiffOpenMemory(RIFF_OPEN_IN_PLACE, body - offset, data + offset)};
    if (!container.riff)
        return 0;
    uint32_t loBytes = 0, colourBytes = 0;
    const void* lo = RiffChunkLock(container.riff, TRN_TILE_CHUNK_LORES, &loBytes);
    Decoded loRes;
    // Decoding has to happen before the chunk is unlocked below; the decoded image is held
    // separately in loRes.
    bool loOk = lo && loRes.Decode(loBytes, lo) && loRes.Is(LTILE_TEXEL_CX, TILE_LEVELS);
    if (lo)
        RiffChunkUnlock(container.riff, TRN_TILE_CHUNK_LORES);
    const void* colour = RiffChunkLock(container.riff, TRN_TILE_CHUNK_COLOUR, &colourBytes);
    uint16_t sample = colour && colourBytes == 2 ? ByteLoadU16(colour) : 0;
    if (colour)
        RiffChunkUnlock(container.riff, TRN_TILE_CHUNK_COLOUR);
    // From here on a bad part gives 0, not -1: the trailer marked this as a tile file, so the
    // loader gives up instead of converting it as a plain image.
    if (!loOk || colourBytes != 2)
        return 0;
    Decoded hiRes;
    // The hi-res image is the bytes before the container, which is why the offset doubles as its
    // length.
    if (!hiRes.Decode(offset, data) || !hiRes.Is(HTILE_TEXEL_CX, HTILE_LEVELS))
        return 0;
    // The record changes only after both images and the colour have passed, so a failed read
    // leaves its previous contents in place.
    FreeBits(&record->loRes);
    FreeBits(&record->hiRes);
    record->loRes = loRes.Take();
    record->hiRes = hiRes.Take();
    record->colour = sample;
    return 1;
}

// A plain 256 x 256 DXT3 image into the tile file form.
bool BloatPlainImage(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    Decoded image;
    if (!image.Decode(bytes, data) || !image.Is(HTILE_TEXEL_CX, 1))
        return false;
    uint8_t** hi = image.bits;
    uint8_t** full = nullptr;
    // A short mip chain is completed in a new allocation: the levels present are copied and the
    // rest generated from there. The hi pointer then refers to either image.bits or full, so
    // neither is freed through it.
    if (image.levels < HTILE_LEVELS) {
        full = AllocDxt3(HTILE_TEXEL_CX, HTILE_LEVELS);
        for (uint32_t lv = 0; lv < image.levels; ++lv)
            std::memcpy(full[lv], hi[lv], LevelBytes(HTILE_TEXEL_CX, lv));
        Coord2u dims = image.dims;
        GrImageGenerateMips(full, nullptr, GR_FMT_DXT3, &dims, image.levels, HTILE_LEVELS, 0.5f);
        hi = full;
    }
    Coord2u dims = image.dims;
    TArray<uint8_t> attx;
    bool ok = GrImageWriteMemory(&attx, u"attx", hi, nullptr, GR_FMT_DXT3, &dims, HTILE_LEVELS) && attx.Count();
    // The output is cleared only once the image has been encoded, so a failure leaves it as it
    // was.
    if (ok) {
        out->Clear();
        out->Append(attx.Ptr(), attx.Count());
        RiffHolder container = {RiffCreate(TRN_TILE_RIFF_TYPE)};
        TrnTileBuildLoRes(container.riff, hi);
        TrnTileColourSample(container.riff, hi);
        RiffSave(container.riff, out);
        uint8_t trailer[TRN_TILE_TRAILER_BYTES];
        // The encoded image's length is where the container begins. ReadTileFile uses the same
        // number as the container's offset and the image's size.
        ByteStoreU32(trailer, attx.Count());
        ByteStoreU32(trailer + 4, 0);
        ByteStoreU32(trailer + 8, TRN_TILE_FILE_TAG);
        out->Append(trailer, TRN_TILE_TRAILER_BYTES);
    }
    // Frees just the completed copy, if one was made; the decoded image belongs to its holder.
    FreeBits(&full);
    return ok;
}

// A DXT3 block turned by 180 degrees: texel t becomes texel 15 - t.
void TurnBlock(const uint8_t* src, uint8_t* dst) {
    uint64_t alpha = ByteLoadU64(src), turnedAlpha = 0;
    uint32_t indices = ByteLoadU32(src + 12), turnedIndices = 0;
    for (uint32_t t = 0; t < 16; ++t) {
        // Alpha takes 4 bits a texel and colour indices 2. Texel 0's alpha moves from bits 0-3 to
        // bits 60-63, and its index from bits 0-1 to bits 30-31.
        turnedAlpha |= ((alpha >> (4 * t)) & 15) << (4 * (15 - t));
        turnedIndices |= ((indices >> (2 * t)) & 3) << (2 * (15 - t));
    }
    ByteStoreU64(dst, turnedAlpha);
    // The two endpoint colours are copied unchanged, since turning the block moves its texels but
    // not its palette.
    std::memcpy(dst + 8, src + 8, 4);
    ByteStoreU32(dst + 12, turnedIndices);
}

// The returned string is the caller's to release with MemFree.
char16_t* DisplayName(const TrnTileTexture* record) {
    return FileGetDisplayName(record->name.Count() ? record->name.Ptr() : u"");
}

}  // namespace

uint32_t TrnTileBuildFile(uint32_t bytes, const void* data, TArray<uint8_t>* output) {
    // Null data gives 0 and leaves the output alone.
    return data && BloatPlainImage((const uint8_t*)data, bytes, output) ? 1 : 0;
}

// Returns the 5-6-5 colour of the block's first texel, by rebuilding the DXT3 palette in 8 bits a
// channel and looking up that texel's index.
uint16_t TrnTileBlockColour(const uint8_t* block) {
    uint16_t c[2] = {ByteLoadU16(block + 8), ByteLoadU16(block + 10)};
    uint32_t rgb[4][3];
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t r = c[k] >> 11, g = (c[k] >> 5) & 63, b = c[k] & 31;
        // Repeating the top bits at the bottom stretches the range fully: a 5-bit 31 becomes 248 |
        // 7 = 255, and a 6-bit 63 becomes 252 | 3 = 255.
        rgb[k][0] = r << 3 | r >> 2;
        rgb[k][1] = g << 2 | g >> 4;
        rgb[k][2] = b << 3 | b >> 2;
    }
    for (uint32_t ch = 0; ch < 3; ++ch) {
        // The two middle colours lie a third and two thirds of the way between the endpoints, and
        // the added 1 rounds to nearest. DXT3 uses four colours whatever the endpoint order, so
        // the endpoints need no comparison.
        rgb[2][ch] = (2 * rgb[0][ch] + rgb[1][ch] + 1) / 3;
        rgb[3][ch] = (rgb[0][ch] + 2 * rgb[1][ch] + 1) / 3;
    }
    // The low two bits of byte 12 are the index of texel 0.
    const uint32_t* v = rgb[block[12] & 3];
    // The small subtraction keeps rounding in range. For red 255 it gives (255 - 7 + 4) / 8 = 31;
    // without it, 259 / 8 = 32 would spill out of the 5-bit field. Green 255 gives (255 - 3 + 2) /
    // 4 = 63 in the same way.
    uint32_t r = (v[0] - v[0] / 32 + 4) / 8, g = (v[1] - v[1] / 64 + 2) / 4, b = (v[2] - v[2] / 32 + 4) / 8;
    return (uint16_t)(r << 11 | g << 5 | b);
}

void TrnTileColourSample(HRiff container, uint8_t* const* hiRes) {
    // The smallest hi-res level stands for the whole tile, so hiRes has to hold all HTILE_LEVELS
    // levels.
    uint16_t sample = TrnTileBlockColour(hiRes[HTILE_LEVELS - 1]);
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(container, TRN_TILE_CHUNK_COLOUR);
    uint8_t bytes[2];
    ByteStoreU16(bytes, sample);
    chunk->Append(bytes, 2);
    RiffChunkWriteEnd(container, TRN_TILE_CHUNK_COLOUR);
}

// Composes the lo-res pieces from quadrants of the hi-res 64 x 64 level and writes them to the
// container. The source is read from hiRes[2] on for TILE_LEVELS levels, so those have to exist.
void TrnTileBuildLoRes(HRiff container, uint8_t* const* hiRes, uint8_t*** loResOut) {
    // The hi-res 64 x 64 level with every 32 x 32 quadrant turned.
    const uint32_t side64 = HTILE_TEXEL_CX >> 2, blocks64 = side64 / 4;
    uint8_t** turned = AllocDxt3(side64, TILE_LEVELS);
    for (uint32_t by = 0; by < blocks64; ++by) {
        for (uint32_t bx = 0; bx < blocks64; ++bx) {
            // A quadrant is 8 x 8 blocks. The mask keeps a block in its own quadrant while its
            // place inside is mirrored: bx 1 goes to 6, and bx 9 goes to 14. TurnBlock then turns
            // the texels within the block, which completes the half turn.
            uint32_t tx = (bx & ~7u) + 7 - (bx & 7), ty = (by & ~7u) + 7 - (by & 7);
            TurnBlock(hiRes[2] + (by * blocks64 + bx) * DXT_BLOCK, turned[0] + (ty * blocks64 + tx) * DXT_BLOCK);
        }
    }
    Coord2u dims64 = {side64, side64};
    // The turned image gets its own smaller levels from the turned level 0, while unturned pieces
    // use the hi-res chain as it is.
    GrImageGenerateMips(turned, nullptr, GR_FMT_DXT3, &dims64, 1, TILE_LEVELS, 0.5f);

    // Compose the 16 pieces, then lay them out piece by piece.
    Coord2u dims128 = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
    uint8_t** composed = AllocDxt3(LTILE_TEXEL_CX, TILE_LEVELS);
    for (uint32_t m = 0; m < TILE_PIECES; ++m) {
        // Pieces sit four to a row, 32 texels apart, so piece 6 goes to (64, 32).
        Coord2u pos = {32 * (m % 4), 32 * (m / 4)};
        // The first pattern is copied and the second blended over it, so swapping the passes would
        // let the copy overwrite the blend.
        for (uint32_t k = 0; k < 2; ++k) {
            uint16_t pattern = g_trnTileMaskPatterns[m][k];
            if (pattern == TILE_PATTERN_NONE)
                continue;
            // Skipping two level pointers makes the 64 x 64 level the source's level 0, matching
            // dims64 in the call below.
            uint8_t* const* source = pattern & TILE_PATTERN_TURNED ? turned : hiRes + 2;
            // The low two bits pick the quadrant: bit 0 the column and bit 1 the row. A value of 3
            // gives the rectangle from (32, 32) to (64, 64).
            uint32_t p = pattern & 3;
            GrRect rect = {32 * (p & 1), 32 * (p >> 1), 32 * (p & 1) + 32,
                           32 * (p >> 1) + 32};
            GrImageBltRect(composed, nullptr, GR_FMT_DXT3, &pos, &dims128, source, nullptr, GR_FMT_DXT3, &rect,
                           &dims64, TILE_LEVELS, k ? GR_BLT_BLEND : 0);
        }
    }
    uint8_t** pieces = AllocDxt3(LTILE_TEXEL_CX, TILE_LEVELS);
    for (uint32_t lv = 0; lv < TILE_LEVELS; ++lv) {
        // Here n is a piece's width in blocks and row the composed image's. Both halve per level,
        // so n reaches 0 after four levels and TILE_LEVELS cannot usefully exceed 4.
        uint32_t n = 8 >> lv, row = 32 >> lv;
        // The source block is found by its row in the whole image: at level 0, piece 6 starts at
        // (1 * 8) * 32 + 2 * 8 = 272. The destination comes from TrnTilePieceBlock, so a change of
        // piece layout belongs there.
        for (uint32_t m = 0; m < TILE_PIECES; ++m)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                    std::memcpy(pieces[lv] + TrnTilePieceBlock(lv, m, x, y),
                                composed[lv] + (((m / 4) * n + y) * row + (m % 4) * n + x) * DXT_BLOCK, DXT_BLOCK);
    }
    TArray<uint8_t>* chunk = RiffChunkWriteBegin(container, TRN_TILE_CHUNK_LORES);
    GrImageWriteMemory(chunk, u"dds", pieces, nullptr, GR_FMT_DXT3, &dims128, TILE_LEVELS);
    RiffChunkWriteEnd(container, TRN_TILE_CHUNK_LORES);
    GrImageFree(turned);
    GrImageFree(composed);
    // With loResOut the caller receives the pieces and has to release them with GrImageFree.
    if (loResOut)
        *loResOut = pieces;
    else
        GrImageFree(pieces);
}

void TrnTileTextureSetSolidWhite(TrnTileTexture* record) {
    static constexpr uint8_t white[DXT_BLOCK] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The old images are released first, so this also works on a record that already holds some.
    FreeBits(&record->loRes);
    FreeBits(&record->hiRes);
    record->loRes = AllocDxt3(LTILE_TEXEL_CX, TILE_LEVELS);
    record->hiRes = AllocDxt3(HTILE_TEXEL_CX, HTILE_LEVELS);
    FillBlocks(record->loRes, LTILE_TEXEL_CX, TILE_LEVELS, white);
    FillBlocks(record->hiRes, HTILE_TEXEL_CX, HTILE_LEVELS, white);
    record->colour = 0xFFFF;
}

uint32_t TrnTileTextureLoadBytes(TrnTileTexture* record, const void* data, uint32_t bytes,
                                 TArray<uint8_t>* rewritten) {
    const uint8_t* content = (const uint8_t*)data;
    // Null data counts as zero bytes, so ReadTileFile returns -1 on length before it touches the
    // pointer.
    uint32_t size = data ? bytes : 0;
    rewritten->Clear();
    // A file is rewritten at most once: content that still does not read as
    // a tile file after that is refused rather than bloated again.
    for (uint32_t attempt = 0; attempt < 2; ++attempt) {
        int result = ReadTileFile(record, content, size);
        if (result >= 0) {
            // A damaged tile file ends the loop at once; only content that is not a tile file goes
            // on to the conversion.
            if (!result)
                break;
            return 1;
        }
        if (attempt)
            break;
        char16_t* display = DisplayName(record);
        LogMsg(LOG_WARNING, "Bloating terrain texture: '%S'", display);
        MemFree(display);
        if (!BloatPlainImage(content, size, rewritten))
            break;
        // The second attempt reads straight from rewritten, so the array must stay unchanged until
        // it has been parsed.
        content = rewritten->Ptr();
        size = rewritten->Count();
    }
    // Emptying the array tells the caller there is nothing to write back, even if the conversion
    // itself had worked.
    rewritten->Clear();
    TrnTileTextureSetSolidWhite(record);
    return 0;
}

uint32_t TrnTileTextureLoad(TrnTileTexture* record, HFile file, bool writable) {
    if (!file) {
        TrnTileTextureSetSolidWhite(record);
        return 0;
    }
    uint32_t bytes = 0;
    const void* data = FileLock(file, &bytes);
    TArray<uint8_t> rewritten;
    uint32_t result = TrnTileTextureLoadBytes(record, data, bytes, &rewritten);
    // The record holds decoded images of its own, so the file can be unlocked here. This comes
    // before the write below, which goes to the same file.
    FileUnlock(file, data);
    // Rewritten is non-empty after success only if the content was converted, so a file already in
    // tile form is not written again.
    if (result && rewritten.Count() && writable)
        FileWrite(file, rewritten.Ptr(), rewritten.Count());
    return result;
}

TrnTileTexture* TrnTileTextureCreate(const char16_t* name, HFile file, bool writable) {
    TrnTileTexture* record = new TrnTileTexture();
    // The stored length includes the terminator, so Ptr() can be used as a plain string.
    record->name.Assign(name, StrLen(name) + 1);
    // A failed load leaves the record solid white, so the caller gets a usable record either way,
    // still under the requested name.
    if (!TrnTileTextureLoad(record, file, writable)) {
        char16_t* display = DisplayName(record);
        LogMsg(LOG_ERROR, "Terrain texture '%S' failed to load. Solid texture substituted.", display);
        MemFree(display);
    }
    return record;
}

TrnTileTexture* TrnTileTextureSolidWhite() {
    TrnTileTexture* record = new TrnTileTexture();
    record->name.Assign(u"SolidWhite", 11);
    TrnTileTextureSetSolidWhite(record);
    return record;
}

// Does not touch the set's name table, so a record that is in one has to be removed first, as
// TrnTileTexturesDestroy does.
void TrnTileTextureFree(TrnTileTexture* record) {
    FreeBits(&record->loRes);
    FreeBits(&record->hiRes);
    if (record->hiResTexture)
        HandleClose(record->hiResTexture);
    delete record;
}

TrnTileTexture* TrnTileTextureFind(const TrnTileSet* set, const char16_t* name) {
    return HashFindStrI(&set->byName, name);
}

void TrnTileSetInit(TrnTileSet* set) {
    // Lookups and additions rely on this offset, so it has to be set before either.
    set->byName.SetHashOffset(offsetof(TrnTileTexture, hashLink), 8);
    set->atlas = {};
}

void TrnTileTexturesDestroy(TrnTileSet* set) {
    // Records are freed through the name table, where each was added once. The list may hold the
    // same record several times, and freeing through it would free that record twice.
    while (TrnTileTexture* record = set->byName.Head()) {
        set->byName.Remove(record);
        TrnTileTextureFree(record);
    }
    set->byName.Destroy();
    set->list.Destroy();
    set->colours.Destroy();
    TrnAtlasDestroy(&set->atlas);
}

// The names lie end to end, each with its terminator, and an empty name closes the list. Three
// names count as 3, or as 2 with shinyFirst, which skips the first.
uint32_t TrnTileNameCount(const char16_t* deps, bool shinyFirst) {
    uint32_t count = 0;
    const char16_t* name = deps;
    // The check for an empty list keeps the skip from stepping past the closing terminator.
    if (shinyFirst && *name)
        name += StrLen(name) + 1;
    for (; *name; name += StrLen(name) + 1)
        ++count;
    return count;
}

// Works in two passes: the first finds duplicates and known records and opens files for the rest,
// the second creates records and fills the list, atlas and colours. Records from earlier lists
// stay in the name table for reuse.
void TrnTileSetLoadList(TrnTileSet* set, uint32_t count, const char16_t* const* names) {
    ASSERTMSG(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    TrnTileTexture* records[MAP_TILE_MAX_COUNT] = {};
    uint32_t sameAs[MAP_TILE_MAX_COUNT];
    HFile files[MAP_TILE_MAX_COUNT] = {};
    bool writable[MAP_TILE_MAX_COUNT] = {};
    for (uint32_t i = 0; i < count; ++i) {
        sameAs[i] = i;
        // Names match without regard to case, and the loop stops at the first match. For A, B, a
        // the result is 0, 1, 0, so the third name shares the first one's record and opens no
        // file.
        for (uint32_t k = 0; k < i && sameAs[i] == i; ++k)
            if (!StrCmpI(names[k], names[i]))
                sameAs[i] = sameAs[k];
        if (sameAs[i] != i)
            continue;
        records[i] = TrnTileTextureFind(set, names[i]);
        if (records[i])
            continue;
        int error = 0;
        files[i] = FileOpen(names[i], FILE_OPEN_READ, &error);
        if (files[i]) {
            // Write access is tried separately, so a read-only file keeps its first handle and
            // still loads; a converted image is then just not saved back.
            HFile both = FileOpen(names[i], FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
            if (both) {
                HandleClose(files[i]);
                files[i] = both;
                writable[i] = true;
            }
        }
    }
    // An empty list still needs one atlas slot, for the white tile added below.
    TrnAtlasReset(set, count ? count : 1);
    set->list.Clear();
    set->colours.Clear();
    if (!count) {
        TrnTileTexture* white = TrnTileTextureFind(set, u"SolidWhite");
        if (!white) {
            white = TrnTileTextureSolidWhite();
            set->byName.Add(white, StrHashI(white->name.Ptr()));
        }
        TrnAtlasAddTile(set, white);
        set->list.Add(white);
        set->colours.Add(white->colour);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // sameAs[i] is never greater than i, so a duplicate finds the record its first occurrence
        // already created or looked up.
        TrnTileTexture* record = records[sameAs[i]];
        if (!record) {
            record = TrnTileTextureCreate(names[i], files[i], writable[i]);
            set->byName.Add(record, StrHashI(record->name.Ptr()));
            records[i] = record;
        }
        // List, atlas and colours each gain one entry per name, duplicates included, so a position
        // in the name list is also the index into the set's list and colours.
        set->list.Add(record);
        TrnAtlasAddTile(set, record);
        set->colours.Add(record->colour);
    }
    // Loading does not close the handles, so they are closed here. Slots for duplicates, known
    // records and files that did not open are null.
    for (uint32_t i = 0; i < count; ++i)
        if (files[i])
            HandleClose(files[i]);
}
