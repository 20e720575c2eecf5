// Glyphs of a range: parsing, kerning profiles, sizes and drawing into a
// coverage band, and the per-range table that finds them by character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/rtlmath.h"

struct FontGlyphProfile {
    uint32_t left[4];
    uint32_t width[4];
    uint32_t valid;
};

struct FontGlyph {
    uint32_t offset;
    FontGlyphProfile profile;
    uint32_t range;
    uint16_t ch;
    uint32_t next;
};

// A range's data: its glyph records back to back.
struct FontRangeData {
    const uint8_t* data;
    size_t size;
};

// Fills the entry's offset and range; the record's length in bytes, or 0 when
// the record is not sound within the data (past its end, unknown type, a run
// past the glyph).
size_t FontGlyphParse(FontRangeData range, size_t offset, uint32_t rangeIndex, FontGlyph* entry);
void FontGlyphMeasure(FontGlyph* entry, FontRangeData range, uint32_t cellHeight, uint32_t threshold, bool measured);
Coord2u FontGlyphGetSize(const FontGlyph* entry, FontRangeData range);
// clip {x0, y0, x1, y1} in cell coordinates; dest is row y0 of the clip.
void FontGlyphDraw(const FontGlyph* entry, uint8_t* dest, FontRangeData range, uint32_t destPitch,
                   const uint32_t clip[4]);

struct FontGlyphTable {
    FontGlyph* m_entries = nullptr;
    uint32_t m_count = 0;
    uint32_t m_alloc = 0;
    uint32_t m_mask = 2047;
};

void FontGlyphTableInit(FontGlyphTable* table);
void FontGlyphTableDestroy(FontGlyphTable* table);
void FontGlyphTableSetMask(FontGlyphTable* table, uint32_t chars);
void FontGlyphTableAdd(FontGlyphTable* table, uint32_t ch, const FontGlyph* entry);
FontGlyph* FontGlyphTableFind(const FontGlyphTable* table, uint32_t ch);
FontGlyph* FontGlyphTableNext(const FontGlyphTable* table, const FontGlyph* entry, uint32_t* ch);

// Walks a range's records into the table from `first`, stopping at the data
// end, at termChar, or at the first record that is not sound (logged). The
// number of glyphs added.
uint32_t FontGlyphTableLoad(FontGlyphTable* table, FontRangeData range, uint32_t rangeIndex, uint32_t first,
                            uint32_t termChar);
