/*
 * Reads run-length coded glyphs out of a range's bytes and indexes them by character.
 * FontGlyphTableLoad walks a range glyph by glyph, and the table keeps each glyph's offset rather
 * than its pixels; measuring and drawing open the coded data again, so they need the same range.
 * The table is a hash with its chains inside one array: home slots come first, moved entries
 * follow, and a next of 0 ends a chain, since slot 0 is always a home.
 */
#include "engine/gr/fnt/fntglyph.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/fnt/fntrle.h"

// Returns the glyph's length in bytes, which leads to the next glyph, or 0 for damaged data,
// leaving entry untouched.
size_t FontGlyphParse(FontRangeData range, size_t offset, uint32_t rangeIndex, FontGlyph* entry) {
    FontRle rle;
    if (!FontRleOpen(&rle, range.data, range.size, offset))
        return 0;
    const size_t end = FontRleEnd(&rle);
    if (!end)
        return 0;
    *entry = FontGlyph{};
    entry->offset = (uint32_t)offset;
    entry->range = rangeIndex;
    return end - offset;
}

void FontGlyphMeasure(FontGlyph* entry, FontRangeData range, uint32_t cellHeight, uint32_t threshold, bool measured) {
    FontRle rle;
    const bool open = FontRleOpen(&rle, range.data, range.size, entry->offset);
    FontGlyphProfile& p = entry->profile;
    if (!measured || !open) {
        for (int q = 0; q < 4; ++q) {
            p.left[q] = 0;
            p.width[q] = open ? rle.m_width : 0;
        }
        p.valid = 0;
        return;
    }
    const uint32_t top = rle.m_top, w = rle.m_width, h = rle.m_height;
    // A glyph taller than its cell has no rows below it.
    const uint32_t total = std::max(top + h, cellHeight);
    uint32_t first[4], last[4];
    for (int q = 0; q < 4; ++q) {
        first[q] = 0xFFFFFFFF;
        last[q] = 0;
    }
    uint8_t c;
    uint32_t count;
    uint32_t pixel = 0;
    while (FontRleReadSpan(&rle, &c, &count)) {
        if (c >= threshold) {
            // Pixels are numbered row by row, so a span may cross rows. top + r stays below total,
            // which keeps q within 0 to 3: top 4, r 6 and total 20 give quarter 2.
            for (uint32_t i = pixel; i < pixel + count; ++i) {
                const uint32_t r = i / w, x = i % w, q = 4 * (top + r) / total;
                first[q] = std::min(first[q], x);
                last[q] = std::max(last[q], x);
            }
        }
        pixel += count;
    }
    for (int q = 0; q < 4; ++q) {
        // A quarter without ink keeps left at 0xFFFFFFFF, so width has to be checked before left
        // is used.
        p.left[q] = first[q];
        p.width[q] = first[q] == 0xFFFFFFFF ? 0 : last[q] - first[q] + 1;
    }
    p.valid = 1;
}

Coord2u FontGlyphGetSize(const FontGlyph* entry, FontRangeData range) {
    FontRle rle;
    if (!FontRleOpen(&rle, range.data, range.size, entry->offset))
        return {0, 0};
    return {rle.m_width, rle.m_height};
}

void FontGlyphDraw(const FontGlyph* entry, uint8_t* dest, FontRangeData range, uint32_t destPitch,
                   const uint32_t clip[4]) {
    FontRle rle;
    if (!FontRleOpen(&rle, range.data, range.size, entry->offset))
        return;
    // The clip rectangle is in cell coordinates, with dest at its top left corner; a clip starting
    // right of the glyph leaves an empty range.
    const uint32_t x0 = clip[0], x1 = std::max(x0, std::min(clip[2], rle.m_width));
    const uint32_t y0 = std::max(rle.m_top, clip[1]), y1 = std::min(clip[3], rle.m_top + rle.m_height);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Runs can only be read in order. With width 10, top 4, y0 6 and x0 3, 23 pixels are skipped.
    if (!FontRleSkip(&rle, (y0 - rle.m_top) * rle.m_width + x0))
        return;
    uint8_t* row = dest + (size_t)(y0 - clip[1]) * destPitch;
    for (uint32_t y = y0; y < y1; ++y, row += destPitch) {
        for (uint32_t x = x0; x < x1; ++x) {
            uint8_t c;
            if (!FontRleRead(&rle, &c))
                return;
            // Taking the larger value keeps the coverage of glyphs drawn earlier where they
            // overlap.
            row[x - x0] = std::max(row[x - x0], c);
        }
        // The skip lands on x0 of the next row; it is left out after the last row, where fewer
        // pixels may remain.
        if (y + 1 < y1 && !FontRleSkip(&rle, rle.m_width - (x1 - x0)))
            return;
    }
}

void FontGlyphTableInit(FontGlyphTable* table) {
    *table = FontGlyphTable{};
}

void FontGlyphTableDestroy(FontGlyphTable* table) {
    MemFree(table->m_entries);
    *table = FontGlyphTable{};
}

void FontGlyphTableSetMask(FontGlyphTable* table, uint32_t chars) {
    ASSERT(!table->m_count);
    uint32_t p = 1;
    while (p < chars && p < 0x10000)
        p <<= 1;
    table->m_mask = p - 1;
}

void FontGlyphTableAdd(FontGlyphTable* table, uint32_t ch, const FontGlyph* entry) {
    ASSERTMSG(ch & 0xFFFF, "ch");
    if (!table->m_count) {
        table->m_alloc = table->m_mask + 1;
        table->m_entries = (FontGlyph*)MEMALLOC(sizeof(FontGlyph) * table->m_alloc, 0);
        memset(table->m_entries, 0, sizeof(FontGlyph) * table->m_alloc);
        table->m_count = table->m_mask + 1;
    }
    const uint32_t home = ch & table->m_mask;
    // The new entry takes the home slot and the old occupant moves to the end with its next
    // unchanged, so the latest of equal characters is found first. With mask 255, adding 0x141
    // right after 0x41 moves 0x41 to slot 256.
    if (table->m_entries[home].ch) {
        if (table->m_count == table->m_alloc) {
            table->m_alloc += std::max(16u, table->m_alloc / 2);
            // The array may move, so pointers from FontGlyphTableFind or FontGlyphTableNext do not
            // survive an add.
            table->m_entries = (FontGlyph*)MEMREALLOC(table->m_entries, sizeof(FontGlyph) * table->m_alloc, 0);
        }
        table->m_entries[table->m_count] = table->m_entries[home];
        table->m_entries[home].next = table->m_count++;
    }
    FontGlyph& h = table->m_entries[home];
    const uint32_t next = h.next;
    h = *entry;
    h.ch = (uint16_t)ch;
    h.next = next;
}

FontGlyph* FontGlyphTableFind(const FontGlyphTable* table, uint32_t ch) {
    ch &= 0xFFFF;
    if (!ch || !table->m_count)
        return nullptr;
    for (uint32_t i = ch & table->m_mask;;) {
        FontGlyph* e = &table->m_entries[i];
        if (e->ch == ch)
            return e;
        if (!e->next)
            return nullptr;
        i = e->next;
    }
}

// Walks in slot order, not character order; a null entry starts from the beginning.
FontGlyph* FontGlyphTableNext(const FontGlyphTable* table, const FontGlyph* entry, uint32_t* ch) {
    uint32_t i = entry ? (uint32_t)(entry - table->m_entries) + 1 : 0;
    for (; i < table->m_count; ++i) {
        if (table->m_entries[i].ch) {
            if (ch)
                *ch = table->m_entries[i].ch;
            return &table->m_entries[i];
        }
    }
    return nullptr;
}

uint32_t FontGlyphTableLoad(FontGlyphTable* table, FontRangeData range, uint32_t rangeIndex, uint32_t first,
                            uint32_t termChar) {
    uint32_t added = 0;
    size_t offset = 0;
    for (uint32_t ch = first; offset < range.size && ch < termChar; ++ch) {
        FontGlyph entry;
        const size_t bytes = FontGlyphParse(range, offset, rangeIndex, &entry);
        // Each glyph starts where the one before it ends, so past a damaged one the next start is
        // unknown.
        if (!bytes) {
            LogMsgW(2, u"Font range 0x%x: glyph 0x%x is damaged; the range ends before it", first, ch);
            break;
        }
        // A ch of 0 marks an empty slot, so such a code is not added, but its bytes are still
        // stepped over.
        if (ch & 0xFFFF) {
            FontGlyphTableAdd(table, ch, &entry);
            ++added;
        }
        offset += bytes;
    }
    return added;
}
