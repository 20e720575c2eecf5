/*
 * Builds and caches tables that turn a coverage byte into a finished pixel for one format, text
 * colour and set of knees. FontColorGetRamp looks a table up by value and, on a miss, builds it
 * with the installed converter and adds it to a shared hash table. Each FontColorPurge call ages
 * the tables and frees the stale ones, so a returned pointer is borrowed from the cache and should
 * be fetched again rather than kept.
 */
#include "engine/gr/fnt/fntcolor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "base/rtl/hash.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

struct FontRamp {
    uint32_t m_format;
    uint8_t m_color[4];
    uint8_t m_alphaKnees[2];
    uint8_t m_colorKnees[2];
    uint32_t m_ramp[FONT_RAMP_ENTRIES];
    uint32_t m_age;
    THashLink m_link;
};

using RampTable = THashTable<FontRamp>;

RampTable& Ramps() {
    static RampTable s_ramps(offsetof(FontRamp, m_link), 8);
    return s_ramps;
}

uint32_t ConvertNone(uint32_t, uint32_t color) {
    return color;
}

// The ramp key leaves the converter out, so ramps already cached keep the pixels of the converter
// they were built with until they are freed.
FontColorConvertFn s_convert = ConvertNone;

// A plain sum ignores order, so different colours can share a key, such as {1, 2, 3, 4} and {4, 3,
// 2, 1}; the lookup therefore compares the fields as well.
uint32_t Key(uint32_t format, const uint8_t color[4], const uint8_t alphaKnees[2], const uint8_t colorKnees[2]) {
    return format + color[0] + color[1] + color[2] + color[3] + alphaKnees[0] + alphaKnees[1] + colorKnees[0] +
           colorKnees[1];
}

// Channels only rise from dim to text to highlight, so unsigned serves.
uint32_t Lerp(uint32_t from, uint32_t to, uint32_t num, uint32_t denom) {
    ASSERTMSG(denom, "denom");
    return from + (to - from) * num / denom;
}

void Build(FontRamp* r) {
    const uint32_t p0 = r->m_alphaKnees[0], p1 = r->m_alphaKnees[1];
    // A knee of 0 would divide by zero; it reaches the text colour at once.
    const uint32_t o0 = std::max<uint32_t>(r->m_colorKnees[0], 1), o1 = r->m_colorKnees[1];
    const uint32_t text[3] = {r->m_color[0], r->m_color[1], r->m_color[2]};
    const uint32_t a = r->m_color[3];
    uint32_t dim[3], high[3];
    // With text 200, p1 64 and o0 128 the dim channel is 100; with p1 at or past o0 it equals the
    // text.
    for (int c = 0; c < 3; ++c)
        dim[c] = text[c] * std::min(p1, o0) / o0;
    high[0] = std::min<uint32_t>((std::max(text[1], text[2]) + 5 * text[0]) / 3, 255);
    high[1] = std::min<uint32_t>((std::max(text[2], text[0]) + 5 * text[1]) / 3, 255);
    high[2] = std::min<uint32_t>((std::max(text[0], text[1]) + 5 * text[2]) / 3, 255);

    uint32_t alpha[256], chan[256][3];
    for (uint32_t j = 0; j < 256; ++j) {
        // Testing p0 first makes equal or crossed knees a hard step and keeps the divisor
        // positive. With p0 16, p1 80 and a 255, coverage 48 gives 32 * 255 / 64 = 127.
        alpha[j] = j <= p0 ? 0 : j >= p1 ? a : (j - p0) * a / (p1 - p0);
        for (int c = 0; c < 3; ++c) {
            uint32_t v;
            if (j <= o0)
                v = j <= p1 ? dim[c] : Lerp(dim[c], text[c], j - p1, o0 - p1);
            else
                v = j < o1 ? Lerp(text[c], high[c], j - o0, o1 - o0) : high[c];
            chan[j][c] = v;
        }
        r->m_ramp[FONT_RAMP_NORMAL + j] =
            s_convert(r->m_format, alpha[j] << 24 | chan[j][2] << 16 | chan[j][1] << 8 | chan[j][0]);
    }
    for (uint32_t row = 0; row < 16; ++row) {
        const uint32_t black = alpha[16 * row];
        for (uint32_t j = 0; j < 256; ++j) {
            // Text is laid over black: the transparencies multiply, and the colour is scaled by
            // the text's share of the combined alpha. Alpha 128 over black 255 gives cov 255 and
            // turns a channel of 200 into 100.
            uint32_t t = (255 - black) * (255 - alpha[j]) / 255, cov = 255 - t, value;
            // With neither text nor shadow the division below would be by zero; the colour is kept
            // at alpha 0.
            if (!cov) {
                value = s_convert(r->m_format, chan[j][2] << 16 | chan[j][1] << 8 | chan[j][0]);
            } else {
                uint32_t ch[3];
                for (int c = 0; c < 3; ++c)
                    ch[c] = chan[j][c] * alpha[j] / cov;
                value = s_convert(r->m_format, cov << 24 | ch[2] << 16 | ch[1] << 8 | ch[0]);
            }
            r->m_ramp[FONT_RAMP_BLENDED_BLACK + 256 * row + j] = value;
        }
    }
    ASSERTMSG(r->m_ramp[FONT_RAMP_BLENDED_BLACK] == r->m_ramp[FONT_RAMP_NORMAL],
              "blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL])");
}

void Free(FontRamp* r) {
    // The link lies inside the ramp, so it must leave the table before its memory goes.
    Ramps().Remove(r);
    MemFree(r);
}

}  // namespace

void FontColorSetConverter(FontColorConvertFn convert) {
    s_convert = convert ? convert : ConvertNone;
}

const uint32_t* FontColorGetRamp(uint32_t format, const uint8_t color[4], const uint8_t alphaKnees[2],
                                 const uint8_t colorKnees[2]) {
    const uint32_t key = Key(format, color, alphaKnees, colorKnees);
    FontRamp* r = Ramps().Find(key, [&](const FontRamp* n) {
        return n->m_format == format && !memcmp(n->m_color, color, 4) && !memcmp(n->m_alphaKnees, alphaKnees, 2) &&
               !memcmp(n->m_colorKnees, colorKnees, 2);
    });
    if (!r) {
        r = new (MEMALLOC(sizeof(FontRamp), 0)) FontRamp{};
        r->m_format = format;
        memcpy(r->m_color, color, 4);
        memcpy(r->m_alphaKnees, alphaKnees, 2);
        memcpy(r->m_colorKnees, colorKnees, 2);
        Build(r);
        Ramps().Add(r, key);
    }
    r->m_age = 0;
    return r->m_ramp;
}

void FontColorPurge(uint32_t all) {
    RampTable& ramps = Ramps();
    for (FontRamp* r = ramps.Head(); r;) {
        // Free takes the link with it, so the next ramp is read first.
        FontRamp* next = ramps.Next(r);
        if (all || ++r->m_age > FONT_RAMP_MAX_AGE)
            Free(r);
        r = next;
    }
}

uint32_t FontColorCount() {
    uint32_t n = 0;
    for (FontRamp* r = Ramps().Head(); r; r = Ramps().Next(r))
        ++n;
    return n;
}
