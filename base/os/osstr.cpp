/*
 * Converts between UTF-16 and UTF-8 one code point at a time and fetches system error texts. The
 * two string converters loop over a decoder and write whole characters, so a short buffer cuts
 * between characters, not inside one. Invalid input turns into U+FFFD in the decoders, which lets
 * the encoding side take its values unchecked.
 */
#include "base/os/osstr.h"

#include <cstring>

#include "base/rtl/rtlassert.h"

// Must not be called at the terminator, which it would step over. D83D DE00 gives 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600.
uint32_t OsUtf16Next(const char16_t*& s) {
    uint32_t c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF) {
        // A zero is no low surrogate, so a text that ends after a high one is not read past its
        // terminator. The unit that fails to match is left for the next call.
        if (*s >= 0xDC00 && *s <= 0xDFFF)
            return 0x10000 + ((c - 0xD800) << 10) + (*s++ - 0xDC00);
        return 0xFFFD;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0xFFFD;
    return c;
}

// Writes no terminator and does not check the value. U+20AC takes three bytes: E2 82 AC.
unsigned OsUtf8Encode(uint32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

// Needs s < end on entry. At least one byte is consumed, so a loop over bad input still moves on.
uint32_t OsUtf8Next(const unsigned char*& s, const unsigned char* end) {
    unsigned c = *s++;
    if (c < 0x80)
        return c;
    // Allowed range of the second byte for each lead; the rest are 80..BF.
    unsigned extra, low = 0x80, high = 0xBF;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2, cp = c & 0x0F;
        // The narrower ranges keep out overlong forms (E0, F0), surrogates (ED) and values beyond
        // U+10FFFF, which is F4 8F BF BF.
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3, cp = c & 0x07;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0xFFFD;
    }
    for (unsigned i = 0; i < extra; ++i) {
        if (s >= end || *s < low || *s > high)
            return 0xFFFD;  // the maximal valid prefix is replaced as one
        cp = (cp << 6) | (*s++ & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return cp;
}

unsigned OsStrToNarrow(char* dest, const char16_t* source, unsigned destBytes) {
    ASSERT(destBytes != (unsigned)-1);
    ASSERT(dest != NULL);
    if (!destBytes)
        return 0;
    unsigned n = 0;
    const char16_t* s = source;
    while (*s) {
        unsigned char bytes[4];
        unsigned count = OsUtf8Encode(OsUtf16Next(s), bytes);
        // One byte is kept for the terminator. With room for 4, an "a" followed by a 3-byte
        // character is cut to "a", as 1 + 3 exceeds 3.
        if (n + count > destBytes - 1)
            break;
        memcpy(dest + n, bytes, count);
        n += count;
    }
    dest[n] = 0;
    return n;
}

// Uses the same decoder and encoder as OsStrToNarrow, so the two agree on invalid input as well.
unsigned OsStrNarrowBytes(const char16_t* source) {
    unsigned n = 0;
    for (const char16_t* s = source; *s;) {
        unsigned char bytes[4];
        n += OsUtf8Encode(OsUtf16Next(s), bytes);
    }
    return n;
}

unsigned OsStrToWide(char16_t* dest, const char* source, unsigned destChars) {
    ASSERT(destChars != (unsigned)-1);
    ASSERT(dest != NULL);
    if (!destChars)
        return 0;
    unsigned n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    const unsigned char* end = s + strlen(source);
    while (s < end) {
        uint32_t cp = OsUtf8Next(s, end);
        if (cp >= 0x10000) {
            if (n + 2 > destChars - 1)
                break;
            // The reverse of OsUtf16Next: 0x1F600 leaves 0xF600, whose upper bits give D83D and
            // whose lower ten give DE00.
            cp -= 0x10000;
            dest[n++] = (char16_t)(0xD800 + (cp >> 10));
            dest[n++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 > destChars - 1)
                break;
            dest[n++] = (char16_t)cp;
        }
    }
    dest[n] = 0;
    return n;
}

void OsFormatError(uint32_t code, unsigned chars, char16_t* dest) {
    ASSERT(chars);
    char text[256];
    // This is the GNU form of strerror_r: the message may lie in static storage instead of text,
    // so the returned pointer is the one to use.
    const char* message = strerror_r((int)code, text, sizeof(text));
    OsStrToWide(dest, message, chars);
    for (char16_t* p = dest; *p; ++p) {
        if (*p == '\r' || *p == '\n')
            *p = ' ';
    }
}
