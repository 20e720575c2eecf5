#include "agentview/fake/avcharfake.h"
#include "agentview/fake/avfakerecord.h"
#include "agentview/fake/avitemfake.h"

#include <functional>

#include <gtest/gtest.h>

namespace {

// One stand-in's record: a call carrying i, and the i the record's n-th
// call carries.
struct Recorder {
    const char* name;
    std::function<void(uint32_t)> call;
    std::function<size_t()> size;
    std::function<bool(size_t n, uint32_t i)> holds;
};

const Recorder kRecorders[] = {
    {"character", [](uint32_t i) { AvCharEvent11(1, i); }, [] { return AvCharFakeGet().calls.size(); },
     [](size_t n, uint32_t i) { return AvCharFakeGet().calls[n] == AvCharFakeCall{"AvCharEvent11", 1, {double(i)}}; }},
    {"item", [](uint32_t i) { AvItemSetValue(2, i); }, [] { return AvItemFakeGet().calls.size(); },
     [](size_t n, uint32_t i) {
         return AvItemFakeGet().calls[n] == AvItemFakeRecord{AV_ITEM_SET_VALUE, 2, i};
     }},
};

}  // namespace

// The program runs the stand-ins for a whole session: each record stays
// bounded and keeps the latest calls in order.
TEST(AvFakeRecord, StaysBoundedAndKeepsTheLatestCalls) {
    for (const Recorder& r : kRecorders) {
        SCOPED_TRACE(r.name);
        AvCharFakeReset();
        AvItemFakeReset();
        const uint32_t total = (uint32_t)AV_FAKE_CALLS_MAX * 3 + 7;
        for (uint32_t i = 0; i < total; ++i)
            r.call(i);
        const size_t size = r.size();
        ASSERT_LE(size, AV_FAKE_CALLS_MAX);
        ASSERT_GE(size, AV_FAKE_CALLS_MAX / 2);
        for (size_t n = 0; n < size; ++n)
            ASSERT_TRUE(r.holds(n, uint32_t(total - size + n))) << n;
    }
    AvCharFakeReset();
    AvItemFakeReset();
}
