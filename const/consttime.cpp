// Time and date texts.
#include <iterator>

#include "base/os/ostime.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "const/constdataint.h"
#include "const/constprog.h"
#include "engine/text/textapi.h"

namespace {

constexpr uint32_t TEXT_DATE = 1631;
constexpr uint32_t TEXT_DATE_SHORT = 1630;
constexpr uint32_t TEXT_DATE_SHORT_OTHER = 61774;
constexpr uint32_t TEXT_HMS = 31895;
constexpr uint32_t TEXT_MS = 31896;
constexpr uint32_t TEXT_HOURS_MINUTES = 59835;
constexpr uint32_t SECONDS_PER_DAY = 86400;
// 2001-01-01 was a Monday.
constexpr uint32_t FIRST_WEEK_DAY = 1;

// Clock texts: hours and minutes; with the morning marker; with the
// afternoon marker.
enum ClockText : uint32_t { CLOCK_PLAIN, CLOCK_AM, CLOCK_PM };

struct TwoDigits {
    char16_t text[12];
    explicit TwoDigits(uint32_t value) { StrPrintf(text, 12, u"%02u", value); }
};

}  // namespace

// Takes seconds since 2001-01-01 and writes all four results, so no pointer may be null. The
// weekday runs from 0 to 6 with Monday as 1, which makes Sunday 0. Time 0 gives day 1, month 1,
// year 2001, weekday 1.
void ConstTimeGetDate(uint32_t time, uint32_t* day, uint32_t* month, uint32_t* year, uint32_t* weekDay) {
    ASSERT(day && month && year && weekDay);
    const uint32_t days = time / SECONDS_PER_DAY;
    *weekDay = (days + FIRST_WEEK_DAY) % 7;
    // Civil date from days since 2000-03-01 (a year starting in March keeps
    // the leap day last).
    const uint32_t z = days + 306;
    // 146097 is the number of days in 400 Gregorian years. A 32-bit time holds at most 49710 whole
    // days, so era comes out as 0 for every input.
    const uint32_t era = z / 146097;
    const uint32_t doe = z - era * 146097;
    // Takes out the leap days so that a plain division by 365 gives the year of the era: one day
    // for each 1460, one given back for each 36524, and one for the era's last day, which would
    // otherwise count as year 400.
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and every five of them span 153 days. For time 0, z and doy
    // are 306, mp is 1532 / 153 = 10, the day is 306 - 306 + 1 = 1 and the month is 10 - 9 = 1,
    // which moves the year on to 2001.
    const uint32_t mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = 2000 + era * 400 + yoe + (*month <= 2 ? 1 : 0);
}

uint32_t ConstTimeGetMonthText(uint32_t month, bool shortForm) {
    ASSERT(month >= 1 && month <= 12);
    // The long names sit at 1 to 12 and the short ones at 14 to 25, so March is row 3 or row 16.
    return s_monthRows[(shortForm ? 13 : 0) + month];
}

const char16_t* ConstTimeFormatDate(uint32_t time) {
    uint32_t day, month, year, weekDay;
    ConstTimeGetDate(time, &day, &month, &year, &weekDay);
    return TextMakeCodedV(TEXT_DATE, TEXT_PARAM_CODED1, TextMakeCoded(s_dayRows[weekDay]), TEXT_PARAM_NUM1, day,
                          TEXT_PARAM_CODED1 + 1, TextMakeCoded(ConstTimeGetMonthText(month, false)),
                          TEXT_PARAM_NUM1 + 1, year, TEXT_PARAM_END);
}

const char16_t* ConstTimeFormatDateShort(uint32_t time, bool flag) {
    uint32_t day, month, year, weekDay;
    ConstTimeGetDate(time, &day, &month, &year, &weekDay);
    return TextMakeCodedV(flag ? TEXT_DATE_SHORT : TEXT_DATE_SHORT_OTHER, TEXT_PARAM_NUM1, month,
                          TEXT_PARAM_NUM1 + 1, day, TEXT_PARAM_NUM1 + 2, year, TEXT_PARAM_END);
}

// Hours don't wrap at a day: 90000 seconds give 25, 00, 00. Below an hour the shorter text is
// used, so 3599 gives 59, 59 and 3600 gives 01, 00, 00.
const char16_t* ConstTimeFormatHms(uint32_t seconds) {
    const TwoDigits minutes(seconds / 60 % 60), secs(seconds % 60);
    if (seconds < 3600)
        return TextMakeCodedV(TEXT_MS, TEXT_PARAM_STR1, minutes.text, TEXT_PARAM_STR1 + 1, secs.text,
                              TEXT_PARAM_END);
    const TwoDigits hours(seconds / 3600);
    return TextMakeCodedV(TEXT_HMS, TEXT_PARAM_STR1, hours.text, TEXT_PARAM_STR1 + 1, minutes.text,
                          TEXT_PARAM_STR1 + 2, secs.text, TEXT_PARAM_END);
}

uint32_t ConstTimeFormatElapsedUnit(const ConstElapsedDesc& desc) {
    ASSERTMSG(desc.timeUnit < std::size(s_unitRows), "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
    return s_unitRows[desc.timeUnit];
}

const char16_t* ConstTimeFormatElapsed(const ConstElapsedDesc& desc) {
    return TextMakeCodedV(ConstTimeFormatElapsedUnit(desc), TEXT_PARAM_NUM1, desc.count, TEXT_PARAM_END);
}

const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds) {
    return TextMakeCodedV(TEXT_HOURS_MINUTES, TEXT_PARAM_NUM1, seconds / 3600, TEXT_PARAM_NUM1 + 1,
                          seconds / 60 % 60, TEXT_PARAM_END);
}

const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags) {
    const bool use24 = flags & CONST_CLOCK_24_HOUR;
    const bool showAmPm = flags & CONST_CLOCK_AM_PM;
    ASSERTMSG(!showAmPm || !use24, "!showAmPm || !use24");
    OsTimeDesc desc;
    if (flags & CONST_CLOCK_UNIVERSAL)
        OsFileTimeToDesc(fileTime, &desc);
    else
        OsFileTimeToLocalDesc(fileTime, &desc);
    const uint32_t hour = (uint32_t)desc.hour % 24;
    uint32_t shown = hour;
    // On the 12-hour clock both 0 and 12 show as 12, and 13 shows as 1. This holds without the
    // marker flag too.
    if (!use24)
        shown = hour % 12 ? hour % 12 : 12;
    char16_t hours[12];
    StrPrintf(hours, 12, (flags & CONST_CLOCK_TWO_DIGIT_HOURS) ? u"%02u" : u"%u", shown);
    const TwoDigits minutes((uint32_t)desc.minute % 60);
    // The marker is chosen from hour, not from shown, which no longer tells morning from
    // afternoon. Midnight takes the morning text and noon the afternoon one.
    const uint32_t text = showAmPm ? s_clockTextRows[hour < 12 ? CLOCK_AM : CLOCK_PM] : s_clockTextRows[CLOCK_PLAIN];
    return TextMakeCodedV(text, TEXT_PARAM_STR1, hours, TEXT_PARAM_STR1 + 1, minutes.text, TEXT_PARAM_END);
}
