// Zero-terminated strings: 16-bit (UTF-16) text and narrow ("A") twins.
// Buffer sizes are in characters, terminator included; every copy, append and
// format truncates and terminates instead of overrunning. A compare, search or
// hash limit of (unsigned)-1 means the whole string.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

template <class T> class TArray;

constexpr unsigned STR_ALL = (unsigned)-1;

unsigned StrLen(const char16_t* s);
unsigned StrLenA(const char* s);
unsigned StrBytes(const char16_t* s);
unsigned StrBytesA(const char* s);

const char16_t* StrChr(const char16_t* s, char16_t ch, unsigned count = STR_ALL);
const char* StrChrA(const char* s, char ch, unsigned count = STR_ALL);
const char16_t* StrRChr(const char16_t* s, char16_t ch);
const char* StrRChrA(const char* s, char ch);
inline char16_t* StrChr(char16_t* s, char16_t ch, unsigned count = STR_ALL) {
    return const_cast<char16_t*>(StrChr(const_cast<const char16_t*>(s), ch, count));
}
inline char* StrChrA(char* s, char ch, unsigned count = STR_ALL) {
    return const_cast<char*>(StrChrA(const_cast<const char*>(s), ch, count));
}
inline char16_t* StrRChr(char16_t* s, char16_t ch) {
    return const_cast<char16_t*>(StrRChr(const_cast<const char16_t*>(s), ch));
}
inline char* StrRChrA(char* s, char ch) {
    return const_cast<char*>(StrRChrA(const_cast<const char*>(s), ch));
}

int StrCmp(const char16_t* a, const char16_t* b, unsigned count = STR_ALL);
int StrCmpA(const char* a, const char* b, unsigned count = STR_ALL);
int StrCmpI(const char16_t* a, const char16_t* b, unsigned count = STR_ALL);
int StrCmpIA(const char* a, const char* b, unsigned count = STR_ALL);

void StrCopy(char16_t* dest, const char16_t* source, unsigned chars);
void StrCopyA(char* dest, const char* source, unsigned chars);
unsigned StrCopyLen(char16_t* dest, const char16_t* source, unsigned chars);
void StrCat(char16_t* dest, const char16_t* source, unsigned chars);
void StrCatA(char* dest, const char* source, unsigned chars);

char16_t* StrDup(const char16_t* s);
char* StrDupA(const char* s);

uint32_t StrHash(const char16_t* s, unsigned count = STR_ALL);
uint32_t StrHashA(const char* s, unsigned count = STR_ALL);
uint32_t StrHashI(const char16_t* s, unsigned count = STR_ALL);

void StrLower(char16_t* s, unsigned chars);
// Puts "?" for each unit no line of text can show: the control characters
// but tab and line feed, lone surrogate halves and the non-characters U+FFFE
// and U+FFFF. Names and texts from files and servers pass through it before
// a log line or a screen shows them.
void StrMakePrintable(char16_t* s);
void StrLowerCopy(char16_t* dest, const char16_t* source, unsigned chars);

const char16_t* StrStr(const char16_t* s, const char16_t* sub);
const char* StrStrA(const char* s, const char* sub);
const char16_t* StrStrI(const char16_t* s, const char16_t* sub);
const char* StrStrIA(const char* s, const char* sub);

// In the wide functions "%s" takes a wide string and "%S" a narrow one; in the
// narrow functions the other way round. "%l" sizes are 32-bit, "%ll" and
// "%I64" 64-bit, "%z" and "%I" pointer-sized. Narrow text is UTF-8.
int StrPrintf(char16_t* dest, unsigned chars, const char16_t* format, ...);
int StrPrintfA(char* dest, unsigned chars, const char* format, ...);
int StrPrintfV(char16_t* dest, unsigned chars, const char16_t* format, va_list args);
int StrPrintfVA(char* dest, unsigned chars, const char* format, va_list args);

// Appends to a character array that holds one terminated string.
void StrArrayPrintf(TArray<char16_t>* array, const char16_t* format, ...);
void StrArrayPrintfA(TArray<char>* array, const char* format, ...);
void StrArrayPrintfVA(TArray<char>* array, const char* format, va_list args);
void StrArrayPrintfV(TArray<char16_t>* array, const char16_t* format, va_list args);
