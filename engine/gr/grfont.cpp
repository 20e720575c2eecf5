// Fonts, range loading, metrics, measuring, text models and the glyph pages.
#include <algorithm>
#include <cstring>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "engine/gr/fnt/fntband.h"
#include "engine/gr/fnt/fntbuiltin.h"
#include "engine/gr/fnt/fntcolor.h"
#include "engine/gr/fnt/fntconv.h"
#include "engine/gr/fnt/fnthist.h"
#include "engine/gr/fnt/fntpen.h"
#include "engine/gr/fnt/fntquad.h"
#include "engine/gr/fnt/fntrle.h"
#include "engine/gr/grfontint.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeoint.h"
#include "engine/gr/grmatint.h"
#include "engine/gr/grmodelint.h"
#include "engine/gr/grperfint.h"
#include "engine/gr/grtexsheetint.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/img/imgmem.h"

namespace {

// Levels and glyph profiles are computed late: loading a range only sets m_dirty, and the next
// user pays once. The test is needed because IGrFontComputeMetrics asserts that the font is dirty.
void CheckMetrics(CIGrFont* font) {
    if (font->m_dirty)
        IGrFontComputeMetrics(font);
}

// The half-texel offsets of 1/512 in BuildModel depend on this side and must change with it.
constexpr uint32_t PAGE_SIDE = 256;
constexpr uint32_t PAGE_FORMAT = GR_FMT_ARGB_4444;

using FontList = TListDeclare<CIGrFont, &CIGrFont::m_link>;

// Made on first use and never deleted, so a font destroyed while the program exits can still
// unlink itself.
FontList& Fonts() {
    static FontList* s_fonts = new FontList;
    return *s_fonts;
}


// The last range runs from U+00C0 to U+017F, accented Latin; the signs U+00D7 and U+00F7 inside it
// count as letters too.
bool IsLetter(uint32_t ch) {
    return (ch >= 65 && ch <= 90) || (ch >= 97 && ch <= 122) || (ch >= 192 && ch <= 383);
}

// The end is exclusive: a range 0x41 to 0x5B holds A to Z but not 0x5B.
bool Contains(const GrFontRange& range, uint32_t ch) {
    return ch >= range.first && ch < range.termChar;
}

FontRangeData DataOf(const GrFontRange& range) {
    return {range.data.data(), range.data.size()};
}

// Makes the range's glyphs available, reading the file on first use or after an idle unload, and
// stamps the time that the idle unload compares. A range whose file failed to open keeps its
// failed state and is not tried again.
void Touch(CIGrFont* font, int32_t index) {
    GrFontRange& range = font->m_ranges[(size_t)index];
    if (range.state == GR_FONT_RANGE_NOT_LOADED || range.state == GR_FONT_RANGE_UNLOADED) {
        int error = 0;
        HFile file = FileOpen(range.fileName.c_str(), FILE_OPEN_READ, &error);
        if (file) {
            uint32_t bytes = 0;
            const void* content = FileLock(file, &bytes);
            // The bytes are copied because the file's lock ends on the next line, while the glyphs
            // are read from them later.
            range.data.assign((const uint8_t*)content, (const uint8_t*)content + bytes);
            FileUnlock(file, content);
            HandleClose(file);
            FontGlyphTableDestroy(&range.table);
            FontGlyphTableInit(&range.table);
            FontGlyphTableSetMask(&range.table, (uint32_t)range.termChar - range.first + 1);
            FontGlyphTableLoad(&range.table, DataOf(range), (uint32_t)index, range.first, range.termChar);
            // New glyphs can shift the font's levels and have no profiles yet, so the metrics are
            // due again.
            font->m_dirty = 1;
            range.state = GR_FONT_RANGE_LOADED;
        } else {
            LogMsgW(2, u"Failed to load font range 0x%x - 0x%x", (unsigned)range.first, (unsigned)range.termChar);
            range.state = GR_FONT_RANGE_FAILED;
        }
    }
    range.lastUse = IGrFontGetClock();
}

// One character placed by the layout.
struct Placed {
    const FontGlyph* glyph;
    const GrFontRange* range;
    uint32_t origin;
    uint32_t width;
    bool underline;
};

// The layout of measuring and rasterising; placed may be null.
uint32_t Layout(CIGrFont* font, const char16_t* text, const char16_t* end, uint64_t maxWidth, uint32_t flags,
                uint32_t* count, std::vector<Placed>* placed) {
    // Read every range the text needs before placing anything: a range read
    // midway changes the levels, and with them the profiles of the glyphs
    // already placed.
    for (const char16_t* p = text; p < end && *p; ++p)
        IGrFontFindGlyph(font, *p, nullptr);
    // Needed even after the loop above, which returns early for spaces and unknown characters and
    // so may leave the metrics stale.
    CheckMetrics(font);
    FontPen pen;
    FontPenClear(&pen);
    uint32_t width = 0, taken = 0;
    const uint32_t gap = font->m_spacing + (flags & 0x1);
    bool skipped = false;
    for (const char16_t* p = text; p < end && *p; ++p) {
        const uint32_t ch = *p;
        // The first underscore is taken but not drawn, and the next character is underlined. A
        // doubled underscore draws one plain underscore, since the second one finds skipped set
        // and gets no underline. A lone underscore at the end still counts as taken.
        if ((flags & GR_FONT_MNEMONIC) && ch == u'_' && !skipped) {
            skipped = true;
            ++taken;
            continue;
        }
        const bool underline = skipped && ch != u'_';
        skipped = false;
        GrFontRange* range = nullptr;
        const FontGlyph* glyph = IGrFontFindGlyph(font, ch, &range);
        // The character is tried on a copy of the pen, so one that does not fit leaves the layout
        // as it was.
        FontPen next = pen;
        uint32_t reach, origin = 0;
        if (glyph) {
            origin = FontPenPlace(&next, &glyph->profile, gap, false);
            reach = FontPenAdvance(&next, &glyph->profile, 0);
        } else {
            // Spaces and characters without a glyph both advance by the space width and are not
            // placed, so nothing is drawn for them.
            reach = FontPenSkip(&next, font->m_spaceWidth) + font->m_spaceWidth;
        }
        // A character that ends exactly at maxWidth still fits; the first one beyond it ends the
        // text.
        if (reach > maxWidth)
            break;
        pen = next;
        // The farthest reach counts, which need not be that of the last character.
        width = std::max(width, reach);
        ++taken;
        if (glyph && placed)
            placed->push_back({glyph, range, origin, FontGlyphGetSize(glyph, DataOf(*range)).x, underline});
    }
    if (count)
        *count = taken;
    return width;
}

// Row and columns are signed because callers subtract the band's origin and may pass places before
// it. Those are dropped or clipped here, and an empty span writes nothing.
void FillRow(uint8_t* cov, uint32_t pitch, int64_t row, uint32_t rows, int64_t from, int64_t to, uint32_t width) {
    if (row < 0 || row >= rows)
        return;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, width);
    for (int64_t x = from; x < to; ++x)
        cov[(size_t)row * pitch + (size_t)x] = 255;
}

// Starts inverted, so the first glyph's rows replace both values. BuildModel passes one extent
// through its bands in turn.
struct RowExtent {
    uint32_t top = PAGE_SIDE;
    uint32_t bottom = 0;
};

// Draws the glyphs that reach into one band; its coverage is dims wide.
// Only the shown raster columns [shownX0, shownX1) are inked: the band's
// columns beside them (the one before the first band, the one after the
// last) show on screen outside the clip.
void RasterizeBand(CIGrFont* font, const std::vector<Placed>& placed, const FontBandClip& clip, Coord2u dims,
                   int64_t shownX0, int64_t shownX1, uint8_t* cov, uint32_t flags, RowExtent* extent) {
    // A font taller than a band shows only the band's rows.
    const uint32_t rows = std::min<uint32_t>((uint32_t)(clip.y1 - clip.y0), dims.y);
    const int64_t from = std::max<int64_t>(clip.x0, shownX0), to = std::min<int64_t>(clip.x1, shownX1);
    for (const Placed& g : placed) {
        // Columns are raster columns here; a glyph that straddles two bands is drawn in both, each
        // time with its own clip.
        const int64_t left = g.origin, right = (int64_t)g.origin + g.width;
        if (right <= from || left >= to)
            continue;
        // Opened to learn which rows the glyph inks, for the strikeout below; a glyph whose data
        // does not open is left out.
        FontRle rle;
        if (!FontRleOpen(&rle, g.range->data.data(), g.range->data.size(), g.glyph->offset))
            continue;
        extent->top = std::min(extent->top, rle.m_top);
        extent->bottom = std::max(extent->bottom, rle.m_top + rle.m_height);
        // The clip is in the glyph's own columns. With a band and shown area from column 254, a
        // glyph at 250 that is 10 wide is drawn from its column 4 to 10, and its first drawn
        // column lands in column 0 of the coverage.
        const uint32_t cellClip[4] = {(uint32_t)std::max<int64_t>(0, from - left), (uint32_t)clip.y0,
                                      (uint32_t)std::min<int64_t>(g.width, to - left), (uint32_t)clip.y0 + rows};
        uint8_t* dest = cov + (size_t)(left + cellClip[0] - clip.x0);
        FontGlyphDraw(g.glyph, dest, DataOf(*g.range), dims.x, cellClip);
        // With the whole text underlined, the line below already covers this character.
        if (g.underline && !(flags & GR_FONT_UNDERLINE))
            FillRow(cov, dims.x, (int64_t)font->m_metrics[1] - 1 - clip.y0, rows,
                    std::max(left, from) - clip.x0, std::min(right, to) - clip.x0, dims.x);
    }
    const uint32_t glyphRows = std::min<uint32_t>(dims.y, font->m_metrics[1]);
    if (flags & GR_FONT_UNDERLINE)
        FillRow(cov, dims.x, (int64_t)glyphRows - 1 - clip.y0, rows, from - clip.x0, to - clip.x0, dims.x);
    if (flags & GR_FONT_STRIKEOUT) {
        // The strike lies halfway between the highest ink so far and the bottom row: for 21 rows
        // with ink from row 5 it is 5 + 16 / 2 = 13, while the underline is row 20.
        const uint32_t top = std::min(extent->top, glyphRows);
        FillRow(cov, dims.x, (int64_t)(top + (glyphRows - top) / 2) - clip.y0, rows, from - clip.x0, to - clip.x0,
                dims.x);
    }
}

// Fits the converter signature that the colour ramp expects; the source is taken as 32-bit ARGB.
uint32_t ConvertColor(uint32_t format, uint32_t color) {
    return ImgFmtConvertColor(format, GR_FMT_ARGB_8888, color);
}

// One set of glyph pages serves every font. The first font makes it, and each destructor gives
// back the reference taken here.
void AddPagesRef() {
    if (!IGrFontGetPages())
        IGrFontSetPages(new CIGrFontPages);
    IGrFontGetPages()->AddRef();
}

}  // namespace

// ---------------------------------------------------------------------------
// Fonts

CIGrFont::CIGrFont() {
    Fonts().LinkTail(this);
    AddPagesRef();
}

CIGrFont::~CIGrFont() {
    FontColorPurge(1);
    CIGrFontPages* pages = IGrFontGetPages();
    // The last font clears the shared pointer before releasing, so that a font created later makes
    // new pages instead of finding deleted ones.
    if (pages->GetRefCount() == 1)
        IGrFontSetPages(nullptr);
    pages->Release();
    ListUnlink(&m_link);
    for (GrFontRange& range : m_ranges)
        FontGlyphTableDestroy(&range.table);
    ASSERTMSG(!m_refCount, "!m_refCount");
}

CIGrFont* IGrFontFromHandle(HGrFont font) {
    return static_cast<CIGrFont*>(HandleLookup(font, GR_KEY_FONT));
}

HGrFont GrFontCreate(uint32_t automatic, const uint32_t metrics[2]) {
    ASSERT(PropIsInteractive());
    auto* font = new CIGrFont;
    font->m_metrics[0] = metrics[0];
    font->m_metrics[1] = metrics[1];
    // The style bits choose what IGrFontComputeMetrics derives. An automatic font has all bits
    // set; 0x30 derives just the spacing and the space width from the height and leaves the four
    // levels as they are.
    font->m_style = automatic ? 0xFFFFFFFF : 0x30;
    return (HGrFont)HandleCreate(font, "HGrFont", GR_KEY_FONT, nullptr, nullptr);
}

HGrFont GrFontCreateDefault() {
    const uint32_t metrics[2] = {18, 21};
    HGrFont handle = GrFontCreate(0, metrics);
    uint32_t first, bytes;
    const uint8_t* data;
    FontGetBuiltinData(&first, &data, &bytes, nullptr);
    IGrFontAddMemoryRange(IGrFontFromHandle(handle), first, data, bytes);
    return handle;
}

// Adds glyphs from memory, copying the bytes so that the caller may free them. The range is ready
// at once, and its state keeps it out of the idle unload, as there is no file to read it from
// again.
void IGrFontAddMemoryRange(CIGrFont* font, uint32_t first, const uint8_t* data, uint32_t bytes) {
    GrFontRange range{};
    range.state = GR_FONT_RANGE_MEMORY;
    range.first = (uint16_t)first;
    range.lastUse = IGrFontGetClock();
    range.data.assign(data, data + bytes);
    FontGlyphTableInit(&range.table);
    // Count the sound glyphs first, for the table's size and the range's end.
    uint32_t glyphs = 0;
    // Codes are given out in sequence from first, and the count stops at the first glyph that does
    // not parse or before the end passes 0xFFFF. With first 32 and 95 sound glyphs, termChar
    // becomes 127.
    for (size_t offset = 0; offset < bytes && first + glyphs < 0xFFFF;) {
        FontGlyph g;
        const size_t n = FontGlyphParse({data, bytes}, offset, 0, &g);
        if (!n)
            break;
        offset += n;
        ++glyphs;
    }
    range.termChar = (uint16_t)(first + glyphs);
    FontGlyphTableSetMask(&range.table, glyphs + 1);
    // The range is not in the list yet, so the current size is the index it will get.
    FontGlyphTableLoad(&range.table, DataOf(range), (uint32_t)font->m_ranges.size(), first, range.termChar);
    font->m_ranges.push_back(std::move(range));
    font->m_dirty = 1;
}

void GrFontAddRange(HGrFont font, uint32_t first, uint32_t termChar, const char16_t* fileName) {
    CIGrFont* ptr = IGrFontFromHandle(font);
    ASSERTMSG(ptr, "fontPtr");
    if (!ptr)
        return;
    // Codes are cut to 16 bits before the test, so an end of 0x10000 becomes 0 and the range is
    // refused as empty.
    first &= 0xFFFF;
    termChar &= 0xFFFF;
    if (termChar <= first) {
        LogMsgW(2, u"GrFontAddRange(): empty range 0x%x - 0x%x refused", first, termChar);
        return;
    }
    GrFontRange range{};
    // The file is not touched here; the first lookup of a character in the range reads it.
    range.state = GR_FONT_RANGE_NOT_LOADED;
    range.fileName = fileName ? fileName : u"";
    range.first = (uint16_t)first;
    range.termChar = (uint16_t)termChar;
    range.lastUse = IGrFontGetClock();
    FontGlyphTableInit(&range.table);
    FontGlyphTableSetMask(&range.table, termChar - first + 1);
    ptr->m_ranges.push_back(std::move(range));
    // Forgetting the two remembered ranges makes the next lookup search the list from its start.
    ptr->m_current = ptr->m_previous = -1;
}

void GrFontGetMetrics(uint32_t out[2], HGrFont font) {
    CIGrFont* ptr = IGrFontFromHandle(font);
    ASSERTMSG(ptr, "fontPtr");
    out[0] = ptr ? ptr->m_metrics[0] : 0;
    out[1] = ptr ? ptr->m_metrics[1] : 0;
}

// Finds the range of a character, loads it if need be, and looks the glyph up. The last two ranges
// used are tried before the list, which helps text that alternates between two scripts. A null
// result means a space, no range, unreadable data or no such glyph. The range output is written
// only once a readable range is found.
const FontGlyph* IGrFontFindGlyph(CIGrFont* font, uint32_t ch, GrFontRange** rangeOut) {
    if (ch == 32)
        return nullptr;
    const int32_t count = (int32_t)font->m_ranges.size();
    if (font->m_current >= 0 && Contains(font->m_ranges[(size_t)font->m_current], ch)) {
        Touch(font, font->m_current);
    } else if (font->m_previous >= 0 && Contains(font->m_ranges[(size_t)font->m_previous], ch)) {
        // Swapped rather than overwritten, so both ranges stay remembered.
        std::swap(font->m_current, font->m_previous);
        Touch(font, font->m_current);
    } else {
        int32_t found = -1;
        // Where ranges overlap, the one added first wins.
        for (int32_t i = 0; i < count && found < 0; ++i)
            if (Contains(font->m_ranges[(size_t)i], ch))
                found = i;
        if (found < 0)
            return nullptr;
        Touch(font, found);
        font->m_previous = font->m_current;
        font->m_current = found;
    }
    GrFontRange& range = font->m_ranges[(size_t)font->m_current];
    // A failed range stays remembered as current, so its other characters end here without a
    // search.
    if (range.state != GR_FONT_RANGE_LOADED && range.state != GR_FONT_RANGE_MEMORY)
        return nullptr;
    // A range read just now changes the levels and the profiles.
    CheckMetrics(font);
    if (rangeOut)
        *rangeOut = &range;
    return FontGlyphTableFind(&range.table, ch);
}

// Derives the levels chosen by the style from the loaded glyph data, then measures every glyph
// again, because the profiles depend on the cutoff. Black and low bound the alpha ramp, white and
// high the colour ramp.
void IGrFontComputeMetrics(CIGrFont* font) {
    ASSERTMSG(font->m_dirty, "m_dirty");
    font->m_dirty = 0;
    const uint32_t style = font->m_style;
    if (style & 0xF) {
        // Each derived level starts at the far end: white is lowered by a minimum over the ranges,
        // low and high are raised by a maximum.
        if (style & 0x4)
            font->m_white = 255;
        if (style & 0x2)
            font->m_low = 0;
        if (style & 0x8)
            font->m_high = 0;
        for (GrFontRange& range : font->m_ranges) {
            if (range.state != GR_FONT_RANGE_LOADED && range.state != GR_FONT_RANGE_MEMORY)
                continue;
            uint32_t hist[256];
            FontHistBuild(hist, range.data.data(), range.data.data() + range.data.size());
            if (style & 0x4) {
                // White is the most frequent value from the median up to 254, so the values 0 and
                // 255 do not influence it.
                const uint32_t median = FontHistPercentile(hist, 1, 254, 50);
                font->m_white = (uint8_t)std::min<uint32_t>(font->m_white, FontHistMode(hist, median, 254));
            }
            if (style & 0x1)
                font->m_black = 0;
            // This is the white after the ranges so far, so the order of the ranges can affect low
            // and high.
            const uint32_t white = font->m_white;
            if (style & 0x2) {
                // Low looks at values below white, without 0: white 200 gives 1 to 199. White 1
                // gives 1 to 1 and white 0 gives 0 to 0, so the span is never reversed.
                const uint32_t last = white <= 1 ? white : white - 1;
                const uint32_t first = std::min<uint32_t>(1, last);
                font->m_low = (uint8_t)std::max<uint32_t>(font->m_low, FontHistPercentile(hist, first, last, 90));
            }
            if (style & 0x8) {
                // High looks above white: 200 gives 201 to 255, and 255 stays at 255 instead of
                // running past the histogram.
                const uint32_t first = white == 255 ? 255 : white + 1;
                font->m_high = (uint8_t)std::max<uint32_t>(font->m_high, FontHistPercentile(hist, first, 255, 95));
            }
        }
    }
    // Taken before low is raised to black: black 40 and low 20 give a cutoff of 30, and low then
    // becomes 40. The two lines after this keep each pair of knees in ascending order.
    font->m_cutoff = (uint8_t)((font->m_black + font->m_low) / 2);
    font->m_low = std::max(font->m_low, font->m_black);
    font->m_high = std::max(font->m_high, font->m_white);
    for (GrFontRange& range : font->m_ranges) {
        uint32_t ch = 0;
        for (FontGlyph* g = FontGlyphTableNext(&range.table, nullptr, &ch); g;
             g = FontGlyphTableNext(&range.table, g, &ch))
            FontGlyphMeasure(g, DataOf(range), font->m_metrics[1], font->m_cutoff, IsLetter(ch));
    }
    // Both widths are rounded up from the height: 21 rows give a spacing of 44 / 24 = 1 and a
    // space of 24 / 4 = 6 pixels.
    if (style & 0x10)
        font->m_spacing = (font->m_metrics[1] + 23) / 24;
    if (style & 0x20)
        font->m_spaceWidth = (font->m_metrics[1] + 3) / 4;
}

// Runs the same layout that draws the text, without collecting glyphs, so measured and drawn
// widths agree for equal flags.
uint32_t IGrFontMeasure(CIGrFont* font, const char16_t* text, const char16_t* end, uint64_t maxWidth, uint32_t flags,
                        uint32_t* count) {
    CheckMetrics(font);
    return Layout(font, text, end, maxWidth, flags, count, nullptr);
}

void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width) {
    CIGrFont* ptr = IGrFontFromHandle(font);
    ASSERTMSG(ptr, "fontPtr");
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    ASSERTMSG(chars || width, "chars || width");
    // Converts the caller's width to font pixels, rounded to nearest. With 21 rows shown at height
    // 42, a maxWidth of 100 gives 50.5, cut to 50 pixels; 50 pixels convert back to 100 below.
    const double limit = ((double)ptr->m_metrics[1] * maxWidth + height / 2) / height;
    // Casting a double outside the integer's range is undefined, so huge widths become no limit
    // and negative ones become 0.
    const uint64_t maxPixels = limit >= 4294967296.0 ? UINT64_MAX : limit <= 0 ? 0 : (uint64_t)limit;
    uint32_t taken = 0;
    const uint32_t pixels = IGrFontMeasure(ptr, text, text + count, maxPixels, flags, &taken);
    if (chars)
        *chars = taken;
    if (width)
        *width = ptr->m_metrics[1] ? (float)pixels * height / (float)ptr->m_metrics[1] : 0;
}

// ---------------------------------------------------------------------------
// Glyph pages

CIGrFontPages::~CIGrFontPages() {
    for (CIGrRectangleSheet* page : m_pages)
        CIGrRectangleSheet::Destroy(page);
}

// Tries the pages in order and opens a new one when none has room. The returned texture carries a
// reference that the caller must release, and rect tells where the image lies on the page.
CIGrTexture* CIGrFontPages::Add(Coord2u dataDims, const void* const* bits, Coord2u dims, GrRect* rect) {
    for (CIGrRectangleSheet* page : m_pages)
        if (CIGrTexture* reference = page->SheetAdd(dataDims, bits, PAGE_FORMAT, dims, 1, rect))
            return reference;
    auto* page = new CIGrRectangleSheet({PAGE_SIDE, PAGE_SIDE}, PAGE_FORMAT, GR_TEXTURE_NO_MIPS);
    m_pages.push_back(page);
    return page->SheetAdd(dataDims, bits, PAGE_FORMAT, dims, 1, rect);
}

// ---------------------------------------------------------------------------
// Text models

namespace {

// Lays the text out once, cuts its raster into bands, and gives each band a page image, a quad and
// a material. The bands become the submodels, in the same order as the quads, so band i uses the
// vertices from 4 * i.
CIGrModel* BuildModel(CIGrFont* font, const char16_t* text, uint32_t count, float height, const float pos[2],
                      const float clip[4], uint32_t color, uint32_t flags) {
    CheckMetrics(font);
    std::vector<Placed> placed;
    const uint32_t width = Layout(font, text, text + count, UINT64_MAX, flags, nullptr, &placed);
    const Coord2u raster = {width, font->m_metrics[1]};

    FontBand band;
    FontBandSetup(&band, height, pos, clip, raster);
    // Nothing visible: a model without submodels.
    uint32_t bands = 0;
    int32_t nextLeft;
    // The number of bands is not stored: they are counted by asking for the next one until there
    // is none.
    if (band.m_x1 > band.m_x0)
        while (FontBandGetBand(&band, bands, nullptr, nullptr, &nextLeft))
            ++bands;

    FontColorSetConverter(ConvertColor);
    // The lowest byte comes first: 0x80FF4020 is split into 0x20, 0x40, 0xFF, 0x80.
    const uint8_t rgba[4] = {(uint8_t)color, (uint8_t)(color >> 8), (uint8_t)(color >> 16), (uint8_t)(color >> 24)};
    const uint8_t alphaKnees[2] = {font->m_black, font->m_low};
    const uint8_t colorKnees[2] = {font->m_white, font->m_high};
    const uint32_t* ramp = FontColorGetRamp(PAGE_FORMAT, rgba, alphaKnees, colorKnees);

    std::vector<FontQuadVertex> quads;
    std::vector<uint16_t> quadIndices;
    std::vector<uint32_t> pageStarts;
    const float quadPos[3] = {pos[0], pos[1], 0};
    if (bands)
        FontBuildQuads(height, quadPos, clip, raster, &band, bands, &quads, &quadIndices, &pageStarts);

    std::vector<CIGrIdObject*> geosets;
    std::vector<CIGrMaterial*> materials;
    RowExtent extent;
    std::vector<uint8_t**> images;
    std::vector<std::pair<Coord2u, FontBandClip>> layout;
    for (uint32_t i = 0; i < bands; ++i) {
        Coord2u dims;
        FontBandClip bc;
        FontBandGetBand(&band, i, &dims, &bc, nullptr);
        uint8_t* cov = FontBandClear(&band, dims);
        RasterizeBand(font, placed, bc, dims, band.m_x0, band.m_x1, cov, flags, &extent);
        uint8_t** image = ImgMemAlloc(PAGE_FORMAT, dims, 1, nullptr);
        const uint8_t* bandLevels[1] = {cov};
        FontConvert(image, {0, 0}, dims.x, bandLevels, dims, 1, flags, ramp, 2);
        images.push_back(image);
        layout.push_back({dims, bc});
    }
    for (uint32_t i = 0; i < bands; ++i) {
        const Coord2u dims = layout[i].first;
        const FontBandClip& bc = layout[i].second;
        const uint32_t rows = (uint32_t)(bc.y1 - bc.y0);
        // A one-band text keeps only the rows its quad shows (and the row
        // below, which filtering touches).
        uint32_t dataHeight = dims.y;
        // Rounded up to a multiple of four, with at least four and at most the band's own height:
        // 21 rows need 22 and keep 24, 2 rows keep 4.
        if (bands == 1)
            dataHeight = std::min(dims.y, std::max(4u, (rows + 1 + 3) & ~3u));
        GrRect rect;
        CIGrTexture* texture =
            IGrFontGetPages()->Add({(uint32_t)(bc.x1 - bc.x0), dataHeight}, (const void* const*)images[i], dims, &rect);
        // Released right after the page has taken the pixels; this pairs with ImgMemAlloc in the
        // first loop.
        MemFree(images[i]);
        float vertices[4][5];
        const float wd = (float)(bc.x1 - bc.x0);
        const float u0 = (float)rect.x0 / PAGE_SIDE, u1 = ((float)rect.x0 + wd) / PAGE_SIDE;
        const float v0 = (float)rect.y0 / PAGE_SIDE, v1 = ((float)rect.y0 + (float)rows) / PAGE_SIDE;
        const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        for (int k = 0; k < 4; ++k) {
            const FontQuadVertex& q = quads[4 * (size_t)i + k];
            // Half a texel, as 1/512 is half of 1/256. The left corners move right and the right
            // corners left, which keeps neighbouring images on the page out of the edges. Both v
            // values move down, so the bottom edge samples into the extra row kept above.
            const float half = (k == 0 || k == 2) ? 1.0f / 512 : -1.0f / 512;
            vertices[k][0] = q.x;
            vertices[k][1] = q.y;
            vertices[k][2] = q.z;
            vertices[k][3] = uv[k][0] + half;
            vertices[k][4] = uv[k][1] + 1.0f / 512;
        }
        // The corners run top left, top right, bottom left, bottom right in texture space, and the
        // two triangles share the edge from 1 to 2.
        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        const uint32_t op = 7, texFlags = 0x19A;
        materials.push_back(
            IGrMaterialCreateLayered(1, &texture, &op, &texFlags, nullptr, nullptr, 0x3E0, 0));
        // Drops the reference that Add returned, now that the material has been made from the
        // texture.
        texture->Release();
        // Five floats per vertex must match this format: three for the position and two for one
        // set of texture coordinates.
        geosets.push_back(IGrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 6, indices, 0));
    }
    FontBandDestroy(&band);
    CIGrModel* model = IGrModelCreate(bands, geosets.data(), materials.data(), nullptr, nullptr);
    IGrModelSetLayer(model, 6);
    if (bands)
        IGrModelSetTransformIdentity(model, 0);
    // The model has been built from these objects, so the creation references are given up, as the
    // model's own is in GrFontBuildModel.
    for (CIGrIdObject* g : geosets)
        g->Release();
    for (CIGrMaterial* m : materials)
        m->Release();
    return model;
}

}  // namespace

// Wraps the built model in a handle. The colour is read without a test, so it must not be null.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t count, float height, const float pos[2],
                          const float clip[4], const uint32_t* color, uint32_t flags) {
    CIGrFont* ptr = IGrFontFromHandle(font);
    ASSERTMSG(ptr, "fontPtr");
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    IGrFontCountBuild();
    CIGrModel* model = BuildModel(ptr, text, count, height, pos, clip, *color, flags);
    ASSERT(PropIsInteractive());
    auto* handle = (HGrModel)HandleCreate(model, "HGrModel", GR_KEY_MODEL, nullptr, nullptr);
    // Gives up the creation reference, leaving the model to its handle.
    model->Release();
    return handle;
}

// Frees the glyphs and bytes of file ranges unused for longer than GR_FONT_IDLE_MS. Glyph pointers
// from earlier lookups in such a range end here, so it must not run between layout and drawing.
// The font is not marked dirty: its levels stay until the range is read again.
void GrFontUnloadIdleRanges() {
    for (CIGrFont* font = Fonts().Head(); font; font = Fonts().Next(font)) {
        for (GrFontRange& range : font->m_ranges) {
            if (range.state == GR_FONT_RANGE_LOADED && IGrFontGetClock() - range.lastUse > GR_FONT_IDLE_MS) {
                FontGlyphTableDestroy(&range.table);
                // The table is left valid but empty, because IGrFontComputeMetrics walks the
                // tables of unloaded ranges too.
                FontGlyphTableInit(&range.table);
                range.data.clear();
                // Clearing alone would keep the vector's capacity, and with it the memory this
                // function is meant to return.
                range.data.shrink_to_fit();
                range.state = GR_FONT_RANGE_UNLOADED;
            }
        }
    }
}
