/*
 * Copies or blends images and rectangles between pixel formats over a chain of levels. Kernels
 * register themselves in one shared table under their two formats and flags; a blit picks its
 * route from that table once, either one kernel or a pair meeting in a temporary ARGB buffer, runs
 * it on the levels and then frees what the route holds. The rectangle blit tracks its edges in
 * fixed point as they halve from level to level. Where a level's edges stop falling on block
 * boundaries, the blocks that cannot be copied are regenerated from the destination level above,
 * so levels must be finished in ascending order.
 */
#include "engine/gr/img/imgblt.h"

#include <algorithm>
#include <cstddef>

#include "base/rtl/mem.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmip.h"
#include "engine/gr/img/imgpal.h"

namespace {

using Registry = THashTable<ImgBltRegister>;

// Made on first use, so that registrations in any file may come first.
Registry& BltRegistry() {
    // The table links nodes through their own m_link field, so a registration must stay at its
    // address for as long as it can be looked up.
    static Registry s_registry(offsetof(ImgBltRegister, m_link), 8);
    return s_registry;
}

// Keys are not unique: the fields overlap once a value passes 7. With flags 0, source 1 gives 64
// for destination 0 and for destination 8 alike, so a lookup must still compare all three fields.
uint32_t HashKey(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags) {
    return (((sourceFormat << 3) | destFormat) << 3) | flags;
}

// One kernel, or two through an "ARGB 8888" buffer.
struct Route {
    // When this is set, the two pass kernels and the buffer stay null; when it is null, both
    // passes are needed.
    const ImgBltRegister* one = nullptr;
    const ImgBltRegister* passOne = nullptr;
    const ImgBltRegister* passTwo = nullptr;
    uint8_t* buffer = nullptr;
    // Built when the destination is paletted, otherwise null; FinishRoute gives it back.
    uint8_t* inverse = nullptr;
    const uint32_t* destPalette = nullptr;
    const uint32_t* sourcePalette = nullptr;

    uint32_t Passes() const { return one ? 1 : 2; }
};

// Fills a default-constructed route and allocates what it needs, so each call must be paired with
// FinishRoute. Palettes passed for formats that are not paletted are dropped, which also makes
// them compare equal in the test below.
void ChooseRoute(Route* route, const uint32_t* destPalette, uint32_t destFormat, const uint32_t* sourcePalette,
                 uint32_t sourceFormat, uint32_t bltFlags, uint64_t bufferPixels) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    if (ImgFmtClassify(destFormat) & IMG_FMT_PALETTED)
        ASSERT(destPalette);
    else
        destPalette = nullptr;
    if (ImgFmtClassify(sourceFormat) & IMG_FMT_PALETTED)
        ASSERT(sourcePalette);
    else
        sourcePalette = nullptr;
    route->destPalette = destPalette;
    route->sourcePalette = sourcePalette;

    // A same-format copy between two different palettes must not take the direct kernel, as the
    // indices would keep their numbers but change colour. It goes through ARGB, where the second
    // pass matches colours to the destination palette.
    if (destFormat != sourceFormat || (bltFlags & GR_BLT_BLEND) || destPalette == sourcePalette)
        route->one = ImgBltFind(destFormat, sourceFormat, bltFlags);
    if (!route->one) {
        const ImgBltRegister* passOne = ImgBltFind(GR_FMT_ARGB_8888, sourceFormat, 0);
        // The caller's flags go to the second pass, the one that touches the destination; the
        // first is a plain conversion.
        const ImgBltRegister* passTwo = ImgBltFind(destFormat, GR_FMT_ARGB_8888, bltFlags);
        ASSERTMSG(passOne, "*passOne");
        ASSERTMSG(passTwo, "*passTwo");
        route->passOne = passOne;
        route->passTwo = passTwo;
        if (bufferPixels) {
            // Four bytes per pixel must stay below MAX_ALLOC. The count is 64 bits wide because
            // 65536 by 65536 pixels would wrap to 0 in 32.
            ASSERT(bufferPixels < MAX_ALLOC / 4);
            route->buffer = (uint8_t*)MEMALLOC((size_t)bufferPixels * 4, 0);
        }
    }
    if (destPalette)
        route->inverse = ImgPalBuildInverse(destPalette);
}

// Releases the buffer and the inverse palette and reports 1 or 2 passes when asked. On a
// one-kernel route the buffer passed to MemFree is null.
void FinishRoute(Route* route, uint32_t* passesOut) {
    if (route->inverse)
        ImgPalFreeInverse(route->inverse);
    MemFree(route->buffer);
    if (passesOut)
        *passesOut = route->Passes();
}

void RunRoute(const Route& route, uint8_t* dest, uint32_t destPitch, const uint8_t* source, uint32_t sourcePitch,
              Coord2u dims) {
    if (route.one) {
        route.one->m_kernel(dest, route.destPalette, route.inverse, destPitch, source, route.sourcePalette,
                            sourcePitch, &dims);
        return;
    }
    // Rows are packed to the width of this call, not of the level the buffer was sized for, so one
    // buffer serves the smaller levels too.
    uint32_t bufferPitch = dims.x * 4;
    route.passOne->m_kernel(route.buffer, nullptr, nullptr, bufferPitch, source, route.sourcePalette, sourcePitch,
                            &dims);
    route.passTwo->m_kernel(dest, route.destPalette, route.inverse, destPitch, route.buffer, nullptr, bufferPitch,
                            &dims);
}

// Positions in pixels with FRAC fraction bits: exact through every halving
// of a chain (at most MAX_LEVEL_COUNT levels).
constexpr int FRAC = 16;
constexpr int64_t ONE = (int64_t)1 << FRAC;

// Index of the block that holds a fixed-point position. Plain division rounds toward zero, so
// negative values are biased to round down; CeilDiv relies on this. With blocks of 4, position 6
// gives 1 here and 2 from CeilDiv, which computes -FloorDiv(-6) = -(-2).
int64_t FloorDiv(int64_t value, uint32_t block) {
    int64_t unit = ONE * block;
    return value >= 0 ? value / unit : -((-value + unit - 1) / unit);
}

int64_t CeilDiv(int64_t value, uint32_t block) {
    return -FloorDiv(-value, block);
}

// One axis of a rectangle blit: destination start and end, source start.
struct Axis {
    int64_t dest;
    int64_t source;
    int64_t end;
    uint32_t destBlock;
    uint32_t sourceBlock;

    void Halve() {
        dest /= 2;
        source /= 2;
        end /= 2;
    }
    // Source and destination still name the same offset within the larger
    // of the two blocks.
    bool Aligned() const {
        // At level 0, destination 0 and source 4 with blocks of 4 differ by one block and pass; at
        // level 1 they differ by 2 and fail. Once an axis fails, further halving cannot bring it
        // back.
        int64_t unit = ONE * std::max(destBlock, sourceBlock);
        return (source - dest) % unit == 0;
    }
};

// A level's span on one axis, in pixels: rounded out, and the part blitted.
struct Span {
    int64_t outStart, outEnd;
    int64_t destStart, destEnd;
    int64_t sourceStart;

    bool Empty() const { return destEnd <= destStart; }
};

// Example with blocks of 4 on both sides: a destination of 4 to 20 becomes 2 to 10 at level 1.
// Rounded out it covers 0 to 12, while the part that can be blitted is 4 to 8.
Span SpanOf(const Axis& axis) {
    Span span;
    span.outStart = FloorDiv(axis.dest, axis.destBlock) * axis.destBlock;
    span.outEnd = CeilDiv(axis.end, axis.destBlock) * axis.destBlock;
    // Exact for an aligned axis. On a misaligned one the fraction is cut off, so just outStart and
    // outEnd may be used then.
    int64_t offset = (axis.source - axis.dest) / ONE;
    // The start is rounded up on the side with the larger block. As the offset is a multiple of
    // that block, the other side then lands on a boundary of its own smaller block.
    if (axis.destBlock >= axis.sourceBlock) {
        span.destStart = CeilDiv(axis.dest, axis.destBlock) * axis.destBlock;
        span.sourceStart = span.destStart + offset;
    } else {
        span.sourceStart = CeilDiv(axis.source, axis.sourceBlock) * axis.sourceBlock;
        span.destStart = span.sourceStart - offset;
    }
    span.destEnd = FloorDiv(axis.end, axis.destBlock) * axis.destBlock;
    return span;
}

// Borrows the level pointers and pitches, which must outlive it, and caches the block size so that
// pixel positions can be turned into addresses.
struct Image {
    uint8_t* const* bits;
    uint32_t format;
    Coord2u dims;
    const uint32_t* pitches;
    Coord2u block;
    uint32_t blockBytes;

    Image(uint8_t* const* b, uint32_t f, Coord2u d, const uint32_t* p) : bits(b), format(f), dims(d), pitches(p) {
        ImgFmtGetBlockSize(format, &block);
        blockBytes = ImgFmtGetBlockBytes(format);
    }
    uint32_t Pitch(uint32_t level) const { return ImgCalcPitch(pitches, format, dims.x, level); }
    // The block holding pixel (x, y) of a level; both on block boundaries.
    uint8_t* At(uint32_t level, int64_t x, int64_t y) const {
        return bits[level] + (size_t)(x / block.x) * blockBytes + (size_t)(y / block.y) * Pitch(level);
    }
};

// Rebuilds a rectangle of a level, in pixels on block boundaries, from the
// level above.
void Rebuild(const Image& image, uint32_t level, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    ASSERT(level);
    ASSERTMSG(x1 > x0, "rect.x1 > rect.x0");
    ASSERTMSG(y1 > y0, "rect.y1 > rect.y0");
    ASSERTMSG(MathIsPow2(image.dims.x), "MathIsPow2(destDims.x)");
    ASSERTMSG(MathIsPow2(image.dims.y), "MathIsPow2(destDims.y)");
    Coord2u prev = ImgCalcLevelDims(image.dims, level - 1);
    // The region is twice the rectangle, cut at the edge of the level above. For a one-pixel level
    // with blocks of 4, the rectangle is 0 to 4 but the level above is 2 wide, so 2 pixels are
    // read, not 8.
    Coord2u region = {(uint32_t)std::max<int64_t>(1, std::min<int64_t>(2 * (x1 - x0), prev.x - 2 * x0)),
                      (uint32_t)std::max<int64_t>(1, std::min<int64_t>(2 * (y1 - y0), prev.y - 2 * y0))};
    // The two levels are handed over as a small chain of their own, with the region as its top
    // dimensions; the real pitches keep the rows in step with the full image.
    uint8_t* const bits[2] = {image.At(level - 1, 2 * x0, 2 * y0), image.At(level, x0, y0)};
    const uint32_t pitches[2] = {image.Pitch(level - 1), image.Pitch(level)};
    ImgMipGenerate(bits, image.format, region, pitches, 1, 2);
}

}  // namespace

ImgBltRegister::ImgBltRegister(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, ImgBltKernel kernel)
    : m_kernel(kernel), m_destFormat(destFormat), m_sourceFormat(sourceFormat), m_flags(flags) {
    BltRegistry().Add(this, HashKey(destFormat, sourceFormat, flags));
}

const ImgBltRegister* ImgBltFind(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags) {
    // Keeps the kernel files, and so their registrations, in the program.
    static const bool s_linked = (ImgKernCopyLink(), ImgKernToArgbLink(), ImgKernFromArgbLink(),
                                  ImgKernDxtDecodeLink(), ImgKernDxtEncodeLink(), ImgKernBlendLink(),
                                  ImgKernDirectLink(), ImgKernBlendBlockLink(),
                                  ImgKernTranscodeLink(), ImgKernBlockOverLink(), true);
    (void)s_linked;
    // Flags must match exactly; a kernel registered with other flags is not a substitute. Callers
    // test the result for null.
    return BltRegistry().Find(HashKey(destFormat, sourceFormat, flags), [&](const ImgBltRegister* node) {
        return node->m_destFormat == destFormat && node->m_sourceFormat == sourceFormat && node->m_flags == flags;
    });
}

// Tries the same two routes as ChooseRoute, but answers false for a format out of range instead of
// asserting. Palettes are not considered.
bool ImgBltSupported(uint32_t destFormat, uint32_t sourceFormat, uint32_t bltFlags) {
    if (destFormat >= GR_FORMATS || sourceFormat >= GR_FORMATS)
        return false;
    return ImgBltFind(destFormat, sourceFormat, bltFlags) ||
           (ImgBltFind(GR_FMT_ARGB_8888, sourceFormat, 0) && ImgBltFind(destFormat, GR_FMT_ARGB_8888, bltFlags));
}

// Both images share dimensions and level count. One route serves the whole chain: its buffer is
// sized for level 0, the largest, and the inverse palette is built once.
void ImgBltImage(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                 const uint32_t* destPitches, uint8_t* const* sourceBits, const uint32_t* sourcePalette,
                 uint32_t sourceFormat, const uint32_t* sourcePitches, Coord2u dims, uint32_t levels,
                 uint32_t bltFlags, uint32_t* passesOut) {
    ASSERT(levels < MAX_LEVEL_COUNT);
    Route route;
    ChooseRoute(&route, destPalette, destFormat, sourcePalette, sourceFormat, bltFlags, (uint64_t)dims.x * dims.y);
    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
        RunRoute(route, destBits[level], ImgCalcPitch(destPitches, destFormat, dims.x, level),
                 sourceBits[level], ImgCalcPitch(sourcePitches, sourceFormat, dims.x, level),
                 ImgCalcLevelDims(dims, level));
    }
    FinishRoute(&route, passesOut);
}

// Positions and dimensions are those of level 0. The rectangle must lie on block boundaries of
// both formats after clipping, and the destination levels below the first are updated wherever the
// rectangle reaches them, by blitting or by rebuilding.
void ImgBlt(uint8_t* const* destBits, const uint32_t* destPalette, uint32_t destFormat, Coord2u destPos,
            Coord2u destDims, const uint32_t* destPitches, uint8_t* const* sourceBits, const uint32_t* sourcePalette,
            uint32_t sourceFormat, const ImgRect& sourceRect, Coord2u sourceDims, const uint32_t* sourcePitches,
            uint32_t levels, uint32_t bltFlags, uint32_t* passesOut) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(MathIsPow2(destDims.x));
    ASSERT(MathIsPow2(destDims.y));
    ASSERT(MathIsPow2(sourceDims.x));
    ASSERT(MathIsPow2(sourceDims.y));
    ASSERT(destPos.x <= destDims.x);
    ASSERT(destPos.y <= destDims.y);
    ASSERT(sourceRect.x0 <= sourceDims.x);
    ASSERT(sourceRect.y0 <= sourceDims.y);
    ASSERT(sourceRect.x1 >= sourceRect.x0);
    ASSERT(sourceRect.y1 >= sourceRect.y0);
    // At most one of colour and alpha can be preserved, and the destination format must have the
    // part that is kept.
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || !(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_RGB) || (ImgFmtClassify(destFormat) & IMG_FMT_COLOR));
    ASSERT(!(bltFlags & GR_BLT_PRESERVE_DEST_ALPHA) || (ImgFmtClassify(destFormat) & IMG_FMT_ALPHA));
    const Image dest(destBits, destFormat, destDims, destPitches);
    const Image source(sourceBits, sourceFormat, sourceDims, sourcePitches);
    // Usable as masks because block sides are powers of two: a side of 4 gives 3, and a side of 1
    // gives 0, which accepts any position.
    const uint32_t destBlockMaskX = dest.block.x - 1, destBlockMaskY = dest.block.y - 1;
    const uint32_t sourceBlockMaskX = source.block.x - 1, sourceBlockMaskY = source.block.y - 1;
    ASSERT(!(destDims.x & destBlockMaskX));
    ASSERT(!(destDims.y & destBlockMaskY));
    ASSERT(!(sourceDims.x & sourceBlockMaskX));
    ASSERT(!(sourceDims.y & sourceBlockMaskY));
    ASSERT(levels);

    // Clipped to the destination, and to the source so that nothing is read
    // past its edge.
    uint32_t width = std::min({sourceRect.x1 - sourceRect.x0, destDims.x - destPos.x, sourceDims.x - sourceRect.x0});
    uint32_t height =
        std::min({sourceRect.y1 - sourceRect.y0, destDims.y - destPos.y, sourceDims.y - sourceRect.y0});
    const ImgRect destRect = {destPos.x, destPos.y, destPos.x + width, destPos.y + height};
    ASSERT(!(destRect.x0 & destBlockMaskX));
    ASSERT(!(destRect.y0 & destBlockMaskY));
    ASSERT(!(destRect.x1 & destBlockMaskX));
    ASSERT(!(destRect.y1 & destBlockMaskY));
    ASSERT(!(sourceRect.x0 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y0 & sourceBlockMaskY));
    ASSERT(!(sourceRect.x1 & sourceBlockMaskX));
    ASSERT(!(sourceRect.y1 & sourceBlockMaskY));
    ASSERT(levels < MAX_LEVEL_COUNT);
    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT(destBits[level]);
        ASSERT(sourceBits[level]);
    }

    Route route;
    ChooseRoute(&route, destPalette, destFormat, sourcePalette, sourceFormat, bltFlags, (uint64_t)width * height);

    Axis ax = {destRect.x0 * ONE, sourceRect.x0 * ONE, destRect.x1 * ONE, dest.block.x, source.block.x};
    Axis ay = {destRect.y0 * ONE, sourceRect.y0 * ONE, destRect.y1 * ONE, dest.block.y, source.block.y};
    uint32_t level = 0;
    for (; level < levels; ++level) {
        // The edges are halved before use, so on leaving this loop early they already describe the
        // level that was not blitted; the second loop depends on that.
        if (level) {
            ax.Halve();
            ay.Halve();
            if (!ax.Aligned() || !ay.Aligned())
                break;
        }
        Span sx = SpanOf(ax), sy = SpanOf(ay);
        // No whole block fits any more: 4 to 8 with blocks of 4 becomes 2 to 4, whose start and
        // end both round to 4. At level 0 this means the rectangle was clipped to nothing, which
        // asserts.
        if (sx.Empty() || sy.Empty()) {
            ASSERT(level);
            break;
        }
        RunRoute(route, dest.At(level, sx.destStart, sy.destStart), dest.Pitch(level),
                 source.At(level, sx.sourceStart, sy.sourceStart), source.Pitch(level),
                 {(uint32_t)(sx.destEnd - sx.destStart), (uint32_t)(sy.destEnd - sy.destStart)});
        // At level 0 the rectangle was checked to lie on block boundaries, so there is no border
        // to rebuild, nor a level above to take it from.
        if (!level)
            continue;
        // What the rounded-out rectangle covers around the blitted area.
        if (sy.destStart > sy.outStart)
            Rebuild(dest, level, sx.outStart, sy.outStart, sx.outEnd, sy.destStart);
        if (sy.outEnd > sy.destEnd)
            Rebuild(dest, level, sx.outStart, sy.destEnd, sx.outEnd, sy.outEnd);
        // The strips above and below took the full rounded-out width, corners included, so the
        // side strips span just the blitted rows.
        if (sx.destStart > sx.outStart)
            Rebuild(dest, level, sx.outStart, sy.destStart, sx.destStart, sy.destEnd);
        if (sx.outEnd > sx.destEnd)
            Rebuild(dest, level, sx.destEnd, sy.destStart, sx.outEnd, sy.destEnd);
    }
    // The rest follows from the levels above.
    for (; level < levels; ++level) {
        // Each pass reads the destination level finished just before it, and halving comes last
        // because the edges already fit this level. The source is no longer read.
        if (level) {
            Span sx = SpanOf(ax), sy = SpanOf(ay);
            Rebuild(dest, level, sx.outStart, sy.outStart, sx.outEnd, sy.outEnd);
        }
        ax.Halve();
        ay.Halve();
    }
    FinishRoute(&route, passesOut);
}
