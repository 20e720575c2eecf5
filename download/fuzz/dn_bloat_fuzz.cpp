// DnBloatGetKind and DnBloat on any downloaded bytes: the kind is one of the
// known ones, its flags follow from it, and the conversion (the stand-ins of
// the converters) fails exactly for the kinds no client can use.
#include <cstdint>

#include "download/dnbloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t kind = DnBloatGetKind((uint32_t)size, data);
    if (kind > DNBLOAT_KIND_INVALID)
        __builtin_trap();
    uint32_t flags = DnBloatGetFlags(kind);
    if ((flags != 0) != (kind == DNBLOAT_KIND_MAP))
        __builtin_trap();
    TArray<uint8_t> output;
    uint32_t failed = 0, state = 0;
    DnBloat(20001, (uint32_t)size, data, &failed, &output, size & 1 ? &state : nullptr);
    bool refused = kind == DNBLOAT_KIND_SERVER_MAP || kind == DNBLOAT_KIND_INVALID;
    if ((failed != 0) != refused)
        __builtin_trap();
    return 0;
}
