// Character classes: Unicode ranges, letters, the character sets of each
// ideograph, and case mapping of ASCII and Latin-1.
#pragma once

#include <cstdint>

// Bits of the ideograph table (UnicodeGetCjkSets).
constexpr uint8_t UNICODE_CJK_KSX1001 = 0x01;       // Korean hanja
constexpr uint8_t UNICODE_CJK_KOREAN_EXTRA = 0x02;  // further ideographs allowed in Korean
constexpr uint8_t UNICODE_CJK_JIS_LEVEL1 = 0x04;    // JIS X 0208 rows 1 to 47
constexpr uint8_t UNICODE_CJK_JIS_LEVEL2 = 0x08;    // JIS X 0208 rows 48 to 84
constexpr uint8_t UNICODE_CJK_BIG5 = 0x10;          // Big5 level 1 and the commonest of level 2
constexpr uint8_t UNICODE_CJK_GB2312 = 0x40;
constexpr uint8_t UNICODE_CJK_NOT_GB2312 = 0x80;

constexpr uint32_t UNICODE_CJK_FIRST = 0x4E00;
constexpr uint32_t UNICODE_CJK_LAST = 0x9FA5;
constexpr unsigned UNICODE_RANGE_COUNT = 17;

// Index 0-16 of the range that holds the code point, -1 when none.
int UnicodeGetRange(uint32_t cp);
bool UnicodeIsLetter(uint32_t cp);
// The character-set bits of an ideograph in U+4E00..U+9FA5, else 0.
uint8_t UnicodeGetCjkSets(uint32_t cp);

inline char16_t UnicodeToLowerAscii(char16_t c) {
    return c >= 'A' && c <= 'Z' ? (char16_t)(c + 0x20) : c;
}

inline char16_t UnicodeToUpperAscii(char16_t c) {
    return c >= 'a' && c <= 'z' ? (char16_t)(c - 0x20) : c;
}

// "A"-"Z" and the Latin-1 capitals 0xC0-0xD6 and 0xD9-0xDD lowered; 0xD7
// (the multiplication sign), 0xD8 and 0xDE stay.
inline char16_t CharToLowerLatin1(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD))
        return (char16_t)(c + 0x20);
    return c;
}

// The names the text and game modules use.
inline char16_t CharToLower(char16_t c) {
    return CharToLowerLatin1(c);
}

inline int UnicodeGetScriptRange(uint32_t cp) {
    return UnicodeGetRange(cp);
}

inline uint8_t CjkCharGetFlags(uint32_t cp) {
    return UnicodeGetCjkSets(cp);
}
