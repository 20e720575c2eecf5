// Coverage statistics over a range's glyphs, from which a font's colour
// knees are derived.
#pragma once

#include <cstddef>
#include <cstdint>

// Counts every pixel of the records from start to end; stops at the first
// record that is not sound within them.
uint32_t* FontHistBuild(uint32_t hist[256], const uint8_t* start, const uint8_t* end);
uint32_t FontHistMode(const uint32_t hist[256], uint32_t first, uint32_t last);
uint32_t FontHistPercentile(const uint32_t hist[256], uint32_t first, uint32_t last, uint32_t percent);
