// A blob of either location, of any version, applied to a fresh store.
// Whatever the store took from it must come back unchanged through the
// writer and the reader: the blob the store then writes reads back to a
// store that writes the very same blob.
#include <cstdlib>
#include <cstring>

#include "pref/fuzz/prfuzz.h"
#include "pref/prdata.h"
#include "pref/prdataint.h"

namespace {

TArray<uint8_t> LoadAndBuild(uint32_t location, const uint8_t* data, size_t size) {
    PrefFuzzFreshStore();
    if (location == PREF_LOCATION_ACCT)
        PrefLoadAccountData((uint32_t)size, size ? data : nullptr);
    else
        PrefLoadCharacterData((uint32_t)size, size ? data : nullptr);
    TArray<uint8_t> blob;
    PrefDataBuild(location, &blob);
    return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 4096)
        return 0;
    uint32_t location = (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    TArray<uint8_t> first = LoadAndBuild(location, data + 1, size - 1);
    TArray<uint8_t> second = LoadAndBuild(location, first.Ptr(), first.Count());
    if (first.Count() != second.Count() || memcmp(first.Ptr(), second.Ptr(), first.Count()))
        abort();
    if (first.Count() > (location == PREF_LOCATION_ACCT ? PREF_DATA_MAX_BYTES_ACCT : PREF_DATA_MAX_BYTES_CHAR))
        abort();
    return 0;
}
