// Band layout: a clipped text raster cut into bands of at most 256 pixels
// that overlap by one column, stacked into 256-pixel-wide glyph pages.
#pragma once

#include <cstdint>

#include "base/rtl/rtlmath.h"

constexpr uint32_t FONT_MAX_CY = 256;

struct FontBand {
    Coord2u m_bandDims = {0, 0};
    // Level pointers, then the levels (one coverage byte a pixel).
    uint8_t** m_buffer = nullptr;
    uint32_t m_levels = 0;
    // Visible raster rectangle, all 0 when nothing shows.
    uint32_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
};

// Raster columns of a band; the first band starts one column left of the
// visible area, so x0 may be -1.
struct FontBandClip {
    int32_t x0, y0, x1, y1;
};

// Screen y points up; raster row 0 is the top row.
void FontBandSetup(FontBand* band, float textHeight, const float pos[2], const float clip[4], Coord2u raster);
void FontBandDestroy(FontBand* band);

bool FontBandGetBand(const FontBand* band, uint32_t index, Coord2u* bandDims, FontBandClip* bandClip,
                     int32_t* nextClipLeft);
void FontBandGetPages(const FontBand* band, uint32_t* pages, Coord2u* fullDims, Coord2u* lastDims,
                      uint32_t* fullLevels, uint32_t* lastLevels);
void FontBandGetPageSlot(const FontBand* band, uint32_t index, uint32_t* page, Coord2u* pos);
uint8_t* const* FontBandGetLevels(const FontBand* band);
uint8_t* FontBandClear(FontBand* band, Coord2u dims);

// Power of two at or above v (at least 1).
uint32_t FontPow2(uint32_t v);
// log2 of a power of two.
uint32_t FontLog2(uint32_t v);
