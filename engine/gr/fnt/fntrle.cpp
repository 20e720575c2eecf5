/*
 * Decodes glyph records without reading past the data or returning more pixels than the header
 * announces. Opening reads top, width, height and type, then the first run; each read takes pixels
 * from the current run and fetches the next one as soon as it is used up. An error anywhere leaves
 * the reader bad with no pixels remaining, so reading loops end by themselves and the end offset
 * tells damage apart.
 */
#include "engine/gr/fnt/fntrle.h"

#include <algorithm>

const uint8_t g_fontCoverage[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

namespace {

void Fail(FontRle* rle) {
    rle->m_bad = true;
    rle->m_remaining = 0;
    rle->m_spanCount = 0;
}

uint32_t Nibble(FontRle* rle) {
    if (rle->m_pos >= rle->m_nibbles) {
        Fail(rle);
        return 0;
    }
    const uint8_t byte = rle->m_data[rle->m_pos >> 1];
    const uint32_t v = rle->m_pos & 1 ? byte >> 4 : byte & 0xF;
    ++rle->m_pos;
    return v;
}

// A first nibble of 8 or more adds a second one above its low three bits: 9, 2 gives 1 + 2 * 8 =
// 17. The largest value is 127.
uint32_t Small(FontRle* rle) {
    uint32_t v = Nibble(rle);
    if (v >= 8)
        v = (v & 7) | Nibble(rle) << 3;
    return v;
}

uint32_t RunNumber(FontRle* rle) {
    uint32_t a = Nibble(rle), count = a + 1;
    if (a == 15) {
        uint32_t n;
        do {
            n = Nibble(rle);
            // A nibble of 15 says that another follows: 15, 15, 3 is 16 + 15 + 3 = 34. The loop
            // gives up once the count exceeds the remaining pixels.
            count += n;
        } while (n == 15 && !rle->m_bad && count <= rle->m_remaining);
    }
    return count;
}

// Starts the next run; a run past the remaining pixels makes the record bad.
void NextRun(FontRle* rle) {
    uint32_t count;
    if (rle->m_rleType == 1) {
        const uint32_t code = Nibble(rle);
        rle->m_coverage = g_fontCoverage[code];
        count = code == 0 || code == 15 ? RunNumber(rle) : 1;
    } else {
        rle->m_coverage ^= 255;
        count = RunNumber(rle);
    }
    if (rle->m_bad || count > rle->m_remaining)
        return Fail(rle);
    rle->m_spanCount = count;
}

// Takes n pixels of the current run (n at most its rest).
void Consume(FontRle* rle, uint32_t n) {
    rle->m_spanCount -= n;
    rle->m_remaining -= n;
    // After the last pixel no further run is read, so m_pos stays just past this record, which
    // FontRleEnd relies on.
    if (!rle->m_spanCount && rle->m_remaining)
        NextRun(rle);
}

}  // namespace

bool FontRleOpen(FontRle* rle, const uint8_t* data, size_t size, size_t offset) {
    *rle = FontRle{};
    rle->m_data = data;
    rle->m_nibbles = data ? 2 * size : 0;
    rle->m_pos = 2 * std::min(offset, size);
    if (offset >= size) {
        Fail(rle);
        return false;
    }
    rle->m_top = Small(rle);
    rle->m_width = Small(rle) + 1;
    rle->m_height = Small(rle) + 1;
    rle->m_rleType = Nibble(rle);
    if (rle->m_bad || (rle->m_rleType != 0 && rle->m_rleType != 1 && rle->m_rleType != 15)) {
        Fail(rle);
        return false;
    }
    // Both sides are 1 to 128, so the product is at most 16384.
    rle->m_remaining = rle->m_width * rle->m_height;
    // Type 0 starts with coverage 0, type 15 with 255: the first run flips.
    rle->m_coverage = rle->m_rleType == 15 ? 0 : 255;
    NextRun(rle);
    return !rle->m_bad;
}

bool FontRleRead(FontRle* rle, uint8_t* coverage) {
    if (!rle->m_remaining)
        return false;
    *coverage = (uint8_t)rle->m_coverage;
    Consume(rle, 1);
    return true;
}

bool FontRleReadSpan(FontRle* rle, uint8_t* coverage, uint32_t* count) {
    if (!rle->m_remaining)
        return false;
    *coverage = (uint8_t)rle->m_coverage;
    *count = rle->m_spanCount;
    Consume(rle, rle->m_spanCount);
    return true;
}

bool FontRleSkip(FontRle* rle, uint32_t count) {
    while (count) {
        // A skip of everything never counts down and succeeds here, for a bad record too;
        // FontRleEnd therefore checks m_bad itself.
        if (!rle->m_remaining)
            return count == 0xFFFFFFFF;
        const uint32_t n = std::min(count, rle->m_spanCount);
        Consume(rle, n);
        if (count != 0xFFFFFFFF)
            count -= n;
    }
    return true;
}

size_t FontRleEnd(FontRle* rle) {
    FontRleSkip(rle, 0xFFFFFFFF);
    // Records start on whole bytes, so an odd last nibble is rounded up: 11 nibbles take 6 bytes.
    return rle->m_bad ? 0 : (rle->m_pos + 1) / 2;
}
