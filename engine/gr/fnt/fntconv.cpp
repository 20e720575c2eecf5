/*
 * Writes coverage bands into page memory by looking each pixel up in a colour ramp, with one
 * compiled loop for each supported pixel size and effect. The converters register themselves
 * during static initialisation; FontConvert finds one for the band and runs it on every level.
 * Shadows and outlines read neighbouring coverage to pick a row of the ramp's blended black part.
 * Ramp entries are stored as they are, so the ramp's format must match bytesPerPixel.
 */
#include "engine/gr/fnt/fntconv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/fnt/fntcolor.h"

namespace {

using ConvertFn = void (*)(uint8_t* dest, uint32_t pitch, const uint8_t* cov, Coord2u dims, const uint32_t* ramp);

// Adds itself to the registry on construction; copying is barred because the registry links the
// object through its own m_link.
class FontBandConverter {
public:
    FontBandConverter(uint32_t bytesPerPixel, uint32_t effects, ConvertFn convert);
    FontBandConverter(const FontBandConverter&) = delete;
    FontBandConverter& operator=(const FontBandConverter&) = delete;

    uint32_t m_bytesPerPixel;
    uint32_t m_effects;
    ConvertFn m_convert;
    THashLink m_link;
};

using Registry = THashTable<FontBandConverter>;

// A local static is built on first use, so the registry exists before the first entry of
// s_converters registers.
Registry& Converters() {
    static Registry s_registry(offsetof(FontBandConverter, m_link), 8);
    return s_registry;
}

// Different pairs can collide, as 4 bytes without effects and 0 bytes with bold both give 4, so
// Find compares the fields too.
uint32_t Key(uint32_t bytesPerPixel, uint32_t effects) {
    return (effects << 2) ^ bytesPerPixel;
}

FontBandConverter::FontBandConverter(uint32_t bytesPerPixel, uint32_t effects, ConvertFn convert)
    : m_bytesPerPixel(bytesPerPixel), m_effects(effects), m_convert(convert) {
    Converters().Add(this, Key(bytesPerPixel, effects));
}

const FontBandConverter* Find(uint32_t bytesPerPixel, uint32_t effects) {
    // The first registered of equal keys serves: walk the full list in order.
    const FontBandConverter* found = nullptr;
    const uint32_t key = Key(bytesPerPixel, effects);
    for (FontBandConverter* c = Converters().Head(); c && !found; c = Converters().Next(c)) {
        if (Registry::HashValue(&c->m_link) == key && c->m_bytesPerPixel == bytesPerPixel && c->m_effects == effects)
            found = c;
    }
    return found;
}

template <uint32_t Bytes>
void Store(uint8_t* dest, uint32_t value) {
    if constexpr (Bytes == 1)
        *dest = (uint8_t)value;
    else if constexpr (Bytes == 2)
        memcpy(dest, &value, 2);  // little-endian host: the low bytes
    else
        memcpy(dest, &value, 4);
}

uint32_t Row(uint32_t row) {
    return FONT_RAMP_BLENDED_BLACK + 256 * row;
}

// Coverage at (x, y), 0 outside the band.
inline uint32_t At(const uint8_t* cov, Coord2u dims, int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= dims.x || y >= dims.y)
        return 0;
    return cov[(size_t)y * dims.x + (size_t)x];
}

template <uint32_t Effect>
uint32_t Entry(const uint8_t* cov, Coord2u dims, uint32_t x, uint32_t y, const uint32_t* ramp) {
    const uint32_t c = cov[(size_t)y * dims.x + x];
    if constexpr (Effect == 0) {
        return ramp[FONT_RAMP_NORMAL + c];
    } else if constexpr (Effect == FONT_EFFECT_BOLD) {
        // Each pixel takes the stronger of itself and its left neighbour, which widens strokes by
        // one column to the right; column 0 has no neighbour.
        return ramp[FONT_RAMP_NORMAL + (x ? std::max(c, (uint32_t)cov[(size_t)y * dims.x + x - 1]) : c)];
    } else if constexpr (Effect == FONT_EFFECT_INVERSE) {
        return ramp[FONT_RAMP_NORMAL + 255 - c];
    } else if constexpr (Effect == FONT_EFFECT_OUTLINE) {
        uint32_t s = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                s += At(cov, dims, (int64_t)x + dx, (int64_t)y + dy);
        // The 3 by 3 sum can reach 2295, so from 512 up it is held to row 15, the last; below that
        // every 32 make a row, so 100 gives row 3. Sums under 2 take the plain ramp.
        if (s >= 512)
            return ramp[Row(15) + c];
        if (s >= 2)
            return ramp[Row(s / 32) + c];
        return ramp[FONT_RAMP_NORMAL + c];
    } else if constexpr (Effect == FONT_EFFECT_SHADOW || Effect == FONT_EFFECT_SHADOW_INVERSE) {
        // Coverage is read from the upper left, so the shadow falls to the lower right; the
        // inverse kind mirrors this. A neighbour of 200 picks row 12.
        const int d = Effect == FONT_EFFECT_SHADOW ? -1 : 1;
        const uint32_t b = At(cov, dims, (int64_t)x + d, (int64_t)y + d);
        return b ? ramp[Row(b / 16) + c] : ramp[FONT_RAMP_NORMAL + c];
    } else {
        uint32_t s = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                s += At(cov, dims, (int64_t)x + dx, (int64_t)y + dy);
        // Dividing by 12 rather than by all 25 pixels strengthens the blur: a sum of 1200 gives
        // 100 and row 6, and 3072 or more reaches the cap.
        const uint32_t t = s / 12;
        if (t >= 256)
            return ramp[Row(15) + c];
        if (t)
            return ramp[Row(t / 16) + c];
        return ramp[FONT_RAMP_NORMAL + c];
    }
}

template <uint32_t Bytes, uint32_t Effect>
void Convert(uint8_t* dest, uint32_t pitch, const uint8_t* cov, Coord2u dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y, dest += (size_t)pitch * Bytes)
        for (uint32_t x = 0; x < dims.x; ++x)
            Store<Bytes>(dest + (size_t)x * Bytes, Entry<Effect>(cov, dims, x, y, ramp));
}

// Each effect stands alone here: a pair such as bold with shadow has no entry and falls back to
// plain text in FontConvert.
const FontBandConverter s_converters[] = {
    {1, 0, Convert<1, 0>},
    {2, 0, Convert<2, 0>},
    {4, 0, Convert<4, 0>},
    {2, FONT_EFFECT_BOLD, Convert<2, FONT_EFFECT_BOLD>},
    {1, FONT_EFFECT_INVERSE, Convert<1, FONT_EFFECT_INVERSE>},
    {2, FONT_EFFECT_INVERSE, Convert<2, FONT_EFFECT_INVERSE>},
    {4, FONT_EFFECT_INVERSE, Convert<4, FONT_EFFECT_INVERSE>},
    {2, FONT_EFFECT_OUTLINE, Convert<2, FONT_EFFECT_OUTLINE>},
    {1, FONT_EFFECT_SHADOW, Convert<1, FONT_EFFECT_SHADOW>},
    {2, FONT_EFFECT_SHADOW, Convert<2, FONT_EFFECT_SHADOW>},
    {4, FONT_EFFECT_SHADOW, Convert<4, FONT_EFFECT_SHADOW>},
    {2, FONT_EFFECT_SHADOW_INVERSE, Convert<2, FONT_EFFECT_SHADOW_INVERSE>},
    {2, FONT_EFFECT_SHADOW_SOFT, Convert<2, FONT_EFFECT_SHADOW_SOFT>},
    // The 4-byte combinations a second time; the first found serves.
    {4, 0, Convert<4, 0>},
    {4, FONT_EFFECT_INVERSE, Convert<4, FONT_EFFECT_INVERSE>},
    {4, FONT_EFFECT_SHADOW, Convert<4, FONT_EFFECT_SHADOW>},
};

}  // namespace

bool FontConvertHas(uint32_t bytesPerPixel, uint32_t effects) {
    return Find(bytesPerPixel, effects) != nullptr;
}

void FontConvert(uint8_t* const* pageLevels, Coord2u bandPos, uint32_t destWidth, const uint8_t* const* bandLevels,
                 Coord2u bandDims, uint32_t levels, uint32_t effects, const uint32_t* ramp, uint32_t bytesPerPixel) {
    ASSERTMSG(destWidth >= bandDims.x, "destWidth >= bandDims.x");
    const uint32_t wanted = effects & FONT_EFFECT_CONVERT_MASK;
    const FontBandConverter* conv = Find(bytesPerPixel, wanted);
    if (!conv) {
        LogMsgW(2, u"FontConvert(): No converter available for effects 0x%x", wanted);
        // Plain converters exist for 1, 2 and 4 bytes; another pixel size finds nothing and fails
        // the assertion.
        conv = Find(bytesPerPixel, 0);
    }
    ASSERTMSG(conv, "conv");
    for (uint32_t i = 0; i < levels; ++i) {
        const Coord2u dims = {std::max(1u, bandDims.x >> i), std::max(1u, bandDims.y >> i)};
        // Page rows are packed, so the pitch, counted in pixels, halves with the level. At level
        // 2, a 256-wide page of 2-byte pixels and bandPos {0, 64} give width 64, row 16 and a byte
        // offset of 2048.
        const uint32_t width = std::max(1u, destWidth >> i);
        uint8_t* dest =
            pageLevels[i] + (size_t)bytesPerPixel * ((size_t)(bandPos.y >> i) * width + (bandPos.x >> i));
        conv->m_convert(dest, width, bandLevels[i], dims, ramp);
    }
}
