/*
 * Looks up one texel's alpha in a DXT5 level without decoding its block: the two stored end values
 * are expanded to eight, and the texel's 3-bit index picks one.
 */
#include "engine/gr/img/imgsample.h"

#include <cmath>

#include "base/rtl/byteio.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"

uint32_t ImgSampleAlpha(const uint8_t* bits, uint32_t format, Coord2u dims, const float uv[2]) {
    ASSERT(bits);
    ASSERTMSG(format == GR_FMT_DXT5, "format == GR_FORMAT_DXT5");
    ASSERT(dims.x && dims.y);
    ASSERTMSG(uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1,
              "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    uint32_t x = (uint32_t)std::floor(uv[0] * (float)(dims.x - 1));
    uint32_t y = (uint32_t)std::floor(uv[1] * (float)(dims.y - 1));
    // Whole blocks across, so that levels narrower than a block find their rows.
    uint32_t across = (dims.x + 3) / 4;
    const uint8_t* block = bits + (size_t)((y / 4) * across + x / 4) * 16;
    uint8_t values[8];
    ImgDxtAlphaValues(block[0], block[1], values);
    uint32_t p = (y % 4) * 4 + x % 4;
    // The shift drops the two end bytes and leaves 48 index bits; texel (2, 1) is p = 6 and uses
    // bits 18 to 20.
    uint64_t indices = ByteLoadU64(block) >> 16;
    return values[(indices >> (3 * p)) & 7];
}
