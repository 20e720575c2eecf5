/*
 * Places glyphs so that neighbours may tuck into each other where their ink allows. For each
 * glyph, the place step moves the origin using the edges left by earlier glyphs, and the advance
 * step then records the new glyph's ink from that origin. Skipping a gap levels all quarters
 * again.
 */
#include "engine/gr/fnt/fntpen.h"

#include <algorithm>

void FontPenReset(FontPen* pen, uint32_t x) {
    pen->origin = x;
    for (uint32_t& e : pen->edge)
        e = x;
}

void FontPenClear(FontPen* pen) {
    FontPenReset(pen, 0);
}

uint32_t FontPenSkip(FontPen* pen, uint32_t gap) {
    uint32_t m = pen->origin;
    for (uint32_t e : pen->edge)
        m = std::max(m, e);
    FontPenReset(pen, m + gap);
    return m;
}

uint32_t FontPenPlace(FontPen* pen, const FontGlyphProfile* profile, uint32_t spacing, bool force) {
    if (profile->valid || force) {
        uint32_t reach = 0;
        for (int q = 0; q < 4; ++q) {
            if (!profile->width[q])
                continue;
            // At this origin the glyph's ink in the quarter starts at the edge already reached. A
            // left larger than the edge would wrap the unsigned subtraction.
            const uint32_t c = profile->left[q] <= pen->edge[q] ? pen->edge[q] - profile->left[q] : pen->edge[q];
            pen->origin = std::max(pen->origin, c);
            reach = std::max(reach, profile->left[q] + profile->width[q]);
        }
        pen->origin += spacing;
        // Limits the tuck: the origin stays within a third of the glyph's reach of the furthest
        // edge. With reach 7 and an edge at 9, it is at least 9 - 2 = 7.
        const uint32_t b = reach / 3;
        for (uint32_t e : pen->edge)
            if (e >= b)
                pen->origin = std::max(pen->origin, e - b);
    } else {
        // A plain box goes after the ink of every quarter: after a letter
        // inked only low in the cell (an "e"), the top quarter alone would
        // put a comma over it and let the space after the comma vanish.
        uint32_t m = pen->origin;
        for (uint32_t e : pen->edge)
            m = std::max(m, e);
        pen->origin = m + spacing;
    }
    return pen->origin;
}

uint32_t FontPenAdvance(FontPen* pen, const FontGlyphProfile* profile, uint32_t amount) {
    pen->origin += amount;
    if (profile->valid) {
        uint32_t m = pen->origin;
        for (int q = 0; q < 4; ++q) {
            const uint32_t ink = profile->width[q] ? pen->origin + profile->left[q] + profile->width[q] : pen->origin;
            pen->edge[q] = std::max(ink, pen->edge[q] + amount);
            m = std::max(m, pen->edge[q]);
        }
        return m;
    }
    uint32_t last = pen->edge[0];
    for (uint32_t edge : pen->edge)
        last = std::max(last, edge);
    // A plain box levels every quarter to one edge, so a kerned glyph after it finds no gap to
    // slide into.
    const uint32_t e = std::max(pen->origin + profile->width[0], last + amount);
    for (uint32_t& edge : pen->edge)
        edge = e;
    return e;
}
