/*
 * Derives level counts, byte sizes and pitches from an image's base dimensions. Sizes and pitches
 * start from the halved level dimensions and are rounded up to the format's block, so a 1 x 1
 * level of a block format still takes a whole block.
 */
#include "engine/gr/img/imgcalc.h"

#include <algorithm>

#include "base/rtl/log.h"
#include "engine/gr/img/imgfmt.h"

namespace {

uint64_t RoundUp(uint64_t value, uint32_t multiple) {
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (value + multiple - 1) & ~(uint64_t)(multiple - 1);
}

}  // namespace

uint32_t ImgCalcLevelCount(Coord2u dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    uint32_t m = std::max(dims.x, dims.y);
    // One more level is added when the bit below the highest is set too: 256 gives 9, but 384
    // gives 10, the last two both 1 x 1.
    uint32_t h = MathHighBitPos(m);
    if (!MathIsPow2(m) && h && (m & (1u << (h - 1))))
        return h + 2;
    return h + 1;
}

Coord2u ImgCalcLevelDims(Coord2u dims, uint32_t level) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the test.
    return {level < 32 ? std::max(1u, dims.x >> level) : 1u, level < 32 ? std::max(1u, dims.y >> level) : 1u};
}

uint64_t ImgCalcLevelSize(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t level) {
    Coord2u d = ImgCalcLevelDims(dims, level);
    return RoundUp(d.x, blockSize.x) * RoundUp(d.y, blockSize.y) * bitCount / 8;
}

uint64_t ImgCalcLevelSize(uint32_t format, Coord2u dims, uint32_t level) {
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    return ImgCalcLevelSize(ImgFmtGetBitCount(format), block, dims, level);
}

uint32_t ImgCalcLevelPitch(uint32_t format, uint32_t width, uint32_t level) {
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    uint32_t w = ImgCalcLevelDims({width, 1}, level).x;
    // With 4 x 4 blocks of 4 bits per pixel, width 10 rounds to 12 and gives 24 bytes.
    uint64_t pitch = RoundUp(w, block.x) * block.y * ImgFmtGetBitCount(format) / 8;
    ASSERT(pitch <= UINT32_MAX);
    return (uint32_t)pitch;
}

uint32_t ImgCalcPitch(const uint32_t* pitches, uint32_t format, uint32_t width, uint32_t level) {
    if (pitches && pitches[level])
        return pitches[level];
    return ImgCalcLevelPitch(format, width, level);
}

bool ImgCalcCheckFileSize(Coord2u dims, uint32_t* levels) {
    if (!dims.x || !dims.y || dims.x > IMG_MAX_FILE_SIDE || dims.y > IMG_MAX_FILE_SIDE) {
        LogMsg(LOG_ERROR, "Image: invalid size %u x %u", dims.x, dims.y);
        return false;
    }
    // At least 1, as both sides are non-zero, which `std::clamp` needs.
    uint32_t most = std::min(ImgCalcLevelCount(dims), MAX_LEVEL_COUNT - 1);
    *levels = std::clamp(*levels, 1u, most);
    return true;
}
