// Text at the operating-system boundary: conversion between 16-bit text and
// the narrow code page (UTF-8 here), and the bounded formatters behind the
// string functions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Both return the units written without the terminator; a text that does not
// fit is cut at a character boundary within size - 1 and terminated. Invalid
// input becomes U+FFFD.
unsigned OsStrToNarrow(char* dest, const char16_t* source, unsigned destBytes);
unsigned OsStrToWide(char16_t* dest, const char* source, unsigned destChars);
// Bytes that OsStrToNarrow needs for the whole text, terminator excluded.
unsigned OsStrNarrowBytes(const char16_t* source);

// Decodes one code point of UTF-8 and advances; a byte that cannot start a
// character, or a sequence cut short, gives U+FFFD (overlong forms, surrogates
// and values beyond U+10FFFF never decode).
uint32_t OsUtf8Next(const unsigned char*& s, const unsigned char* end);

// Decodes one code point of UTF-16 and advances; a lone surrogate gives U+FFFD.
uint32_t OsUtf16Next(const char16_t*& s);
// Writes the UTF-8 form of a code point (at most 4 bytes); returns its length.
unsigned OsUtf8Encode(uint32_t cp, unsigned char* out);

// Legacy bounded formatters: write at most `size` units; the result is the
// length when the text fits (terminated only when there is room), and -1 when
// it does not fit (no terminator then).
int OsFormatV(char16_t* buffer, size_t size, const char16_t* format, va_list args);
int OsFormatVA(char* buffer, size_t size, const char* format, va_list args);

// The system's message for an error number, line breaks replaced by blanks.
void OsFormatError(uint32_t code, unsigned chars, char16_t* dest);
