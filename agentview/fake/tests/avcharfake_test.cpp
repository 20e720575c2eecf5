#include "agentview/fake/avcharfake.h"

#include <gtest/gtest.h>

// The program runs the stand-in for a whole session: its record stays
// bounded and keeps the latest calls in order.
TEST(AvCharFake, RecordStaysBoundedAndKeepsTheLatestCalls) {
    AvCharFakeReset();
    const uint32_t total = (uint32_t)AV_CHAR_FAKE_CALLS_MAX * 3 + 7;
    for (uint32_t i = 0; i < total; ++i)
        AvCharEvent11(1, i);
    const std::vector<AvCharFakeCall>& calls = AvCharFakeGet().calls;
    ASSERT_LE(calls.size(), AV_CHAR_FAKE_CALLS_MAX);
    ASSERT_GE(calls.size(), AV_CHAR_FAKE_CALLS_MAX / 2);
    for (size_t i = 0; i < calls.size(); ++i) {
        const double expected = double(total - calls.size() + i);
        ASSERT_EQ(calls[i], (AvCharFakeCall{"AvCharEvent11", 1, {expected}})) << i;
    }
    AvCharFakeReset();
}
