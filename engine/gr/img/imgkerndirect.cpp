// Conversions between two formats other than "ARGB 8888" that have kernels
// of their own: the two kernels of the road through "ARGB 8888" run tile by
// tile through a small buffer on the stack, and the "DXTA" kernels keep the
// source's alpha exactly.
#include <algorithm>
#include <cstring>

#include "base/rtl/byteio.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgalpha.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgbltint.h"
#include "engine/gr/img/imgdxtint.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Converts between format pairs by running two registered kernels in turn, or by rearranging alpha
// blocks directly. The chained road unpacks a tile into a stack buffer of 32-bit pixels and packs
// it from there, so it needs no heap memory whatever the image size. The direct road walks 8-byte
// source blocks and 16-byte destination blocks in step, with a small function deciding what each
// pair does. Tile sides must stay multiples of 4, or a tile would start inside a block.
constexpr uint32_t TILE_X = 64;
constexpr uint32_t TILE_Y = 4;

// Where pixel (x, y) of a rectangle lies: block formats count in blocks.
const uint8_t* At(const uint8_t* bits, uint32_t format, uint32_t pitch, uint32_t x, uint32_t y) {
    // The divisions round down, so x and y should lie on block corners. For "DXT1", pixel (64, 4)
    // is one pitch plus 16 blocks of 8 bytes, or 128 bytes, from the start.
    Coord2u block;
    ImgFmtGetBlockSize(format, &block);
    return bits + (size_t)(y / block.y) * pitch + (size_t)(x / block.x) * ImgFmtGetBlockBytes(format);
}

template <uint32_t Dest, uint32_t Source>
void Chained(uint8_t* dest, const uint32_t* destPalette, const uint8_t* inverse, uint32_t destPitch,
             const uint8_t* source, const uint32_t* sourcePalette, uint32_t sourcePitch, const Coord2u* dims) {
    // Both halves are looked up with no flags on each call, so a pair can be listed below only if
    // both of its halves are registered.
    const ImgBltRegister* toArgb = ImgBltFind(GR_FMT_ARGB_8888, Source, 0);
    const ImgBltRegister* fromArgb = ImgBltFind(Dest, GR_FMT_ARGB_8888, 0);
    ASSERT(toArgb && fromArgb);
    uint32_t buffer[TILE_X * TILE_Y];
    for (uint32_t y = 0; y < dims->y; y += TILE_Y) {
        for (uint32_t x = 0; x < dims->x; x += TILE_X) {
            // The last tiles shrink to fit: a width of 100 gives tiles of 64 and 36, a height of 6
            // gives 4 and 2.
            Coord2u tile = {std::min(TILE_X, dims->x - x), std::min(TILE_Y, dims->y - y)};
            // The buffer keeps its full pitch of 256 bytes even for a narrow tile, and both calls
            // must agree on it. The source palette belongs to this half, the destination palette
            // and inverse table to the next.
            toArgb->m_kernel((uint8_t*)buffer, nullptr, nullptr, TILE_X * 4, At(source, Source, sourcePitch, x, y),
                             sourcePalette, sourcePitch, &tile);
            fromArgb->m_kernel((uint8_t*)At(dest, Dest, destPitch, x, y), destPalette, inverse, destPitch,
                               (const uint8_t*)buffer, nullptr, TILE_X * 4, &tile);
        }
    }
}

// Each "DXTA" block into a 16-byte block, by `part`.
template <void (*Part)(uint8_t* destBlock, const uint8_t* sourceBlock)>
void FromDxta(uint8_t* dest, const uint32_t*, const uint8_t*, uint32_t destPitch, const uint8_t* source,
              const uint32_t*, uint32_t sourcePitch, const Coord2u* dims) {
    const uint32_t columns = (dims->x + 3) / 4, rows = (dims->y + 3) / 4;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c)
            Part(dest + (size_t)r * destPitch + 16 * (size_t)c, source + (size_t)r * sourcePitch + 8 * (size_t)c);
    }
}

// The alpha half moves over bit for bit, and a constant colour half replaces whatever colour the
// destination block held.
void AlphaAndWhite(uint8_t* d, const uint8_t* s) {
    static const uint8_t WHITE[8] = {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0};
    std::memcpy(d, s, 8);
    std::memcpy(d + 8, WHITE, 8);
}

// Bytes 8 to 15 are not touched, which is what keeps the destination's colour.
void AlphaOnly(uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, 8);
}

void ExplicitAlpha(uint8_t* d, const uint8_t* s) {
    uint8_t alpha[16];
    ImgDxtDecodeInterpolatedAlpha(s, alpha);
    uint64_t part = 0;
    // Each alpha shrinks to a 4-bit level, with pixel i at bit 4 * i, so pixel 5 fills bits 20 to
    // 23. The cast comes before the shift because shifts reach 60, too far for 32 bits.
    for (uint32_t i = 0; i < 16; ++i)
        part |= (uint64_t)ImgAlphaLevel(alpha[i]) << (4 * i);
    ByteStoreU64(d, part);
}

const ImgBltRegister s_direct[] = {
    {GR_FMT_RGB_888, GR_FMT_P_8, 0, Chained<GR_FMT_RGB_888, GR_FMT_P_8>},
    {GR_FMT_RGB_565, GR_FMT_DXT1, 0, Chained<GR_FMT_RGB_565, GR_FMT_DXT1>},
    {GR_FMT_L_8, GR_FMT_DXT1, 0, Chained<GR_FMT_L_8, GR_FMT_DXT1>},
    {GR_FMT_A_8, GR_FMT_DXT1, 0, Chained<GR_FMT_A_8, GR_FMT_DXT1>},
    {GR_FMT_ARGB_1555, GR_FMT_DXT1, 0, Chained<GR_FMT_ARGB_1555, GR_FMT_DXT1>},
    {GR_FMT_ARGB_4444, GR_FMT_DXT2, 0, Chained<GR_FMT_ARGB_4444, GR_FMT_DXT2>},
    {GR_FMT_ARGB_4444, GR_FMT_DXT3, 0, Chained<GR_FMT_ARGB_4444, GR_FMT_DXT3>},
    {GR_FMT_ARGB_4444, GR_FMT_DXT4, 0, Chained<GR_FMT_ARGB_4444, GR_FMT_DXT4>},
    {GR_FMT_ARGB_4444, GR_FMT_DXT5, 0, Chained<GR_FMT_ARGB_4444, GR_FMT_DXT5>},
    {GR_FMT_ARGB_4444, GR_FMT_DXTA, 0, Chained<GR_FMT_ARGB_4444, GR_FMT_DXTA>},
    {GR_FMT_RGB_565, GR_FMT_DXTL, 0, Chained<GR_FMT_RGB_565, GR_FMT_DXTL>},
    {GR_FMT_ARGB_4444, GR_FMT_A_8, 0, Chained<GR_FMT_ARGB_4444, GR_FMT_A_8>},
    {GR_FMT_RGB_565, GR_FMT_L_8, 0, Chained<GR_FMT_RGB_565, GR_FMT_L_8>},
    {GR_FMT_DXT5, GR_FMT_DXTA, 0, FromDxta<AlphaAndWhite>},
    {GR_FMT_DXT5, GR_FMT_DXTA, GR_BLT_PRESERVE_DEST_RGB, FromDxta<AlphaOnly>},
    {GR_FMT_DXT3, GR_FMT_DXTA, GR_BLT_PRESERVE_DEST_RGB, FromDxta<ExplicitAlpha>},
};

}  // namespace

void ImgKernDirectLink() {}
