// Reader of stored glyph records: a nibble stream (low half of each byte
// first) with a small header and run-length coded coverage.
#pragma once

#include <cstddef>
#include <cstdint>

// The 16 coverage values of type-1 codes.
extern const uint8_t g_fontCoverage[16];

struct FontRle {
    const uint8_t* m_data = nullptr;
    size_t m_nibbles = 0;  // nibbles held up to the range's data end
    size_t m_pos = 0;      // next nibble, counted from m_data
    uint32_t m_width = 0, m_height = 0, m_top = 0;
    uint32_t m_rleType = 0;
    uint32_t m_remaining = 0;  // pixels not yet returned
    uint32_t m_spanCount = 0;  // pixels left in the current run
    uint32_t m_coverage = 0;
    // The record runs past the data end, has an unknown type or a run
    // longer than the glyph; it then reads as ended.
    bool m_bad = false;
};

// Opens the record at `offset` of data holding `size` bytes; false (and a bad
// reader) when its header or first run is not sound.
bool FontRleOpen(FontRle* rle, const uint8_t* data, size_t size, size_t offset);
bool FontRleRead(FontRle* rle, uint8_t* coverage);
bool FontRleReadSpan(FontRle* rle, uint8_t* coverage, uint32_t* count);
// Skips pixels (all for 0xFFFFFFFF); false when the end comes first.
bool FontRleSkip(FontRle* rle, uint32_t count);
// Offset of the byte after the record (reads through what is left); 0 for a
// bad record.
size_t FontRleEnd(FontRle* rle);
