/*
 * Implements wide and narrow string functions, largely as thin wrappers over templates, so both
 * character types share one algorithm and differ only in type and a case-folding flag. Functions
 * that take a buffer size leave the buffer alone when it is zero. Folding touches only the letters
 * A to Z. Formatting goes through the Os layer, into a fixed buffer or an array that grows until
 * the text fits.
 */
#include "base/rtl/str.h"

#include "base/os/osstr.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"

namespace {

// Mixing table of the string hash.
constexpr uint32_t s_hashMix[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// Wide characters compare as unsigned 16-bit values, narrow ones as signed bytes.
inline int Order(char16_t c) {
    return c;
}
// The cast fixes the sign whatever plain char is on the platform: byte 0xE9 counts as -23 and
// sorts before the terminator.
inline int Order(char c) {
    return (signed char)c;
}

template <class C>
inline C FoldLower(C c) {
    return (c >= 'A' && c <= 'Z') ? (C)(c + ('a' - 'A')) : c;
}

template <class C>
inline C FoldUpper(C c) {
    return (c >= 'a' && c <= 'z') ? (C)(c - ('a' - 'A')) : c;
}

template <class C>
unsigned Len(const C* s) {
    const C* p = s;
    while (*p)
        ++p;
    return (unsigned)(p - s);
}

// The match is tested before the terminator, so a search for zero finds the end of the string;
// RChr stops first and gives null.
template <class C>
const C* Chr(const C* s, C ch, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (s[i] == ch)
            return s + i;
        if (!s[i])
            break;
    }
    return nullptr;
}

template <class C>
const C* RChr(const C* s, C ch) {
    const C* found = nullptr;
    for (; *s; ++s) {
        if (*s == ch)
            found = s;
    }
    return found;
}

// Folding to lower case decides the order against characters between Z and a: 'A' (0x41) sorts
// before '_' (0x5F) exactly, but after it once folded to 0x61. A count of zero compares equal.
template <class C, bool Fold>
int Cmp(const C* a, const C* b, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        C ca = a[i], cb = b[i];
        if constexpr (Fold) {
            ca = FoldLower(ca);
            cb = FoldLower(cb);
        }
        if (ca != cb)
            return Order(ca) > Order(cb) ? 1 : -1;
        if (!ca)
            break;
    }
    return 0;
}

// Returns the characters stored, terminator not counted: "hello" into 4 places stores "hel" and
// returns 3. The cut can split a surrogate pair.
template <class C>
unsigned CopyLen(C* dest, const C* source, unsigned chars) {
    if (!chars)
        return 0;
    unsigned n = 0;
    while (n < chars - 1 && source[n]) {
        dest[n] = source[n];
        ++n;
    }
    dest[n] = 0;
    return n;
}

// chars is the size of the whole buffer, not the room left: with 8 places holding "abcde", n is 5
// and CopyLen gets 3, enough for two characters and the terminator.
template <class C>
void Cat(C* dest, const C* source, unsigned chars) {
    if (!chars)
        return;
    unsigned n = 0;
    while (n < chars - 1 && dest[n])
        ++n;
    CopyLen(dest + n, source, chars - n);
}

// Folds to upper case while Cmp folds to lower, but both merge the same letters, so strings equal
// under StrCmpI have equal StrHashI values. Order sign-extends narrow bytes from 0x80 up, so the
// widths agree for certain only on ASCII text.
template <class C, bool Fold>
uint32_t Hash(const C* s, unsigned count) {
    uint32_t h = 0xE2C15C9D, r = 0x325D1EAE, a = 0x2170A28A;
    for (unsigned i = 0; i < count && s[i]; ++i) {
        C c = s[i];
        if constexpr (Fold)
            c = FoldUpper(c);
        // Bit 0 of the old h moves to bit 3 and joins the character in the table index: for a
        // first 'A' the shifted start value ends in hex digit 8, and 8 ^ 1 picks entry 9.
        h = (h << 3) ^ (uint32_t)Order(c);
        a += s_hashMix[h & 15];
        r ^= a + h;
    }
    return r;
}

template <class C, bool Fold>
const C* Find(const C* s, const C* sub) {
    if (!*sub)
        return s;
    for (; *s; ++s) {
        unsigned i = 0;
        // Cannot run past the end of s, since its terminator differs from a nonzero sub[i] and
        // breaks the loop.
        for (; sub[i]; ++i) {
            C a = s[i], b = sub[i];
            if constexpr (Fold) {
                a = FoldLower(a);
                b = FoldLower(b);
            }
            if (a != b)
                break;
        }
        if (!sub[i])
            return s;
    }
    return nullptr;
}

template <class C>
int PrintfV(C* dest, unsigned chars, const C* format, va_list args) {
    if (!chars)
        return 0;
    int result;
    if constexpr (sizeof(C) == 2)
        result = OsFormatV(dest, chars, format, args);
    else
        result = OsFormatVA(dest, chars, format, args);
    ASSERT(result <= (int)chars);
    // Either result is taken to mean that no terminator fitted, so one replaces the last
    // character, and the return value is the length kept, not the full length.
    if (result < 0 || result == (int)chars) {
        dest[chars - 1] = 0;
        return (int)chars - 1;
    }
    return result;
}

template <class C>
void ArrayPrintfV(TArray<C>* dest, const C* format, va_list args) {
    uint32_t n = dest->Count();
    // The new text starts on the old terminator, if there is one.
    if (n && !dest->Top())
        --n;
    int length;
    for (uint32_t window = 128;; window *= 2) {
        dest->SetCount(n + window);
        // Formatting uses up a va_list, so each round needs a fresh copy.
        va_list copy;
        va_copy(copy, args);
        if constexpr (sizeof(C) == 2)
            length = OsFormatV(dest->Ptr() + n, window, format, copy);
        else
            length = OsFormatVA(dest->Ptr() + n, window, format, copy);
        va_end(copy);
        if (length >= 0 && (uint32_t)length < window)
            break;
    }
    // Trims the unused window: appending 200 characters to "abc" starts at n = 3, fails at 128,
    // fits at 256 and leaves 3 + 200 + 1 = 204 elements.
    dest->SetCount(n + (uint32_t)length + 1);
    ASSERTMSG(!dest->Top(), "!*dest->Top()");
}

}  // namespace

unsigned StrLen(const char16_t* s) {
    return Len(s);
}
unsigned StrLenA(const char* s) {
    return Len(s);
}
unsigned StrBytes(const char16_t* s) {
    return (Len(s) + 1) * sizeof(char16_t);
}
unsigned StrBytesA(const char* s) {
    return Len(s) + 1;
}

const char16_t* StrChr(const char16_t* s, char16_t ch, unsigned count) {
    return Chr(s, ch, count);
}
const char* StrChrA(const char* s, char ch, unsigned count) {
    return Chr(s, ch, count);
}
const char16_t* StrRChr(const char16_t* s, char16_t ch) {
    return RChr(s, ch);
}
const char* StrRChrA(const char* s, char ch) {
    return RChr(s, ch);
}

int StrCmp(const char16_t* a, const char16_t* b, unsigned count) {
    return Cmp<char16_t, false>(a, b, count);
}
int StrCmpA(const char* a, const char* b, unsigned count) {
    return Cmp<char, false>(a, b, count);
}
int StrCmpI(const char16_t* a, const char16_t* b, unsigned count) {
    return Cmp<char16_t, true>(a, b, count);
}
int StrCmpIA(const char* a, const char* b, unsigned count) {
    return Cmp<char, true>(a, b, count);
}

void StrCopy(char16_t* dest, const char16_t* source, unsigned chars) {
    CopyLen(dest, source, chars);
}
void StrCopyA(char* dest, const char* source, unsigned chars) {
    CopyLen(dest, source, chars);
}
unsigned StrCopyLen(char16_t* dest, const char16_t* source, unsigned chars) {
    return CopyLen(dest, source, chars);
}
void StrCat(char16_t* dest, const char16_t* source, unsigned chars) {
    Cat(dest, source, chars);
}
void StrCatA(char* dest, const char* source, unsigned chars) {
    Cat(dest, source, chars);
}

// StrBytes counts the terminator in, and reads s, which therefore must not be null.
char16_t* StrDup(const char16_t* s) {
    return static_cast<char16_t*>(MemDup(s, StrBytes(s), 0, "base\\rtl\\str", __LINE__));
}
char* StrDupA(const char* s) {
    return static_cast<char*>(MemDup(s, StrBytesA(s), 0, "base\\rtl\\str", __LINE__));
}

uint32_t StrHash(const char16_t* s, unsigned count) {
    return Hash<char16_t, false>(s, count);
}
uint32_t StrHashA(const char* s, unsigned count) {
    return Hash<char, false>(s, count);
}
uint32_t StrHashI(const char16_t* s, unsigned count) {
    return Hash<char16_t, true>(s, count);
}

void StrMakePrintable(char16_t* s) {
    if (!s)
        return;
    for (; *s; ++s) {
        const char16_t c = *s;
        const bool control = (c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7F && c <= 0x9F);
        // s[1] is at worst the terminator, which is no low half. Pairs are passed over whole, or
        // the second half would count as a lone one below.
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            ++s;  // a pair stands for one character
            continue;
        }
        if (control || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE)
            *s = u'?';
    }
}

void StrLower(char16_t* s, unsigned chars) {
    // The form i + 1 < chars does nothing for a size of zero, where chars - 1 would wrap.
    for (unsigned i = 0; i + 1 < chars && s[i]; ++i)
        s[i] = FoldLower(s[i]);
}

void StrLowerCopy(char16_t* dest, const char16_t* source, unsigned chars) {
    if (!chars)
        return;
    unsigned n = 0;
    for (; n < chars - 1 && source[n]; ++n)
        dest[n] = FoldLower(source[n]);
    dest[n] = 0;
}

const char16_t* StrStr(const char16_t* s, const char16_t* sub) {
    return Find<char16_t, false>(s, sub);
}
const char* StrStrA(const char* s, const char* sub) {
    return Find<char, false>(s, sub);
}
const char16_t* StrStrI(const char16_t* s, const char16_t* sub) {
    return Find<char16_t, true>(s, sub);
}
const char* StrStrIA(const char* s, const char* sub) {
    return Find<char, true>(s, sub);
}

int StrPrintfV(char16_t* dest, unsigned chars, const char16_t* format, va_list args) {
    return PrintfV(dest, chars, format, args);
}
int StrPrintfVA(char* dest, unsigned chars, const char* format, va_list args) {
    return PrintfV(dest, chars, format, args);
}
int StrPrintf(char16_t* dest, unsigned chars, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintfV(dest, chars, format, args);
    va_end(args);
    return result;
}
int StrPrintfA(char* dest, unsigned chars, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = PrintfV(dest, chars, format, args);
    va_end(args);
    return result;
}

void StrArrayPrintfV(TArray<char16_t>* array, const char16_t* format, va_list args) {
    ArrayPrintfV(array, format, args);
}
void StrArrayPrintfVA(TArray<char>* array, const char* format, va_list args) {
    ArrayPrintfV(array, format, args);
}
void StrArrayPrintf(TArray<char16_t>* array, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    ArrayPrintfV(array, format, args);
    va_end(args);
}
void StrArrayPrintfA(TArray<char>* array, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ArrayPrintfV(array, format, args);
    va_end(args);
}
