/*
 * Checks file times, counted in 100-nanosecond ticks from 1601, against the C library's calendar
 * in both directions. It also covers the time format flags, the conversion of performance counter
 * values, random GUIDs, and the computer and user names with their length limits.
 */
#include "base/os/ostime.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr uint64_t TICKS = 10000000;
// Seconds from 1601-01-01 to 1970-01-01: 134774 days of 86400 seconds.
constexpr int64_t EPOCH_DIFF = 11644473600;

TEST(OsTimeTest, FileTimeZeroIsMondayJanuaryFirst1601) {
    OsTimeDesc d;
    OsFileTimeToDesc(0, &d);
    EXPECT_EQ(d.year, 1601);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.dayOfWeek, 1);
    EXPECT_EQ(d.hour + d.minute + d.second, 0);
    EXPECT_EQ(OsDescToFileTime(&d), 0u);
}

TEST(OsTimeTest, CalendarFieldsAgreeWithTheCLibrary) {
    // Every 37 hours and 11 seconds from 1970 to 2100, against gmtime_r.
    for (int64_t t = 0; t < 4102444800; t += 37 * 3600 + 11) {
        // The added fraction is less than one second. The calendar fields have no place for it, so
        // the way back has to give the whole second.
        uint64_t ft = (uint64_t)(t + EPOCH_DIFF) * TICKS + 1234567;
        OsTimeDesc d;
        OsFileTimeToDesc(ft, &d);
        time_t tt = (time_t)t;
        struct tm g;
        gmtime_r(&tt, &g);
        ASSERT_EQ(d.year, g.tm_year + 1900) << t;
        ASSERT_EQ(d.month, g.tm_mon + 1) << t;
        ASSERT_EQ(d.day, g.tm_mday) << t;
        ASSERT_EQ(d.dayOfWeek, g.tm_wday) << t;
        ASSERT_EQ(d.hour, g.tm_hour) << t;
        ASSERT_EQ(d.minute, g.tm_min) << t;
        ASSERT_EQ(d.second, g.tm_sec) << t;
        ASSERT_EQ(OsDescToFileTime(&d), (uint64_t)(t + EPOCH_DIFF) * TICKS) << t;
    }
}

TEST(OsTimeTest, LocalFieldsAgreeWithLocaltime) {
    time_t now = time(nullptr);
    OsTimeDesc d;
    OsFileTimeToLocalDesc((uint64_t)(now + EPOCH_DIFF) * TICKS, &d);
    struct tm l;
    localtime_r(&now, &l);
    EXPECT_EQ(d.year, l.tm_year + 1900);
    EXPECT_EQ(d.hour, l.tm_hour);
    EXPECT_EQ(d.minute, l.tm_min);
    EXPECT_EQ(d.dayOfWeek, l.tm_wday);
}

TEST(OsTimeTest, InvalidDatesGiveZero) {
    // The list covers 29 February in common years, 1900 among them, months and days out of range,
    // times one past their limit, and a date before the first file time. The 0 they give is also
    // the value of 1601-01-01 itself.
    const OsTimeDesc cases[] = {
        {2001, 2, 29, 0, 0, 0, 0}, {2000, 13, 1, 0, 0, 0, 0}, {2000, 0, 1, 0, 0, 0, 0}, {2000, 4, 31, 0, 0, 0, 0},
        {2000, 1, 1, 0, 24, 0, 0}, {2000, 1, 1, 0, 0, 60, 0}, {2000, 1, 1, 0, 0, 0, 60}, {1600, 12, 31, 0, 0, 0, 0},
        {1900, 2, 29, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsDescToFileTime(&c), 0u) << c.year << "-" << c.month << "-" << c.day;
    // That day was a Tuesday, 2, while the weekday given is 3: the conversion goes by the date and
    // ignores the weekday.
    OsTimeDesc leap{2000, 2, 29, 3, 12, 30, 15};
    EXPECT_EQ(OsDescToFileTime(&leap), (uint64_t)(951827415 + EPOCH_DIFF) * TICKS);
}

TEST(OsTimeTest, TimeFormatFlags) {
    // The 12-hour form with its day-half mark gives 2 and the 24-hour form 1; a two-digit hour
    // adds 4, so "HH" gives 5 and "hh" gives 6.
    EXPECT_EQ(OsTimeFormatFlagsOf("h:mm:ss tt"), 2u);
    EXPECT_EQ(OsTimeFormatFlagsOf("HH:mm:ss"), 5u);
    EXPECT_EQ(OsTimeFormatFlagsOf("hh:mm:ss tt"), 6u);
    EXPECT_EQ(OsTimeFormatFlagsOf("H:mm"), 1u);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(OsGetTimeFormatFlags(), 5u);  // "%H:%M:%S"
    unsetenv("LC_ALL");
}

TEST(OsTimeTest, CounterConversions) {
    uint64_t a = OsPerfCounter();
    usleep(20000);
    uint64_t b = OsPerfCounter();
    EXPECT_GE(OsPerfToMilliseconds(b - a), 20u);
    // The counter runs in nanoseconds, so this is ten seconds.
    EXPECT_EQ(OsPerfToMicroseconds(10000000000ull), 10000000u);
    EXPECT_EQ(OsPerfToMilliseconds(10000000000ull), 10000u);
    // A day of nanoseconds does not wrap before the division.
    EXPECT_EQ(OsPerfToMilliseconds(86400000000000ull), 86400000u);
}

TEST(OsTimeTest, GuidsAreRandomVersionFour) {
    uint8_t a[16], b[16];
    ASSERT_TRUE(OsCreateGuid(a));
    ASSERT_TRUE(OsCreateGuid(b));
    EXPECT_NE(memcmp(a, b, 16), 0);
    // The version is in byte 7 and not byte 6 because the GUID's third field is stored with its
    // low byte first.
    EXPECT_EQ(a[7] >> 4, 4);
    EXPECT_EQ(a[8] & 0xC0, 0x80);
}

TEST(OsTimeTest, ComputerAndUserNames) {
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    // The computer name is cut to 15 characters, so a longer host name is cut likewise before the
    // comparison.
    host[15] = 0;
    char16_t name[64];
    OsGetComputerName(64, name);
    std::string narrow;
    for (char16_t* p = name; *p; ++p)
        narrow += (char)*p;
    EXPECT_EQ(narrow, host);
    OsGetComputerName(4, name);
    EXPECT_LE(std::char_traits<char16_t>::length(name), 3u);
    OsGetUserName(64, name);
    EXPECT_NE(name[0], 0);
}

}  // namespace
