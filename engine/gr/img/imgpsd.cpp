/*
 * Reads and writes PSD images of 8 bits per channel, as a single level. ParseHeader picks the
 * pixel format from colour mode and channel count, and Parse then walks the variable-length
 * sections and proves that the pixel data lies within the file. Decoding relies on that proof and
 * reads the file through plain pointers, so Parse has to succeed first. The file stores whole
 * channel planes, one after the other, which decoding interleaves and encoding separates again.
 * Packed rows can be read, but encoding writes raw planes.
 */
#include "engine/gr/img/imgpsd.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgcodecint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t SIGNATURE = 0x38425053;  // "8BPS" read big-endian
constexpr uint32_t MODE_GREY = 1;
constexpr uint32_t MODE_INDEXED = 2;
constexpr uint32_t MODE_RGB = 3;
constexpr uint32_t INDEXED_MAP_BYTES = 768;

// Big-endian fields through the checked reader.
uint16_t U16Be(ByteReader& r) {
    return __builtin_bswap16(r.U16());
}
uint32_t U32Be(ByteReader& r) {
    return __builtin_bswap32(r.U32());
}

// `channels` can exceed `decoded`: the extra planes are skipped, but their row counts still take
// up room in a packed file.
struct PsdLayout {
    uint32_t format;
    Coord2u dims;
    uint32_t channels;    // in the file
    uint32_t decoded;     // channels read: 1, 3 or 4
    size_t colorMap;      // offset of the colour mode data
    size_t data;          // offset of the image data (after the compression)
    uint32_t compression;
};

bool ParseHeader(const void* data, uint32_t bytes, PsdLayout* l) {
    // The fixed header is 26 bytes long.
    if (bytes <= 25)
        return false;
    ByteReader r(data, bytes);
    uint32_t signature = U32Be(r);
    uint16_t version = U16Be(r);
    r.Skip(6);
    l->channels = U16Be(r);
    // The file gives the height before the width.
    uint32_t height = U32Be(r), width = U32Be(r);
    uint16_t depth = U16Be(r), mode = U16Be(r);
    if (!r.Ok() || signature != SIGNATURE || version != 1 || depth != 8)
        return false;
    // Grey takes the first channel and ignores the others. RGB with four or more channels takes
    // the fourth as alpha, and with exactly three has none.
    if (mode == MODE_GREY && l->channels >= 1)
        l->format = GR_FMT_L_8, l->decoded = 1;
    else if (mode == MODE_INDEXED && l->channels == 1)
        l->format = GR_FMT_P_8, l->decoded = 1;
    else if (mode == MODE_RGB && l->channels == 3)
        l->format = GR_FMT_RGB_888, l->decoded = 3;
    else if (mode == MODE_RGB && l->channels >= 4)
        l->format = GR_FMT_ARGB_8888, l->decoded = 4;
    else
        return false;
    if (!ImgCodecDimsOk(width, height))
        return false;
    l->dims = {width, height};
    return true;
}

// The whole layout: every length lies within the data, and the image data
// holds the channels that are read.
bool Parse(const void* data, uint32_t bytes, PsdLayout* l) {
    if (!ParseHeader(data, bytes, l))
        return false;
    ByteReader r(data, bytes);
    r.Seek(26);
    uint32_t colorBytes = U32Be(r);
    l->colorMap = r.Offset();
    // Decoding an indexed image reads 256 entries of three bytes, so no other length will do.
    if (l->format == GR_FMT_P_8 && colorBytes != INDEXED_MAP_BYTES)
        return false;
    r.Skip(colorBytes);
    // Two more sections, each led by its length, stand before the image data. A bad length shows
    // up in the Ok() test below, so these steps need no tests of their own.
    r.Skip(U32Be(r));
    r.Skip(U32Be(r));
    l->compression = U16Be(r);
    l->data = r.Offset();
    // Only raw (0) and run-length packed (1) data are handled.
    if (!r.Ok() || l->compression > 1)
        return false;
    const uint64_t plane = (uint64_t)l->dims.x * l->dims.y;
    if (l->compression == 0)
        return r.Remaining() >= plane * l->decoded;
    // Row counts of every channel, then the rows.
    uint64_t table = 2 * (uint64_t)l->channels * l->dims.y;
    if (r.Remaining() < table)
        return false;
    uint64_t packed = 0;
    // Sums the row lengths of the decoded channels only. With 4 rows, 5 channels and 4 of them
    // decoded, that is 16 of the 20 counts in the table.
    for (uint64_t i = 0; i < (uint64_t)l->decoded * l->dims.y; ++i)
        packed += U16Be(r);
    // The reader now stands after the counts it summed; the rest of the table, 2 * 4 = 8 bytes in
    // that example, comes off before the rows are measured. The table test above keeps the
    // subtraction from wrapping.
    return r.Ok() && r.Remaining() - (table - 2 * (uint64_t)l->decoded * l->dims.y) >= packed;
}

// One packed row into `width` bytes `step` apart; stops at its byte count.
void UnpackRow(const uint8_t* in, uint32_t count, uint8_t* out, uint32_t width, uint32_t step) {
    uint32_t i = 0, x = 0;
    while (i < count && x < width) {
        uint8_t n = in[i++];
        if (n < 128) {
            // A control byte below 128 is followed by n + 1 literal bytes: 2 means three. The
            // input and output limits are tested at every byte, since the counts come from the
            // file.
            for (uint32_t k = 0; k <= n && i < count && x < width; ++k)
                out[(uint64_t)x++ * step] = in[i++];
        } else if (i < count) {
            uint8_t v = in[i++];
            // Higher control bytes repeat one value 257 - n times: 254 gives three copies.
            for (uint32_t k = 0; k < 257u - n && x < width; ++k)
                out[(uint64_t)x++ * step] = v;
        }
    }
}

}  // namespace

uint32_t ImgPsdDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    PsdLayout l{};
    if (!Parse(data, bytes, &l))
        return 0;
    *format = l.format;
    *dims = l.dims;
    *levels = 1;
    return 1;
}

uint32_t ImgPsdDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    PsdLayout l{};
    // `bits` is taken to have the size that `format` and `dims` imply, so a file that differs is
    // not decoded.
    if (!Parse(data, bytes, &l) || l.format != format || l.dims.x != dims.x || l.dims.y != dims.y)
        return 0;
    const uint8_t* file = (const uint8_t*)data;
    if (palette) {
        const uint8_t* map = file + l.colorMap;
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i)
            palette[i] = 0xFF000000 | (uint32_t)map[i] << 16 | (uint32_t)map[256 + i] << 8 | map[512 + i];
    }
    const uint32_t pixel = ImgFmtGetBitCount(format) / 8;
    const uint64_t plane = (uint64_t)dims.x * dims.y;
    // A packed row may end before it fills the width; the pixels it leaves out stay 0.
    std::memset(bits[0], 0, plane * pixel);
    // Planes come as red, green, blue, alpha, while a pixel in memory has blue in byte 0, so plane
    // 0 goes to byte 2.
    static const uint32_t RGBA_BYTES[4] = {2, 1, 0, 3};
    // Packed rows start after the counts of all channels, including those that are not decoded.
    // Raw data has no such table and doesn't use this pointer.
    const uint8_t* rows = file + l.data + 2 * (uint64_t)l.channels * dims.y;
    for (uint32_t c = 0; c < l.decoded; ++c) {
        uint32_t byte = l.decoded == 1 ? 0 : RGBA_BYTES[c];
        for (uint64_t y = 0; y < dims.y; ++y) {
            uint8_t* out = bits[0] + y * dims.x * pixel + byte;
            if (l.compression == 0) {
                const uint8_t* in = file + l.data + c * plane + y * dims.x;
                for (uint32_t x = 0; x < dims.x; ++x)
                    out[(uint64_t)x * pixel] = in[x];
            } else {
                uint32_t count = (uint32_t)file[l.data + 2 * (c * dims.y + y)] << 8 | file[l.data + 2 * (c * dims.y + y) + 1];
                UnpackRow(rows, count, out, dims.x, pixel);
                // Moves on by the stated length even if the row was full sooner, so that the next
                // row starts in the right place.
                rows += count;
            }
        }
    }
    return 0;
}

uint32_t ImgPsdEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    if (levels != 1 || !dims.x || !dims.y ||
        (format != GR_FMT_ARGB_8888 && format != GR_FMT_RGB_888 && format != GR_FMT_L_8 && format != GR_FMT_P_8))
        return 0;
    ASSERTMSG(palette || format != GR_FMT_P_8, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    // Serves as the step between pixels and as the number of planes written.
    const uint32_t pixel = ImgFmtGetBitCount(format) / 8;
    const uint64_t plane = (uint64_t)dims.x * dims.y;
    const uint32_t mapBytes = format == GR_FMT_P_8 ? INDEXED_MAP_BYTES : 0;
    // 40 is the 26-byte header, the 4-byte length of the colour map, two empty sections of 4 bytes
    // each and 2 bytes of compression.
    const uint64_t size = 40 + mapBytes + plane * pixel;
    if (size > UINT32_MAX)
        return 0;
    output->SetCount((uint32_t)size);
    uint8_t* file = output->Ptr();
    ByteStoreU32Be(file, SIGNATURE);
    file[4] = 0, file[5] = 1;
    std::memset(file + 6, 0, 6);
    file[12] = 0, file[13] = (uint8_t)pixel;
    ByteStoreU32Be(file + 14, dims.y);
    ByteStoreU32Be(file + 18, dims.x);
    file[22] = 0, file[23] = 8;
    file[24] = 0, file[25] = (uint8_t)(pixel >= 3 ? MODE_RGB : format == GR_FMT_P_8 ? MODE_INDEXED : MODE_GREY);
    ByteStoreU32Be(file + 26, mapBytes);
    uint8_t* p = file + 30;
    // The map holds all reds, then all greens, then all blues. For formats without a palette
    // mapBytes is 0, so `palette` may be null.
    for (uint32_t i = 0; i < mapBytes / 3; ++i) {
        p[i] = (uint8_t)(palette[i] >> 16);
        p[256 + i] = (uint8_t)(palette[i] >> 8);
        p[512 + i] = (uint8_t)palette[i];
    }
    p += mapBytes;
    std::memset(p, 0, 10);  // resources, layers, compression 0
    p += 10;
    static const uint32_t RGBA_BYTES[4] = {2, 1, 0, 3};
    // Writes one whole plane per pass, in the order red, green, blue, alpha, and ends exactly at
    // `size`.
    for (uint32_t c = 0; c < pixel; ++c) {
        uint32_t byte = pixel == 1 ? 0 : RGBA_BYTES[c];
        for (uint64_t i = 0; i < plane; ++i)
            *p++ = bits[0][i * pixel + byte];
    }
    return 1;
}
