// The font objects behind HGrFont handles and the shared glyph pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/list.h"
#include "engine/gr/fnt/fntglyph.h"
#include "engine/gr/grfont.h"

class CIGrRectangleSheet;
class CIGrTexture;

constexpr uint32_t GR_FONT_RANGE_LOADED = 0;
constexpr uint32_t GR_FONT_RANGE_FAILED = 1;
constexpr uint32_t GR_FONT_RANGE_NOT_LOADED = 2;
constexpr uint32_t GR_FONT_RANGE_MEMORY = 3;
constexpr uint32_t GR_FONT_RANGE_UNLOADED = 4;

// Ranges idle this long (font clock, ms) are unloaded.
constexpr uint32_t GR_FONT_IDLE_MS = 300000;

struct GrFontRange {
    uint32_t state;
    std::u16string fileName;
    uint16_t first;
    uint32_t lastUse;
    uint16_t termChar;
    std::vector<uint8_t> data;
    FontGlyphTable table;
};

class CIGrFont : public HandleObject {
public:
    CIGrFont();
    ~CIGrFont() override;

    uint32_t m_dirty = 1;
    int32_t m_current = -1;
    int32_t m_previous = -1;
    uint32_t m_metrics[2] = {};
    uint32_t m_style = 0;
    uint8_t m_black = 0, m_low = 255, m_white = 255, m_high = 255;
    uint32_t m_spacing = 0;
    uint32_t m_spaceWidth = 0;
    uint8_t m_cutoff = 0;
    std::vector<GrFontRange> m_ranges;
    TLink m_link;
};

// The glyph pages that every font shares.
class CIGrFontPages : public HandleObject {
public:
    ~CIGrFontPages() override;
    // A reference on the page rectangle that holds the image (one reference
    // for the caller).
    CIGrTexture* Add(Coord2u dataDims, const void* const* bits, Coord2u dims, GrRect* rect);

    std::vector<CIGrRectangleSheet*> m_pages;
};

CIGrFont* IGrFontFromHandle(HGrFont font);
// The range and glyph of a character (none for the space and unknown ones).
const FontGlyph* IGrFontFindGlyph(CIGrFont* font, uint32_t ch, GrFontRange** range);
void IGrFontComputeMetrics(CIGrFont* font);
void IGrFontAddMemoryRange(CIGrFont* font, uint32_t first, const uint8_t* data, uint32_t bytes);
// Width in pixels of text[0 .. end), stopping before the character that
// would pass maxWidth; *count gets the characters taken.
uint32_t IGrFontMeasure(CIGrFont* font, const char16_t* text, const char16_t* end, uint64_t maxWidth, uint32_t flags,
                        uint32_t* count);
// The shared pages (null before the first font and after the last).
CIGrFontPages* IGrFontGetPages();
void IGrFontSetPages(CIGrFontPages* pages);
// One more text model built this frame.
void IGrFontCountBuild();
// The font clock: the time of the previous frame end.
uint32_t IGrFontGetClock();
