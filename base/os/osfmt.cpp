// The bounded printf engine for 16-bit and narrow text. The C library's wide
// printf uses 32-bit characters here, so both widths share this one engine;
// only floating-point digits come from the C library.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/os/osstr.h"

namespace {

// Counts every unit but stores only what fits. Units past `size` are dropped while `length` keeps
// growing, which is how Format tells a cut text from one that fits; with a size of 0 the buffer is
// not touched.
template <class C>
struct Out {
    C* buffer;
    size_t size;
    size_t length = 0;

    void Put(C ch) {
        if (length < size)
            buffer[length] = ch;
        ++length;
    }
    void Repeat(C ch, size_t n) {
        while (n--)
            Put(ch);
    }
};

// The flags, width and precision of one conversion, starting fresh at each '%'. A precision below
// 0 means none was given, which is not the same as 0: "%.0s" prints nothing, "%s" the whole
// string.
struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
};

// Appends the text of one string argument converted to C units, cut to
// `precision` units and padded to the width.
template <class C, class S>
void PutString(Out<C>& out, const S* s, const Spec& spec) {
    static const S nullText[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    if (!s)
        s = nullText;
    // Without a precision the limit is the largest size_t, so one comparison serves both cases.
    // The string needs its terminating zero even with a precision, as its end is looked for before
    // the limit is checked.
    size_t limit = spec.precision < 0 ? (size_t)-1 : (size_t)spec.precision;
    // Walked twice: once to measure for the padding, once to write.
    auto walk = [&](auto&& emit) {
        size_t n = 0;
        if constexpr (sizeof(S) == sizeof(C)) {
            for (const S* p = s; *p && n < limit; ++p, ++n)
                emit((C)*p);
        } else if constexpr (sizeof(C) == 2) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
            const unsigned char* end = p + strlen(reinterpret_cast<const char*>(s));
            while (p < end) {
                uint32_t cp = OsUtf8Next(p, end);
                if (cp >= 0x10000) {
                    // A surrogate pair is written whole or not at all, so a precision cannot leave
                    // half of one at the end.
                    if (n + 2 > limit)
                        break;
                    // U+1F600 leaves 0xF600 here: the bits above the low ten, 0x3D, give 0xD83D,
                    // and the low ten, 0x200, give 0xDE00.
                    cp -= 0x10000;
                    emit((C)(0xD800 + (cp >> 10)));
                    emit((C)(0xDC00 + (cp & 0x3FF)));
                    n += 2;
                } else {
                    if (n + 1 > limit)
                        break;
                    emit((C)cp);
                    ++n;
                }
            }
        } else {
            for (const char16_t* p = reinterpret_cast<const char16_t*>(s); *p;) {
                unsigned char bytes[4];
                size_t count = OsUtf8Encode(OsUtf16Next(p), bytes);
                // The precision counts output bytes, and a character is not split: the euro sign
                // takes 3 bytes, so with a limit of 2 the text ends before it.
                if (n + count > limit)
                    break;
                for (size_t i = 0; i < count; ++i)
                    emit((C)bytes[i]);
                n += count;
            }
        }
        return n;
    };
    // This pass emits nothing and returns the length after conversion, in output units, so the
    // padding is right where the conversion changes the length. Strings are padded with blanks,
    // even under the '0' flag.
    size_t length = walk([](C) {});
    size_t pad = spec.width > 0 && (size_t)spec.width > length ? (size_t)spec.width - length : 0;
    if (!spec.left)
        out.Repeat(' ', pad);
    walk([&](C ch) { out.Put(ch); });
    if (spec.left)
        out.Repeat(' ', pad);
}

// Writes, in this order, blanks, sign or "0x", zeros, digits and trailing blanks. The sign comes
// apart from the magnitude, so that the lowest 64-bit value needs no special case.
template <class C>
void PutInteger(Out<C>& out, uint64_t magnitude, bool negative, char conv, const Spec& spec) {
    // The longest case is a 64-bit value in octal, 22 digits. They are stored lowest first and
    // written from the end.
    char digits[32];
    int n = 0;
    unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p') ? 16 : 10;
    const char* set = (conv == 'X' || conv == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
    for (uint64_t v = magnitude; v; v /= base)
        digits[n++] = set[v % base];
    int precision = spec.precision;
    // A pointer is filled with zeros to its full size, 16 digits where pointers have 8 bytes, in
    // upper case and without "0x".
    if (conv == 'p')
        precision = (int)(sizeof(void*) * 2);
    // A value of 0 leaves the digit loop with no digits, so this minimum of one is what prints its
    // "0". With an explicit precision of 0 it prints no digit.
    if (precision < 0)
        precision = 1;
    int zeros = precision > n ? precision - n : 0;
    // The '#' flag makes an octal number start with 0, but adds none where the precision already
    // did: "%#o" of 8 gives "010", and "%#.4o" gives "0010".
    if (conv == 'o' && spec.alt && zeros == 0 && (n == 0 || digits[n - 1] != '0'))
        zeros = 1;
    char prefix[3] = {0, 0, 0};
    if (negative)
        prefix[0] = '-';
    else if (spec.plus && (conv == 'd' || conv == 'i'))
        prefix[0] = '+';
    else if (spec.space && (conv == 'd' || conv == 'i'))
        prefix[0] = ' ';
    else if (spec.alt && magnitude && (conv == 'x' || conv == 'X')) {
        prefix[0] = '0';
        prefix[1] = conv;
    }
    int prefixLen = (int)strlen(prefix);
    int body = prefixLen + zeros + n;
    int pad = spec.width > body ? spec.width - body : 0;
    // Zero padding goes between the sign and the digits, so "%05d" of -42 gives "-0042". A '-'
    // flag or an explicit precision turns it off: "%8.3d" of 5 gives five blanks and "005".
    bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !zeroPad)
        out.Repeat(' ', (size_t)pad);
    for (int i = 0; i < prefixLen; ++i)
        out.Put((C)prefix[i]);
    if (zeroPad)
        out.Repeat('0', (size_t)pad);
    out.Repeat('0', (size_t)zeros);
    while (n)
        out.Put((C)digits[--n]);
    if (spec.left)
        out.Repeat(' ', (size_t)pad);
}

template <class C>
void PutFloat(Out<C>& out, double value, char conv, const Spec& spec) {
    // Digits from the C library; the precision is capped so the text always
    // fits the stack buffer (no heap use: the crash report formats too).
    char format[16];
    // The longest format is '%', five flags, "*.*", the conversion and the zero: 11 of the 16
    // characters.
    int f = 0;
    format[f++] = '%';
    if (spec.left)
        format[f++] = '-';
    if (spec.plus)
        format[f++] = '+';
    if (spec.space)
        format[f++] = ' ';
    if (spec.alt)
        format[f++] = '#';
    if (spec.zero)
        format[f++] = '0';
    memcpy(format + f, "*.*", 3);
    f += 3;
    format[f++] = conv;
    format[f] = 0;
    // With this cap the longest "%f" text is a sign, 309 digits, the point and 60 decimals: 371
    // characters, within the 512 below.
    int precision = spec.precision < 0 ? 6 : (spec.precision > 60 ? 60 : spec.precision);
    int width = spec.width > 100 ? 100 : spec.width;
    char text[512];
    int n = snprintf(text, sizeof(text), format, width, precision, value);
    if (n < 0)
        return;
    if ((size_t)n >= sizeof(text))
        n = (int)sizeof(text) - 1;
    // The C library pads up to 100 only; the rest of a larger width is added here as blanks, on
    // the side the '-' flag asks for. A width of 120 puts 20 blanks before the library's text.
    if (spec.width > width && !spec.left)
        out.Repeat(' ', (size_t)(spec.width - width));
    for (int i = 0; i < n; ++i)
        out.Put((C)text[i]);
    if (spec.width > width && spec.left)
        out.Repeat(' ', (size_t)(spec.width - width));
}

// Reads the format once, taking arguments in the order the conversions name them. Each size prefix
// decides how much va_arg takes, so a wrong one also spoils the arguments after it.
template <class C>
int Format(C* buffer, size_t size, const C* format, va_list args) {
    Out<C> out{buffer, size};
    for (const C* p = format; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Spec spec;
        for (;; ++p) {
            if (*p == '-')
                spec.left = true;
            else if (*p == '+')
                spec.plus = true;
            else if (*p == ' ')
                spec.space = true;
            else if (*p == '#')
                spec.alt = true;
            else if (*p == '0')
                spec.zero = true;
            else
                break;
        }
        if (*p == '*') {
            spec.width = va_arg(args, int);
            // A negative width from an argument means the '-' flag with the positive width.
            if (spec.width < 0) {
                spec.left = true;
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                spec.width = spec.width * 10 + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            spec.precision = 0;
            if (*p == '*') {
                // A negative precision from an argument is left as it is, since the Put functions
                // read it as none given.
                spec.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec.precision = spec.precision * 10 + (*p++ - '0');
            }
        }
        // Size: 32-bit "l" as on the system the formats were written for.
        enum { SIZE_INT, SIZE_SHORT, SIZE_CHAR, SIZE_64, SIZE_PTR } size_kind = SIZE_INT;
        int width_kind = 0;  // -1 narrow ("h"), +1 wide ("l", "w") for strings and characters
        if (*p == 'h') {
            ++p;
            width_kind = -1;
            size_kind = SIZE_SHORT;
            if (*p == 'h') {
                ++p;
                size_kind = SIZE_CHAR;
            }
        } else if (*p == 'l') {
            // A single "l" leaves integers at 32 bits and only matters to strings and characters;
            // "ll" is what makes an integer 64 bits wide.
            ++p;
            width_kind = 1;
            if (*p == 'l') {
                ++p;
                size_kind = SIZE_64;
            }
        } else if (*p == 'w') {
            ++p;
            width_kind = 1;
        } else if (*p == 'L' || *p == 'j' || *p == 'q') {
            ++p;
            size_kind = SIZE_64;
        } else if (*p == 'z' || *p == 't') {
            ++p;
            size_kind = SIZE_PTR;
        } else if (*p == 'I') {
            // "I64" is 64 bits, "I32" keeps the plain int, and "I" alone is pointer-sized. The
            // tests run left to right and stop at a mismatch, so they do not read past the
            // format's end.
            if (p[1] == '6' && p[2] == '4') {
                p += 3;
                size_kind = SIZE_64;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
            } else {
                ++p;
                size_kind = SIZE_PTR;
            }
        }
        C conv = *p;
        // A format that ends inside a conversion prints nothing for it.
        if (!conv)
            break;
        ++p;
        switch (conv) {
            case 'd':
            case 'i': {
                int64_t v;
                if (size_kind == SIZE_64)
                    v = va_arg(args, long long);
                else if (size_kind == SIZE_PTR)
                    v = (int64_t)va_arg(args, ptrdiff_t);
                else {
                    // Short and char arguments arrive promoted to int, so they are read as int and
                    // then cut: "%hd" of 65537 prints 1.
                    v = va_arg(args, int);
                    if (size_kind == SIZE_SHORT)
                        v = (short)v;
                    else if (size_kind == SIZE_CHAR)
                        v = (signed char)v;
                }
                // Subtracting from 0 as unsigned also holds for the lowest int64_t, whose positive
                // value does not fit the signed type.
                uint64_t magnitude = v < 0 ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
                PutInteger(out, magnitude, v < 0, 'd', spec);
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                uint64_t v;
                if (size_kind == SIZE_64)
                    v = va_arg(args, unsigned long long);
                else if (size_kind == SIZE_PTR)
                    v = va_arg(args, size_t);
                else {
                    v = va_arg(args, unsigned);
                    if (size_kind == SIZE_SHORT)
                        v = (unsigned short)v;
                    else if (size_kind == SIZE_CHAR)
                        v = (unsigned char)v;
                }
                PutInteger(out, v, false, (char)conv, spec);
                break;
            }
            case 'p':
                PutInteger(out, (uint64_t)(uintptr_t)va_arg(args, void*), false, 'p', spec);
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                PutFloat(out, va_arg(args, double), (char)conv, spec);
                break;
            case 'c':
            case 'C': {
                // "%c" is a character of the output's width, "%C" of the other.
                bool wide = (conv == 'c') == (sizeof(C) == 2);
                if (width_kind)
                    wide = width_kind > 0;
                int v = va_arg(args, int);
                Spec one = spec;
                // The precision does not apply to a character, so "%.0c" still prints it. A
                // character of 0 makes an empty string, leaving only the padding.
                one.precision = -1;
                if (wide) {
                    char16_t text[2] = {(char16_t)v, 0};
                    PutString(out, text, one);
                } else {
                    char text[2] = {(char)v, 0};
                    PutString(out, text, one);
                }
                break;
            }
            case 's':
            case 'S': {
                // "%s" takes a string of the output's own width and "%S" one of the other; "h",
                // "l" or "w" overrides both, so "%hs" is narrow and "%ls" 16-bit in either engine.
                bool wide = (conv == 's') == (sizeof(C) == 2);
                if (width_kind)
                    wide = width_kind > 0;
                if (wide)
                    PutString(out, va_arg(args, const char16_t*), spec);
                else
                    PutString(out, va_arg(args, const char*), spec);
                break;
            }
            case 'n':
                // Writing through an argument is never honoured.
                (void)va_arg(args, void*);
                break;
            case '%':
                out.Put('%');
                break;
            default:
                // An unknown conversion is shown as '%' and its letter, without its flags or
                // width, and takes no argument.
                out.Put('%');
                out.Put(conv);
                break;
        }
    }
    // With a size of 4, "abc" returns 3 and is terminated, "abcd" returns 4 with no terminator,
    // and "abcde" returns -1 with its first four units stored. A caller that needs the zero must
    // leave room for it.
    if (out.length > size)
        return -1;
    if (out.length < size)
        buffer[out.length] = 0;
    return (int)out.length;
}

}  // namespace

int OsFormatV(char16_t* buffer, size_t size, const char16_t* format, va_list args) {
    // Where va_list is an array type, as on x86-64, Format would advance the caller's own list;
    // the copy leaves it usable for a second pass.
    va_list copy;
    va_copy(copy, args);
    int result = Format(buffer, size, format, copy);
    va_end(copy);
    return result;
}

// Here "%s" is narrow and "%S" is 16-bit text written as UTF-8; the result and the terminator
// follow the same rules as in OsFormatV.
int OsFormatVA(char* buffer, size_t size, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int result = Format(buffer, size, format, copy);
    va_end(copy);
    return result;
}
