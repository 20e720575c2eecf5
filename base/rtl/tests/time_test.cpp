/*
 * Tests splitting durations into units, converting between file time and seconds since 2001, and
 * the clock that can be simulated per context. The fixture makes a context current and switches to
 * context time; from then on time moves only through TimeAdvance, once TimeSetRealTime has given a
 * start.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "base/os/exe/exetime.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"

namespace {

TEST(Time, ToUnit) {
    // The largest unit that fits is chosen and the count is rounded down. 31556925 seconds is one
    // short of a year and so gives 11 months; the largest input gives 136 years.
    struct Case {
        uint32_t seconds;
        unsigned unit;
        uint32_t count;
    } cases[] = {{0, 0, 0},       {59, 0, 59},      {60, 1, 1},          {3599, 1, 59},
                 {3600, 2, 1},    {86399, 2, 23},   {86400, 3, 1},       {604800, 4, 1},
                 {2629744, 5, 1}, {31556925, 5, 11}, {31556926, 6, 1},   {0xFFFFFFFF, 6, 136}};
    for (const Case& c : cases) {
        unsigned unit = 99;
        uint32_t count = 99;
        TimeToUnit(c.seconds, &unit, &count);
        EXPECT_EQ(unit, c.unit) << c.seconds;
        EXPECT_EQ(count, c.count) << c.seconds;
    }
}

TEST(Time, ConversionsCountFrom2001) {
    EXPECT_EQ(TimeFileToSeconds(126227808000000000ull), 0u);
    EXPECT_EQ(TimeSecondsToFile(0), 126227808000000000ull);
    EXPECT_EQ(TimeFileToSeconds(TimeSecondsToFile(123456789)), 123456789u);
    // The host's own calendar as oracle for the Unix seconds.
    uint32_t unixNow = TimeGetUnix();
    int64_t hostNow = (int64_t)::time(nullptr);
    // The two clocks are read one after the other, so a second may tick over between them.
    EXPECT_LE(std::llabs(hostNow - (int64_t)unixNow), 2);
    EXPECT_EQ(TimeGetSeconds(), unixNow - 978307200u);
}

struct ContextTimeFixture : testing::Test {
    PropContext* context = nullptr;
    void SetUp() override {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeModeContext();
    }
    void TearDown() override {
        TimeModeReal();
        // The context is detached from the thread before it is destroyed.
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

TEST_F(ContextTimeFixture, SimulatedTimeAdvancesOnlyByTimeAdvance) {
    uint64_t start = TimeSecondsToFile(0);  // 2001-01-01 00:00:00
    // The start time is passed as low and high halves. The tick count starts 16 below the wrap, so
    // an hour's advance ends at 3599984.
    TimeSetRealTime((uint32_t)start, (uint32_t)(start >> 32), 0xFFFFFFF0u);
    EXPECT_EQ(TimeGet(), 0xFFFFFFF0u);
    EXPECT_EQ(TimeGetSeconds(), 0u);
    EXPECT_EQ(TimeGetMinutes(), 0u);
    EXPECT_EQ(TimeAdvance(3600000), 0xFFFFFFF0u + 3600000);  // wraps
    EXPECT_EQ(TimeGet(), 0xFFFFFFF0u + 3600000);
    EXPECT_EQ(TimeGetMinutes(), 60u);
    // File time counts units of 100 nanoseconds, 10000 to the millisecond.
    EXPECT_EQ(TimeGetFileTime(), start + 3600000ull * 10000);
    // Real time is untouched, and threads without context read it.
    uint32_t real = TimeGetReal();
    // The signed difference stays correct if the tick counter wraps between the two reads.
    EXPECT_LT((int32_t)(real - ExeTimeGetMs()), 1);
    PropContextSet(nullptr);
    // Adding 1000 before the unsigned comparison accepts differences from -1000 to 999 ms.
    EXPECT_EQ(TimeGet() - ExeTimeGetMs() + 1000 < 2000, true);
    PropContextSet(context);
}

TEST_F(ContextTimeFixture, FailuresAreFatal) {
    EXPECT_DEATH(TimeGet(), "context->realTime");
    EXPECT_DEATH(TimeAdvance(1), "context->realTime");
    // A start time of zero is refused, and one that has been set cannot be set again, as the last
    // check shows.
    EXPECT_DEATH(TimeSetRealTime(0, 0, 5), "realTime");
    TimeSetRealTime(1, 0, 0);
    EXPECT_DEATH(TimeSetRealTime(1, 0, 0), "!context->realTime");
}

}  // namespace
