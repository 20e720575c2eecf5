/*
 * Classifies code points by fixed tables: a binary search finds the range, a linear scan decides
 * on letters, and a direct index gives an ideograph's character-set bits. Both range tables must
 * stay sorted and free of overlaps, since the searches stop on that basis.
 */
#include "base/rtl/unicode.h"

extern const uint8_t UNICODE_CJK_SETS[UNICODE_CJK_LAST - UNICODE_CJK_FIRST + 1];

namespace {

struct Range {
    uint32_t first, last;
};

// The position of an entry is the number UnicodeGetRange returns, so inserting one renumbers those
// after it.
constexpr Range s_ranges[UNICODE_RANGE_COUNT] = {
    {0x0000, 0x001F}, {0x0020, 0x007E}, {0x00A1, 0x017F}, {0x0391, 0x045F}, {0x2010, 0x20B5},
    {0x2100, 0x266A}, {0x3000, 0x301F}, {0x3041, 0x3094}, {0x30A1, 0x30FE}, {0x3105, 0x3129},
    {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xF900, 0xFA6A}, {0xFF01, 0xFF64},
    {0xFF65, 0xFF9F}, {0xFFE0, 0xFFE6},
};

constexpr Range s_letters[] = {
    {'A', 'Z'},       {'a', 'z'},       {0x00C0, 0x017F}, {0x0391, 0x045F}, {0x3041, 0x3094},
    {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
    {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
};

}  // namespace

int UnicodeGetRange(uint32_t cp) {
    // The first range whose last code point is not below cp.
    unsigned lo = 0, hi = UNICODE_RANGE_COUNT;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (s_ranges[mid].last < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The range found may still start above cp: 0x7F lands on index 2, which starts at 0xA1, and
    // gives -1.
    if (lo < UNICODE_RANGE_COUNT && s_ranges[lo].first <= cp)
        return (int)lo;
    return -1;
}

bool UnicodeIsLetter(uint32_t cp) {
    for (const Range& r : s_letters) {
        if (cp < r.first)
            return false;
        if (cp <= r.last)
            return true;
    }
    return false;
}

uint8_t UnicodeGetCjkSets(uint32_t cp) {
    if (cp < UNICODE_CJK_FIRST || cp > UNICODE_CJK_LAST)
        return 0;
    return UNICODE_CJK_SETS[cp - UNICODE_CJK_FIRST];
}
