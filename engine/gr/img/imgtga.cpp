/*
 * Recognises, reads and writes Targa files. Parse turns the header into a layout and rejects sizes
 * and kinds the rest cannot handle; detection reports its result, and decoding parses again and
 * insists on the same format and size before it writes pixels. Raw and packed images go through
 * one decoding loop, which places pixels top-down whatever the stored origin. Encoding flips the
 * rows, tries the packed form, falls back to raw, and writes header and footer once the type and
 * size of the image data are known.
 */
#include "engine/gr/img/imgtga.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/mem.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgcodecint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgpal.h"

namespace {

constexpr uint32_t HEADER_BYTES = 18;
constexpr uint32_t FOOTER_BYTES = 26;
const char SIGNATURE[18] = "TRUEVISION-XFILE.";  // with its 0 byte
constexpr uint32_t TYPE_RLE = 8;
constexpr uint32_t DESC_RIGHT_TO_LEFT = 0x10;
constexpr uint32_t DESC_TOP_DOWN = 0x20;

// Positions are byte offsets from the start of the file, in 64 bits so that sums of header fields
// cannot wrap. The format and size are set last, so a layout is complete only when Parse has
// returned true.
struct TgaLayout {
    uint32_t format;
    Coord2u dims;
    uint32_t type;
    uint32_t descriptor;
    uint32_t pixelBytes;
    bool map;
    uint32_t mapFirst, mapLength, mapBits;
    uint64_t mapStart;
    uint64_t dataStart;
    uint64_t end;  // where the image data must stop
};

// Rounds up to whole bytes, so 15 bits take 2 bytes just as 16 do.
uint32_t EntryBytes(uint32_t bits) {
    return (bits + 7) / 8;
}

bool Parse(const void* data, uint32_t bytes, TgaLayout* l) {
    if (bytes <= 17)
        return false;
    ByteReader r(data, bytes);
    uint32_t idLength = r.U8(), mapType = r.U8();
    l->type = r.U8();
    l->mapFirst = r.U16();
    l->mapLength = r.U16();
    l->mapBits = r.U8();
    r.Skip(4);
    uint32_t width = r.U16(), height = r.U16(), depth = r.U8();
    l->descriptor = r.U8();
    if (!r.Ok())
        return false;
    // The low three bits give the kind: 1 colour-mapped, 2 true-colour, 3 greyscale. Packing is a
    // separate bit, so types 2 and 10 are the same kind.
    uint32_t kind = l->type & 7;
    l->map = mapType & 1;
    bool okKind = (kind == 1 && l->map && depth == 8) ||
                  (kind == 2 && (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)) ||
                  (kind == 3 && depth == 8);
    uint32_t alphaBits = l->descriptor & 15;
    if (!okKind || alphaBits > 8 || alphaBits > depth || ((depth == 15 || depth == 16 || depth == 24) && alphaBits > 1))
        return false;
    if (l->map && (!l->mapLength || l->mapFirst + l->mapLength > 256 ||
                   (l->mapBits != 15 && l->mapBits != 16 && l->mapBits != 24 && l->mapBits != 32)))
        return false;
    if (!ImgCodecDimsOk(width, height))
        return false;
    l->pixelBytes = EntryBytes(depth);
    l->mapStart = HEADER_BYTES + idLength;
    // A true-colour file may carry a map too, and its bytes must be stepped over. With no id and
    // 256 entries of 24 bits the pixels start at 18 + 768 = 786.
    l->dataStart = l->mapStart + (l->map ? (uint64_t)l->mapLength * EntryBytes(l->mapBits) : 0);
    uint64_t minimum = l->dataStart;
    if (!(l->type & TYPE_RLE))
        minimum += (uint64_t)width * height * l->pixelBytes;
    if (bytes < minimum)
        return false;
    // A packet covers at most 128 pixels with a header and one pixel: a
    // file too short for that many packets claims a size it cannot fill,
    // and would only force the allocation.
    if ((l->type & TYPE_RLE) && bytes - l->dataStart < ((uint64_t)width * height + 127) / 128 * (1 + l->pixelBytes))
        return false;
    l->end = bytes;
    const uint8_t* tail = (const uint8_t*)data + bytes - FOOTER_BYTES;
    if (bytes > FOOTER_BYTES && !std::memcmp(tail + 8, SIGNATURE, sizeof(SIGNATURE))) {
        if (bytes < minimum + FOOTER_BYTES)
            return false;
        l->end = bytes - FOOTER_BYTES;
        // An offset of 0 means that there is no such area. Others must lie behind the least
        // possible image data and inside the file; the nearest one becomes the end, so packed data
        // cannot run on into what follows it.
        for (uint32_t offset : {ByteLoadU32(tail), ByteLoadU32(tail + 4)}) {
            if (!offset)
                continue;
            if (offset >= bytes || offset < minimum)
                return false;
            l->end = std::min<uint64_t>(l->end, offset);
        }
    }
    // Depth alone does not settle the format: 8 bits are A_8 only with 8 alpha bits, and 16 bits
    // need an alpha bit to become ARGB_1555, so that test comes before the RGB_555 one.
    if (kind == 1)
        l->format = GR_FMT_P_8;
    else if (depth == 8)
        l->format = alphaBits == 8 ? GR_FMT_A_8 : GR_FMT_L_8;
    else if (depth == 16 && alphaBits)
        l->format = GR_FMT_ARGB_1555;
    else if (depth == 15 || depth == 16)
        l->format = GR_FMT_RGB_555;
    else if (depth == 24)
        l->format = GR_FMT_RGB_888;
    else
        l->format = GR_FMT_ARGB_8888;
    l->dims = {width, height};
    return true;
}

// Repeats the top bits at the bottom to fill the range: 31 gives 248 | 7 = 255, and 16 gives 128 |
// 4 = 132.
uint32_t Widen5(uint32_t v) {
    return (v << 3) | (v >> 2);
}

}  // namespace

void ImgTgaReadColorMap(const uint8_t* map, uint32_t first, uint32_t length, uint32_t entryBits, uint32_t* palette) {
    for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i)
        palette[i] = 0xFF000000;
    const uint32_t size = EntryBytes(entryBits);
    // Entries beyond the palette are dropped. The map's own size is not known here, so the caller
    // must have checked that it holds `length` entries.
    for (uint32_t i = 0; i < length && first + i < IMG_PALETTE_ENTRIES; ++i) {
        const uint8_t* e = map + (uint64_t)i * size;
        uint32_t c;
        if (entryBits <= 16) {
            uint32_t v = ByteLoadU16(e);
            // 15-bit entries are opaque whatever their top bit; with 16 bits, 0xFC00 becomes
            // 0xFFFF0000 but 0x7C00 becomes 0x00FF0000.
            uint32_t alpha = entryBits == 15 || (v & 0x8000) ? 0xFF000000 : 0;
            c = alpha | Widen5((v >> 10) & 31) << 16 | Widen5((v >> 5) & 31) << 8 | Widen5(v & 31);
        } else if (entryBits == 24) {
            c = 0xFF000000 | (uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0];
        } else {
            c = ByteLoadU32(e);
        }
        palette[first + i] = c;
    }
}

uint32_t ImgTgaDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    TgaLayout l{};
    if (!Parse(data, bytes, &l))
        return 0;
    *format = l.format;
    *dims = l.dims;
    *levels = 1;
    return 1;
}

uint32_t ImgTgaDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    TgaLayout l{};
    if (!Parse(data, bytes, &l) || l.format != format || l.dims.x != dims.x || l.dims.y != dims.y)
        return 0;
    const uint8_t* file = (const uint8_t*)data;
    if (palette && l.map)
        ImgTgaReadColorMap(file + l.mapStart, l.mapFirst, l.mapLength, l.mapBits, palette);
    const uint32_t pb = l.pixelBytes;
    const uint64_t total = (uint64_t)dims.x * dims.y;
    const uint8_t* p = file + l.dataStart;
    const uint8_t* end = file + std::max(l.end, l.dataStart);
    // Reads 0 past the end, so a packed image that stops early still finishes: each 0 header is a
    // literal packet of one zero pixel, and n keeps advancing.
    auto next = [&]() -> uint8_t { return p < end ? *p++ : 0; };
    // Takes the pixel's number in file order to its place in a top-down, left-to-right image. In a
    // 4 x 3 file stored bottom-up, pixel 5 is row 1 from the bottom and lands at x = 1, y = 1.
    auto place = [&](uint64_t n, const uint8_t* pixel) {
        uint64_t sy = n / dims.x, sx = n % dims.x;
        uint64_t y = l.descriptor & DESC_TOP_DOWN ? sy : dims.y - 1 - sy;
        uint64_t x = l.descriptor & DESC_RIGHT_TO_LEFT ? dims.x - 1 - sx : sx;
        std::memcpy(bits[0] + (y * dims.x + x) * pb, pixel, pb);
    };
    uint8_t pixel[4];
    uint64_t n = 0;
    // Raw data keeps both counts at 1 and so moves one pixel per turn. Since n counts through the
    // whole image, packets may cross row ends.
    while (n < total) {
        uint32_t repeat = 1, literal = 1;
        if (l.type & TYPE_RLE) {
            uint8_t h = next();
            if (h & 0x80)
                repeat = (h & 127) + 1;
            else
                literal = h + 1u;
        }
        // Both loops also test n, because the last packet may claim more pixels than the image has
        // left.
        for (uint32_t k = 0; k < literal && n < total; ++k) {
            for (uint32_t b = 0; b < pb; ++b)
                pixel[b] = next();
            for (uint32_t i = 0; i < repeat && n < total; ++i)
                place(n++, pixel);
        }
    }
    return 0;
}

// Greedy packing: two or more equal pixels become a run packet, others gather in literal packets.
// The pixels A A A B C give 0x82 A, then 0x01 B C.
size_t ImgTgaRleEncode(const uint8_t* pixels, uint64_t count, uint32_t pb, uint8_t* out, size_t space) {
    ByteWriter w(out, space);
    auto same = [&](uint64_t a, uint64_t b) { return !std::memcmp(pixels + a * pb, pixels + b * pb, pb); };
    uint64_t i = 0;
    uint8_t* rawHeader = nullptr;
    uint32_t rawCount = 0;
    while (i < count && w.Ok()) {
        uint64_t followers = 0;
        while (followers < 127 && i + followers + 1 < count && same(i, i + followers + 1))
            ++followers;
        if (followers) {
            rawHeader = nullptr;
            w.U8((uint8_t)(0x80 + followers));
            w.Bytes(pixels + i * pb, pb);
            i += followers + 1;
        } else {
            // The open literal packet's header is rewritten with its count less one as each pixel
            // joins. A run closes the packet, and 128 pixels fill it.
            if (!rawHeader || rawCount == 128) {
                rawHeader = w.Reserve(1);
                rawCount = 0;
                if (!rawHeader)
                    break;
            }
            *rawHeader = (uint8_t)rawCount++;
            w.Bytes(pixels + i * pb, pb);
            ++i;
        }
    }
    return w.Ok() ? w.Offset() : 0;
}

uint32_t ImgTgaEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    static const uint32_t FORMATS[] = {GR_FMT_ARGB_8888, GR_FMT_ARGB_1555, GR_FMT_RGB_888, GR_FMT_RGB_555,
                                       GR_FMT_L_8,       GR_FMT_A_8,       GR_FMT_P_8};
    // The header stores width and height in 16 bits each.
    if (levels != 1 || !dims.x || !dims.y || dims.x > 65535 || dims.y > 65535 ||
        std::find(std::begin(FORMATS), std::end(FORMATS), format) == std::end(FORMATS))
        return 0;
    const bool paletted = format == GR_FMT_P_8;
    ASSERTMSG(palette || !paletted, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    const uint32_t pb = ImgFmtGetBitCount(format) / 8;
    const uint32_t entryBits = paletted ? (ImgPalHasAlpha(palette) ? 32 : 24) : 0;
    const uint32_t mapBytes = paletted ? 256 * entryBits / 8 : 0;
    const uint64_t raw = (uint64_t)dims.x * dims.y * pb;
    const uint64_t capacity = HEADER_BYTES + mapBytes + raw + FOOTER_BYTES;
    if (capacity > UINT32_MAX)
        return 0;
    // Rows bottom-up, as stored.
    uint8_t* stored = (uint8_t*)MEMALLOC((size_t)raw, 0);
    const uint64_t pitch = (uint64_t)dims.x * pb;
    for (uint64_t y = 0; y < dims.y; ++y)
        std::memcpy(stored + y * pitch, bits[0] + (dims.y - 1 - y) * pitch, pitch);
    // Sized for the raw form, the largest possible, so that the pointers into the array hold until
    // the final count is set.
    output->SetCount((uint32_t)capacity);
    uint8_t* file = output->Ptr();
    uint8_t* image = file + HEADER_BYTES + mapBytes;
    // One byte less than raw, so the packed form is used only when it is really smaller.
    size_t coded = ImgTgaRleEncode(stored, (uint64_t)dims.x * dims.y, pb, image, (size_t)raw - 1);
    uint32_t type = paletted ? 1 : pb == 1 ? 3 : 2;
    uint64_t imageBytes = raw;
    if (coded) {
        type |= TYPE_RLE;
        imageBytes = coded;
    } else {
        // Also overwrites whatever packets were written before the space ran out.
        std::memcpy(image, stored, (size_t)raw);
    }
    MemFree(stored);
    ByteWriter w(file, HEADER_BYTES + mapBytes);
    w.U8(0);
    w.U8(paletted ? 1 : 0);
    w.U8((uint8_t)type);
    w.U16(0);
    w.U16(paletted ? 256 : 0);
    w.U8((uint8_t)entryBits);
    w.U16(0);
    w.U16(0);
    w.U16((uint16_t)dims.x);
    w.U16((uint16_t)dims.y);
    w.U8((uint8_t)ImgFmtGetBitCount(format));
    // The low bits carry the alpha count that Parse uses to tell formats apart. Neither origin bit
    // is set, which matches the rows stored bottom-up.
    w.U8((uint8_t)(paletted ? 8 : ImgFmtGetAlphaBits(format)));
    for (uint32_t i = 0; i < (paletted ? 256u : 0u); ++i) {
        w.U8((uint8_t)palette[i]);
        w.U8((uint8_t)(palette[i] >> 8));
        w.U8((uint8_t)(palette[i] >> 16));
        if (entryBits == 32)
            w.U8((uint8_t)(palette[i] >> 24));
    }
    ASSERT(w.Ok());
    uint8_t* footer = image + imageBytes;
    // Zero offsets tell a reader that no further areas exist.
    std::memset(footer, 0, 8);
    std::memcpy(footer + 8, SIGNATURE, sizeof(SIGNATURE));
    output->SetCount((uint32_t)(HEADER_BYTES + mapBytes + imageBytes + FOOTER_BYTES));
    return 1;
}
