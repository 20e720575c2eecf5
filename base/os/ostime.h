// Calendar fields of file times, the locale's clock format, the
// high-resolution counter, unique identifiers, the computer and user names,
// open file permissions and the plain-text clipboard.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/rtl/array.h"

struct OsTimeDesc {
    int32_t year;
    int32_t month;      // 1-12
    int32_t day;        // 1-31
    int32_t dayOfWeek;  // 0 = Sunday
    int32_t hour;
    int32_t minute;
    int32_t second;
};

constexpr unsigned OS_TIME_FORMAT_24H = 1;
constexpr unsigned OS_TIME_FORMAT_AMPM = 2;
constexpr unsigned OS_TIME_FORMAT_TWO_DIGIT_HOURS = 4;

void OsFileTimeToDesc(uint64_t fileTime, OsTimeDesc* desc);
void OsFileTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc);
uint64_t OsDescToFileTime(const OsTimeDesc* desc);
unsigned OsGetTimeFormatFlags();
// The flags of a clock format written as "HH:mm:ss" or "h:mm:ss tt".
unsigned OsTimeFormatFlagsOf(const char* format);
uint64_t OsPerfCounter();
uint32_t OsPerfToMicroseconds(uint64_t diff);
uint32_t OsPerfToMilliseconds(uint64_t diff);
bool OsCreateGuid(uint8_t guid[16]);
void OsGetComputerName(unsigned chars, char16_t* dest);
void OsGetUserName(unsigned chars, char16_t* dest);
// 0644, or 0755 for programs and folders, under the user's umask.
unsigned OsFileModeFor(bool executable);
// Gives a file the mode of OsFileModeFor: readable by all, writable by its
// user only.
void OsSetFileOpenSecurity(const char16_t* path);
// Opens a file (a native path) for appending, made readable and writable
// by its user only when it is new; null (errno set) on failure.
std::FILE* OsFileOpenOwnAppend(const char* native);
const char16_t* OsClipboardGetText(unsigned maxChars, TArray<char16_t>* text);
void OsClipboardSetText(const char16_t* text);
