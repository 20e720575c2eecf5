/*
 * Converts file times, which count 100-nanosecond ticks from 1601-01-01, to calendar fields and
 * back; both directions pass through a day number relative to 1970-01-01. The local-time variant
 * asks the C library and falls back to the plain conversion when that fails. The remaining
 * functions query the system for the clock format, a monotonic counter, random bytes, names and
 * file modes. Nothing is kept between calls, so no order among them matters. A name that cannot be
 * found comes back empty, an invalid date as 0.
 */
#include "base/os/ostime.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/ossysteminfo.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

constexpr uint64_t TICKS_PER_SECOND = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t EPOCH_DIFF_SECONDS = 11644473600;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so a leap day is the last day of its year and January and
    // February count to the year before. 1970-01-01 becomes day 306 of year 1969: era 4, yoe 369,
    // doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so the negative branch shifts first to round down; yoe then
    // stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    // With months numbered from March = 0, (153 * month + 2) / 5 is the number of days before the
    // month: 0, 31, 61, 92 and so on. The -3 wraps in unsigned arithmetic and still gives the
    // right sum.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* year, int32_t* month, int32_t* day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    // Leap days are taken out before dividing by 365, or the last days of a cycle would spill into
    // the next year. The last day of an era, 146096, becomes 145999 and yields year 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = (int64_t)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = (int32_t)(y + (m <= 2));
    *month = (int32_t)m;
    *day = (int32_t)d;
}

bool IsLeap(int32_t y) {
    // 2000 is a leap year, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

void OsFileTimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    if (!desc)
        return;
    int64_t seconds = (int64_t)(fileTime / TICKS_PER_SECOND);
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // The file time's day number starts in 1601 and the helper's in 1970, 134774 days later.
    CivilFromDays(days - EPOCH_DIFF_SECONDS / 86400, &desc->year, &desc->month, &desc->day);
    // 1601-01-01 was a Monday.
    desc->dayOfWeek = (int32_t)((days + 1) % 7);
    desc->hour = (int32_t)(rest / 3600);
    desc->minute = (int32_t)(rest / 60 % 60);
    desc->second = (int32_t)(rest % 60);
}

void OsFileTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    if (!desc)
        return;
    time_t t = (time_t)((int64_t)(fileTime / TICKS_PER_SECOND) - EPOCH_DIFF_SECONDS);
    struct tm local;
    // The conversion fails when the year does not fit struct tm; the caller then gets the fields
    // without the local offset.
    if (!localtime_r(&t, &local)) {
        OsFileTimeToDesc(fileTime, desc);
        return;
    }
    desc->year = local.tm_year + 1900;
    desc->month = local.tm_mon + 1;
    desc->day = local.tm_mday;
    desc->dayOfWeek = local.tm_wday;
    desc->hour = local.tm_hour;
    desc->minute = local.tm_min;
    desc->second = local.tm_sec;
}

uint64_t OsDescToFileTime(const OsTimeDesc* desc) {
    static const int32_t s_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The fields are checked before the month indexes s_days. dayOfWeek is ignored. The result 0
    // stands for invalid input, but 1601-01-01 00:00:00 also gives 0.
    if (!desc || desc->year < 1601 || desc->year > 30827 || desc->month < 1 || desc->month > 12 || desc->day < 1 ||
        desc->hour < 0 || desc->hour > 23 || desc->minute < 0 || desc->minute > 59 || desc->second < 0 ||
        desc->second > 59)
        return 0;
    int32_t monthDays = s_days[desc->month - 1] + (desc->month == 2 && IsLeap(desc->year) ? 1 : 0);
    if (desc->day > monthDays)
        return 0;
    int64_t days = DaysFromCivil(desc->year, (unsigned)desc->month, (unsigned)desc->day) + EPOCH_DIFF_SECONDS / 86400;
    int64_t seconds = days * 86400 + desc->hour * 3600 + desc->minute * 60 + desc->second;
    return (uint64_t)seconds * TICKS_PER_SECOND;
}

unsigned OsTimeFormatFlagsOf(const char* format) {
    unsigned flags = 0;
    if (StrStrIA(format, "hh"))
        flags |= OS_TIME_FORMAT_TWO_DIGIT_HOURS;
    // A 24-hour marker wins over an am/pm one. "hh:mm:ss tt" has no capital H and gives
    // TWO_DIGIT_HOURS and AMPM, 4 + 2 = 6.
    if (StrChrA(format, 'H'))
        flags |= OS_TIME_FORMAT_24H;
    else if (StrChrA(format, 't'))
        flags |= OS_TIME_FORMAT_AMPM;
    return flags;
}

// The locale's clock format, rewritten from its strftime form into the
// "HH:mm:ss tt" form the flags are read from.
unsigned OsGetTimeFormatFlags() {
    // A locale named in the environment may not be installed; "C" then takes its place.
    locale_t loc = newlocale(LC_TIME_MASK, OsUserLocale("LC_TIME"), (locale_t)0);
    if (!loc)
        loc = newlocale(LC_TIME_MASK, "C", (locale_t)0);
    const char* fmt = loc ? nl_langinfo_l(T_FMT, loc) : "%H:%M:%S";
    char out[64];
    unsigned n = 0;
    // The longest piece, "hh:mm:ss tt", has 11 characters. The last n let in is 51, so a piece
    // ends at 62 at the latest and the terminator still fits in the 64 bytes.
    for (const char* p = fmt; *p && n + 12 < sizeof(out); ++p) {
        if (*p != '%' || !p[1]) {
            out[n++] = *p;
            continue;
        }
        const char* piece = "";
        switch (*++p) {
            case 'H': piece = "HH"; break;
            case 'k': piece = "H"; break;
            case 'I': piece = "hh"; break;
            case 'l': piece = "h"; break;
            case 'M': piece = "mm"; break;
            case 'S': piece = "ss"; break;
            case 'p':
            case 'P': piece = "tt"; break;
            case 'T': piece = "HH:mm:ss"; break;
            case 'R': piece = "HH:mm"; break;
            case 'r': piece = "hh:mm:ss tt"; break;
            default: break;
        }
        size_t len = strlen(piece);
        memcpy(out + n, piece, len);
        n += (unsigned)len;
    }
    out[n] = 0;
    // fmt points into the locale's own data, so the locale is freed after the loop has read it.
    if (loc)
        freelocale(loc);
    return OsTimeFormatFlagsOf(out);
}

uint64_t OsPerfCounter() {
    timespec ts;
    // The monotonic clock does not jump when the wall clock is set. Its start is arbitrary, so
    // just differences between two readings mean something.
    int ok = clock_gettime(CLOCK_MONOTONIC, &ts);
    ASSERTMSG(ok == 0, "result");
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// The counter counts nanoseconds; products are taken in 128 bits so that
// long differences do not wrap before the division.
uint32_t OsPerfToMicroseconds(uint64_t diff) {
    // Fractions are dropped: 1500900 ns give 1500. The 32-bit result holds about 71 minutes, that
    // of the millisecond form about 49 days.
    return (uint32_t)((unsigned __int128)diff * 1000000u / 1000000000u);
}

uint32_t OsPerfToMilliseconds(uint64_t diff) {
    return (uint32_t)((unsigned __int128)diff * 1000u / 1000000000u);
}

bool OsCreateGuid(uint8_t guid[16]) {
    size_t got = 0;
    while (got < 16) {
        // The call may deliver fewer bytes than asked, so the loop goes on behind those already
        // there. On failure the partly filled identifier is zeroed.
        ssize_t n = getrandom(guid + got, 16 - got, 0);
        if (n <= 0) {
            memset(guid, 0, 16);
            return false;
        }
        got += (size_t)n;
    }
    // A random identifier: version 4, variant 1 (the version sits in the
    // high nibble of the seventh byte as the identifier is stored).
    guid[7] = (uint8_t)((guid[7] & 0x0F) | 0x40);
    guid[8] = (uint8_t)((guid[8] & 0x3F) | 0x80);
    return true;
}

void OsGetComputerName(unsigned chars, char16_t* dest) {
    if (!chars)
        return;
    char name[256];
    if (gethostname(name, sizeof(name)) != 0) {
        dest[0] = 0;
        return;
    }
    // Cuts the name to 15 bytes: "my-long-hostname-01" becomes "my-long-hostnam".
    name[15] = 0;
    name[sizeof(name) - 1] = 0;
    OsStrToWide(dest, name, chars);
}

void OsGetUserName(unsigned chars, char16_t* dest) {
    if (!chars)
        return;
    dest[0] = 0;
    char buffer[1024];
    passwd pw;
    passwd* result = nullptr;
    const char* name = nullptr;
    // pw_name points into buffer, which therefore has to live until the name is copied. The
    // environment is asked when the user database has no entry or the entry exceeds the buffer.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof(buffer), &result) == 0 && result)
        name = result->pw_name;
    if (!name)
        name = getenv("USER");
    if (!name)
        return;
    char narrow[257];
    StrCopyA(narrow, name, sizeof(narrow));
    OsStrToWide(dest, narrow, chars);
}

unsigned OsFileModeFor(bool executable) {
    // umask() cannot be read without being set, which would race with
    // other threads creating files: the kernel reports it instead.
    unsigned mask = 022;
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof(line), status))
            if (sscanf(line, "Umask: %o", &mask) == 1)
                break;
        fclose(status);
    }
    // The mask can just take bits away: with 027, 0755 becomes 0750 and 0644 becomes 0640. If the
    // status cannot be read, 022 applies and leaves both modes whole.
    return (executable ? 0755u : 0644u) & ~mask & 0777u;
}

void OsSetFileOpenSecurity(const char16_t* path) {
    // Everyone may read and start what the program writes; only its user
    // may change it.
    char native[MAX_PATH * 4];
    if (!path || !OsPathToNative(path, native, sizeof(native)))
        return;
    struct stat st;
    if (stat(native, &st) != 0)
        return;
    // A folder needs the execute bit to be entered; a file keeps it if its user already had it.
    bool executable = S_ISDIR(st.st_mode) || (st.st_mode & S_IXUSR);
    chmod(native, OsFileModeFor(executable));
}

std::FILE* OsFileOpenOwnAppend(const char* native) {
    // The mode is given at creation, so a new file is at no moment open to others. An existing
    // file keeps the mode it has.
    int fd = open(native, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (!file) {
        // close() may overwrite errno, which has to tell the caller why fdopen() failed.
        int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}
