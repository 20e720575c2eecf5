// Any bytes as a range of glyph records: parsing into a table, reading each
// glyph by pixel, by span and by skips, measuring, drawing it clipped into a
// band, and the coverage histogram with its statistics.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gr/fnt/fntglyph.h"
#include "engine/gr/fnt/fnthist.h"
#include "engine/gr/fnt/fntrle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const FontRangeData range = {data, size};
    FontGlyphTable table;
    FontGlyphTableInit(&table);
    FontGlyphTableSetMask(&table, 300);
    FontGlyphTableLoad(&table, range, 0, 33, 33 + 299);

    std::vector<uint8_t> band(64 * 32);
    uint32_t ch = 0;
    uint32_t n = 0;
    for (FontGlyph* g = FontGlyphTableNext(&table, nullptr, &ch); g; g = FontGlyphTableNext(&table, g, &ch), ++n) {
        FontGlyphMeasure(g, range, 21, 128, n & 1);
        const Coord2u dims = FontGlyphGetSize(g, range);
        const uint32_t clip[4] = {n % 3, n % 5, dims.x > 64 ? 64 : dims.x, 32 + n % 5};
        FontGlyphDraw(g, band.data(), range, 64, clip);
        FontRle rle;
        if (FontRleOpen(&rle, data, size, g->offset)) {
            uint8_t c;
            uint32_t count;
            FontRleSkip(&rle, n % 7);
            FontRleRead(&rle, &c);
            while (FontRleReadSpan(&rle, &c, &count)) {
            }
            FontRleEnd(&rle);
        }
    }
    // Every offset as a record start, sound or not.
    for (size_t offset = 0; offset < size && offset < 64; ++offset) {
        FontRle rle;
        FontRleOpen(&rle, data, size, offset);
        FontRleEnd(&rle);
    }
    uint32_t hist[256];
    FontHistBuild(hist, data, data + size);
    FontHistMode(hist, 0, 255);
    FontHistPercentile(hist, 1, 254, 95);
    FontGlyphTableDestroy(&table);
    return 0;
}
