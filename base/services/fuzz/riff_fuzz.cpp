// Parses arbitrary bytes as a chunk container; whatever parses must lock,
// save and parse again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/rtl/rtlassert.h"
#include "base/services/riff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 0xFFFFFFFF)
        return 0;
    HRiff riff = RiffOpenMemory(0, (uint32_t)size, data);
    if (!riff)
        return 0;
    // Probe the ids that appear in the input.
    for (size_t i = 5; i + 4 <= size; i += 4) {
        uint32_t id;
        memcpy(&id, data + i, 4);
        uint32_t bytes;
        if (RiffChunkLock(riff, id, &bytes))
            RiffChunkUnlock(riff, id);
    }
    TArray<uint8_t> first;
    RiffSave(riff, &first);
    HandleClose(riff);

    HRiff again = RiffOpenMemory(0, first.Count(), first.Ptr());
    ASSERT(again);
    TArray<uint8_t> second;
    RiffSave(again, &second);
    HandleClose(again);
    ASSERT(first.Count() == second.Count() && !memcmp(first.Ptr(), second.Ptr(), first.Count()));
    return 0;
}
