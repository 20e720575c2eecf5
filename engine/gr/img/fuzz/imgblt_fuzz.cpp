// Random formats, flags, sizes, level counts, pitches, palettes and pixels (any
// blocks, any float bits) through the size check, allocation, validation,
// whole-image and rectangle blits and mip generation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/mem.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/img/imgmip.h"

namespace {

// Bytes of the input, then zeros.
struct Input {
    // Reads the input in order. The order and width of the calls below decide which input bytes
    // steer which choice, so a reordered read changes what a stored input tests.
    ByteReader reader;
    uint32_t U8() { return reader.U8(); }
    uint32_t U16() { return reader.U16(); }
};

struct Image {
    uint8_t** bits = nullptr;
    uint32_t* palette = nullptr;
    uint32_t format = 0;
    Coord2u dims = {};
    uint32_t levels = 0;
    uint32_t pitches[MAX_LEVEL_COUNT] = {};
    uint8_t* padded = nullptr;  // levels with wider rows, when pitches are given
    // Pointers into padded, one per level. They own nothing.
    uint8_t* paddedLevels[MAX_LEVEL_COUNT + 1] = {};

    // The palette comes out of the same ImgMemAlloc call as bits and is not freed on its own.
    ~Image() {
        MemFree(bits);
        MemFree(padded);
    }
    uint8_t* const* Levels() const { return padded ? paddedLevels : bits; }
    const uint32_t* Pitches() const { return padded ? pitches : nullptr; }
};

// Sizes as an image file would state them; false when the check refuses.
bool MakeImage(Input& in, Image* image, uint32_t format, bool pow2) {
    // A braced list is evaluated left to right, so the width is read before the height.
    Coord2u dims = {in.U16(), in.U16()};
    // With pow2 the sides are powers of two from 1 to 256: a raw 13 gives 13 % 9 = 4, so 16.
    // Otherwise they run from 0 to 699, and the size check also meets empty images.
    if (pow2)
        dims = {1u << (dims.x % 9), 1u << (dims.y % 9)};
    else
        dims = {dims.x % 700, dims.y % 700};
    // Passed by address to the check, which may change it. Only the value it leaves behind goes on
    // to the allocation.
    uint32_t levels = in.U8();
    if (!ImgCalcCheckFileSize(dims, &levels))
        return false;
    image->format = format;
    image->dims = dims;
    image->bits = ImgMemAlloc(format, dims, levels, &image->palette);
    // The count is read back from the allocation, and the loops below run on it instead of on the
    // requested number.
    image->levels = ImgMemGetLevelCount(image->bits);
    if (!ImgMemValidate(image->bits, format, dims, levels, image->palette != nullptr))
        __builtin_trap();
    for (uint32_t level = 0; level < image->levels; ++level) {
        size_t size = (size_t)ImgCalcLevelSize(format, dims, level);
        // The index term keeps pixels varied after the input has run out and U8 answers zeros:
        // bytes 0, 1 and 2 then become 0, 131 and 6.
        for (size_t i = 0; i < size; ++i)
            image->bits[level][i] = (uint8_t)(in.U8() ^ (i * 131));
    }
    if (image->palette) {
        for (uint32_t i = 0; i < IMG_PALETTE_ENTRIES; ++i)
            image->palette[i] = in.U8() * 0x01010101u ^ (i * 0x9E3779B9u);
    }
    // Sometimes rows further apart than their natural pitch.
    uint32_t extra = in.U8() % 4;
    // One to three extra bytes per row. The first loop adds up the space and the second places the
    // levels, and both must count rows alike. Rows are rows of blocks: a height of 10 with blocks
    // 4 high gives (10 + 3) / 4 = 3.
    if (extra) {
        size_t total = 0;
        for (uint32_t level = 0; level < image->levels; ++level) {
            image->pitches[level] = ImgCalcLevelPitch(format, dims.x, level) + extra;
            Coord2u block;
            ImgFmtGetBlockSize(format, &block);
            uint32_t rows = (ImgCalcLevelDims(dims, level).y + block.y - 1) / block.y;
            total += (size_t)image->pitches[level] * rows;
        }
        image->padded = (uint8_t*)MEMALLOC(total, MEM_FLAG_ZERO);
        size_t offset = 0;
        for (uint32_t level = 0; level < image->levels; ++level) {
            image->paddedLevels[level] = image->padded + offset;
            Coord2u block;
            ImgFmtGetBlockSize(format, &block);
            offset += (size_t)image->pitches[level] * ((ImgCalcLevelDims(dims, level).y + block.y - 1) / block.y);
        }
    }
    return true;
}

// A route exists for the triple: direct, or through "ARGB 8888".
bool Routable(uint32_t dest, uint32_t source, uint32_t flags) {
    // On the detour the flags belong to the second leg alone, because only that one writes the
    // real destination.
    return ImgBltFind(dest, source, flags) ||
           (ImgBltFind(GR_FMT_ARGB_8888, source, 0) && ImgBltFind(dest, GR_FMT_ARGB_8888, flags));
}

// The engine's rules for the two flags that keep half of the destination.
bool FlagsFit(uint32_t dest, uint32_t flags) {
    // Keeping both halves would leave nothing to write, and a half can only be kept if the
    // destination format has it.
    if ((flags & GR_BLT_PRESERVE_DEST_RGB) && (flags & GR_BLT_PRESERVE_DEST_ALPHA))
        return false;
    if ((flags & GR_BLT_PRESERVE_DEST_RGB) && !(ImgFmtClassify(dest) & IMG_FMT_COLOR))
        return false;
    return !(flags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(dest) & IMG_FMT_ALPHA);
}

// Rebuilt levels need a mip generator for the destination.
bool Rebuildable(uint32_t format) {
    return ImgMipIsSupported(format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{ByteReader(data, size)};
    // Op 0 blits a whole image, op 1 a rectangle, and op 2 generates mips.
    uint32_t op = in.U8() % 3;
    uint32_t destFormat = in.U8() % GR_FORMATS, sourceFormat = in.U8() % GR_FORMATS;
    uint32_t flags = in.U8() & (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB);
    // An unfit combination falls back to its blend bit, so the input still reaches a blit.
    if (!FlagsFit(destFormat, flags))
        flags &= GR_BLT_BLEND;
    if (op == 2) {
        Image image;
        if (!ImgMipIsSupported(destFormat) || !MakeImage(in, &image, destFormat, true))
            return 0;
        // Between 1 and all levels count as provided. The generator is asked for the rest.
        uint32_t provided = 1 + in.U8() % image.levels;
        ImgMipGenerate(image.Levels(), destFormat, image.dims, image.Pitches(), provided, image.levels);
        return 0;
    }
    if (!Routable(destFormat, sourceFormat, flags))
        return 0;
    Image dest, source;
    if (op == 0) {
        if (!MakeImage(in, &source, sourceFormat, false))
            return 0;
        // This destination takes its size from the source and has tightly packed rows, hence the
        // null pitches in the blit below.
        dest.format = destFormat;
        dest.dims = source.dims;
        dest.bits = ImgMemAlloc(destFormat, source.dims, source.levels, &dest.palette);
        dest.levels = ImgMemGetLevelCount(dest.bits);
        // Gives the destination palette known contents before the blit is handed it.
        if (dest.palette)
            memset(dest.palette, 0x80, IMG_PALETTE_BYTES);
        ImgBltImage(dest.bits, dest.palette, destFormat, nullptr, source.Levels(), source.palette, sourceFormat,
                    source.Pitches(), source.dims, std::min(dest.levels, source.levels), flags, nullptr);
        return 0;
    }
    if (!MakeImage(in, &dest, destFormat, true) || !MakeImage(in, &source, sourceFormat, true))
        return 0;
    Coord2u db, sb;
    ImgFmtGetBlockSize(destFormat, &db);
    ImgFmtGetBlockSize(sourceFormat, &sb);
    // An image smaller than one block of its format has no whole block to address.
    if (dest.dims.x < db.x || dest.dims.y < db.y || source.dims.x < sb.x || source.dims.y < sb.y)
        return 0;
    // The rectangle blit may cover several levels, but no more than both images own.
    uint32_t levels = 1 + in.U8() % std::min(dest.levels, source.levels);
    if (levels > 1 && !Rebuildable(destFormat))
        levels = 1;
    // Corners on the blocks of both formats, so that every clip stays on them.
    uint32_t unit = std::max(db.x, sb.x);
    // Sides of whole units, so that each side holds at least one.
    if (source.dims.x % unit || source.dims.y % unit || dest.dims.x % unit || dest.dims.y % unit)
        return 0;
    ImgRect rect;
    // The test above leaves at least one unit per side, so no remainder here divides by zero. The
    // start lies inside the source, while the end may pass it to exercise clipping: with a width
    // of 64 and a unit of 4, x0 reaches 60 and x1 reaches 60 + 4 + 64 = 128.
    rect.x0 = in.U16() % (source.dims.x / unit) * unit;
    rect.y0 = in.U16() % (source.dims.y / unit) * unit;
    rect.x1 = rect.x0 + unit + in.U16() % (source.dims.x / unit + 1) * unit;
    rect.y1 = rect.y0 + unit + in.U16() % (source.dims.y / unit + 1) * unit;
    // The position also starts on a unit inside the destination, and the rectangle may hang over
    // its far edges.
    Coord2u pos = {in.U16() % (dest.dims.x / unit) * unit, in.U16() % (dest.dims.y / unit) * unit};
    ImgBlt(dest.Levels(), dest.palette, destFormat, pos, dest.dims, dest.Pitches(), source.Levels(), source.palette,
           sourceFormat, rect, source.dims, source.Pitches(), levels, flags, nullptr);
    return 0;
}
