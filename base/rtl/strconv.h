// Conversions between text and other forms: tokens, numbers, UTF-8, hex
// digits and blocks of consecutive strings.
#pragma once

#include <cstdint>

#include "base/rtl/str.h"

template <class T> class TArray;

// Takes the next token from *pos: separators are skipped; a double quote
// that is itself a separator opens a quoted token that only the next double
// quote ends. The token is copied cut to chars - 1 characters and
// terminated, and *pos moves past all of it. True when the token has a
// character or was quoted ("" is an empty token).
bool StrGetToken(const char16_t** pos, char16_t* dest, unsigned chars, const char16_t* separators);
inline bool StrGetToken(char16_t** pos, char16_t* dest, unsigned chars, const char16_t* separators) {
    return StrGetToken(const_cast<const char16_t**>(pos), dest, chars, separators);
}
// The same, appending the whole token and a terminator to an empty array.
bool StrGetTokenArray(const char16_t** pos, TArray<char16_t>* destArray, const char16_t* separators);

// Numbers. Leading blanks and a sign are accepted; *end (when not null) gets
// the first character not used, or the text itself when there is no number.
// A base of 0 reads "0x" as hexadecimal and a leading "0" as octal.
float StrToFloat(const char16_t* text, const char16_t** end);
// An overflow gives the largest value of its sign.
int32_t StrToInt(const char16_t* text, const char16_t** end, unsigned base);
int32_t StrToIntA(const char* text, const char** end, unsigned base);
// An overflow gives 0xFFFFFFFF; a minus sign negates modulo 2^32.
uint32_t StrToUnsigned(const char16_t* text, const char16_t** end, unsigned base);
uint32_t StrToUnsignedA(const char* text, const char** end, unsigned base);
// The same numbers with their sign; beyond 32 bits the magnitude stops at
// 0x100000000, out of range of every 32-bit value.
int64_t StrToInt64(const char16_t* text, const char16_t** end, unsigned base);

// UTF-8. Surrogate pairs are one character of four bytes; a lone surrogate,
// and any ill-formed byte sequence when decoding, becomes U+FFFD. Each
// returns the units written without the terminator and terminates whenever
// the size is not 0; a character that does not fit ends the conversion.
unsigned Utf8Encode(char* dest, const char16_t* source, unsigned destBytes);
unsigned Utf8Decode(char16_t* dest, const char* source, unsigned destChars);
// Bytes that the UTF-8 form of the first `count` units of the source needs,
// terminator included.
unsigned Utf8Bytes(const char16_t* source, unsigned count = STR_ALL);

// "0123456789ABCDEF"[value & 15].
char16_t StrHexDigit(unsigned value);

// Walks a block of consecutive terminated strings ending before `end`: the
// string at *pos, with *pos moved past its terminator; null (and *pos kept)
// when no terminator lies before the end.
const char16_t* StrListNext(const char16_t** pos, const char16_t* end);
const char* StrListNextA(const char** pos, const char* end);
