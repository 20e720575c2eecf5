// The pen that places glyphs by their kerning profiles: the next origin and
// the right ink edge reached in each quarter of the cell height.
#pragma once

#include <cstdint>

#include "engine/gr/fnt/fntglyph.h"

struct FontPen {
    uint32_t origin;
    uint32_t edge[4];
};

void FontPenReset(FontPen* pen, uint32_t x);
void FontPenClear(FontPen* pen);
uint32_t FontPenSkip(FontPen* pen, uint32_t gap);
uint32_t FontPenPlace(FontPen* pen, const FontGlyphProfile* profile, uint32_t spacing, bool force);
uint32_t FontPenAdvance(FontPen* pen, const FontGlyphProfile* profile, uint32_t amount);
