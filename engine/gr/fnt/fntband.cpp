/*
 * Works out which part of a text raster a clip rectangle leaves visible, and how that part is cut
 * into bands and packed into pages. FontBandSetup must run first: it fixes the rectangle, band
 * size and level buffer that the other band functions read. FontBandGetBand, FontBandGetPages and
 * FontBandGetPageSlot each derive their answer from the band index or span, so their arithmetic
 * has to agree.
 */
#include "engine/gr/fnt/fntband.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"

namespace {

uint32_t BandSize(uint32_t v) {
    return std::max<uint32_t>(FontPow2(std::min<uint32_t>(v, 256)), 4);
}

// Raster positions derived from screen units, held to [0, limit] so that far
// clip rectangles neither overflow nor leave the raster.
constexpr uint32_t RASTER_MAX = 0x003FFFFF;

uint32_t FloorIn(float v, uint32_t limit) {
    return MathFloorU(std::clamp(v, 0.0f, (float)std::min(limit, RASTER_MAX)));
}

uint32_t CeilIn(float v, uint32_t limit) {
    return MathCeilU(std::clamp(v, 0.0f, (float)std::min(limit, RASTER_MAX)));
}

uint32_t LevelCount(Coord2u dims) {
    return std::max(FontLog2(dims.x), FontLog2(dims.y)) + 1;
}

}  // namespace

uint32_t FontPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

uint32_t FontLog2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

void FontBandSetup(FontBand* band, float textHeight, const float pos[2], const float clip[4], Coord2u raster) {
    const uint32_t w = raster.x, h = raster.y;
    const float ws = textHeight * (float)w / (float)(h ? h : 1);
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (w && h && textHeight > 0 && ws > 0) {
        x1 = w;
        y1 = h;
        if (pos[0] < clip[0])
            x0 = FloorIn((clip[0] - pos[0]) * (float)w / ws, w);
        if (pos[0] + ws > clip[2])
            x1 = CeilIn((float)w * std::max(0.0f, clip[2] - pos[0]) / ws, w);
        // Screen y runs against raster rows, so the lower clip edge trims y1 and the upper one y0.
        // With textHeight 20, h 40 and the clip 5 units above pos[1], 10 rows go and y1 is 30.
        if (pos[1] < clip[1])
            y1 = h - FloorIn((clip[1] - pos[1]) * (float)h / textHeight, h);
        if (pos[1] + textHeight > clip[3])
            y0 = FloorIn((pos[1] + textHeight - clip[3]) * (float)h / textHeight, h);
        if (x0 >= x1 || y0 >= y1)
            x0 = y0 = x1 = y1 = 0;
    }
    band->m_x0 = x0;
    band->m_y0 = y0;
    band->m_x1 = x1;
    band->m_y1 = y1;
    // Two spare columns leave a margin on both sides of the text, and one spare row is added. A
    // hidden raster gives 4 by 4.
    band->m_bandDims = {BandSize(x1 - x0 + 2), BandSize(y1 - y0 + 1)};
    band->m_levels = LevelCount(band->m_bandDims);

    // One block holds the pointers and the levels, so a single free suffices; a repeated setup may
    // move it, and pointers taken earlier go stale.
    size_t bytes = band->m_levels * sizeof(uint8_t*);
    for (uint32_t i = 0; i < band->m_levels; ++i)
        bytes += (size_t)std::max(1u, band->m_bandDims.x >> i) * std::max(1u, band->m_bandDims.y >> i);
    band->m_buffer = (uint8_t**)MEMREALLOC(band->m_buffer, bytes, 0);
    uint8_t* level = (uint8_t*)(band->m_buffer + band->m_levels);
    for (uint32_t i = 0; i < band->m_levels; ++i) {
        band->m_buffer[i] = level;
        level += (size_t)std::max(1u, band->m_bandDims.x >> i) * std::max(1u, band->m_bandDims.y >> i);
    }
}

void FontBandDestroy(FontBand* band) {
    MemFree(band->m_buffer);
    band->m_buffer = nullptr;
}

bool FontBandGetBand(const FontBand* band, uint32_t index, Coord2u* bandDims, FontBandClip* bandClip,
                     int32_t* nextClipLeft) {
    ASSERTMSG(bandDims || bandClip || nextClipLeft, "bandDims || bandClip || nextClipLeft");
    // Bands advance by one column less than their width, which gives the overlap. With x0 0, x1
    // 300 and width 256, band 0 covers columns -1 to 254; band 1 has a = 255, starts at 254, ends
    // before 301 and needs 47 columns, rounded to 64.
    const uint64_t a = band->m_x0 + (uint64_t)index * (band->m_bandDims.x - 1);
    if (a >= (uint64_t)band->m_x1 + 1)
        return false;
    uint64_t end;
    uint32_t width;
    if (a - 1 + band->m_bandDims.x < (uint64_t)band->m_x1 + 2) {
        end = a - 1 + band->m_bandDims.x;
        width = band->m_bandDims.x;
    } else {
        end = band->m_x1 + 1;
        width = BandSize((uint32_t)(band->m_x1 - a + 2));
    }
    if (bandDims)
        *bandDims = {width, band->m_bandDims.y};
    if (bandClip)
        *bandClip = {(int32_t)a - 1, (int32_t)band->m_y0, (int32_t)end, (int32_t)band->m_y1};
    if (nextClipLeft)
        *nextClipLeft = (int32_t)end - 1;
    return true;
}

void FontBandGetPages(const FontBand* band, uint32_t* pages, Coord2u* fullDims, Coord2u* lastDims,
                      uint32_t* fullLevels, uint32_t* lastLevels) {
    const uint32_t bh = band->m_bandDims.y, k = FONT_MAX_CY / bh;
    ASSERTMSG(k * bh == FONT_MAX_CY, "bandsPerPage * m_bandDims.y == FONT_MAX_CY");
    const uint32_t span = band->m_x1 - band->m_x0;
    // n must match the bands FontBandGetBand yields; k fit on a page and m land on the last one. A
    // span of 300 with band height 32 gives k 8, n 2, count 1 and m 2, so the page is 256 by 64.
    const uint32_t n = (span + 255) / 255, count = (k + n - 1) / k, m = (n - 1) % k + 1;
    Coord2u last;
    if (m >= 2) {
        last = {256, BandSize(m * bh)};
    } else {
        const uint32_t lastBand = span + 2 <= 256 ? span + 2 : span % 255 + 2;
        last = {std::max({FontPow2(lastBand), bh, 4u}), bh};
    }
    // Width is held to 8 times the height: 256 by 4 grows to 256 by 32.
    while (FontLog2(last.x) > FontLog2(last.y) + 3)
        last.y *= 2;
    const uint32_t lastLv = std::min(LevelCount(last), band->m_levels);
    if (pages)
        *pages = count;
    if (lastDims)
        *lastDims = last;
    if (fullDims)
        *fullDims = count >= 2 ? Coord2u{256, 256} : last;
    if (lastLevels)
        *lastLevels = lastLv;
    if (fullLevels)
        *fullLevels = count >= 2 ? band->m_levels : lastLv;
}

void FontBandGetPageSlot(const FontBand* band, uint32_t index, uint32_t* page, Coord2u* pos) {
    const uint32_t k = FONT_MAX_CY / band->m_bandDims.y;
    if (page)
        *page = index / k;
    if (pos)
        *pos = {0, index % k * band->m_bandDims.y};
}

uint8_t* const* FontBandGetLevels(const FontBand* band) {
    return band->m_buffer;
}

uint8_t* FontBandClear(FontBand* band, Coord2u dims) {
    ASSERT(dims.x <= band->m_bandDims.x && dims.y <= band->m_bandDims.y);
    // Rows are packed at dims.x, not at the full band width, and only level 0 is cleared.
    memset(band->m_buffer[0], 0, (size_t)dims.x * dims.y);
    return band->m_buffer[0];
}
