// Bytes of the account's character records: the summary decoder, and the
// saved order applied to a list of the size the first byte gives.
#include <vector>

#include "ui/char/uichorder.h"
#include "ui/char/uichsummary.h"

// A failed check traps, which the fuzzer reports as a crash, and unlike assert it also works in
// builds with NDEBUG.
#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 4096)
        return 0;
    const uint8_t* body = data + 1;
    const uint32_t bytes = (uint32_t)(size - 1);
    // The low bit picks the decoder or the order: 0x07 decodes a summary, while 0x06 applies an
    // order to 3 entries.
    if (data[0] & 1) {
        UiCharSummary s;
        bool converted;
        if (s.Decode(bytes, body, &converted) && bytes != 8 && bytes != 1) {
            CHECK(s.items.Count() <= UI_CHAR_SUMMARY_ITEMS);
            TArray<uint8_t> again;
            s.Encode(&again);
            UiCharSummary back;
            // What Encode writes must decode again without being reported as converted.
            CHECK(back.Decode(again.Count(), again.Ptr(), &converted) && !converted);
            CHECK(back.appearance == s.appearance && back.items.Count() == s.items.Count());
        }
        return 0;
    }
    const uint32_t count = data[0] >> 1;
    std::vector<uint32_t> places(count);
    // The result is not checked, since arbitrary bytes may be refused, but places must come out as
    // a permutation either way.
    UiCharOrderApply(body, bytes, count, places.data());
    std::vector<bool> seen(count, false);
    for (uint32_t p : places) {
        // The range test comes first, so seen is not indexed past its end.
        CHECK(p < count && !seen[p]);
        seen[p] = true;
    }
    TArray<uint8_t> saved;
    UiCharOrderSave(places.data(), count, &saved);
    std::vector<uint32_t> back(count);
    CHECK(UiCharOrderApply(saved.Ptr(), saved.Count(), count, back.data()));
    CHECK(back == places);
    return 0;
}
