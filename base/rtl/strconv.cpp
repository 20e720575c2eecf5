/*
 * Cuts tokens out of strings, reads integers and floats, converts between UTF-16 and UTF-8 and
 * walks lists of terminated strings. Token and list functions advance the caller's position, so
 * repeated calls work through the text until one returns false or null. The integer readers share
 * ParseInteger, which yields a sign and a saturated magnitude, and differ in how they fit these
 * into the result. Number readers set end to where they stopped, or to the start of the text when
 * it held no number.
 */
#include "base/rtl/strconv.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/rtlassert.h"

namespace {

bool IsSeparator(char16_t c, const char16_t* separators) {
    for (const char16_t* s = separators; *s; ++s) {
        if (*s == c)
            return true;
    }
    return false;
}

// Steps 1 to 3 of taking a token: hands each character of the token to
// `put` and leaves *pos after it. True when the token was quoted.
template <class Put>
bool ScanToken(const char16_t** pos, const char16_t* separators, Put put) {
    // Leading separators collapse, so "a,,b" split at commas gives a and b with no empty token
    // between. A quote opens a quoted token only if it is among the separators.
    const char16_t* p = *pos;
    bool quoted = false;
    while (*p && IsSeparator(*p, separators)) {
        if (*p++ == '"') {
            quoted = true;
            break;
        }
    }
    for (; *p; ++p) {
        if (quoted ? *p == '"' : IsSeparator(*p, separators))
            break;
        put(*p);
    }
    // The closing quote is consumed, while the separator after a plain token stays for the next
    // call, which may find it to be an opening quote. An unclosed quote runs to the terminator.
    if (quoted && *p == '"')
        ++p;
    *pos = p;
    return quoted;
}

template <class C>
bool IsBlank(C c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class C>
int DigitValue(C c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above every permitted base, so other characters, the terminator included, end the digit
    // loop.
    return 99;
}

struct ParsedInteger {
    uint64_t magnitude;  // saturated just above 0xFFFFFFFF
    bool negative;
    bool any;            // digits were found
};

// With base 0, "0x1F" is 31, "017" is 15 and "17" is 17; "08" gives 0 with end at the 8, which is
// no octal digit.
template <class C>
ParsedInteger ParseInteger(const C* text, const C** end, unsigned base) {
    ASSERT(text);
    ASSERT(base == 0 || (base >= 2 && base <= 36));
    const C* p = text;
    while (IsBlank(*p))
        ++p;
    ParsedInteger result = {0, false, false};
    if (*p == '-' || *p == '+')
        result.negative = *p++ == '-';
    // "0x" counts as a prefix only when a hexadecimal digit follows it;
    // otherwise the "0" alone is the number.
    bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16;
    if (base == 0)
        base = hexPrefix ? 16 : p[0] == '0' ? 8 : 10;
    if (base == 16 && hexPrefix)
        p += 2;
    for (int digit; (digit = DigitValue(*p)) < (int)base; ++p) {
        result.any = true;
        // Past 32 bits the magnitude stops growing, so it cannot overflow 64, but digits are still
        // consumed so that end lands after the last one.
        if (result.magnitude <= 0xFFFFFFFFull)
            result.magnitude = result.magnitude * base + (unsigned)digit;
    }
    if (end)
        *end = result.any ? p : text;
    return result;
}

template <class C>
int32_t ToInt(const C* text, const C** end, unsigned base) {
    ParsedInteger n = ParseInteger(text, end, base);
    // -2147483648 comes out through the clamp, because its magnitude does not fit the int32_t cast
    // on the other branch.
    if (n.negative)
        return n.magnitude >= 0x80000000ull ? std::numeric_limits<int32_t>::min() : -(int32_t)n.magnitude;
    return n.magnitude >= 0x7FFFFFFFull ? std::numeric_limits<int32_t>::max() : (int32_t)n.magnitude;
}

template <class C>
uint32_t ToUnsigned(const C* text, const C** end, unsigned base) {
    ParsedInteger n = ParseInteger(text, end, base);
    if (n.magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    uint32_t value = (uint32_t)n.magnitude;
    // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    return n.negative ? 0u - value : value;
}

// Only end bounds the list, so an empty string is an ordinary item. Over "ab" and "c", 5 units
// with terminators, *pos goes to 3, then 5, then null is returned. A tail without a terminator
// also gives null and leaves *pos where it was.
template <class C>
const C* ListNext(const C** pos, const C* end) {
    ASSERT(pos);
    const C* s = *pos;
    for (const C* p = s; p < end; ++p) {
        if (!*p) {
            *pos = p + 1;
            return s;
        }
    }
    return nullptr;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point at s[i] among the first `count` units, and how many units
// it takes; a lone surrogate is U+FFFD.
uint32_t NextCodePoint(const char16_t* s, unsigned i, unsigned count, unsigned* units) {
    char16_t c = s[i];
    *units = 1;
    if (IsHighSurrogate(c)) {
        if (i + 1 < count && IsLowSurrogate(s[i + 1])) {
            *units = 2;
            // 0xD83D with 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return 0x10000 + ((uint32_t)(c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        }
        return 0xFFFD;
    }
    if (IsLowSurrogate(c))
        return 0xFFFD;
    return c;
}

}  // namespace

bool StrGetToken(const char16_t** pos, char16_t* dest, unsigned chars, const char16_t* separators) {
    ASSERT(pos);
    ASSERT(*pos);
    ASSERT(separators);
    ASSERT(dest || !chars);
    // offset counts what was stored and length what was seen: a token too long for dest is cut but
    // consumed whole, and with chars zero it is merely skipped.
    unsigned offset = 0, length = 0;
    bool quoted = ScanToken(pos, separators, [&](char16_t c) {
        if (offset + 1 < chars)
            dest[offset++] = c;
        ++length;
    });
    if (chars) {
        ASSERT(offset < chars);
        dest[offset] = 0;
    }
    // A quoted empty token still counts, which tells it from the end of the text.
    return length || quoted;
}

bool StrGetTokenArray(const char16_t** pos, TArray<char16_t>* destArray, const char16_t* separators) {
    ASSERT(pos);
    ASSERT(*pos);
    ASSERT(separators);
    ASSERT(destArray);
    ASSERT(!destArray->Count());
    bool quoted = ScanToken(pos, separators, [&](char16_t c) { destArray->Add(c); });
    bool found = destArray->Count() || quoted;
    destArray->Add(0);
    return found;
}

int32_t StrToInt(const char16_t* text, const char16_t** end, unsigned base) {
    return ToInt(text, end, base);
}

int32_t StrToIntA(const char* text, const char** end, unsigned base) {
    return ToInt(text, end, base);
}

int64_t StrToInt64(const char16_t* text, const char16_t** end, unsigned base) {
    ParsedInteger n = ParseInteger(text, end, base);
    // Exact up to 0xFFFFFFFF; a larger magnitude becomes 0x100000000, so "5000000000" gives
    // 4294967296.
    int64_t magnitude = n.magnitude > 0x100000000ull ? 0x100000000ll : (int64_t)n.magnitude;
    return n.negative ? -magnitude : magnitude;
}

uint32_t StrToUnsigned(const char16_t* text, const char16_t** end, unsigned base) {
    return ToUnsigned(text, end, base);
}

uint32_t StrToUnsignedA(const char* text, const char** end, unsigned base) {
    return ToUnsigned(text, end, base);
}

float StrToFloat(const char16_t* text, const char16_t** end) {
    ASSERT(text);
    const char16_t* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    // Only decimal forms: digits, an optional point and digits, an optional
    // exponent that counts only when it has digits.
    const char16_t* start = p;
    unsigned digits = 0;
    int leadExponent = 0;  // decimal exponent of the first non-zero digit, roughly
    bool seenNonZero = false, seenPoint = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            ++digits;
            if (*p != '0')
                seenNonZero = true;
            // Ends as the power of ten just above the number before its exponent: "123" gives 3,
            // ".001" gives -2.
            if (seenNonZero && !seenPoint)
                ++leadExponent;
            else if (!seenNonZero && seenPoint)
                --leadExponent;
        } else if (*p == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            break;
        }
    }
    if (!digits) {
        if (end)
            *end = text;
        return 0.0f;
    }
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char16_t* e = p + 1;
        bool expNegative = false;
        if (*e == '-' || *e == '+')
            expNegative = *e++ == '-';
        // An e without digits is not consumed: "1e+" is 1 with end at the e.
        if (*e >= '0' && *e <= '9') {
            for (; *e >= '0' && *e <= '9'; ++e) {
                // Stops growing at six digits at most, so a long run cannot overflow.
                if (exponent < 100000)
                    exponent = exponent * 10 + (*e - '0');
            }
            if (expNegative)
                exponent = -exponent;
            p = e;
        }
    }
    if (end)
        *end = p;

    TArray<char> narrow;
    narrow.SetCapacity((uint32_t)(p - start) + 1, 0);
    for (const char16_t* c = start; c < p; ++c)
        narrow.Add((char)*c);
    float value = 0.0f;
    std::from_chars_result r = std::from_chars(narrow.Ptr(), narrow.Ptr() + narrow.Count(), value);
    // from_chars reports both sides alike and leaves value alone, so the estimate decides: "1e50"
    // gives 1 + 50, infinity, and "1e-60" gives 1 - 60, zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the float range on one side or the other.
        value = !seenNonZero || leadExponent + exponent < 0 ? 0.0f : std::numeric_limits<float>::infinity();
    }
    return negative ? -value : value;
}

unsigned Utf8Encode(char* dest, const char16_t* source, unsigned destBytes) {
    ASSERT(source);
    ASSERT(dest || !destBytes);
    if (!destBytes)
        return 0;
    unsigned n = 0;
    for (unsigned i = 0; source[i];) {
        unsigned units;
        uint32_t cp = NextCodePoint(source, i, STR_ALL, &units);
        unsigned char bytes[4];
        unsigned count = OsUtf8Encode(cp, bytes);
        // One byte stays reserved for the terminator. The first character that does not fit whole
        // ends the copy.
        if (count > destBytes - 1 - n)
            break;
        memcpy(dest + n, bytes, count);
        n += count;
        i += units;
    }
    dest[n] = 0;
    return n;
}

unsigned Utf8Bytes(const char16_t* source, unsigned count) {
    ASSERT(source);
    // Starts at 1 for the terminator. A lone surrogate, or a pair cut by count, adds the 3 bytes
    // of U+FFFD.
    unsigned bytes = 1;
    for (unsigned i = 0; i < count && source[i];) {
        unsigned units;
        uint32_t cp = NextCodePoint(source, i, count, &units);
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        i += units;
    }
    return bytes;
}

unsigned Utf8Decode(char16_t* dest, const char* source, unsigned destChars) {
    ASSERT(source);
    ASSERT(dest || !destChars);
    if (!destChars)
        return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(source);
    const unsigned char* end = s + strlen(source);
    unsigned n = 0;
    while (s < end) {
        uint32_t cp = OsUtf8Next(s, end);
        if (cp >= 0x10000) {
            // A pair needs two free places, so it is never split.
            if (destChars - 1 - n < 2)
                break;
            cp -= 0x10000;
            dest[n++] = (char16_t)(0xD800 + (cp >> 10));
            dest[n++] = (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            if (destChars - 1 - n < 1)
                break;
            dest[n++] = (char16_t)cp;
        }
    }
    dest[n] = 0;
    return n;
}

// Only the low four bits matter: 0x1A gives A.
char16_t StrHexDigit(unsigned value) {
    return (char16_t)"0123456789ABCDEF"[value & 15];
}

const char16_t* StrListNext(const char16_t** pos, const char16_t* end) {
    return ListNext(pos, end);
}

const char* StrListNextA(const char** pos, const char* end) {
    return ListNext(pos, end);
}
