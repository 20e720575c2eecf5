// Time for the program's modules: milliseconds (simulated per context when
// the event module switches to context time), 100-ns file time, and seconds
// and minutes since 2001-01-01.
#pragma once

#include <cstdint>

uint32_t TimeGet();
uint32_t TimeGetReal();
uint64_t TimeGetFileTime();
uint32_t TimeGetSeconds();
uint32_t TimeGetMinutes();
// Seconds since 1970-01-01 00:00:00 UTC.
uint32_t TimeGetUnix();
uint32_t TimeFileToSeconds(uint64_t fileTime);
uint64_t TimeSecondsToFile(uint32_t seconds);
void TimeSetRealTime(uint32_t timeLow, uint32_t timeHigh, uint32_t ms);
uint32_t TimeAdvance(uint32_t ms);
void TimeModeContext();
void TimeModeReal();

enum TimeUnit : unsigned {
    TIME_UNIT_SECONDS,
    TIME_UNIT_MINUTES,
    TIME_UNIT_HOURS,
    TIME_UNIT_DAYS,
    TIME_UNIT_WEEKS,
    TIME_UNIT_MONTHS,
    TIME_UNIT_YEARS,
};
void TimeToUnit(uint32_t seconds, unsigned* unit, uint32_t* count);

// The slot's creator and destroyer.
void* TimePropCreate();
void TimePropDestroy(void* value);
