/*
 * Converts between Windows bitmap files, whose rows run bottom-up and are padded to 4 bytes, and
 * tightly packed top-down pixels in memory. One header parser serves both detection and decoding:
 * it does the bounds checks on headers and rows, and the decoder copies by the offsets it leaves
 * behind. Both bitmap encoders go through one writer that lays out header, masks, palette and
 * rows, and a flag lets it try run-length codes first. The raw dump shares none of this and copies
 * the level's bytes as they are.
 */
#include "engine/gr/img/imgbmp.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgcodecint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

constexpr uint32_t FILE_HEADER_BYTES = 14;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t COMPRESSION_NONE = 0;
constexpr uint32_t COMPRESSION_RLE8 = 1;
constexpr uint32_t COMPRESSION_BIT_FIELDS = 3;

// What the detector learnt, which the decoder needs again.
struct BmpHeader {
    uint32_t format;
    Coord2u dims;
    uint32_t headerSize;
    uint32_t pixelOffset;
    uint32_t bitCount;
    uint32_t compression;
    uint32_t maskBytes;
};

// Bytes of one file row, padded to a multiple of 4: 24 bits at width 5 make 15 bytes, stored as
// 16. The 64-bit product cannot wrap for any 32-bit inputs.
uint64_t Stride(uint32_t bitCount, uint32_t width) {
    return ((uint64_t)bitCount * width / 8 + 3) & ~(uint64_t)3;
}

// Fills `h` as it goes, so its contents count only when the answer is true.
bool Parse(const void* data, uint32_t bytes, BmpHeader* h) {
    ByteReader r(data, bytes);
    // The fields up to the bit count end at byte 30: 14 of file header and 16 of info header.
    if (bytes < 30)
        return false;
    uint16_t type = r.U16();
    uint32_t fileSize = r.U32();
    uint32_t reserved = r.U32();
    h->pixelOffset = r.U32();
    h->headerSize = r.U32();
    uint32_t width = r.U32();
    uint32_t height = r.U32();
    uint16_t planes = r.U16();
    h->bitCount = r.U16();
    // The stated file size must equal `bytes`, so later bounds may use either. The offset is
    // compared in 64 bits because a huge header size would wrap a 32-bit sum.
    if (!r.Ok() || h->headerSize < 16 || h->headerSize > bytes || type != 0x4D42 || fileSize != bytes || reserved ||
        h->pixelOffset < (uint64_t)FILE_HEADER_BYTES + h->headerSize || planes != 1 ||
        (h->bitCount != 8 && h->bitCount != 16 && h->bitCount != 24 && h->bitCount != 32))
        return false;
    bool info = h->headerSize >= INFO_HEADER_BYTES;
    // These fields exist only in headers of 40 bytes or more. For shorter ones the values read
    // here are replaced by 0 below, and running out of input is no error.
    uint32_t compression = r.U32(), imageSize = r.U32();
    r.Skip(8);
    uint32_t colorsUsed = r.U32();
    if (!info)
        compression = COMPRESSION_NONE, imageSize = 0, colorsUsed = 0;
    else if (!r.Ok())
        return false;
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_BIT_FIELDS &&
        !(compression == COMPRESSION_RLE8 && h->bitCount == 8))
        return false;
    h->compression = compression;
    h->maskBytes = 0;
    // The three colour masks lie at bytes 54 to 65, right after a 40-byte header. An alpha mask
    // follows only when the header is at least 56 bytes long.
    if (info && compression == COMPRESSION_BIT_FIELDS && bytes >= 66) {
        r.Seek(54);
        uint32_t red = r.U32(), green = r.U32(), blue = r.U32();
        uint32_t alpha = h->headerSize >= 56 ? r.U32() : 0;
        if (!r.Ok())
            return false;
        uint32_t masks[4] = {blue, green, red, alpha};
        if (h->bitCount == 8 && colorsUsed && !(red | green | blue | alpha)) {
            h->format = GR_FMT_P_8;
        } else {
            h->format = ImgFmtFromBitMasks(masks, 0);
            // The decoder copies a format's pixel out of each file pixel, so the format may be
            // narrower than the file's pixel but not wider.
            if (h->format >= GR_FORMATS || ImgFmtGetBitCount(h->format) > h->bitCount)
                return false;
        }
        // With a 40-byte header the masks come after it and push the palette back by 12 bytes;
        // longer headers already contain them.
        h->maskBytes = h->headerSize == INFO_HEADER_BYTES ? 12 : 0;
    } else {
        // Without masks, 16 bits mean 5-5-5, and both 24 and 32 bits become "RGB 888"; the decoder
        // then drops the fourth byte of a 32-bit pixel.
        h->format = h->bitCount == 8 ? GR_FMT_P_8 : h->bitCount == 16 ? GR_FMT_RGB_555 : GR_FMT_RGB_888;
    }
    if (h->format == GR_FMT_P_8) {
        // Signed, because taking off the mask bytes can go below 0; such a file is refused even
        // when it states 0 colours. The palette must fit between the headers and the pixels.
        int64_t space = (int64_t)h->pixelOffset - FILE_HEADER_BYTES - h->headerSize - h->maskBytes;
        if (!info || space < 4 * (int64_t)colorsUsed)
            return false;
    }
    // Since `fileSize` equals `bytes`, this also keeps `bytes - pixelOffset` in the decoder from
    // wrapping.
    if ((uint64_t)h->pixelOffset + imageSize > fileSize)
        return false;
    // A negative height (top-down rows) is not a layout this reader takes.
    if ((int32_t)height < 0 || !ImgCodecDimsOk(width, height))
        return false;
    // Run-length data has no size that follows from the dimensions, so only plain rows are checked
    // here; the run-length decoder copes with short input itself.
    if (compression != COMPRESSION_RLE8) {
        uint64_t rows = (uint64_t)height * Stride(h->bitCount, width);
        if ((imageSize && rows > imageSize) || h->pixelOffset + rows > bytes)
            return false;
    }
    h->dims = {width, height};
    return true;
}

// Input past the end reads as 0.
struct CodeReader {
    const uint8_t* p;
    size_t left;
    uint8_t Next() {
        if (!left)
            return 0;
        --left;
        return *p++;
    }
};

}  // namespace

// On refusal the outputs are left untouched.
uint32_t ImgBmpDetect(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims, uint32_t* levels) {
    BmpHeader h{};
    if (!Parse(data, bytes, &h))
        return 0;
    *format = h.format;
    *dims = h.dims;
    *levels = 1;
    return 1;
}

// Takes codes in pairs: a non-zero first byte repeats the second, while 0 makes the second an
// escape: 0 ends the row, 1 ends the image, 2 skips ahead, and 3 or more announces that many
// literal bytes. Exhausted input reads as 0, 0, an end of row, so each remaining row is filled and
// the loop still ends.
void ImgBmpRleDecode(const uint8_t* codes, size_t bytes, uint8_t* pixels, Coord2u dims) {
    const uint64_t width = dims.x, height = dims.y, total = width * height;
    CodeReader in{codes, bytes};
    // Position in file order (the image's last row first); `full` once the
    // row's last pixel is written and the end of line is still to come.
    uint64_t row = 0, x = 0;
    bool full = false;
    // Pixels beyond the row's end are dropped, not wrapped into the next row.
    auto put = [&](uint8_t v) {
        if (full)
            return;
        pixels[(height - 1 - row) * width + x] = v;
        if (++x == width)
            full = true;
    };
    // Count of pixels passed in file order. A full last row already gives `total`, so the loop
    // ends without waiting for an end code.
    auto linear = [&] { return full ? (row + 1) * width : row * width + x; };
    auto fill = [&](uint64_t from, uint64_t to, uint8_t v) {
        for (uint64_t p = from; p < to; ++p)
            pixels[(height - 1 - p / width) * width + p % width] = v;
    };
    while (linear() < total) {
        uint8_t n = in.Next(), v = in.Next();
        if (n) {
            for (uint32_t i = 0; i < n; ++i)
                put(v);
        } else if (v == 0) {
            // The rest of an unfinished row becomes 255: at width 4 with one pixel written,
            // positions 1 to 3 are filled. A full row has nothing left to fill.
            uint64_t from = linear();
            uint64_t to = full ? from : (row + 1) * width;
            fill(from, to, 255);
            ++row;
            x = 0;
            full = false;
        } else if (v == 1) {
            fill(linear(), total, 255);
            return;
        } else if (v == 2) {
            // Skipped pixels become 0. At width 10, row 1, x 3, a skip of 2 right and 1 down goes
            // from 13 to 25, which is row 2, x 5. The cap at `total` keeps a long skip inside the
            // image and ends the loop.
            uint64_t dx = in.Next(), dy = in.Next();
            uint64_t from = linear();
            uint64_t to = std::min(total, from + dy * width + dx);
            fill(from, to, 0);
            row = to / width;
            x = to % width;
            full = false;
        } else {
            for (uint32_t i = 0; i < v; ++i)
                put(in.Next());
            // Literal blocks are padded to an even number of bytes.
            if (v & 1)
                in.Next();
        }
    }
}

uint32_t ImgBmpDecode(const void* data, uint32_t bytes, uint32_t format, Coord2u dims, uint32_t levels,
                      uint8_t* const* bits, uint32_t* palette) {
    ASSERT(levels == 1);
    BmpHeader h{};
    // The header is parsed again and must agree with the caller's format and size, as those
    // determine how much is written to `bits`.
    if (!Parse(data, bytes, &h) || h.format != format || h.dims.x != dims.x || h.dims.y != dims.y)
        return 0;
    const uint8_t* file = (const uint8_t*)data;
    if (palette) {
        // A palette may be short: 64 bytes give 16 entries, and the remaining ones become opaque
        // black. From 1028 bytes up the count is held at 256.
        uint64_t space = h.pixelOffset - FILE_HEADER_BYTES - h.headerSize - h.maskBytes;
        uint32_t n = space < 1028 ? (uint32_t)(space / 4) : 256;
        ByteReader r(file + FILE_HEADER_BYTES + h.headerSize + h.maskBytes, 4 * (size_t)n);
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            // Entries are stored blue, green, red and a fourth byte, which is ignored; alpha is
            // set to 255.
            uint32_t b = r.U8(), g = r.U8(), red = r.U8();
            r.U8();
            palette[i] = 0xFF000000 | (i < n ? red << 16 | g << 8 | b : 0);
        }
    }
    if (h.headerSize >= INFO_HEADER_BYTES && h.compression == COMPRESSION_RLE8) {
        ImgBmpRleDecode(file + h.pixelOffset, bytes - h.pixelOffset, bits[0], dims);
        return 0;
    }
    const uint32_t filePixel = h.bitCount / 8, pixel = ImgFmtGetBitCount(format) / 8;
    const uint64_t stride = Stride(h.bitCount, dims.x), pitch = (uint64_t)dims.x * pixel;
    for (uint64_t y = 0; y < dims.y; ++y) {
        const uint8_t* src = file + h.pixelOffset + y * stride;
        // File row 0 is the image's last row. The memory pitch has no padding, so the padding of
        // `stride` is left behind.
        uint8_t* dest = bits[0] + (dims.y - 1 - y) * pitch;
        if (filePixel == pixel) {
            std::memcpy(dest, src, pitch);
        } else {
            for (uint32_t i = 0; i < dims.x; ++i)
                std::memcpy(dest + (uint64_t)i * pixel, src + (uint64_t)i * filePixel, pixel);
        }
    }
    return 0;
}

// Runs of 4 or more become count and value pairs; shorter ones gather in `pending` as literals. A
// single row 5 5 5 5 5 1 2 3 is written as 5 5, then 0 3 1 2 3 with a pad byte 0, then 0 1.
size_t ImgBmpRleEncode(const uint8_t* pixels, Coord2u dims, uint8_t* out, size_t space) {
    ByteWriter w(out, space);
    // 254 is the largest even count that fits a byte, so a full block needs no padding.
    uint8_t pending[254];
    uint32_t count = 0;
    auto flush = [&] {
        // After a 0, the values 1 and 2 are escapes, so one or two literals must go out as runs of
        // length 1.
        if (count >= 3) {
            w.U8(0);
            w.U8((uint8_t)count);
            w.Bytes(pending, count);
            if (count & 1)
                w.U8(0);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                w.U8(1);
                w.U8(pending[i]);
            }
        }
        count = 0;
    };
    for (uint32_t fileRow = 0; fileRow < dims.y && w.Ok(); ++fileRow) {
        const uint8_t* row = pixels + (uint64_t)(dims.y - 1 - fileRow) * dims.x;
        uint32_t i = 0;
        while (i < dims.x) {
            uint32_t run = 1;
            // The run's length must fit a byte, and a run stays inside its row.
            while (run < 255 && i + run < dims.x && row[i + run] == row[i])
                ++run;
            if (run >= 4) {
                flush();
                w.U8((uint8_t)run);
                w.U8(row[i]);
                i += run;
            } else {
                pending[count++] = row[i++];
                if (count == 254)
                    flush();
            }
        }
        // Literals must go out before the end-of-row code, or they would land in the next row.
        flush();
        w.U8(0);
        w.U8(fileRow + 1 == dims.y ? 1 : 0);
    }
    return w.Ok() ? w.Offset() : 0;
}

// Sizes the output for uncompressed rows, tries the codes in that same buffer, then cuts it to the
// final size and writes the headers. Formats with alpha, empty images and more than one level are
// refused before the output is touched.
uint32_t ImgBmpWrite(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                     TArray<uint8_t>* output, bool rle) {
    unsigned cls = ImgFmtClassify(format);
    bool paletted = cls & IMG_FMT_PALETTED;
    if (levels != 1 || !dims.x || !dims.y ||
        !(paletted || ((cls & IMG_FMT_PACKED_COLOR) && !(cls & IMG_FMT_ALPHA))))
        return 0;
    ASSERTMSG(palette || !paletted, "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    const uint32_t bitCount = ImgFmtGetBitCount(format), pixel = bitCount / 8;
    // Without masks the parser would take 16 bits as 5-5-5 and 32 bits as "RGB 888", so these two
    // formats must state theirs.
    const bool bitFields = format == GR_FMT_XRGB_8888 || format == GR_FMT_RGB_565;
    const uint32_t h = 54 + (bitFields ? 12 : 0) + (paletted ? IMG_PALETTE_BYTES : 0);
    const uint64_t stride = Stride(bitCount, dims.x);
    const uint64_t rawImage = stride * dims.y;
    // The 4 leaves room for aligning the pixel offset, so the file size fits its 32-bit field.
    if (h + 4 + rawImage > UINT32_MAX)
        return 0;
    uint32_t compression = bitFields ? COMPRESSION_BIT_FIELDS : COMPRESSION_NONE;
    // Plain rows start at a multiple of 4: a header of 54 bytes puts them at 56.
    uint32_t pixelOffset = (h + 3) & ~3u;
    uint64_t size = pixelOffset + rawImage;
    output->SetCount((uint32_t)std::max<uint64_t>(size, h + rawImage));
    uint8_t* file = output->Ptr();
    if (rle && paletted) {
        // The codes go straight to their final place behind the palette. If they do not fit or
        // save nothing, the plain rows overwrite them.
        size_t coded = ImgBmpRleEncode(bits[0], dims, file + h, (size_t)rawImage);
        if (coded && coded < rawImage) {
            compression = COMPRESSION_RLE8;
            pixelOffset = h;
            size = h + coded;
        }
    }
    // The codes from `h` onwards must survive this resize, as they are not written again.
    output->SetCount((uint32_t)size);
    file = output->Ptr();
    ByteWriter w(file, size);
    w.U16(0x4D42);
    w.U32((uint32_t)size);
    w.U32(0);
    w.U32(pixelOffset);
    w.U32(INFO_HEADER_BYTES);
    w.U32(dims.x);
    w.U32(dims.y);
    w.U16(1);
    w.U16((uint16_t)bitCount);
    w.U32(compression);
    w.U32((uint32_t)(size - pixelOffset));
    w.U32(0);
    w.U32(0);
    w.U32(paletted ? 256 : 0);
    w.U32(paletted ? 256 : 0);
    if (bitFields) {
        // The format's masks come blue first, while the file wants red first.
        uint32_t masks[4];
        ImgFmtGetBitMasks(format, masks);
        w.U32(masks[2]);
        w.U32(masks[1]);
        w.U32(masks[0]);
    }
    if (paletted) {
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i) {
            w.U8((uint8_t)palette[i]);
            w.U8((uint8_t)(palette[i] >> 8));
            w.U8((uint8_t)(palette[i] >> 16));
            w.U8(0);
        }
    }
    if (compression == COMPRESSION_RLE8)
        return 1;
    w.Zeros(pixelOffset - h);
    const uint64_t pitch = (uint64_t)dims.x * pixel;
    for (uint64_t y = 0; y < dims.y; ++y) {
        w.Bytes(bits[0] + (dims.y - 1 - y) * pitch, pitch);
        w.Zeros(stride - pitch);
    }
    ASSERT(w.Ok() && w.Offset() == size);
    return 1;
}

uint32_t ImgBmpEncode(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    return ImgBmpWrite(bits, palette, format, dims, levels, output, false);
}

uint32_t ImgBmpEncodeRle(uint8_t* const* bits, const uint32_t* palette, uint32_t format, Coord2u dims,
                         uint32_t levels, TArray<uint8_t>* output) {
    return ImgBmpWrite(bits, palette, format, dims, levels, output, true);
}

uint32_t ImgRawEncode(uint8_t* const* bits, const uint32_t*, uint32_t format, Coord2u dims, uint32_t levels,
                      TArray<uint8_t>* output) {
    if (levels != 1 || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return 0;
    // A side of 0 gives an empty output and still answers 1, without reading `bits[0]`.
    uint64_t size = (uint64_t)dims.x * dims.y * ImgFmtGetBitCount(format) / 8;
    if (size > UINT32_MAX || size > ImgCalcLevelSize(format, dims, 0))
        return 0;
    output->SetCount((uint32_t)size);
    if (size)
        std::memcpy(output->Ptr(), bits[0], (size_t)size);
    return 1;
}
