/*
 * Reads and writes run-length coded PCX images, alone or as the pages of a DCX file. Parse checks
 * a header and derives format and size from it; detection reports these, and decoding parses again
 * before DecodePage writes any pixel. AppendPage writes one complete PCX file at the end of an
 * array, so the DCX encoder can call it once per level after reserving the offset table. In memory
 * the RGB channels are interleaved with blue first, while the file holds each line as separate
 * red, green and blue planes.
 */
#include "engine/gr/img/imgpcx.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgcodecint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t HEADER_BYTES = 128;
constexpr uint32_t PALETTE_BYTES = 769;  // the marker and 256 triples
constexpr uint8_t PALETTE_MARKER = 12;
constexpr uint32_t DCX_MAGIC = 0x3ADE68B1;
// A table with this many offsets is full and carries no closing zero; ParseDcx and ImgDcxEncode
// must agree on that.
constexpr uint32_t DCX_MAX_PAGES = 1024;

struct PcxHeader {
    uint32_t format;
    Coord2u dims;
    // Also the bytes per pixel of the decoded image: 1 or 3.
    uint32_t planes;
};

bool Parse(const uint8_t* data, uint32_t bytes, PcxHeader* h) {
    if (bytes < HEADER_BYTES)
        return false;
    ByteReader r(data, bytes);
    uint8_t manufacturer = r.U8(), version = r.U8(), encoding = r.U8(), bpp = r.U8();
    uint16_t xMin = r.U16(), yMin = r.U16(), xMax = r.U16(), yMax = r.U16();
    // Skips the resolution and the 16-colour palette in bytes 12 to 63, which play no part in
    // decoding.
    r.Seek(64);
    uint8_t reserved = r.U8(), planes = r.U8();
    uint16_t bytesPerLine = r.U16(), paletteInfo = r.U16();
    if (!r.Ok() || manufacturer != 10 || version < 5 || encoding != 1 || bpp != 8 || xMax < xMin || yMax < yMin ||
        reserved || (planes != 1 && planes != 3) || bytesPerLine != xMax - xMin + 1 ||
        (paletteInfo != 1 && paletteInfo != 2))
        return false;
    // A run covers at most 63 bytes of one plane's line with two bytes: a
    // file too short for that many runs claims a size it cannot fill, and
    // would only force the allocation.
    uint64_t width = xMax - xMin + 1, height = yMax - yMin + 1;
    // Rounded up per line: 63 pixels need 2 bytes, and 64 need 3, one run and one literal byte.
    // The arithmetic is 64-bit because planes * height * width can pass 32 bits.
    uint64_t need = HEADER_BYTES + planes * height * ((2 * width + 62) / 63);
    if (planes == 3) {
        h->format = GR_FMT_RGB_888;
    } else if (paletteInfo == 1) {
        // 897 is the header plus the palette block; the test must come first, as the marker is
        // found by counting back from the end.
        if (bytes < 897 || data[bytes - PALETTE_BYTES] != PALETTE_MARKER)
            return false;
        h->format = GR_FMT_P_8;
        need += PALETTE_BYTES;
    } else {
        h->format = GR_FMT_L_8;
    }
    if (bytes < need || !ImgCodecDimsOk(width, height))
        return false;
    h->dims = {(uint32_t)width, (uint32_t)height};
    h->planes = planes;
    return true;
}

void DecodePage(const uint8_t* data, uint32_t bytes, const PcxHeader& h, uint8_t* bits, uint32_t* palette) {
    // Keeps the palette block from being read as pixels when the runs end early.
    uint32_t end = h.format == GR_FMT_P_8 ? bytes - PALETTE_BYTES : bytes;
    const uint8_t* p = data + HEADER_BYTES;
    const uint8_t* stop = data + end;
    // Past the end it yields zeros. A zero is a literal pixel, so a truncated file still finishes
    // every line, in black or index 0.
    auto next = [&]() -> uint8_t { return p < stop ? *p++ : 0; };
    const uint32_t pixel = h.planes;
    for (uint64_t y = 0; y < h.dims.y; ++y) {
        uint8_t* row = bits + y * h.dims.x * pixel;
        for (uint32_t plane = 0; plane < h.planes; ++plane) {
            // Plane 0 is red and goes to byte 2 of the pixel, plane 2 is blue and goes to byte 0.
            uint32_t channel = h.planes == 3 ? 2 - plane : 0;
            uint32_t x = 0;
            while (x < h.dims.x) {
                uint8_t b = next();
                uint32_t n = 1;
                // The two top bits mark a run whose length is in the low six: 0xC5 0x20 is five
                // pixels of 0x20. A length of 0 uses up two bytes and writes nothing.
                if (b >= 192) {
                    n = b & 63;
                    b = next();
                }
                // A run is cut at the end of the line; its surplus doesn't carry over to the next
                // plane or row.
                for (uint32_t i = 0; i < n && x < h.dims.x; ++i, ++x)
                    row[(uint64_t)x * pixel + channel] = b;
            }
        }
    }
    // The triples start after the marker byte. The file has no alpha, so each entry becomes
    // opaque. A null palette skips this.
    if (palette && h.format == GR_FMT_P_8) {
        const uint8_t* t = data + bytes - PALETTE_BYTES + 1;
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i, t += 3)
            palette[i] = 0xFF000000 | (uint32_t)t[0] << 16 | (uint32_t)t[1] << 8 | t[2];
    }
}

bool Encodable(uint32_t format, Coord2u dims) {
    // Both sides must fit the 16-bit header fields; the bytes-per-line field holds the full width.
    return (format == GR_FMT_RGB_888 || format == GR_FMT_L_8 || format == GR_FMT_P_8) && dims.x && dims.y &&
           dims.x <= 65535 && dims.y <= 65535;
}

// Appends one PCX file; false when it would not fit the array.
bool AppendPage(const uint8_t* bits, const uint32_t* palette, uint32_t format, Coord2u dims, TArray<uint8_t>* output) {
    const uint32_t planes = format == GR_FMT_RGB_888 ? 3 : 1;
    const bool eight = planes == 1;
    uint64_t start = output->Count();
    // The worst case is two bytes per sample, when every value is 192 or more and none repeats.
    // The array is grown to this bound first and trimmed at the end.
    uint64_t room = HEADER_BYTES + 2 * (uint64_t)dims.x * dims.y * planes + (eight ? PALETTE_BYTES : 0);
    if (start + room > UINT32_MAX)
        return false;
    output->SetCount((uint32_t)(start + room));
    // Taken after SetCount, which may move the array.
    uint8_t* file = output->Ptr() + start;
    ByteWriter w(file, room);
    w.U8(10);
    w.U8(5);
    w.U8(1);
    w.U8(8);
    w.U16(0);
    w.U16(0);
    w.U16((uint16_t)(dims.x - 1));
    w.U16((uint16_t)(dims.y - 1));
    w.U16(72);
    w.U16(72);
    w.Zeros(48);
    w.U8(0);
    w.U8((uint8_t)planes);
    w.U16((uint16_t)dims.x);
    // This field tells Parse how to read a single plane: 1 means paletted, 2 means grey.
    w.U16(format == GR_FMT_L_8 ? 2 : 1);
    w.Zeros(HEADER_BYTES - w.Offset());
    for (uint64_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = bits + y * dims.x * planes;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            uint32_t channel = planes == 3 ? 2 - plane : 0;
            auto at = [&](uint32_t x) { return row[(uint64_t)x * planes + channel]; };
            uint32_t x = 0;
            while (x < dims.x) {
                uint8_t b = at(x);
                uint32_t run = 1;
                // A run stops at 63, the most six bits can hold, and at the end of the plane's
                // line, where the decoder would cut it anyway.
                while (run < 63 && x + run < dims.x && at(x + run) == b)
                    ++run;
                // A lone value from 192 up would read as a run marker, so it needs a run of 1: 200
                // is written as 0xC1 0xC8.
                if (run > 1 || b >= 192)
                    w.U8((uint8_t)(0xC0 + run));
                w.U8(b);
                x += run;
            }
        }
    }
    if (eight) {
        uint8_t triples[768];
        for (uint32_t i = 0; i < 256; ++i) {
            // Grey images get a ramp as their palette: entry 5 is 0x050505.
            uint32_t c = format == GR_FMT_P_8 ? palette[i] : i * 0x010101u;
            triples[3 * i] = (uint8_t)(c >> 16);
            triples[3 * i + 1] = (uint8_t)(c >> 8);
            triples[3 * i + 2] = (uint8_t)c;
        }
        w.U8(PALETTE_MARKER);
        w.Bytes(triples, sizeof(triples));
        std::memcpy(file + 16, triples + 3 * 240, 48);
    }
    ASSERT(w.Ok());
    output->SetCount((uint32_t)(start + w.Offset()));
    return true;
}

}  // namespace

// The three outputs are written only when the header parses.
uint32_t ImgPcxDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    PcxHeader h{};
    if (!Parse((const uint8_t*)data, bytes, &h))
        return 0;
    *format = h.format;
    *dims = h.dims;
    *levels = 1;
    return 1;
}

uint32_t ImgPcxDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    PcxHeader h{};
    // The caller's buffer is taken to match `format` and `dims`, so a file that disagrees with
    // them must not write to it.
    if (!Parse((const uint8_t*)data, bytes, &h) || h.format != format || h.dims.x != dims.x || h.dims.y != dims.y)
        return 0;
    DecodePage((const uint8_t*)data, bytes, h, bits[0], palette);
    return 0;
}

uint32_t ImgPcxEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    if (levels != 1 || !Encodable(format, dims))
        return 0;
    ASSERTMSG(palette || format != GR_FMT_P_8, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    output->SetCount(0);
    return AppendPage(bits[0], palette, format, dims, output);
}

namespace {

// The pages of a DCX file, each as offset and size.
struct DcxPages {
    uint32_t count = 0;
    uint32_t offsets[DCX_MAX_PAGES];
    uint32_t sizes[DCX_MAX_PAGES];
    PcxHeader first;
};

// Fills `pages` only as far as the checks get; its contents count only when this returns true.
// `pages` must come in with a count of 0.
bool ParseDcx(const uint8_t* data, uint32_t bytes, DcxPages* pages) {
    ByteReader r(data, bytes);
    if (bytes < 12 || r.U32() != DCX_MAGIC)
        return false;
    while (pages->count < DCX_MAX_PAGES) {
        uint32_t offset = r.U32();
        if (!r.Ok())
            return false;
        if (!offset)
            break;
        // Offsets must rise strictly, since a page's size is the distance to the next offset.
        if (pages->count && offset <= pages->offsets[pages->count - 1])
            return false;
        pages->offsets[pages->count++] = offset;
    }
    if (!pages->count)
        return false;
    // The magic and the offsets, without the closing zero; no page may start inside them.
    uint64_t table = 4 + 4 * (uint64_t)pages->count;
    PcxHeader before{};
    for (uint32_t i = 0; i < pages->count; ++i) {
        uint64_t start = pages->offsets[i];
        uint64_t end = i + 1 < pages->count ? pages->offsets[i + 1] : bytes;
        if (start < table || end > bytes || start >= end)
            return false;
        pages->sizes[i] = (uint32_t)(end - start);
        PcxHeader h{};
        if (!Parse(data + start, pages->sizes[i], &h))
            return false;
        // Each page must be half the one before, rounded down but at least 1: 5 x 2 is followed by
        // 2 x 1, then 1 x 1.
        if (i && (h.format != before.format || h.dims.x != std::max(1u, before.dims.x / 2) ||
                  h.dims.y != std::max(1u, before.dims.y / 2)))
            return false;
        if (!i)
            pages->first = h;
        before = h;
    }
    return true;
}

}  // namespace

uint32_t ImgDcxDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    // On the heap because the two arrays alone take 8 KB.
    auto* pages = new DcxPages;
    bool ok = ParseDcx((const uint8_t*)data, bytes, pages);
    if (ok) {
        *format = pages->first.format;
        *dims = pages->first.dims;
        *levels = pages->count;
    }
    delete pages;
    return ok;
}

uint32_t ImgDcxDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette) {
    auto* pages = new DcxPages;
    if (ParseDcx((const uint8_t*)data, bytes, pages) && pages->first.format == format &&
        pages->first.dims.x == dims.x && pages->first.dims.y == dims.y) {
        // Asking for fewer levels than the file has is fine; surplus levels are left unwritten.
        for (uint32_t level = 0; level < levels && level < pages->count; ++level) {
            const uint8_t* page = (const uint8_t*)data + pages->offsets[level];
            PcxHeader h{};
            // ParseDcx has already accepted this page, so the result needs no test.
            Parse(page, pages->sizes[level], &h);
            DecodePage(page, pages->sizes[level], h, bits[level], palette);
        }
    }
    delete pages;
    return 0;
}

uint32_t ImgDcxEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    if (!levels || levels > DCX_MAX_PAGES || !Encodable(format, dims))
        return 0;
    ASSERTMSG(palette || format != GR_FMT_P_8, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    // Three levels take 4 + 12 + 4 = 20 bytes, so the first page starts at 20. The memset below
    // supplies the closing zero.
    uint32_t table = 4 + 4 * levels + (levels < DCX_MAX_PAGES ? 4 : 0);
    output->SetCount(table);
    std::memset(output->Ptr(), 0, table);
    ByteStoreU32(output->Ptr(), DCX_MAGIC);
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t offset = output->Count();
        if (!AppendPage(bits[level], palette, format, ImgCalcLevelDims(dims, level), output))
            return 0;
        // Ptr() is fetched again because AppendPage resizes the array. The offset was noted before
        // the call, when the count was still the page's start.
        ByteStoreU32(output->Ptr() + 4 + 4 * level, offset);
    }
    return 1;
}
