// Character summaries as the character list hands them over: any bytes are
// read; what reads packs again to the same summary.
#include <cstring>

#include "base/rtl/byteio.h"
#include "mission/cli/msclisummary.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    CharSummary summary;
    bool converted = false;
    if (!MissionCliUnpackCharSummary((uint32_t)size, data, &summary, &converted))
        return 0;
    CHECK(summary.count <= CHAR_SUMMARY_MAX_ITEMS);
    CHECK(!converted || ByteLoadU16(data) == 3);
    TArray<uint8_t> packed;
    MissionCliPackCharSummary(summary, &packed);
    CharSummary again;
    bool convertedAgain = true;
    CHECK(MissionCliUnpackCharSummary(packed.Count(), packed.Ptr(), &again, &convertedAgain));
    CHECK(!convertedAgain && std::memcmp(&summary, &again, sizeof(summary)) == 0);
    return 0;
}
