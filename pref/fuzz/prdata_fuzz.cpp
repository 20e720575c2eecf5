// A blob of either location, of any version, applied to a fresh store.
// What the store then writes is within the server's limit, and once the
// writer has put it in its own form (a window margin the format cannot
// hold is cut on the first write) a blob reads back to a store that writes
// the very same blob. Every key then delivers an action or itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pref/fuzz/prfuzz.h"
#include "pref/prapi.h"
#include "pref/prdata.h"
#include "pref/prdataint.h"

namespace {

TArray<uint8_t> LoadAndBuild(uint32_t location, const uint8_t* data, size_t size) {
    PrefFuzzFreshStore();
    if (location == PREF_LOCATION_ACCT)
        PrefLoadAccountData((uint32_t)size, size ? data : nullptr);
    else
        PrefLoadCharacterData((uint32_t)size, size ? data : nullptr);
    if (const uint32_t* keys = PrefGetKeys()) {
        for (uint32_t k = 0; k < KEYS; ++k) {
            if (keys[k] != k && (keys[k] < CONST_KEY_FIRST || keys[k] >= CONST_KEY_TERM)) {
                fprintf(stderr, "key %u bound to %u\n", k, keys[k]);
                abort();
            }
        }
    }
    TArray<uint8_t> blob;
    PrefDataBuild(location, &blob);
    return blob;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 4096)
        return 0;
    uint32_t location = (data[0] & 1) ? PREF_LOCATION_CHAR : PREF_LOCATION_ACCT;
    TArray<uint8_t> written = LoadAndBuild(location, data + 1, size - 1);
    TArray<uint8_t> first = LoadAndBuild(location, written.Ptr(), written.Count());
    TArray<uint8_t> second = LoadAndBuild(location, first.Ptr(), first.Count());
    if (first.Count() != second.Count() || memcmp(first.Ptr(), second.Ptr(), first.Count())) {
        for (const TArray<uint8_t>* blob : {&first, &second}) {
            for (uint8_t byte : *blob)
                fprintf(stderr, "%02x", byte);
            fprintf(stderr, "\n");
        }
        abort();
    }
    if (written.Count() > (location == PREF_LOCATION_ACCT ? PREF_DATA_MAX_BYTES_ACCT : PREF_DATA_MAX_BYTES_CHAR))
        abort();
    return 0;
}
