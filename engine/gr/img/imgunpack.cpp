/*
 * Rewrites the alpha of ARGB 8888 and DXT5 images level by level. Static objects enter themselves
 * in a hash table under format and mode before main, and ImgUnpack looks one up and runs its
 * function on each level. A new format needs only a function and an entry in the static array.
 */
#include "engine/gr/img/imgunpack.h"

#include <cstddef>

#include "base/rtl/byteio.h"
#include "base/rtl/hash.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/img/imgdxt.h"
#include "engine/gr/img/imgfmt.h"

namespace {

using UnpackFn = void (*)(uint8_t* level, Coord2u dims);

// A static object per (format, mode), registered before main.
class ImgAlphaUnpacker {
public:
    ImgAlphaUnpacker(uint32_t format, uint32_t mode, UnpackFn unpack);
    ImgAlphaUnpacker(const ImgAlphaUnpacker&) = delete;
    ImgAlphaUnpacker& operator=(const ImgAlphaUnpacker&) = delete;

    uint32_t m_format;
    uint32_t m_mode;
    UnpackFn m_unpack;
    THashLink m_link;
};

using Registry = THashTable<ImgAlphaUnpacker>;

// A local static, so the table exists as soon as the first registering object asks for it during
// static initialisation.
Registry& UnpackRegistry() {
    static Registry s_registry(offsetof(ImgAlphaUnpacker, m_link), 8);
    return s_registry;
}

// Keys of different pairs may coincide, which is why the lookup also compares format and mode.
uint32_t Key(uint32_t format, uint32_t mode) {
    return mode ? format << 1 : format;
}

ImgAlphaUnpacker::ImgAlphaUnpacker(uint32_t format, uint32_t mode, UnpackFn unpack)
    : m_format(format), m_mode(mode), m_unpack(unpack) {
    UnpackRegistry().Add(this, Key(format, mode));
}

// Mode 1 takes 100 to 200 and everything from 128 up to 255; mode 0 takes 100 to 0, 200 to 144 and
// 255 to 254.
template <uint32_t Mode>
uint32_t Rule(uint32_t a) {
    if constexpr (Mode == 1)
        return a < 128 ? 2 * a : 255;
    else
        return a < 128 ? 0 : (a - 128) * 2;
}

template <uint32_t Mode>
void UnpackArgb(uint8_t* level, Coord2u dims) {
    for (size_t i = 0, n = (size_t)dims.x * dims.y; i < n; ++i)
        level[4 * i + 3] = (uint8_t)Rule<Mode>(level[4 * i + 3]);
}

template <uint32_t Mode>
void UnpackDxt5(uint8_t* level, Coord2u dims) {
    for (size_t b = 0, n = (size_t)((dims.x + 3) / 4) * ((dims.y + 3) / 4); b < n; ++b) {
        uint8_t* block = level + 16 * b;
        if (!block[0])
            continue;
        uint32_t part[2] = {ByteLoadU32(block), ByteLoadU32(block + 4)}, pixels[16] = {};
        ImgDxtDecodeAlphaPart(pixels, part);
        for (uint32_t& p : pixels)
            p = Rule<Mode>(p >> 24) << 24;
        // Encoding chooses new ends and indices for the changed values; the colour half in bytes 8
        // to 15 is not written.
        ImgDxtEncodeAlphaPart(part, pixels);
        ByteStoreU32(block, part[0]);
        ByteStoreU32(block + 4, part[1]);
    }
}

const ImgAlphaUnpacker s_unpack[] = {
    {GR_FMT_ARGB_8888, 1, UnpackArgb<1>},
    {GR_FMT_ARGB_8888, 0, UnpackArgb<0>},
    {GR_FMT_DXT5, 1, UnpackDxt5<1>},
    {GR_FMT_DXT5, 0, UnpackDxt5<0>},
};

}  // namespace

void ImgUnpack(uint8_t* const* bits, uint32_t format, Coord2u dims, uint32_t levels, uint32_t mode) {
    uint32_t key = Key(format, mode);
    const ImgAlphaUnpacker* unpack = UnpackRegistry().Find(
        key, [&](const ImgAlphaUnpacker* u) { return u->m_format == format && u->m_mode == (mode != 0); });
    ASSERT(unpack);
    for (uint32_t level = 0; level < levels; ++level) {
        unpack->m_unpack(bits[level], dims);
        // Each side halves but stops at 1, so 8 x 2 is followed by 4 x 1 and 2 x 1.
        dims = {dims.x > 1 ? dims.x / 2 : 1, dims.y > 1 ? dims.y / 2 : 1};
    }
}
