// Converting the Stripped terrain chunk (compact header, coded heights,
// packed tile tables, no intensity) to the Bloated form the import reads.

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/map/terrain/trn.h"
#include "engine/map/terrain/trnint.h"

namespace {

// What one conversion passes between records. ConvertHeader fills dims and sunElevation and
// ConvertHeights sets heightsOffset; the converters after them size and compute their records from
// these.
struct BloatContext {
    Coord2u dims;
    MathRect mapRect;
    float sunElevation;
    uint32_t heightsOffset;
};

uint64_t Samples(const BloatContext* ctx) {
    return (uint64_t)ctx->dims.x * ctx->dims.y;
}

// A Stripped record starts with its tag byte alone; the byte is taken
// whatever it holds.
uint32_t ReadTag(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    if (*cursor >= end)
        return 0;
    return *(*cursor)++ == tag;
}

// A Bloated record starts with the tag and a 32-bit length, which counts the payload without these
// five bytes.
void WriteRecordHeader(uint32_t tag, uint32_t length, TArray<uint8_t>* output) {
    uint8_t header[5] = {(uint8_t)tag};
    ByteStoreU32(header + 1, length);
    output->Append(header, 5);
}

// Copies a payload whose size follows from the dimensions, since the Stripped form carries no
// length. The size is checked against the remaining input before anything is written.
uint32_t CopyRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint64_t bytes,
                    TArray<uint8_t>* output) {
    if (!ReadTag(cursor, end, tag) || (uint64_t)(end - *cursor) < bytes)
        return 0;
    WriteRecordHeader(tag, (uint32_t)bytes, output);
    output->Append(*cursor, (uint32_t)bytes);
    *cursor += bytes;
    return 1;
}

uint32_t ConvertPrefix(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext*) {
    if (end - *cursor < 8)
        return 0;
    // Both forms share the same eight-byte prefix, so it is checked and copied as it is.
    if (ByteLoadU32(*cursor) != TRN_DATA_MAGIC || ByteLoadU32(*cursor + 4) != TRN_DATA_VERSION)
        return 0;
    output->Append(*cursor, 8);
    *cursor += 8;
    return 1;
}

uint32_t ConvertHeader(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext* ctx) {
    // Nine bytes follow the tag: 4 packed, 1 elevation, 2 colour, 1 ambient and 1 diffuse.
    if (!ReadTag(cursor, end, 0) || end - *cursor < 9)
        return 0;
    ByteReader in(*cursor, 9);
    uint32_t packed = in.U32();
    uint8_t elevationCode = in.U8();
    uint16_t colour = in.U16();
    uint8_t ambientCode = in.U8();
    uint8_t diffuseCode = in.U8();
    // These two packed fields must hold fixed values; any other value refuses the data.
    if (((packed >> 6) & 3) != 2 || ((packed >> 8) & 0xFF) != 96)
        return 0;
    *cursor += 9;
    // The chunk counts are stored less one, so a byte of 3 means 4 chunks and the range is 1 to
    // 256.
    Coord2u dims = {((packed >> 24) + 1) * CHUNK_SIZE, (((packed >> 16) & 0xFF) + 1) * CHUNK_SIZE};
    // The samples must cover the map exactly, and no more than an import takes.
    if ((float)dims.x * XY_DIST != ctx->mapRect.x1 - ctx->mapRect.x0 ||
        (float)dims.y * XY_DIST != ctx->mapRect.y1 - ctx->mapRect.y0) {
        LogMsg(LOG_ERROR, "Terrain: %u x %u samples do not cover the map rectangle.", dims.x, dims.y);
        return 0;
    }
    if ((uint64_t)dims.x * dims.y > TRN_IMPORT_MAX_SAMPLES)
        return 0;
    ctx->dims = dims;
    // Code 254 comes to about 1.5708, that is pi / 2.
    ctx->sunElevation = (float)(elevationCode * 282.74334716796875 / 45720.0);

    // The Bloated header is four 4-byte fields, the 2-byte colour and two more floats: 16 + 2 + 8
    // = 26.
    uint8_t header[26];
    ByteWriter out(header, sizeof(header));
    out.U32(dims.x);
    out.U32(dims.y);
    out.F32((float)(packed & 0x3F) * CHUNK_EXTENT);
    out.F32(ctx->sunElevation);
    out.U16(colour);
    // Codes 0 to 255 spread over 0 to 2.
    out.F32((float)(ambientCode * 2.0 / 255.0));
    out.F32((float)(diffuseCode * 2.0 / 255.0));
    ASSERT(out.Ok() && out.Remaining() == 0);
    WriteRecordHeader(0, 26, output);
    output->Append(header, 26);
    return 1;
}

uint32_t ConvertHeights(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext* ctx) {
    if (!ReadTag(cursor, end, 1))
        return 0;
    // Four bytes a sample. The length is known before decoding, so the record header goes first
    // and the decoded size is checked against it afterwards.
    uint64_t bytes = 4 * Samples(ctx);
    WriteRecordHeader(1, (uint32_t)bytes, output);
    // Kept as an offset because the output may move as it grows.
    ctx->heightsOffset = output->Count();
    if (!TrnHeightDecode(ctx->dims, cursor, end, output))
        return 0;
    return output->Count() - ctx->heightsOffset == bytes;
}

uint32_t ConvertTileIds(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext* ctx) {
    return CopyRecord(cursor, end, 2, Samples(ctx), output);
}

uint32_t ConvertTileTypes(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext*) {
    return TrnBloatPackedList(cursor, end, 4, output);
}

uint32_t ConvertSurfaceClasses(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output,
                               BloatContext*) {
    return TrnBloatPackedList(cursor, end, 5, output);
}

uint32_t ConvertTwoBit(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext* ctx) {
    // Four samples share a byte. The tag is the one ConvertShiny also looks for; the place in the
    // sequence tells the two records apart.
    return CopyRecord(cursor, end, 3, Samples(ctx) / 4, output);
}

// Takes nothing from the input: the intensity comes from the decoded heights already in the output
// and the sun elevation. It is gathered in an array of its own, since appending to the output
// while reading the heights from it could move them.
uint32_t ConvertIntensity(const uint8_t**, const uint8_t*, TArray<uint8_t>* output, BloatContext* ctx) {
    TArray<uint8_t> intensity;
    TrnComputeIntensity(ctx->dims, TrnLightDirection(ctx->sunElevation), output->Ptr() + ctx->heightsOffset,
                        &intensity);
    if (intensity.Count() != Samples(ctx))
        return 0;
    WriteRecordHeader(9, intensity.Count(), output);
    output->Append(intensity.Ptr(), intensity.Count());
    return 1;
}

// Reads the shadows into a temporary store and writes them out again in the Bloated form. The
// entries point into cellBits, so that array gets its full size first and must not grow
// afterwards.
uint32_t ConvertShadow(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext* ctx) {
    TrnShadowStore store;
    Coord2u grid = {ctx->dims.x / CHUNK_SIZE, ctx->dims.y / CHUNK_SIZE};
    uint32_t chunks = grid.x * grid.y;
    store.grid = grid;
    store.cellBits.SetCount(chunks * TRN_SHADOW_CELL_BYTES);
    store.cellBits.ZeroRange(0, store.cellBits.Count());
    store.entries.SetCount(chunks);
    for (uint32_t c = 0; c < chunks; ++c)
        store.entries[c] = {0, nullptr, store.cellBits.Ptr() + c * TRN_SHADOW_CELL_BYTES};
    // Without shadow data every chunk gets a blank entry; the next record's
    // tag stays for its own converter.
    if (*cursor < end && **cursor == 7) {
        ++*cursor;
        if (!TrnMapReadShadows(&store, cursor, end))
            return 0;
    }
    uint32_t header = output->Count();
    // The length is not known yet. It is written as 0 and patched below at header + 1 with the
    // bytes added after the five-byte record header.
    WriteRecordHeader(7, 0, output);
    TrnMapWriteShadows(&store, output);
    ByteStoreU32(output->Ptr() + header + 1, output->Count() - header - 5);
    return 1;
}

uint32_t ConvertShiny(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext*) {
    // The record is optional. Without its tag the cursor stays put for the end marker, and the
    // output gets no record.
    if (*cursor >= end || **cursor != 3)
        return 1;
    return CopyRecord(cursor, end, 3, 17, output);
}

uint32_t ConvertEnd(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext*) {
    if (!ReadTag(cursor, end, 255))
        return 0;
    WriteRecordHeader(255, 0, output);
    return 1;
}

struct Converter {
    // Reads its record at the cursor, moves the cursor past it and appends the Bloated record;
    // returns 0 to refuse the data.
    uint32_t (*convert)(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* output, BloatContext* ctx);
    float share;
    const char* name;
};

// The order is that of the records in the Stripped data and also of the output. The header must
// come before the converters that use the dimensions, and the heights before the intensity.
const Converter kConverters[] = {
    {ConvertPrefix, 0.04f, "prefix"},        {ConvertHeader, 0.10f, "header"},
    {ConvertHeights, 0.10f, "heights"},      {ConvertTileIds, 0.10f, "tile ids"},
    {ConvertTileTypes, 0.10f, "tile types"}, {ConvertSurfaceClasses, 0.10f, "surface classes"},
    {ConvertTwoBit, 0.10f, "two-bit map"},   {ConvertIntensity, 0.10f, "intensity"},
    {ConvertShadow, 0.10f, "shadow"},        {ConvertShiny, 0.04f, "shiny parameters"},
    {ConvertEnd, 0.04f, "end marker"},
};

}  // namespace

// Unpacks a list of a count byte, a 3-bit width and then the values, most significant bit first,
// into a count and one byte a value. The cursor moves past the list only on success, though the
// tag is already taken.
uint32_t TrnBloatPackedList(const uint8_t** cursor, const uint8_t* end, uint32_t tag, TArray<uint8_t>* output) {
    if (!ReadTag(cursor, end, tag) || *cursor >= end)
        return 0;
    const uint8_t* p = *cursor;
    uint32_t count = p[0];
    // An empty list still gets its record: the import needs both tables.
    if (!count) {
        // An empty list is the count byte alone, with no width after it.
        ++*cursor;
        WriteRecordHeader(tag, 1, output);
        output->Add(0);
        return 1;
    }
    if (end - p < 2)
        return 0;
    // Three bits allow widths of 1 to 7, so a value fits a byte; width 0 is refused.
    uint32_t width = p[1] >> 5;
    if (!width)
        return 0;
    // 8 bits of count and 3 of width come first. Five values of 3 bits need 11 + 15 = 26 bits, so
    // 4 bytes.
    uint32_t bits = 11 + width * count;
    uint32_t bytes = (bits + 7) / 8;
    if ((uint32_t)(end - p) < bytes)
        return 0;
    WriteRecordHeader(tag, count + 1, output);
    output->Add((uint8_t)count);
    // Bit 11 is bit 4 of the second byte, just below the width.
    uint32_t bit = 11;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        for (uint32_t b = 0; b < width; ++b, ++bit)
            value = (value << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1);
        output->Add((uint8_t)value);
    }
    *cursor = p + bytes;
    return 1;
}

// Runs the converters in order over one cursor, each appending straight to the output. When one
// refuses, the output is cut back to its length on entry, so what the caller had there stays.
uint32_t TrnBloat(const MathRect& mapRect, uint32_t stripDataLength, const void* stripData,
                  const TrnProgress* progress, TArray<uint8_t>* output) {
    ASSERTMSG(!stripDataLength || stripData, "!stripDataLength || stripData");
    ASSERTMSG(output, "buffer");
    BloatContext ctx = {{0, 0}, mapRect, 0.0f, 0};
    const uint8_t* cursor = (const uint8_t*)stripData;
    const uint8_t* end = cursor + stripDataLength;
    uint32_t start = output->Count();
    for (const Converter& converter : kConverters) {
        if (progress && progress->push)
            progress->push(progress->user, converter.share);
        uint32_t ok = converter.convert(&cursor, end, output, &ctx);
        // Popped before the result is looked at, so a failed step leaves the caller's progress
        // balanced.
        if (progress && progress->pop)
            progress->pop(progress->user);
        if (!ok) {
            LogMsg(LOG_ERROR, "Terrain: cannot convert the %s record.", converter.name);
            output->SetCount(start);
            return 0;
        }
    }
    return 1;
}
