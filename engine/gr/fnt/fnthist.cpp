/*
 * Counts pixels by coverage value and reads the commonest value or a percentile from the counts.
 * The build walks the records back to back, each starting at the byte after the one before. Both
 * statistics take an inclusive value range within 0..255, so blank or full pixels can be left out.
 */
#include "engine/gr/fnt/fnthist.h"

#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/gr/fnt/fntrle.h"

uint32_t* FontHistBuild(uint32_t hist[256], const uint8_t* start, const uint8_t* end) {
    memset(hist, 0, 256 * sizeof(uint32_t));
    const size_t size = start && end > start ? (size_t)(end - start) : 0;
    for (size_t offset = 0; offset < size;) {
        FontRle rle;
        if (!FontRleOpen(&rle, start, size, offset)) {
            LogMsgW(2, u"FontHistBuild(): damaged glyph at byte %u", (unsigned)offset);
            break;
        }
        // A damaged glyph is an empty one: none of its pixels count.
        FontRle probe = rle;
        // Reading a copy to the end proves the whole record before anything is counted, and gives
        // the next record's offset.
        const size_t next = FontRleEnd(&probe);
        if (!next) {
            LogMsgW(2, u"FontHistBuild(): damaged glyph at byte %u", (unsigned)offset);
            break;
        }
        uint8_t c;
        uint32_t count;
        while (FontRleReadSpan(&rle, &c, &count))
            hist[c] += count;
        offset = next;
    }
    return hist;
}

uint32_t FontHistMode(const uint32_t hist[256], uint32_t first, uint32_t last) {
    ASSERTMSG(first <= last, "first <= last");
    ASSERT(last < 256);
    uint32_t best = first;
    // The strict comparison gives a tie to the lowest value.
    for (uint32_t i = first + 1; i <= last; ++i)
        if (hist[i] > hist[best])
            best = i;
    return best;
}

uint32_t FontHistPercentile(const uint32_t hist[256], uint32_t first, uint32_t last, uint32_t percent) {
    ASSERTMSG(first <= last, "first <= last");
    ASSERT(last < 256);
    uint32_t sum = 0;
    for (uint32_t i = first; i <= last; ++i)
        sum += hist[i];
    if (!sum)
        return first;
    // Dividing first keeps a large sum from overflowing 32 bits at 100 percent.
    uint32_t d = sum >= 42949672 ? percent * (sum / 100) : percent * sum / 100;
    for (uint32_t i = first; i <= last; ++i) {
        // With 10 pixels at 100 and 10 at 200, 50 percent gives d = 10: value 100 does not exceed
        // it, so 200 is returned.
        if (hist[i] > d)
            return i;
        d -= hist[i];
    }
    return last;
}
